// The drawing routines of the renderer core: the element dispatch with its culling boxes,
// groups (opacity, blend modes, knockout, the guides layer) and basic shapes. Every routine
// draws on ctx.canvas and closes every save and layer it opens before it returns.
#pragma once

#include <cstdint>

#include "platform/gfx/paint.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"

namespace svgscene {

// -- Traversal

// Draws one element and its subtree. `parent_world` maps the parent's user space to the space
// the draw started in; `use_depth` counts the use elements being expanded.
void draw_element(Ctx& ctx, const Node& node, const Style& parent_style, const Mat3& parent_world, int32_t use_depth);
// Conservative box of what the element and its subtree draw, in the draw's space, with the
// stroke the element inherits. Memoised per draw by node id. Iterative.
CullBox cull_bounds_of(Ctx& ctx, const Node& node, const Mat3& world, const StrokeExtent& parent_stroke);
// The element's own geometry box in its user space (shapes and images; others not valid).
// Cached across draws by node id.
CullBox leaf_bounds(Ctx& ctx, const Node& node);
// How far the element's stroke reaches beyond its outline, in the draw's units.
double stroke_outset(const Ctx& ctx, const Node& node, const Mat3& world, const StrokeExtent& stroke);
// data-lumo-stroke-align: "inside" 0, "outside" 1, anything else 0.5.
double stroke_align_factor(const Node& node);

// -- Groups and compositing

void draw_group(Ctx& ctx, const Node& group, const Style& style, const Mat3& world, int32_t use_depth);
// `opacity` from `style` or the attribute, clamped to 0..1; not inherited.
double element_opacity(const Node& node);
// True and the mode when the element needs a blend layer.
bool blend_mode_of(const Node& node, gfx::BlendMode& out);
bool is_knockout_group(const Node& node);
bool is_isolated_page(const Node& node);
bool is_guides_layer(const Node& node);
// Unites into `box` the outline boxes of the basic shapes below and at `node`, mapped by `m`
// (and each descendant's transform). Iterative.
void subtree_geometry_bounds(const Node& node, const Mat3& m, Rect& box);
// lround(opacity * 255) / 255.
float layer_alpha(double opacity);
// The clipPath element the element's clip-path attribute names; null for none, an unknown id
// or an element of another kind.
const Node* clip_path_target(const Ctx& ctx, const Node& element);
// Saves the canvas and clips it by `clip` for an element whose box is `box`, counting `clips`;
// when the clip cannot be applied the save is undone and the result is false.
bool push_clip(Ctx& ctx, const Node& clip, const Rect& box);

// -- Shapes

void draw_shape(Ctx& ctx, const Node& node, const Style& style, const Mat3& world);
// The shape's drawing path and outline box, cached by node id; for id 0 or without a cache it
// is built into `scratch`. Counts a build in ctx.built.
ShapeEntry& shape_entry(Ctx& ctx, const Node& node, ShapeEntry& scratch);
// The colour with its alpha times the opacity (clamped to 0..1), rounded half away from zero.
uint32_t with_opacity(uint32_t argb, double opacity);

}  // namespace svgscene
