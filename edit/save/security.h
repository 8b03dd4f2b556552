// Passwords and permissions of a document: pending settings are recorded as one undoable step
// and written by the next full rebuild; the description reports pending settings, else the
// opened file's own encryption.
//
// Passwords are user data: they live in the settings, the journal and the writer's call, and
// no note or message here ever contains one.
#pragma once

#include <cstdint>
#include <string>

#include <qpdf/QPDF.hh>

namespace pdfm {

class Doc;

// Longest password in bytes of UTF-8: the limit of the AES-256 handler, which would silently cut
// a longer one.
inline constexpr size_t kMaxPasswordBytes = 127;

struct SecurityRequest {
  bool encrypt = true;
  std::string user_password;
  std::string owner_password;
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
};

struct SecurityResult {
  bool ok = false;
  std::string message;  // the refusal
  std::string label;    // the committed step's label
};

struct SecurityInfo {
  bool encrypted = false;
  bool authored = false;  // from pending settings rather than from the file
  int32_t r = 0;
  int32_t v = 0;
  std::string method;  // "RC4", "AES-128", "AES-256" or empty
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
  bool requires_open_password = false;  // known only for pending settings
};

// Records the request as the pending settings in one journal step ("Encrypt Document",
// "Change Permissions" or "Remove Encryption"). A refusal changes nothing.
SecurityResult set_security(Doc& doc, const SecurityRequest& request);

// The encryption the document has now: pending settings when there are any, else the file's.
SecurityInfo describe_security(const Doc& doc);

// The encryption of an opened QPDF file as the description reports it (not authored).
SecurityInfo file_security(QPDF& q);

// The encryption a save keeps of an opened file: its own, except that the writer moves a V 4
// file from RC4 to AES-128 (same handler, same passwords).
SecurityInfo kept_security(QPDF& q);

// Checks that reopened assembled bytes carry the encryption the save was to write: the pending
// settings (R 6, V 5, AES-256, the permissions asked, no opening without a set open password),
// else the opened file's own. Returns the failure text, empty when the encryption is right.
// `bytes` are the assembled bytes (opened again without a password when one must be needed).
std::string encryption_mismatch(QPDF& reopened, const std::string& bytes, const Doc& doc);

// "kept RC4 encryption; set security to upgrade" (AES-128 alike) for a file whose own weak
// encryption a save keeps; empty when nothing is pending and the file is unencrypted or
// AES-256, or when settings are pending.
std::string weak_encryption_note(const Doc& doc);

}  // namespace pdfm
