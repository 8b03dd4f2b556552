// The swatches palette's behaviour: reload from the host, applying the highlighted swatch, the
// find field, the tint menu, the title-bar menu, keys, wheel, the status line and tooltips.
#include <algorithm>
#include <cmath>

#include "host/document_host.h"
#include "app/palettes/desktop.h"
#include "app/palettes/edit_format.h"
#include "app/palettes/swatch_read.h"
#include "app/palettes/swatches_palette.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Menu ids count up from this base while the tint counts down: 44000 is 100%, 44003 is 70% and
// 44010 is 0%.
constexpr int kSwTintMenuBase = 44000;
constexpr int kSwStatusTimer = 1;

bool sw_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Folds A to Z only. Each byte of a multi-byte UTF-8 character is 0x80 or above and passes
// unchanged, so names stay valid UTF-8, but accented capitals match only themselves.
std::string sw_fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// -- The list

void SwatchesPalette::reload(bool force) {
  // While the find field is being edited even a forced reload is put off. The loaded values stay
  // as they were, so a later call still sees that the document has changed.
  if ((!visible && !force) || find_field.editing) return;
  DocumentHost* host = document_host();
  if (host->has_document()) {
    has_document = true;
    const std::int64_t g = host->model_generation();
    const std::uint64_t h = host->host_serial();
    // A window's host reads the census and the colour model on workers and serves the last ones
    // meanwhile: the list is made again when they land.
    if (!force && loaded_once && g == loaded_generation && h == loaded_host && !loaded_inks_pending) return;
    // Ids are made from names, so another host's document can hold the same id. The highlight is
    // dropped here rather than carried over to a different document's swatch.
    if (h != loaded_host) highlighted_id.clear();
    loaded_generation = g;
    loaded_host = h;
    loaded_once = true;
    DocumentSwatchList read = read_document_swatches(*host);
    doc_space = std::move(read.doc_space);
    swatches = std::move(read.swatches);
    loaded_inks_pending = read.pending;
    loaded_reading = read.reading;
    // The highlight is kept by id, not by position, so it survives a reload that reorders the list
    // and goes only when its swatch is gone.
    if (!highlighted_id.empty() && !find_swatch(highlighted_id)) highlighted_id.clear();
  } else {
    // Clearing loaded_once makes the next document be read even if its generation and serial equal
    // the last ones. Target, tint, view and find text are kept.
    has_document = false;
    swatches.clear();
    doc_space.clear();
    highlighted_id.clear();
    loaded_once = false;
    loaded_inks_pending = false;
    loaded_reading = false;
  }
  layout();
  invalidate();
}

// The position in this result is the cell index that drawing, hit testing and the dump share, so
// they must all go through this filter. A hidden find row filters nothing, though its text is
// kept. The query is trimmed and folded: " #FF " becomes "#ff" and matches the hex "#FF0000".
std::vector<std::string> SwatchesPalette::visible_ids() const {
  std::size_t a = 0, b = find_query.size();
  while (a < b && sw_space(find_query[a])) ++a;
  while (b > a && sw_space(find_query[b - 1])) --b;
  const std::string query = sw_fold(find_query.substr(a, b - a));
  std::vector<std::string> out;
  for (const Swatch& s : swatches)
    if (!find_shown || query.empty() || sw_fold(s.name).find(query) != std::string::npos ||
        sw_fold(s.hex).find(query) != std::string::npos)
      out.push_back(s.id);
  return out;
}

// The pointer leads into the swatches vector and holds only until reload replaces or clears it.
// That is why the highlight is stored as an id.
const Swatch* SwatchesPalette::find_swatch(const std::string& id) const {
  for (const Swatch& s : swatches)
    if (s.id == id) return &s;
  return nullptr;
}

// Does nothing without a highlighted swatch that is still in the list. Otherwise success clears
// the status message, and a refusal shows the host's own reason or, if that is empty, a general
// hint. Either way the list's height may change by the status line, hence the layout.
void SwatchesPalette::apply_highlighted(double at_tint) {
  const Swatch* s = highlighted_id.empty() ? nullptr : find_swatch(highlighted_id);
  if (!s) return;
  std::string error;
  if (document_host()->apply_paint(paint_request_json(swatch_paint_request(*s, at_tint, target)), &error)) {
    status_message.clear();
  } else {
    status_message = !error.empty() ? error
                                    : tr_string("Nothing was changed. Select an object, some text, or an annotation that "
                                                "carries a colour, then try again.");
    set_timer(kSwStatusTimer, 4000);
  }
  layout();
  invalidate();
}

// Enter, Escape and a click elsewhere all end here, so each of them keeps the typed text as the
// filter.
void SwatchesPalette::end_find_edit() {
  find_query = find_field.text;
  find_field.end_edit();
  layout();
}

// -- Pointer, keys, wheel, timer

