// Passwords and permissions through the document: the host's JSON becomes a request for the
// engine's security step; the report reads the settings in force.
#include "document/document.h"
#include "document/json_text.h"
#include "edit/save/security.h"
#include "foundation/json.h"
#include "foundation/log.h"

namespace velo {
namespace {

void log_security_refusal(const std::string& reason) {
  log_line(string_printf("PDF CO-763: security set refused \xE2\x80\x94 %s", reason.c_str()));
}

// Fills the request; the reason it cannot be read otherwise. A permission counts as granted only
// when its member is absent or true: a dialog that sends "no" or 0 means to deny. An "encrypt"
// or a password of another type could lock the file with no password at all, so it is refused.
std::string fill_security_request(const velowin::JsonValue& json, pdfm::SecurityRequest* r) {
  if (const velowin::JsonValue* v = velowin::json_find_member(json, "encrypt")) {
    if (!v->is_bool()) return "\"encrypt\" must be true or false";
    r->encrypt = v->boolean;
  }
  struct Password {
    const char* key;
    std::string pdfm::SecurityRequest::*field;
  };
  for (const Password& p : {Password{"userPassword", &pdfm::SecurityRequest::user_password},
                            Password{"ownerPassword", &pdfm::SecurityRequest::owner_password}}) {
    if (const velowin::JsonValue* v = velowin::json_find_member(json, p.key)) {
      if (!v->is_string()) return std::string("\"") + p.key + "\" must be a string";
      r->*p.field = v->text;
    }
  }
  struct Permission {
    const char* key;
    bool pdfm::SecurityRequest::*field;
  };
  for (const Permission& p : {Permission{"allowPrint", &pdfm::SecurityRequest::allow_print},
                              Permission{"allowCopy", &pdfm::SecurityRequest::allow_copy},
                              Permission{"allowAssemble", &pdfm::SecurityRequest::allow_assemble},
                              Permission{"allowAnnotate", &pdfm::SecurityRequest::allow_annotate},
                              Permission{"allowForms", &pdfm::SecurityRequest::allow_forms}}) {
    if (const velowin::JsonValue* v = velowin::json_find_member(json, p.key)) r->*p.field = v->is_bool() && v->boolean;
  }
  return {};
}

void member_bool(std::string& out, const char* name, bool value) {
  out += ',';
  json_append_quoted(name, out);
  out += value ? ":true" : ":false";
}

}  // namespace

bool Document::setSecurity(const std::string& json) {
  if (!pdfDoc || !documentMutex || json.empty()) return false;
  velowin::JsonValue parsed;
  std::string parse_error;
  if (!velowin::json_parse(json, &parsed, &parse_error) || !parsed.is_object()) return false;
  pdfm::SecurityRequest request;
  const std::string bad = fill_security_request(parsed, &request);
  if (!bad.empty()) {
    log_security_refusal(bad);
    return false;
  }
  pdfm::SecurityResult result;
  {
    std::lock_guard lock(*documentMutex);
    result = pdfm::set_security(*pdfDoc, request);
  }
  if (!result.ok) {
    log_security_refusal(result.message);
    return false;
  }
  ++changeGeneration;
  if (onModelChanged) notifyModelChanged(result.label, false);
  return true;
}

std::string Document::securityJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  pdfm::SecurityInfo info;
  {
    std::lock_guard lock(*documentMutex);
    info = pdfm::describe_security(*pdfDoc);
  }
  std::string out = "{\"encrypted\":";
  out += info.encrypted ? "true" : "false";
  member_bool(out, "authored", info.authored);
  out += ",\"R\":" + std::to_string(info.r) + ",\"V\":" + std::to_string(info.v) + ",\"method\":";
  json_append_quoted(info.method, out);
  member_bool(out, "requiresOpenPassword", info.requires_open_password);
  member_bool(out, "allowPrint", info.allow_print);
  member_bool(out, "allowCopy", info.allow_copy);
  member_bool(out, "allowAssemble", info.allow_assemble);
  member_bool(out, "allowAnnotate", info.allow_annotate);
  member_bool(out, "allowForms", info.allow_forms);
  out += '}';
  return out;
}

}  // namespace velo
