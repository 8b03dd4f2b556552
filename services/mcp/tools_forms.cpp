// Forms: form_fields, fill_form_text and toggle_form_checkbox.
#include <string>

#include "services/mcp/tool_families.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

ToolOutcome tool_form_fields(ToolContext& context, const ToolArgs&) {
  std::string json = context.host.forms_json();
  // The host answers {"acroForm":false} for a document without a form and nothing when the form
  // is there but unreadable: reporting that as "no form" would hide it.
  if (json.empty()) return tool_error("The form of this document could not be read.");
  return tool_ok(std::move(json));
}

ToolOutcome tool_fill_form_text(ToolContext& context, const ToolArgs& args) {
  std::string name;
  if (!arg_string(args, "name", &name) || name.empty())
    return tool_error("fill_form_text requires the fully qualified field `name` (see form_fields).");
  std::string value;
  if (!arg_string(args, "value", &value))
    return tool_error("fill_form_text requires `value` (may be empty to clear the field).");
  std::string error;
  if (!context.host.fill_text_field(name, value, &error))
    return tool_error("The fill was refused: " + (error.empty() ? std::string("the model refused it.") : error) +
                      " The document is unchanged.");
  return tool_ok("Filled text field " + in_quotes(name) + " \u2014 one labelled step. Call save to persist it.");
}

ToolOutcome tool_toggle_form_checkbox(ToolContext& context, const ToolArgs& args) {
  std::string name;
  if (!arg_string(args, "name", &name) || name.empty())
    return tool_error("toggle_form_checkbox requires the fully qualified field `name` (see form_fields).");
  // The host toggles a field it is handed by description; only its name matters to the toggle.
  velo::FormFieldInfo field;
  field.name = name;
  std::string error;
  if (!context.host.set_checkbox(field, &error))
    return tool_error("The toggle was refused: " + (error.empty() ? std::string("the model refused it.") : error) +
                      " The document is unchanged.");
  const RunnerHost::FormFieldInfo after = context.host.form_field_named(name);
  const char* state = after.found > 0 ? (after.checked ? "checked" : "unchecked") : "toggled";
  return tool_ok("Checkbox " + in_quotes(name) + " is now " + state + " \u2014 one labelled step. Call save to persist it.");
}

}  // namespace velomcp
