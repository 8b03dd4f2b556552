// A document's security state as the host's security JSON tells it: whether it is encrypted,
// by which method, whether opening needs a password, the five permissions, and whether the user
// changed the security without saving it yet. Read by the document-info report and by the
// passwords-and-permissions dialog. Plain data, no dependencies beyond the standard library.
#pragma once

#include <string>

namespace veloui {

struct PdfSecurityState {
  bool known = false;      // the JSON carried "encrypted"
  bool encrypted = false;
  bool authored = false;   // changed by the user, not saved yet
  std::string method;
  bool requires_open_password = false;
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
  int revision = 0;  // "R"
  int version = 0;   // "V"
};

// The state of the JSON text; the defaults (not encrypted, every permission allowed, known
// false) when it does not parse or lacks "encrypted".
PdfSecurityState read_pdf_security_state(const std::string& json);

}  // namespace veloui
