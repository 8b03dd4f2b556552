/*
 * Shows a document's password and permission settings in a dialog and writes the accepted choice
 * back to the host. run_pdf_permissions_async drives it: the host's security JSON becomes a state,
 * the state a list of dialog fields, the accepted fields a PdfPermissionsSpec, and that spec the
 * JSON given to set_security. While the dialog is open, refresh_permission_fields rereads the
 * fields to set the messages and decide whether Apply is enabled. The field ids are the link
 * between building, refreshing and reading, so they must agree in all three places.
 */
#include "app/operations/permissions.h"

#include <utility>

#include "app/dialogs/async_dialogs.h"
#include "app/operations/page_range.h"

namespace veloui {

namespace {

using velowin::DlgField;

DlgField permission_field(int kind, const char* id, const std::u16string& label) {
  DlgField f;
  f.kind = kind;
  f.id = id;
  f.label = label;
  return f;
}

DlgField check_field(const char* id, const std::u16string& label, bool checked) {
  DlgField f = permission_field(velowin::kDlgCheck, id, label);
  f.checked = checked;
  return f;
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Kept as the untranslated key and passed through tr at each use, so the message comes in the
// language active at that time. The escaped bytes are an em dash in UTF-8 and belong to the key.
constexpr const char* kPermissionsFailed = "The permissions could not be set \xE2\x80\x94 an owner password is required.";

}  // namespace

// A member of another type counts as absent: the text "true" or the number 1 gives the fallback.
bool json_bool_or(const velowin::JsonValue& object, const std::string& key, bool fallback) {
  const velowin::JsonValue* m = velowin::json_find_member(object, key);
  return m && m->is_bool() ? m->boolean : fallback;
}

// The output is overwritten even when the result is false, so a caller can go on with a state
// whose known flag is unset. Only a null output leaves everything untouched.
bool parse_pdf_security_state(const std::string& text, PdfSecurityState* out) {
  if (!out) return false;
  *out = read_pdf_security_state(text);
  return out->known;
}

velowin::DlgSpec pdf_permissions_spec(const PdfSecurityState& state) {
  velowin::DlgSpec spec;
  spec.title = veloui::tr16("Permissions");
  spec.ok_label = veloui::tr16("Apply");
  spec.cancel_label = veloui::tr16("Cancel");
  spec.other_label.clear();
  // An unknown state opens with the password box cleared and every permission ticked, rather than
  // showing unread values as restrictions.
  const bool k = state.known;
  const bool open = k && state.requires_open_password;
  std::vector<DlgField>& f = spec.fields;
  f.push_back(check_field("require_open", veloui::tr16("Require Password To Open Document"), open));
  for (const auto& [id, label] : {std::pair{"user_pw", "Password:"}, std::pair{"user_verify", "Verify:"}}) {
    DlgField pw = permission_field(velowin::kDlgPassword, id, veloui::tr16(label));
    // The two password fields start out following the box above; later refresh_permission_fields
    // keeps them in step with it.
    pw.enabled = open;
    f.push_back(pw);
  }
  f.push_back(permission_field(velowin::kDlgError, "open_error", u""));
  f.push_back(permission_field(velowin::kDlgSeparator, "div1", {}));
  f.push_back(permission_field(velowin::kDlgHeading, "perm_title", veloui::tr16("Permissions")));
  f.push_back(permission_field(velowin::kDlgNote, "perm_note",
                               veloui::tr16("Allow the following changes to be made without entering the owner password.")));
  f.push_back(check_field("allow_print", veloui::tr16("Printing"), !k || state.allow_print));
  f.push_back(check_field("allow_copy", veloui::tr16("Copying Text or Graphics"), !k || state.allow_copy));
  f.push_back(check_field("allow_assemble", veloui::tr16("Inserting, Deleting or Rotating Pages"), !k || state.allow_assemble));
  f.push_back(check_field("allow_annotate", veloui::tr16("Adding Annotations or Signatures"), !k || state.allow_annotate));
  f.push_back(check_field("allow_forms", veloui::tr16("Filling Existing Form Fields"), !k || state.allow_forms));
  f.push_back(permission_field(velowin::kDlgSeparator, "div2", {}));
  f.push_back(permission_field(velowin::kDlgHeading, "owner_title", veloui::tr16("Owner Password")));
  f.push_back(permission_field(velowin::kDlgPassword, "owner_pw", veloui::tr16("Password:")));
  f.push_back(permission_field(velowin::kDlgPassword, "owner_verify", veloui::tr16("Verify:")));
  f.push_back(permission_field(velowin::kDlgNote, "owner_line", veloui::tr16("An owner password is required")));
  f.push_back(permission_field(velowin::kDlgError, "error", u""));
  // Hands the dialog the function that holds the field rules, so they are the same for every
  // change the dialog reports.
  spec.update = refresh_permission_fields;
  return spec;
}

// Reads by id, and a field that is absent comes out as an empty text or an unticked box, which for
// a permission means not allowed.
PdfPermissionsSpec pdf_permissions_from_fields(const std::vector<DlgField>& fields) {
  PdfPermissionsSpec s;
  // Fixed rather than read from a field: an accepted dialog always asks for encryption.
  s.encrypt = true;
  s.require_open = field_checked(fields, "require_open");
  // Read even when the open password is not required; the JSON step decides whether it is used.
  s.user_password = u8(field_text(fields, "user_pw"));
  s.user_verify = u8(field_text(fields, "user_verify"));
  s.owner_password = u8(field_text(fields, "owner_pw"));
  s.owner_verify = u8(field_text(fields, "owner_verify"));
  s.allow_print = field_checked(fields, "allow_print");
  s.allow_copy = field_checked(fields, "allow_copy");
  s.allow_assemble = field_checked(fields, "allow_assemble");
  s.allow_annotate = field_checked(fields, "allow_annotate");
  s.allow_forms = field_checked(fields, "allow_forms");
  return s;
}

void refresh_permission_fields(std::vector<DlgField>& fields, bool* primary_enabled) {
  // One reading serves the whole pass. That holds because the loop changes only labels and enabled
  // flags, never the texts and ticks it was read from.
  const PdfPermissionsSpec s = pdf_permissions_from_fields(fields);
  for (DlgField& f : fields) {
    // Clearing the box disables the fields but keeps what was typed, so ticking it again brings
    // the entry back.
    if (f.id == "user_pw" || f.id == "user_verify")
      f.enabled = s.require_open;
    else if (f.id == "open_error")
      f.label = s.require_open && !s.user_verify.empty() && s.user_verify != s.user_password
                    ? veloui::tr16("The open passwords do not match.")
                    : u"";
    else if (f.id == "owner_line")
      f.label = !s.owner_verify.empty() && s.owner_verify != s.owner_password ? veloui::tr16("The owner passwords do not match.")
                                                                               : veloui::tr16("An owner password is required");
  }
  // Stricter than the messages, which wait until something stands in the verify field. With owner
  // password "abc" and an empty verify field there is no mismatch message, yet Apply stays
  // disabled. The open password is checked the same way, but only while it is required.
  if (primary_enabled)
    *primary_enabled = !s.owner_password.empty() && s.owner_password == s.owner_verify &&
                       (!s.require_open || (!s.user_password.empty() && s.user_password == s.user_verify));
}

// The verify texts are left out: they serve only the comparison in the dialog.
std::string pdf_permissions_json(const PdfPermissionsSpec& s) {
  std::string out = "{\"encrypt\":";
  out += flag(s.encrypt);
  // An open password left in its disabled field must not reach the document, so it is written as
  // empty unless required. Escaping keeps a quote or backslash in a password from breaking the
  // JSON.
  out += ",\"userPassword\":\"" + velowin::json_escape(s.require_open ? s.user_password : std::string()) + "\"";
  out += ",\"ownerPassword\":\"" + velowin::json_escape(s.owner_password) + "\"";
  out += std::string(",\"allowPrint\":") + flag(s.allow_print);
  out += std::string(",\"allowCopy\":") + flag(s.allow_copy);
  out += std::string(",\"allowAssemble\":") + flag(s.allow_assemble);
  out += std::string(",\"allowAnnotate\":") + flag(s.allow_annotate);
  out += std::string(",\"allowForms\":") + flag(s.allow_forms);
  out += "}";
  return out;
}

void pdf_permissions_dialog_async(velowinui::WindowId owner, const PdfSecurityState& state,
                                  std::function<void(bool, PdfPermissionsSpec)> done) {
  (void)owner;
  // Without a dialog host the refusal is reported before this function returns, so a caller must
  // be ready for its completion to run at once.
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, PdfPermissionsSpec{});
    return;
  }
  // The fields are built from the state during this call, so the caller's state need not outlive
  // it.
  velowin::dialog_show_spec_async(pdf_permissions_spec(state), [done = std::move(done)](velowin::DlgButton button,
                                                                                         const velowin::DlgValues& v) {
    if (!done) return;
    // Any other way of closing counts as a refusal and hands over an empty spec.
    if (button == velowin::DlgButton::primary)
      done(true, pdf_permissions_from_fields(v.fields));
    else
      done(false, PdfPermissionsSpec{});
  });
}

