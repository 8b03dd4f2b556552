/*
 * Builds an annotation's drawn shape in canvas units and tests points against it. The first
 * annot_hit_shape looks up the rows by object number and hands them to the second, which maps page
 * points through the matrix and offset. Squares and circles take their geometry from the box
 * passed to hits, while ink, lines and quads use the stored paths. A shape that cannot be built
 * keeps kind 0, so its annotation is still picked by the box grown by the tolerance.
 */
#include "document/annot_hit.h"

#include <algorithm>
#include <cmath>

namespace velo {

namespace {

// `count` counts numbers, not points, and must not exceed points.size(). The offset is added after
// the matrix, so it is in canvas units and not scaled.
std::vector<double> hit_points_mapped(const std::vector<double>& points, std::size_t count, const svgscene::Mat3& m, double dx,
                           double dy) {
  std::vector<double> out;
  out.reserve(count);
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    out.push_back(m.map_x(points[i], points[i + 1]) + dx);
    out.push_back(m.map_y(points[i], points[i + 1]) + dy);
  }
  return out;
}

Rect hit_box_grown(const Rect& box, double t) { return Rect{box.x - t, box.y - t, box.width + 2 * t, box.height + 2 * t}; }

}  // namespace

AnnotHitShape annot_hit_shape(const pdfm::AnnotRecord& entry, const std::vector<pdfm::MarkupRow>& shapeRecords,
                              const std::vector<pdfm::TextMarkupRow>& textMarkupRecords,
                              const svgscene::Mat3& pageMatrix, double dx, double dy, double widthScale) {
  const auto markup = std::find_if(shapeRecords.begin(), shapeRecords.end(),
                                   [&](const pdfm::MarkupRow& r) { return r.object_number == entry.object_number; });
  const auto text = std::find_if(textMarkupRecords.begin(), textMarkupRecords.end(),
                                 [&](const pdfm::TextMarkupRow& r) { return r.object_number == entry.object_number; });
  return annot_hit_shape(entry, markup == shapeRecords.end() ? nullptr : &*markup,
                         text == textMarkupRecords.end() ? nullptr : &*text, pageMatrix, dx, dy, widthScale);
}

AnnotHitShape annot_hit_shape(const pdfm::AnnotRecord& entry, const pdfm::MarkupRow* row,
                              const pdfm::TextMarkupRow* textRow, const svgscene::Mat3& pageMatrix, double dx,
                              double dy, double widthScale) {
  AnnotHitShape shape;
  if (entry.kind == pdfm::AnnotMarkup) {
    if (!row) return shape;
    shape.strokeWidth = std::max(row->width, 0.0) * widthScale;
    shape.filled = row->has_interior;
    switch (row->shape) {
      case pdfm::ShapeSquare:
        shape.kind = 3;
        break;
      case pdfm::ShapeCircle:
        shape.kind = 4;
        break;
      case pdfm::ShapeLine:
        if (row->has_line) {
          shape.paths.push_back(hit_points_mapped({row->line.begin(), row->line.end()}, 4, pageMatrix, dx, dy));
          shape.kind = 2;
        }
        break;
      case pdfm::ShapeInk:
        // A stroke needs two points, so four numbers. The mask drops an odd last number: 7 numbers
        // give 3 points. With no stroke left the kind stays 0.
        for (const auto& stroke : row->strokes)
          if (stroke.size() >= 4) shape.paths.push_back(hit_points_mapped(stroke, stroke.size() & ~std::size_t(1), pageMatrix, dx, dy));
        if (!shape.paths.empty()) shape.kind = 1;
        break;
      default:
        break;
    }
    return shape;
  }
  if (entry.kind == pdfm::AnnotTextMarkup) {
    if (!textRow || textRow->quad_points.size() < 8) return shape;
    const std::vector<double>& q = textRow->quad_points;
    // Takes whole groups of eight: 20 numbers give two quads, and the last four are left.
    for (std::size_t i = 0; i + 8 <= q.size(); i += 8) {
      // (q0,q1) (q2,q3) (q6,q7) (q4,q5) walks the quad's outline in order.
      const std::vector<double> outline = {q[i], q[i + 1], q[i + 2], q[i + 3], q[i + 6], q[i + 7], q[i + 4], q[i + 5]};
      shape.paths.push_back(hit_points_mapped(outline, 8, pageMatrix, dx, dy));
    }
    shape.kind = 5;
    shape.filled = true;
  }
  return shape;
}

