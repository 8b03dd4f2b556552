// Fill spots on the document: the signature spots of each page cached per change generation,
// mapped onto the canvas, by visible area and under a point.
#include <algorithm>

#include "document/document_forms.h"
#include "projection/layout.h"

namespace velo {

namespace {

// The empty set is a function-local static because pageSignatureSpots returns a reference: it has
// to outlive the call when there is no document or the index names no page record.
const PageSpots& no_spots() {
  static const PageSpots empty;
  return empty;
}

// Maps two opposite corners and rebuilds the box from their minimum and maximum, since the matrix
// may flip or turn the page and swap which corner comes first. Corners mapped to (10, 700) and
// (110, 680) give a page box at (10, 680), 100 wide and 20 high; with dx 5 and dy 30 the canvas
// box starts at (15, 710). Either output may be null. The result is true on every path, so the
// call can end a condition.
bool map_spot_corners(const svgscene::Mat3& m, double x1, double y1, double x2, double y2, double dx, double dy,
                 Rect* canvasRect, Rect* pageRect) {
  const double ax = m.map_x(x1, y1), ay = m.map_y(x1, y1);
  const double bx = m.map_x(x2, y2), by = m.map_y(x2, y2);
  const Rect page{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) - std::min(ax, bx),
                  std::max(ay, by) - std::min(ay, by)};
  if (pageRect) *pageRect = page;
  if (canvasRect) *canvasRect = Rect{page.x + dx, page.y + dy, page.width, page.height};
  return true;
}

// Looks for a gap on either axis and negates it. The comparisons are strict, so a slot that only
// touches the area's edge still meets it.
bool slot_meets_view(const pdfp::PagePlacement& p, const Rect& r) {
  return !(p.slot_x > r.x + r.width || r.x > p.slot_x + p.slot_width || p.slot_y > r.y + r.height ||
           r.y > p.slot_y + p.slot_height);
}

}  // namespace

// The kind is the index into the names, so their order is part of the contract; a name added at
// the end also needs the bound 4 raised.
const char* spot_kind_name(std::int32_t kind) {
  static const char* const names[] = {"widget", "cell", "rule-right", "rule-below", "underscores"};
  return kind >= 0 && kind <= 4 ? names[kind] : "?";
}

// Takes no lock: detectFillSpots and fillSpotAtPoint call it while they hold documentMutex. The
// reference points into the cached page facts, which are cleared when a document with another
// serial comes in and overwritten when the page's stamp moves.
const PageSpots& Document::pageSignatureSpots(int pageIndex) {
  PageFacts* facts = pdfDoc ? pageFactsOf(pageIndex) : nullptr;
  if (!facts) return no_spots();
  const std::uint64_t stamp = pdfDoc->model.pages[std::size_t(pageIndex)].change_stamp;
  if (facts->spotsStamp != stamp) {
    // Noted before the detection, which may parse the page itself: only pages that were not parsed
    // beforehand count towards the next trim.
    const bool parsed = pdfDoc->model.pages[std::size_t(pageIndex)].parsed;
    facts->spots = detect_signature_spots(*pdfDoc, pageIndex, &formModel());
    facts->spotsStamp = stamp;
    // A read over many pages keeps no more of their parsed content than the drawing does.
    if (!parsed && ++spotReadsSinceTrim >= kSpotReadsBetweenTrims) {
      spotReadsSinceTrim = 0;
      trimParsedPages();
    }
  }
  return facts->spots;
}

// Uses the first placement that shows the page. If none does, the result is false and the outputs
// stay untouched.
bool Document::spotPlacement(int pageIndex, const PageSpot& spot, Rect* canvasRect, Rect* pageRect,
                             std::size_t* placementIndex) const {
  if (!pdfDoc) return false;
  for (std::size_t i = 0; i < pagePlacements.size(); ++i) {
    const pdfp::PagePlacement& p = pagePlacements[i];
    if (p.page != pageIndex) continue;
    if (placementIndex) *placementIndex = i;
    return map_spot_corners(pdfp::page_matrix(*pdfDoc, pageIndex), spot.x1, spot.y1, spot.x2, spot.y2, p.x, p.y,
                       canvasRect, pageRect);
  }
  return false;
}

SigSpot Document::makeSigSpot(const PageSpot& spot, const Rect& canvasRect, const Rect& pageRect,
                              std::size_t placementIndex) const {
  SigSpot out;
  out.canvasRect = canvasRect;
  out.pageRect = pageRect;
  out.page = placementIndex;
  out.source = spot.detected ? "VisualLabel" : "SigField";
  out.kind = spot_kind_name(spot.kind);
  out.label = spot.label;
  out.tooltip = spot.tooltip;
  out.fieldName = spot.fieldName;
  out.isField = spot.isField;
  out.initials = spot.initials;
  out.confidence = spot.confidence;
  // The date box is mapped on its own, through the first placement of the same page. hasDate is
  // set only once both rectangles are filled, so a reader can rely on them whenever it is true.
  if (spot.hasDate && pdfDoc && placementIndex < pagePlacements.size()) {
    const int page = pagePlacements[placementIndex].page;
    const auto p = std::find_if(pagePlacements.begin(), pagePlacements.end(),
                                [page](const pdfp::PagePlacement& q) { return q.page == page; });
    Rect canvas, inPage;
    if (p != pagePlacements.end() && map_spot_corners(pdfp::page_matrix(*pdfDoc, page), spot.dateX1, spot.dateY1,
                                                 spot.dateX2, spot.dateY2, p->x, p->y, &canvas, &inPage)) {
      out.dateCanvasRect = canvas;
      out.datePageRect = inPage;
      out.hasDate = true;
    }
  }
  out.dateLabel = spot.dateLabel;
  return out;
}

// The area is tested against the page's whole slot, not against each spot, so a spot scrolled out
// of view is still returned while its page is partly visible.
std::vector<SigSpot> Document::detectFillSpots(const Rect& area) {
  std::vector<SigSpot> out;
  if (!pdfDoc || !documentMutex) return out;
  std::lock_guard lock(*documentMutex);
  for (const pdfp::PagePlacement& p : pagePlacements) {
    if (!slot_meets_view(p, area)) continue;
    for (const PageSpot& spot : pageSignatureSpots(p.page).spots) {
      Rect canvas, inPage;
      std::size_t index = 0;
      if (spotPlacement(p.page, spot, &canvas, &inPage, &index)) out.push_back(makeSigSpot(spot, canvas, inPage, index));
    }
  }
  return out;
}

SigSpotAt Document::fillSpotAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return {};
  const int page = pagePlacements[std::size_t(at)].page;
  for (const PageSpot& spot : pageSignatureSpots(page).spots) {
    Rect canvas, inPage;
    std::size_t index = 0;
    if (!spotPlacement(page, spot, &canvas, &inPage, &index)) continue;
    // Right and bottom edges are excluded: a box at x 100, 50 wide, takes 100 but not 150, so of
    // two boxes side by side only one claims the shared edge. Where boxes overlap, the first in
    // the page's list wins.
    if (!(x >= canvas.x && x < canvas.x + canvas.width && y >= canvas.y && y < canvas.y + canvas.height)) continue;
    SigSpotAt hit;
    // Assigns only the SigSpot part of the hit; found belongs to SigSpotAt and is set separately.
    static_cast<SigSpot&>(hit) = makeSigSpot(spot, canvas, inPage, index);
    hit.found = true;
    return hit;
  }
  return {};
}

}  // namespace velo
