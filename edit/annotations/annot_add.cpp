// Adding shape, ink and text-markup annotations: two minted objects (the appearance form, then
// the annotation) made alive and listed on the page by one journal step.
#include <algorithm>
#include <cmath>
#include <utility>

#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/annot_text.h"
#include "pdf/model/doc.h"

namespace pdfm {

// The appearance is object n and the annotation n + 1, where n is the next minted number.
MarkupResult mint_and_commit(Doc& doc, int page, const std::string& label, std::string annot, std::string form,
                             std::string content) {
  // The form has to be minted before the annotation: the annotation text already names it in /AP
  // by the number next_minted_number gave before either mint. With 40 base objects and 3 minted
  // rows the form becomes 44 and the annotation 45; minting in the other order would make the
  // annotation name itself as its appearance.
  const int form_index = doc.mint_object(std::move(form), std::move(content), true);
  const int annot_index = doc.mint_object(std::move(annot), std::string(), false);
  JournalStep step;
  step.label = label;
  step.entries = {minted_live_entry(form_index), minted_live_entry(annot_index),
                  session_listed_entry(page, annot_index)};
  // mint_object returns a row index in the minted list, not a PDF object number, so the number
  // reported to the caller is read from the row.
  return commit_markup(doc, std::move(step), doc.model.minted[static_cast<size_t>(annot_index)].number);
}

namespace {

// On refusal only the error text is filled in. The result keeps ok false and an empty label, so
// callers return it as it stands.
bool shape_page_ok(const Doc& doc, int page, MarkupResult* r) {
  std::string error;
  if (check_markup_page(doc, page, &error)) return true;
  r->error = error;
  return false;
}

double clamp_width(double w) { return w > 0 ? w : 0; }

// Shared by squares and circles. All refusals come before anything is minted, so a failed call
// adds neither objects nor a journal step.
MarkupResult add_box_shape(Doc& doc, int page, const Rect4& rect, double r, double g, double b, double width,
                           bool circle) {
  MarkupResult res;
  if (!shape_page_ok(doc, page, &res)) return res;
  const double values[] = {rect.x0, rect.y0, rect.x1, rect.y1, width};
  // Finiteness is tested before the corner order, because an infinite x1 would pass the comparison
  // below.
  if (!all_finite(values, 5)) return markup_refused(kNotFiniteCoordinates);
  // Corners are not sorted here: swapped ones are refused just like a rectangle without area. For
  // example (10, 10, 10, 50) has no width and is turned down.
  if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0))
    return markup_refused(circle ? "pdf: circle rectangle is degenerate" : "pdf: square rectangle is degenerate");
  const double w = clamp_width(width);
  const std::string path = circle ? inset_ellipse_path(rect, w) : square_path(rect.x0, rect.y0, rect.x1, rect.y1, w);
  return add_shape_annotation(doc, page, circle ? "/Circle" : "/Square", circle ? "Draw Circle" : "Draw Square", rect,
                              "", markup_appearance_content(path, r, g, b, w, false, 0, 0, 0, {}), r, g, b, w);
}

}  // namespace

// The content must reach mint_and_commit unchanged, since its size has already been written as
// /Length. Nothing may be minted between next_minted_number and mint_and_commit either, or the /AP
// reference would name the wrong object.
MarkupResult add_shape_annotation(Doc& doc, int page, const std::string& subtype, const std::string& label,
                                  const Rect4& rect, const std::string& extra, const std::string& content, double r,
                                  double g, double b, double width) {
  std::string annot, form;
  shape_dicts(next_minted_number(doc), subtype, rect, extra, r, g, b, width, content.size(), &annot, &form);
  return mint_and_commit(doc, page, label, std::move(annot), std::move(form), content);
}

MarkupResult add_circle(Doc& doc, int page, const Rect4& rect, double r, double g, double b, double width) {
  return add_box_shape(doc, page, rect, r, g, b, width, true);
}

MarkupResult add_square(Doc& doc, int page, const Rect4& rect, double r, double g, double b, double width) {
  return add_box_shape(doc, page, rect, r, g, b, width, false);
}

MarkupResult add_line(Doc& doc, int page, double x1, double y1, double x2, double y2, double r, double g, double b,
                      double width) {
  MarkupResult res;
  if (!shape_page_ok(doc, page, &res)) return res;
  const double values[] = {x1, y1, x2, y2, width};
  if (!all_finite(values, 5)) return markup_refused(kNotFiniteCoordinates);
  // Only identical end points are refused. A horizontal or vertical line is fine, because the
  // padding below gives its rectangle some area.
  if (x1 == x2 && y1 == y2) return markup_refused("pdf: line has zero length");
  const double w = clamp_width(width);
  // The rectangle is also the form's /BBox, which clips the drawing, so it is padded by the full
  // width and by at least 1. A line from (10, 20) to (50, 20) gets (9, 19, 51, 21) at width 0.5
  // and (6, 16, 54, 24) at width 4.
  const double h = std::max(1.0, w);
  const Rect4 rect{std::min(x1, x2) - h, std::min(y1, y2) - h, std::max(x1, x2) + h, std::max(y1, y2) + h};
  // /L keeps the end points in the order given, whereas the rectangle above is sorted.
  const std::string extra = "/L " + number_array_text({x1, y1, x2, y2});
  return add_shape_annotation(doc, page, "/Line", "Draw Line", rect, extra,
                              markup_appearance_content(line_path(x1, y1, x2, y2), r, g, b, w, false, 0, 0, 0, {}), r,
                              g, b, w);
}

