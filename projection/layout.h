// Page layout: where every live page sits in the one layout space of the document SVG (PDF
// units, y down), for one column, facing pages, facing pages with a cover and the page grid;
// hit tests, rows, drop positions, and the page matrix from PDF user space to a page's own
// top-left, y-down space.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/model/doc.h"
#include "scene/model/geometry.h"

namespace pdfp {

// Layout modes.
inline constexpr int32_t kLayoutColumn = 0;
inline constexpr int32_t kLayoutFacing = 1;
inline constexpr int32_t kLayoutCover = 2;
inline constexpr int32_t kLayoutGrid = 3;
// The parameter the facade passes outside the grid.
inline constexpr int32_t kLayoutDefaultParam = 6;
// Gap between pages; half of it is a slot's margin above and below its page.
inline constexpr double kPageGap = 180;

struct PagePlacement {
  int32_t page = 0;      // page record index
  int32_t position = 0;  // display position among the live pages
  double x = 0, y = 0;   // top-left corner in layout space
  double width = 0, height = 0;  // displayed size, rotation applied
  // The rectangle that counts as the page for hit tests and the document's extent.
  double slot_x = 0, slot_y = 0, slot_width = 0, slot_height = 0;
  // The page's turn in degrees (0, 90, 180, 270): the window's thread reads it here, beside the
  // size it gives, without taking the document's lock.
  int32_t rotation = 0;
};

struct LayoutRect {
  double x = 0, y = 0, width = 0, height = 0;
};

std::vector<PagePlacement> layout_pages(const pdfm::Doc& doc, int32_t mode, int32_t param);
// What layout_pages gives, made from `before` (this document's placements, in any mode) when no
// page but those of `changed` can have taken another size or turn since: only those page records
// are read, and every page is placed again from the sizes (numbers, not records: a long
// document's edit reads the page it turned). When the page order is no longer the pages of
// `before` (a page inserted, deleted or moved), or a page named was deleted, the whole layout. `measured`, when given,
// gets how many pages were measured.
// `storage`, when given, is taken for the result's.
std::vector<PagePlacement> relayout_pages(const pdfm::Doc& doc, int32_t mode, int32_t param,
                                          const std::vector<PagePlacement>& before,
                                          const std::vector<int32_t>& changed, size_t* measured = nullptr,
                                          std::vector<PagePlacement>* storage = nullptr);

// One layout's placements, shared by whoever holds them: the document and its projection keep
// one array of a long document's pages between them, not a copy each. Never changed in place
// (a new layout is a new array), so a holder on another thread reads its own without a lock on
// the other's.
class Placements {
 public:
  Placements() = default;
  explicit Placements(std::vector<PagePlacement> list) { *this = std::move(list); }
  Placements& operator=(std::vector<PagePlacement> list) {
    list_ = list.empty() ? nullptr : std::make_shared<std::vector<PagePlacement>>(std::move(list));
    return *this;
  }
  // The array handed over when no other holder shares it (its storage serves the next layout
  // rather than a long document's being given back and asked for again); else empty. Either
  // way this one is left empty.
  std::vector<PagePlacement> take_if_alone() {
    std::vector<PagePlacement> out;
    if (list_ && list_.use_count() == 1) out = std::move(*list_);
    list_.reset();
    return out;
  }

  const std::vector<PagePlacement>& list() const { return list_ ? *list_ : none(); }
  operator const std::vector<PagePlacement>&() const { return list(); }  // NOLINT: reads as the list
  // Whether both hold the one array (two empty ones do too).
  bool shares(const Placements& other) const { return list_ == other.list_; }

  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const PagePlacement& operator[](size_t i) const { return list()[i]; }
  const PagePlacement& at(size_t i) const { return list().at(i); }
  const PagePlacement& front() const { return list().front(); }
  const PagePlacement& back() const { return list().back(); }
  std::vector<PagePlacement>::const_iterator begin() const { return list().begin(); }
  std::vector<PagePlacement>::const_iterator end() const { return list().end(); }

 private:
  static const std::vector<PagePlacement>& none() {
    static const std::vector<PagePlacement> empty;
    return empty;
  }
  std::shared_ptr<std::vector<PagePlacement>> list_;  // never changed while shared
};

// The box a page is shown with (the crop box when the page has one, as the renderer draws it,
// else the media box), as x0 y0 x1 y1.
pdfm::Box page_box(const pdfm::PageRec& rec);
// The page's displayed width and height (exchanged for /Rotate 90 and 270).
std::pair<double, double> page_display_size(const pdfm::PageRec& rec);

// PDF user space to the page's top-left, y-down space; identity for an index naming no record.
svgscene::Mat3 page_matrix(const pdfm::Doc& doc, int page);
svgscene::Mat3 page_matrix_for_box(const pdfm::PageRec& rec, const pdfm::Box& box);

// Index of the first placement whose slot (positive size) holds the point, edges included;
// -1 when none. A search by y over placements as layout_pages makes them (rows from the top), so
// a pointer's move costs the same on any page count.
int placement_at_point(const std::vector<PagePlacement>& placements, double x, double y);
// Groups of placement indices that share a row (same top), each sorted by x.
std::vector<std::vector<int>> layout_rows(const std::vector<PagePlacement>& placements);
std::vector<LayoutRect> row_rects(const std::vector<PagePlacement>& placements);
// Display position at which a page dropped at the point would be inserted.
int32_t insertion_position(const std::vector<PagePlacement>& placements, double x, double y);
// Largest page width and height of the one-column layout, each plus the page gap.
std::pair<double, double> grid_cell_size(const pdfm::Doc& doc);
int32_t columns_for_width(double available, double cell);

}  // namespace pdfp
