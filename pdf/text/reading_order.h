// Reading order of a page's text groups: a two-column split with a clear gutter when the page
// has one, otherwise line by line across the whole page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdft {

struct RunGroup;

struct PlacedGroup {
  std::int32_t page = 0;
  double x = 0;      // origin of the group's first glyph, page user space
  double y = 0;
  double right = 0;  // approximate right edge: largest glyph x (not below 0) plus size
  double size = 0;   // effective text size of the first run, page units
  std::string text;  // never empty
  std::string key;
  double dir_x = 1;  // unit writing direction of the first run
  double dir_y = 0;
  const RunGroup* group = nullptr;  // not owned; the page's text outlives the records
};

// Reorders as top part, left column, right column, bottom part when a two-column layout with a
// gutter of at least 50 units is found; otherwise returns false and leaves the vector as it was.
bool split_columns(std::vector<PlacedGroup>& groups, const double dir[2]);

// Page-wide line order: by page, then top to bottom, lines joined within half a text size
// (at least 1 unit) of their first member, each line ordered along the writing direction.
void sort_lines(std::vector<PlacedGroup>& groups, const double dir[2]);

// The line order used inside each part of a column split: no page key, lines ordered by x.
void sort_column_lines(std::vector<PlacedGroup>& groups, const double dir[2]);

}  // namespace pdft
