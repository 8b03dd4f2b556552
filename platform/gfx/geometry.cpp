/*
 * Builds and measures vector paths, rounds rectangles to pixels, works out the device shape of a
 * stroke's pen, and cuts paths into dashes. A path is a verb list plus a point list that are
 * walked in step, each verb taking a fixed number of points, so the builders append to both
 * together or to neither. Other paths are produced through those same builders, which keeps the
 * non-finite and size checks in force for mapped, flattened and dashed output. For dashes,
 * usable_dashes first vets the intervals against a path length, then dash_path flattens the curves
 * and walks the segments.
 */
#include "platform/gfx/geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/limits.h"

namespace gfx {

namespace {
bool finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }
}  // namespace

// Rectangles that are apart or only touch give max >= min on some axis, for example x 0..10 and
// 20..30 give x0 = 20, x1 = 10. Such results become the zero rectangle, so empty intersections
// compare equal.
IRect IRect::intersected(const IRect& o) const {
  IRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.is_empty()) return IRect{};
  return r;
}

IRect IRect::round_out(const Rect& r) {
  // NaN is tested here because std::clamp would pass it on to the int conversion below.
  if (r.is_empty() || std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) return IRect{};
  static constexpr double kLim = 1 << 30;
  auto cl = [](double v) { return std::clamp(v, -kLim, kLim); };
  // Clamping comes before the casts, since converting an out-of-range double to int is undefined.
  // Lower edges go down and upper edges up: 0.2..1.1 becomes 0..2.
  IRect out{int(std::floor(cl(r.x0))), int(std::floor(cl(r.y0))), int(std::ceil(cl(r.x1))),
            int(std::ceil(cl(r.y1)))};
  // A rectangle lying wholly beyond the clamp limit collapses onto it and is empty only now.
  if (out.is_empty()) return IRect{};
  return out;
}

// -- Path

bool Path::room(std::size_t n) const { return pts_.size() + n <= limits::kMaxPathPoints; }

// Adds the Move that a drawing verb needs when no contour is open. After a Close the new contour
// begins where the closed one began, which is why last_move_ is kept apart from pts_.
bool Path::ensure_contour() {
  if (open_) return true;
  if (!room(1)) return false;
  Point start = verbs_.empty() ? Point{} : (verbs_.back() == Verb::Close ? last_move_ : pts_.back());
  verbs_.push_back(Verb::Move);
  pts_.push_back(start);
  last_move_ = start;
  open_ = true;
  return true;
}

// Starting a new contour doesn't close the one before it; that one simply stays open.
void Path::move_to(double x, double y) {
  if (!finite2(x, y) || !room(1)) return;
  // Consecutive moves: the later one replaces the earlier.
  if (!verbs_.empty() && verbs_.back() == Verb::Move) {
    pts_.back() = {x, y};
  } else {
    verbs_.push_back(Verb::Move);
    pts_.push_back({x, y});
  }
  last_move_ = {x, y};
  open_ = true;
}

void Path::line_to(double x, double y) {
  // Room is asked for one point more than the line needs, because ensure_contour may add a Move.
  // Checking first means a refused line leaves no stray Move behind; quad_to and cubic_to count
  // the same way.
  if (!finite2(x, y) || !room(2) || !ensure_contour()) return;
  verbs_.push_back(Verb::Line);
  pts_.push_back({x, y});
}

void Path::quad_to(double x1, double y1, double x2, double y2) {
  if (!finite2(x1, y1) || !finite2(x2, y2) || !room(3) || !ensure_contour()) return;
  verbs_.push_back(Verb::Quad);
  pts_.push_back({x1, y1});
  pts_.push_back({x2, y2});
}

void Path::cubic_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!finite2(x1, y1) || !finite2(x2, y2) || !finite2(x3, y3) || !room(4) || !ensure_contour()) return;
  verbs_.push_back(Verb::Cubic);
  pts_.push_back({x1, y1});
  pts_.push_back({x2, y2});
  pts_.push_back({x3, y3});
}

