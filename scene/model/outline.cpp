/*
 * Turns SVG path data and basic shapes into one list of absolute path commands, and turns that
 * list into cubics, a bounding box, a transformed path or polylines. element_to_path picks the
 * parser or shape builder by tag. A command stores its end but not its start, so the code that
 * walks a list carries the current point and the start of the subpath along with it. Arcs keep
 * their radii and flags until a walk needs their geometry; arc_to_cubics then replaces them with
 * cubics.
 */
#include "scene/model/outline.h"

#include <algorithm>
#include <cmath>

#include "scene/model/limits.h"
#include "scene/model/numbers.h"

namespace svgscene {

namespace {

constexpr double kPiOutline = 3.141592653589793;

PathCmd make(uint8_t type, Point p0 = {}, Point p1 = {}, Point p2 = {}) {
  PathCmd c;
  c.type = type;
  c.pts[0] = p0;
  c.pts[1] = p1;
  c.pts[2] = p2;
  return c;
}

PathCmd make_arc(Point end, double rx, double ry, double rot, bool large_arc, bool sweep) {
  PathCmd c = make(PathCmd::arc, end);
  c.rx = rx;
  c.ry = ry;
  c.x_axis_rotation = rot;
  c.large_arc = large_arc;
  c.sweep = sweep;
  return c;
}

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Control points at the thirds make the point move evenly along the line as t goes from 0 to 1.
Cubic line_cubic(Point a, Point b) { return {a, lerp(a, b, 1.0 / 3), lerp(a, b, 2.0 / 3), b}; }

// The same curve raised one degree: each inner point lies two thirds of the way from an end to q.
// With p = 0, q = 3 and e = 6 they fall at 2 and 4.
Cubic quad_cubic(Point p, Point q, Point e) {
  return {p, {p.x + 2 * (q.x - p.x) / 3, p.y + 2 * (q.y - p.y) / 3}, {e.x + 2 * (q.x - e.x) / 3, e.y + 2 * (q.y - e.y) / 3}, e};
}

double bezier(double p0, double p1, double p2, double p3, double t) {
  const double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// How many entries of pts a command fills, its end point last. An arc fills one, since its radii
// and rotation are separate fields; close fills none.
int points_used(uint8_t type) {
  switch (type) {
    case PathCmd::move:
    case PathCmd::line:
    case PathCmd::arc: return 1;
    case PathCmd::quad: return 2;
    case PathCmd::cubic: return 3;
    default: return 0;
  }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes a single character, because arc flags may be written with nothing between them: in "0110"
// the flags are 0 and 1 and the next number is 10. Reading a flag as a number would swallow all
// four digits.
bool read_flag(const std::string& d, size_t& i, bool& flag) {
  skip_separators(d, i);
  if (i >= d.size() || (d[i] != '0' && d[i] != '1')) return false;
  flag = d[i] == '1';
  ++i;
  return true;
}

}  // namespace

// -- Path data

PathData parse_path_data(const std::string& d) {
  // Parsing stops at the first error and returns the commands read up to there. A command is
  // appended only once all its numbers are read, so none is ever half filled.
  PathData out;
  Point cur{0, 0}, start{0, 0}, last_ctrl{0, 0};
  char prev = 0;
  size_t i = 0;
  const size_t n = d.size();
  while (true) {
    skip_separators(d, i);
    if (i >= n) break;
    char cmd;
    // The letter e belongs to exponents and is never a command.
    if (is_ascii_letter(d[i]) && d[i] != 'e' && d[i] != 'E') {
      cmd = d[i++];
    } else {
      // Numbers without a letter repeat the last command, which needs one to repeat: data that
      // opens with a number, or has one right after a close, ends here. Further pairs after a move
      // are lines, so "M0 0 10 10" is a move and a line.
      if (prev == 0 || prev == 'Z' || prev == 'z') break;
      cmd = prev == 'M' ? 'L' : prev == 'm' ? 'l' : prev;
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const char up = rel ? static_cast<char>(cmd - 'a' + 'A') : cmd;
    // Relative commands add the current point as it was before the command, to control points and
    // end alike.
    const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    double v[7];
    auto numbers = [&](int count) {
      for (int k = 0; k < count; ++k)
        if (!read_number(d, i, v[k])) return false;
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M':
        if (!(ok = numbers(2))) break;
        // A move also sets the point that a later close returns to.
        cur = start = {v[0] + ox, v[1] + oy};
        out.cmds.push_back(make(PathCmd::move, cur));
        break;
      case 'L':
        if (!(ok = numbers(2))) break;
        cur = {v[0] + ox, v[1] + oy};
        out.cmds.push_back(make(PathCmd::line, cur));
        break;
      case 'H':
        if (!(ok = numbers(1))) break;
        cur = {v[0] + ox, cur.y};
        out.cmds.push_back(make(PathCmd::line, cur));
        break;
      case 'V':
        if (!(ok = numbers(1))) break;
        cur = {cur.x, v[0] + oy};
        out.cmds.push_back(make(PathCmd::line, cur));
        break;
      case 'C': {
        if (!(ok = numbers(6))) break;
        const Point c1{v[0] + ox, v[1] + oy}, c2{v[2] + ox, v[3] + oy}, e{v[4] + ox, v[5] + oy};
        out.cmds.push_back(make(PathCmd::cubic, c1, c2, e));
        last_ctrl = c2;
        cur = e;
        break;
      }
      case 'S': {
        if (!(ok = numbers(4))) break;
        // Only a preceding cubic lends its second control point, mirrored through the current
        // point: with the pen at (10, 0) and the control at (8, 3), c1 is (12, -3). After anything
        // else c1 is the current point.
        const bool reflect = prev == 'C' || prev == 'S' || prev == 'c' || prev == 's';
        const Point c1 = reflect ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
        const Point c2{v[0] + ox, v[1] + oy}, e{v[2] + ox, v[3] + oy};
        out.cmds.push_back(make(PathCmd::cubic, c1, c2, e));
        last_ctrl = c2;
        cur = e;
        break;
      }
      case 'Q': {
        if (!(ok = numbers(4))) break;
        const Point q{v[0] + ox, v[1] + oy}, e{v[2] + ox, v[3] + oy};
        out.cmds.push_back(make(PathCmd::quad, q, e));
        last_ctrl = q;
        cur = e;
        break;
      }
      case 'T': {
        if (!(ok = numbers(2))) break;
        // Mirrors as S does, but only after a quadratic. The mirrored point is stored as
        // last_ctrl, so a chain of T commands keeps reflecting from one to the next.
        const bool reflect = prev == 'Q' || prev == 'T' || prev == 'q' || prev == 't';
        const Point q = reflect ? Point{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
        const Point e{v[0] + ox, v[1] + oy};
        out.cmds.push_back(make(PathCmd::quad, q, e));
        last_ctrl = q;
        cur = e;
        break;
      }
      case 'A': {
        bool large = false, sweep = false;
        // The flags stand between the rotation and the end point, so the seven values can't be
        // read in one call to numbers.
        if (!(ok = numbers(3) && read_flag(d, i, large) && read_flag(d, i, sweep))) break;
        double ex = 0, ey = 0;
        if (!(ok = read_number(d, i, ex) && read_number(d, i, ey))) break;
        cur = {ex + ox, ey + oy};
        out.cmds.push_back(make_arc(cur, v[0], v[1], v[2], large, sweep));
        break;
      }
      case 'Z':
        out.cmds.push_back(make(PathCmd::close));
        cur = start;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    // Commands without a control point leave it at the pen, so no old one lingers.
    if (up != 'C' && up != 'S' && up != 'Q' && up != 'T') last_ctrl = cur;
    // Keeps the command as it was applied, so after the first extra pair of an M the remembered
    // command is L.
    prev = cmd;
  }
  return out;
}

// -- Shapes

PathData rect_path(double x, double y, double w, double h, double rx, double ry) {
  PathData p;
  // Written as a negation so that a NaN size gives an empty path too.
  if (!(w > 0) || !(h > 0)) return p;
  // A radius that is not positive counts as not given and takes the other's value: rx = 5 with ry
  // = -1 rounds both by 5. When neither is positive the corners are square.
  if (rx > 0 && ry > 0) {
  } else if (rx > 0) {
    ry = rx;
  } else if (ry > 0) {
    rx = ry;
  } else {
    rx = ry = 0;
  }
  // Two corners share each side, so a radius stops at half of it: a width of 10 cuts rx = 8 down
  // to 5.
  rx = std::min(w / 2, rx);
  ry = std::min(h / 2, ry);
  if (rx <= 0 || ry <= 0) {
    p.cmds = {make(PathCmd::move, {x, y}), make(PathCmd::line, {x + w, y}), make(PathCmd::line, {x + w, y + h}),
              make(PathCmd::line, {x, y + h}), make(PathCmd::close)};
    return p;
  }
  auto arc = [&](Point e) { return make_arc(e, rx, ry, 0, false, true); };
  // Starts past the top left corner and goes right along the top, then round by way of each
  // corner's arc to the same point.
  p.cmds = {make(PathCmd::move, {x + rx, y}),     make(PathCmd::line, {x + w - rx, y}), arc({x + w, y + ry}),
            make(PathCmd::line, {x + w, y + h - ry}), arc({x + w - rx, y + h}),         make(PathCmd::line, {x + rx, y + h}),
            arc({x, y + h - ry}),                 make(PathCmd::line, {x, y + ry}),     arc({x + rx, y}),
            make(PathCmd::close)};
  return p;
}

PathData ellipse_path(double cx, double cy, double rx, double ry) {
  PathData p;
  if (!(rx > 0) || !(ry > 0)) return p;
  // Two half turns, since an arc that ends where it starts draws nothing in arc_to_cubics.
  p.cmds = {make(PathCmd::move, {cx + rx, cy}), make_arc({cx - rx, cy}, rx, ry, 0, false, true),
            make_arc({cx + rx, cy}, rx, ry, 0, false, true), make(PathCmd::close)};
  return p;
}

PathData line_path(double x1, double y1, double x2, double y2) {
  PathData p;
  p.cmds = {make(PathCmd::move, {x1, y1}), make(PathCmd::line, {x2, y2})};
  return p;
}

PathData poly_path(const std::vector<Point>& points, bool closed) {
  PathData p;
  // A single point still gives a move, and a close when `closed` is set.
  if (points.empty()) return p;
  p.cmds.reserve(points.size() + 1);
  p.cmds.push_back(make(PathCmd::move, points[0]));
  for (size_t i = 1; i < points.size(); ++i) p.cmds.push_back(make(PathCmd::line, points[i]));
  if (closed) p.cmds.push_back(make(PathCmd::close));
  return p;
}

std::string attr_points(const Node& node) { return attr_value(node, "points"); }

PathData element_to_path(const Node& n) {
  if (n.kind != NodeKind::element) return {};
  auto num = [&n](const char* name, double fallback) { return attr_number(n, name, fallback); };
  switch (n.tag) {
    case TagCode::path: return parse_path_data(attr_value(n, "d"));
    case TagCode::rect:
      // The -1 marks a missing radius, which rect_path then takes from the other one; a fallback
      // of 0 would act the same there.
      return rect_path(num("x", 0), num("y", 0), num("width", 0), num("height", 0), num("rx", -1), num("ry", -1));
    case TagCode::circle: {
      const double r = num("r", 0);
      return ellipse_path(num("cx", 0), num("cy", 0), r, r);
    }
    case TagCode::ellipse: return ellipse_path(num("cx", 0), num("cy", 0), num("rx", 0), num("ry", 0));
    case TagCode::line: return line_path(num("x1", 0), num("y1", 0), num("x2", 0), num("y2", 0));
    case TagCode::polyline: return poly_path(parse_points(attr_points(n)), false);
    case TagCode::polygon: return poly_path(parse_points(attr_points(n)), true);
    case TagCode::image: return rect_path(num("x", 0), num("y", 0), num("width", 0), num("height", 0), -1, -1);
    default: return {};
  }
}

// -- Arcs

double vector_angle(double ux, double uy, double vx, double vy) {
  // The signed angle from u to v: acos gives its size and the sign of the cross product its
  // direction. From (1, 0) to (0, -1) the dot product is 0 and the cross product -1, so the result
  // is minus a quarter turn. A zero vector gives 0.
  const double dot = ux * vx + uy * vy;
  const double len = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
  double c = len > 0 ? dot / len : 1;
  if (!(c >= -1)) c = -1;  // NaN clamps too
  if (c > 1) c = 1;
  const double a = std::acos(c);
  return ux * vy - uy * vx < 0 ? -a : a;
}

void arc_to_cubics(Point start, double rx, double ry, double rot, bool large_arc, bool sweep, Point end,
                   std::vector<Cubic>& out) {
  // Finds the ellipse's centre and angles from the two end points, then appends one cubic for each
  // quarter turn or less. Equal end points append nothing, which a caller has to allow for.
  if (start == end) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back(line_cubic(start, end));
    return;
  }
  const double phi = std::fmod(rot, 360.0) * kPiOutline / 180;
  const double cs = std::cos(phi), sn = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes; the centre is worked out in that frame and
  // turned back afterwards.
  const double dx = (start.x - end.x) / 2, dy = (start.y - end.y) / 2;
  const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // Radii too short to span the chord grow in proportion until they just do. From (0, 0) to (10,
  // 0) with both radii 1, lambda is 25 and both become 5.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double s = rx2 * y1 * y1 + ry2 * x1 * x1;
  // Rounding can push the numerator just below zero when the radii only just reach, hence the
  // clamp before the root.
  double k = s == 0 ? 0 : std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / s));
  // Two ellipses pass through both points; the sign picks the centre that suits the two flags.
  if (large_arc == sweep) k = -k;
  const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
  const double cx = cs * cxp - sn * cyp + (start.x + end.x) / 2;
  const double cy = sn * cxp + cs * cyp + (start.y + end.y) / 2;
  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
  const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const double theta1 = vector_angle(1, 0, ux, uy);
  double dtheta = vector_angle(ux, uy, vx, vy);
  // vector_angle returns at most half a turn either way, so a full turn is added or taken off to
  // match the sweep: -90 degrees with sweep set becomes 270.
  if (sweep && dtheta < 0) dtheta += 2 * kPiOutline;
  if (!sweep && dtheta > 0) dtheta -= 2 * kPiOutline;
  // Values beyond what doubles can carry through the maths: a straight segment is the
  // honest fallback (and keeps the segment count below a finite bound).
  if (!std::isfinite(dtheta) || !std::isfinite(theta1) || !std::isfinite(cx) || !std::isfinite(cy) ||
      !std::isfinite(rx) || !std::isfinite(ry)) {
    out.push_back(line_cubic(start, end));
    return;
  }
  // The small subtraction keeps rounding from adding a piece to an exact multiple of a quarter
  // turn: a half turn gives 2, not 3.
  const int count = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (kPiOutline / 2) - 1e-9)));
  const double delta = dtheta / count;
  // Handle length as a share of the derivative; for a quarter turn it is about 0.5523.
  const double t = 4.0 / 3.0 * std::tan(delta / 4);
  auto point_at = [&](double th) {
    return Point{cx + rx * std::cos(th) * cs - ry * std::sin(th) * sn, cy + rx * std::cos(th) * sn + ry * std::sin(th) * cs};
  };
  auto deriv_at = [&](double th) {
    return Point{-rx * std::sin(th) * cs - ry * std::cos(th) * sn, -rx * std::sin(th) * sn + ry * std::cos(th) * cs};
  };
  double a = theta1;
  const size_t first = out.size();
  for (int i = 0; i < count; ++i) {
    const double b = a + delta;
    const Point p0 = point_at(a), p3 = point_at(b);
    const Point d0 = deriv_at(a), d3 = deriv_at(b);
    out.push_back({p0, {p0.x + t * d0.x, p0.y + t * d0.y}, {p3.x - t * d3.x, p3.y - t * d3.y}, p3});
    a = b;
  }
  // The computed end carries rounding error; the exact one lets the next segment join without a
  // gap.
  if (out.size() > first) out.back().p3 = end;
}

