/*
 * Turns members of a JSON edit step into typed arguments, and an engine result into the step's
 * reply. The array and colour readers write a "bad-step" refusal into the StepResult before they
 * return false, so a caller can simply stop; json_numbers alone reports nothing.
 */
#include "tools/velotool/annot_step_args.h"

#include <string>

namespace velotool {

using velowin::JsonValue;

bool json_numbers(const JsonValue* v, size_t n, double* out) {
  if (!v || !v->is_array() || v->items.size() != n) return false;
  // Elements are copied as they are checked: [1, 2, "x"] returns false with out[0] and out[1]
  // already overwritten.
  for (size_t i = 0; i < n; ++i) {
    if (!v->items[i].is_number()) return false;
    out[i] = v->items[i].number;
  }
  return true;
}

bool need_numbers(const JsonValue& step, const char* key, size_t n, double* out, StepResult& result) {
  if (json_numbers(velowin::json_find_member(step, key), n, out)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as " + std::to_string(n) + " numbers");
  return false;
}

bool need_colour(const JsonValue& step, const char* key, double rgb[3], StepResult& result) {
  std::string text;
  if (step_string(step, key, &text) && parse_hex_colour(text, rgb)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as \"#rrggbb\"");
  return false;
}

bool need_annot_number(EditSession& s, const JsonValue& step, int64_t* number, StepResult& result) {
  const JsonValue* v = velowin::json_find_member(step, "annot");
  std::string ref;
  if (v && v->is_string() && step_string(step, "annot", &ref)) {
    // A text value refers to an earlier step, and the number comes from the "object" member that
    // report_markup sets there.
    const JsonValue* entry = step_reference(s, ref);
    const JsonValue* object = entry ? velowin::json_find_member(*entry, "object") : nullptr;
    if (!object || !object->is_number()) {
      result.refuse("bad-step", "\"" + ref + "\" names no step that made an annotation");
      return false;
    }
    *number = static_cast<int64_t>(object->number);
    return true;
  }
  return need_int(step, "annot", number, result);
}

void report_markup(const pdfm::MarkupResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.error);
    return;
  }
  result.label = r.label;
  result.set("object", r.object_number);
}

}  // namespace velotool