MarkupResult add_ink(Doc& doc, int page, const std::vector<std::pair<double, double>>& points, double r, double g,
                     double b, double width) {
  MarkupResult res;
  if (!shape_page_ok(doc, page, &res)) return res;
  // The same flat list feeds both /InkList and the drawn path, so the two cannot differ.
  std::vector<double> flat;
  flat.reserve(points.size() * 2);
  for (const auto& [x, y] : points) {
    flat.push_back(x);
    flat.push_back(y);
  }
  // The width is tested apart because the flat list holds only coordinates. An empty stroke passes
  // this test and is refused by the next one.
  if (!all_finite(flat.data(), flat.size()) || !std::isfinite(width)) return markup_refused(kNotFiniteCoordinates);
  // This has to stand before the rectangle is seeded, which reads the first point.
  if (points.size() < 2) return markup_refused("pdf: ink stroke needs at least two points");
  const double w = clamp_width(width);
  const double h = std::max(1.0, w);
  // Seeded from the first point rather than from zeros, which would stretch the box to the page
  // origin.
  Rect4 rect{points[0].first, points[0].second, points[0].first, points[0].second};
  for (const auto& [x, y] : points) {
    rect.x0 = std::min(rect.x0, x);
    rect.y0 = std::min(rect.y0, y);
    rect.x1 = std::max(rect.x1, x);
    rect.y1 = std::max(rect.y1, y);
  }
  rect = {rect.x0 - h, rect.y0 - h, rect.x1 + h, rect.y1 + h};
  // /InkList is an array of strokes, each an array of its own, hence the outer brackets around the
  // single stroke.
  const std::string extra = "/InkList [ " + number_array_text(flat) + " ]";
  return add_shape_annotation(doc, page, "/Ink", "Draw Freehand", rect, extra,
                              markup_appearance_content(ink_path({flat}), r, g, b, w, false, 0, 0, 0, {}), r, g, b, w);
}

MarkupResult add_text_markup(Doc& doc, int page, TextMarkupKind kind, const std::vector<double>& quads, double r,
                             double g, double b) {
  // The index is checked before the page record is read, and the negative case before the cast to
  // an unsigned size.
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size())
    return markup_refused("pdf: text markup added to a page that does not exist");
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  if (rec.tombstone) return markup_refused("pdf: text markup added to a deleted page");
  if (rec.added_since_open)
    return markup_refused("pdf: text markup on session-added pages is not yet supported (save first, then reopen)");
  // Twelve numbers, one quad and a half, are refused. The loop below relies on this when it reads
  // eight values from each q.
  if (quads.empty() || quads.size() % 8 != 0)
    return markup_refused("pdf: text markup needs a whole number of quads (8 numbers each)");
  if (!all_finite(quads.data(), quads.size())) return markup_refused(kNotFiniteCoordinates);
  Rect4 rect;
  for (size_t q = 0; q < quads.size(); q += 8) {
    const auto bx = quad_bounds(quads.data() + q);
    // The bounds come as least x, greatest x, least y, greatest y, which is not the order of
    // Rect4. One quad without width or height refuses the whole call.
    if (!(bx[1] - bx[0] > 0) || !(bx[3] - bx[2] > 0)) return markup_refused("pdf: a text-markup quad is degenerate");
    // The first quad replaces the default rectangle instead of being joined to it, since the zeros
    // would pull the union to the origin.
    if (q == 0) {
      rect = {bx[0], bx[2], bx[1], bx[3]};
    } else {
      rect = {std::min(rect.x0, bx[0]), std::min(rect.y0, bx[2]), std::max(rect.x1, bx[1]), std::max(rect.y1, bx[3])};
    }
  }
  // The margin leaves room for the line caps of strike-outs and underlines, which reach half a
  // line width past the quad: 0.55 for a quad 20 high.
  rect = {rect.x0 - 1, rect.y0 - 1, rect.x1 + 1, rect.y1 + 1};
  std::string content = text_markup_appearance(kind, quads, r, g, b);
  std::string annot, form;
  // The content's size is taken here, before the content is moved away in the return below.
  text_markup_dicts(next_minted_number(doc), kind, rect, quads, r, g, b, content.size(), &annot, &form);
  const char* label = kind == kStrikeOut ? "Strike Out Text" : kind == kUnderline ? "Underline Text" : "Highlight Text";
  return mint_and_commit(doc, page, label, std::move(annot), std::move(form), std::move(content));
}

}  // namespace pdfm