void Path::close() {
  if (!open_) return;
  verbs_.push_back(Verb::Close);
  open_ = false;
}

// Only three lines are added; the fourth side is the one implied by Close, a form that is_rect
// recognises.
void Path::add_rect(const Rect& r) {
  if (!r.is_finite() || r.is_empty()) return;
  move_to(r.x0, r.y0);
  line_to(r.x1, r.y0);
  line_to(r.x1, r.y1);
  line_to(r.x0, r.y1);
  close();
}

void Path::add_oval(const Rect& r) {
  if (!r.is_finite() || r.is_empty()) return;
  constexpr double k = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): cubic quarter circle
  const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  const double rx = r.width() / 2, ry = r.height() / 2;
  // Starts at the right-hand middle and goes by way of the bottom (y down). For r = 0,0,2,2 the
  // first quarter runs from (2, 1) to (1, 2) with controls near (2, 1.55) and (1.55, 2).
  move_to(r.x1, cy);
  cubic_to(r.x1, cy + k * ry, cx + k * rx, r.y1, cx, r.y1);
  cubic_to(cx - k * rx, r.y1, r.x0, cy + k * ry, r.x0, cy);
  cubic_to(r.x0, cy - k * ry, cx - k * rx, r.y0, cx, r.y0);
  cubic_to(cx + k * rx, r.y0, r.x1, cy - k * ry, r.x1, cy);
  close();
}