bool AnnotHitShape::hits(const Rect& box, double x, double y, double tolerance) const {
  const double h = std::max(strokeWidth, 0.0) / 2;
  const double t = tolerance;
  switch (kind) {
    case 0:
      return rect_contains(hit_box_grown(box, t), x, y);
    case 3: {
      // The stroke lies inside the box, so its centre line runs h within the edge. A box 100 wide
      // at x 0 with a stroke of 4 has the line at 2 and 98. A stroke that leaves no inner area
      // falls back to the grown box.
      const Rect inner{box.x + h, box.y + h, box.width - 2 * h, box.height - 2 * h};
      if (!(inner.width > 0 && inner.height > 0)) return rect_contains(hit_box_grown(box, t), x, y);
      const double x1 = inner.x + inner.width, y1 = inner.y + inner.height;
      const std::vector<std::vector<double>> outline = {{inner.x, inner.y, x1, inner.y, x1, y1, inner.x, y1}};
      if (distance_to_paths(outline, x, y, true) <= h + t) return true;
      return filled && rect_contains(inner, x, y);
    }
    case 4: {
      const double rx = box.width / 2 - h, ry = box.height / 2 - h;
      if (!(rx > 1e-9 && ry > 1e-9)) return rect_contains(hit_box_grown(box, t), x, y);
      const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
      const double u = (x - cx) / rx, v = (y - cy) / ry;
      // q is 1 on the stroke's centre line and smaller inside it.
      const double q = u * u + v * v;
      if (filled && q <= 1) return true;
      // Dividing |q - 1| by the gradient length approximates the distance to the ellipse. With
      // both radii 10 and a point 12 from the centre, 0.44 / 0.24 gives about 1.83 for a true 2.
      const double g = std::hypot(2 * (x - cx) / (rx * rx), 2 * (y - cy) / (ry * ry));
      if (g < 1e-12) return filled;
      return std::fabs(q - 1) / g <= h + t;
    }
    case 5:
      // Quads are tested one by one, so where two overlap the even-odd rule does not cancel them.
      for (const auto& quad : paths)
        if (point_in_polygon(quad, x, y)) return true;
      return distance_to_paths(paths, x, y, true) <= t;
    case 1:
    case 2:
      // Left open, since closing would add a line from the last point to the first that is not
      // drawn.
      return distance_to_paths(paths, x, y, false) <= h + t;
    default:
      return false;
  }
}

std::string annot_shape_name(int kind) {
  static const char* const names[] = {"rect", "ink", "line", "square", "circle", "quads"};
  return kind >= 0 && kind <= 5 ? names[kind] : "rect";
}

double distance_to_segment(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double len2 = dx * dx + dy * dy;
  double s = 0;
  // The clamp keeps the nearest point between the ends; a segment too short to divide by counts as
  // its start point.
  if (len2 > 1e-12) s = std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0);
  return std::hypot(x - (x0 + s * dx), y - (y0 + s * dy));
}

double distance_to_paths(const std::vector<std::vector<double>>& paths, double x, double y, bool closed) {
  double best = 1e300;
  for (const auto& p : paths) {
    const std::size_t n = p.size() / 2;
    if (n < 2) continue;
    for (std::size_t i = 0; i + 1 < n; ++i)
      best = std::min(best, distance_to_segment(x, y, p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]));
    if (closed) best = std::min(best, distance_to_segment(x, y, p[2 * n - 2], p[2 * n - 1], p[0], p[1]));
  }
  return best;
}

bool point_in_polygon(const std::vector<double>& points, double x, double y) {
  const std::size_t n = points.size() / 2;
  if (n < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
    // Each crossed edge to the right flips the state. The first test also skips horizontal edges,
    // which would divide by 0.
    if ((y < yi) != (y < yj) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

bool rect_contains(const Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace velo
