// The interface screenshot harness (VELO_SHOT): shows each named palette, lets it settle,
// writes a PNG of its window into the folder, logs a line per picture and a summary in
// "shots.txt", then closes the main window.
//
// The palettes come from the palettes' registry; ShotPalettes can stand in for it, for the
// pictures and for the wait (tests). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/frame/shell_message.h"

namespace veloui {

// What the harness needs of one palette.
struct ShotTarget {
  std::function<std::uint64_t()> window;  // the palette's native window id; 0 while it has none
  std::function<bool()> visible;          // marked visible
  std::function<void(bool)> set_visible;
  std::function<void()> invalidate;
};

struct ShotPalettes {
  // By name: "pal-pages", "pal-bookmarks", "pal-tags", "pal-docinfo", "pal-separations",
  // "pal-signatures", "pal-ai", "pal-feedback" (made on first use), "pal-performance" (only
  // when it exists: an empty answer counts as missed). Empty: the palettes' registry.
  std::function<bool(const std::string& name, ShotTarget* out)> palette;
  // How a picture is taken (the window layer's by default); tests replace it.
  std::function<bool(std::uint64_t window, const std::string& path, int* w, int* h, int* cw, int* ch)> capture;
  // How the harness waits for a palette to settle (the window layer's nested loop by default).
  std::function<void(unsigned ms)> settle;
};
ShotPalettes& shot_palettes();

// `list` is exactly "all", or holds `name` between commas.
bool shot_list_contains(const std::u16string& list, const std::u16string& name);
// "-dark" or "-light", then "-%ddpi" for a VELO_UI_DPI of 48..600 other than 96.
std::string shot_suffix(bool dark);
void run_interface_shots(velowinui::WindowId main_window);

}  // namespace veloui
