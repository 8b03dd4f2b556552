// The application shell: one WindowState per main window (its page canvas, interaction
// controller and document host), the hooks record the window layer calls, the main window
// procedure, opening, closing and the scripted run.
//
// This is the shell's first slice: enough for `velomark [FILE...]` to open windows and show and
// drive the pages. The rest of the shell joins these files.
// User-interface thread only; no Qt here (the window layer is reached through app/frame/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas/controller/controller.h"
#include "app/canvas/page_canvas.h"
#include "app/frame/frame.h"
#include "app/host/velo_document_host.h"
#include "app/shell/context_menu.h"
#include "app/shell/dispatch.h"
#include "app/shell/dumps.h"
#include "app/shell/menus.h"
#include "app/shell/prefilter.h"
#include "app/shell/providers.h"
#include "app/shell/scripted_run.h"
#include "app/shell/shell_helpers.h"
#include "app/shell/start_screen.h"

struct WindowState {
  velowinui::WindowId hwnd = velowinui::kNoWindow;  // the window layer's id for this window
  double dpi = 96.0;
  bool app_active = true;
  std::int32_t window_id = 0;
  bool closed = false;
  bool in_use = false;
  veloui::PageCanvas page_canvas;
  std::string document_path;
  std::int64_t model_generation = 0;
  std::string current_tool;
  bool force_close = false;
  std::unique_ptr<PdfCanvasController> controller;
  veloui::VeloDocumentHost* host_view = nullptr;
  std::int32_t click_count = 0;
  std::uint64_t last_click_ms = 0;
  std::int32_t last_click_x = 0, last_click_y = 0;
  bool animating = false;
  bool space_pan = false;
  std::unique_ptr<veloui::DocumentHost> host;
};

// -- Window states (window_state.cpp)

// The current state; made (window number 1, not in use) when none exists. Never null.
WindowState* current_window_state();
std::vector<std::unique_ptr<WindowState>>& window_state_list();
void make_current(WindowState* state);
// The window layer's hooks 7, 9, 11 and the record the program entry hands to velowinui::run.
void* acquire_window_state();
void init_window_state();
void release_window_state(void* state);
velowinui::ShellHooks make_shell_hooks();

// Gives the current state its document host, canvas bindings and controller.
void install_window_document_host();
void install_canvas_controller();
// The process-wide scene seams of the page pictures, bound to the current state's document.
void bind_scene_seams();

// -- Settings and environment (window_state.cpp)

// An automation variable: empty when unset, empty, or 1024 bytes and longer.
std::string get_env(const char* name);
// The shell's boolean convention: true only for "1".
bool read_setting_bool(const char* name, bool default_value);

// -- The main window procedure (window_proc.cpp)

std::int64_t main_wnd_proc_guarded(const velowinui::ShellMessage& message);
std::int64_t main_wnd_proc(const velowinui::ShellMessage& message);
// The registered message the document host's changes arrive as.
std::uint32_t model_changed_message();
// Redraws the current window when the window layer is up.
void redraw();
// Every command's enabled, checked and title from the document and the window, then the mirror,
// the header and the menu, header and palettes dumps (menu_state.cpp). `recount_signing_spots`
// when a menu is about to open.
void refresh_menu_state(bool recount_signing_spots);

// -- Documents (documents.cpp)

bool do_open_path(const std::string& path);
bool open_in_current_window(const std::string& path);
void sync_ui_with_document(bool keep_view);
void update_window_title();
void show_open_error(const std::string& title, const std::string& message);
// Asks to save or discard a modified document; calls `done` with whether the caller may go on.
// True when the answer came at once (VELO_SAVE_CHANGES or the modal question).
bool confirm_discard_changes_async(std::function<void(bool)> done);
bool save_document();
// Shows a failure in a message box owned by the current window.
void show_alert(const std::string& title, const std::string& message);

// -- Placing graphics (place_graphic.cpp)

void place_graphic_file(const std::string& path);
void drop_files_on_canvas(const std::vector<std::string>& paths);

// -- Closing (closing.cpp) and dumps (dumps.cpp)

bool on_close_request();
std::string state_dump_json();
// Writes a dump or output file by atomic replacement; false (nothing left behind) on failure.
bool write_output_file(const std::string& path, const std::string& text);

// -- The window-ready hook (window_ready.cpp)

void on_window_ready();
// Paths named on the command line (arguments that do not begin with "-").
void set_command_line_paths(std::vector<std::string> paths);
