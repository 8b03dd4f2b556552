// What lies under the canvas pointer: the page, the annotation by its box or by its drawn
// shape, a selected annotation's outline, the note icon, and the text box with its style.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "document/annot_hit.h"
#include "document/annotations.h"

namespace velo {

namespace {

// An annotation's box on the canvas; no value without a positive width and height.
std::optional<Rect> annot_canvas_box(const Matrix& m, const pdfp::PagePlacement& p, const std::array<double, 4>& r) {
  const double x0 = m.map_x(r[0], r[1]) + p.x, y0 = m.map_y(r[0], r[1]) + p.y;
  const double x1 = m.map_x(r[2], r[3]) + p.x, y1 = m.map_y(r[2], r[3]) + p.y;
  const Rect box{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
  if (!(box.width > 0 && box.height > 0)) return std::nullopt;
  return box;
}

bool box_holds(const Rect& b, double x, double y) {
  return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
}

AnnotationHit annotation_hit_of(std::int64_t page, const pdfm::AnnotRecord& a, const Rect& box) {
  AnnotationHit hit;
  hit.page = page;
  hit.objNum = a.object_number;
  hit.cls = annotation_class_name(a.kind);
  hit.minted = a.minted;
  hit.rect = box;
  hit.contents = a.contents;
  return hit;
}

double matrix_scale(const Matrix& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

}  // namespace

std::int64_t Document::pageAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return -1;
  std::lock_guard lock(*documentMutex);
  return pdfp::placement_at_point(pagePlacements, x, y);
}

std::optional<AnnotationHit> Document::annotationAtPoint(double x, double y, bool includeTextMarkups) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  std::optional<AnnotationHit> hit;
  for (const pdfm::AnnotRecord& a : pdfm::list_annotations(*pdfDoc, p.page)) {
    if (a.kind == pdfm::AnnotTextMarkup && !includeTextMarkups) continue;
    const std::optional<Rect> box = annot_canvas_box(m, p, a.rect);
    if (box && box_holds(*box, x, y)) hit = annotation_hit_of(at, a, *box);
  }
  return hit;
}

std::optional<AnnotationHit> Document::annotationShapeAtPoint(double x, double y, double tolerance) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  tolerance = std::max(tolerance, 0.0);
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  const double scale = matrix_scale(m);
  const std::vector<pdfm::MarkupRow> markups = pdfm::read_markups(*pdfDoc, p.page);
  const std::vector<pdfm::TextMarkupRow> textMarkups = pdfm::read_text_markups(*pdfDoc, p.page);
  std::optional<AnnotationHit> hit;
  for (const pdfm::AnnotRecord& a : pdfm::list_annotations(*pdfDoc, p.page)) {
    const std::optional<Rect> box = annot_canvas_box(m, p, a.rect);
    if (!box) continue;
    const AnnotHitShape shape = annot_hit_shape(a, markups, textMarkups, m, p.x, p.y, scale);
    const double margin = std::max(shape.strokeWidth / 2, 0.0) + tolerance;
    const Rect grown{box->x - margin, box->y - margin, box->width + 2 * margin, box->height + 2 * margin};
    if (!rect_contains(grown, x, y) || !shape.hits(*box, x, y, tolerance)) continue;
    hit = annotation_hit_of(at, a, *box);
    hit->shape = annot_shape_name(shape.kind);
    hit->strokeWidth = shape.strokeWidth;
    hit->filled = shape.filled;
  }
  return hit;
}

std::optional<std::vector<std::vector<Point>>> Document::annotationOutline(std::int64_t page, std::int64_t objNum) {
  if (!pdfDoc || !documentMutex || objNum <= 0 || page < 0) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  if (std::uint64_t(page) >= pagePlacements.size()) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(page)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, p.page);
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const pdfm::AnnotRecord& a) { return a.object_number == objNum; });
  if (it == records.end()) return std::nullopt;
  const AnnotHitShape shape = annot_hit_shape(*it, pdfm::read_markups(*pdfDoc, p.page),
                                              pdfm::read_text_markups(*pdfDoc, p.page), m, p.x, p.y, matrix_scale(m));
  if (shape.paths.empty()) return std::nullopt;
  std::vector<std::vector<Point>> out;
  for (const std::vector<double>& path : shape.paths) {
    std::vector<Point>& line = out.emplace_back();
    for (std::size_t i = 0; i + 1 < path.size(); i += 2) line.push_back(Point{path[i], path[i + 1]});
  }
  return out;
}

std::optional<NoteHit> Document::noteAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  std::optional<NoteHit> hit;
  for (const pdfm::NoteRow& n : pdfm::read_notes(*pdfDoc, p.page)) {
    const std::optional<Rect> box = annot_canvas_box(m, p, n.rect);
    if (box && box_holds(*box, x, y)) hit = NoteHit{at, n.object_number, *box};
  }
  return hit;
}

bool Document::textBoxInfo(int objNum, std::int64_t page, TextBoxStyle* out) {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  if (record < 0) return false;
  for (const pdfm::TextBoxRow& t : pdfm::read_text_boxes(*pdfDoc, record)) {
    if (t.object_number != objNum) continue;
    if (out) {
      out->fontSize = t.font_size;
      out->fontFamily = t.family;
      out->alignment = t.align;
      out->color = rgb_to_hex(t.color[0], t.color[1], t.color[2]);
      out->outlineColor.reset();
      if (t.has_outline) out->outlineColor = rgb_to_hex(t.outline[0], t.outline[1], t.outline[2]);
    }
    return true;
  }
  return false;
}

std::optional<TextBoxHit> Document::textBoxAtPoint(double x, double y) {
  const std::optional<AnnotationHit> hit = annotationAtPoint(x, y, false);
  if (!hit || hit->cls != "textBox") return std::nullopt;
  TextBoxHit out;
  out.objNum = hit->objNum;
  out.page = hit->page;
  out.rect = hit->rect;
  out.text = hit->contents;
  // Placements follow the page order, so the placement index names the same page there.
  if (!textBoxInfo(hit->objNum, hit->page, &out.style)) out.style = TextBoxStyle{};
  return out;
}

}  // namespace velo
