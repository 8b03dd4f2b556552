// Edit steps of the page marks. Every step takes the page range "first", "last" (pages from 1;
// 0 or absent: the document's last) and "parity" (1 odd, 2 even, else all); the three marks also
// take the style "font" (0-7), "size", "colour" ("#rrggbb") and "opacity":
//   {"op":"bates","prefix":..,"suffix":..,"start":..,"digits":..,"anchor":..,"margin_h":..,"margin_v":..}
//   {"op":"header-footer","top_left":..,"top_center":..,"top_right":..,"bottom_left":..,
//    "bottom_center":..,"bottom_right":..,"date":..,"margin_h":..,"margin_v":..}
//   {"op":"watermark","text":..,"rotation":..,"scale":..,"anchor":..,"medium":..,"margin_h":..,"margin_v":..}
//   {"op":"remove-watermarks"}
// Values are handed to the engine as given. Entries add "count", "first_label", "last_label"
// and "skipped_pages".
#include <algorithm>
#include <limits>
#include <string>

#include "edit/annotations/page_marks.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

int32_t int_or(const JsonValue& step, const char* key, int32_t fallback) {
  int64_t v = 0;
  if (!step_int(step, key, &v)) return fallback;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

double number_or(const JsonValue& step, const char* key, double fallback) {
  double v = fallback;
  step_number(step, key, &v);
  return v;
}

std::string string_or(const JsonValue& step, const char* key) {
  std::string v;
  step_string(step, key, &v);
  return v;
}

pdfm::PageSelection mark_selection(const JsonValue& step) {
  pdfm::PageSelection sel;
  sel.first = int_or(step, "first", 1);
  sel.last = int_or(step, "last", 0);
  sel.parity = int_or(step, "parity", 0);
  return sel;
}

bool read_style(const JsonValue& step, pdfm::StampStyle* style, StepResult& result) {
  style->font = int_or(step, "font", pdfm::kHelvetica);
  style->size = number_or(step, "size", 12);
  style->opacity = number_or(step, "opacity", 1);
  std::string colour;
  if (step_string(step, "colour", &colour)) {
    double rgb[3];
    if (!parse_hex_colour(colour, rgb)) {
      result.refuse("bad-step", "\"colour\" must be \"#rrggbb\"");
      return false;
    }
    style->red = rgb[0];
    style->green = rgb[1];
    style->blue = rgb[2];
  }
  return true;
}

void report(const pdfm::StampResult& r, StepResult& result) {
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

void bates_step(EditSession& s, const JsonValue& step, StepResult& result) {
  pdfm::BatesSpec spec;
  if (!read_style(step, &spec.style, result)) return;
  spec.prefix = string_or(step, "prefix");
  spec.suffix = string_or(step, "suffix");
  int64_t start = 1;
  step_int(step, "start", &start);
  spec.start = start;
  spec.digits = int_or(step, "digits", 6);
  spec.anchor = int_or(step, "anchor", pdfm::kBottomRight);
  spec.margin_h = number_or(step, "margin_h", 36);
  spec.margin_v = number_or(step, "margin_v", 36);
  report(pdfm::add_bates_numbers(s.doc(), mark_selection(step), spec), result);
}

void header_footer_step(EditSession& s, const JsonValue& step, StepResult& result) {
  pdfm::HeaderFooterSpec spec;
  if (!read_style(step, &spec.style, result)) return;
  spec.top_left = string_or(step, "top_left");
  spec.top_center = string_or(step, "top_center");
  spec.top_right = string_or(step, "top_right");
  spec.bottom_left = string_or(step, "bottom_left");
  spec.bottom_center = string_or(step, "bottom_center");
  spec.bottom_right = string_or(step, "bottom_right");
  spec.date = string_or(step, "date");
  spec.margin_h = number_or(step, "margin_h", 36);
  spec.margin_v = number_or(step, "margin_v", 36);
  report(pdfm::add_header_footer(s.doc(), mark_selection(step), spec), result);
}

void watermark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  pdfm::WatermarkSpec spec;
  if (!read_style(step, &spec.style, result)) return;
  spec.text = string_or(step, "text");
  spec.rotation = number_or(step, "rotation", 0);
  spec.scale = number_or(step, "scale", 1);
  spec.anchor = int_or(step, "anchor", pdfm::kPageCenter);
  spec.medium = int_or(step, "medium", pdfm::kOverContent);
  spec.margin_h = number_or(step, "margin_h", 0);
  spec.margin_v = number_or(step, "margin_v", 0);
  report(pdfm::add_watermark(s.doc(), mark_selection(step), spec), result);
}

void remove_watermarks_step(EditSession& s, const JsonValue& step, StepResult& result) {
  report(pdfm::remove_watermarks(s.doc(), mark_selection(step)), result);
}

}  // namespace

VELOTOOL_STEP("bates", bates_step);
VELOTOOL_STEP("header-footer", header_footer_step);
VELOTOOL_STEP("watermark", watermark_step);
VELOTOOL_STEP("remove-watermarks", remove_watermarks_step);

}  // namespace velotool
