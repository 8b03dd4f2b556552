// What the menus, the dumps, the message pre-filter and the scripted run ask of the layers above
// the shell, beside ShellUpperHooks (upper_hooks.h), which serves the rest of the shell. The
// palettes, the panels, the signature workflow and the services rank above the shell, so they
// (or the program entry) fill these members at start. Every member may be
// empty: the shell then acts as that surface not existing yet (no palettes, no panels, no walk),
// which is how the dumps, the menu state and the message pre-filter describe such a surface.
//
// The snapshot records the dumps write (header, status bar, pages pane, find bar, accessibility,
// the walk, the palettes) are declared here so that their owners can fill them.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

// -- Snapshots the dumps write

struct HeaderToolItem {
  std::string id, kind, label, help, tooltip;
  bool enabled = false, checked = false;
};

struct HeaderSnapshot {
  std::int32_t tab = 0;
  std::string tab_label;
  std::vector<std::string> tabs;
  std::int32_t fold = 0;
  bool title_visible = false;
  bool organize = false;
  std::string organize_subtitle;
  double right_inset_px = 0;
  double scale = 1.0;
  double title_row_h = 48.0;
  std::int32_t window_w = 0, window_h = 0;
  bool window_maximized = false;
  std::vector<HeaderToolItem> items;
  std::vector<HeaderToolItem> views;
};

struct StatusSnapshot {
  std::string zoom_text;        // the zoom field's text; read as a number by the dump
  bool has_zoom_field = false;
  std::string page_text;        // the page field's text
  bool has_page_field = false;
  std::int32_t pages = 0;
  std::int32_t mode = 0;
  std::string mode_label;
  std::string readout;
  double readout_width = 0;
  std::vector<std::string> badges;
  bool enabled[4] = {false, false, false, false};
  bool pages_visible = false;
  std::string page_size;
  bool zoom_focused = false, page_focused = false;
  bool signature_popover_open = false;
  std::vector<std::string> signature_rows;
  bool font_popover_open = false;
  std::vector<std::string> font_rows;
  std::int32_t scene_pictures = 0;  // page pictures of the scene drawn off the window's thread
  std::int32_t scene_pages_coming = 0;  // pages on their way into the scene (drawn from rasters meanwhile)
  std::int32_t scene_rasters = 0;   // their rasters drawn there and taken in
  std::int32_t scene_replays = 0;   // pictures replayed on the window's thread (none, drawn aside)
  double scene_raster_zoom = 0;     // percent: the zoom of the last of those rasters, at 1 pixel a point
};

struct PagesRow {
  std::int32_t index = 0, x = 0, y = 0, w = 0, h = 0, tx = 0, ty = 0, tw = 0, th = 0;
};

struct PagesSnapshot {
  bool visible = false;
  double width = 0, pane_length = 0;
  std::int32_t pages = 0, current = 0, thumbs_ready = 0, thumbs_visible = 0, rows_visible = 0, rendered = 0;
  std::string thumb_size = "medium";
  double scale = 1.0, column_w = 0, thumb_inset = 12.0, thumb_w = 0, thumb_h = 0;
  std::string backend = "raster";
  std::string empty_text;  // what the strip says with no rows
  // The strip's own list, shared: a long document's selection may hold every page, and the
  // snapshot is made at every refresh of the pane. Null for none.
  std::shared_ptr<const std::vector<std::int32_t>> selection;
  std::vector<PagesRow> rows;
};

struct FindSnapshot {
  bool open = false;
  std::string query;
  std::int32_t count = 0, current = 0;
  std::string status_text;
  bool field_focused = false, has_results = false;
  // The hits so far of a search still going on: the count grows until it ends.
  bool searching = false;
  // The bar and its match count on the screen (left, top, right, bottom in pixels); zeros when shut.
  std::int32_t bar[4] = {0, 0, 0, 0}, count_rect[4] = {0, 0, 0, 0};
};

