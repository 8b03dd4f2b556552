// Signing a PDF file's bytes by incremental update: the input stays, unchanged, the prefix of
// the result; the signature dictionary, the field, its appearance and the rewritten page, form
// and catalog objects follow with their own cross-reference section, and a gap reserved in
// /Contents receives the detached CMS signature of every byte outside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "edit/signatures/sig_appearance.h"

namespace pdfsig {

struct SignRequest {
  std::string field_name;  // a new field's /T; empty: generated
  std::string signer_name;  // /Name
  std::string reason;       // /Reason
  std::string location;     // /Location
  std::string contact;      // /ContactInfo
  std::string time;         // /M, a PDF date ("D:..."); see pdfm::pdf_date_now
  SigAppearance appearance;
  int32_t field_object = 0;       // an existing unsigned signature field; 0: a new field
  int64_t reserved = 16384;       // bytes of DER the /Contents gap holds, 512 to 4194304
};

// Signs `data` (the bytes the signature covers): a DER-encoded CMS SignedData with the data
// detached into *der, or false with a message in *error (which may stay empty).
using Signer = std::function<bool(const std::string& data, std::string* der, std::string* error)>;

struct SignResult {
  bool ok = false;
  std::string error;
  std::string bytes;  // the signed file
  std::array<int64_t, 4> byte_range{0, 0, 0, 0};
  int64_t cms_size = 0;
  int64_t reserved = 0;
  int32_t objects_appended = 0;  // cross-reference entries written (with the stream's own)
  int32_t field_object = 0;
  int32_t signature_object = 0;
  std::string field_name;
  std::vector<std::string> notes;
};

// Never touches a file. Refusals are results; only the object layer's exceptions outside
// opening and the page listing reach the caller.
SignResult sign(const std::string& bytes, const SignRequest& request, const Signer& signer);

}  // namespace pdfsig
