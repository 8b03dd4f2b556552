// The security state reader.
#include "app/palettes/doc_info_security.h"

#include <cmath>

#include "foundation/json.h"

namespace veloui {

// Parsing starts from a default-constructed state and returns it untouched, known still false,
// unless the text is an object with a boolean "encrypted". Past that gate each field is read on
// its own, so a missing or mistyped member falls back alone and the rest still count.
PdfSecurityState read_pdf_security_state(const std::string& json) {
  PdfSecurityState s;
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_object()) return s;
  const velowin::JsonValue* enc = velowin::json_find_member(root, "encrypted");
  if (!enc || !enc->is_bool()) return s;
  auto flag = [&root](const char* key, bool fallback) {
    const velowin::JsonValue* m = velowin::json_find_member(root, key);
    return m && m->is_bool() ? m->boolean : fallback;
  };
  auto number = [&root](const char* key) {
    const velowin::JsonValue* m = velowin::json_find_member(root, key);
    // The fraction is dropped, so 4.7 gives 4. The 1e9 bound keeps the conversion to int within
    // range; anything else gives 0.
    return m && m->is_number() && std::isfinite(m->number) && std::abs(m->number) < 1e9 ? int(m->number) : 0;
  };
  s.known = true;
  s.encrypted = enc->boolean;
  s.authored = flag("authored", false);
  if (const velowin::JsonValue* m = velowin::json_find_member(root, "method"); m && m->is_string()) s.method = m->text;
  s.requires_open_password = flag("requiresOpenPassword", false);
  s.allow_print = flag("allowPrint", true);
  s.allow_copy = flag("allowCopy", true);
  s.allow_assemble = flag("allowAssemble", true);
  s.allow_annotate = flag("allowAnnotate", true);
  s.allow_forms = flag("allowForms", true);
  s.revision = number("R");
  s.version = number("V");
  return s;
}

}  // namespace veloui