// Clears an earlier message first, so the error is non-empty only after a failure. A missing
// document and a refusal by the host give the same text.
bool apply_pdf_permissions(DocumentHost& host, const PdfPermissionsSpec& spec, std::string* error) {
  if (error) error->clear();
  if (host.has_document() && host.set_security(pdf_permissions_json(spec))) return true;
  if (error) *error = veloui::tr(kPermissionsFailed);
  return false;
}

void run_pdf_permissions_async(velowinui::WindowId owner, std::function<void(bool)> done) {
  PdfSecurityState state;
  if (DocumentHost* host = document_host()) parse_pdf_security_state(host->security_json(), &state);
  pdf_permissions_dialog_async(owner, state, [owner, done = std::move(done)](bool accepted, PdfPermissionsSpec spec) {
    // Cancelling reports false without an alert.
    if (!accepted) {
      if (done) done(false);
      return;
    }
    std::string error;
    // Looked up again rather than captured, because the host seen when the dialog opened may be
    // gone by the time it is answered. The settings go to the host that is current now.
    DocumentHost* host = document_host();
    if (host && apply_pdf_permissions(*host, spec, &error)) {
      if (done) done(true);
      return;
    }
    // With no host apply_pdf_permissions was never called and set no text, so it is filled in here
    // for the alert below.
    if (!host) error = veloui::tr(kPermissionsFailed);
    if (!error.empty()) velowin::dialog_alert_async(owner, std::string(veloui::tr("Permissions")), error, {});
    // Reported as soon as the alert has been requested; it does not wait for the user to dismiss
    // it.
    if (done) done(false);
  });
}

}  // namespace veloui
