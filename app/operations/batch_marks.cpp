/*
 * Puts Bates numbers, headers and footers or watermarks on a range of pages through the document
 * host, and takes watermark annotations off again. The interactive path gathers the page count and
 * date, builds a dialog spec, reads the fields back into BatchOpsParams and hands those to
 * apply_batch_op. A second path fills the same BatchOpsParams from a semicolon-separated text and
 * reaches apply_batch_op without a dialog. Both paths start from default_batch_params, so a value
 * that nobody supplies has a sensible setting for its kind. The dialog's builder, its live update
 * and its reader share nothing but the field ids, so an id has to change in all of them together.
 */
#include "app/operations/batch_marks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/dialogs/async_dialogs.h"
#include "app/operations/page_range.h"
#include "app/operations/stamps_links.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

using velowin::DlgField;

DlgField make_field(int kind, const char* id, const std::u16string& label = {}) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

// The bounds given here only describe the field. batch_params_from_values does not rely on them
// and limits margins, size and rotation again from the text it reads.
DlgField number_field(const char* id, const std::u16string& label, const std::string& text, double min, double max,
                      bool fractional, const std::u16string& unit = {}) {
  DlgField f = make_field(velowin::kDlgNumber, id, label);
  f.text = u16(text);
  f.min = min;
  f.max = max;
  f.real_number = fractional;
  f.suffix = unit;
  return f;
}

DlgField combo_field(const char* id, const std::u16string& label, std::vector<std::u16string> options, int index) {
  DlgField f = make_field(velowin::kDlgCombo, id, label);
  f.options = std::move(options);
  f.index = index;
  return f;
}

DlgField on_same_row(DlgField f) {
  f.same_row = true;
  return f;
}

// The order is top row then bottom row, each left to right, and it is the index into box_texts.
// header_box_index returns the same index and apply_batch_op maps 0 to 5 onto the host's named
// boxes, so reordering one list alone would put text in the wrong corner.
const char* const kBoxIds[6] = {"batch_top_left",    "batch_top_center",    "batch_top_right",
                                "batch_bottom_left", "batch_bottom_center", "batch_bottom_right"};
const char* const kBoxLabels[6] = {"Top left",    "Top centre",    "Top right",
                                   "Bottom left", "Bottom centre", "Bottom right"};

// Packs the colour as opaque ARGB for the colour well. A component that is not finite counts as 0
// and the rest are clamped before scaling, which keeps each value within its 8 bits. The
// watermark's grey of 0.5 gives 127.5, rounds to 128 and becomes 0xFF808080; read back, it is
// 128/255, about 0.502, and not exactly 0.5.
std::uint32_t argb_of(const BatchOpsParams& p) {
  const auto byte = [](double c) { return std::uint32_t(std::lround(std::clamp(std::isfinite(c) ? c : 0.0, 0.0, 1.0) * 255)); };
  return 0xFF000000u | byte(p.color_r) << 16 | byte(p.color_g) << 8 | byte(p.color_b);
}

// The watermark's combo lists the annotation first: index 0 is medium 2, 1 is 0, 2 is 1.
int medium_index(std::int32_t medium) { return medium == 2 ? 0 : medium == 0 ? 1 : 2; }

std::string percent_text(double opacity) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", std::isfinite(opacity) ? opacity * 100 : 0.0);
  return text;
}

// A margin as typed: 0 for nothing readable or not above 0, at most 100000.
double margin_of(const std::u16string& text) {
  // The negated comparison also sends NaN to 0, which v <= 0 would let through. An infinite value
  // passes this test and is brought down to the cap by the min below.
  const double v = leading_double(text);
  if (!(v > 0)) return 0;
  return std::min(v, 100000.0);
}

// Strips only spaces and tabs and lowers only A to Z, so the bytes of multi-byte UTF-8 characters
// pass through unchanged. It serves both to compare keywords and to tell whether a watermark's
// text is blank.
std::string lower_trimmed(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  std::string out = text.substr(a, b - a);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// tr() of each fixed piece, the user's text between them unchanged.
std::string quoted_error(const char* head, const std::string& part, const char* tail) {
  return std::string(tr(head)) + part + tr(tail);
}

void batch_alert(velowinui::WindowId owner, const std::string& title, const std::string& message) {
  velowin::dialog_alert_async(owner, title, message, {});
}

// Takes the English name and translates it here, so callers pass the untranslated title.
std::string applied_title(const char* name, int pages) {
  return fill_format(tr_plural("%s applied to %d page", "%s applied to %d pages", pages), {tr(name), std::to_string(pages)});
}

// Each item of a list, in the active language.
std::vector<std::u16string> translated(const std::vector<std::u16string>& english) {
  std::vector<std::u16string> out;
  for (const std::u16string& item : english) out.push_back(tr16(u8(item).c_str()));
  return out;
}

}  // namespace

