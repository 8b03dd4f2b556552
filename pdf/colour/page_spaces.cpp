#include "pdf/colour/page_spaces.h"

#include <cstdint>
#include <string_view>

#include "pdf/model/page_scan.h"
#include "pdf/model/pdf_chars.h"

namespace pdfm {

namespace {

bool overridden(const Doc& doc, QPDFObjGen og) {
  return !doc.model.overrides.empty() && doc.model.overrides.count({og.getObj(), og.getGen()}) != 0;
}

// "N G R", as a scanned value holds a reference; false for anything else.
bool reference_text(std::string_view text, QPDFObjGen* og) {
  long long parts[2] = {0, 0};
  std::size_t at = 0;
  for (long long& part : parts) {
    const std::size_t from = at;
    while (at < text.size() && is_pdf_digit(text[at]) && at - from < 10) part = part * 10 + (text[at++] - '0');
    if (at == from || at >= text.size() || !is_pdf_space(text[at])) return false;
    while (at < text.size() && is_pdf_space(text[at])) ++at;
  }
  if (text.substr(at) != "R" || parts[0] <= 0 || parts[0] > INT32_MAX || parts[1] > INT32_MAX) return false;
  *og = QPDFObjGen(int(parts[0]), int(parts[1]));
  return true;
}

}  // namespace

bool page_spaces_key(const Doc& doc, const PageRec& rec, std::string* key) {
  // Read as a walk over every page reads it: the file's page, unless the record's maps were built
  // (an edit may have added to them), the page is not the file's, or an override replaced the page
  // or its resources. The file's other objects stay as QPDF read them whatever the overrides.
  if (!doc.qpdf || rec.added_since_open || rec.resource_scope.read() || !rec.added_resources.empty() ||
      !rec.handle.isInitialized() || !rec.handle.isIndirect() || rec.handle.getOwningQPDF() != doc.qpdf.get() ||
      !(rec.handle.getObjGen() == rec.object) || overridden(doc, rec.object))
    return false;
  std::size_t offset = 0;
  ScannedDict dict;
  if (!doc.plain_object_offset(rec.object, &offset) ||
      !scan_dictionary_object(doc.read_bytes(), offset, rec.object, &dict))
    return false;
  const auto parent = dict.values.find("/Parent");
  const auto resources = dict.values.find("/Resources");
  key->clear();
  if (parent != dict.values.end()) key->append(parent->second);
  // Neither text holds a NUL: a page dictionary that does is not scanned.
  key->push_back('\0');
  if (resources == dict.values.end()) return true;
  const std::string_view own = resources->second;
  // Written in place without the name: nothing of its own, whatever else it holds. A name may
  // spell a letter as #xx; such text is kept whole.
  if (own.substr(0, 2) == "<<") {
    if (own.find("ColorSpace") == std::string_view::npos && own.find('#') == std::string_view::npos) return true;
  } else if (QPDFObjGen named; !reference_text(own, &named) || overridden(doc, named)) {
    return false;
  }
  key->push_back('R');
  key->append(own);
  return true;
}

}  // namespace pdfm
