/*
 * Reads the security JSON in one pass: the output is reset, each member is filled with a fallback
 * for what is absent, and known is set last, so it stays false after any failure.
 */
#include "app/operations/security_state.h"

#include <cmath>

#include "app/operations/permissions.h"
#include "foundation/json.h"

namespace veloui {

bool parse_pdf_security_state(const std::string& text, PdfSecurityState* out) {
  if (!out) return false;
  *out = PdfSecurityState{};
  velowin::JsonValue root;
  if (!velowin::json_parse(text, &root, nullptr) || !root.is_object() || !velowin::json_find_member(root, "encrypted"))
    return false;
  // Guards the cast, which is undefined outside the int range: 6.9 becomes 6, while 3e9 or a
  // string gives the fallback.
  const auto number = [&root](const char* key, int fallback) {
    const velowin::JsonValue* m = velowin::json_find_member(root, key);
    // Truncated; a value beyond the int range names no revision.
    return m && m->is_number() && std::isfinite(m->number) && std::fabs(m->number) < 2147483648.0 ? int(m->number)
                                                                                                     : fallback;
  };
  out->encrypted = json_bool_or(root, "encrypted", false);
  out->authored = json_bool_or(root, "authored", false);
  out->revision = number("R", 0);
  out->version = number("V", 0);
  if (const velowin::JsonValue* m = velowin::json_find_member(root, "method"); m && m->is_string()) out->method = m->text;
  out->requires_open_password = json_bool_or(root, "requiresOpenPassword", false);
  // The permissions fall back to true, unlike the flags above: a description that does not mention
  // a restriction is taken as allowing the operation.
  out->allow_print = json_bool_or(root, "allowPrint", true);
  out->allow_copy = json_bool_or(root, "allowCopy", true);
  out->allow_assemble = json_bool_or(root, "allowAssemble", true);
  out->allow_annotate = json_bool_or(root, "allowAnnotate", true);
  out->allow_forms = json_bool_or(root, "allowForms", true);
  out->known = true;
  return true;
}

}  // namespace veloui
