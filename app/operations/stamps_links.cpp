/*
 * Runs the stamp commands and the link dialog between the user and the document host. A stamp
 * command is looked up in a table and placed at once, or after a dialog has supplied the text and
 * colour. A link travels from a host row, or from defaults, into LinkParams, from there into
 * dialog fields and back, and finally into the host's LinkSpec. Word tables tie each combo's index
 * to the word that is stored. The dialogs are asynchronous, so the completions capture plain
 * values and ask for the current host again.
 */
#include "app/operations/stamps_links.h"

#include <algorithm>
#include <cmath>

#include "app/colorpick/pick_color.h"
#include "app/operations/page_range.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

void set_color_picker_hook(PickColorHook hook) { set_pick_color_hook(std::move(hook)); }

// The well changes only when pick_color returns true, so a cancelled pick keeps the old colour. An
// id that is not among the fields is ignored.
void pick_into_well(velowinui::WindowId owner, const char* title, std::vector<velowin::DlgField>& fields,
                    const char* id) {
  velowin::DlgField* well = find_field(fields, id);
  if (!well) return;
  std::uint32_t chosen = well->argb;
  if (pick_color(owner, title, well->argb, &chosen)) well->argb = chosen;
}

namespace {

// The shift picks the channel: 16 for red, 8 for green, 0 for blue. A byte of 199 gives about
// 0.780, which argb_of_components turns back into 199.
double component_of(std::uint32_t argb, int shift) { return double((argb >> shift) & 0xFF) / 255.0; }

// -- Link words and their labels

struct Word {
  // Shown to the user, whereas word is what LinkParams and the host's LinkSpec carry. The two can
  // differ, as with "Inset" and "push".
  const char16_t* label;
  const char* word;
};
// A word's position in its table is the combo's index, so link_combo and word_at must be given the
// same table and the same count for a field.
constexpr Word kLinkTypes[] = {{u"Visible Rectangle", "visible"}, {u"Invisible Rectangle", "invisible"}};
constexpr Word kLinkWidths[] = {{u"Thin", "thin"}, {u"Medium", "medium"}, {u"Thick", "thick"}};
constexpr Word kLinkHighlights[] = {{u"None", "none"}, {u"Invert", "invert"}, {u"Outline", "outline"}, {u"Inset", "push"}};
constexpr Word kLinkStyles[] = {{u"Solid", "solid"}, {u"Dashed", "dashed"}};
// "unchanged" has to stay last: action_count leaves it out by shortening the list from 4 entries
// to 3.
constexpr Word kLinkActions[] = {{u"Go to View", "goto"},
                                 {u"Open a Web Link", "web"},
                                 {u"None", "none"},
                                 {u"Keep the Existing Action", "unchanged"}};
constexpr Word kLinkMagnifications[] = {{u"Fit View", "fitView"},     {u"Fit Page", "fitPage"},
                                        {u"Fit Width", "fitWidth"},   {u"Fit Height", "fitHeight"},
                                        {u"Fit Visible", "fitVisible"}, {u"Inherit Zoom", "inheritZoom"}};

// Offers the first count words and selects the one equal to value. A value that is not among them
// leaves the index as a new DlgField has it.
template <std::size_t N>
velowin::DlgField link_combo(const char* id, const char* label, const Word (&words)[N], std::size_t count,
                             const std::string& value) {
  velowin::DlgField f;
  f.kind = velowin::kDlgCombo;
  f.id = id;
  f.label = u16(tr(label));
  for (std::size_t i = 0; i < count && i < N; ++i) {
    f.options.push_back(words[i].label);
    if (value == words[i].word) f.index = int(i);
  }
  return f;
}

// The stored word of a combo's index; `fallback` for an index outside the first `count` words.
template <std::size_t N>
std::string word_at(const std::vector<velowin::DlgField>& fields, const char* id, const Word (&words)[N],
                    std::size_t count, const char* fallback) {
  // A missing field yields -1 and so the fallback. The sign is tested before the cast, which would
  // turn -1 into a huge number.
  const int index = field_index(fields, id, -1);
  if (index < 0 || std::size_t(index) >= std::min(count, N)) return fallback;
  return words[index].word;
}

// Keeping the existing action is offered just for a link whose action the dialog cannot express,
// which a non-empty foreign_action signals.
std::size_t action_count(const LinkInfo& info) { return info.foreign_action.empty() ? 3 : 4; }

bool has_non_blank(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
}

}  // namespace

