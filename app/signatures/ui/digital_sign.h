// Signing the open document digitally: the runner behind "Digitally Sign…" (a staged copy of the
// document as it stands, unsaved edits included; the card; the Save dialog; signing through the
// document host; the new file read back and reported), and the scripted twins VELO_SIGN_CREATE_ID
// and VELO_SIGN, which create a digital ID and sign without any dialog.
//
// The open document is never changed. The staged copy is created exclusively under a random
// name, mode 0600, in $XDG_RUNTIME_DIR (TMPDIR, else /tmp, when unset) and deleted on every path
// once the run is over. The signer's name comes from the card's final list of IDs, so that an ID
// created in the card signs with its name. User-interface thread only; synchronous apart from the
// dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "app/signatures/ui/sign_card.h"

namespace veloui {

// The staged copy: deleted when the last holder lets go.
class StagedCopy {
 public:
  explicit StagedCopy(std::string path) : path_(std::move(path)) {}
  ~StagedCopy();
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct SignResultText {
  std::string heading;
  std::string body;
  bool checked_out = false;  // the copy's signature read back as made (a valid or self-signed one)
};

// The folder of staged copies: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::string signing_stage_folder();
// Writes the document's bytes to a new staged file; its path, or empty with the reason.
std::string stage_document_for_signing(std::string* error);
bool sign_staged_copy(const std::string& staged, const std::string& out_path, const SignSheetInfo& info,
                      const SignParams& params, std::string* error);
// The name of the ID of params.identity in info.ids; empty when it is not there.
std::string signer_name_of(const SignSheetInfo& info, const SignParams& params);
// Today's short date and the time without seconds, in LC_TIME's forms.
std::string signature_date_text();
// "Contract.pdf" -> "Contract (signed).pdf"; "Untitled (signed).pdf" for no name.
std::string signed_copy_name(const std::string& document_name);
SignResultText describe_signing_result(const std::string& file_name, const std::vector<SignatureVerdictRow>& rows);
std::string not_prepared_message(const std::string& error);
std::string not_signed_message(const std::string& file_name, const std::string& error);
// Opens the file's folder in the file manager (xdg-open, no shell); the outcome is not waited for.
void show_in_folder(const std::string& path);
void alert_not_signed(velowinui::WindowId owner, const std::string& message);

// The Digitally Sign command without a script; `done(true)` once a signed file was written and
// the report answered.
void run_sign_document_async(velowinui::WindowId owner, std::function<void(bool)> done);

// -- The scripted twins

struct ScriptedDigitalId {
  std::string store;
  std::string common_name;
  std::string email;
  std::int32_t days = 1825;
};

struct ScriptedSign {
  std::string store;
  std::string identity_cn;
  std::string reason;
  std::int32_t field_object = 0;  // 0 signs invisibly
  std::string out;                // UTF-8 path
};

// The value cut at every ";" (no quoting); at least one field.
std::vector<std::string> split_semicolons(const std::string& text);
// "store;CN;email;days".
bool parse_sign_create_id_env(const std::string& value, ScriptedDigitalId* out, std::string* error);
bool create_digital_id_headless(const ScriptedDigitalId& request, std::string* error);
// "store;identityCN;fieldObject|invisible;reason;out".
bool parse_sign_env(const std::string& value, ScriptedSign* out, std::string* error);
bool run_sign_headless(const ScriptedSign& request, std::string* error);

// Binds x_sign_document through the shell's command wiring: VELO_SIGN_CREATE_ID, then VELO_SIGN,
// else the interactive runner. Call after the commands are installed.
void install_digital_signing();

}  // namespace veloui
