// The Permissions command: the document's security state read from the host, the dialog that
// asks for an owner password, an optional open password and the five permissions (validated
// live), the request it produces, the JSON the request travels in, and the runner. The host
// makes the request one undoable step; the encryption is written at the next save.
//
// Existing passwords are never read back or shown. User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "app/dialogs/dialog_model.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "app/palettes/doc_info_security.h"
#include "foundation/json.h"

namespace veloui {

struct PdfPermissionsSpec {
  bool encrypt = true;
  bool require_open = false;
  std::string user_password;
  std::string user_verify;
  std::string owner_password;
  std::string owner_verify;
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
};

// The member's boolean when `object` has a boolean member `key`, else `fallback`.
bool json_bool_or(const velowin::JsonValue& object, const std::string& key, bool fallback);
// The document-info palette's reader of the host's security text, with the dialog's contract:
// false (and `out` holding the defaults) when `out` is null or the text is not a security
// description.
bool parse_pdf_security_state(const std::string& text, PdfSecurityState* out);

velowin::DlgSpec pdf_permissions_spec(const PdfSecurityState& state);
// The request as the fields stand (encrypt always true).
PdfPermissionsSpec pdf_permissions_from_fields(const std::vector<velowin::DlgField>& fields);
// The live validation: the open fields' enabled state, the two mismatch lines, and Apply.
void refresh_permission_fields(std::vector<velowin::DlgField>& fields, bool* primary_enabled);
// {"encrypt":..,"userPassword":..,"ownerPassword":..,"allowPrint":..,"allowCopy":..,
//  "allowAssemble":..,"allowAnnotate":..,"allowForms":..}; the open password only when wanted.
std::string pdf_permissions_json(const PdfPermissionsSpec& spec);

void pdf_permissions_dialog_async(velowinui::WindowId owner, const PdfSecurityState& state,
                                  std::function<void(bool, PdfPermissionsSpec)> done);
// False with the one failure text for a missing document or a refusal.
bool apply_pdf_permissions(DocumentHost& host, const PdfPermissionsSpec& spec, std::string* error = nullptr);
// The command: state, dialog, apply, an alert on failure; `done(true)` when the host took it.
void run_pdf_permissions_async(velowinui::WindowId owner, std::function<void(bool)> done);

}  // namespace veloui