// -- Stamps

const std::vector<StampTableEntry>& stamp_table() {
  // Each row holds the command, the stamp's name and text, its red, green and blue from 0 to 1,
  // and whether it is custom. The custom row has no text because the dialog supplies it.
  static const std::vector<StampTableEntry> table = {
      {"x_add_stamp_approved", "/Approved", "APPROVED", 0.05, 0.62, 0.13, false},
      {"x_add_stamp_draft", "/Draft", "DRAFT", 0.26, 0.35, 0.6, false},
      {"x_add_stamp_confidential", "/Confidential", "CONFIDENTIAL", 0.78, 0.09, 0.09, false},
      {"x_add_stamp_custom", "", "", 0.78, 0.09, 0.09, true},
  };
  return table;
}

// Rounds each component to the nearest byte and clamps it to 0..255; alpha is set to opaque. 0.05,
// 0.62 and 0.13 become 13, 158 and 33, that is 0xFF0D9E21.
std::uint32_t argb_of_components(double red, double green, double blue) {
  const auto byte = [](double c) {
    const double v = c * 255 + 0.5;
    // The range tests come before the cast, since converting a negative, too large or NaN double
    // to an unsigned integer is undefined.
    if (!(v >= 0)) return std::uint32_t{0};  // NaN too
    return v >= 255 ? std::uint32_t{255} : std::uint32_t(v);
  };
  return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// Prefers the host's own count and falls back to parsing the annotation list when that count is
// negative. Without a host, or with a list that does not parse, the answer is 0, so the result is
// never negative and the caller can use it in a remainder.
int page_stamp_count(int page) {
  DocumentHost* host = document_host();
  if (!host) return 0;
  // A page of tens of thousands of links reads them all when every kind is listed.
  if (const int stamps = host->stamp_count(page); stamps >= 0) return stamps;
  velowin::JsonValue list;
  if (!velowin::json_parse(host->page_annotations_json(page), &list, nullptr) || !list.is_array()) return 0;
  int count = 0;
  for (const velowin::JsonValue& item : list.items) {
    if (!item.is_object()) continue;
    const velowin::JsonValue* cls = velowin::json_find_member(item, "cls");
    const velowin::JsonValue* at = velowin::json_find_member(item, "pageIndex");
    if (cls && cls->is_string() && cls->text == "stamp" && at && at->is_number() && at->number == page) ++count;
  }
  return count;
}

// The ids "text" and "color" are the link to the rest: stamp_custom_from_values reads the answers
// by them, and the dialog's on_change recognises the colour well by its id.
velowin::DlgSpec stamp_custom_spec(const StampCustom& initial) {
  velowin::DlgSpec spec;
  spec.title = tr_wide(u"Custom Stamp");
  spec.ok_label = tr16("OK");
  spec.cancel_label = tr_wide(u"Cancel");
  velowin::DlgField text;
  text.kind = velowin::kDlgText;
  text.id = "text";
  text.label = tr_wide(u"Stamp text:");
  text.placeholder = tr_wide(u"e.g. REVIEWED");
  text.text = u16(initial.label);
  spec.fields.push_back(text);
  velowin::DlgField color;
  color.kind = velowin::kDlgColorWell;
  color.id = "color";
  color.label = tr_wide(u"Color:");
  color.argb = argb_of_components(initial.red, initial.green, initial.blue);
  spec.fields.push_back(color);
  return spec;
}

// Trims the text and refuses one that is blank throughout, leaving out as it was. With a null out
// the call merely tells whether the text is acceptable. The trimming looks at ASCII blanks, so the
// bytes of multi-byte UTF-8 characters are not cut.
bool stamp_custom_from_values(const velowin::DlgValues& values, StampCustom* out) {
  std::string text = u8(values.text("text"));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  if (text.empty()) return false;
  if (!out) return true;
  const std::uint32_t argb = values.argb("color");
  out->label = text;
  out->red = component_of(argb, 16);
  out->green = component_of(argb, 8);
  out->blue = component_of(argb, 0);
  return true;
}

void stamp_custom_dialog_async(velowinui::WindowId owner, std::function<void(bool, StampCustom)> done) {
  // Without a dialog host no button could ever be pressed, so the caller is answered here instead
  // of being left waiting; the check after the show call does the same for a dialog that did not
  // open.
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, StampCustom{});
    return;
  }
  velowin::DlgSpec spec = stamp_custom_spec(StampCustom{});
  spec.on_change = [owner](const std::string& id, std::vector<velowin::DlgField>& fields) {
    if (id == "color") pick_into_well(owner, tr("Stamp Color"), fields, "color");
  };
  const bool shown = velowin::dialog_show_spec_async(spec, [done](velowin::DlgButton button, const velowin::DlgValues& values) {
    if (!done) return;
    // Confirming with a blank text ends like a cancel: done gets false and a default StampCustom.
    StampCustom stamp;
    if (button == velowin::DlgButton::primary && stamp_custom_from_values(values, &stamp))
      done(true, stamp);
    else
      done(false, StampCustom{});
  });
  if (!shown && done) done(false, StampCustom{});
}

