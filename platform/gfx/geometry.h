// Geometry of the drawing layer: points, rectangles, affine matrices, paths and strokes.
//
// All are plain values (copyable, with ==). Units are those of the space they live in: a path
// is in the user space of the canvas matrix it is drawn under; "device" means pixels of the
// target (y down). Nothing here throws; non-finite input is dropped where noted.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/affine.h"

namespace gfx {

// The tree's one affine geometry (foundation/affine.h), under the drawing layer's names.
using Point = velo::Point;
using Rect = velo::CornerRect;
using Matrix = velo::Matrix;

// Integer pixel rectangle, same conventions as Rect.
struct IRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  IRect intersected(const IRect& o) const;
  // Smallest integer rectangle holding r (r clamped to +-2^30 first); empty for empty r.
  static IRect round_out(const Rect& r);
  Rect to_rect() const { return Rect{double(x0), double(y0), double(x1), double(y1)}; }
  bool operator==(const IRect&) const = default;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// A path of contours. Verbs consume points: Move 1, Line 1, Quad 2, Cubic 3, Close 0.
// Any verb with a non-finite point is dropped, and so is everything past kMaxPathPoints.
// A Line, Quad or Cubic without a current contour first starts one at the last point
// (or at 0, 0).
class Path {
 public:
  Path() = default;

  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double x1, double y1, double x2, double y2);
  void cubic_to(double x1, double y1, double x2, double y2, double x3, double y3);
  void close();
  // A closed clockwise (in y-down) contour of the rectangle; empty or non-finite r adds nothing.
  void add_rect(const Rect& r);
  // An ellipse inscribed in r, as four cubics.
  void add_oval(const Rect& r);
  // Appends o's contours mapped by m (o's fill rule is not taken).
  void add_path(const Path& o, const Matrix& m = Matrix{});
  void clear();

  void set_fill_rule(FillRule r) { rule_ = r; }
  FillRule fill_rule() const { return rule_; }

  bool is_empty() const { return verbs_.empty(); }
  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<Point>& points() const { return pts_; }
  // Bounds of all points (control points included); empty Rect for an empty path.
  Rect bounds() const;
  // True when the path is exactly one axis-aligned rectangle (out receives it).
  bool is_rect(Rect* out) const;
  Path transformed(const Matrix& m) const;
  // Upper bound of the length: the control polygons' lengths.
  double length_bound() const;
  // Curves replaced by line segments so that no point is further than tol from the curve.
  Path flattened(double tol) const;

  bool operator==(const Path&) const = default;

 private:
  bool ensure_contour();
  bool room(std::size_t n) const;
  std::vector<Verb> verbs_;
  std::vector<Point> pts_;
  FillRule rule_ = FillRule::NonZero;
  bool open_ = false;  // a Move started the current contour and no Close ended it
  Point last_move_;
};

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, Round, Bevel };

// Stroke parameters in user space. The pen is the circle of diameter `width` in user space,
// mapped with the path to the device: an ellipse where the matrix scales unevenly. width 0 is
// a hairline (one device pixel). `min_device_width` (device pixels, 0 for none) keeps the pen
// at least that thick across every direction, widening it only where it is thinner; a hairline
// is then that many pixels wide. Dashes: the on/off lengths (an odd count repeats once),
// starting `dash_phase` into the pattern. A dash array that is empty, holds a negative or
// non-finite entry, sums to zero or would cut the path into more than kMaxDashSegments pieces
// is drawn solid.
struct Stroke {
  double width = 1;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  double miter_limit = 4;
  std::vector<double> dashes;
  double dash_phase = 0;
  double min_device_width = 0;
  bool operator==(const Stroke&) const = default;

  // The usable dash intervals for a path of the given length (user units): empty means solid.
  std::vector<double> usable_dashes(double path_length) const;
  // True for a hairline: a pen of one device pixel (or min_device_width) whatever the matrix.
  bool is_hairline() const { return !(width > 0); }
  // Diameter in device pixels of a hairline's round pen.
  double hairline_width() const;
  // The matrix whose image of the user-space pen is the device pen under m: m itself, or m
  // after a stretch along the user-space directions in which the pen would be thinner than
  // min_device_width. Not meaningful for hairlines.
  Matrix pen_matrix(const Matrix& m) const;
  // Half the device pen's extent along x and along y under m.
  Point pen_extent(const Matrix& m) const;
  // Conservative device bounds of p stroked under m (miters at their limit, square caps).
  Rect device_bounds(const Path& p, const Matrix& m) const;
};

// The on-intervals of `intervals` (on, off, on, ... lengths, starting `phase` into them) along
// p, each an open contour, measured in p's own units; curves are first flattened to within
// `tolerance`. A closed contour whose first and last dash meet is joined into one dash.
Path dash_path(const Path& p, const std::vector<double>& intervals, double phase, double tolerance);

}  // namespace gfx
