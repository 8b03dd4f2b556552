// Edit steps of the forms: fill a text field, check or toggle a check box, select a radio button
// or list options, run a Reset Form push button. Fields are named by their full names; radio
// widgets and list options count from 0, as `velotool fields` lists them.
#include <cstdint>
#include <string>
#include <vector>

#include "edit/forms/fill.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// Shared by the form steps. A failure passes on the engine's message and adds no entries; a
// success reports whether anything changed, and the missing glyphs and appearances the engine
// counted.
void report_fill(const pdfform::FillResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.message);
    return;
  }
  result.label = r.label;
  result.set("unchanged", r.unchanged);
  result.set("missing_glyphs", r.missing_glyphs);
  result.set("appearances", r.appearances);
}

void fill_field_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string field, value;
  if (!need_string(step, "field", &field, result) || !need_string(step, "value", &value, result)) return;
  report_fill(pdfform::fill_field(s.doc(), field, value), result);
}

void check_box_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string field;
  if (!need_string(step, "field", &field, result)) return;
  bool on = false;
  // A wrong type must be refused here, because the test for toggling below looks at presence
  // alone. Without this, "on": "yes" would go on as `on` = false and clear the box.
  if (velowin::json_find_member(step, "on") && !step_bool(step, "on", &on)) {
    result.refuse("bad-step", "the step's \"on\" must be true or false");
    return;
  }
  // Absence has a meaning of its own: no "on" member flips the box, while true or false sets it
  // whatever its state was.
  const bool toggle = !velowin::json_find_member(step, "on");
  report_fill(toggle ? pdfform::toggle_checkbox(s.doc(), field) : pdfform::set_checkbox(s.doc(), field, on), result);
}

void select_radio_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string field;
  int64_t widget = 0;
  if (!need_string(step, "field", &field, result) || !need_int(step, "widget", &widget, result)) return;
  // The check comes before the cast to int, which would wrap 4294967296 to 0 and select the first
  // widget instead of failing.
  if (widget < INT32_MIN || widget > INT32_MAX) widget = -1;  // out of every group's range
  report_fill(pdfform::set_radio(s.doc(), field, static_cast<int>(widget)), result);
}

void select_choice_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string field;
  if (!need_string(step, "field", &field, result)) return;
  const JsonValue* options = velowin::json_find_member(step, "options");
  std::vector<int> indices;
  // A missing or non-array "options" starts as bad, so the loop is skipped and the null pointer is
  // never followed. An empty array is good and passes on an empty list of indices. One bad item,
  // such as 2.5, stops the loop and refuses the step.
  bool good = options && options->is_array();
  for (size_t i = 0; good && i < options->items.size(); ++i) {
    const JsonValue& v = options->items[i];
    good = v.is_number() && v.number == static_cast<double>(static_cast<int64_t>(v.number)) && v.number >= INT32_MIN &&
           v.number <= INT32_MAX;
    if (good) indices.push_back(static_cast<int>(v.number));
  }
  if (!good) {
    result.refuse("bad-step", "the step needs \"options\" as a list of whole numbers");
    return;
  }
  report_fill(pdfform::select_list_option(s.doc(), field, indices), result);
}

void reset_form_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string button;
  if (!need_string(step, "button", &button, result)) return;
  const pdfform::FillResult r = pdfform::push_button(s.doc(), button);
  report_fill(r, result);
  // The reset counts are added to the common entries after a successful push alone, so a refused
  // step carries just its refusal.
  if (!r.ok) return;
  result.set("reset_count", r.reset_count);
  result.set("skipped_count", r.skipped_count);
}

VELOTOOL_STEP("fill-field", fill_field_step);
VELOTOOL_STEP("check-box", check_box_step);
VELOTOOL_STEP("select-radio", select_radio_step);
VELOTOOL_STEP("select-choice", select_choice_step);
VELOTOOL_STEP("reset-form", reset_form_step);

}  // namespace
}  // namespace velotool
