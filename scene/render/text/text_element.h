// Text elements of the scene: layout of a text element and its tspans into chunks, the
// renderer's chunk cache, and drawing the chunks as shaped glyph runs with their paints,
// spacing, small capitals, baseline shifts, scales and decorations.
//
// A small subset of SVG text: per-character positions (x or y lists, dx, dy, rotate),
// textLength, tref, altGlyph, a textPath inside a tspan and vertical writing are not applied;
// each use counts the tag "text-advanced".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"
#include "scene/render/text/text_content.h"

namespace svgscene {

class TextLayout;

// draw_text_element (the renderer's text seam, scene/render/text_seam.h) is defined here.

// Appends the chunks and runs of one element and its tspans. x, y and the current chunk index
// (-1 before the first chunk) are shared by the whole walk.
void layout_text_chunks(Ctx& ctx, const Node& element, const Style& style, std::vector<TextChunk>& chunks,
                        int& current, double& x, double& y);
// The element's opacity layer around the layout's drawing of the chunks.
void draw_laid_out_text(Ctx& ctx, const Node& node, const std::vector<TextChunk>& chunks, const TextLayout& layout);
// Opens the text element's opacity layer when it needs one (not inside a knockout group) and
// returns the canvas's save count from before, for restore_to_count.
int begin_text_layer(Ctx& ctx, const Node& node);
// The first child element named "textpath" (any letter case); null when there is none.
const Node* find_text_path_child(const Node& node);
// The attribute has a value holding two or more numbers.
bool has_number_list(const Node& node, const std::string& name);
// The horizontal and vertical scales of the chunk's first run (1 for unusable values).
std::pair<double, double> chunk_scale(const TextChunk& chunk);

}  // namespace svgscene