void Path::add_path(const Path& o, const Matrix& m) {
  // The index advances by the source verb's point count even if the builder drops the mapped verb,
  // so later verbs still find their own points. o must not be this path, as the calls append to
  // the lists while o's are being read.
  std::size_t i = 0;
  for (Verb v : o.verbs_) {
    switch (v) {
      case Verb::Move: { Point p = m.map(o.pts_[i++]); move_to(p.x, p.y); break; }
      case Verb::Line: { Point p = m.map(o.pts_[i++]); line_to(p.x, p.y); break; }
      case Verb::Quad: {
        Point p1 = m.map(o.pts_[i]), p2 = m.map(o.pts_[i + 1]);
        i += 2;
        quad_to(p1.x, p1.y, p2.x, p2.y);
        break;
      }
      case Verb::Cubic: {
        Point p1 = m.map(o.pts_[i]), p2 = m.map(o.pts_[i + 1]), p3 = m.map(o.pts_[i + 2]);
        i += 3;
        cubic_to(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        break;
      }
      case Verb::Close: close(); break;
    }
  }
}

// The fill rule is left as it was set.
void Path::clear() {
  verbs_.clear();
  pts_.clear();
  open_ = false;
  last_move_ = {};
}

Rect Path::bounds() const {
  if (pts_.empty()) return Rect{};
  // Seeded from the first point, because a zero rectangle would pull the origin into the bounds.
  Rect r{pts_[0].x, pts_[0].y, pts_[0].x, pts_[0].y};
  for (const Point& p : pts_) {
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  }
  return r;
}

bool Path::is_rect(Rect* out) const {
  // Move + 3 or 4 lines (+ close), axis-aligned, alternating direction.
  std::size_t n = verbs_.size();
  if (n < 4 || verbs_[0] != Verb::Move) return false;
  std::size_t lines = 0;
  bool closed = false;
  for (std::size_t i = 1; i < n; ++i) {
    if (verbs_[i] == Verb::Line && !closed) ++lines;
    else if (verbs_[i] == Verb::Close && !closed) closed = true;
    else return false;
  }
  if (lines < 3 || lines > 4) return false;
  // Works on a copy so that the repeated corner can be dropped. With four lines the last must
  // return to the start; with three, an explicit Close has to supply the fourth side.
  std::vector<Point> p(pts_.begin(), pts_.begin() + 1 + lines);
  if (lines == 4) {
    if (!(p[4] == p[0])) return false;
    p.pop_back();
  } else if (!closed) {
    return false;
  }
  // Each side must be purely horizontal or vertical with non-zero length, and the next must be of
  // the other kind. Four such sides that return to the start can only be a rectangle.
  for (int i = 0; i < 4; ++i) {
    const Point& s = p[i];
    const Point& t = p[(i + 1) % 4];
    const bool horizontal = s.y == t.y && s.x != t.x;
    const bool vertical = s.x == t.x && s.y != t.y;
    if (!horizontal && !vertical) return false;
    const Point& u = p[(i + 2) % 4];
    const bool next_horizontal = t.y == u.y && t.x != u.x;
    if (horizontal == next_horizontal) return false;
  }
  if (out) *out = bounds();
  return true;
}

Path Path::transformed(const Matrix& m) const {
  Path out;
  // add_path leaves the fill rule alone, so it is copied separately.
  out.add_path(*this, m);
  out.rule_ = rule_;
  return out;
}

double Path::length_bound() const {
  double len = 0;
  Point cur{}, start{};
  std::size_t i = 0;
  auto seg = [&](Point p) {
    len += std::hypot(p.x - cur.x, p.y - cur.y);
    cur = p;
  };
  for (Verb v : verbs_) {
    switch (v) {
      case Verb::Move: cur = start = pts_[i++]; break;
      case Verb::Line: seg(pts_[i++]); break;
      case Verb::Quad: seg(pts_[i]); seg(pts_[i + 1]); i += 2; break;
      case Verb::Cubic: seg(pts_[i]); seg(pts_[i + 1]); seg(pts_[i + 2]); i += 3; break;
      // The closing side counts too, so a closed 3 by 4 rectangle gives 14. It also puts cur back
      // at the contour's start.
      case Verb::Close: seg(start); break;
    }
  }
  return len;
}

Path Path::flattened(double tol) const {
  Path out;
  out.rule_ = rule_;
  Point cur{};
  std::size_t i = 0;
  // The error of evenly spaced chords falls with the square of their number, hence the square
  // root: a hull of 4 with tol 0.25 gives 4 steps. A tol that is zero, negative or NaN takes the
  // maximum, and that cap can leave the error above tol.
  auto steps_for = [&](double hull) {
    if (!(tol > 0)) return limits::kMaxFlattenSteps;
    int n = int(std::ceil(std::sqrt(hull / tol)));
    return std::clamp(n, 1, limits::kMaxFlattenSteps);
  };
  for (Verb v : verbs_) {
    switch (v) {
      case Verb::Move: cur = pts_[i++]; out.move_to(cur.x, cur.y); break;
      case Verb::Line: cur = pts_[i++]; out.line_to(cur.x, cur.y); break;
      case Verb::Quad: {
        Point p0 = cur, p1 = pts_[i], p2 = pts_[i + 1];
        i += 2;
        // This is the second difference of the control points, zero for an evenly spaced straight
        // curve, which then needs one step.
        const double hull = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
        const int n = steps_for(hull);
        // Starts at 1 because the output already stands at p0; k = n gives t = 1 and so ends on p2
        // itself.
        for (int k = 1; k <= n; ++k) {
          const double t = double(k) / n, u = 1 - t;
          out.line_to(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y);
        }
        cur = p2;
        break;
      }
      case Verb::Cubic: {
        Point p0 = cur, p1 = pts_[i], p2 = pts_[i + 1], p3 = pts_[i + 2];
        i += 3;
        // A cubic's bend varies along its length, so the larger of its two second differences is
        // used, scaled up by 1.5.
        const double hull = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                     std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y)) * 1.5;
        const int n = steps_for(hull);
        for (int k = 1; k <= n; ++k) {
          const double t = double(k) / n, u = 1 - t;
          const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
          out.line_to(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
        }
        cur = p3;
        break;
      }
      case Verb::Close: out.close(); break;
    }
  }
  return out;
}

