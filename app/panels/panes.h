// The window's pages pane, find bar, accessibility report and input-method bridge.
//
// The pages pane hosts the pages sidebar's thumbnail strip (app/palettes/pages_sidebar.h) on a
// drawn surface in the window's "PagesPanel": it keeps the window's pane ("PagesPane") open and
// sized as the sidebar asks, renders the strip at most once per turn of the event loop, feeds it
// mouse, pen, wheel and touch input (one touch recogniser per window) and opens its context menu.
// The find bar is the face of the find controller (app/commands/core/find_controller.h) in the
// window's "FindRow". The accessibility report reads the window's realised controls
// (app/frame/widget_walk.h) into rows and a tab order. The input-method bridge answers the
// canvas's input-method client (app/frame/ime_client.h) from the shell's text-edit hooks.
//
// Every function acts on the current window. User-interface thread only, except
// pages_thumbnail_stored, which any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/elements.h"
#include "app/frame/widget_walk.h"
#include "app/shell/providers.h"

namespace veloui {
class PageThumbnailStrip;
}

namespace velowinui {

// Registers the pages pane, the find bar and the input-method bridge with the panel wiring, the
// chrome refresh and the shell's providers. Called by install_panels.
void install_panes();

// -- Pages pane

void build_pages_pane(WindowId window);
void pages_sync_pane();
// Queues one render of the current window's pane (at most one waits for each window).
void pages_queue_render();
// A thumbnail was stored (any thread): the active window's pane renders again when a row it
// shows changed.
void pages_thumbnail_stored();
// Right after the window's first canvas frame: the worker starts on the thumbnails the open pane
// is about to show while the window is painted.
void pages_request_visible_thumbnails();
PagesSnapshot pages_snapshot();

// Where the pane's column is, for the snapshot: its top-left corner on the screen (screen
// pixels), its size (DIPs) and the window's scale.
struct PagesGeometry {
  bool has_panel = false;
  double scale = 1.0;
  double panel_x = 0, panel_y = 0;
  double column_w = 0, height = 0;
};
// Fills the strip's part of the snapshot (pages, thumbnails, rows, selection, size) into `s`.
void fill_pages_snapshot(const veloui::PageThumbnailStrip& strip, const PagesGeometry& g, PagesSnapshot* s);

// Multi-click counting: a press continues the series when it comes within the double-click time
// and within half the double-click distance on each axis of the previous one.
struct ClickSeries {
  std::int64_t time_ms = 0;
  double x = 0, y = 0;
  int count = 0;
  int press(std::int64_t now_ms, double px, double py, unsigned interval_ms, double half_w, double half_h);
};

// DIPs the strip scrolls for a wheel delta (120 a notch) with the desktop's lines per notch.
double pages_wheel_dips(double delta, int lines);

// The context menu at a point of the pane (DIPs); the menu element of the current window.
void show_pages_menu(double x, double y);
void pages_menu_command(int id);
Element pages_menu();

// Touch and pointer input of the pane as the surface reports it (for tests without a display).
struct PanePointer {
  int phase = 0;   // 0 down, 1 move, 2 up, 4 leave, 5 cancel
  double x = 0, y = 0;
  int button = 1;  // 1 left, 2 right, 3 middle
  unsigned mods = 0;
  int kind = 0;    // 0 mouse, 1 touch, 2 pen
  int id = 0;
};
bool pages_pointer(const PanePointer& p);
bool pages_wheel(double delta);
// A context request from the keyboard (Menu key, Shift+F10): the menu at the pane's centre.
void pages_context_key();
// The touch recogniser's timers, as the pane's timers tick them.
void pages_touch_hold_tick();
void pages_touch_momentum_tick();
bool pages_touch_holds_points();

// -- Find bar

// Makes the bar's controls now; wire_find_bar attaches the bar to the find controller and leaves
// its controls until ensure_find_bar: when the find opens or takes the focus, when the snapshot
// is read (the dumps, the accessibility report) and after the window's first frame. Once made,
// every wiring makes them again. ensure_find_bar is false when the window has no find row; `why`
// (what needs the bar) is the detail of the trace's "panels: make the find bar".
void build_find_bar(WindowId window);
void wire_find_bar(WindowId window);
bool ensure_find_bar(const char* why);
void find_refresh();
FindSnapshot find_snapshot();
bool find_field_focused();
PixelRect find_screen_rect();
// The find bar's status colour for a controller status (ARGB; 0 the theme's secondary text).
std::uint32_t find_status_color(int status);

// -- Accessibility report

struct A11yReport {
  std::vector<A11yRow> rows;
  std::vector<std::string> tab;
  std::string first;
  std::string first_id;
  bool first_matches = false;
};
bool a11y_interactive(const std::string& klass);
// The label: the accessible name, else the control's caption for the kinds that show one.
std::string a11y_label(const WidgetNode& node);
void a11y_walk(const WidgetNode& node, A11yReport& report, bool visible, bool in_menu);
A11yReport a11y_report_of(const WidgetTree& tree);
A11yReport a11y_report();

// -- Input-method bridge

struct ImeState {
  bool tried = false;
  bool available = false;
  bool focused = false;
  bool composing = false;
  std::int32_t updates = 0;
  std::string language;
  std::string why;
};
ImeState& ime_state();
void wire_ime();
void ime_sync_focus();
void ime_refresh();
bool ime_composing();
std::u16string ime_text();
void ime_selection(int* start, int* end);
struct ImeRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};
bool ime_caret_rect(ImeRect* out);
ImeRect ime_pixel_rect(double x, double y, double w, double h, double origin_x, double origin_y, double scale,
                       int client_x, int client_y);
void ime_clamp_range(int* start, int* end, std::size_t length);
std::u16string ime_substring(const std::u16string& text, int start, int end);
// The bridge's handlers, as the canvas's input-method client calls them.
bool ime_commit(int start, int end, const std::u16string& text);
bool ime_select(int start, int end);
void ime_set_composing(bool open);
void ime_focus_removed();
// The dump's one line of JSON.
std::string ime_dump_json();
// Forgets the bridge's state (tests).
void ime_reset_for_testing();

}  // namespace velowinui
