/*
 * Turns the document's page order into an array of placements and answers geometric questions from
 * that array. A layout runs in two steps: the live page records give sizes and turns, then
 * positions and slots are computed from those sizes alone, so a partial relayout can keep old
 * sizes and still end in the same placing step. The hit test, row and drop functions take the
 * finished array and rely on its display order. Nothing is kept between calls.
 */
#include "projection/layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "pdf/interp/interp.h"

namespace pdfp {
namespace {

// Neighbouring slots meet without a hole: in a column, a page 800 high at y 0 has a slot from -90
// to 890, and the next page, at y 980, has a slot starting at 890.
constexpr double kHalfGap = kPageGap / 2;

double slot_bottom(const PagePlacement& p) { return p.slot_y + p.slot_height; }

}  // namespace

pdfm::Box page_box(const pdfm::PageRec& rec) {
  const gfx::Rect r = pdfi::page_draw_box(rec);
  return pdfm::Box{r.x0, r.y0, r.x1, r.y1};
}

std::pair<double, double> page_display_size(const pdfm::PageRec& rec) {
  double w = 0, h = 0;
  pdfi::page_display_size(rec, &w, &h);
  return {w, h};
}

namespace {

void measure(const pdfm::PageRec& rec, PagePlacement& p) {
  std::tie(p.width, p.height) = page_display_size(rec);
  p.rotation = rec.rotation;
}

// Everything but the pages' sizes and turns, from those sizes alone, in display order.
void place_pages(std::vector<PagePlacement>& out, int32_t mode, int32_t param) {
  // The first pass numbers the pages and finds the largest sizes, which the column and grid
  // branches need before they can place even the first page. The y set here lasts only in the
  // column branch; the others overwrite it.
  double top = 0, widest = 0, tallest = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    PagePlacement& p = out[i];
    p.position = static_cast<int32_t>(i);
    p.x = 0;
    p.y = top;
    top += p.height + kPageGap;
    widest = std::max(widest, p.width);
    tallest = std::max(tallest, p.height);
  }

  // Pairs meet at x = 0, the left page ending there and the right one starting there. With widths
  // 600 and 500 the slots run from -690 to 0 and from 0 to 590. A last page without a partner
  // stays on the left and takes the full gap, from -690 to 90.
  if (mode == kLayoutFacing || mode == kLayoutCover) {
    size_t i = 0;
    double running = 0;
    // The cover sits alone where a right page would, and pairing then starts at the second page.
    if (mode == kLayoutCover && !out.empty()) {
      PagePlacement& cover = out[0];
      cover.x = cover.y = 0;
      cover.slot_x = cover.slot_y = -kHalfGap;
      cover.slot_width = cover.width + kPageGap;
      cover.slot_height = cover.height + kPageGap;
      running = cover.height + kPageGap;
      i = 1;
    }
    for (; i < out.size(); i += 2) {
      PagePlacement& left = out[i];
      PagePlacement* right = i + 1 < out.size() ? &out[i + 1] : nullptr;
      // Both slots of a pair take the taller page's height, so slot bottoms stay in order down the
      // array, as the search in placement_at_point needs.
      const double row = right ? std::max(left.height, right->height) : left.height;
      left.x = -left.width;
      left.y = running;
      left.slot_x = -left.width - kHalfGap;
      left.slot_y = running - kHalfGap;
      left.slot_width = left.width + (right ? kHalfGap : kPageGap);
      left.slot_height = row + kPageGap;
      if (right) {
        right->x = 0;
        right->y = running;
        right->slot_x = 0;
        right->slot_y = running - kHalfGap;
        right->slot_width = right->width + kHalfGap;
        right->slot_height = row + kPageGap;
      }
      running += row + kPageGap;
    }
  } else if (mode == kLayoutGrid) {
    // A parameter of zero or less gives one column, which also keeps the division below defined.
    // With 3 columns, index 7 lands in column 1 of row 2.
    const int32_t columns = param > 0 ? param : 1;
    const double cell_w = widest + kPageGap, cell_h = tallest + kPageGap;
    for (size_t i = 0; i < out.size(); ++i) {
      PagePlacement& p = out[i];
      const double col = static_cast<double>(static_cast<int64_t>(i) % columns);
      const double row = static_cast<double>(static_cast<int64_t>(i) / columns);
      p.slot_x = col * cell_w;
      p.slot_y = row * cell_h;
      p.slot_width = cell_w;
      p.slot_height = cell_h;
      p.x = (cell_w - p.width) / 2 + col * cell_w;
      p.y = row * cell_h + kHalfGap;
    }
  } else {
    // Slots reach one widest page width beyond each side of their page, so points well beside the
    // column still hit it. With a widest page of 600, a page 400 wide has x 100 and a slot from
    // -500 to 1100.
    const double margin = widest > 0 ? widest : kPageGap;
    for (PagePlacement& p : out) {
      p.x = (widest - p.width) / 2;
      p.slot_x = p.x - margin;
      p.slot_y = p.y - kHalfGap;
      p.slot_width = p.width + 2 * margin;
      p.slot_height = p.height + kPageGap;
    }
  }
}

}  // namespace

