// Page structure edits through the document (add, crop, delete, duplicate, move, rotate), the
// page-range and crop queries of the page dialogs, and the palette's page move plan. Each edit
// runs the page engine under the document mutex and ends in finishPageOperation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <tuple>

#include "document/document.h"
#include "document/page_lists.h"
#include "edit/annotations/page_marks.h"
#include "edit/structure/crop.h"
#include "edit/structure/page_ops.h"
#include "foundation/log.h"

namespace velo {

namespace {

// Positions outside 32 bits become -1, which the page engine leaves out.
std::vector<std::int32_t> narrow_positions(const std::vector<std::int64_t>& positions) {
  // A plain cast would cut 4294967296 down to 0 and so edit the first page.
  return narrow_page_list(positions, -1);
}

// The record at a position of the page order; -1 outside it.
int record_at(const pdfm::Doc& doc, std::int64_t position) {
  const auto& order = doc.model.page_order;
  // The sign is tested before the unsigned cast. The entry found may itself be negative, so
  // callers test the record and not just the position.
  if (position < 0 || std::uint64_t(position) >= order.size()) return -1;
  return order[std::size_t(position)];
}

// Positions without a record are dropped, so the result can be shorter than the input and must not
// be matched to it by index. Order and repeats are kept.
std::vector<int> records_of(const pdfm::Doc& doc, const std::vector<std::int32_t>& positions) {
  std::vector<int> records;
  for (std::int32_t p : positions) {
    const int r = record_at(doc, p);
    if (r >= 0) records.push_back(r);
  }
  return records;
}

// The displayed size of a page for a blank page made after it: its crop box (else media box),
// turned with the page; the record's size when that box is empty.
std::pair<double, double> reference_size(const pdfm::PageRec& rec) {
  const pdfm::Box& b = rec.has_crop_box ? rec.crop_box : rec.media_box;
  double w = b[2] - b[0], h = b[3] - b[1];
  // A box of 612 by 792 on a page turned by 90 gives 792 by 612; a turn of 180 leaves the sides as
  // they are.
  if (rec.rotation == 90 || rec.rotation == 270) std::swap(w, h);
  if (!(w > 0) || !(h > 0)) {
    w = rec.width;
    h = rec.height;
  }
  return {w, h};
}

// The shared frame of the page operations on existing pages: the records of the named
// positions (taken before the engine runs) are the ones rebuilt.
template <typename Engine>
bool run_on_pages(Document& d, const std::vector<std::int64_t>& positions, const Engine& engine) {
  // An empty list is refused here, before the engine or finishPageOperation is reached.
  if (!d.pdfDoc || !d.documentMutex || positions.empty()) return false;
  const std::vector<std::int32_t> narrow = narrow_positions(positions);
  bool ok = false;
  std::string error, label;
  std::vector<int> records;
  {
    // Covers the record lookup and the engine run together, so no other holder of the mutex can
    // change the order between them. It is released before finishPageOperation.
    std::lock_guard lock(*d.documentMutex);
    // Must come before the engine: with records 0, 1, 2 in order, deleting position 1 leaves
    // record 2 there, and a later lookup would name the wrong page.
    records = records_of(*d.pdfDoc, narrow);
    const auto result = engine(*d.pdfDoc, narrow);
    ok = result.ok;
    error = result.error;
    label = result.label;
  }
  // A page edit changes the named pages alone; the others only move.
  return d.finishPageOperation(ok, error, label, records, Document::PagesNamed::all);
}

}  // namespace

// Adds a blank page after `position`. Unless both sizes are positive, the new page takes the
// displayed size of a neighbouring page, which needs a document with at least one page.
bool Document::addPage(std::int64_t position, double width, double height) {
  if (!pdfDoc || !documentMutex) return false;
  pdfm::PageOpResult result;
  std::vector<int> records;
  {
    std::lock_guard lock(*documentMutex);
    const auto& order = pdfDoc->model.page_order;
    // One missing side replaces both, so a given width is never paired with a borrowed height. NaN
    // counts as missing.
    if (!(width > 0 && height > 0)) {
      if (order.empty()) return false;
      const std::int64_t last = std::int64_t(order.size()) - 1;
      // The clamp affects just the page measured, not the place of insertion: in a document of
      // five pages, position -1 measures the first page and position 9 the last.
      const int record = order[std::size_t(std::clamp<std::int64_t>(position, 0, last))];
      if (record < 0) return false;
      std::tie(width, height) = reference_size(pdfDoc->page(record));
    }
    // Out of the int32 range stands for no page at all, which the engine refuses.
    const std::int32_t after = position < -1 || position > std::numeric_limits<std::int32_t>::max()
                                   ? std::int32_t(-2)
                                   : static_cast<std::int32_t>(position);
    result = pdfm::page_add(*pdfDoc, after, width, height);
    // The new record is the last in the model's page list wherever the page lands in the order, so
    // it is found by count and not by position.
    if (result.ok) records.push_back(int(pdfDoc->model.pages.size()) - 1);
  }
  return finishPageOperation(result.ok, result.error, result.label, records, PagesNamed::all);
}

// The margins go in the order top, left, bottom, right. All four are doubles, so a swapped pair
// compiles without complaint.
bool Document::cropPages(const std::vector<std::int64_t>& positions, double top, double left, double bottom,
                         double right) {
  return run_on_pages(*this, positions, [&](pdfm::Doc& doc, const std::vector<std::int32_t>& narrow) {
    return pdfm::crop(doc, narrow, pdfm::PageMargins{top, left, bottom, right});
  });
}

bool Document::deletePages(const std::vector<std::int64_t>& positions) {
  return run_on_pages(*this, positions, pdfm::page_delete);
}

// Does not use run_on_pages, because the records to rebuild are the new copies and not the pages
// named by the caller.
bool Document::duplicatePages(const std::vector<std::int64_t>& positions) {
  if (!pdfDoc || !documentMutex || positions.empty()) return false;
  const std::vector<std::int32_t> narrow = narrow_positions(positions);
  pdfm::PageOpResult result;
  std::vector<int> records;
  {
    std::lock_guard lock(*documentMutex);
    // Copies are recognised by record number: with 10 records before and two pages duplicated,
    // records 10 and 11 are reported.
    const int before = int(pdfDoc->model.pages.size());
    result = pdfm::page_duplicate(*pdfDoc, narrow);
    if (result.ok)
      for (int r = before; r < int(pdfDoc->model.pages.size()); ++r) records.push_back(r);
  }
  return finishPageOperation(result.ok, result.error, result.label, records, PagesNamed::all);
}

// No records are reported, because a move changes the order of pages and not their content. The
// target goes to the engine as given.
bool Document::movePages(const std::vector<std::int64_t>& positions, int target) {
  if (!pdfDoc || !documentMutex || positions.empty()) return false;
  const std::vector<std::int32_t> narrow = narrow_positions(positions);
  pdfm::PageOpResult result;
  {
    std::lock_guard lock(*documentMutex);
    result = pdfm::page_move(*pdfDoc, narrow, target);
  }
  return finishPageOperation(result.ok, result.error, result.label, {}, PagesNamed::all);
}

// Neither position is checked here; the engine's result decides, and its error reaches
// finishPageOperation.
bool Document::movePage(int from, int to) {
  if (!pdfDoc || !documentMutex) return false;
  pdfm::PageOpResult result;
  {
    std::lock_guard lock(*documentMutex);
    result = pdfm::page_move(*pdfDoc, from, to);
  }
  return finishPageOperation(result.ok, result.error, result.label, {}, PagesNamed::all);
}

// The angle is not checked here either; the engine accepts or refuses it.
bool Document::rotatePages(const std::vector<std::int64_t>& positions, int degrees) {
  return run_on_pages(*this, positions, [degrees](pdfm::Doc& doc, const std::vector<std::int32_t>& narrow) {
    return pdfm::page_rotate(doc, narrow, degrees);
  });
}

// -1 means there is no such page, which keeps it apart from an unrotated page's 0.
std::int64_t Document::pageRotation(std::int64_t position) {
  if (!pdfDoc || !documentMutex) return -1;
  std::lock_guard lock(*documentMutex);
  const int record = record_at(*pdfDoc, position);
  if (record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return -1;
  return pdfDoc->page(record).rotation;
}

// Returns positions in the page order, where pageRecordsInRange returns record numbers for the
// same selection. A parity other than 1 or 2 becomes 0.
std::vector<std::int64_t> Document::pagesInRange(int first, int last, int parity) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const pdfm::PageSelection selection{first, last, parity == 1 || parity == 2 ? parity : 0};
  const std::vector<std::int32_t> positions = pdfm::select_mark_pages(*pdfDoc, selection);
  return {positions.begin(), positions.end()};
}

std::vector<int> Document::pageRecordsInRange(int first, int last, int parity) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const pdfm::PageSelection selection{first, last, parity == 1 || parity == 2 ? parity : 0};
  return records_of(*pdfDoc, pdfm::select_mark_pages(*pdfDoc, selection));
}