std::vector<double> Stroke::usable_dashes(double path_length) const {
  if (dashes.empty() || dashes.size() > limits::kMaxDashEntries) return {};
  double sum = 0;
  for (double d : dashes) {
    if (!std::isfinite(d) || d < 0) return {};
    sum += d;
  }
  if (!(sum > 0) || !std::isfinite(sum) || !std::isfinite(dash_phase)) return {};
  std::vector<double> out = dashes;
  // An odd list is doubled so that even indices are always on: {3, 1, 2} becomes {3, 1, 2, 3, 1,
  // 2}, with the sum doubled to match.
  if (out.size() % 2 == 1) {
    out.insert(out.end(), dashes.begin(), dashes.end());
    sum *= 2;
  }
  // Estimates the pieces as whole patterns times entries: length 100 with {3, 2} gives 100 / 5 * 2
  // = 40.
  if (std::isfinite(path_length) && path_length / sum * double(out.size()) > limits::kMaxDashSegments) return {};
  if (!std::isfinite(path_length)) return {};
  return out;
}

double Stroke::hairline_width() const {
  return std::isfinite(min_device_width) ? std::max(1.0, min_device_width) : 1.0;
}

Matrix Stroke::pen_matrix(const Matrix& m) const {
  const double floor = std::isfinite(min_device_width) ? min_device_width : 0.0;
  if (!(floor > 0) || !(width > 0) || !std::isfinite(width)) return m;
  // Singular vectors of m's linear part from the eigenvectors of its Gram matrix.
  const double p = m.a * m.a + m.b * m.b, q = m.a * m.c + m.b * m.d, r = m.c * m.c + m.d * m.d;
  // l1 and l2 are the squares of the largest and smallest stretch. The max with 0 keeps rounding
  // from handing sqrt a negative number.
  const double mid = (p + r) / 2, spread = std::sqrt(std::max(0.0, (p - r) * (p - r) / 4 + q * q));
  const double l1 = mid + spread, l2 = std::max(0.0, mid - spread);
  const double want = floor / width;  // the smallest stretch the pen may have
  if (!(l2 < want * want) || !std::isfinite(l1)) return m;
  const double theta = 0.5 * std::atan2(2 * q, p - r);
  const double cs = std::cos(theta), sn = std::sin(theta);
  // Stretch factors along v1 = (cs, sn) and v2 = (-sn, cs) in user space.
  const double s1 = std::sqrt(l1), s2 = std::sqrt(l2);
  // Only a direction that is too thin is widened. With scales 4 and 0.5, width 1 and a floor of 1,
  // k1 is 1 and k2 is 2, giving scales 4 and 1. A zero stretch stays at 1, as no factor could
  // widen it.
  const double k1 = s1 >= want ? 1.0 : (s1 > 0 ? want / s1 : 1.0);
  const double k2 = s2 >= want ? 1.0 : (s2 > 0 ? want / s2 : 1.0);
  // S = I + (k1 - 1) v1 v1' + (k2 - 1) v2 v2'
  const double sxx = 1 + (k1 - 1) * cs * cs + (k2 - 1) * sn * sn;
  const double sxy = (k1 - 1) * cs * sn - (k2 - 1) * cs * sn;
  const double syy = 1 + (k1 - 1) * sn * sn + (k2 - 1) * cs * cs;
  Matrix out = m * Matrix{sxx, sxy, sxy, syy, 0, 0};
  out.e = m.e;
  out.f = m.f;
  return out.is_finite() ? out : m;
}

Point Stroke::pen_extent(const Matrix& m) const {
  if (is_hairline()) return Point{hairline_width() / 2, hairline_width() / 2};
  const Matrix pen = pen_matrix(m);
  // A circle of radius width / 2 reaches that radius times the length of the matrix's x row (a, c)
  // along x, and of (b, d) along y.
  return Point{width / 2 * std::hypot(pen.a, pen.c), width / 2 * std::hypot(pen.b, pen.d)};
}

