// The seam between the renderer core and the text layout (scene/render/text/).
//
// The element dispatch calls draw_text_element for every text element it reaches (tag code 9,
// and elements named "text" in any letter case); the text layout defines it
// (scene/render/text/text_element.cpp). What the layout relies on from the core:
//   - Ctx (renderer.h) carries text_chunk_cache, a map from the text element's node id to
//     TextCacheEntry {shared_ptr<const vector<TextChunk>> chunks, hash}. TextChunk is the
//     layout's own type, only declared by the core. An entry stores node_hash(element, true):
//     adopt_caches moves an entry to a re-projected tree only when the element still hashes the
//     same. on_change empties the whole map on any change.
//   - Ctx::stroke_scale, object_bbox, user_pixel, stats (texts, layers, non_scaling_strokes,
//     the tags "text", "text-advanced", "text-gradient").
//   - resolve_style, has_non_scaling_stroke (style.h), element_opacity and layer_alpha
//     (draw.h), gradient_paint_shader (seams.h).
#pragma once

#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"

namespace svgscene {

// Draws one text element and its tspans. `world` is the element's accumulated transform
// (its own included), used for the non-scaling stroke width.
void draw_text_element(Ctx& ctx, const Node& node, const Style& parent_style, const Mat3& world);

}  // namespace svgscene