// A false with an empty message means there is nothing to tell the user, as for an unknown command
// or a cancelled dialog; a stamp the host did not add comes with a text.
void run_stamp_verb_async(velowinui::WindowId owner, const std::string& command, int page,
                          std::function<void(bool, const std::string&)> done) {
  const auto finish = [done](bool ok, const std::string& message) {
    if (done) done(ok, message);
  };
  const StampTableEntry* row = nullptr;
  for (const StampTableEntry& e : stamp_table())
    if (command == e.command) row = &e;
  if (!row) return finish(false, {});
  const int n = page_stamp_count(page);
  // Staggers new stamps diagonally so that they don't cover one another exactly: with 0 stamps on
  // the page the offset is 72, with 7 it is 240, and with 8 it starts again at 72.
  const double at = 72 + 24 * (n % 8);
  // Shared by the fixed stamps, which call it at once, and the custom one, which calls it after
  // the dialog. The position was fixed before the dialog opened, but the host is looked up at the
  // moment of the call. An object of 0 means failure.
  const auto add = [page, at, finish](const std::string& name, const std::string& text, double r, double g, double b) {
    DocumentHost* host = document_host();
    const std::int64_t object = host ? host->add_stamp(page, at, at, name, text, r, g, b) : 0;
    if (object != 0) return finish(true, {});
    finish(false, tr("The stamp could not be added to this page."));
  };
  if (!row->custom) return add(row->name, row->text, row->red, row->green, row->blue);
  stamp_custom_dialog_async(owner, [add, finish](bool ok, StampCustom stamp) {
    if (!ok) return finish(false, {});
    add(std::string(), stamp.label, stamp.red, stamp.green, stamp.blue);
  });
}

// -- Links

int clamp_link_page(int page, int page_count) {
  // Pages count from 1 here, and a document with no pages is treated as having one: page 9 of 5
  // becomes 5, and page 3 of 0 becomes 1.
  if (page <= 0) return 1;
  return std::min(page, page_count < 2 ? 1 : page_count);
}

// Returns the index of the smallest link under the point, or -1, so a link lying inside a larger
// one can still be reached: of 100 by 50 and 20 by 10 the second wins. Edges belong to the link,
// and of two equal areas the earlier is kept.
int link_at_point(const std::vector<DocumentHost::LinkRow>& entries, double x, double y) {
  int best = -1;
  double best_area = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DocumentHost::LinkRow& e = entries[i];
    // Written as a negated test so that a NaN size is skipped along with zero and negative ones.
    if (!(e.width > 0 && e.height > 0)) continue;
    if (x < e.x || x > e.x + e.width || y < e.y || y > e.y + e.height) continue;
    const double area = e.width * e.height;
    if (best < 0 || area < best_area) {
      best = int(i);
      best_area = area;
    }
  }
  return best;
}