std::vector<PagePlacement> layout_pages(const pdfm::Doc& doc, int32_t mode, int32_t param) {
  std::vector<PagePlacement> out;
  out.reserve(doc.model.page_order.size());  // laid out at every edit: never grown step by step
  for (int32_t index : doc.model.page_order) {
    if (index < 0 || static_cast<size_t>(index) >= doc.model.pages.size()) continue;
    const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(index)];
    if (rec.tombstone) continue;
    PagePlacement p;
    p.page = index;
    measure(rec, p);
    out.push_back(p);
  }
  place_pages(out, mode, param);
  return out;
}

std::vector<PagePlacement> relayout_pages(const pdfm::Doc& doc, int32_t mode, int32_t param,
                                          const std::vector<PagePlacement>& before,
                                          const std::vector<int32_t>& changed, size_t* measured,
                                          std::vector<PagePlacement>* storage) {
  const auto& pages = doc.model.pages;
  const auto& order = doc.model.page_order;
  // The pages `before` holds in its order, or the whole layout. A deleted page leaves the order,
  // so the order alone tells, without a look at every page's record; one the edit names may have
  // been deleted in place.
  bool same = order.size() == before.size();
  // Sizes were compared first, so before[k] stays in range. An order listing an entry that
  // layout_pages skips is longer than its placements and gets the whole layout.
  for (size_t k = 0; same && k < order.size(); ++k) same = order[k] == before[k].page;
  for (int32_t page : changed)
    same = same && page >= 0 && static_cast<size_t>(page) < pages.size() && !pages[static_cast<size_t>(page)].tombstone;
  if (!same) {
    std::vector<PagePlacement> out = layout_pages(doc, mode, param);
    if (measured) *measured = out.size();
    return out;
  }
  std::vector<PagePlacement> out;
  // The move comes before the copy, so `storage` must not be the vector `before` refers to: it
  // would be emptied first. The assignment then reuses its capacity.
  if (storage) out = std::move(*storage);
  out.assign(before.begin(), before.end());
  size_t count = 0;
  std::vector<int32_t> rest;  // changed pages not at their own index
  for (int32_t page : changed) {
    if (page < 0 || static_cast<size_t>(page) >= pages.size()) continue;
    // Without reordering, a page's record index is also its place in the array, so it is found
    // directly. In the order 2, 0, 1 page 0 is at index 1 and goes to `rest`.
    if (static_cast<size_t>(page) < out.size() && out[static_cast<size_t>(page)].page == page) {
      measure(pages[static_cast<size_t>(page)], out[static_cast<size_t>(page)]);
      ++count;
    } else {
      rest.push_back(page);
    }
  }
  if (!rest.empty()) {
    std::sort(rest.begin(), rest.end());
    for (PagePlacement& p : out)
      if (std::binary_search(rest.begin(), rest.end(), p.page)) {
        measure(pages[static_cast<size_t>(p.page)], p);
        ++count;
      }
  }
  // One changed height moves the pages after it, and one changed width can alter the widest page,
  // so all are placed again.
  place_pages(out, mode, param);
  if (measured) *measured = count;
  return out;
}

// For a box 0 0 600 800, the point (100, 700) maps to (100, 100) unturned, (700, 100) at 90, (500,
// 700) at 180 and (100, 500) at 270. Other rotation values count as unturned.
svgscene::Mat3 page_matrix_for_box(const pdfm::PageRec& rec, const pdfm::Box& box) {
  const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  switch (rec.rotation) {
    case 90: return svgscene::Mat3{0, 1, 1, 0, -y0, -x0};
    case 180: return svgscene::Mat3{-1, 0, 0, 1, x1, -y0};
    case 270: return svgscene::Mat3{0, -1, -1, 0, y1, x1};
    default: return svgscene::Mat3{1, 0, 0, -1, -x0, y1};
  }
}

