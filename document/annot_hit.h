// The drawn geometry of shape and text-markup annotations on the canvas, so that a click picks
// an annotation by its stroke, interior or quads (with a tolerance) rather than by its box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"
#include "edit/annotations/annot_read.h"
#include "scene/model/geometry.h"

namespace velo {

struct AnnotHitShape {
  std::int32_t kind = 0;  // 0 rectangle, 1 ink, 2 line, 3 square, 4 circle, 5 quads
  std::vector<std::vector<double>> paths;  // canvas polylines x0, y0, x1, y1, ...
  double strokeWidth = 0;                  // canvas units
  bool filled = false;

  // Whether the canvas point hits the shape whose annotation box on the canvas is `box`.
  bool hits(const Rect& box, double x, double y, double tolerance) const;
};

// The shape of the annotation `entry` from the page's markup rows; a point (x, y) of the page
// goes to the canvas as pageMatrix applied, then moved by (dx, dy).
AnnotHitShape annot_hit_shape(const pdfm::AnnotRecord& entry, const std::vector<pdfm::MarkupRow>& shapeRecords,
                              const std::vector<pdfm::TextMarkupRow>& textMarkupRecords,
                              const svgscene::Mat3& pageMatrix, double dx, double dy, double widthScale);
// The same from the annotation's own rows (null: none), as found for it there.
AnnotHitShape annot_hit_shape(const pdfm::AnnotRecord& entry, const pdfm::MarkupRow* shapeRow,
                              const pdfm::TextMarkupRow* textMarkupRow, const svgscene::Mat3& pageMatrix, double dx,
                              double dy, double widthScale);
// "rect", "ink", "line", "square", "circle", "quads"; "rect" for any other kind.
std::string annot_shape_name(int kind);
// The least distance to the paths' segments (each closed when asked); 1e300 without a segment.
double distance_to_paths(const std::vector<std::vector<double>>& paths, double x, double y, bool closed);
double distance_to_segment(double x, double y, double x0, double y0, double x1, double y1);
// Even-odd rule over flat x, y points; false for fewer than three points.
bool point_in_polygon(const std::vector<double>& points, double x, double y);
// Half-open: x0 <= x < x0 + width, y0 <= y < y0 + height.
bool rect_contains(const Rect& r, double x, double y);

}  // namespace velo