// The last case covers "unchanged", where the text names the foreign action. Without such an
// action the explanation is empty.
std::string link_explanation(const LinkParams& params, const LinkInfo& info) {
  if (params.action == "goto")
    return tr("Type the page and the magnification the reader should land on. The link is stored as a destination "
              "inside this document.");
  if (params.action == "web")
    return tr("Type the address the reader should open. It is stored as a URI action, exactly as any other PDF reader "
              "writes one.");
  if (params.action == "none") return tr("The rectangle highlights when clicked and navigates nowhere.");
  if (!info.foreign_action.empty())
    return tr("This link carries an action this app does not author: ") + info.foreign_action +
           tr(" Confirming keeps it exactly as the file states it.");
  return {};
}

// Fills whichever of out and info is not null. Empty words in the row are replaced by defaults, so
// the combos have something to select. info's page_count is not set here; the caller has to
// provide it.
void link_params_from_entry(const DocumentHost::LinkRow& entry, int page, LinkParams* out, LinkInfo* info) {
  if (out) {
    out->visible = entry.border != "invisible";
    out->highlight = entry.highlight.empty() ? "invert" : entry.highlight;
    out->width = entry.width_name.empty() ? "thin" : entry.width_name;
    out->style = entry.style.empty() ? "solid" : entry.style;
    out->color = entry.has_colour ? argb_of_components(entry.red, entry.green, entry.blue) : 0xff000000;
    // Destination pages count from 1 and the page argument from 0. A link without a destination
    // page is given the page it lies on: on page 4 the dialog starts at 5.
    out->page = entry.page > 0 ? entry.page : page + 1;
    out->magnification = entry.magnification.empty() ? "fitWidth" : entry.magnification;
    out->has_position = entry.has_position;
    out->left = entry.dest_x;
    out->top = entry.dest_y;
    out->has_zoom = entry.has_zoom;
    out->zoom = entry.zoom;
    out->uri = entry.uri;
    // Maps the host's "other" to the dialog's "unchanged" and an empty kind to "none"; the
    // remaining kinds pass through as they are.
    out->action = entry.action_kind == "other" ? "unchanged" : entry.action_kind.empty() ? "none" : entry.action_kind;
  }
  if (info) {
    info->page = page + 1;
    info->editing = true;
    info->foreign_action = entry.action_kind == "other" ? entry.summary : std::string();
  }
}

// Starts from base, so values without a field of their own, such as the position and the zoom,
// survive the dialog.
LinkParams link_params_from_values(const std::vector<velowin::DlgField>& fields, const LinkInfo& info,
                                   const LinkParams& base) {
  LinkParams p = base;
  p.visible = word_at(fields, "link_type", kLinkTypes, 2, "visible") == "visible";
  p.width = word_at(fields, "link_width", kLinkWidths, 3, "thin");
  p.highlight = word_at(fields, "link_highlight", kLinkHighlights, 4, "none");
  p.style = word_at(fields, "link_style", kLinkStyles, 2, "solid");
  p.action = word_at(fields, "link_action", kLinkActions, action_count(info), "goto");
  p.magnification = word_at(fields, "link_magnification", kLinkMagnifications, 6, "fitView");
  const std::u16string page_text = field_text(fields, "link_page");
  // An empty page field keeps base's page. What was typed is then brought into 1..page_count: 99
  // in a document of 10 pages gives 10, and 0 gives 1.
  int page = page_text.empty() ? base.page : leading_int(page_text);
  if (page <= 0) page = 1;
  p.page = std::min(page, info.page_count < 2 ? 1 : info.page_count);
  p.uri = u8(field_text(fields, "link_uri"));
  if (const velowin::DlgField* color = find_field(fields, "link_color")) p.color = color->argb;
  return p;
}