// -- Cubics, boxes, transforms

std::vector<Cubic> PathData::to_cubics() const {
  std::vector<Cubic> out;
  Point cur{0, 0}, start{0, 0};
  for (const PathCmd& c : cmds) {
    switch (c.type) {
      case PathCmd::move:
        cur = start = c.pts[0];
        break;
      case PathCmd::line:
        out.push_back(line_cubic(cur, c.pts[0]));
        cur = c.pts[0];
        break;
      case PathCmd::quad:
        out.push_back(quad_cubic(cur, c.pts[0], c.pts[1]));
        cur = c.pts[1];
        break;
      case PathCmd::cubic:
        out.push_back({cur, c.pts[0], c.pts[1], c.pts[2]});
        cur = c.pts[2];
        break;
      case PathCmd::arc:
        arc_to_cubics(cur, c.rx, c.ry, c.x_axis_rotation, c.large_arc, c.sweep, c.pts[0], out);
        cur = c.pts[0];
        break;
      case PathCmd::close:
        // Closing adds a line only when the pen is away from the start.
        if (!(cur == start)) out.push_back(line_cubic(cur, start));
        cur = start;
        break;
      default: break;
    }
  }
  return out;
}

void cubic_extrema(double p0, double p1, double p2, double p3, std::vector<double>& out) {
  // Coefficients of the derivative, A t^2 + B t + C, whose roots are the turning points on one
  // axis. For 0, 1, 1, 0 they are 0, -6 and 3, so the linear branch finds t = 0.5.
  const double A = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
  const double B = 6 * (p0 - 2 * p1 + p2);
  const double C = 3 * (p1 - p0);
  auto keep = [&out](double t) {
    // Ends are left out because bounds adds them itself.
    if (t > 0 && t < 1) out.push_back(t);
  };
  if (std::fabs(A) < 1e-12) {
    if (std::fabs(B) > 1e-12) keep(-C / B);
    return;
  }
  const double D = B * B - 4 * A * C;
  if (D < 0) return;
  const double r = std::sqrt(D);
  keep((-B + r) / (2 * A));
  keep((-B - r) / (2 * A));
}

