// Soft masks of graphics-state dictionaries: the mask group is recorded as a picture in device
// space under the matrix in effect when the mask was set, and everything painted while the mask
// is in effect goes to a layer that the mask covers when the state is restored.
#include <exception>
#include <memory>
#include <utility>

#include "pdf/colour/colour_space.h"
#include "pdf/interp/form_draw.h"
#include "pdf/interp/form_limits.h"
#include "pdf/interp/interp.h"
#include "platform/gfx/picture.h"

namespace pdfi {

namespace {

// The backdrop of a luminosity mask: /BC in the group's colour space, converted like any
// colour of that space (a CMYK white backdrop is white, not the average of its components).
gfx::Color4f backdrop_of(Interp& in, QPDFObjectHandle smask, QPDFObjectHandle group_form) {
  QPDFObjectHandle bc = smask.getKey("/BC");
  if (!bc.isArray() || bc.getArrayNItems() < 1 || bc.getArrayNItems() > 32) return gfx::Color4f{0, 0, 0, 1};
  std::vector<double> comps;
  for (int i = 0; i < bc.getArrayNItems(); ++i) {
    QPDFObjectHandle v = bc.getArrayItem(i);
    comps.push_back(v.isInteger() || v.isReal() ? v.getNumericValue() : 0.0);
  }
  QPDFObjectHandle cs = group_form.isStream() ? group_form.getDict().getKey("/Group").getKey("/CS") : QPDFObjectHandle();
  if (cs.isNull() || !(cs.isName() || cs.isArray())) {
    const char* name = comps.size() >= 4 ? "/DeviceCMYK" : comps.size() == 3 ? "/DeviceRGB" : "/DeviceGray";
    cs = QPDFObjectHandle::newName(name);
  }
  const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(in.qpdf, cs, nullptr);
  gfx::Color4f c = in.color_of(ref, cs, comps);
  c.a = 1;
  return c;
}

std::vector<std::uint8_t> transfer_of(Interp& in, QPDFObjectHandle tr) {
  std::vector<std::uint8_t> table;
  if (tr.isNull() || tr.isName()) return table;  // /Identity or absent
  std::shared_ptr<const PdfFn> fn = in.load_function(tr);
  if (!fn) {
    bump(in.stats.softmask_transfer_ignored);
    return table;
  }
  table.resize(256);
  for (int i = 0; i < 256; ++i) {
    double out = i / 255.0;
    if (!fn->eval(i / 255.0, &out, 1)) {
      bump(in.stats.softmask_transfer_ignored);
      return {};
    }
    out = out < 0 ? 0 : out > 1 ? 1 : out;
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(out * 255.0 + 0.5);
  }
  return table;
}

// Records the mask group as a device-space picture; null when it cannot be drawn.
gfx::PicturePtr record_mask(Interp& in, QPDFObjectHandle group, const Resources& scope) {
  const gfx::IRect clip = in.canvas->device_clip_bounds();
  gfx::PictureRecorder recorder;
  gfx::Canvas& mc = recorder.begin_recording(clip.to_rect());

  // The mask group starts from a fresh state under the matrix in effect when it was set.
  gfx::Canvas* saved_canvas = in.canvas;
  GState saved_gstate = std::move(in.gstate);
  std::vector<GState> saved_stack = std::move(in.gstate_stack);
  std::vector<SoftMaskEntry> saved_masks = std::move(in.soft_masks);
  std::vector<int> saved_marks = std::move(in.layer_marks);
  std::vector<bool> saved_mc = std::move(in.mc_stack);
  const std::int32_t saved_hidden = in.hidden_depth;
  const bool saved_locked = in.color_locked;
  // A mask set while painting is replayed away is still drawn: it covers what comes later.
  const bool saved_replay = in.replay_only;

  in.gstate = in.default_gstate();
  in.gstate.ctm = saved_gstate.ctm;
  in.gstate_stack.clear();
  in.soft_masks.clear();
  in.layer_marks.clear();
  in.mc_stack.clear();
  in.hidden_depth = 0;
  in.color_locked = false;
  in.replay_only = false;
  in.canvas = &mc;
  ++in.mask_nesting;
  try {
    draw_form(in, group, scope);
  } catch (const std::exception&) {
    bump(in.stats.errors);
  }
  --in.mask_nesting;
  in.pop_soft_masks(0);
  in.canvas = saved_canvas;
  in.gstate = std::move(saved_gstate);
  in.gstate_stack = std::move(saved_stack);
  in.soft_masks = std::move(saved_masks);
  in.layer_marks = std::move(saved_marks);
  in.mc_stack = std::move(saved_mc);
  in.hidden_depth = saved_hidden;
  in.color_locked = saved_locked;
  in.replay_only = saved_replay;
  return recorder.finish();
}

}  // namespace

void apply_soft_mask(Interp& in, QPDFObjectHandle smask, const Resources& scope) {
  if (!in.canvas) return;
  const std::size_t level = in.gstate_stack.size();
  // A new mask, or none, replaces the mask set at this level.
  in.pop_soft_masks(level);
  if (smask.isName()) return;  // /None
  if (!smask.isDictionary()) {
    bump(in.stats.softmask_failed);
    return;
  }
  if (in.replay_only && !in.replay_masks) return;
  QPDFObjectHandle s = smask.getKey("/S");
  QPDFObjectHandle group = smask.getKey("/G");
  if (!s.isName() || !group.isStream()) {
    bump(in.stats.softmask_failed);
    return;
  }
  if (in.mask_nesting >= form_limits::kMaxMaskNesting) {
    in.stop(in.stats.budget_forms);
    return;
  }
  const std::int64_t pixels = layer_pixels_of(in, nullptr);
  if (in.layer_pixels + pixels > form_limits::kMaxLayerPixels) {
    in.stop(in.stats.budget_forms);
    return;
  }

  auto mask = std::make_shared<gfx::SoftMask>();
  mask->kind = s.getName() == "/Luminosity" ? gfx::SoftMask::Kind::Luminosity : gfx::SoftMask::Kind::Alpha;
  if (mask->kind == gfx::SoftMask::Kind::Luminosity) mask->backdrop = backdrop_of(in, smask, group);
  mask->transfer = transfer_of(in, smask.getKey("/TR"));
  mask->content = record_mask(in, group, scope);
  if (!mask->content || in.stopped) {
    bump(in.stats.softmask_failed);
    return;
  }
  mask->matrix = gfx::Matrix{};

  gfx::LayerSpec spec;
  spec.mask = std::move(mask);
  // The layer starts from what lies under it, so content painted with a blend mode while the
  // mask is in effect blends with the page, and the mask then weighs the result against it.
  spec.isolated = false;
  in.canvas->set_matrix(gfx::Matrix{});
  SoftMaskEntry entry;
  entry.depth = static_cast<std::int64_t>(level);
  entry.canvas_count = in.canvas->save_layer(spec);
  entry.pixels = pixels;
  in.layer_pixels += pixels;
  in.soft_masks.push_back(std::move(entry));
  in.layer_marks.push_back(in.canvas->save_count());
  bump(in.stats.softmask_applied);
}

}  // namespace pdfi
