// Ink, line, circle and square drawing by a press-drag-release gesture, and the area mode the
// redaction commands arm to have a rectangle dragged out. The pen takes its colour and width
// from the user's settings.
#include <charconv>
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/pen_input.h"
#include "foundation/seams.h"
#include "foundation/settings.h"

namespace {

// Turns one press, drag and release into an annotation on the page, or into a rectangle for
// hooks.area_dragged while area_mode is on. press_stroke fills the shared stroke record,
// drag_stroke extends it, and release_stroke empties it and writes the result. draw_stroke_preview
// reads the same record to paint the unfinished shape. Drag and release refuse their events unless
// a press has set stroke.active. Nothing is added to the document before the release, so
// cancelling just resets the record.
constexpr double kShapeRed = 0.85, kShapeGreen = 0.1, kShapeBlue = 0.1, kShapeWidth = 2;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Orders the corners, so a drag may run in any direction: (50, 80) to (20, 100) gives x 20, y 80,
// width 30, height 20.
velo::Rect spanned(velo::Point a, velo::Point b) {
  return velo::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

}  // namespace

std::vector<velo::Point> smooth_stroke(const std::vector<velo::Point>& points) {
  if (points.size() < 3) return points;
  std::vector<velo::Point> out;
  // n points have n - 1 segments with two new points each, plus the two ends: exactly 2n.
  out.reserve(points.size() * 2);
  out.push_back(points.front());
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const velo::Point p = points[i], q = points[i + 1];
    // The points at a quarter and three quarters of each segment replace the inner corners. (0,0),
    // (8,0), (8,8) becomes (0,0), (2,0), (6,0), (8,2), (8,6), (8,8).
    out.push_back(velo::Point{0.75 * p.x + 0.25 * q.x, 0.75 * p.y + 0.25 * q.y});
    out.push_back(velo::Point{0.25 * p.x + 0.75 * q.x, 0.25 * p.y + 0.75 * q.y});
  }
  out.push_back(points.back());
  return out;
}

// Colour and width fall back separately: a malformed colour leaves the PenColor defaults, a
// malformed width gives 1.5.
PenColor read_pen_settings(double* width) {
  PenColor colour;
  const std::string hex = settings_read_string(std::string_view("LUMOPdfPenColor"), "");
  if (hex.size() == 7 && hex[0] == '#') {
    int v[6];
    bool ok = true;
    // The && stops reading at the first bad digit and leaves the rest of v unset, so v may be used
    // only when ok is true.
    for (int i = 0; i < 6; ++i) ok = ok && (v[i] = hex_digit(hex[size_t(i) + 1])) >= 0;
    if (ok) {
      colour.red = float((v[0] * 16 + v[1]) / 255.0);
      colour.green = float((v[2] * 16 + v[3]) / 255.0);
      colour.blue = float((v[4] * 16 + v[5]) / 255.0);
    }
  }
  if (width) {
    const std::string text = settings_read_string(std::string_view("LUMOPdfPenWidth"), "");
    double w = 0;
    if (!text.empty()) {
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), w);
      // The whole text has to be a number: "2.5px" stops early, becomes 0 and so ends as 1.5 in
      // the range check below.
      if (ec != std::errc() || end != text.data() + text.size()) w = 0;
    }
    *width = (w > 0.05 && w < 100) ? w : 1.5;
  }
  return colour;
}

bool PdfCanvasController::press_stroke(velo::Point p, double pressure) {
  velo::Document* d = stroke_document();
  if (!d) return false;
  const std::int64_t page = d->pageAtPoint(p.x, p.y);
  // A press outside the pages is still consumed, but stroke stays inactive, so the drags and the
  // release that follow are refused.
  if (page < 0) {
    stroke = StrokeGesture{};
    notify_changed();
    return true;
  }
  stroke = StrokeGesture{};
  stroke.page = page;
  stroke.start = stroke.current = p;
  stroke.points = {p};
  stroke.pressures = {pressure};
  stroke.active = true;
  notify_changed();
  return true;
}

bool PdfCanvasController::drag_stroke(velo::Point p, double pressure) {
  if (!stroke.active) return false;
  stroke.current = p;
  if (is_ink_tool(current_tool())) {
    const velo::Point last = stroke.points.back();
    const double dx = p.x - last.x, dy = p.y - last.y;
    // 2.25 is 1.5 squared. The distance runs from the last kept point, not from the last event, so
    // slow movement adds up until a point is stored. The pressure is stored under the same test to
    // stay in step with the points.
    if (dx * dx + dy * dy >= 2.25) {
      stroke.points.push_back(p);
      stroke.pressures.push_back(pressure);
    }
  }
  notify_changed();
  return true;
}

