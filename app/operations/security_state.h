// The document's security as the host's security JSON describes it, as the Permissions dialog
// needs it.
#pragma once

#include <string>

namespace veloui {

struct PdfSecurityState {
  bool encrypted = false;
  bool authored = false;
  int revision = 0;  // "R"
  int version = 0;   // "V"
  std::string method;
  bool requires_open_password = false;
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
  bool known = false;  // the text was a security description
};

// False (and `out` reset to the defaults) when `out` is null or the text is not an object with
// "encrypted"; members of the wrong type keep their defaults.
bool parse_pdf_security_state(const std::string& text, PdfSecurityState* out);

}  // namespace veloui
