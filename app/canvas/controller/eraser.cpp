// The eraser: hovering highlights the annotation that a press would remove; pressing and
// dragging delete every annotation the pointer touches, one undo step each.
#include <algorithm>
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"

// Finds the annotation under the pointer, deletes it during a press or drag, and highlights it
// during a hover. Deleting and highlighting use the same document, hit test and tolerance, the
// document length of six view units, so the highlight matches what a press would target.
// eraser_press and eraser_drag call erase_at first and then update_eraser_hover, which looks again
// and stores the new target in the eraser record. The two draw methods only read that record.
double PdfCanvasController::eraser_tolerance() const {
  const velo::Point a = to_doc(velo::Point{0, 0}), b = to_doc(velo::Point{6, 0});
  const double d = std::fabs(b.x - a.x);
  return std::isfinite(d) && d > 1e-9 ? d : 6;
}

bool PdfCanvasController::erase_at(velo::Point p) {
  velo::Document* d = eraser_document();
  if (!d) return false;
  const auto hit = d->annotationShapeAtPointIfRead(p.x, p.y, eraser_tolerance());
  // The tests run in order, so the delete is tried only for a hit with a positive object number.
  // One call removes at most one annotation.
  if (!hit || hit->objNum <= 0 || !d->deleteAnnotation(hit->page, hit->objNum)) return false;
  notify_changed();
  return true;
}

namespace {

// Builds an event from a document point by mapping it back to the view, because the hover works
// from view positions. Fields not set here keep their defaults.
CanvasPointerEvent eraser_event_at(const PdfCanvasController& c, velo::Point p) {
  const velo::Point v = c.to_view(p);
  CanvasPointerEvent e;
  e.view_x = v.x;
  e.view_y = v.y;
  e.doc_x = p.x;
  e.doc_y = p.y;
  return e;
}

}  // namespace

// Press and drag refresh the hover after erasing, so the ring and the next target follow.
bool PdfCanvasController::eraser_press(velo::Point p) {
  if (!eraser_document()) return false;
  // Set even when the press hits nothing, so a drag can start on an empty place and erase what it
  // reaches later.
  eraser.erasing = true;
  erase_at(p);
  update_eraser_hover(eraser_event_at(*this, p));
  return true;
}

void PdfCanvasController::eraser_drag(velo::Point p) {
  if (!eraser.erasing) return;
  erase_at(p);
  update_eraser_hover(eraser_event_at(*this, p));
}

// The hover is left alone, so the ring and the highlight remain after the button goes up.
void PdfCanvasController::eraser_release() { eraser.erasing = false; }

void PdfCanvasController::update_eraser_hover(const CanvasPointerEvent& e) {
  velo::Document* d = eraser_document();
  if (!d) {
    clear_eraser_hover();
    return;
  }
  eraser.hover_active = true;
  eraser.hover_view_x = e.view_x;
  eraser.hover_view_y = e.view_y;
  const velo::Point p = to_doc(velo::Point{e.view_x, e.view_y});
  const auto hit = d->annotationShapeAtPointIfRead(p.x, p.y, eraser_tolerance());
  eraser.hover_hit = bool(hit);
  eraser.hover_rect = hit ? hit->rect : velo::Rect{};
  eraser.hover_kind = hit ? hit->shape : std::string();
  eraser.hover_line_width = hit ? hit->strokeWidth : 0;
  eraser.hover_filled = hit && hit->filled;
  const std::int64_t page = hit ? hit->page : -1, object = hit ? hit->objNum : 0;
  // The outline is read again only when the target changes, not on every pointer move. No hit
  // gives page -1 and object 0, the same as a fresh record, so moving over empty space reads
  // nothing.
  if (page != eraser.hover_page || object != eraser.hover_object) {
    eraser.hover_page = page;
    eraser.hover_object = object;
    eraser.outline.clear();
    eraser.outline_valid = false;
    if (hit) {
      // Sub-paths with fewer than two points are dropped, which is why draw_eraser_hover may read
      // sub[0] without a test. If none remain, outline_valid stays false and a simpler shape is
      // drawn.
      if (const auto lines = d->annotationOutlineIfRead(page, object))
        for (const std::vector<velo::Point>& line : *lines)
          if (line.size() >= 2) eraser.outline.push_back(line);
      eraser.outline_valid = !eraser.outline.empty();
    }
  }
  notify_changed();
}

void PdfCanvasController::clear_eraser_hover() {
  if (!eraser.hover_active && !eraser.hover_hit) return;
  // The record also carries the running gesture, so erasing has to outlive the reset; otherwise
  // clearing the hover in mid-drag would stop the erasing.
  const bool erasing = eraser.erasing;
  eraser = EraserState{};
  eraser.erasing = erasing;
  notify_changed();
}

