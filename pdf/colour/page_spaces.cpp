#include "pdf/colour/page_spaces.h"

#include <string_view>

#include "pdf/model/page_scan.h"

namespace pdfm {

bool page_spaces_key(const Doc& doc, const PageRec& rec, std::string* key) {
  // A record whose maps were built (and may have been added to) is read as it is.
  if (!doc.qpdf || rec.added_since_open || rec.resource_scope.read() || !rec.added_resources.empty() ||
      !rec.handle.isInitialized() || !rec.handle.isIndirect() || !(rec.handle.getObjGen() == rec.object))
    return false;
  ScannedDict dict;
  if (!scan_file_dictionary(doc, rec.handle, &dict)) return false;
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
  if (own.substr(0, 2) == "<<" && own.find("ColorSpace") == std::string_view::npos &&
      own.find('#') == std::string_view::npos)
    return true;
  key->push_back('R');
  key->append(own);
  return true;
}

}  // namespace pdfm