// Builds the fields in display order and attaches the rule that keeps them consistent while the
// user edits. The ids must match those read by link_params_from_values and by the rule.
velowin::DlgSpec link_dialog_spec(const LinkInfo& info, const LinkParams& params) {
  velowin::DlgSpec spec;
  spec.title = tr_wide(u"Link Properties");
  spec.ok_label = tr_wide(u"Set Link");
  spec.cancel_label = tr_wide(u"Cancel");
  const auto heading = [](const char* id, const char16_t* label) {
    velowin::DlgField f;
    f.kind = velowin::kDlgHeading;
    f.id = id;
    f.label = tr_wide(label);
    return f;
  };
  spec.fields.push_back(heading("link_group_appearance", u"Appearance"));
  spec.fields.push_back(link_combo("link_type", "Type:", kLinkTypes, 2, params.visible ? "visible" : "invisible"));
  velowin::DlgField width = link_combo("link_width", "Width:", kLinkWidths, 3, params.width);
  width.same_row = true;
  spec.fields.push_back(width);
  spec.fields.push_back(link_combo("link_highlight", "Highlight:", kLinkHighlights, 4, params.highlight));
  velowin::DlgField color;
  color.kind = velowin::kDlgColorWell;
  color.id = "link_color";
  color.label = tr_wide(u"Color:");
  color.argb = params.color;
  color.same_row = true;
  spec.fields.push_back(color);
  spec.fields.push_back(link_combo("link_style", "Style:", kLinkStyles, 2, params.style));
  velowin::DlgField sep;
  sep.kind = velowin::kDlgSeparator;
  sep.id = "link_sep";
  spec.fields.push_back(sep);
  spec.fields.push_back(heading("link_group_action", u"Action"));
  spec.fields.push_back(link_combo("link_action", "Type:", kLinkActions, action_count(info), params.action));
  velowin::DlgField explanation;
  explanation.kind = velowin::kDlgNote;
  explanation.id = "link_explanation";
  explanation.label = u16(link_explanation(params, info));
  spec.fields.push_back(explanation);
  spec.fields.push_back(link_combo("link_magnification", "Magnification:", kLinkMagnifications, 6, params.magnification));
  velowin::DlgField page;
  page.kind = velowin::kDlgNumber;
  page.id = "link_page";
  page.label = tr_wide(u"Page");
  page.text = u16(std::to_string(params.page));
  page.suffix = u16(fill_format(tr("of %d"), {std::to_string(info.page_count)}));
  page.min = 1;
  page.max = info.page_count;
  spec.fields.push_back(page);
  velowin::DlgField uri;
  uri.kind = velowin::kDlgText;
  uri.id = "link_uri";
  uri.label = tr_wide(u"Address:");
  uri.text = u16(params.uri);
  uri.placeholder = u"https://";
  spec.fields.push_back(uri);
  // Holds info and params by value, because the dialog calls it long after this function has
  // returned. Appearance fields are disabled for an invisible link, while the fields of the
  // actions not chosen are hidden.
  const auto rule = [info, params](std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
    const LinkParams v = link_params_from_values(fields, info, params);
    for (const char* id : {"link_width", "link_style", "link_color"})
      if (velowin::DlgField* f = find_field(fields, id)) f->enabled = v.visible;
    if (velowin::DlgField* f = find_field(fields, "link_explanation")) f->label = u16(link_explanation(v, info));
    for (const char* id : {"link_magnification", "link_page"})
      if (velowin::DlgField* f = find_field(fields, id)) f->hidden = v.action != "goto";
    if (velowin::DlgField* f = find_field(fields, "link_uri")) f->hidden = v.action != "web";
    bool ok = true;
    if (v.action == "web") {
      ok = has_non_blank(v.uri);
    } else if (v.action == "goto") {
      // Reads the typed number again instead of using v.page, which has already been clamped: 99
      // of 10 pages would have become 10 and passed.
      const int typed = leading_int(field_text(fields, "link_page"));
      ok = typed >= 1 && typed <= info.page_count;
    }
    if (primary_enabled) *primary_enabled = ok;
  };
  spec.update = rule;
  // The fields' first states follow the rule as well.
  bool unused = true;
  rule(spec.fields, &unused);
  return spec;
}