// Returns the English name, which is also the translation key: callers that show it wrap it in
// tr(). The return after the switch covers a value outside the three enumerators.
const char* batch_kind_name(BatchKind kind) {
  switch (kind) {
    case BatchKind::bates: return "Bates Numbering";
    case BatchKind::header_footer: return "Header and Footer";
    case BatchKind::watermark: return "Watermark";
  }
  return "Watermark";
}

// BatchOpsParams::font is an index into this list and goes to the host as that number, so the
// order matters as much as the names.
const std::vector<std::u16string>& batch_font_names() {
  static const std::vector<std::u16string> names = {u"Helvetica", u"Helvetica Bold", u"Helvetica Oblique", u"Times",
                                                    u"Times Bold", u"Times Italic",   u"Courier",           u"Courier Bold"};
  return names;
}

// The index is the anchor value: 5 is Bottom Right and 6 is Centre, as used by
// default_batch_params. Centre has to stay last, because batch_ops_spec drops the final entry for
// Bates numbers.
const std::vector<std::u16string>& batch_position_names() {
  static const std::vector<std::u16string> names = {u"Top Left",    u"Top Centre",    u"Top Right", u"Bottom Left",
                                                    u"Bottom Centre", u"Bottom Right", u"Centre"};
  return names;
}

// Starting point for the dialog, for reading its fields and for the text form. The last page is at
// least 1 even when the count is 0, so the range fields never start below the first page. Header
// and footer marks are placed by box, and their anchor is not passed on to the host.
BatchOpsParams default_batch_params(BatchKind kind, const BatchOpsInfo& info) {
  BatchOpsParams p;
  p.to_page = info.page_count < 2 ? 1 : info.page_count;
  p.date = info.date;
  switch (kind) {
    case BatchKind::bates:
      p.size = 10.0;
      p.anchor = 5;
      break;
    case BatchKind::header_footer:
      p.size = 9.0;
      p.anchor = 5;
      break;
    case BatchKind::watermark:
      p.anchor = 6;
      p.size = 60.0;
      p.opacity = 0.25;
      p.color_r = p.color_g = p.color_b = 0.5;
      break;
  }
  return p;
}

std::string affected_pages_text(int count) { return page_count_text(count); }

// Pads on the left and never cuts: 7 at width 3 gives "007", while 1234 at width 3 stays "1234". A
// negative value is written as zero, so no minus sign can end up among the padding.
std::string zero_padded_number(std::int64_t value, int width) {
  std::string s = std::to_string(value < 0 ? 0 : value);
  if (int(s.size()) < width) s.insert(0, std::size_t(width) - s.size(), '0');
  return s;
}

// Counts the pages the marks would land on, after cutting the range to the document. Parity 1
// keeps odd pages, 2 keeps even ones and any other value keeps both. With 10 pages, a range of 3
// to 8 and parity 1, pages 3, 5 and 7 count, giving 3. A range whose start is past its end gives
// 0.
int batch_affected_count(const BatchOpsInfo& info, const BatchOpsParams& p) {
  if (info.page_count <= 0) return 0;
  const int first = p.all_pages ? 1 : std::max(p.from_page, 1);
  const int last = p.all_pages ? info.page_count : std::min(p.to_page, info.page_count);
  int count = 0;
  for (int page = first; page <= last; ++page)
    if ((p.parity != 1 && p.parity != 2) || (p.parity == 1) == (page % 2 == 1)) ++count;
  return count;
}

// Decides whether Apply is enabled. The size test is negated so that NaN fails it as well. The
// text rules differ by kind: a watermark of only spaces or tabs is refused, whereas a header box
// holding a single space counts as filled.
bool batch_params_applicable(BatchKind kind, const BatchOpsInfo& info, const BatchOpsParams& p) {
  if (batch_affected_count(info, p) == 0 || !(p.size > 0)) return false;
  switch (kind) {
    case BatchKind::bates: return p.start >= 0;
    case BatchKind::header_footer:
      return std::any_of(p.box_texts.begin(), p.box_texts.end(), [](const std::string& t) { return !t.empty(); });
    case BatchKind::watermark: return !lower_trimmed(p.text).empty();
  }
  return false;
}

// Shows the first and last number of the run. Numbers advance once per marked page and not with
// the page number, so the last one is start + count - 1: prefix "A-", start 5, 3 digits and 3
// affected pages give "A-005 … A-007". One page shows a single number, and none gives an empty
// string.
std::string bates_preview_text(const BatchOpsInfo& info, const BatchOpsParams& p) {
  const int count = batch_affected_count(info, p);
  if (count == 0) return {};
  const int width = std::clamp(p.digits, 1, 15);
  const std::string first = p.prefix + zero_padded_number(p.start, width) + p.suffix;
  if (count == 1) return first;
  return first + " \xE2\x80\xA6 " + p.prefix + zero_padded_number(p.start + count - 1, width) + p.suffix;
}

