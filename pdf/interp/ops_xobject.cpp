// XObject invocation (Do): an XObject whose /OC is hidden is skipped (counted); images go to
// the images family (image_draw.h), forms to the forms family (form_draw.h).
#include "pdf/interp/form_draw.h"
#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::do_xobject(const std::string& name, const Resources& scope, int /*depth*/) {
  const pdfm::ResourceRef* r = lookup_resource(&scope, kResXObject, name);
  QPDFObjectHandle h = r ? r->handle : QPDFObjectHandle();
  if (!r || !h.isStream()) {
    bump(stats.errors);
    return;
  }
  QPDFObjectHandle dict = h.getDict();
  QPDFObjectHandle oc = dict.getKey("/OC");
  if (oc.isDictionary() && oc_hidden(oc)) {
    bump(stats.hidden_xobjects);
    return;
  }
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (!subtype.isName()) return;
  if (subtype.getName() == "/Image") {
    if (!replay_only) draw_image_xobject(*this, h, scope);
  } else if (subtype.getName() == "/Form") {
    draw_form(*this, h, scope);
  }
}

}  // namespace pdfi
