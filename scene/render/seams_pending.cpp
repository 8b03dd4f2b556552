// Stand-ins for the features built on the renderer core, each taking its "not available"
// route (see seams.h). A feature's own code replaces its stand-ins here.
#include "scene/render/seams.h"

namespace svgscene {

gfx::ShaderPtr gradient_paint_shader(Ctx& ctx, const Node&, const Rect&, double) {
  ctx.stats->count("paint-unresolved");
  return nullptr;
}

gfx::ShaderPtr build_pattern_shader(Ctx& ctx, const Node&, const Rect&) {
  ctx.stats->count("paint-unresolved");
  return nullptr;
}

bool Ctx::paint_mesh(const Node&, const Rect&, const gfx::Path&, double) { return false; }

bool applyClip(const Ctx&, const Node&, const Rect&) { return false; }

MaskScope begin_mask(Ctx& ctx, const Node& element, const Rect& box) {
  MaskScope scope;
  scope.box = box;
  if (attr_is_set(element, "mask")) ctx.stats->count("mask-unresolved");
  return scope;
}

void end_mask(Ctx&, const MaskScope&) {}

bool apply_filter(Ctx& ctx, const Node& element, const Rect&) {
  if (attr_is_set(element, "filter")) ctx.stats->count("filter-unresolved");
  return false;
}

void Ctx::draw_image(const Node&, const Style&, const Mat3&) { stats->count("image-unresolved"); }

void draw_use(Ctx& ctx, const Node&, const Style&, const Mat3&, int32_t) { ctx.stats->count("use-unresolved"); }

void draw_markers(Ctx&, const Node&, const Style&, const PathData&) {}

}  // namespace svgscene