Rect PathData::bounds() const {
  Rect box;
  std::vector<double> ts;
  for (const Cubic& c : to_cubics()) {
    box.expand_to_point(c.p0);
    box.expand_to_point(c.p3);
    ts.clear();
    cubic_extrema(c.p0.x, c.p1.x, c.p2.x, c.p3.x, ts);
    cubic_extrema(c.p0.y, c.p1.y, c.p2.y, c.p3.y, ts);
    // A root from either axis is evaluated on both, which still gives a point of the curve and so
    // can't make the box too large.
    for (double t : ts)
      box.expand_to(bezier(c.p0.x, c.p1.x, c.p2.x, c.p3.x, t), bezier(c.p0.y, c.p1.y, c.p2.y, c.p3.y, t));
  }
  // A move yields no cubic, so its point is added here, even when nothing is drawn from it.
  for (const PathCmd& c : cmds)
    if (c.type == PathCmd::move) box.expand_to_point(c.pts[0]);
  return box;
}

void PathData::transform(const Mat3& m) {
  // A pure shift leaves radii and rotation valid, so arcs stay arcs and only points move. Any
  // other matrix goes through the rebuild below, where arcs become cubics.
  if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) {
    for (PathCmd& c : cmds)
      for (int k = 0; k < points_used(c.type); ++k) c.pts[k] = map_point(m, c.pts[k]);
    return;
  }
  std::vector<PathCmd> rebuilt;
  rebuilt.reserve(cmds.size());
  // These stay in the untransformed coordinates, since arcs are converted before their points are
  // mapped.
  Point cur{0, 0}, start{0, 0};
  std::vector<Cubic> arc;
  for (const PathCmd& c : cmds) {
    switch (c.type) {
      case PathCmd::arc: {
        arc.clear();
        arc_to_cubics(cur, c.rx, c.ry, c.x_axis_rotation, c.large_arc, c.sweep, c.pts[0], arc);
        // An arc that ends where it starts gives no cubics; a line of no length keeps its place in
        // the path.
        if (arc.empty()) rebuilt.push_back(make(PathCmd::line, map_point(m, c.pts[0])));
        for (const Cubic& k : arc)
          rebuilt.push_back(make(PathCmd::cubic, map_point(m, k.p1), map_point(m, k.p2), map_point(m, k.p3)));
        cur = c.pts[0];
        break;
      }
      case PathCmd::close:
        rebuilt.push_back(c);
        cur = start;
        break;
      default: {
        PathCmd t = c;
        const int used = points_used(c.type);
        for (int k = 0; k < used; ++k) t.pts[k] = map_point(m, c.pts[k]);
        rebuilt.push_back(t);
        if (used > 0) cur = c.pts[used - 1];
        if (c.type == PathCmd::move) start = cur;
        break;
      }
    }
  }
  cmds = std::move(rebuilt);
}

