// Where the renderer core hands over to the features built on it: paint servers
// (paint_servers.cpp, mesh.cpp), clip paths and masks (clip_mask.cpp), filters (filters.cpp),
// images (images.cpp), use elements and markers (use_markers.cpp). The core calls these
// functions at the points its painters name; the signatures are the ones the core calls. Text
// has its own seam (text_seam.h).
#pragma once

#include <cstdint>

#include "platform/gfx/geometry.h"
#include "platform/gfx/paint.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/model/outline.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"

namespace svgscene {

// -- Paint servers. `box` is the painted element's outline box in its user space; `opacity`
// is a factor to fold into the stop colours (1 when the painter applies opacity itself).
// Null: the server yields nothing and the painter uses its fallback colour.
gfx::ShaderPtr gradient_paint_shader(Ctx& ctx, const Node& gradient, const Rect& box, double opacity);
gfx::ShaderPtr build_pattern_shader(Ctx& ctx, const Node& pattern, const Rect& box);

// -- Clip paths and masks. The caller has saved the canvas; applyClip intersects its clip with
// the clipPath element's geometry for an element whose box (user space) is `box`, and returns
// whether the clip counts (the caller then counts it; otherwise it restores its save at once).
// A clip path without outlines counts and clips nothing.
bool applyClip(Ctx& ctx, const Node& clip, const Rect& box);

struct MaskScope {
  const Node* mask = nullptr;  // null: no mask started, end_mask does nothing
  gfx::Rect bounds;            // mask region, element user space
  Rect box;                    // the element's box as passed to begin_mask
  int restore_count = 0;       // canvas save count before the mask's layer
};
// Reads the element's mask reference and, when it resolves, opens the mask's layers.
MaskScope begin_mask(Ctx& ctx, const Node& element, const Rect& box);
void end_mask(Ctx& ctx, const MaskScope& scope);

// -- Filters. True when a layer was opened that the caller closes after drawing the element.
bool apply_filter(Ctx& ctx, const Node& element, const Rect& box);

// -- Use elements: `world` includes the use element's own transform; `depth` counts the use
// elements being expanded.
void draw_use(Ctx& ctx, const Node& use, const Style& parent_style, const Mat3& world, int32_t depth);

// -- Markers on a path, line, polyline or polygon whose style names at least one marker, run
// after its fill and stroke inside its clip, mask, filter and opacity.
void draw_markers(Ctx& ctx, const Node& element, const Style& style, const PathData& outline);

}  // namespace svgscene