// Copies only what the chosen action uses, so a page left over from "goto" does not travel with a
// web link. Position and zoom go along for "fitView" alone, and a zoom must be above 0. "none" and
// "unchanged" send just the appearance and the action word.
DocumentHost::LinkSpec link_spec_from_params(const LinkParams& params) {
  DocumentHost::LinkSpec spec;
  spec.border = params.visible ? "visible" : "invisible";
  spec.highlight = params.highlight;
  spec.width = params.width;
  spec.style = params.style;
  spec.red = component_of(params.color, 16);
  spec.green = component_of(params.color, 8);
  spec.blue = component_of(params.color, 0);
  spec.action = params.action;
  if (params.action == "goto") {
    spec.page = params.page;
    spec.magnification = params.magnification;
    if (params.magnification == "fitView") {
      if (params.has_position) {
        spec.has_position = true;
        spec.x = params.left;
        spec.y = params.top;
      }
      if (params.has_zoom && params.zoom > 0) {
        spec.has_zoom = true;
        spec.zoom = params.zoom;
      }
    }
  } else if (params.action == "web") {
    spec.uri = params.uri;
  }
  return spec;
}

void link_dialog_async(velowinui::WindowId owner, const LinkInfo& info, const LinkParams& initial,
                       std::function<void(bool, LinkParams)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, LinkParams{});
    return;
  }
  LinkParams params = initial;
  // Brought into range first, so that the page field does not open with a number its own limits
  // exclude.
  params.page = clamp_link_page(params.page, info.page_count);
  velowin::DlgSpec spec = link_dialog_spec(info, params);
  spec.on_change = [owner](const std::string& id, std::vector<velowin::DlgField>& fields) {
    if (id == "link_color") pick_into_well(owner, tr("Link Color"), fields, "link_color");
  };
  // The completion keeps the same info and params the fields were built from: info decides how
  // many actions the combo had, and params supplies the values that have no field.
  const bool shown = velowin::dialog_show_spec_async(
      spec, [info, params, done](velowin::DlgButton button, const velowin::DlgValues& values) {
        if (!done) return;
        if (button == velowin::DlgButton::primary)
          done(true, link_params_from_values(values.fields, info, params));
        else
          done(false, LinkParams{});
      });
  if (!shown && done) done(false, LinkParams{});
}

void link_create_on_page_async(velowinui::WindowId owner, int page, double x, double y, double w, double h,
                               std::function<void(bool)> done) {
  const auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  // Refuses an empty or NaN-sized rectangle before the dialog opens, so the user does not fill it
  // in for nothing.
  if (!(w > 0) || !(h > 0)) return finish(false);
  DocumentHost* host = document_host();
  LinkInfo info;
  info.page_count = std::max(1, host ? host->page_count() : 0);
  info.page = page + 1;
  LinkParams params;
  params.page = clamp_link_page(page + 1, info.page_count);
  link_dialog_async(owner, info, params, [page, x, y, w, h, finish](bool ok, LinkParams result) {
    if (!ok) return finish(false);
    // Looked up again rather than captured, since the dialog may stay open for long and the
    // earlier pointer need not outlive it. Without a host the result is false.
    DocumentHost* h2 = document_host();
    finish(h2 && h2->add_link(page, x, y, w, h, link_spec_from_params(result)) != 0);
  });
}

// Finds the link under the point, opens the dialog with its present values and writes the changes
// back to the same object. When no link is hit, done gets false and no dialog opens.
void link_edit_at_point_async(velowinui::WindowId owner, int page, double x, double y, std::function<void(bool)> done) {
  const auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  DocumentHost* host = document_host();
  if (!host) return finish(false);
  const std::vector<DocumentHost::LinkRow> entries = host->page_links(page);
  const int i = link_at_point(entries, x, y);
  if (i < 0) return finish(false);
  LinkInfo info;
  info.page_count = std::max(1, host->page_count());
  info.page = 1;
  LinkParams params;
  link_params_from_entry(entries[std::size_t(i)], page, &params, &info);
  // The object number is kept instead of the index, which has meaning only within this copy of the
  // list.
  const std::int64_t object = entries[std::size_t(i)].object;
  link_dialog_async(owner, info, params, [page, object, finish](bool ok, LinkParams result) {
    if (!ok) return finish(false);
    DocumentHost* h2 = document_host();
    finish(h2 && h2->edit_link(page, int(object), link_spec_from_params(result)));
  });
}

}  // namespace veloui
