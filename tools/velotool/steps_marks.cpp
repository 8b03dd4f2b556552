// Edit steps of the page marks. Every step takes the page range "first", "last" (pages from 1;
// 0 or absent: the document's last) and "parity" (1 odd, 2 even, else all); the three marks also
// take the style "font" (0-7), "size", "color" ("#rrggbb") and "opacity":
//   {"op":"bates","prefix":..,"suffix":..,"start":..,"digits":..,"anchor":..,"margin_h":..,"margin_v":..}
//   {"op":"header-footer","top_left":..,"top_center":..,"top_right":..,"bottom_left":..,
//    "bottom_center":..,"bottom_right":..,"date":..,"margin_h":..,"margin_v":..}
//   {"op":"watermark","text":..,"rotation":..,"scale":..,"anchor":..,"medium":..,"margin_h":..,"margin_v":..}
//   {"op":"remove-watermarks"}
// Values are handed to the engine as given; a member of the wrong type refuses the step
// ("bad-step"). Entries add "count", "first_label", "last_label" and "skipped_pages".
#include <algorithm>
#include <limits>
#include <string>

#include "edit/annotations/page_marks.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// Reads the step's optional members. One that is present but not of its type refuses the step
// instead of quietly standing in for the default the script did not ask for.
struct Members {
  const JsonValue& step;
  StepResult& result;

  bool given(const char* key) const { return result.ok && velowin::json_find_member(step, key); }
  int64_t whole64(const char* key, int64_t fallback) {
    int64_t v = fallback;
    if (given(key)) need_int(step, key, &v, result);
    return v;
  }
  int32_t whole(const char* key, int32_t fallback) {
    return static_cast<int32_t>(std::clamp<int64_t>(whole64(key, fallback), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  }
  double number(const char* key, double fallback) {
    double v = fallback;
    if (given(key)) need_number(step, key, &v, result);
    return v;
  }
  std::string text(const char* key) {
    std::string v;
    if (given(key)) need_string(step, key, &v, result);
    return v;
  }
};

pdfm::PageSelection mark_selection(Members& m) {
  pdfm::PageSelection sel;
  sel.first = m.whole("first", 1);
  sel.last = m.whole("last", 0);
  sel.parity = m.whole("parity", 0);
  return sel;
}

void read_style(Members& m, pdfm::StampStyle* style) {
  style->font = m.whole("font", pdfm::kHelvetica);
  style->size = m.number("size", 12);
  style->opacity = m.number("opacity", 1);
  if (!m.given("color")) return;
  const std::string colour = m.text("color");
  double rgb[3];
  if (!m.result.ok) return;
  if (!parse_hex_colour(colour, rgb)) {
    m.result.refuse("bad-step", "\"color\" must be \"#rrggbb\"");
    return;
  }
  style->red = rgb[0];
  style->green = rgb[1];
  style->blue = rgb[2];
}

void report_stamp(const pdfm::StampResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.message);
    return;
  }
  result.label = r.label;
  result.set("count", static_cast<double>(r.count));
  result.set("first_label", r.first_label);
  result.set("last_label", r.last_label);
  JsonValue skipped = JsonValue::array();
  for (const int32_t p : r.skipped_pages) skipped.items.emplace_back(static_cast<double>(p));
  result.set("skipped_pages", std::move(skipped));
}

// Reads what the three marks share (style, margins, pages) and runs the operation.
template <class Spec>
void run_mark(EditSession& s, Members& m, Spec& spec, double margin,
              pdfm::StampResult (*op)(pdfm::Doc&, const pdfm::PageSelection&, const Spec&)) {
  read_style(m, &spec.style);
  spec.margin_h = m.number("margin_h", margin);
  spec.margin_v = m.number("margin_v", margin);
  const pdfm::PageSelection sel = mark_selection(m);
  if (m.result.ok) report_stamp(op(s.doc(), sel, spec), m.result);
}

void bates_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Members m{step, result};
  pdfm::BatesSpec spec;
  spec.prefix = m.text("prefix");
  spec.suffix = m.text("suffix");
  spec.start = m.whole64("start", 1);
  spec.digits = m.whole("digits", 6);
  spec.anchor = m.whole("anchor", pdfm::kBottomRight);
  run_mark(s, m, spec, 36, pdfm::add_bates_numbers);
}

void header_footer_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Members m{step, result};
  pdfm::HeaderFooterSpec spec;
  spec.top_left = m.text("top_left");
  spec.top_center = m.text("top_center");
  spec.top_right = m.text("top_right");
  spec.bottom_left = m.text("bottom_left");
  spec.bottom_center = m.text("bottom_center");
  spec.bottom_right = m.text("bottom_right");
  spec.date = m.text("date");
  run_mark(s, m, spec, 36, pdfm::add_header_footer);
}

void watermark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Members m{step, result};
  pdfm::WatermarkSpec spec;
  spec.text = m.text("text");
  spec.rotation = m.number("rotation", 0);
  spec.scale = m.number("scale", 1);
  spec.anchor = m.whole("anchor", pdfm::kPageCenter);
  spec.medium = m.whole("medium", pdfm::kOverContent);
  run_mark(s, m, spec, 0, pdfm::add_watermark);
}

void remove_watermarks_step(EditSession& s, const JsonValue& step, StepResult& result) {
  Members m{step, result};
  const pdfm::PageSelection sel = mark_selection(m);
  if (result.ok) report_stamp(pdfm::remove_watermarks(s.doc(), sel), result);
}

}  // namespace

VELOTOOL_STEP("bates", bates_step);
VELOTOOL_STEP("header-footer", header_footer_step);
VELOTOOL_STEP("watermark", watermark_step);
VELOTOOL_STEP("remove-watermarks", remove_watermarks_step);

}  // namespace velotool
