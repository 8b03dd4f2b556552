/*
 * Turns window geometry into a line of settings text and back, and works out sizes and positions
 * on a work area. Stored text is fetched, parsed and checked in full before a rectangle or
 * maximised state is handed out.
 */
#include "app/frame/placement.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "app/frame/internal.h"
#include "foundation/settings.h"

namespace velowinui {

namespace {

constexpr int kMinPlacementWidth = 200, kMinPlacementHeight = 150;

}  // namespace

std::string format_placement(const PixelRect& rect, bool maximized) {
  std::string out;
  for (int v : {rect.left, rect.top, rect.width(), rect.height(), maximized ? 1 : 0}) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

bool parse_placement(const std::string& text, PixelRect* rect, bool* maximized) {
  int v[5] = {};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      if (p >= end || *p != ',') return false;
      ++p;
    }
    const auto r = std::from_chars(p, end, v[i]);
    // from_chars takes no leading blank or plus sign, and a number too big for int is an error.
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
  }
  if (p != end) return false;
  // Past this check both sizes are positive, so the subtractions in the next one can't overflow.
  if (v[2] < kMinPlacementWidth || v[3] < kMinPlacementHeight) return false;
  // A rectangle whose far corner would overflow is not a placement.
  if (v[0] > INT32_MAX - v[2] || v[1] > INT32_MAX - v[3]) return false;
  if (rect) *rect = PixelRect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  if (maximized) *maximized = v[4] != 0;
  return true;
}

void fit_rect_to_work_area(PixelRect& rect, const PixelRect& w) {
  const int width = std::min(rect.width(), w.width());
  // With the width capped first, w.right - width is never left of w.left: on a work area from 0 to
  // 1000, a 400 wide window at 900 moves to 600.
  const int left = std::min(w.right - width, std::max(rect.left, w.left));
  const int height = std::min(rect.height(), w.height());
  const int top = std::min(w.bottom - height, std::max(rect.top, w.top));
  rect = PixelRect{left, top, left + width, top + height};
}

void initial_window_size(const PixelRect& work, int* width, int* height) {
  int w0 = 1280, h0 = 860;
  if (!work.empty()) {
    w0 = std::min(work.width() - 16, 1280);
    h0 = std::min(work.height() - 16, 860);
  }
  if (width) *width = w0;
  if (height) *height = h0;
}

void cascade_position(WindowId id, const PixelRect& work, int width, int height, int* x, int* y) {
  const int step = std::max(24, work.height() * 28 / 768);
  const long long offset = id > 1 ? (long long)(id - 1) * step : 0;
  auto wrap = [offset](int room) {
    // Where no room is left the modulus is 1, which gives offset 0.
    const long long r = offset % std::max(1, room);
    return int(r < 0 ? 0 : r);
  };
  // Each axis wraps on its own: on a 1920 x 1040 area at 0,0 the step is 37, so a 1280 x 860
  // window with id 6 has offset 185 and lands at x 193, y 8 + 185 % 172 = 21.
  if (x) *x = work.left + 8 + wrap(work.width() - width - 8);
  if (y) *y = work.top + 8 + wrap(work.height() - height - 8);
}

namespace detail {

bool read_placement_text(const std::string& value_name, std::string* text) {
  if (value_name.empty()) return false;
  *text = settings_read_string(std::string_view(value_name), std::string());
  return !text->empty();
}

}  // namespace detail

bool read_placement(const std::string& value_name, PixelRect* rect, bool* maximized) {
  std::string text;
  if (!detail::read_placement_text(value_name, &text)) return false;
  return parse_placement(text, rect, maximized);
}

}  // namespace velowinui