// -- Flattening

void flatten_cubic(const Cubic& c, double tolerance, std::vector<Point>& out, int depth, size_t& budget) {
  // Appends the end of each piece but never the start of the curve, which the caller must already
  // have in `out`.
  auto emit_end = [&] {
    out.push_back(c.p3);
    if (budget > 0) --budget;
  };
  // At either limit the curve is cut short to its end point, so the polyline still arrives where
  // the next segment begins.
  if (depth > limits::kMaxFlattenDepth || budget == 0) {
    emit_end();
    return;
  }
  const double ex = c.p3.x - c.p0.x, ey = c.p3.y - c.p0.y;
  const double len2 = ex * ex + ey * ey;
  auto dist = [&](Point p) {
    // With the ends almost together there is no chord direction to measure from, so the distance
    // to the start serves instead.
    if (len2 < 1e-18) return std::hypot(p.x - c.p0.x, p.y - c.p0.y);
    return std::fabs((p.x - c.p0.x) * ey - (p.y - c.p0.y) * ex) / std::sqrt(len2);
  };
  if (dist(c.p1) <= tolerance && dist(c.p2) <= tolerance) {
    emit_end();
    return;
  }
  // Splits the curve at t = 0.5 by repeated midpoints. The first half is flattened first, which
  // keeps the points in order along the curve.
  const Point p01 = lerp(c.p0, c.p1, 0.5), p12 = lerp(c.p1, c.p2, 0.5), p23 = lerp(c.p2, c.p3, 0.5);
  const Point p012 = lerp(p01, p12, 0.5), p123 = lerp(p12, p23, 0.5);
  const Point mid = lerp(p012, p123, 0.5);
  flatten_cubic({c.p0, p01, p012, mid}, tolerance, out, depth + 1, budget);
  flatten_cubic({mid, p123, p23, c.p3}, tolerance, out, depth + 1, budget);
}

