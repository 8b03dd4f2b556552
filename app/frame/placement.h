// Window geometry as numbers: the stored placement of a window, fitting a rectangle into a
// work area, the first size and cascade of new main windows, and the smallest width at which a
// window's chrome fits. Screen pixels throughout.
//
// Qt-free. The pure functions take the work area as an argument so they can be checked without a
// display; the others ask the window layer for the monitor.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/shell_message.h"

namespace velowinui {

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelRect&) const = default;
};

// "%d,%d,%d,%d,%d": left, top, width, height, maximised (1 or 0).
std::string format_placement(const PixelRect& rect, bool maximized);
// Valid only when all five numbers parse (decimal, optional minus, nothing else), the width is
// at least 200 and the height at least 150; then rect = {left, top, left + width, top + height}.
// Outputs are untouched on failure.
bool parse_placement(const std::string& text, PixelRect* rect, bool* maximized);

// Moves and shrinks the rectangle into the work area.
void fit_rect_to_work_area(PixelRect& rect, const PixelRect& work_area);

// The first size of a main window on a work area (min(work - 16, 1280 x 860)), not yet raised
// to the 640 x 400 minimum; 1280 x 860 for an empty work area.
void initial_window_size(const PixelRect& work_area, int* width, int* height);
// Where window `id` (1, 2 ...) of that size goes: 8 px in from the work area's corner, offset by
// (id - 1) x max(24, work height x 28 / 768) and wrapped within the room left.
void cascade_position(WindowId id, const PixelRect& work_area, int width, int height, int* x, int* y);

// -- Stored placements (settings values; the main windows use "velo_window_placement")

inline constexpr const char* kMainWindowPlacement = "velo_window_placement";

// The stored value parsed, else false (outputs untouched).
bool read_placement(const std::string& value_name, PixelRect* rect, bool* maximized);
// Fits the rectangle to the work area of the monitor nearest its centre.
void fit_rect_to_monitor(PixelRect& rect);
// Stores the window's normal rectangle and maximised state; nothing for a window smaller than
// 200 x 150 or an unknown id.
void save_placement(const std::string& value_name, WindowId window);
// For secondary windows: the stored rectangle fitted to its monitor; false for an empty name.
bool load_window_placement(const std::string& value_name, PixelRect* rect);
bool store_window_placement(const std::string& value_name, WindowId window);
// Shows the first window maximised once when its build asked for it; true when it did.
bool maximize_if_saved(WindowId window);

// The outer rectangle of a main window (its frame included); false for an unknown id.
bool window_rect(WindowId window, PixelRect* rect);
// The work area of the monitor nearest a screen point; false without a display.
bool work_area_near(int x, int y, PixelRect* area);

// The smallest outer width (screen pixels) at which the window's menu bar, header and status
// bar fit; 0 when nothing constrains it.
int min_window_width(WindowId window);

}  // namespace velowinui
