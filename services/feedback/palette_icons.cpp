// The feedback palette's shapes: rounded boxes, arcs and the icons, as gfx paths.
#include <cmath>

#include "services/feedback/palette_shapes.h"
#include "services/feedback/palette_view.h"

namespace veloui {

namespace shapes {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The top byte is alpha: 0xFFFF9500 gives red 1, green 149/255 (about 0.58), blue 0 and alpha 1.
gfx::Color4f color_of(std::uint32_t argb) {
  return gfx::Color4f{float((argb >> 16) & 255) / 255.f, float((argb >> 8) & 255) / 255.f, float(argb & 255) / 255.f,
                      float(argb >> 24) / 255.f};
}

// `alpha` must be 0 to 255; 256 would shift out of the word and leave 0. For example, 0xFF0A84FF
// with alpha 23 becomes 0x170A84FF.
std::uint32_t with_alpha(std::uint32_t argb, int alpha) { return (std::uint32_t(alpha) << 24) | (argb & 0xFFFFFF); }

void add_arc(gfx::Path& path, double cx, double cy, double r, double start_deg, double sweep_deg, bool connect) {
  // One cubic follows a circle closely up to a quarter turn, so the sweep is cut into pieces of at
  // most 90 degrees: 270 gives 3, -180 gives 2. The 1e-9 stops rounding from adding a piece, and
  // the minimum of 1 keeps a zero sweep from dividing by zero.
  const int segments = std::max(1, int(std::ceil(std::fabs(sweep_deg) / 90.0 - 1e-9)));
  const double step = sweep_deg / segments * kDegree;
  double a0 = start_deg * kDegree;
  const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
  if (connect) path.line_to(x0, y0);
  else path.move_to(x0, y0);
  for (int i = 0; i < segments; ++i) {
    const double a1 = a0 + step;
    // The handle length as a fraction of the radius, about 0.5523 for a quarter turn. It takes the
    // sign of the step, which turns the handles round for counter-clockwise arcs.
    const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
    const double px = cx + r * std::cos(a0), py = cy + r * std::sin(a0);
    const double qx = cx + r * std::cos(a1), qy = cy + r * std::sin(a1);
    // Each control point lies on the circle's tangent at its end of the piece, so neighbouring
    // pieces join without a corner.
    path.cubic_to(px - k * r * std::sin(a0), py + k * r * std::cos(a0), qx + k * r * std::sin(a1),
                  qy - k * r * std::cos(a1), qx, qy);
    a0 = a1;
  }
}

// The radius is held to half the shorter side, so the corners can't overlap: a 28 by 22 box asked
// for 14 gets 11. With nothing left to round it is a plain rectangle.
gfx::Path round_rect_path(double x, double y, double w, double h, double radius) {
  gfx::Path p;
  const double r = std::max(0.0, std::min(radius, std::min(w, h) / 2));
  if (r <= 0) {
    p.add_rect(gfx::Rect::xywh(x, y, w, h));
    return p;
  }
  // Clockwise from the top of the upper right corner. Joining each arc to the previous one with a
  // line draws the right, bottom and left edges, and close() adds the top one, so the order of the
  // four arcs matters.
  add_arc(p, x + w - r, y + r, r, -90, 90, false);
  add_arc(p, x + w - r, y + h - r, r, 0, 90, true);
  add_arc(p, x + r, y + h - r, r, 90, 90, true);
  add_arc(p, x + r, y + r, r, 180, 90, true);
  p.close();
  return p;
}

void fill(gfx::Canvas& c, const gfx::Path& p, std::uint32_t argb) {
  if (argb >> 24) c.draw_path(p, gfx::Paint::fill(color_of(argb)));
}

void stroke(gfx::Canvas& c, const gfx::Path& p, std::uint32_t argb, double width) {
  if (!(argb >> 24)) return;
  gfx::Paint paint = gfx::Paint::stroked(color_of(argb), width);
  paint.stroke.cap = gfx::Cap::Round;
  paint.stroke.join = gfx::Join::Round;
  c.draw_path(p, paint);
}

void round_rect(gfx::Canvas& c, double scale, double x, double y, double w, double h, double radius,
                std::uint32_t fill_argb, std::uint32_t stroke_argb) {
  const gfx::Path p = round_rect_path(x, y, w, h, radius);
  fill(c, p, fill_argb);
  // One device pixel at least (the canvas is already scaled by `scale`).
  stroke(c, p, stroke_argb, std::max(scale, 1.0) / std::max(scale, 1e-6));
}

gfx::Path line(double x0, double y0, double x1, double y1) {
  gfx::Path p;
  p.move_to(x0, y0);
  p.line_to(x1, y1);
  return p;
}

void dot(gfx::Canvas& c, double cx, double cy, double r, std::uint32_t argb) {
  gfx::Path p;
  p.add_oval(gfx::Rect::xywh(cx - r, cy - r, 2 * r, 2 * r));
  fill(c, p, argb);
}

}  // namespace shapes

using namespace shapes;

// The tail is a second closed figure, a triangle with its base half a unit inside the body's lower
// edge. It hangs 0.28 h below the body, so a bubble with h = 10 needs 12.8 of height.
gfx::Path feedback_bubble_path(double x, double y, double w, double h, bool tail_right) {
  gfx::Path p = round_rect_path(x, y, w, h, 0.3 * h);
  const double tx = x + (tail_right ? 0.75 : 0.25) * w;
  p.move_to(tx - 0.1 * w, y + h - 0.5);
  p.line_to(tail_right ? tx + 0.18 * w : tx - 0.18 * w, y + h + 0.28 * h);
  p.line_to(tx + 0.12 * w, y + h - 0.5);
  p.close();
  return p;
}

// The two bubbles are each 0.62 s wide and the front one starts at 0.38 s, so together they span
// exactly s. The outline form returns early and ignores `mark`.
void feedback_draw_chat_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb, bool filled, bool mark) {
  const gfx::Path back = feedback_bubble_path(x, y + 0.16 * s, 0.62 * s, 0.46 * s, false);
  const gfx::Path front = feedback_bubble_path(x + 0.38 * s, y, 0.62 * s, 0.46 * s, true);
  if (!filled) {
    stroke(c, back, argb, 0.9);
    stroke(c, front, argb, 0.9);
    return;
  }
  fill(c, back, argb);
  fill(c, front, argb);
  // Both bubbles have the same colour; this light edge is what separates the front one from the
  // back one.
  stroke(c, front, with_alpha(0xFFFFFFFF, 230), 0.8);
  if (mark) {
    // The middle of the front bubble, at 0.69 s. The bar and the dot are placed by fractions of
    // the body's height, leaving out the tail.
    const double fx = x + 0.38 * s + 0.31 * s, bh = 0.46 * s;
    stroke(c, line(fx, y + 0.2 * bh, fx, y + 0.62 * bh), 0xFFFFFFFF, 1.3);
    dot(c, fx, y + 0.78 * bh, 0.8, 0xFFFFFFFF);
  }
}