// `valid` is set last, so the early returns hand back the info as constructed, and callers must
// test it before using the numbers.
PageCropInfo Document::cropMargins(std::int64_t position) {
  PageCropInfo info;
  if (!pdfDoc || !documentMutex) return info;
  std::lock_guard lock(*documentMutex);
  const int record = record_at(*pdfDoc, position);
  if (record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return info;
  const pdfm::PageRec& rec = pdfDoc->page(record);
  const pdfm::PageMargins m = pdfm::crop_margins_of(*pdfDoc, record);
  info.top = m.top;
  info.left = m.left;
  info.bottom = m.bottom;
  info.right = m.right;
  info.width = rec.width;
  info.height = rec.height;
  // A page 612 wide with left and right margins of 36 has an inner width of 540.
  info.innerWidth = rec.width - m.left - m.right;
  info.innerHeight = rec.height - m.top - m.bottom;
  info.hasCropBox = rec.has_crop_box;
  info.rotation = rec.rotation;
  info.valid = true;
  return info;
}

// Asks select_pages where pagesInRange asks select_mark_pages, so the two should not be swapped
// without comparing those selectors.
std::vector<std::int64_t> Document::pageRange(int first, int last, int parity) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const std::vector<std::int32_t> positions =
      pdfm::select_pages(*pdfDoc, first, last, parity == 1 || parity == 2 ? parity : 0);
  return {positions.begin(), positions.end()};
}

