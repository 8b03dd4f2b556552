#include "edit/save/node_text.h"

#include <cstdint>

#include "pdf/model/pdf_chars.h"

namespace pdfm {
namespace {

constexpr long long kMaxNumber = INT32_MAX;

void skip_space(std::string_view t, size_t* at) {
  while (*at < t.size() && is_pdf_space(t[*at])) ++*at;
}

// An unsigned integer ending at white space or a delimiter.
bool number(std::string_view t, size_t* at, long long* value) {
  const size_t start = *at;
  long long v = 0;
  while (*at < t.size() && t[*at] >= '0' && t[*at] <= '9') {
    v = v * 10 + (t[*at] - '0');
    if (v > kMaxNumber) return false;
    ++*at;
  }
  if (*at == start || (*at < t.size() && is_pdf_regular(t[*at]))) return false;
  *value = v;
  return true;
}

// "[ n g R ... ]": anything else (a comment, a direct object, a reference to an array) is left
// to QPDF.
bool kids_of(std::string_view t, std::vector<QPDFObjGen>* kids) {
  size_t at = 0;
  skip_space(t, &at);
  if (at >= t.size() || t[at] != '[') return false;
  ++at;
  kids->clear();
  for (;;) {
    skip_space(t, &at);
    if (at >= t.size()) return false;
    if (t[at] == ']') {
      ++at;
      skip_space(t, &at);
      return at == t.size();
    }
    long long n = 0, g = 0;
    if (!number(t, &at, &n)) return false;
    skip_space(t, &at);
    if (!number(t, &at, &g)) return false;
    skip_space(t, &at);
    if (at >= t.size() || t[at] != 'R' || n <= 0) return false;
    ++at;
    if (at < t.size() && is_pdf_regular(t[at])) return false;
    kids->emplace_back(static_cast<int>(n), static_cast<int>(g));
  }
}

}  // namespace

bool read_node_text(std::string_view bytes, size_t offset, QPDFObjGen og, NodeText* out) {
  if (!scan_dictionary_object(bytes, offset, og, &out->dict)) return false;
  const auto kids = out->dict.values.find("/Kids");
  return kids != out->dict.values.end() && kids_of(kids->second, &out->kids);
}

bool read_node_text(const Doc& doc, QPDFObjGen og, NodeText* out) {
  // An encrypted file's strings are decrypted by QPDF's parse alone.
  size_t offset = 0;
  if (!doc.qpdf || doc.qpdf->isEncrypted() || doc.model.repaired() || !doc.plain_object_offset(og, &offset)) return false;
  return read_node_text(doc.read_bytes(), offset, og, out);
}

}  // namespace pdfm
