// XObject invocation (Do). Form and image XObjects are resolved here; drawing them belongs to
// the forms and images families, which are not drawn yet: the name is checked and the
// invocation counted as executed.
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::do_xobject(const std::string& name, const Resources& scope, int /*depth*/) {
  const pdfm::ResourceRef* r = lookup_resource(&scope, kResXObject, name);
  QPDFObjectHandle h = r ? r->handle : QPDFObjectHandle();
  if (!r || !h.isStream()) {
    bump(stats.errors);
    return;
  }
}

}  // namespace pdfi