Rect Stroke::device_bounds(const Path& p, const Matrix& m) const {
  const Point e = pen_extent(m);
  const double join_k = join == Join::Miter ? std::max(1.0, miter_limit) : 1.0;
  const double k = std::max(join_k, cap == Cap::Square ? M_SQRT2 : 1.0);
  const Rect r = m.map_rect(p.bounds());
  // Width 2 under the identity with miter limit 4 grows each side by 1 * 4 + 1 = 5.
  return Rect{r.x0 - e.x * k - 1, r.y0 - e.y * k - 1, r.x1 + e.x * k + 1, r.y1 + e.y * k + 1};
}

Path dash_path(const Path& p, const std::vector<double>& intervals, double phase, double tolerance) {
  double total = 0;
  for (double d : intervals) total += d;
  if (intervals.empty() || !(total > 0) || !std::isfinite(total)) return p;
  double start = std::fmod(std::isfinite(phase) ? phase : 0.0, total);
  // fmod keeps the sign of phase: -1 with {3, 2} becomes 4, one unit into the gap.
  if (start < 0) start += total;
  Path out;
  std::vector<std::vector<Point>> dashes;
  auto dash_contour = [&](std::vector<Point>& contour, bool closed) {
    if (contour.size() < 2) return;
    if (closed && !(contour.back() == contour.front())) contour.push_back(contour.front());
    std::size_t k = 0;
    // The pattern restarts at the same phase for each contour.
    double left = start;
    while (left >= intervals[k]) {
      left -= intervals[k];
      k = (k + 1) % intervals.size();
    }
    double remain = intervals[k] - left;  // of the current interval
    // Parity decides on or off here, and each later interval flips it. The two agree across a wrap
    // only for an even count, which usable_dashes returns.
    bool on = k % 2 == 0;
    const bool starts_on = on;
    dashes.clear();
    if (on) dashes.push_back({contour.front()});
    for (std::size_t s = 0; s + 1 < contour.size(); ++s) {
      Point a = contour[s];
      const Point b = contour[s + 1];
      double len = std::hypot(b.x - a.x, b.y - a.y);
      // One segment may hold several cuts: length 10 with {3, 2} is cut at 3, 5 and 8. An interval
      // ending exactly at b is left with remain 0 and is switched on the next segment.
      while (len > remain) {
        const double t = remain / len;
        a = Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        len -= remain;
        if (on) dashes.back().push_back(a);
        else dashes.push_back({a});
        on = !on;
        k = (k + 1) % intervals.size();
        remain = intervals[k];
      }
      remain -= len;
      // The vertex joins the running dash, so a dash bends round corners.
      if (on) dashes.back().push_back(b);
    }
    // A closed contour that ends and begins inside dashes: the last dash runs into the first.
    if (closed && on && starts_on && dashes.size() > 1) {
      // The first dash's opening point is skipped, since the last dash already ends there.
      dashes.back().insert(dashes.back().end(), dashes.front().begin() + 1, dashes.front().end());
      dashes.front().swap(dashes.back());
      dashes.pop_back();
    }
    for (const auto& d : dashes) {
      if (d.size() < 2) continue;
      out.move_to(d[0].x, d[0].y);
      for (std::size_t j = 1; j < d.size(); ++j) out.line_to(d[j].x, d[j].y);
    }
  };
  const Path flat = p.flattened(tolerance);
  const auto& pts = flat.points();
  std::size_t i = 0;
  std::vector<Point> contour;
  for (Verb v : flat.verbs()) {
    if (v == Verb::Move) {
      dash_contour(contour, false);
      contour.assign(1, pts[i++]);
    } else if (v == Verb::Line) {
      contour.push_back(pts[i++]);
    } else if (v == Verb::Close) {
      dash_contour(contour, true);
      contour.clear();
    } else {
      i += v == Verb::Quad ? 2 : 3;  // none remain after flattening
    }
  }
  // An unclosed last contour has no later Move to send it off; after a Close the list is empty and
  // this does nothing.
  dash_contour(contour, false);
  out.set_fill_rule(p.fill_rule());
  return out;
}

}  // namespace gfx
