// The affine geometry every layer shares: a point, an affine matrix and corner rectangles, all
// plain values in double precision. The drawing layer knows them as gfx::Point, gfx::Matrix and
// gfx::Rect, the scene as svgscene::Point, svgscene::Mat3 and svgscene::Rect, the content model
// as pdfc::Matrix: the same types under the names each layer's code uses. Nothing here throws.
#pragma once

#include <algorithm>

namespace velo {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Corner rectangle of the drawing layer: (x0, y0) left/top, (x1, y1) right/bottom. Empty when
// x1 <= x0 or y1 <= y0: a zero-area rectangle covers no pixel. (velo::Rect is the document
// facade's x, y, width, height rectangle.)
struct CornerRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static constexpr CornerRect xywh(double x, double y, double w, double h) { return CornerRect{x, y, x + w, y + h}; }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  bool is_finite() const;
  // Smallest rectangle holding both; an empty operand is ignored.
  CornerRect joined(const CornerRect& o) const;
  // Overlap; empty (all zero) when there is none.
  CornerRect intersected(const CornerRect& o) const;
  constexpr CornerRect outset(double d) const { return CornerRect{x0 - d, y0 - d, x1 + d, y1 + d}; }
  // Left/top not greater than right/bottom.
  CornerRect sorted() const;
  constexpr bool contains(const CornerRect& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
  bool operator==(const CornerRect&) const = default;
};

// Corner rectangle as a box grown from points (the scene's bounds): empty when x1 < x0 or
// y1 < y0, so the box of one point or of a straight line is not empty. Every accumulation
// starts from the canonical empty value (1, 1, 0, 0), which is what a default Bounds holds.
struct Bounds {
  double x0 = 1, y0 = 1, x1 = 0, y1 = 0;

  static constexpr Bounds empty_rect() { return Bounds{}; }
  static constexpr Bounds from_xywh(double x, double y, double w, double h) { return Bounds{x, y, x + w, y + h}; }

  constexpr bool is_empty() const { return x1 < x0 || y0 > y1; }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }

  // An empty box becomes the point box (x, y, x, y); otherwise grows to hold the point.
  constexpr void expand_to(double x, double y) {
    if (is_empty()) {
      x0 = x1 = x;
      y0 = y1 = y;
      return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  constexpr void expand_to_point(const Point& p) { expand_to(p.x, p.y); }

  // Does nothing when `other` is empty.
  constexpr void unite(const Bounds& other) {
    if (other.is_empty()) return;
    expand_to(other.x0, other.y0);
    expand_to(other.x1, other.y1);
  }

  bool operator==(const Bounds&) const = default;
};

// Affine 2-D transform, the matrix with rows (a c e), (b d f), (0 0 1): the order of SVG's
// matrix(a b c d e f) and of PDF's cm operands. A point (x, y) maps to (a*x + c*y + e,
// b*x + d*y + f). L * R applies R first, then L.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Matrix identity() { return Matrix{}; }
  static constexpr Matrix translate(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }
  static constexpr Matrix scale(double sx, double sy) { return Matrix{sx, 0, 0, sy, 0, 0}; }
  static Matrix rotate_degrees(double deg);
  // Maps `from` onto `to`; a degenerate `from` maps everything to to's corner.
  static Matrix rect_to_rect(const CornerRect& from, const CornerRect& to);

  constexpr Matrix operator*(const Matrix& r) const {
    return Matrix{a * r.a + c * r.b, b * r.a + d * r.b, a * r.c + c * r.d,
                  b * r.c + d * r.d, a * r.e + c * r.f + e, b * r.e + d * r.f + f};
  }
  constexpr double map_x(double x, double y) const { return a * x + c * y + e; }
  constexpr double map_y(double x, double y) const { return b * x + d * y + f; }
  constexpr Point map(Point p) const { return Point{map_x(p.x, p.y), map_y(p.x, p.y)}; }
  constexpr Point map_vector(Point p) const { return Point{a * p.x + c * p.y, b * p.x + d * p.y}; }
  // Bounding box of the mapped corners.
  CornerRect map_rect(const CornerRect& r) const;
  // Exact comparison with (1 0 0 1 0 0).
  constexpr bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  // Every entry within 1e-9 of the identity's: equal to it but for rounding.
  bool is_near_identity() const;
  bool is_finite() const;
  constexpr double determinant() const { return a * d - b * c; }
  // Finite, and the determinant is not (nearly) zero relative to the entries' size.
  bool is_invertible() const;
  // False (out untouched) when not invertible.
  bool invert(Matrix* out) const;
  // The inverse when |determinant| is at least 1e-12, an absolute bound whatever the entries'
  // size (the page-content editors' test of a singular matrix); false (out untouched) otherwise,
  // or when the inverse is not finite.
  bool invert_absolute(Matrix* out) const;
  // Maps axis-aligned rectangles to axis-aligned rectangles (no rotation other than 90s).
  constexpr bool preserves_rects() const { return (b == 0 && c == 0) || (a == 0 && d == 0); }
  // Largest stretch of a unit vector (the larger singular value).
  double max_scale() const;
  bool operator==(const Matrix&) const = default;
};

constexpr Point map_point(const Matrix& m, const Point& p) { return m.map(p); }

// The box of `r` after mapping by `m`; an empty `r` gives the canonical empty box.
constexpr Bounds map_rect(const Bounds& r, const Matrix& m) {
  Bounds out;
  if (r.is_empty()) return out;
  out.expand_to(m.map_x(r.x0, r.y0), m.map_y(r.x0, r.y0));
  out.expand_to(m.map_x(r.x1, r.y0), m.map_y(r.x1, r.y0));
  out.expand_to(m.map_x(r.x0, r.y1), m.map_y(r.x0, r.y1));
  out.expand_to(m.map_x(r.x1, r.y1), m.map_y(r.x1, r.y1));
  return out;
}

}  // namespace velo
