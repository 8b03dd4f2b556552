/*
 * Turns page sizes into positions, and answers which page or row lies where. Two modes share one
 * state: lay_out packs rows into runs_ at one scale, while set_places stores ready-made rectangles
 * and sets grid_. Each begins with clear(), so the two never mix. Lookups in row mode go from page
 * to row to run by binary search, then compute the rectangle from the run's top and pitch; grid
 * lookups read places_ directly.
 */
#include "app/canvas/page_layout.h"

#include <algorithm>
#include <cmath>

namespace veloui {

// Calls size_of once per page, in page order, and compares sizes exactly. Sizes A, A, B, A give
// three runs starting at pages 0, 2 and 3, since only neighbours merge. A count of zero or less
// gives no runs.
std::vector<PageSizeRun> page_size_runs(int count, const std::function<std::pair<double, double>(int)>& size_of) {
  std::vector<PageSizeRun> runs;
  for (int i = 0; i < count; ++i) {
    const auto [w, h] = size_of(i);
    if (!runs.empty() && runs.back().width == w && runs.back().height == h) {
      ++runs.back().count;
      continue;
    }
    runs.push_back(PageSizeRun{i, 1, w, h});
  }
  return runs;
}

// Leaves facing_, cover_ and scale_ as they were: lay_out sets them again before use, and the
// grid's lookups do not read them.
void PageLayout::clear() {
  runs_.clear();
  places_.clear();
  top_max_.clear();
  top_min_.clear();
  tallest_ = 0;
  grid_ = false;
  count_ = rows_ = 0;
  content_width_ = content_height_ = 0;
}

// Expects sizes in page order, without holes from page 0. With no pages it returns early, before
// runs_.back() is read.
void PageLayout::lay_out(const std::vector<PageSizeRun>& sizes, bool facing, bool cover, double scale) {
  clear();
  facing_ = facing;
  cover_ = facing && cover;
  scale_ = scale;
  for (const PageSizeRun& r : sizes) count_ = std::max(count_, r.first + r.count);
  if (count_ == 0) return;

  // Rows alike join one run; a row straddling two runs of sizes stands alone.
  auto emit = [this](int first_page, int per_row, double lw, double lh, double rw, double rh, int rows) {
    if (!runs_.empty()) {
      RowRun& last = runs_.back();
      // A merged run keeps its first_page and only grows in rows, so emit must be called in page
      // order for later pages to be derived from it.
      if (last.per_row == per_row && last.left_w == lw && last.left_h == lh && last.right_w == rw &&
          last.right_h == rh) {
        last.rows += rows;
        rows_ += rows;
        return;
      }
    }
    RowRun run;
    run.first_row = rows_;
    run.rows = rows;
    run.first_page = first_page;
    run.per_row = per_row;
    run.left_w = lw;
    run.left_h = lh;
    run.right_w = rw;
    run.right_h = rh;
    runs_.push_back(run);
    rows_ += rows;
  };
  std::size_t cursor = 0;
  // The cursor only moves forward, so pages must be asked in ascending order; the whole walk then
  // costs one pass over the sizes.
  auto size_at = [&sizes, &cursor](int page) -> const PageSizeRun& {
    while (cursor + 1 < sizes.size() && page >= sizes[cursor].first + sizes[cursor].count) ++cursor;
    return sizes[cursor];
  };
  if (!facing) {
    for (const PageSizeRun& r : sizes) emit(r.first, 1, r.width, r.height, 0, 0, r.count);
  } else {
    int p = 0;
    if (cover_) {
      const PageSizeRun& r = size_at(0);
      emit(0, 1, r.width, r.height, 0, 0, 1);
      p = 1;
    }
    while (p < count_) {
      const PageSizeRun& r = size_at(p);
      // Pages left in this size run from p on. Five alike from page 0 without a cover make two
      // pairs in one step, and page 4 is then paired with the first page of the next size.
      const int left = r.first + r.count - p;
      if (left >= 2) {
        const int pairs = left / 2;
        emit(p, 2, r.width, r.height, r.width, r.height, pairs);
        p += 2 * pairs;
      } else if (p + 1 < count_) {
        const double lw = r.width, lh = r.height;
        const PageSizeRun& next = size_at(p + 1);
        emit(p, 2, lw, lh, next.width, next.height, 1);
        p += 2;
      } else {
        emit(p, 1, r.width, r.height, 0, 0, 1);
        p += 1;
      }
    }
  }

  double top = kTop, widest = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    RowRun& run = runs_[i];
    const double lw = run.left_w * scale, lh = run.left_h * scale;
    double row_width = lw, row_height = lh;
    if (run.per_row == 2) {
      const double x = lw + kFacingGap, rw = run.right_w * scale;
      row_width = x + rw;
      row_height = std::max(lh, run.right_h * scale);
    } else if (cover_ && i == 0) {
      row_width = 2 * lw + kFacingGap;  // the cover counts as a spread of two
    }
    widest = std::max(widest, row_width);
    run.top = top;
    run.height = row_height;
    run.pitch = row_height + kRowGap;
    // Advances past the whole run at once, including the gap after its last row.
    top += run.rows * run.pitch;
  }
  const RowRun& last = runs_.back();
  content_width_ = widest + 2 * kTop;
  // The last row has no gap beneath it, only the margin: three rows 100 high have pitch 112, so
  // the height is 16 + 2 * 112 + 100 + 16 = 356.
  content_height_ = last.top + (last.rows - 1) * last.pitch + last.height + kTop;
}