// Replaces {page}, {pages} and {date} in one pass from left to right. Inserted text is not scanned
// again, so a date that itself contains "{page}" stays as typed. Names are case-sensitive, and
// unknown names, "{}" and an unclosed brace are copied as they are.
std::string expand_mark_placeholders(const std::string& text, long long page, long long pages,
                                     const std::string& date) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close != std::string::npos && close > i + 1) {
        const std::string name = text.substr(i + 1, close - i - 1);
        const bool known = name == "page" || name == "pages" || name == "date";
        if (known) {
          out += name == "page" ? std::to_string(page) : name == "pages" ? std::to_string(pages) : date;
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is copied before the search resumes, so a brace inside an unknown name
    // still gets its turn: on page 3, "{{page}" keeps the first brace and becomes "{3".
    out.push_back(text[i++]);
  }
  return out;
}

// Expands the boxes for the page being viewed, or page 1 if there is none, whether or not that
// page lies in the chosen range. Boxes that are empty, or become empty once expanded, are left out
// so that no stray separator appears between the others.
std::string header_footer_preview_text(const BatchOpsInfo& info, const BatchOpsParams& p) {
  const int sample = info.current_page <= 0 ? 1 : info.current_page;
  std::string joined;
  for (const std::string& box : p.box_texts) {
    if (box.empty()) continue;
    const std::string expanded = expand_mark_placeholders(box, sample, info.page_count, p.date);
    if (expanded.empty()) continue;
    if (!joined.empty()) joined += "  \xC2\xB7  ";
    joined += expanded;
  }
  return joined.empty() ? std::string() : fill_format(tr("Page %d: %s"), {std::to_string(sample), joined});
}

// Only a watermark with medium 2 can be taken off later. The other combinations become page
// content, and alert_style is set for them so the dialog can make the note stand out.
std::string batch_permanence_text(BatchKind kind, std::int32_t medium, bool* alert_style) {
  const bool annotation = kind == BatchKind::watermark && medium == 2;
  if (alert_style) *alert_style = !annotation;
  if (annotation)
    return tr("This is written as a Watermark annotation: it prints, and it can be taken off later with Layout "
              "\xE2\x96\xB8 Remove Watermarks.");
  return tr("This is written into the page content: it prints, it is part of the extracted text, and after saving it "
            "cannot be removed \xE2\x80\x94 only undone with Ctrl+Z before you save.");
}

// Reads the dialog fields by id on top of the defaults for the kind. It runs on half-typed input
// during live updates as well as on the final answer, so every number is brought into range here
// and nothing is reported as an error.
BatchOpsParams batch_params_from_values(const std::vector<DlgField>& fields, BatchKind kind,
                                        const BatchOpsInfo& info) {
  BatchOpsParams p = default_batch_params(kind, info);
  // Header and footer dialogs have no position field; the check leaves their default anchor in
  // place.
  if (find_field(fields, "batch_anchor")) p.anchor = field_index(fields, "batch_anchor", p.anchor);
  p.margin_h = margin_of(field_text(fields, "batch_margin_h"));
  p.margin_v = margin_of(field_text(fields, "batch_margin_v"));
  p.font = field_index(fields, "batch_font", 0);
  const double size = leading_double(field_text(fields, "batch_size"));
  // An empty, unreadable or NaN size fails the comparison and becomes 1, so a size from the dialog
  // is always positive.
  p.size = size > 1 ? std::min(size, 720.0) : 1.0;
  if (kind == BatchKind::header_footer) {
    for (int i = 0; i < 6; ++i) p.box_texts[std::size_t(i)] = u8(field_text(fields, kBoxIds[i]));
    p.date = u8(field_text(fields, "batch_date"));
  }
  if (kind == BatchKind::watermark) {
    p.text = u8(field_text(fields, "batch_text"));
    const double rotation = leading_double(field_text(fields, "batch_rotation"));
    // The finite test comes first because clamp would hand a NaN straight through.
    p.rotation = std::isfinite(rotation) ? std::clamp(rotation, -360.0, 360.0) : 0.0;
    // The slider's index is a whole percentage: 25 becomes 0.25. A missing slider reads as 0 and
    // is raised to 0.05, the same floor as the slider's minimum of 5.
    const double opacity = field_index(fields, "batch_opacity", 0) / 100.0;
    p.opacity = opacity <= 0.05 ? 0.05 : std::min(opacity, 1.0);
    const int medium = field_index(fields, "batch_medium", 0);
    // The inverse of medium_index: entry 0 is medium 2, entry 1 is medium 0 and entry 2 is medium
    // 1. The two must change together, or the dialog would open on one placement and apply
    // another.
    p.medium = medium == 1 ? 0 : medium == 2 ? 1 : 2;
  }
  if (kind == BatchKind::bates) {
    p.prefix = u8(field_text(fields, "batch_prefix"));
    p.suffix = u8(field_text(fields, "batch_suffix"));
    p.start = std::max(0, leading_int(field_text(fields, "batch_start")));
    const int digits = field_index(fields, "batch_digits", -1);
    // The first entry of the list stands for 3 digits, so index 2 means 5 and index 9 means 12. No
    // selection falls back to 3.
    p.digits = digits < 0 ? 3 : std::min(digits + 3, 12);
  }
  const PageRangeSelection range = read_page_range_group(fields, "batch_all", "batch_from", "batch_to", info.page_count);
  p.all_pages = range.all;
  p.from_page = range.from;
  p.to_page = range.to;
  const int parity = field_index(fields, "batch_parity", 0);
  p.parity = parity >= 0 && parity <= 2 ? parity : 0;
  const DlgField* colour = find_field(fields, "batch_color");
  // Without a colour field the marks are opaque black, not the default colour of the kind.
  const std::uint32_t argb = colour ? colour->argb : 0xFF000000u;
  p.color_r = double((argb >> 16) & 0xFF) / 255.0;
  p.color_g = double((argb >> 8) & 0xFF) / 255.0;
  p.color_b = double(argb & 0xFF) / 255.0;
  return p;
}

