// A bookmark destination: a page plus an optional view of it. The document host owns the
// meaning (its DocumentHost::BookmarkDest names this type); the palette-to-shell seams carry it.
#pragma once

#include <cstdint>
#include <string>

namespace veloui {

struct BookmarkDest {
  std::int32_t page = -1;     // 0-based page index; -1 for none
  bool has_position = false;  // left and top are meaningful (either has_left or has_top)
  double left = 0.0;          // view's left edge from the page rectangle's left edge, layout units
  double top = 0.0;           // view's top edge from the page rectangle's top edge, layout units
  bool has_zoom = false;      // zoom is meaningful
  double zoom = 1.0;          // 1.0 = 100 %
  std::string mode;           // "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH" or "FitBV"
  bool has_left = false;
  bool has_top = false;
  bool has_rect = false;        // rect is meaningful
  double rect[4] = {0, 0, 0, 0};  // x, y, width, height relative to the page rectangle's origin

  bool operator==(const BookmarkDest&) const = default;
};

}  // namespace veloui