void SwatchesPalette::on_mouse_down(double x, double y, int) {
  int index = -1;
  // The hit is taken before the edit ends or the status line goes, so it refers to the layout that
  // was on screen when the button went down.
  const int r = hit_test(x, y, &index);
  if (find_field.editing && r != kFind) end_find_edit();
  // A click on a swatch leaves the message alone, because applying the swatch sets or clears it
  // anyway.
  if (!status_message.empty() && r != kSwatch) {
    status_message.clear();
    layout();
  }
  switch (r) {
    case kFill:
    case kText:
    case kStroke:
      // The regions kFill, kText and kStroke are 1 to 3 and the paint targets 0 to 2, in the same
      // order.
      target = r - 1;
      break;
    case kTint:
      show_tint_menu();
      return;
    case kFind:
      find_field.begin_edit(find_query);
      break;
    case kClear:
      find_query.clear();
      layout();
      break;
    case kSwatch: {
      const std::vector<std::string> ids = visible_ids();
      if (index >= 0 && std::size_t(index) < ids.size()) highlighted_id = ids[std::size_t(index)];
      // 0x11 is the Ctrl key. With it held the click only moves the highlight and leaves the
      // document untouched.
      if (palette_desktop().key_down(0x11))
        invalidate();
      else
        apply_highlighted(tint);
      return;
    }
    default:
      break;
  }
  invalidate();
}

bool SwatchesPalette::on_key_down(int vk, bool, bool) {
  if (vk == 13) {
    if (!find_field.editing) return false;
    end_find_edit();
    invalidate();
    return true;
  }
  // Escape works in two steps: the first press leaves the find field, the next one hides the
  // palette.
  if (vk == 27) {
    if (find_field.editing) {
      end_find_edit();
      invalidate();
    } else {
      set_visible(false);
    }
    return true;
  }
  return false;
}

// The list is filtered at each accepted character. Fewer matches can leave the scroll position
// past the end, which layout corrects.
bool SwatchesPalette::on_char(int code_unit) {
  if (!find_field.editing) return false;
  if (!find_field.on_char(std::uint32_t(code_unit), 128)) return false;
  find_query = find_field.text;
  layout();
  invalidate();
  return true;
}

void SwatchesPalette::on_wheel(double, double y, double delta) {
  const double top = list_top();
  if (y < top || y >= top + list_view_height()) return;
  // A positive delta moves toward the top of the list. The value may leave the valid range here,
  // and layout clamps it.
  scroll -= delta;
  layout();
  invalidate();
}

void SwatchesPalette::on_timer(int id) {
  if (id != kSwStatusTimer) return;
  // Stopped at its first tick, so one message gets one period. A click may have removed the
  // message already, and then there is nothing to redraw.
  kill_timer(kSwStatusTimer);
  if (status_message.empty()) return;
  status_message.clear();
  layout();
  invalidate();
}

// Forced, so that showing the palette reads the list again even when the generation and the host
// are unchanged.
void SwatchesPalette::on_show() { reload(true); }

// -- Menus

void SwatchesPalette::show_tint_menu() {
  if (!window()) return;
  velowinui::MenuModel menu;
  const long long current = round_half_away(tint);
  for (int k = 0; k <= 10; ++k) {
    velowinui::MenuItem m;
    m.id = std::uint32_t(kSwTintMenuBase + k);
    m.text = std::to_string(100 - 10 * k) + "%";
    m.checked = current == 100 - 10 * k;
    menu.append(std::move(m));
  }
  // The window's rectangle is in pixels and the offsets in DIPs, so only the offsets are scaled.
  // They lead to the tint box's left edge (width - 84) and to the bottom of the 20 DIP target bar.
  const velowinui::PixelRect r = window()->rect();
  const double s = dpi_scale();
  hide_tooltip();
  const std::uint32_t chosen =
      palette_desktop().popup_menu(menu, r.left + int(std::lround((inset + width - 84) * s)),
                                   r.top + int(std::lround((title_height() + inset + 20) * s)), 0);
  // Anything outside the eleven ids means that no tint was picked, and the old one stays.
  if (chosen < std::uint32_t(kSwTintMenuBase) || chosen > std::uint32_t(kSwTintMenuBase + 10)) return;
  tint = 100 - 10 * double(chosen - kSwTintMenuBase);
  // Without a highlighted swatch this returns at once. The new tint then waits for the next swatch
  // click, and the repaint below shows it in the box.
  apply_highlighted(tint);
  invalidate();
}