BatchOpsParams batch_params_from_values(const velowin::DlgValues& values, BatchKind kind, const BatchOpsInfo& info) {
  return batch_params_from_values(values.fields, kind, info);
}

// Builds the dialog for one kind: its own fields first, then the position, margin, font, colour
// and range fields. The initial values come from default_batch_params, and
// batch_params_from_values must be able to find each input again by its id.
velowin::DlgSpec batch_ops_spec(BatchKind kind, const BatchOpsInfo& info) {
  const BatchOpsParams p = default_batch_params(kind, info);
  velowin::DlgSpec spec;
  spec.title = tr16(batch_kind_name(kind));
  spec.ok_label = tr16("Apply");
  spec.cancel_label = tr16("Cancel");
  std::vector<DlgField>& f = spec.fields;
  if (kind == BatchKind::bates) {
    f.push_back(make_field(velowin::kDlgHeading, "batch_group", tr16("Numbering")));
    DlgField prefix = make_field(velowin::kDlgText, "batch_prefix", tr16("Prefix:"));
    prefix.text = u16(p.prefix);
    f.push_back(prefix);
    DlgField suffix = make_field(velowin::kDlgText, "batch_suffix", tr16("Suffix:"));
    suffix.text = u16(p.suffix);
    f.push_back(on_same_row(suffix));
    f.push_back(number_field("batch_start", tr16("Start at:"), std::to_string(p.start), 0, 100000, false));
    std::vector<std::u16string> digits;
    for (int d = 3; d <= 12; ++d) digits.push_back(u16(std::to_string(d)));
    f.push_back(on_same_row(combo_field("batch_digits", tr16("Digits:"), digits, p.digits - 3)));
    f.push_back(make_field(velowin::kDlgNote, "batch_preview", u" "));
  } else if (kind == BatchKind::header_footer) {
    f.push_back(make_field(velowin::kDlgHeading, "batch_group", tr16("Header and Footer")));
    for (int i = 0; i < 6; ++i) {
      DlgField box = make_field(velowin::kDlgText, kBoxIds[i], tr16(kBoxLabels[i]));
      box.text = u16(p.box_texts[std::size_t(i)]);
      f.push_back(box);
    }
    DlgField date = make_field(velowin::kDlgText, "batch_date", tr16("Date:"));
    date.text = u16(p.date);
    f.push_back(date);
    f.push_back(make_field(velowin::kDlgNote, "batch_placeholders", tr16("Placeholders: {page}, {pages}, {date}")));
    f.push_back(make_field(velowin::kDlgNote, "batch_preview", u" "));
  } else {
    f.push_back(make_field(velowin::kDlgHeading, "batch_group", tr16("Watermark")));
    DlgField text = make_field(velowin::kDlgText, "batch_text", tr16("Text:"));
    text.text = u16(p.text);
    f.push_back(text);
    f.push_back(number_field("batch_rotation", tr16("Rotation:"), format_two_decimals(p.rotation), -360, 360, true,
                             u"\u00B0"));
    DlgField opacity = make_field(velowin::kDlgSlider, "batch_opacity", tr16("Opacity:"));
    opacity.min = 5;
    opacity.max = 100;
    // The half rounds to the nearest percent, since the conversion to int cuts off the fraction:
    // 0.29 * 100 comes out just under 29 in floating point and would otherwise open as 28.
    opacity.index = int(p.opacity * 100 + 0.5);
    f.push_back(opacity);
    f.push_back(on_same_row(make_field(velowin::kDlgNote, "batch_opacity_pct", u16(percent_text(p.opacity)))));
    f.push_back(combo_field("batch_medium", tr16("Place as:"),
                            {tr16("Annotation (removable, over the page)"), tr16("Page content, over the page"),
                             tr16("Page content, behind the page")},
                            medium_index(p.medium)));
  }
  f.push_back(make_field(velowin::kDlgSeparator, "batch_sep1"));
  if (kind != BatchKind::header_footer) {
    std::vector<std::u16string> places = translated(batch_position_names());
    // Bates numbers are not offered Centre. Removing the last entry leaves the other indices equal
    // to their anchor values, and the fallback below picks the last remaining place if the default
    // does not fit.
    if (kind == BatchKind::bates) places.pop_back();
    const int anchor = p.anchor >= 0 && p.anchor < int(places.size()) ? p.anchor : int(places.size()) - 1;
    f.push_back(combo_field("batch_anchor", tr16("Position:"), places, anchor));
  }
  f.push_back(number_field("batch_margin_h", tr16("Margins \u2014 side:"), format_two_decimals(p.margin_h), 0, 100000,
                           true, tr16("pt")));
  f.push_back(on_same_row(
      number_field("batch_margin_v", tr16("top/bottom:"), format_two_decimals(p.margin_v), 0, 100000, true, tr16("pt"))));
  f.push_back(make_field(velowin::kDlgSeparator, "batch_sep2"));
  f.push_back(make_field(velowin::kDlgHeading, "batch_group_appearance", tr16("Appearance")));
  // Font names are shown untranslated, unlike the positions above.
  f.push_back(combo_field("batch_font", tr16("Font:"), batch_font_names(), p.font));
  f.push_back(on_same_row(number_field("batch_size", tr16("Size:"), format_two_decimals(p.size), 1, 720, true, tr16("pt"))));
  DlgField colour = make_field(velowin::kDlgColorWell, "batch_color", tr16("Colour:"));
  colour.argb = argb_of(p);
  f.push_back(on_same_row(colour));
  f.push_back(make_field(velowin::kDlgSeparator, "batch_sep3"));
  f.push_back(make_field(velowin::kDlgHeading, "batch_group_range", tr16("Page Range")));
  add_page_range_group(spec, "batch_all", "batch_range", "batch_from", "batch_to",
                       PageRangeSelection{p.all_pages, p.from_page, p.to_page}, info.page_count, "All",
                       "batch_range_group");
  f.push_back(combo_field("batch_parity", tr16("Apply to:"),
                          {tr16("Even and Odd Pages"), tr16("Odd Pages Only"), tr16("Even Pages Only")},
                          p.parity));
  f.push_back(on_same_row(make_field(velowin::kDlgNote, "batch_affected")));
  f.push_back(make_field(velowin::kDlgNote, "batch_permanence"));

  // kind and info are captured by value because the spec is used after this function has returned.
  // Each run parses all the fields again and refreshes the notes from that one result, so the
  // preview, the page count and the Apply button agree. Fields a kind lacks are skipped, which
  // lets one function serve all three; for a watermark the preview text is computed but has no
  // field to go to.
  spec.update = [kind, info](std::vector<DlgField>& fields, bool* primary_enabled) {
    const BatchOpsParams live = batch_params_from_values(fields, kind, info);
    const std::string preview = kind == BatchKind::bates ? bates_preview_text(info, live)
                                                         : header_footer_preview_text(info, live);
    if (DlgField* f = find_field(fields, "batch_preview")) f->label = u16(preview.empty() ? " " : preview);
    if (DlgField* f = find_field(fields, "batch_affected"))
      f->label = u16(affected_pages_text(batch_affected_count(info, live)));
    if (DlgField* f = find_field(fields, "batch_opacity_pct")) f->label = u16(percent_text(live.opacity));
    if (DlgField* f = find_field(fields, "batch_permanence")) {
      bool alert_style = false;
      f->label = u16(batch_permanence_text(kind, live.medium, &alert_style));
      f->alert = alert_style;
    }
    for (const char* id : {"batch_from", "batch_to"})
      if (DlgField* f = find_field(fields, id)) f->enabled = !live.all_pages;
    // Null is allowed here because the first run below has no button to set.
    if (primary_enabled) *primary_enabled = batch_params_applicable(kind, info, live);
  };
  // Runs the update once so that a spec shown without a host's first update reads right.
  spec.update(spec.fields, nullptr);
  return spec;
}

