// The steps of svg_to_pdf that read the drawing's root (for tests).
#pragma once

#include <string>

#include "scene/model/geometry.h"
#include "scene/model/node.h"

namespace svgexport {

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Prepared {
  svgscene::ParseResult document;
  const svgscene::Node* root = nullptr;  // the first svg element, depth first
  bool has_viewbox = false;
  ViewBox viewbox;
  double width = 1, height = 1;          // page size in points
  double scale = 1;                      // viewBox units to points (uniform)
  double offset_x = 0, offset_y = 0;     // centres the scaled viewBox on the page
  svgscene::Rect area{1, 1, 0, 0};       // the drawing's region handed to the renderer
};

// False ("no <svg> root") when the text has no svg element.
bool prepare(const std::string& svg, Prepared& out, std::string* error = nullptr);
// The root's viewBox (or "viewbox" when that is empty): usable with exactly four numbers and a
// positive width and height.
bool parse_viewbox(const svgscene::Node& root, ViewBox& out);
// A length in points: a leading run of digits and '.', then a unit (mm, cm, in, pc, Q; pt,
// px or none one point per unit; others ignored); -1 for no number or a percentage.
double parse_length(const std::string& text);

}  // namespace svgexport
