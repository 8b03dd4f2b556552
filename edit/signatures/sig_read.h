// The reading side of the signature engine, on a PDF file's bytes (never an open document):
// the signature fields still unsigned, the signed ones with what each signature covers and
// the CMS object it carries, the name a new field gets, and DER measurement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace pdfsig {

// An unsigned signature field.
struct SigField {
  int32_t object = 0;                        // the field dictionary's object number
  std::string name;                          // full name, UTF-8 ("" when none)
  int32_t page = -1;                         // from 0; -1 when no page was found
  std::array<double, 4> rect{0, 0, 0, 0};    // x0 y0 x1 y1, normalised; zeros when unusable
  bool has_area = false;                     // wider and taller than 1
};

// A signed signature field.
struct SigInfo {
  std::string name;         // full name of the field
  std::string signer_name;  // /Name
  std::string reason;       // /Reason
  std::string location;     // /Location
  std::string contact;      // /ContactInfo
  std::string time;         // /M as written
  std::string subfilter;    // "/adbe.pkcs7.detached", ...
  std::string filter;       // "/Adobe.PPKLite", ...
  std::array<int64_t, 4> byte_range{0, 0, 0, 0};
  std::string covered;  // the bytes the signature covers
  std::string der;      // the CMS object from /Contents, its zero padding cut
  bool covers_whole_file = false;
  int64_t bytes_after = 0;  // file bytes after the signed range
  int32_t page = -1;
  std::array<double, 4> rect{0, 0, 0, 0};  // /Rect as stored
  int32_t object = 0;                      // 0 for a direct field dictionary
  std::vector<std::string> problems;       // why it cannot be checked, in order
};

// The unsigned signature fields (terminal fields of the field tree, /FT inherited), in tree
// order. An empty list with `*error` set when the bytes cannot be read; a file without a form
// gives an empty list and no error.
std::vector<SigField> fields(const std::string& bytes, std::string* error, const std::string& password = "");

// The signed signature fields. A signature that cannot be checked is listed with problems.
std::vector<SigInfo> read(const std::string& bytes, std::string* error, const std::string& password = "");

// "Signature1" ... "Signature9999", the first that no top-level field of /AcroForm /Fields has
// as /T; "Signature" when all are taken.
std::string new_field_name(QPDF& qpdf);

// One past the DER element at `pos`; 0 when no well-formed element starts there.
size_t der_object_end(std::string_view bytes, size_t pos, int depth);
size_t der_length(std::string_view bytes);

}  // namespace pdfsig