// Reports through done, with false and default parameters if no dialog host is installed or the
// dialog is left by anything but the primary button. The final values go through the same reader
// as the live preview, so what is applied matches what was shown.
void batch_ops_dialog_async(velowinui::WindowId owner, BatchKind kind, const BatchOpsInfo& info,
                            std::function<void(bool, BatchOpsParams)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, BatchOpsParams{});
    return;
  }
  velowin::DlgSpec spec = batch_ops_spec(kind, info);
  spec.on_change = [owner](const std::string& id, std::vector<DlgField>& fields) {
    if (id == "batch_color") pick_into_well(owner, tr("Text Colour"), fields, "batch_color");
  };
  velowin::dialog_show_spec_async(
      spec, [done = std::move(done), kind, info](velowin::DlgButton button, const velowin::DlgValues& values) {
        if (!done) return;
        if (button == velowin::DlgButton::primary)
          done(true, batch_params_from_values(values, kind, info));
        else
          done(false, BatchOpsParams{});
      });
}

// -- The runner

bool gather_batch_ops_info(DocumentHost& host, int current_page_index, BatchOpsInfo* out) {
  // Turns the zero-based page index into a page number within the document: index -1 gives page 1,
  // and index 12 in a 10-page document gives page 10. The page count must be checked before the
  // clamp, whose upper bound may not lie below 1. On failure *out is left untouched.
  if (!out) return false;
  const DocumentHost::PageMarksContext context = host.page_marks_context();
  if (context.page_count <= 0) return false;
  out->page_count = context.page_count;
  out->current_page = std::clamp(current_page_index + 1, 1, context.page_count);
  out->date = context.today;
  return true;
}

