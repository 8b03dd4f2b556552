// Text on a path: the measured outline of the element a textPath names, the textPath's
// placement settings, and drawing a text element's content along that outline, each glyph at
// the point under its centre and turned to the path's direction there.
//
// The drawing layer has no contour measure: outlines are always measured as polylines,
// flattened within 0.05 units and the scene model's point budget.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scene/model/node.h"
#include "scene/model/outline.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"

namespace svgscene {

class TextLayout;

struct TextPathSegment {
  double x = 0, y = 0;    // start point
  double dx = 0, dy = 0;  // to the end point
  double length = 0;
  double start = 0;       // distance along the whole path at which it starts
};

struct TextPathPosition {
  double x = 0, y = 0;
  double angle = 0;  // radians, of the path's direction
};

struct TextPathGeometry {
  std::vector<TextPathSegment> segments;
  double total_length = 0;  // 0 for an unusable path

  TextPathGeometry() = default;
  // The outline as polylines within `tolerance` (0 or less: 0.05).
  TextPathGeometry(const PathData& outline, double tolerance);
  // The point and direction at distance d along the path; none beyond its ends.
  std::optional<TextPathPosition> position_at(double d) const;
};

struct TextPathSettings {
  double start_offset = 0;
  int alignment = 0;  // 0 baseline on the path, 1 ascent line, 2 descent line, 3 centred
  bool flip = false;  // measured from the path's end, glyphs turned half a turn
  double end_limit = -1;  // glyphs centred beyond it are not drawn; -1 none
};

// The outline of the referenced element after its own transform (its ancestors' are not
// applied), measured.
TextPathGeometry text_path_geometry(const Node& element);
TextPathSettings text_path_settings(const Node& text_path, double total_length);
// A length on the path: a number and a unit (%, pt, pc, mm, cm, in; anything else as user
// units); ok false and 0 for text without a number.
double parse_path_length(const std::string& text, double total_length, bool& ok);
// Trimmed of space, tab, CR and LF, ASCII lower-cased.
std::string normalize_keyword(std::string text);

// Draws the text element along the path its textPath child names. False leaves the element to
// plain text drawing (no usable reference); true when it was handled, drawn or found empty.
// With `cacheable`, the laid-out text is kept in the renderer's chunk cache.
bool draw_text_on_path(Ctx& ctx, const Node& text, const Style& text_style, const Node& text_path,
                       const TextLayout& layout, bool cacheable);

}  // namespace svgscene
