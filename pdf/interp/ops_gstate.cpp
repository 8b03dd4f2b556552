// Graphics-state dictionaries (gs): line parameters, alpha, overprint, blend modes and
// soft masks (softmask_build.cpp), and the closing of soft-mask layers with their state.
#include "pdf/interp/form_draw.h"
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
  QPDFObjectHandle bm = d.getKey("/BM");
  if (!bm.isNull()) {
    const std::int32_t mode = blend_mode_of(bm);
    g.blend_mode = mode >= 0 ? mode : static_cast<std::int32_t>(gfx::BlendMode::SrcOver);
    if (mode >= 0 && mode != static_cast<std::int32_t>(gfx::BlendMode::SrcOver)) bump(stats.blend_modes_set);
  }
  QPDFObjectHandle smask = d.getKey("/SMask");
  if (!smask.isNull()) apply_soft_mask(*this, smask, scope);
  // /Font [font size] comes last; a font that is not a dictionary leaves the current one.
  QPDFObjectHandle font = d.getKey("/Font");
  if (font.isArray() && font.getArrayNItems() == 2) {
    QPDFObjectHandle f = font.getArrayItem(0);
    if (f.isDictionary()) {
      if (std::shared_ptr<FontRef> loaded = cached_font(f)) gstate.font = std::move(loaded);
    }
    if (number_of(font.getArrayItem(1), &v)) gstate.font_size = static_cast<float>(v);
  }
}

void Interp::pop_soft_masks(std::size_t depth) {
  while (!soft_masks.empty() && soft_masks.back().depth >= static_cast<std::int64_t>(depth)) {
    const SoftMaskEntry& e = soft_masks.back();
    if (canvas && e.canvas_count > 0) canvas->restore_to_count(e.canvas_count);
    layer_pixels -= e.pixels;
    soft_masks.pop_back();
  }
  if (canvas) {
    while (!layer_marks.empty() && layer_marks.back() > canvas->save_count()) layer_marks.pop_back();
  }
}

}  // namespace pdfi