std::string batch_result_error_text(const DocumentHost::BatchMarkResult& result) {
  return result.reason.empty() ? std::string(tr("the model refused the operation")) : result.reason;
}

namespace {

// Common ending for adding and removing marks. The host's result is copied out even when it
// refused, and error is cleared on success so that an old message cannot survive in the caller's
// string.
bool finish_marks(const DocumentHost::BatchMarkResult& r, DocumentHost::BatchMarkResult* result, std::string* error) {
  if (result) *result = r;
  if (r.applied) {
    if (error) error->clear();
    return true;
  }
  set_error(error, batch_result_error_text(r));
  return false;
}

// What the three kinds of mark share: the range, the margins, the font and the colour.
template <typename Spec>
void fill_mark_common(Spec& s, const BatchOpsParams& p, int first, int last) {
  // Works on any type with these member names; a host spec that lacks one of them fails to
  // compile.
  s.first_page = first;
  s.last_page = last;
  s.parity = p.parity;
  s.margin_h = p.margin_h;
  s.margin_v = p.margin_v;
  s.font = p.font;
  s.size = p.size;
  s.red = p.color_r;
  s.green = p.color_g;
  s.blue = p.color_b;
}

}  // namespace

// Translates the parameters into the host's spec for the kind and makes one host call. It does not
// check them itself: batch_params_applicable guards the dialog, and parse_batch_env does its own
// checks. With all_pages set, from_page and to_page are ignored.
bool apply_batch_op(DocumentHost& host, BatchKind kind, int page_count, const BatchOpsParams& p,
                    DocumentHost::BatchMarkResult* result, std::string* error) {
  const int first = p.all_pages ? 1 : p.from_page;
  const int last = p.all_pages ? page_count : p.to_page;
  DocumentHost::BatchMarkResult r;
  switch (kind) {
    case BatchKind::bates: {
      DocumentHost::BatesSpec s;
      fill_mark_common(s, p, first, last);
      s.prefix = p.prefix;
      s.suffix = p.suffix;
      // The start is limited before it is narrowed to 32 bits; 3000000000 becomes 2147483647
      // instead of wrapping to a negative number.
      s.start = std::int32_t(std::clamp<std::int64_t>(p.start, 0, INT_MAX));
      s.digits = p.digits;
      s.anchor = p.anchor;
      r = host.add_bates_numbers(s);
      break;
    }
    case BatchKind::header_footer: {
      DocumentHost::HeaderFooterSpec s;
      fill_mark_common(s, p, first, last);
      s.top_left = p.box_texts[0];
      s.top_center = p.box_texts[1];
      s.top_right = p.box_texts[2];
      s.bottom_left = p.box_texts[3];
      s.bottom_center = p.box_texts[4];
      s.bottom_right = p.box_texts[5];
      s.date = p.date;
      r = host.add_header_footer(s);
      break;
    }
    case BatchKind::watermark: {
      DocumentHost::WatermarkSpec s;
      fill_mark_common(s, p, first, last);
      s.text = p.text;
      s.medium = p.medium;
      s.rotation = p.rotation;
      s.opacity = p.opacity;
      s.anchor = p.anchor;
      r = host.add_watermark(s);
      break;
    }
  }
  return finish_marks(r, result, error);
}