// Computes the size a crop would leave without changing the document. The result is not clamped:
// margins of 60 on both sides of a page 100 wide give -20. A missing page gives zero for both
// sides.
std::pair<double, double> Document::croppedSize(std::int64_t position, double top, double left, double bottom,
                                                double right) {
  if (!pdfDoc || !documentMutex) return {0, 0};
  std::lock_guard lock(*documentMutex);
  const int record = record_at(*pdfDoc, position);
  if (record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return {0, 0};
  const pdfm::PageRec& rec = pdfDoc->page(record);
  return {rec.width - left - right, rec.height - top - bottom};
}

// Breaks a move of several pages into single moves, each stated against the order left by the one
// before, so they must be applied in sequence. With 5 pages, moving 0 and 3 to target 2 gives 0 to
// 1, then 3 to 2, and the order 1, 0, 3, 2, 4.
std::vector<PageMove> plan_page_moves(std::int32_t page_count, const std::vector<std::int32_t>& pages,
                                      std::int32_t target) {
  std::vector<PageMove> moves;
  if (page_count <= 0) return moves;
  std::vector<std::int32_t> moving;
  std::vector<bool> is_moving(std::size_t(page_count), false);
  for (std::int32_t p : pages) {
    if (p < 0 || p >= page_count) continue;
    moving.push_back(p);
    is_moving[std::size_t(p)] = true;
  }
  if (moving.empty()) return moves;
  std::vector<std::int32_t> staying;
  for (std::int32_t i = 0; i < page_count; ++i)
    if (!is_moving[std::size_t(i)]) staying.push_back(i);
  // The target counts all pages, but the anchor is sought among those that stay, so moving pages
  // below the target are subtracted. In the example one page (0) lies below 2, which gives
  // position 1 in 1, 2, 4.
  std::int64_t below = 0;
  for (std::int32_t m : moving) below += m < target ? 1 : 0;
  const std::int64_t position = std::clamp<std::int64_t>(std::int64_t(target) - below, 0, std::int64_t(staying.size()));
  // The anchor is a page and not an index, since indexes shift with each move. -1 stands for the
  // end of the list, as with a target past the last page.
  const std::int32_t anchor = std::size_t(position) < staying.size() ? staying[std::size_t(position)] : -1;

  std::vector<std::int32_t> list(static_cast<std::size_t>(page_count));
  for (std::int32_t i = 0; i < page_count; ++i) list[std::size_t(i)] = i;
  // Each page goes directly before the anchor, so the moved pages end up in the order the caller
  // named them: 3 then 0 would give 1, 3, 0, 2, 4.
  for (std::int32_t m : moving) {
    const auto at = std::find(list.begin(), list.end(), m);
    if (at == list.end()) continue;
    const auto from = std::int32_t(at - list.begin());
    // Taken out before the anchor is looked up, so `to` is the page's index once the move is
    // finished.
    list.erase(at);
    const auto anchor_at = anchor < 0 ? list.end() : std::find(list.begin(), list.end(), anchor);
    const auto to = std::int32_t(anchor_at - list.begin());
    list.insert(list.begin() + to, m);
    // A page already in place yields no move, so the plan can be empty even for valid input.
    if (to != from) moves.push_back(PageMove{from, to});
  }
  return moves;
}

}  // namespace velo