void flatten_cubic(const Cubic& c, double tolerance, std::vector<Point>& out, int depth) {
  size_t budget = limits::kMaxFlattenPoints;
  flatten_cubic(c, tolerance, out, depth, budget);
}

std::vector<std::vector<Point>> PathData::flatten(double tolerance) const {
  // Zero, negative and NaN tolerances fall back to this default.
  if (!(tolerance > 0)) tolerance = 0.25;
  std::vector<std::vector<Point>> lines;
  std::vector<Point> poly;
  // One budget for all curves of the path. Once it runs out, each remaining curve adds just its
  // end point; plain lines don't draw on it.
  size_t budget = limits::kMaxFlattenPoints;
  auto finish = [&] {
    // A run of fewer than two points has no segment and is dropped. Clearing after the move puts
    // the vector back into a known empty state for the next run.
    if (poly.size() >= 2) lines.push_back(std::move(poly));
    poly.clear();
  };
  Point cur{0, 0}, start{0, 0};
  std::vector<Cubic> arc;
  for (const PathCmd& c : cmds) {
    switch (c.type) {
      case PathCmd::move:
        finish();
        poly.push_back(c.pts[0]);
        cur = start = c.pts[0];
        break;
      case PathCmd::line:
        poly.push_back(c.pts[0]);
        cur = c.pts[0];
        break;
      case PathCmd::quad:
        flatten_cubic(quad_cubic(cur, c.pts[0], c.pts[1]), tolerance, poly, 0, budget);
        cur = c.pts[1];
        break;
      case PathCmd::cubic:
        flatten_cubic({cur, c.pts[0], c.pts[1], c.pts[2]}, tolerance, poly, 0, budget);
        cur = c.pts[2];
        break;
      case PathCmd::arc:
        arc.clear();
        arc_to_cubics(cur, c.rx, c.ry, c.x_axis_rotation, c.large_arc, c.sweep, c.pts[0], arc);
        for (const Cubic& k : arc) flatten_cubic(k, tolerance, poly, 0, budget);
        cur = c.pts[0];
        break;
      case PathCmd::close:
        // The start is repeated to close the outline, unless the pen is already there. The run
        // itself ends only at the next move or at the end of the path.
        if (!(cur == start)) poly.push_back(start);
        cur = start;
        break;
      default: break;
    }
  }
  finish();
  return lines;
}

}  // namespace svgscene
