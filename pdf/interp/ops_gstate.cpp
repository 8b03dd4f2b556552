// Graphics-state dictionaries (gs): line parameters, alpha, overprint, blend modes and
// soft masks (softmask_build.cpp), and the closing of soft-mask layers with their state.
#include "pdf/interp/form_draw.h"
#include "pdf/interp/image_draw.h"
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

  auto found = gstate_keys.find(r);
  if (found == gstate_keys.end() || !found->second.dict.isSameObjectAs(d)) {
    GStateKeys k;
    k.dict = d;
    k.lw = d.getKey("/LW");
    k.lc = d.getKey("/LC");
    k.lj = d.getKey("/LJ");
    k.ml = d.getKey("/ML");
    k.stroke_alpha = d.getKey("/CA");
    k.fill_alpha = d.getKey("/ca");
    k.dash = d.getKey("/D");
    k.op = d.getKey("/OP");
    k.fill_op = d.getKey("/op");
    k.opm = d.getKey("/OPM");
    k.bm = d.getKey("/BM");
    k.smask = d.getKey("/SMask");
    k.font = d.getKey("/Font");
    found = gstate_keys.insert_or_assign(r, std::move(k)).first;
  }
  const GStateKeys& k = found->second;

  GState& g = gstate;
  double v = 0;
  if (number_of(k.lw, &v)) g.line_width = static_cast<float>(v);
  if (number_of(k.lc, &v)) g.line_cap = static_cast<std::int32_t>(v);
  if (number_of(k.lj, &v)) g.line_join = static_cast<std::int32_t>(v);
  if (number_of(k.ml, &v)) g.miter_limit = static_cast<float>(v);
  if (number_of(k.stroke_alpha, &v)) g.stroke_alpha = static_cast<float>(v);
  if (number_of(k.fill_alpha, &v)) g.fill_alpha = static_cast<float>(v);
  QPDFObjectHandle dash = k.dash;
  if (dash.isArray() && dash.getArrayNItems() >= 2 && number_of(dash.getArrayItem(1), &v)) {
    g.dash.clear();
    for (double x : number_array(dash.getArrayItem(0))) g.dash.push_back(static_cast<float>(x));
    g.dash_phase = static_cast<float>(v);
  }
  QPDFObjectHandle op = k.op;
  if (op.isBool()) {
    g.stroke_overprint = op.getBoolValue();
    g.fill_overprint = op.getBoolValue();
  }
  QPDFObjectHandle fop = k.fill_op;
  if (fop.isBool()) g.fill_overprint = fop.getBoolValue();
  if (number_of(k.opm, &v)) g.overprint_mode = static_cast<std::int32_t>(v);
  QPDFObjectHandle bm = k.bm;
  if (!bm.isNull()) {
    const std::int32_t mode = blend_mode_of(bm);
    g.blend_mode = mode >= 0 ? mode : static_cast<std::int32_t>(gfx::BlendMode::SrcOver);
    if (mode >= 0 && mode != static_cast<std::int32_t>(gfx::BlendMode::SrcOver)) bump(stats.blend_modes_set);
  }
  // Copied: the soft mask's drawing may run a form whose own states join the cache.
  QPDFObjectHandle smask = k.smask;
  QPDFObjectHandle font = k.font;
  if (!smask.isNull()) apply_soft_mask(*this, smask, scope);
  // /Font [font size] comes last; a font that is not a dictionary leaves the current one.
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
    if (canvas && e.canvas_count > 0) {
      // Weighing a large layer by its mask takes long: a worker's draw does it with the
      // document let go. Overtaken meanwhile, the canvas is still put straight.
      const int count = e.canvas_count;
      pixels_aside(*this, std::uint64_t(e.pixels) >= kLargeDrawPixels, [&] { canvas->restore_to_count(count); });
      if (canvas->save_count() > count) canvas->restore_to_count(count);
    }
    layer_pixels -= e.pixels;
    soft_masks.pop_back();
  }
  if (canvas) {
    while (!layer_marks.empty() && layer_marks.back() > canvas->save_count()) layer_marks.pop_back();
  }
}

}  // namespace pdfi
