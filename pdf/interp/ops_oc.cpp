// Optional content: whether a marked-content section's properties hide it. An optional
// content group is hidden when the document's default configuration lists it under /OFF.
#include <exception>

#include "pdf/interp/interp.h"

namespace pdfi {

bool Interp::oc_hidden(QPDFObjectHandle props) {
  try {
    if (!oc_loaded) {
      oc_loaded = true;
      if (qpdf) {
        QPDFObjectHandle off = qpdf->getRoot().getKey("/OCProperties").getKey("/D").getKey("/OFF");
        if (off.isArray()) {
          const int n = off.getArrayNItems();
          for (int i = 0; i < n && i < 65536; ++i) {
            QPDFObjectHandle g = off.getArrayItem(i);
            if (g.isIndirect()) oc_off.insert({g.getObjectID(), g.getGeneration()});
          }
        }
      }
    }
    if (!props.isDictionary() || !props.isIndirect()) return false;
    QPDFObjectHandle type = props.getKey("/Type");
    if (!type.isName() || type.getName() != "/OCG") return false;
    return oc_off.count({props.getObjectID(), props.getGeneration()}) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pdfi