// The board sits 0.06 s left of centre because the sheet sticks out on the right: it starts at
// 0.35 of the board's width and is 0.75 wide, so it ends at 1.10.
void feedback_draw_clipboard_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb) {
  const double bw = 0.62 * s, bh = 0.8 * s;
  const double bl = cx - 0.31 * s - 0.06 * s, bt = cy - 0.4 * s;
  stroke(c, round_rect_path(bl, bt, bw, bh, 1.5), argb, 1);
  stroke(c, round_rect_path(bl + 0.3 * bw, bt - 0.06 * s, 0.4 * bw, 0.14 * s, 1), argb, 1);
  const gfx::Path sheet = round_rect_path(bl + 0.35 * bw, bt + 0.35 * bh, 0.75 * bw, 0.72 * bh, 1);
  fill(c, sheet, with_alpha(argb, 38));
  stroke(c, sheet, argb, 1);
}

// One continuous wire built upright around the origin, so that the turn by -40 degrees leaves its
// centre in place. Each arc starts where the previous line ended; changing one of the 0.32 L or
// 0.18 L pairs on one side would make add_arc draw a slanted joining line.
void feedback_draw_paperclip_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb) {
  const double L = 0.9 * s, D = 0.42 * s;
  gfx::Path p;
  p.move_to(-D / 2, -0.15 * L);
  p.line_to(-D / 2, 0.32 * L);
  add_arc(p, 0, 0.32 * L, D / 2, 180, -180, true);
  p.line_to(D / 2, -0.32 * L);
  add_arc(p, 0, -0.32 * L, D / 2, 0, -180, true);
  p.line_to(-D / 2, 0.18 * L);
  add_arc(p, -D / 4, 0.18 * L, D / 4, 180, -180, true);
  p.line_to(0, -0.1 * L);
  const double a = -40 * kDegree;
  gfx::Matrix m = gfx::Matrix::translate(cx, cy);
  m = m * gfx::Matrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
  stroke(c, p.transformed(m), argb, 1.1);
}

