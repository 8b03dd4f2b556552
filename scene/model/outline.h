// Element outlines: the neutral command list every consumer of a shape's geometry starts from
// (drawing, clipping, hit boxes, text on a path), in the element's own user space before its
// transform; with its exact box, cubic conversion, transformation and flattening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/model/geometry.h"
#include "scene/model/node.h"

namespace svgscene {

struct PathCmd {
  enum Type : uint8_t { move = 0, line = 1, quad = 2, cubic = 3, arc = 4, close = 5 };
  uint8_t type = move;
  // move/line/arc: pts[0] is the end; quad: control, end; cubic: control 1, control 2, end.
  Point pts[3] = {};
  double rx = 0, ry = 0, x_axis_rotation = 0;  // arcs only; rotation in degrees
  bool large_arc = false, sweep = false;

  bool operator==(const PathCmd&) const = default;
};

struct Cubic {
  Point p0, p1, p2, p3;  // start, control 1, control 2, end
};

struct PathData {
  std::vector<PathCmd> cmds;  // absolute coordinates

  bool empty() const { return cmds.empty(); }
  // Exact box of the geometry (not of control points); the empty rectangle for no commands.
  Rect bounds() const;
  // Lines, curves, arcs and closing segments as cubics.
  std::vector<Cubic> to_cubics() const;
  // In place. Pure translations keep arcs; other matrices turn arcs into cubics.
  void transform(const Mat3& m);
  // Polylines within `tolerance` (<= 0 means 0.25) of the outline; at most
  // limits::kMaxFlattenPoints points in total, after which curves contribute their end
  // points only.
  std::vector<std::vector<Point>> flatten(double tolerance) const;

  bool operator==(const PathData&) const = default;
};

// The element's outline by tag (path, rect, circle, ellipse, line, polyline, polygon, image);
// empty for everything else.
PathData element_to_path(const Node& node);
// SVG path data; a syntax error ends reading and keeps the commands before it.
PathData parse_path_data(const std::string& d);
PathData rect_path(double x, double y, double width, double height, double rx, double ry);
PathData ellipse_path(double cx, double cy, double rx, double ry);
PathData line_path(double x1, double y1, double x2, double y2);
PathData poly_path(const std::vector<Point>& points, bool closed);
std::string attr_points(const Node& node);

// Endpoint-parameterised arc to at most four cubics per turn, appended to `out`.
void arc_to_cubics(Point start, double rx, double ry, double x_axis_rotation, bool large_arc, bool sweep, Point end,
                   std::vector<Cubic>& out);
// Signed angle from u to v in radians.
double vector_angle(double ux, double uy, double vx, double vy);
// Appends the end points of a flattening of `c` (the start point is not appended).
// `budget` counts the points still allowed; when it reaches 0 only the end point is appended.
void flatten_cubic(const Cubic& c, double tolerance, std::vector<Point>& out, int depth, size_t& budget);
void flatten_cubic(const Cubic& c, double tolerance, std::vector<Point>& out, int depth);
// Parameters in (0, 1) where the derivative of the 1-D cubic p0..p3 vanishes, appended.
void cubic_extrema(double p0, double p1, double p2, double p3, std::vector<double>& out);

}  // namespace svgscene
