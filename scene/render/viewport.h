// Viewports: preserveAspectRatio, the viewBox-to-viewport fit, the matrix of a nested svg
// element, and the view of a whole document (its intrinsic size and the matrix that shows its
// viewBox at a given pixel size) used by the tools that render SVG files.
#pragma once

#include <string>

#include "scene/model/geometry.h"
#include "scene/model/node.h"

namespace svgscene {

struct AspectRatio {
  double align_x = 0.5;  // 0, 0.5 or 1
  double align_y = 0.5;
  bool none = false;
  bool slice = false;
};

// "[defer] <align> [meet|slice]"; the alignment token is case-sensitive ("xMinYMax"), "none"
// is not. Missing or unreadable parts keep xMidYMid meet.
AspectRatio parse_aspect_ratio(const std::string& text);

// The viewBox (four numbers of a lenient list, positive width and height) fitted into a
// viewport of w by h: translate(tx, ty) x scale(sx, sy). False (out untouched) when the viewBox
// does not qualify, or when `need_size` and w or h is not positive.
bool viewbox_fit(const std::string& viewbox, const AspectRatio& ar, double w, double h, bool need_size, Mat3& out);

// A nested svg element's mapping of its content: translate(x, y) times its viewBox fit into
// width by height (when that applies).
Mat3 viewport_matrix(const Node& svg);

// -- Whole documents

// The root's width and height as lengths (absent or a percentage: the viewBox's size; no
// usable viewBox: 100). Non-positive or unreadable lengths count as absent.
struct DocumentSize {
  double width = 100, height = 100;
};
DocumentSize intrinsic_size(const Node& svg);
// The matrix from the root's user space to a canvas of size.width x size.height units: its
// viewBox fitted by its preserveAspectRatio, or the identity without a usable viewBox.
Mat3 document_view_matrix(const Node& svg, const DocumentSize& size);

// A whole document shown on a raster of width x height pixels: the intrinsic size times
// `scale`, rounded up, or `width_px` wide (when positive) and as tall as the aspect asks.
// `matrix` maps the root's user space to pixels, `area` is the user rectangle shown and
// `pixel_size` one pixel in user units. False when the raster would be empty or wider or
// taller than `max_side` pixels.
struct DocumentView {
  int width = 0, height = 0;
  double scale = 1;  // pixels per unit of the intrinsic size
  Mat3 matrix;
  Rect area;
  double pixel_size = 1;
};
bool document_view(const Node& svg, double scale, int width_px, int max_side, DocumentView& out);

}  // namespace svgscene
