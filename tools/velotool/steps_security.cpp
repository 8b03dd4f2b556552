// velotool edit step "set-security": passwords and permissions written by the next save.
//
//   {"op":"set-security", "encrypt":true, "user_password":"u", "owner_password":"o",
//    "allow_print":false, "allow_copy":true, "allow_assemble":true, "allow_annotate":true,
//    "allow_forms":true}
//
// An absent "encrypt" encrypts; an absent permission is allowed. The entry carries the
// document's "security" after the step.
#include "edit/save/security.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/security_json.h"

namespace velotool {

using velowin::JsonValue;

// Turns the engine's description into the JSON object that goes under "security". The keys here
// are camelCase ("allowPrint") while the step's own members are snake_case ("allow_print"), so the
// output cannot be fed back as a step unchanged.
JsonValue security_json(const pdfm::SecurityInfo& info) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "encrypted", info.encrypted);
  velowin::json_set_member(o, "authored", info.authored);
  velowin::json_set_member(o, "R", info.r);
  velowin::json_set_member(o, "V", info.v);
  velowin::json_set_member(o, "method", info.method);
  velowin::json_set_member(o, "requiresOpenPassword", info.requires_open_password);
  velowin::json_set_member(o, "allowPrint", info.allow_print);
  velowin::json_set_member(o, "allowCopy", info.allow_copy);
  velowin::json_set_member(o, "allowAssemble", info.allow_assemble);
  velowin::json_set_member(o, "allowAnnotate", info.allow_annotate);
  velowin::json_set_member(o, "allowForms", info.allow_forms);
  return o;
}

namespace {

// An optional member: absent keeps `out`; present with another type refuses the step.
bool optional_bool(const JsonValue& step, const char* key, bool* out, StepResult& result) {
  // True means the caller may go on, not that the member was there; the default already in `out`
  // then stands.
  if (!velowin::json_find_member(step, key)) return true;
  if (step_bool(step, key, out)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as true or false");
  return false;
}

// Same contract as optional_bool. A member given as null still counts as present, so it goes to
// step_string and is not treated as left out.
bool optional_string(const JsonValue& step, const char* key, std::string* out, StepResult& result) {
  if (!velowin::json_find_member(step, key)) return true;
  if (step_string(step, key, out)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as a string");
  return false;
}

void run_set_security(EditSession& session, const JsonValue& step, StepResult& result) {
  // A fresh request for each step: a permission denied by an earlier set-security step is not
  // carried over, so with "allow_print" left out this request has the default again.
  pdfm::SecurityRequest req;
  // The chain stops at the first member of a wrong type, so the entry gets one refusal and
  // set_security is not reached.
  if (!optional_bool(step, "encrypt", &req.encrypt, result) ||
      !optional_string(step, "user_password", &req.user_password, result) ||
      !optional_string(step, "owner_password", &req.owner_password, result) ||
      !optional_bool(step, "allow_print", &req.allow_print, result) ||
      !optional_bool(step, "allow_copy", &req.allow_copy, result) ||
      !optional_bool(step, "allow_assemble", &req.allow_assemble, result) ||
      !optional_bool(step, "allow_annotate", &req.allow_annotate, result) ||
      !optional_bool(step, "allow_forms", &req.allow_forms, result))
    return;
  const pdfm::SecurityResult r = pdfm::set_security(session.doc(), req);
  if (!r.ok) {
    result.refuse("security-refused", r.message);
    return;
  }
  result.label = r.label;
  // Described again from the document after the change, not echoed from `req`, so the entry shows
  // what the engine recorded.
  result.set("security", security_json(pdfm::describe_security(session.doc())));
}

VELOTOOL_STEP("set-security", run_set_security);

}  // namespace
}  // namespace velotool
