// The eraser: hovering highlights the annotation that a press would remove; pressing and
// dragging delete every annotation the pointer touches, one undo step each.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"

double PdfCanvasController::eraser_tolerance() const {
  const velo::Point a = to_doc(velo::Point{0, 0}), b = to_doc(velo::Point{6, 0});
  const double d = std::fabs(b.x - a.x);
  return std::isfinite(d) && d > 1e-9 ? d : 6;
}

bool PdfCanvasController::erase_at(velo::Point p) {
  velo::Document* d = eraser_document();
  if (!d) return false;
  const auto hit = d->annotationShapeAtPoint(p.x, p.y, eraser_tolerance());
  if (!hit || hit->objNum <= 0 || !d->deleteAnnotation(hit->page, hit->objNum)) return false;
  notify_changed();
  return true;
}

bool PdfCanvasController::eraser_press(velo::Point p) {
  if (!eraser_document()) return false;
  eraser.erasing = true;
  erase_at(p);
  return true;
}

void PdfCanvasController::eraser_drag(velo::Point p) {
  if (eraser.erasing) erase_at(p);
}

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
  const auto hit = d->annotationShapeAtPoint(p.x, p.y, eraser_tolerance());
  eraser.hover_hit = bool(hit);
  eraser.hover_rect = hit ? hit->rect : velo::Rect{};
  eraser.hover_kind = hit ? hit->shape : std::string();
  eraser.hover_line_width = hit ? hit->strokeWidth : 0;
  eraser.hover_filled = hit && hit->filled;
  const std::int64_t page = hit ? hit->page : -1, object = hit ? hit->objNum : 0;
  if (page != eraser.hover_page || object != eraser.hover_object) {
    eraser.hover_page = page;
    eraser.hover_object = object;
    eraser.outline.clear();
    eraser.outline_valid = false;
    if (hit) {
      if (const auto lines = d->annotationOutline(page, object))
        for (const std::vector<velo::Point>& line : *lines)
          if (line.size() >= 2) eraser.outline.push_back(line);
      eraser.outline_valid = !eraser.outline.empty();
    }
  }
  notify_changed();
}

void PdfCanvasController::clear_eraser_hover() {
  if (!eraser.hover_active && !eraser.hover_hit) return;
  const bool erasing = eraser.erasing;
  eraser = EraserState{};
  eraser.erasing = erasing;
  notify_changed();
}

void PdfCanvasController::draw_eraser_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!eraser.hover_hit || !eraser_document()) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  gfx::Paint paint = gfx::Paint::stroked(gfx::Color4f{0.95f, 0.25f, 0.2f, 0.95f},
                                         std::max(2 * px, eraser.hover_line_width + 2 * px));
  paint.stroke.cap = gfx::Cap::Round;
  paint.stroke.join = gfx::Join::Round;
  gfx::Path path;
  if (eraser.outline_valid) {
    for (const std::vector<velo::Point>& line : eraser.outline) {
      path.move_to(line[0].x, line[0].y);
      for (size_t i = 1; i < line.size(); ++i) path.line_to(line[i].x, line[i].y);
      if (eraser.hover_kind == "quads") path.close();
    }
  } else {
    const velo::Rect& r = eraser.hover_rect;
    path.add_rect(gfx::Rect::xywh(r.x, r.y, r.width, r.height));
  }
  canvas.draw_path(path, paint);
}
