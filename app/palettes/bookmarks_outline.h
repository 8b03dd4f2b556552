// The outline as the bookmarks palette reads it (the host's bookmarks JSON turned into a flat,
// typed record, rows in pre-order), its footer summary, and the three pure functions that turn
// a bookmark destination into canvas moves and the current view into a destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/bookmark_dest.h"

namespace veloui {

struct BookmarkRow {
  std::int64_t id = -1;
  std::int64_t parent = -1;
  std::int32_t depth = 0;
  std::string title;
  std::vector<std::int64_t> kids;
  bool has_destination = false;
  std::int32_t page = -1;
  std::string mode;
  bool has_x = false;
  double x = 0;
  bool has_y = false;
  double y = 0;
  bool has_zoom = false;
  double zoom = 1.0;
  bool has_rect = false;
  double rect[4] = {0, 0, 0, 0};
  std::string refusal;
  std::string action;
  bool open = false;
};

struct BookmarkOutline {
  bool present = false;
  bool truncated = false;
  std::vector<BookmarkRow> rows;
  std::vector<std::int64_t> roots;
  std::vector<std::string> notes;
};

// False for a null `out`, a text that does not parse or a top value that is not an object (the
// outline is then empty). Nesting deeper than the JSON parser allows does not parse.
bool bookmarks_parse(const std::string& json, BookmarkOutline* out);
std::string bookmarks_summary(const BookmarkOutline& outline);

// The canvas view in layout units, with its zoom (device pixels per layout unit).
struct CanvasViewport {
  double x = 0, y = 0, width = 0, height = 0, zoom = 0;
};
struct PageBox {
  double x = 0, y = 0, width = 0, height = 0;
};

bool bookmark_destination_from_view(const CanvasViewport& view, const PageBox& page_rect, int page, BookmarkDest* out);
bool bookmark_destination_zoom(const BookmarkDest& dest, const CanvasViewport& view, const PageBox& page_rect,
                               double* percent);
bool bookmark_destination_scroll(const BookmarkDest& dest, const CanvasViewport& view, const PageBox& page_rect,
                                 double* dx, double* dy);

}  // namespace veloui