void PdfCanvasController::draw_eraser_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!eraser.hover_hit || !eraser_document()) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const double border = eraser.hover_line_width;
  auto round_stroke = [](gfx::Color4f c, double width) {
    gfx::Paint p = gfx::Paint::stroked(c, width);
    p.stroke.cap = gfx::Cap::Round;
    p.stroke.join = gfx::Join::Round;
    return p;
  };
  const gfx::Paint halo = round_stroke(gfx::Color4f{0.95f, 0.3f, 0.25f, 0.35f}, 7 * px + std::max(px, border));
  const gfx::Paint line = round_stroke(gfx::Color4f{0.85f, 0.15f, 0.12f, 0.95f}, std::max({1.5 * px, px, border}));
  const gfx::Paint fill = gfx::Paint::fill(gfx::Color4f{0.95f, 0.3f, 0.25f, 0.18f});
  const gfx::Paint thin = gfx::Paint::stroked(gfx::Color4f{0.85f, 0.15f, 0.12f, 0.95f}, 1.5 * px);
  // "rect" matches none of the special cases below, so an unnamed kind ends at the rounded box, as
  // do ink, lines and quads without a usable outline.
  const std::string kind = eraser.hover_kind.empty() ? "rect" : eraser.hover_kind;
  gfx::Path outline;
  for (const std::vector<velo::Point>& sub : eraser.outline) {
    outline.move_to(sub[0].x, sub[0].y);
    for (size_t i = 1; i < sub.size(); ++i) outline.line_to(sub[i].x, sub[i].y);
    if (kind == "quads") outline.close();
  }
  if ((kind == "ink" || kind == "line") && eraser.outline_valid) {
    canvas.draw_path(outline, halo);
    canvas.draw_path(outline, line);
    return;
  }
  if (kind == "quads" && eraser.outline_valid) {
    canvas.draw_path(outline, fill);
    canvas.draw_path(outline, thin);
    return;
  }
  const velo::Rect& r = eraser.hover_rect;
  // Moves the path in by half the border on each side, to the middle of the stroke: a width of 100
  // with a border of 4 becomes 96, starting 2 further in. A border as wide as the shape leaves
  // nothing, and the rounded box is used.
  const gfx::Rect inset = gfx::Rect::xywh(r.x + border / 2, r.y + border / 2, r.width - border, r.height - border);
  if ((kind == "square" || kind == "circle") && inset.width() > 0 && inset.height() > 0) {
    gfx::Path shape;
    if (kind == "circle")
      shape.add_oval(inset);
    else
      shape.add_rect(inset);
    if (eraser.hover_filled) canvas.draw_path(shape, fill);
    canvas.draw_path(shape, halo);
    canvas.draw_path(shape, line);
    return;
  }
  if (!(r.width > 0) || !(r.height > 0)) return;
  // A rounded rectangle of radius 4 px.
  gfx::Path box;
  const double k = 4 * px, x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  // Half the shorter side limits the radius so that corners cannot overlap: with px 1, a 6 by 40
  // box gets 3 instead of 4.
  const double rr = std::min({k, r.width / 2, r.height / 2});
  box.move_to(x0 + rr, y0);
  box.line_to(x1 - rr, y0);
  box.quad_to(x1, y0, x1, y0 + rr);
  box.line_to(x1, y1 - rr);
  box.quad_to(x1, y1, x1 - rr, y1);
  box.line_to(x0 + rr, y1);
  box.quad_to(x0, y1, x0, y1 - rr);
  box.line_to(x0, y0 + rr);
  box.quad_to(x0, y0, x0 + rr, y0);
  box.close();
  canvas.draw_path(box, fill);
  canvas.draw_path(box, thin);
}

void PdfCanvasController::draw_eraser_cursor(gfx::Canvas& canvas, const gfx::Matrix&) {
  if (!eraser.hover_active || current_tool() != "pdferaser") return;
  // Position and radius are scaled by ui_scale() alone and the matrix is ignored, so zooming the
  // page does not resize the ring.
  const double s = ui_scale(), r = 7 * s;
  const double cx = eraser.hover_view_x * s, cy = eraser.hover_view_y * s;
  const gfx::Rect ring{cx - r, cy - r, cx + r, cy + r};
  // The wider light ring lies under the narrow dark one, which keeps the cursor visible on both
  // dark and light pages.
  canvas.draw_oval(ring, gfx::Paint::stroked(veloui::color_from_argb(0xEBFFFFFF), 2.5 * s));
  canvas.draw_oval(ring, gfx::Paint::stroked(veloui::color_from_argb(0xC8000000), 1 * s));
}