// Shows the dialog and applies the marks when it is accepted. done receives true only if the host
// applied them; a missing document, a cancelled dialog and a refusal all give false, and all but
// the cancelled dialog also show an alert.
void run_batch_op_async(velowinui::WindowId owner, BatchKind kind, int current_page_index,
                        std::function<void(bool)> done) {
  BatchOpsInfo info;
  DocumentHost* host = document_host();
  if (!host || !gather_batch_ops_info(*host, current_page_index, &info)) {
    static const char* const kNeeds[3] = {"Bates numbering needs an open PDF document",
                                          "header/footer needs an open PDF document",
                                          "watermark needs an open PDF document"};
    // The message is picked by the enum's numeric value, so the order of kNeeds has to follow that
    // of BatchKind.
    batch_alert(owner, tr(batch_kind_name(kind)), tr(kNeeds[int(kind) == 0 ? 0 : int(kind) == 1 ? 1 : 2]));
    if (done) done(false);
    return;
  }
  batch_ops_dialog_async(owner, kind, info, [owner, kind, info, done](bool accepted, BatchOpsParams params) {
    if (!accepted) {
      if (done) done(false);
      return;
    }
    DocumentHost::BatchMarkResult result;
    std::string error;
    // The host is looked up again because the dialog is answered later, when the one found at the
    // start may no longer be there. If it is gone, error was never filled and the general refusal
    // text is shown instead.
    DocumentHost* now = document_host();
    if (now && apply_batch_op(*now, kind, info.page_count, params, &result, &error)) {
      // Marks can be applied and still come with a message about what was skipped, so this alert
      // accompanies a success and done still gets true.
      if (!result.skipped_message.empty()) batch_alert(owner, applied_title(batch_kind_name(kind), result.count), result.skipped_message);
      if (done) done(true);
      return;
    }
    batch_alert(owner, fill_format(tr("%s was not applied"), {tr(batch_kind_name(kind))}),
          now ? error : std::string(tr("the model refused the operation")));
    if (done) done(false);
  });
}

// Covers page 1 to the last page, with parity 0 so that odd and even pages are both included.
bool remove_all_watermarks(DocumentHost& host, DocumentHost::BatchMarkResult* result, std::string* error) {
  DocumentHost::MarksRange range;
  range.first_page = 1;
  range.last_page = host.page_count();
  range.parity = 0;
  return finish_marks(host.remove_watermarks(range), result, error);
}

// Removes at once without asking first, and returns true only if the host applied the removal.
// kTitle stays in English because applied_title translates the name itself; the other uses call
// tr() directly.
bool run_remove_watermarks(velowinui::WindowId owner) {
  static const char* const kTitle = "Remove Watermarks";
  DocumentHost* host = document_host();
  if (!host || !host->has_document() || host->page_count() <= 0) {
    batch_alert(owner, tr(kTitle), tr("Remove Watermarks needs an open PDF document"));
    return false;
  }
  // The removal would refuse with the engine's own words; say plainly that there is nothing to do.
  if (host->watermark_count() <= 0) {
    batch_alert(owner, tr(kTitle),
                tr("This document has no watermarks to remove. Only watermarks added as annotations can be taken "
                   "off; one written into the page content can only be undone."));
    return false;
  }
  DocumentHost::BatchMarkResult result;
  std::string error;
  if (remove_all_watermarks(*host, &result, &error)) {
    if (!result.skipped_message.empty()) batch_alert(owner, applied_title(kTitle, result.count), result.skipped_message);
    return true;
  }
  batch_alert(owner, fill_format(tr("%s was not applied"), {tr(kTitle)}), error);
  return false;
}

// -- VELO_BATCH

int header_box_index(const std::string& word) {
  // Accepts a long name, a two-letter short form, the "centre" spelling or a digit from 0 to 5,
  // ignoring case and outer spaces. " TC ", "topcentre" and "1" all give 1; "6" and "top center"
  // with a space inside give -1.
  const std::string w = lower_trimmed(word);
  static const char* const kLong[6] = {"topleft", "topcenter", "topright", "bottomleft", "bottomcenter", "bottomright"};
  static const char* const kShort[6] = {"tl", "tc", "tr", "bl", "bc", "br"};
  for (int i = 0; i < 6; ++i)
    if (w == kLong[i] || w == kShort[i]) return i;
  if (w == "topcentre") return 1;
  if (w == "bottomcentre") return 4;
  if (w.size() == 1 && w[0] >= '0' && w[0] <= '5') return w[0] - '0';
  return -1;
}