// The ids must agree with on_menu_command, which acts on 11 to 13 and 15 only. Those are the
// enabled items.
std::vector<PaletteMenuItem> SwatchesPalette::menu_items() {
  auto item = [](int id, const char* label, bool enabled, bool checked) {
    PaletteMenuItem m;
    m.id = id;
    m.label = tr(label);
    m.enabled = enabled;
    m.checked = checked;
    return m;
  };
  const PaletteMenuItem sep;
  return {item(1, "New Swatch\xE2\x80\xA6", false, false),
          item(2, "Duplicate Swatch", false, false),
          item(3, "New Tint Swatch", false, false),
          item(4, "Delete Swatch", false, false),
          sep,
          item(5, "Swatch Options\xE2\x80\xA6", false, false),
          sep,
          item(6, "Select All Unused", false, false),
          item(7, "Add All Unused Colors", false, false),
          sep,
          item(8, "Sort by Kind", false, false),
          item(9, "Sort by Name", false, false),
          item(10, "Sort by Hue", false, false),
          sep,
          item(11, "Name View", true, view_mode == 0),
          item(12, "Small Swatch View", true, view_mode == 1),
          item(13, "Large Swatch View", true, view_mode == 2),
          sep,
          item(14, "Merge Swatches", false, false),
          sep,
          item(15, "Show Find Field", true, find_shown)};
}

void SwatchesPalette::on_menu_command(int id) {
  if (id >= 11 && id <= 13) {
    // Ids 11, 12 and 13 give views 0, 1 and 2. Cell heights differ between views, so an old scroll
    // offset would point at other swatches.
    view_mode = id - 11;
    scroll = 0;
  } else if (id == 15) {
    find_shown = !find_shown;
  } else {
    return;
  }
  layout();
  invalidate();
}

// -- Tooltips and the dump

std::string SwatchesPalette::tooltip_at(double x, double y) {
  int index = -1;
  const int r = hit_test(x, y, &index);
  if (r == kText) return tr("Text: apply the colour to the characters of the selected text");
  if (r == kTint)
    return tr("Tint (100% = solid color, 0% = white). Mixes toward white, not transparency. Always measured from the "
              "highlighted swatch\xE2\x80\x99s solid colour.");
  if (r == kClear) return tr("Clear");
  // The order of the tests matters: named regions first, then the bottom bar and the banner, for
  // which hit_test returns kNone.
  if (y >= height - 32)
    return tr("The swatch list is the document\xE2\x80\x99s own ink census, read from the file: a PDF has no editable "
              "swatch library to add to, rename or delete.");
  if (has_document && y >= head() && y < head() + 18)
    return tr("The default swatches follow the document\xE2\x80\x99s own colour space, so the values you pick are written "
              "to the file without a conversion.");
  if (r == kSwatch) {
    const std::vector<std::string> ids = visible_ids();
    const Swatch* s = index >= 0 && std::size_t(index) < ids.size() ? find_swatch(ids[std::size_t(index)]) : nullptr;
    if (!s) return std::string();
    const double t = s->id == highlighted_id ? tint : 100;
    if (s->spot) return s->name + tr_string(" \xE2\x80\x94 a spot ink named in this document; applied as a /Separation by name.");
    // The tooltip adds what the view leaves out: the label in the grid views, which draw no text,
    // and the hex value in the name view.
    return view_mode != 0 ? swatch_label(*s, t) : swatch_hex_at_tint(*s, t);
  }
  return std::string();
}

std::string SwatchesPalette::dump_content() {
  using velowin::json_escape;
  std::string out = "{\"doc_space\":\"" + json_escape(doc_space) + "\",\"banner\":\"" +
                    json_escape(has_document ? std::string(banner_text()) : std::string()) + "\",\"inks_pending\":" +
                    (loaded_inks_pending ? "true" : "false") + ",\"target\":" +
                    std::to_string(target) + ",\"tint\":" + velowin::json_format_number(tint) + ",\"view_mode\":" +
                    std::to_string(view_mode) + ",\"highlighted\":\"" + json_escape(highlighted_id) + "\",\"status\":\"" +
                    json_escape(status_message) + "\",\"find\":\"" + json_escape(find_query) + "\",\"swatches\":[";
  const std::vector<std::string> ids = visible_ids();
  const double top = list_top(), V = list_view_height();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Swatch* s = find_swatch(ids[i]);
    if (!s) continue;
    double x = 0, y = 0, w = 0, h = 0;
    place_cell(int(i), &x, &y, &w, &h);
    // The cell is cut to the visible part of the list. A 24 DIP row at y = -10 is reported from 0
    // to 14, and a cell wholly outside has a null rectangle.
    const double y0 = std::max(y, 0.0), y1 = std::min(y + h, V);
    const std::string rect = y1 > y0 ? content_rect_json(x, top + y0, w, y1 - y0) : "null";
    const double t = s->id == highlighted_id ? tint : 100;
    out += std::string(i ? "," : "") + "{\"id\":\"" + json_escape(s->id) + "\",\"name\":\"" + json_escape(s->name) +
           "\",\"hex\":\"" + json_escape(s->hex) + "\",\"kind\":" + std::to_string(s->kind) + ",\"spot\":" +
           (s->spot ? "true" : "false") + ",\"label\":\"" + json_escape(swatch_label(*s, t)) + "\",\"rect\":" + rect + "}";
  }
  out += "]}";
  return out;
}

}  // namespace veloui
