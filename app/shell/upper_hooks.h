// What the shell asks of the layers above it (palettes, operations, services, commands, panels)
// and of the program entry. The shell cannot include them, so they fill this record, or register
// steps, at start; every member may be empty and is tested before a call (an empty member means
// the service is absent and the shell goes on without it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

namespace veloui {
class DocumentHost;
struct ActionBarState;
}

struct ShellUpperHooks {
  // -- Messages of the services (WM_APP + 9 to the updater, WM_APP + 7 to the feedback sender).
  std::function<void(const velowinui::ShellMessage&)> updater_message;
  std::function<void(std::uint64_t job)> feedback_result;

  // -- Palettes
  std::function<void()> palettes_invalidate_all;  // repaint every visible palette
  std::function<void()> reload_palettes;          // palettes re-read the document
  std::function<void()> palettes_after_owner_moved;
  std::function<void(bool active)> palettes_show_for_activation;
  std::function<void()> palettes_refresh_dpi;
  std::function<void(velowinui::WindowId owner)> palettes_set_owner;
  std::function<void()> show_feedback_palette;
  // Filled before make_shell_hooks runs, or the window layer keeps following the desktop theme.
  std::function<bool()> palette_dark_mode;
  // The pages sidebar and the Pages palette (their selections feed selected_page_indices).
  std::function<bool()> pages_sidebar_visible;
  std::function<void()> toggle_pages_sidebar;
  std::function<bool()> pages_sidebar_suppressed;
  std::function<void(bool)> pages_sidebar_suppress;
  std::function<double()> pages_sidebar_width;
  std::function<std::vector<int>()> pages_sidebar_selection;
  std::function<std::vector<int>()> pages_palette_selection;
  // Whether that list selects a page below the count, answered without a copy of the list (the
  // menu state asks after every command, and a long document's selection may hold every page).
  std::function<bool(int page_count)> pages_sidebar_selects;
  std::function<bool(int page_count)> pages_palette_selects;
  // After pages were deleted: the grid, the sidebar and the palette select nothing.
  std::function<void()> clear_page_selections;
  // Stops the page-thumbnail worker's jobs on the document before it is replaced.
  std::function<void()> page_thumbnails_quiesce;
  // Before a window drops its document host: the worker forgets it and ends a render on it.
  std::function<void(veloui::DocumentHost* host)> page_thumbnails_forget_host;

  // -- Note bubbles, the welcome overlay and the information windows
  std::function<void()> note_bubbles_destroy_all;
  // Closes the bubbles opened on that window's document (they write their text back first).
  std::function<void(velowinui::WindowId)> note_bubbles_close_window;
  std::function<void(velowinui::WindowId)> note_bubbles_attach_shell;
  std::function<void()> welcome_refresh_banner;

  // -- Feedback (the Feedback palette's host reaches the sender through these)
  // Queues a report; false with a reason (set into *error) when the sender is not running.
  std::function<bool(double job, const std::string& message, const std::vector<std::string>& attachments,
                     std::string* error)>
      send_feedback;
  std::function<void()> report_ai_content;

  // -- Placing graphics: selects the placed object (page, rectangle in page points, select).
  std::function<bool(int page, double x, double y, double w, double h, bool select)> select_placed_graphic;

  // -- Timers of the layers above (the find bar's typing timer): true when the id was theirs.
  std::function<bool(std::uint64_t id)> timer;

  // -- The action bar's model (tab switches restore the tab's remembered tool).
  std::function<void(veloui::ActionBarState& bar, int tab)> select_actionbar_tab;
  std::function<void(veloui::ActionBarState& bar)> load_actionbar_tab;

  // -- Crash reports: the note "documento" of the next report, and every message the main window
  // procedure receives, before it is handled.
  std::function<void(const std::string& key, const std::string& value)> set_crash_context;
  std::function<void(const velowinui::ShellMessage&)> message_breadcrumb;
};
// The command layer binds its handlers into the shell's command tables (dispatch.h,
// add_command_wiring), and the crash test and the panels' snapshots go through ShellProviders
// (providers.h).

ShellUpperHooks& shell_upper_hooks();

// Steps of the window-ready hook and of the one-time teardown that belong to other layers (the
// palettes' creation, the MCP listener, the update check, the usage ping, their shut-downs):
// run in ascending order, ties in registration order. The window-ready order numbers follow the
// hook's own steps: the shell runs its steps 2-10 before order 11, its menus and documents
// (40-44) between orders 39 and 45.
void register_window_ready_step(int order, std::function<void()> step);
void register_app_exit_step(int order, std::function<void()> step);
void run_window_ready_steps(int from_order, int to_order);
void run_app_exit_steps();
// Work the layers above leave until a window's first frame is on screen (what that frame does
// not show): run in ascending order, for each window, at the tick after its first frame, with
// that window current. Whatever needs such work sooner does it itself first.
void register_first_frame_step(int order, std::function<void()> step);
void run_first_frame_steps();
// Work started as soon as a window's first canvas frame is drawn, before the window system shows
// it: what the settled screen shows next and a worker thread makes (the pages pane's visible
// thumbnails), so that it is under way while the window is painted. Short: it runs inside that
// frame, with that window current, once per window.
void register_first_frame_drawn_step(int order, std::function<void()> step);
void run_first_frame_drawn_steps();
