// Small geometry value types shared by the scene model, the renderer and the PDF layer:
// an affine matrix, a point and a corner-based rectangle. All plain values, computed in
// double precision; narrowing to float happens only where drawing calls need it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace svgscene {

// Affine 2-D transform, the matrix with rows (a c e), (b d f), (0 0 1), exactly as the SVG
// function matrix(a b c d e f). A point (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
struct Mat3 {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Mat3 identity() { return Mat3{}; }
  static constexpr Mat3 translate(double tx, double ty) { return Mat3{1, 0, 0, 1, tx, ty}; }
  static constexpr Mat3 scale(double sx, double sy) { return Mat3{sx, 0, 0, sy, 0, 0}; }

  // The product L*R of this matrix L and R: R is applied to points first, then L.
  // A node's placement in its parent's space is parent * transform_of(node).
  constexpr Mat3 operator*(const Mat3& R) const {
    return Mat3{a * R.a + c * R.b,     b * R.a + d * R.b,     a * R.c + c * R.d,
                b * R.c + d * R.d,     a * R.e + c * R.f + e, b * R.e + d * R.f + f};
  }

  // Exact comparison with (1 0 0 1 0 0); no tolerance.
  constexpr bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }

  constexpr double map_x(double x, double y) const { return a * x + c * y + e; }
  constexpr double map_y(double x, double y) const { return b * x + d * y + f; }

  bool operator==(const Mat3&) const = default;
};

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

constexpr Point map_point(const Mat3& m, const Point& p) { return Point{m.map_x(p.x, p.y), m.map_y(p.x, p.y)}; }

// Corner-based rectangle: (x0, y0) is left/top, (x1, y1) right/bottom. Empty when x1 < x0 or
// y1 < y0; a zero-width or zero-height rectangle is not empty (the box of a point or a line).
// Every accumulation starts from the canonical empty value (1, 1, 0, 0), which is what a
// default-constructed Rect holds.
struct Rect {
  double x0 = 1, y0 = 1, x1 = 0, y1 = 0;

  static constexpr Rect empty_rect() { return Rect{}; }
  static constexpr Rect from_xywh(double x, double y, double w, double h) { return Rect{x, y, x + w, y + h}; }

  constexpr bool is_empty() const { return x1 < x0 || y0 > y1; }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }

  // An empty rectangle becomes the point rectangle (x, y, x, y); otherwise grows to hold it.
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
  constexpr void unite(const Rect& other) {
    if (other.is_empty()) return;
    expand_to(other.x0, other.y0);
    expand_to(other.x1, other.y1);
  }

  bool operator==(const Rect&) const = default;
};

// The box of `r` after mapping by `m`; an empty `r` gives the canonical empty rectangle.
constexpr Rect map_rect(const Rect& r, const Mat3& m) {
  Rect out;
  if (r.is_empty()) return out;
  out.expand_to(m.map_x(r.x0, r.y0), m.map_y(r.x0, r.y0));
  out.expand_to(m.map_x(r.x1, r.y0), m.map_y(r.x1, r.y0));
  out.expand_to(m.map_x(r.x0, r.y1), m.map_y(r.x0, r.y1));
  out.expand_to(m.map_x(r.x1, r.y1), m.map_y(r.x1, r.y1));
  return out;
}

// -- Readers. White space is exactly space, TAB, LF, FF and CR. Numbers are read without the
// locale and are always finite (see numbers.h).

struct Node;

// Skips white space, then at most one comma and the white space after it.
void skip_separators(const std::string& text, size_t& cursor);
// Skips separators, then reads one number. On failure the cursor stays at the number's start
// (the separators stay consumed), `out` is unchanged and the result is false.
bool read_number(const std::string& text, size_t& cursor, double& out);
// Pairs of numbers; a trailing single number and anything after the first unreadable token
// are dropped.
std::vector<Point> parse_points(const std::string& text);
// An SVG transform list; functions are post-multiplied in reading order (the first written
// is applied to points last). Reading stops at the first malformed piece, keeping the product
// so far; unknown functions and functions with too few numbers are skipped.
Mat3 parse_transform_list(const std::string& text);
// The element's "transform" attribute, parsed; the identity for non-elements or no transform.
Mat3 transform_of(const Node& node);

// Numeric attributes by local name; `fallback` when absent, empty or not a number. No units.
double attr_x(const Node& node, double fallback);
double attr_y(const Node& node, double fallback);
double attr_width(const Node& node, double fallback);
double attr_height(const Node& node, double fallback);
double attr_cx(const Node& node, double fallback);
double attr_cy(const Node& node, double fallback);

// Product of the transforms from a child of `root` down to the node with `id` (its own
// transform included, the root's excluded); the identity when no node below root has the id.
Mat3 world_transform_of(const Node& root, uint64_t id);
// Depth-first search below `from` for `id`; on success `chain` holds the path from a child of
// `from` down to the found node (appended to what it held). Iterative.
bool path_to_node(const Node& from, uint64_t id, std::vector<const Node*>& chain);

}  // namespace svgscene
