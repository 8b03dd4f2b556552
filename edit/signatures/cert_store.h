// Digital IDs and the per-user certificate store, over OpenSSL.
//
// Each store is a folder under $XDG_DATA_HOME/velomark/certificates/ named by the store ("MY"
// for the user's own digital IDs, "CA" for intermediate certificates, "ROOT" for certificates
// the user trusts), mode 0700. A certificate is <thumbprint>.crt (PEM); a digital ID adds
// <thumbprint>.p12 holding the key and the certificate under the ID's passphrase (empty when it
// has none). The thumbprint is the SHA-256 of the certificate's DER as 64 lower-case hex digits.
// Files are 0600 and replaced atomically. The key never leaves its .p12: nothing here prints,
// logs or copies it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/safestack.h>
#include <openssl/types.h>
#include <openssl/x509.h>

namespace velo::signing {

struct DigitalId {
  std::string id;      // thumbprint
  std::string name;    // subject common name; "(unnamed certificate)" when it has none
  std::string issuer;  // issuer common name; the subject's for a self-issued certificate
  std::string email;
  int64_t valid_from = 0;   // Unix seconds; 0 before 1970
  int64_t valid_until = 0;
  bool self_signed = false;
  bool usable = false;
  std::string note;  // why it is not usable; "" when usable
};

struct DigitalIdRequest {
  std::string name;  // the common name; required
  std::string email;
  std::string organisation;
  int32_t validity_days = 1825;
  std::string store;       // "" means "MY"
  std::string passphrase;  // protects the key; "" for none
};

}  // namespace velo::signing

namespace velo::certs {

struct X509Free {
  void operator()(X509* x) const;
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const;
};
struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const;
};
struct OsslBioFree {
  void operator()(BIO* b) const;
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using OsslBioPtr = std::unique_ptr<BIO, OsslBioFree>;

// Members 1 to 7 of a digital ID as read from a certificate; `name` stays empty when the
// certificate has no common name.
struct CertIdentity {
  std::string id;
  std::string name;
  std::string issuer;
  std::string email;
  int64_t valid_from = 0;
  int64_t valid_until = 0;
  bool self_signed = false;
};

// The text of a failure: context, ": ", the reason and " (0xCODE)"; context " failed with
// error 0xCODE" when there is no reason; without " (0xCODE)" for code 0 (a reason of our own).
std::string error_text(const std::string& context, unsigned long code, const std::string& reason);
// The same with the last error OpenSSL queued (the queue is emptied).
std::string openssl_error_text(const std::string& context);

// The folder of all stores; empty when there is no home folder.
std::filesystem::path stores_folder();
// [A-Za-z0-9_-]{1,64}; the empty name stands for "MY" and is valid.
bool valid_store_name(const std::string& store);
// The folder of a store ("" = "MY"); empty for a name that is not valid.
std::filesystem::path store_folder(const std::string& store);

std::string sha256_hex(const X509* cert);
// An ASN.1 time as Unix seconds; 0 when it is before 1970 or unreadable.
int64_t unix_seconds(const ASN1_TIME* t);
bool identity_of(const X509* cert, CertIdentity* out);
// The digital ID of a certificate whose key file is `key_file`; false when it cannot be read.
bool describe_id(const X509* cert, const std::filesystem::path& key_file, signing::DigitalId* out);

// Digital IDs of a store: usable first, then by name (bytes), then thumbprint. A missing store
// is an empty list without error.
std::vector<signing::DigitalId> list_ids(const std::string& store, std::string* error);
// The certificate of a digital ID (the thumbprint exactly, lower case); null with *error.
X509Ptr find_id(const std::string& id, const std::string& store, std::string* error);
// Every certificate of a store, with or without a key; at most a bounded number.
std::vector<X509Ptr> store_certificates(const std::string& store);

bool create_self_signed_id(const signing::DigitalIdRequest& request, signing::DigitalId* out, std::string* error);

// What an import added.
struct Imported {
  bool digital_id = false;  // a key came with it
  CertIdentity identity;
  signing::DigitalId id;  // when digital_id
};
// A PKCS#12 file (opened with `passphrase`, which then protects the new ID; default store
// "MY") or a PEM or DER certificate (no key; default store "ROOT").
bool import_file(const std::string& bytes, const std::string& store, const std::string& passphrase, Imported* out,
                 std::string* error);

// Asks for the passphrase of a protected digital ID, named by its common name; false when the
// user cancels. Set by the host (the editor asks; velotool reads a file).
using PassphraseHook = std::function<bool(const std::string& id_name, std::string* passphrase)>;
void set_passphrase_hook(PassphraseHook hook);

// The text of a cancelled key prompt.
extern const char* const kSigningCancelled;

// The private key of a digital ID (asking the hook when it is protected), with any further
// certificates its .p12 holds. False with *error (kSigningCancelled when the user cancelled).
bool open_private_key(const std::string& id, const std::string& store, const X509* cert, PkeyPtr* key,
                      std::vector<X509Ptr>* extra, std::string* error);

}  // namespace velo::certs