svgscene::Mat3 page_matrix(const pdfm::Doc& doc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return svgscene::Mat3{};
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  return page_matrix_for_box(rec, page_box(rec));
}

int placement_at_point(const std::vector<PagePlacement>& placements, double x, double y) {
  // A NaN differs from itself, so such a point is turned away before the search.
  if (!(y == y) || !(x == x)) return -1;
  // Every layout keeps its slots in rows from the top: slot tops and slot bottoms never fall
  // from one placement to the next. The first slot whose bottom reaches the point's y is the
  // first that can hold it; those of its row and any overlapping ones follow it, up to the
  // first slot starting below the point.
  const auto first = std::partition_point(placements.begin(), placements.end(),
                                          [y](const PagePlacement& p) { return slot_bottom(p) < y; });
  for (auto it = first; it != placements.end() && it->slot_y <= y; ++it) {
    const PagePlacement& p = *it;
    if (!(p.slot_width > 0 && p.slot_height > 0)) continue;
    if (x >= p.slot_x && x <= p.slot_x + p.slot_width && y >= p.slot_y && y <= slot_bottom(p))
      return static_cast<int>(it - placements.begin());
  }
  return -1;
}

std::vector<std::vector<int>> layout_rows(const std::vector<PagePlacement>& placements) {
  std::vector<std::vector<int>> rows;
  for (size_t i = 0; i < placements.size(); ++i) {
    // Exact comparison works because the pages of a row are given the same computed y. Only the
    // last row is compared, so a row's pages must be adjacent in the array.
    if (rows.empty() || placements[i].y != placements[static_cast<size_t>(rows.back().back())].y)
      rows.emplace_back();
    rows.back().push_back(static_cast<int>(i));
  }
  for (auto& row : rows)
    std::stable_sort(row.begin(), row.end(), [&](int a, int b) { return placements[a].x < placements[b].x; });
  return rows;
}

std::vector<LayoutRect> row_rects(const std::vector<PagePlacement>& placements) {
  std::vector<LayoutRect> out;
  for (const auto& row : layout_rows(placements)) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i : row) {
      const PagePlacement& p = placements[static_cast<size_t>(i)];
      x0 = std::min(x0, p.slot_x);
      y0 = std::min(y0, p.slot_y);
      x1 = std::max(x1, p.slot_x + p.slot_width);
      y1 = std::max(y1, slot_bottom(p));
    }
    out.push_back(LayoutRect{x0, y0, x1 - x0, y1 - y0});
  }
  return out;
}

// In the chosen row, the page goes before the first one whose slot centre lies right of x, else
// after the row's last. In a column each row holds one page, so x decides between before and after
// it.
int32_t insertion_position(const std::vector<PagePlacement>& placements, double x, double y) {
  if (placements.empty()) return 0;
  const auto rows = layout_rows(placements);
  const std::vector<int>* chosen = &rows.back();
  for (const auto& row : rows) {
    // A point exactly on the edge between two rows belongs to the lower one here, while
    // placement_at_point gives it to the upper. Below every row, the last one stays chosen.
    if (slot_bottom(placements[static_cast<size_t>(row.front())]) > y) {
      chosen = &row;
      break;
    }
  }
  for (int i : *chosen) {
    const PagePlacement& p = placements[static_cast<size_t>(i)];
    if (x < p.slot_x + p.slot_width / 2) return p.position;
  }
  return placements[static_cast<size_t>(chosen->back())].position + 1;
}

// The mode does not affect page sizes, so the column layout serves to collect them. The result
// equals the cell place_pages uses for the grid; without live pages it is one gap each way.
std::pair<double, double> grid_cell_size(const pdfm::Doc& doc) {
  double w = 0, h = 0;
  for (const PagePlacement& p : layout_pages(doc, kLayoutColumn, kLayoutDefaultParam)) {
    w = std::max(w, p.width);
    h = std::max(h, p.height);
  }
  return {w + kPageGap, h + kPageGap};
}

int32_t columns_for_width(double available, double cell) {
  // The negated tests also catch NaN. A width of 2500 with cells of 780 gives 3 columns, and the
  // cap comes before the cast because a double too large for int32_t has no defined conversion.
  if (!(available > 0 && cell > 0)) return 1;
  const double n = std::floor(available / cell);
  if (!(n >= 1)) return 1;
  if (n > 4096) return 4096;
  return static_cast<int32_t>(n);
}

}  // namespace pdfp
