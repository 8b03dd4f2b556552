// Edit steps of redaction. Pages count from 1; boxes are [x0,y0,x1,y1] in the page's default
// user space, corners in any order; "fill" is "#rrggbb" or [r,g,b] numbers handed to the engine
// as given (default black):
//   {"op":"mark-redaction","page":N,"rects":[[x0,y0,x1,y1],...],"fill":..,"overlay":".."}
//       adds "object"
//   {"op":"unmark-redaction","page":N,"annot":M}   M as `velotool redaction-marks` lists it, or
//       "@k" for the mark step k made
//   {"op":"redact","page":N,"rects":[...],"fill":..}
//   {"op":"apply-redactions","page":N}
// The last two add "counts" (the result's twelve counters), "notes" and "summary". A refusal's
// code is "refused" and its message the engine's text.
#include <string>
#include <vector>

#include "edit/redact-ocr/redact.h"
#include "edit/redact-ocr/redact_marks.h"
#include "tools/velotool/annot_step_args.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

bool need_rects(const JsonValue& step, std::vector<svgscene::Rect>* rects, StepResult& result) {
  const JsonValue* list = velowin::json_find_member(step, "rects");
  bool ok = list && list->is_array();
  for (size_t i = 0; ok && i < list->items.size(); ++i) {
    double v[4];
    ok = json_numbers(&list->items[i], 4, v);
    if (ok) rects->push_back(svgscene::Rect{v[0], v[1], v[2], v[3]});
  }
  if (!ok) result.refuse("bad-step", "the step needs \"rects\" as [[x0,y0,x1,y1],...]");
  return ok;
}

// The optional "fill": black when absent.
bool read_fill(const JsonValue& step, double rgb[3], StepResult& result) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  const JsonValue* v = velowin::json_find_member(step, "fill");
  if (!v) return true;
  std::string text;
  if ((v->is_string() && step_string(step, "fill", &text) && parse_hex_colour(text, rgb)) || json_numbers(v, 3, rgb))
    return true;
  result.refuse("bad-step", "the step needs \"fill\" as \"#rrggbb\" or [r,g,b]");
  return false;
}

void report_redaction(const pdfm::RedactResult& r, StepResult& result) {
  JsonValue counts = JsonValue::object();
  for (const pdfm::RedactCounter& c : pdfm::redact_counters()) velowin::json_set_member(counts, c.name, r.*c.member);
  JsonValue notes = JsonValue::array();
  for (const std::string& n : r.notes) notes.items.emplace_back(n);
  result.set("counts", std::move(counts));
  result.set("notes", std::move(notes));
  result.set("summary", r.summary());
  if (!r.ok) {
    result.refuse("refused", r.error);
    return;
  }
  result.label = r.label;
}

void mark_redaction_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::vector<svgscene::Rect> rects;
  double rgb[3];
  std::string overlay;
  if (page < 0 || !need_rects(step, &rects, result) || !read_fill(step, rgb, result)) return;
  if (velowin::json_find_member(step, "overlay") && !need_string(step, "overlay", &overlay, result)) return;
  report_markup(pdfm::mark_for_redaction(s.doc(), page, rects, rgb[0], rgb[1], rgb[2], overlay), result);
}

void unmark_redaction_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  int64_t number = -1;
  if (page < 0 || !need_annot_number(s, step, &number, result)) return;
  for (const pdfm::RedactMark& mark : pdfm::redactmark(s.doc(), page)) {
    if (mark.object_number != number) continue;
    std::string error;
    if (!pdfm::remove_redaction_mark(s.doc(), page, mark, &error)) {
      result.refuse("refused", error);
      return;
    }
    result.label = "Delete Annotation";
    result.set("object", number);
    return;
  }
  result.refuse("not-found", "the page has no redaction mark " + std::to_string(number));
}

void redact_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::vector<svgscene::Rect> rects;
  double rgb[3];
  if (page < 0 || !need_rects(step, &rects, result) || !read_fill(step, rgb, result)) return;
  report_redaction(pdfm::redact(s.doc(), page, rects, rgb[0], rgb[1], rgb[2]), result);
}

void apply_redactions_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  report_redaction(pdfm::apply_redaction_marks(s.doc(), page), result);
}

VELOTOOL_STEP("mark-redaction", mark_redaction_step);
VELOTOOL_STEP("unmark-redaction", unmark_redaction_step);
VELOTOOL_STEP("redact", redact_step);
VELOTOOL_STEP("apply-redactions", apply_redactions_step);

}  // namespace
}  // namespace velotool
