// veloui::PageLayout: where the page canvas puts every page, kept as runs of rows alike (a long
// document is mostly pages of one size), so that a change of zoom, display or cover lays out
// in the number of runs and a lookup (a page's place, the pages across a band of the view, the
// row nearest a point) takes log time, however many pages there are. The Organize grid keeps
// one place per page, as the host's page rectangles give it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace veloui {

// A page's place in content units.
struct PagePlacement {
  std::int32_t page = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Consecutive pages of one size in points (rotation applied).
struct PageSizeRun {
  std::int32_t first = 0, count = 0;
  double width = 0, height = 0;
};

// The runs of a document's page sizes, read through `size_of` (width, height in points).
std::vector<PageSizeRun> page_size_runs(int count, const std::function<std::pair<double, double>(int)>& size_of);

class PageLayout {
 public:
  static constexpr double kTop = 16;       // first row's top, and the margin around the content
  static constexpr double kRowGap = 12;    // between rows of pages
  static constexpr double kFacingGap = 6;  // between the two pages of a facing row

  // One column (facing false) or rows of two (the first page alone with `cover`) at `scale`.
  void lay_out(const std::vector<PageSizeRun>& sizes, bool facing, bool cover, double scale);
  // The grid: one place per page, given.
  void set_places(std::vector<PagePlacement> places);
  void clear();

  int size() const { return count_; }
  bool empty() const { return count_ == 0; }
  double content_width() const { return content_width_; }
  double content_height() const { return content_height_; }
  // The page's place (page numbers out of range give an empty place of page -1).
  PagePlacement at(int page) const;
  PagePlacement operator[](std::size_t page) const { return at(int(page)); }
  // The first and last page that may reach into [top, bottom) in content units (a page beside
  // them does not; those inside still need their own test); (0, -1) when none.
  std::pair<int, int> pages_between(double top, double bottom) const;
  // Rows (outside the grid): the row at content y (the nearest at either end; -1 without
  // pages), a row's top and bottom (its tallest page's), and its first and last page.
  int row_count() const { return grid_ ? 0 : rows_; }
  int row_at(double y) const;
  std::pair<double, double> row_span(int row) const;
  std::pair<int, int> row_pages(int row) const;

  // Every page's place in page order, made as it is read.
  class iterator {
   public:
    iterator(const PageLayout* layout, int page) : layout_(layout), page_(page) {}
    PagePlacement operator*() const { return layout_->at(page_); }
    iterator& operator++() {
      ++page_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return page_ != o.page_; }
    bool operator==(const iterator& o) const { return page_ == o.page_; }

   private:
    const PageLayout* layout_;
    int page_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count_); }

 private:
  // Rows alike: `rows` rows from row `first_row` (its first page `first_page`), each of one
  // page (`per_row` 1) or two, with the sizes of the left and right page in points.
  struct RowRun {
    std::int32_t first_row = 0, rows = 0, first_page = 0, per_row = 1;
    double left_w = 0, left_h = 0, right_w = 0, right_h = 0;
    double top = 0;    // the first row's top, content units
    double pitch = 0;  // from one row's top to the next's
    double height = 0; // a row's height, content units
  };
  int row_run_of_row(int row) const;
  int row_of(int page) const;
  int first_page_of_row(int row) const;
  int last_page_of_row(int row) const;
  PagePlacement place(const RowRun& run, int row, int page) const;

  std::vector<RowRun> runs_;
  std::vector<PagePlacement> places_;  // the grid's
  // The grid's tops: the highest top up to each page, and the lowest from each page on.
  std::vector<double> top_max_, top_min_;
  double tallest_ = 0;
  bool grid_ = false, facing_ = false, cover_ = false;
  double scale_ = 1;
  int count_ = 0, rows_ = 0;
  double content_width_ = 0, content_height_ = 0;
};

}  // namespace veloui