bool PdfCanvasController::release_stroke(velo::Point p, double pressure) {
  if (!stroke.active) return false;
  // The gesture is taken out of the record before the reset below; later redraws then no longer
  // show the preview.
  std::vector<velo::Point> points = std::move(stroke.points);
  std::vector<double> pressures = std::move(stroke.pressures);
  pressures.push_back(pressure);
  const std::int64_t page = stroke.page;
  const velo::Point start = stroke.start;
  stroke = StrokeGesture{};
  stroke.current = p;
  if (area_mode) {
    // Area mode lasts for one drag. It is cleared before the hook runs, so a hook that arms it
    // again is not undone here.
    area_mode = false;
    const velo::Rect r = spanned(start, p);
    notify_changed();
    // A drag of one unit or less in either direction ends area mode without calling the hook.
    if (page >= 0 && r.width > 1 && r.height > 1 && hooks.area_dragged)
      hooks.area_dragged(page, CanvasRect{r.x, r.y, r.width, r.height});
    return true;
  }
  velo::Document* d = stroke_document();
  if (!d || page < 0) {
    notify_changed();
    return true;
  }
  const std::string tool = current_tool();
  if (is_ink_tool(tool)) {
    if (!(points.size() >= 2 && points.back().x == p.x)) points.push_back(p);
    // A click without a drag arrives here with its press point and its release point, so it is
    // still passed on as a two-point ink stroke.
    if (points.size() >= 2) {
      double width = kShapeWidth;
      PenColor colour{float(kShapeRed), float(kShapeGreen), float(kShapeBlue)};
      // The other ink tools keep the fixed colour and width and their unsmoothed points.
      if (tool == "pdfpen") {
        colour = read_pen_settings(&width);
        points = smooth_stroke(points);
      }
      width *= veloui::mean_pressure_width_factor(pressures);
      d->addInkOnPage(page, points, colour.red, colour.green, colour.blue, width);
    }
  } else if (tool == "pdfline") {
    d->addLineOnPage(page, start.x, start.y, p.x, p.y, kShapeRed, kShapeGreen, kShapeBlue, kShapeWidth);
  } else if (tool == "pdfcircle") {
    d->addCircleOnPage(page, start.x, start.y, p.x, p.y, kShapeRed, kShapeGreen, kShapeBlue, kShapeWidth);
  } else {
    d->addSquareOnPage(page, start.x, start.y, p.x, p.y, kShapeRed, kShapeGreen, kShapeBlue, kShapeWidth);
  }
  notify_changed();
  // Reached only after the drawing branches; the area drag and the case without a document or page
  // have returned earlier.
  veloui::run_edit_listeners();
  return true;
}

void PdfCanvasController::cancel_stroke() {
  stroke = StrokeGesture{};
  notify_changed();
}

void PdfCanvasController::set_area_mode(bool on) {
  if (area_mode == on) return;
  area_mode = on;
  // Without this reset, a rectangle half dragged when the mode goes off would be released as a
  // drawing of the current tool.
  if (!on && stroke.active) stroke = StrokeGesture{};
  notify_changed();
}

void PdfCanvasController::draw_stroke_preview(gfx::Canvas& canvas, const gfx::Matrix&) {
  if (!stroke.active) return;
  const std::string tool = current_tool();
  gfx::Paint paint = gfx::Paint::stroked(gfx::Color4f{float(kShapeRed), float(kShapeGreen), float(kShapeBlue), 1}, 2);
  paint.stroke.cap = gfx::Cap::Round;
  paint.stroke.join = gfx::Join::Round;
  if (tool == "pdfpen") {
    double width = 1.5;
    const PenColor c = read_pen_settings(&width);
    paint.color = gfx::Color4f{c.red, c.green, c.blue, 1};
    paint.stroke.width = width;
  }
  const velo::Rect r = spanned(stroke.start, stroke.current);
  const gfx::Rect box = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  gfx::Path path;
  // Area mode is tested before the tool, as in release_stroke, so the preview is the dragged
  // rectangle whatever tool is current.
  if (area_mode) {
    canvas.draw_rect(box, gfx::Paint::fill(gfx::Color4f{0, 0, 0, 0.55f}));
    paint.color = gfx::Color4f{0, 0, 0, 1};
    path.add_rect(box);
  } else if (is_ink_tool(tool)) {
    if (stroke.points.size() < 2) return;
    // The pen preview gets the same smoothing as the stored stroke. The pressure factor is applied
    // only at release, so the final width can differ from the one shown.
    const std::vector<velo::Point> pts = tool == "pdfpen" ? smooth_stroke(stroke.points) : stroke.points;
    path.move_to(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].x, pts[i].y);
  } else if (tool == "pdfline") {
    path.move_to(stroke.start.x, stroke.start.y);
    path.line_to(stroke.current.x, stroke.current.y);
  } else if (tool == "pdfcircle") {
    path.add_oval(box);
  } else {
    path.add_rect(box);
  }
  canvas.draw_path(path, paint);
}