// Page i must be at index i, as at() indexes by page. The content width and height stay 0 here.
void PageLayout::set_places(std::vector<PagePlacement> places) {
  clear();
  grid_ = true;
  places_ = std::move(places);
  count_ = int(places_.size());
  top_max_.resize(places_.size());
  top_min_.resize(places_.size());
  // A running maximum from the front and a running minimum from the back never decrease, even
  // where the tops do, which lets pages_between search them. Tops 0, 50, 40 give maxima 0, 50, 50
  // and minima 0, 40, 40.
  double high = -INFINITY, low = INFINITY;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    high = std::max(high, places_[i].y0);
    top_max_[i] = high;
    tallest_ = std::max(tallest_, places_[i].y1 - places_[i].y0);
  }
  for (std::size_t i = places_.size(); i-- > 0;) {
    low = std::min(low, places_[i].y0);
    top_min_[i] = low;
  }
}

// With a cover, page 0 is row 0, pages 1 and 2 are row 1, and pages 3 and 4 are row 2; without it,
// pages 0 and 1 share row 0.
int PageLayout::row_of(int page) const {
  if (!facing_) return page;
  if (cover_) return page == 0 ? 0 : 1 + (page - 1) / 2;
  return page / 2;
}

// Gives -1 for a negative row or when there are no runs. A row past the end still gives the last
// run, so callers taking a row from outside compare it with rows_.
int PageLayout::row_run_of_row(int row) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), row,
                             [](int r, const RowRun& run) { return r < run.first_row; });
  return int(it - runs_.begin()) - 1;
}

PagePlacement PageLayout::place(const RowRun& run, int row, int page) const {
  const int k = row - run.first_row;
  const double top = run.top + k * run.pitch;
  // The left page of the run's k-th pair is first_page + 2k; the other one is the right page.
  const bool right = run.per_row == 2 && page != run.first_page + 2 * k;
  const double w = (right ? run.right_w : run.left_w) * scale_, h = (right ? run.right_h : run.left_h) * scale_;
  PagePlacement p;
  p.page = page;
  p.y0 = top;
  p.y1 = top + h;
  if (!facing_) {
    p.x0 = (content_width_ - w) / 2;
  } else {
    // Facing rows start at the left margin instead of being centred, and the right page follows
    // its own left page's width: after a left page 600 wide it starts at 600 + 6 + 16 = 622.
    p.x0 = right ? run.left_w * scale_ + kFacingGap + kTop : kTop;
  }
  p.x1 = p.x0 + w;
  return p;
}

PagePlacement PageLayout::at(int page) const {
  if (page < 0 || page >= count_) return PagePlacement{-1, 0, 0, 0, 0};
  if (grid_) return places_[std::size_t(page)];
  const int row = row_of(page);
  const int r = row_run_of_row(row);
  if (r < 0) return PagePlacement{-1, 0, 0, 0, 0};
  return place(runs_[std::size_t(r)], row, page);
}

int PageLayout::row_at(double y) const {
  if (grid_ || runs_.empty()) return -1;
  auto it = std::upper_bound(runs_.begin(), runs_.end(), y, [](double v, const RowRun& run) { return v < run.top; });
  if (it == runs_.begin()) return 0;
  const RowRun& run = *(it - 1);
  // Dividing by the pitch counts the gap under a row as part of that row.
  const double k = std::floor((y - run.top) / run.pitch);
  // Written as a negation so that NaN also ends here, before the cast to int.
  if (!(k >= 0)) return run.first_row;
  // Clamped while still a double, since a huge y would not fit an int.
  return run.first_row + int(std::min<double>(k, run.rows - 1));
}

std::pair<double, double> PageLayout::row_span(int row) const {
  const int r = row_run_of_row(row);
  if (grid_ || r < 0 || row >= rows_) return {0, 0};
  const RowRun& run = runs_[std::size_t(r)];
  const double top = run.top + (row - run.first_row) * run.pitch;
  return {top, top + run.height};
}

std::pair<int, int> PageLayout::row_pages(int row) const {
  const int r = row_run_of_row(row);
  if (grid_ || r < 0 || row >= rows_) return {0, -1};
  const RowRun& run = runs_[std::size_t(r)];
  const int first = run.first_page + (row - run.first_row) * run.per_row;
  // The {0, -1} returned above is an empty range, so a loop from first to last runs zero times.
  return {first, std::min(count_ - 1, first + run.per_row - 1)};
}

std::pair<int, int> PageLayout::pages_between(double top, double bottom) const {
  // The negated test also turns away NaN bounds.
  if (count_ == 0 || !(bottom >= top)) return {0, -1};
  if (grid_) {
    // Before the first: every top up to it lies above the band by more than the tallest page.
    const double reach = top - tallest_;
    const int first = int(std::lower_bound(top_max_.begin(), top_max_.end(), reach) - top_max_.begin());
    // From this page on, every top is at or below the band's bottom edge. With pairs 100 high at
    // tops 0, 112 and 224, the band 120 to 200 gives reach 20, first 2 and after 4, so pages 2 to
    // 3.
    const int after = int(std::lower_bound(top_min_.begin(), top_min_.end(), bottom) - top_min_.begin());
    return {first, after - 1};
  }
  // row_at clamps to the first and last row, so a band outside the content still names the nearest
  // row's pages.
  return {row_pages(row_at(top)).first, row_pages(row_at(bottom)).second};
}

}  // namespace veloui
