// Arguments and results the annotation edit steps share (steps_annotations*.cpp): number
// arrays, colours, the annotation a step names ("annot": an object number, or "@k" for the
// annotation step k made) and the entry of a MarkupResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edit/annotations/annot_edit.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {

// A JSON array of exactly `n` numbers.
bool json_numbers(const velowin::JsonValue* v, size_t n, double* out);
bool need_numbers(const velowin::JsonValue& step, const char* key, size_t n, double* out, StepResult& result);
// The member `key` as "#rrggbb".
bool need_colour(const velowin::JsonValue& step, const char* key, double rgb[3], StepResult& result);
// The object number the step's "annot" names.
bool need_annot_number(EditSession& s, const velowin::JsonValue& step, int64_t* number, StepResult& result);
// Refused ("refused" and the engine's text), or the label and "object".
void report_markup(const pdfm::MarkupResult& r, StepResult& result);

}  // namespace velotool
