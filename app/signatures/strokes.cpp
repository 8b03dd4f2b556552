/*
 * Turns pointer events into strokes and strokes into ink. Each event is scaled to pad units and
 * stamped with the steady clock, then grows the state's current stroke, which moves to the
 * finished list on release or cancel. Drawing works from a plain list of strokes and keeps nothing
 * between calls, so the PNG rendering reuses it after measuring the points and shifting the canvas
 * to their corner.
 */
#include "app/signatures/strokes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "app/signatures/glyph_text.h"
#include "app/signatures/limits.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/sheet_states.h"
#include "foundation/pen_input.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

constexpr double kMinPointDistance = 1.5;
constexpr double kDotRadius = kStrokeWidth / 2;
// At the base width a line reaches 1.375 units past its points; the rest of the 4.125 leaves room
// for curves that swing outside them.
constexpr double kRenderMargin = 1.5 * kStrokeWidth;
constexpr double kPressureMode = 0.999;

// Segment i of a Catmull-Rom spline through the points, ends repeated.
void add_segment(gfx::Path& path, const Stroke& s, std::size_t i) {
  // Needs i + 1 < n and a path already standing at point i. With x values 0, 6, 12, 18 and i = 1,
  // the control points lie at 6 + 12/6 = 8 and 12 - 12/6 = 10.
  const std::size_t n = s.size();
  const StrokePoint& p0 = s[i == 0 ? 0 : i - 1];
  const StrokePoint& p1 = s[i];
  const StrokePoint& p2 = s[i + 1];
  const StrokePoint& p3 = s[i + 2 < n ? i + 2 : n - 1];
  path.cubic_to(p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6, p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6,
                p2.x, p2.y);
}

void finish_stroke(SigDrawSheetState& state) {
  if (!state.current.empty()) state.strokes.push_back(state.current);
  state.current.clear();
  state.drawing = false;
}

}  // namespace

bool add_stroke_point(Stroke* stroke, const StrokePoint& point) {
  if (!stroke) return false;
  if (!stroke->empty() &&
      std::hypot(point.x - stroke->back().x, point.y - stroke->back().y) < kMinPointDistance)
    return false;
  stroke->push_back(point);
  return true;
}

bool handle_draw_pointer(SigDrawSheetState* state, int action, double x, double y, double element_width,
                         double element_height, double pressure) {
  if (!state) return false;
  StrokePoint p;
  // In an element 1040 wide, x = 260 becomes 130 pad units. An element without a size leaves the
  // position unscaled instead of dividing by zero.
  p.x = element_width > 0 ? x * kPadWidth / element_width : x;
  p.y = element_height > 0 ? y * kPadHeight / element_height : y;
  p.t = double(steady_milliseconds()) / 1000.0;
  p.pressure = pressure;
  switch (action) {
    case 0:
      state->drawing = true;
      // A press during an unfinished stroke discards that stroke's points.
      state->current.clear();
      state->current.push_back(p);
      return true;
    // A move too short to add a point returns false, which saves a repaint.
    case 1: return state->drawing && add_stroke_point(&state->current, p);
    case 2:
      if (!state->drawing) return false;
      // The result is ignored: the stroke ends even when the release lies too near the last point
      // to be added.
      add_stroke_point(&state->current, p);
      finish_stroke(*state);
      return true;
    case 3:
      if (!state->drawing) return false;
      finish_stroke(*state);
      return true;
    default: return false;
  }
}

void draw_strokes(gfx::Canvas* canvas, const std::vector<Stroke>& strokes, std::uint32_t argb) {
  if (!canvas) return;
  gfx::Paint line = gfx::Paint::stroked(sig_colour(argb), kStrokeWidth);
  line.stroke.cap = gfx::Cap::Round;
  line.stroke.join = gfx::Join::Round;
  const gfx::Paint dot = gfx::Paint::fill(sig_colour(argb));
  // Decided over all strokes together, so one light pen point switches every stroke of two or more
  // points to segment-wise widths.
  bool pressure_mode = false;
  for (const Stroke& s : strokes)
    for (const StrokePoint& p : s) pressure_mode = pressure_mode || p.pressure < kPressureMode;
  for (const Stroke& s : strokes) {
    if (s.empty()) continue;
    if (s.size() == 1) {
      canvas->draw_oval(gfx::Rect{s[0].x - kDotRadius, s[0].y - kDotRadius, s[0].x + kDotRadius, s[0].y + kDotRadius},
                        dot);
      continue;
    }
    if (!pressure_mode) {
      gfx::Path path;
      path.move_to(s[0].x, s[0].y);
      if (s.size() == 2)
        path.line_to(s[1].x, s[1].y);
      else
        for (std::size_t i = 0; i + 1 < s.size(); ++i) add_segment(path, s, i);
      canvas->draw_path(path, line);
      continue;
    }
    // A path has one width, so each segment becomes a path of its own; the round caps cover the
    // seams between differing widths.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      gfx::Path path;
      path.move_to(s[i].x, s[i].y);
      if (s.size() == 2)
        path.line_to(s[1].x, s[1].y);
      else
        add_segment(path, s, i);
      gfx::Paint segment = line;
      segment.stroke.width = kStrokeWidth * pressure_width_factor((s[i].pressure + s[i + 1].pressure) / 2);
      canvas->draw_path(path, segment);
    }
  }
}

bool render_strokes_png(const std::vector<Stroke>& strokes, double scale, std::string* png) {
  if (!png || strokes.empty() || !(scale > 0)) return false;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Stroke& s : strokes)
    for (const StrokePoint& p : s) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  // With no points in any stroke the infinite start values remain, and this test fails.
  if (!(x1 >= x0) || !(y1 >= y0)) return false;
  // A single dot at scale 2 needs 8.25 x 2 = 16.5, so 17 pixels each way. Size and limit are
  // tested as double because an oversized value could not be converted to int.
  const double w = std::ceil((x1 - x0 + 2 * kRenderMargin) * scale);
  const double h = std::ceil((y1 - y0 + 2 * kRenderMargin) * scale);
  if (!std::isfinite(w) || !std::isfinite(h) || std::max(w, 1.0) * std::max(h, 1.0) > double(limits::kSignatureMaxPixels))
    return false;
  const int width = std::max(1, int(w)), height = std::max(1, int(h));
  std::unique_ptr<gfx::RasterSurface> surface;
  try {
    surface = gfx::RasterSurface::make(width, height);
  } catch (const std::bad_alloc&) {
  }
  if (!surface) return false;
  gfx::Canvas& canvas = surface->canvas();
  canvas.scale(scale, scale);
  // Applied after the scale, so the shift is in stroke units: the leftmost point lands 4.125 x
  // scale pixels from the edge.
  canvas.translate(-(x0 - kRenderMargin), -(y0 - kRenderMargin));
  draw_strokes(&canvas, strokes, 0xFF000000u);
  return encode_png_pixmap(SigPixmap{surface->pixels(), width, height, std::size_t(surface->stride()), true}, png);
}

}  // namespace veloui
