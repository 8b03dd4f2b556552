// What the pages pane and the find bar keep per window. Private to app/panels.
#pragma once

#include <memory>

#include "app/frame/elements.h"
#include "app/frame/surface.h"
#include "app/palettes/touch.h"
#include "app/panels/panes.h"

namespace velowinui {

// The pane surface's timers.
inline constexpr std::uint64_t kPagesStripTimer = 1, kPagesHoldTimer = 2, kPagesMomentumTimer = 3;
// The longest the pane waits for the rest of the shown rows' thumbnails before it shows those made.
inline constexpr std::uint64_t kPagesBatchTimer = 4;
inline constexpr unsigned kPagesBatchMs = 100;

struct PaneWindow {
  WindowId id = kNoWindow;

  // -- Pages pane
  bool pages_built = false;
  Surface pages_surface;
  Element pages_column = 0;  // the surface as an element ("PagesColumn")
  Element pages_pane = 0;    // the window's pane ("PagesPane"): open state and length
  Element pages_divider = 0;
  bool pages_rendering = false;
  // The pane's last paint drew the strip, at this scale.
  bool pages_painted = false;
  double pages_painted_scale = 0;
  // Since when shown thumbnails made wait for the rest of the shown rows' (0: none wait).
  std::uint64_t pages_batch_since_ms = 0;
  bool pages_pressed = false;
  int pages_current_page = -1;
  ClickSeries clicks;
  std::unique_ptr<veloui::TouchGestures> touch;
  Element menu = 0;

  // -- Find bar
  Element find_root = 0, find_row = 0, find_field = 0, find_count = 0;
  Element find_previous = 0, find_next = 0, find_close = 0;
  bool find_syncing = false;
  bool find_due = false;  // wired, its controls made when first needed
};

// The current window's record (made on first ask); null without a window.
PaneWindow* active_panes();

}  // namespace velowinui
