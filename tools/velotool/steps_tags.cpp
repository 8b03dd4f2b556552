// Edit steps of the accessibility settings: an element's alternate text ("element" as
// `velotool tags` prints its "id"), the document language and the title display.
#include <string>

#include "edit/structure/access.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

void report_tag_edit(const pdfa::EditResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.message);
    return;
  }
  result.label = r.label;
}

void set_alt_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string element, text;
  if (need_string(step, "element", &element, result) && need_string(step, "text", &text, result))
    report_tag_edit(pdfa::set_alt_text(s.doc(), element, text), result);
}

void set_lang_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string lang;
  if (need_string(step, "lang", &lang, result)) report_tag_edit(pdfa::set_document_language(s.doc(), lang), result);
}

void show_doc_title_step(EditSession& s, const JsonValue& step, StepResult& result) {
  bool show = false;
  if (!step_bool(step, "show", &show)) {
    result.refuse("bad-step", "the step needs \"show\" as true or false");
    return;
  }
  report_tag_edit(pdfa::set_display_doc_title(s.doc(), show), result);
}

VELOTOOL_STEP("set-alt", set_alt_step);
VELOTOOL_STEP("set-lang", set_lang_step);
VELOTOOL_STEP("show-doc-title", show_doc_title_step);

}  // namespace
}  // namespace velotool
