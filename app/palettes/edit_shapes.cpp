// Shared DIP geometry of the editing palettes.
#include "app/palettes/edit_shapes.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/overlay.h"
#include "app/palettes/kit.h"

namespace veloui {

// Builds gfx paths and fills from geometry given in DIPs: each helper multiplies its coordinates
// by the scale on the way into the path or rectangle, so callers never convert to pixels
// themselves. Composite shapes rest on the simpler ones: a line is a two-point polyline, and the
// bin is lines plus an open polyline. Paints passed in are used as they are, so stroke widths are
// the caller's to scale. The helpers keep no state and need no order of calls.
gfx::Color4f argb_color(std::uint32_t argb) { return color_from_argb(argb); }

void separator_line(gfx::Canvas& canvas, double scale, double y, double x0, double x1, std::uint32_t color) {
  // The height is in DIPs: at scale 0.5 it becomes 2 DIPs, which is one device pixel. A scale of
  // zero or less skips the division and gives 1.
  const double h = scale > 0 ? std::max(1.0, 1.0 / scale) : 1.0;
  fill_rect(canvas, scale, x0, y, x1 - x0, h, color);
}

gfx::Path dip_polyline(double scale, std::initializer_list<DipPoint> points, bool closed) {
  gfx::Path p;
  bool first = true;
  for (const DipPoint& pt : points) {
    if (first)
      p.move_to(pt.first * scale, pt.second * scale);
    else
      p.line_to(pt.first * scale, pt.second * scale);
    first = false;
  }
  if (closed) p.close();
  return p;
}

void stroke_dip_line(gfx::Canvas& canvas, double scale, double x0, double y0, double x1, double y1,
                     const gfx::Paint& paint) {
  canvas.draw_path(dip_polyline(scale, {{x0, y0}, {x1, y1}}), paint);
}

void add_dip_arc(gfx::Path& path, double scale, double cx, double cy, double rx, double ry, double start, double sweep,
                 bool continue_contour) {
  constexpr double kPi = 3.14159265358979323846;
  // Each Bezier piece covers at most 90 degrees, which keeps the curve close to the ellipse: a
  // sweep of 200 gives three pieces of about 66.7. A zero sweep still gives one piece, so the
  // division below is defined.
  const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0)));
  const double step = sweep / pieces * kPi / 180.0;
  double a = start * kPi / 180.0;
  // Control-arm length as a fraction of the radius, about 0.552 for a quarter turn. It takes the
  // sign of the step, so negative sweeps need no case of their own.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto at = [&](double angle, double* x, double* y) {
    *x = (cx + rx * std::cos(angle)) * scale;
    *y = (cy + ry * std::sin(angle)) * scale;
  };
  double x0, y0;
  at(a, &x0, &y0);
  if (continue_contour)
    path.line_to(x0, y0);
  else
    path.move_to(x0, y0);
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    double x3, y3;
    at(b, &x3, &y3);
    const double x1 = x0 - k * rx * std::sin(a) * scale, y1 = y0 + k * ry * std::cos(a) * scale;
    const double x2 = x3 + k * rx * std::sin(b) * scale, y2 = y3 - k * ry * std::cos(b) * scale;
    path.cubic_to(x1, y1, x2, y2, x3, y3);
    a = b;
    x0 = x3;
    y0 = y3;
  }
}

void fill_dip_circle(gfx::Canvas& canvas, double scale, double cx, double cy, double r, std::uint32_t color) {
  canvas.draw_oval(gfx::Rect{(cx - r) * scale, (cy - r) * scale, (cx + r) * scale, (cy + r) * scale},
                   gfx::Paint::fill(argb_color(color)));
}

void stroke_dip_circle(gfx::Canvas& canvas, double scale, double cx, double cy, double r, const gfx::Paint& paint) {
  gfx::Path p;
  p.add_oval(gfx::Rect{(cx - r) * scale, (cy - r) * scale, (cx + r) * scale, (cy + r) * scale});
  canvas.draw_path(p, paint);
}

void draw_bin_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, std::uint32_t color,
                      bool ribs) {
  const gfx::Paint p = icon_stroke_paint(color, scale, 1.2);
  const double h = size / 2, g = 0.44 * size, lid = cy - 0.55 * h;
  stroke_dip_line(canvas, scale, cx - g, lid, cx + g, lid, p);
  stroke_dip_line(canvas, scale, cx - 0.42 * g, lid - 0.28 * h, cx + 0.42 * g, lid - 0.28 * h, p);
  // Left open on purpose of shape: the lid line already closes the top.
  canvas.draw_path(dip_polyline(scale, {{cx - 0.82 * g, lid}, {cx - 0.62 * g, cy + h}, {cx + 0.62 * g, cy + h}, {cx + 0.82 * g, lid}}), p);
  if (ribs)
    for (double e : {-1.0, 1.0})
      stroke_dip_line(canvas, scale, cx + e * 0.28 * g, lid + 0.3 * h, cx + e * 0.24 * g, cy + 0.72 * h, p);
}

}  // namespace veloui
