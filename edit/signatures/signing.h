// The file-level face of digital signatures: digital IDs, signing a file with one, and the
// verdicts on the signatures a file carries. Works on files named by path, never on an open
// document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/signatures/cert_store.h"
#include "edit/signatures/sig_sign.h"
#include "edit/signatures/signature_picture.h"  // read_file

namespace veloui {

// One checked signature.
struct SignatureVerdictRow {
  std::string status;   // "valid", "unknown-signer", "modified", "malformed" or "not-checked"
  std::string summary;  // the verdict's sentence for the user
  std::string detail;   // the technical reason
  std::string signer;   // common name of the signer's certificate
  std::string name;     // /Name
  std::string issuer;
  std::string reason;
  std::string location;
  std::string field_name;
  int64_t signing_time = 0;  // Unix seconds; 0 when absent
  bool covers_whole_file = false;
  int64_t bytes_after_range = 0;
  int32_t page = -1;  // from 0; -1 when unknown
  bool trusted = false;
  std::vector<std::string> problems;  // what reading the signature found wrong
};

}  // namespace veloui

namespace velo::signing {

struct SignOptions {
  std::string id;  // the digital ID's thumbprint; required
  std::string signer_name;
  std::string reason;
  std::string location;
  std::string contact;
  int32_t field_object = 0;  // > 0: that existing empty signature field; else a new invisible one
  std::string picture;       // used only with a field
  std::string line1;
  std::string line2;
  std::string store;  // "" means "MY"
};

struct SignatureField {
  int32_t object = 0;
  std::string name;
  int32_t page = -1;  // from 0; -1 when unknown
  bool has_area = false;
  double x = 0, y = 0, width = 0, height = 0;  // normalised /Rect; zeros without area
};

// The digital IDs of a store in list order; false with *error (logged) when it cannot be read.
bool list_digital_ids(std::vector<DigitalId>* out, std::string* error, const std::string& store = "");
// A self-signed digital ID (a validity below 1 day becomes 1); logged either way.
bool create_digital_id(const DigitalIdRequest& request, DigitalId* out, std::string* error);

// Signs `input` into `output` (they may be the same file); the output is untouched on failure.
// *report, when given, receives what signing did (without the signed bytes).
bool sign_file(const std::string& input, const std::string& output, const SignOptions& options, std::string* error,
               pdfsig::SignResult* report = nullptr);
// Atomic replacement of `path`: a new file beside it, its mode kept, renamed over it.
bool write_signed_file(const std::string& path, const std::string& bytes, std::string* error);

// One row per signed signature field; none when the file cannot be read.
std::vector<veloui::SignatureVerdictRow> verify_file(const std::string& path, const std::string& password = "");
// The same over a file's bytes; *error set when they are not a readable PDF.
std::vector<veloui::SignatureVerdictRow> verify_bytes(const std::string& bytes, const std::string& password,
                                                      std::string* error);
// One word for the document; "" without rows.
std::string overall_verdict(const std::vector<veloui::SignatureVerdictRow>& rows);
// The unsigned signature fields; none when the file cannot be read.
std::vector<SignatureField> signature_fields(const std::string& path);

}  // namespace velo::signing