// The page is centred in the s by s box with its upper right corner cut off.
void feedback_draw_file_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb, bool zipper) {
  const double pw = 0.7 * s, ph = 0.9 * s, px = x + (s - pw) / 2, py = y + (s - ph) / 2, cut = 0.22 * s;
  gfx::Path page;
  page.move_to(px, py);
  page.line_to(px + pw - cut, py);
  page.line_to(px + pw, py + cut);
  page.line_to(px + pw, py + ph);
  page.line_to(px, py + ph);
  page.close();
  stroke(c, page, argb, 1);
  if (!zipper) return;
  const double mid = px + pw / 2;
  // The teeth alternate between the two sides of the middle line, from 0.3 to 0.75 of the page's
  // height. Their size of 1.2 is fixed and doesn't grow with `s`.
  for (int k = 0; k < 4; ++k) {
    gfx::Path tooth;
    tooth.add_rect(gfx::Rect::xywh(mid - 1.2 + (k % 2 ? 1.2 : 0), py + 0.3 * ph + k * 0.15 * ph, 1.2, 1.2));
    fill(c, tooth, argb);
  }
}

// The arc runs from -60 to 240 degrees, leaving a gap of 60. The arrow's tip is the arc's starting
// point, so the -60 is repeated in px and py and must change with it.
void feedback_draw_retry_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb) {
  const double r = 0.36 * s;
  gfx::Path p;
  add_arc(p, cx, cy, r, -60, 300, false);
  const double px = cx + r * std::cos(-60 * kDegree), py = cy + r * std::sin(-60 * kDegree);
  p.move_to(px - 0.18 * s, py - 0.02 * s);
  p.line_to(px, py);
  p.line_to(px - 0.02 * s, py + 0.2 * s);
  stroke(c, p, argb, 1.1);
}

// The half circle's centre is `f` above the lower line, so at 90 degrees it starts on that line
// and at -90 it ends 2 f higher. The arrow's arms end 0.16 s above and below the line.
void feedback_draw_restore_icon(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb) {
  const double g = cy + 0.12 * s, f = 0.22 * s;
  gfx::Path p;
  p.move_to(cx - 0.3 * s, g);
  p.line_to(cx + 0.1 * s, g);
  add_arc(p, cx + 0.1 * s, g - f, f, 90, -180, true);
  p.line_to(cx - 0.1 * s, g - 2 * f);
  p.move_to(cx - 0.14 * s, cy - 0.04 * s);
  p.line_to(cx - 0.3 * s, g);
  p.line_to(cx - 0.14 * s, cy + 0.28 * s);
  stroke(c, p, argb, 1.1);
}

// The bar and dot are white whatever `argb` is, so the triangle needs a colour that contrasts with
// white.
void feedback_draw_warning_icon(gfx::Canvas& c, double x, double y, double s, std::uint32_t argb) {
  gfx::Path t;
  t.move_to(x + s / 2, y);
  t.line_to(x + s, y + 0.92 * s);
  t.line_to(x, y + 0.92 * s);
  t.close();
  fill(c, t, argb);
  stroke(c, line(x + s / 2, y + 0.32 * s, x + s / 2, y + 0.62 * s), 0xFFFFFFFF, 1.2);
  dot(c, x + s / 2, y + 0.76 * s, 0.7, 0xFFFFFFFF);
}

// `s` is the full width and height of the cross, before the round caps are added.
void feedback_draw_close_mark(gfx::Canvas& c, double cx, double cy, double s, std::uint32_t argb) {
  gfx::Path p = line(cx - s / 2, cy - s / 2, cx + s / 2, cy + s / 2);
  p.move_to(cx + s / 2, cy - s / 2);
  p.line_to(cx - s / 2, cy + s / 2);
  stroke(c, p, argb, 1.2);
}

}  // namespace veloui