// Parses a verb and its parts separated by semicolons, so a prefix or text cannot contain one
// itself. Parts beyond those a verb needs are ignored, and settings that are not named keep the
// defaults of the kind. *out is written only on success, but *kind may already have changed when a
// later part is rejected.
bool parse_batch_env(const std::string& text, const BatchOpsInfo& info, BatchKind* kind, BatchOpsParams* out,
                     std::string* error) {
  if (!kind || !out) return false;
  const std::vector<std::string> parts = split_string(text, ';');
  const std::string verb = lower_trimmed(parts[0]);
  BatchOpsParams p;
  if (verb == "bates") {
    if (parts.size() < 4) {
      set_error(error, tr("VELO_BATCH bates wants \xC2\xAB" "bates;prefix;start;digits\xC2\xBB"));
      return false;
    }
    *kind = BatchKind::bates;
    p = default_batch_params(BatchKind::bates, info);
    p.prefix = parts[1];
    // Zero is a valid start, so these flags, and not the returned value, tell whether any digits
    // were read.
    bool start_digits = false, digit_digits = false;
    const int start = leading_int(u16(parts[2]), &start_digits);
    if (!start_digits) {
      set_error(error, quoted_error("VELO_BATCH bates: \xC2\xAB", parts[2], "\xC2\xBB is not a number"));
      return false;
    }
    const int digits = leading_int(u16(parts[3]), &digit_digits);
    if (!digit_digits) {
      set_error(error, quoted_error("VELO_BATCH bates: \xC2\xAB", parts[3], "\xC2\xBB is not a number"));
      return false;
    }
    p.start = std::max(0, start);
    // The same limits as the dialog's list: 1 becomes 3 and 20 becomes 12, without an error.
    p.digits = std::clamp(digits, 3, 12);
  } else if (verb == "header") {
    if (parts.size() < 3) {
      set_error(error, tr("VELO_BATCH header wants \xC2\xABheader;text;position\xC2\xBB"));
      return false;
    }
    *kind = BatchKind::header_footer;
    p = default_batch_params(BatchKind::header_footer, info);
    // Emptied first so that only the one box named in the value is filled.
    for (std::string& box : p.box_texts) box.clear();
    const int box = header_box_index(parts[2]);
    if (box < 0) {
      set_error(error, quoted_error("VELO_BATCH header: \xC2\xAB", parts[2], "\xC2\xBB is not one of the six boxes"));
      return false;
    }
    p.box_texts[std::size_t(box)] = parts[1];
  } else if (verb == "watermark") {
    if (parts.size() < 3) {
      set_error(error, tr("VELO_BATCH watermark wants \xC2\xABwatermark;text;medium\xC2\xBB"));
      return false;
    }
    *kind = BatchKind::watermark;
    p = default_batch_params(BatchKind::watermark, info);
    p.text = parts[1];
    const std::string medium = lower_trimmed(parts[2]);
    if (medium == "annotation" || medium == "2")
      p.medium = 2;
    else if (medium == "over" || medium == "0")
      p.medium = 0;
    else if (medium == "under" || medium == "1")
      p.medium = 1;
    else {
      set_error(error,
                quoted_error("VELO_BATCH watermark: \xC2\xAB", parts[2], "\xC2\xBB is not annotation|over|under"));
      return false;
    }
    // This route does not pass through batch_params_applicable, so blank watermark text has to be
    // refused here.
    if (lower_trimmed(p.text).empty()) {
      set_error(error, tr("VELO_BATCH watermark: there is no text to place"));
      return false;
    }
  } else {
    set_error(error, quoted_error("VELO_BATCH: \xC2\xAB", parts[0], "\xC2\xBB is not bates|header|watermark"));
    return false;
  }
  *out = std::move(p);
  if (error) error->clear();
  return true;
}

// Runs a batch operation from a text value with no dialog or alert; failures are reported only
// through error. The verb in the text must match the kind the caller asked for, so a "header"
// value given to the Bates command is rejected before the document is touched.
bool run_batch_twin(DocumentHost& host, BatchKind kind, int current_page_index, const std::string& value,
                    std::string* error) {
  BatchOpsInfo info;
  if (!gather_batch_ops_info(host, current_page_index, &info)) {
    set_error(error, "no document with pages");
    return false;
  }
  BatchKind parsed = kind;
  BatchOpsParams params;
  if (!parse_batch_env(value, info, &parsed, &params, error)) return false;
  if (parsed != kind) {
    set_error(error, std::string("the value is for ") + batch_kind_name(parsed) + ", not " + batch_kind_name(kind));
    return false;
  }
  return apply_batch_op(host, kind, info.page_count, params, nullptr, error);
}

}  // namespace veloui