struct A11yRow {
  std::string klass, id, name, help;
  std::int32_t live = 0;
  bool enabled = false, visible = false, tab_stop = false;
  std::int32_t tab_index = 0;
};

struct A11ySnapshot {
  std::vector<A11yRow> rows;
  std::string first;        // the name of the element focused first; empty when none
  std::string first_id;     // its automation id
};

struct WalkSnapshot {
  bool running = false, awaiting = false;
  std::int32_t index = 0, total = 0, placed = 0, skipped = 0;
  bool hud = false, hud_topmost = false, hud_enabled = true;
  std::string refusal;
};

struct PaletteDumpEntry {
  std::string id, title;
  bool visible = false, shown = false, enabled = false, tool_window = false, owner_ok = false;
  std::uint64_t hwnd = 0, owner = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t tip_tools = 0;
  bool on_screen = false, in_work_area = false, shadow = false;
};

struct PaletteFocus {
  std::uint64_t window = 0;  // the window with the keyboard focus; 0 when none
  std::string window_class;  // its class ("VELOPalette" for a palette)
};

struct ScreenBand {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

// One palette as the Tab toggle sees it.
struct PaletteKey {
  std::string key;
  bool visible = false;  // its window is shown
};

// One item of the organize grid's context menu.
struct OrganizeMenuItem {
  std::string label;
  bool separator = false;
  std::int32_t command = 0;
};

struct ShellProviders {
  // -- Palettes (the palette framework and its palettes)
  std::function<std::vector<PaletteKey>()> all_palettes;
  std::function<void(const std::string& key, bool visible)> set_palette_visible;
  std::function<void()> restore_visible_palettes;
  std::function<bool()> palette_text_editing;
  // The palette toggles by command name: whether the command names a palette, and whether it is
  // shown; and showing or hiding it.
  std::function<bool(const std::string& command, bool* shown)> palette_toggle_state;
  std::function<void(const std::string& command)> toggle_palette;
  std::function<void()> reset_palette_placements;
  std::function<std::vector<PaletteDumpEntry>()> palette_snapshot;
  std::function<int()> probe_palette_tips;
  std::function<ScreenBand()> palette_band;
  std::function<PaletteFocus()> focus;

  // -- The organize grid's context menu (the navigation palettes' grid model)
  std::function<std::vector<OrganizeMenuItem>(int page)> organize_context_items;
  std::function<void(int page, int command)> organize_run_context_item;

  // -- Panels (header, status bar, pages pane, find bar, accessibility, IME)
  // A text box of the header or the status bar, or the find bar's search box, has the focus.
  std::function<bool()> panel_text_focused;
  std::function<void()> refresh_header;
  std::function<void()> ime_refresh;
  std::function<HeaderSnapshot()> header_state;
  std::function<StatusSnapshot()> status_state;
  std::function<PagesSnapshot()> pages_state;
  std::function<FindSnapshot()> find_state;
  std::function<A11ySnapshot()> a11y_state;
  std::function<bool()> find_has_hits;
  // The current document's content generation, told at every menu state.
  std::function<void(std::int64_t generation)> note_content;

  // -- Signature workflow
  std::function<bool(const velowinui::ShellMessage&)> sign_walk_key;
  std::function<int()> signing_spot_count;
  std::function<WalkSnapshot()> walk_state;
  std::function<bool(int screen_x, int screen_y, int* page, double* px, double* py)> signature_drop;

  // -- Services
  // The diagnostic failure of VELO_CRASH_TEST (kinds: 2 abort, 3 uncaught exception,
  // 4 unbounded recursion, other an access violation).
  std::function<void(int kind)> crash_test;
  // The file-exchange surfaces' screenshot harness (acts only when VELO_SHOT is set).
  std::function<void(velowinui::WindowId window)> screenshot_harness;
  // The desktop's "unsaved changes" inhibitor, told when the state changes.
  std::function<void(bool unsaved, const std::string& reason)> shutdown_block;
};

ShellProviders& shell_providers();
