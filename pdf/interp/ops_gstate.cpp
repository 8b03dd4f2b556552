// Graphics-state dictionaries (gs) and soft masks. Line parameters, constant alpha and
// overprint are applied here; blend modes, soft masks and fonts of a dictionary belong to the
// transparency family and are not drawn yet.
#include "pdf/interp/interp.h"

namespace pdfi {

namespace {

bool number_of(QPDFObjectHandle h, double* v) {
  if (h.isInteger() || h.isReal()) {
    *v = h.getNumericValue();
    return true;
  }
  return false;
}

}  // namespace

void Interp::set_gstate(const std::string& name, const Resources& scope) {
  const pdfm::ResourceRef* r = lookup_resource(&scope, kResExtGState, name);
  QPDFObjectHandle d = r ? r->handle : QPDFObjectHandle();
  if (!r || !d.isDictionary()) {
    bump(stats.errors);
    return;
  }

  GState& g = gstate;
  double v = 0;
  if (number_of(d.getKey("/LW"), &v)) g.line_width = static_cast<float>(v);
  if (number_of(d.getKey("/LC"), &v)) g.line_cap = static_cast<std::int32_t>(v);
  if (number_of(d.getKey("/LJ"), &v)) g.line_join = static_cast<std::int32_t>(v);
  if (number_of(d.getKey("/ML"), &v)) g.miter_limit = static_cast<float>(v);
  if (number_of(d.getKey("/CA"), &v)) g.stroke_alpha = static_cast<float>(v);
  if (number_of(d.getKey("/ca"), &v)) g.fill_alpha = static_cast<float>(v);
  QPDFObjectHandle dash = d.getKey("/D");
  if (dash.isArray() && dash.getArrayNItems() >= 2 && number_of(dash.getArrayItem(1), &v)) {
    g.dash.clear();
    for (double x : number_array(dash.getArrayItem(0))) g.dash.push_back(static_cast<float>(x));
    g.dash_phase = static_cast<float>(v);
  }
  QPDFObjectHandle op = d.getKey("/OP");
  if (op.isBool()) {
    g.stroke_overprint = op.getBoolValue();
    g.fill_overprint = op.getBoolValue();
  }
  QPDFObjectHandle fop = d.getKey("/op");
  if (fop.isBool()) g.fill_overprint = fop.getBoolValue();
  if (number_of(d.getKey("/OPM"), &v)) g.overprint_mode = static_cast<std::int32_t>(v);
}

void Interp::pop_soft_masks(std::size_t depth) {
  while (!soft_masks.empty() && soft_masks.back().depth >= static_cast<std::int64_t>(depth)) soft_masks.pop_back();
}

}  // namespace pdfi
