// The application shell: one WindowState per main window (its page canvas, interaction
// controller and document host), the hooks record the window layer calls, the main window
// procedure, opening, closing and the scripted run.
//
// This is the shell's first slice: enough for `velomark [FILE...]` to open windows and show and
// drive the pages. The rest of the shell joins these files.
// User-interface thread only; no Qt here (the window layer is reached through app/frame/).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/context_menu.h"
#include "app/shell/dispatch.h"
#include "app/shell/dumps.h"
#include "app/shell/menus.h"
#include "app/shell/prefilter.h"
#include "app/shell/providers.h"
#include "app/shell/scripted_run.h"
#include "app/shell/settings.h"
#include "app/shell/shell_helpers.h"
#include "app/shell/start_screen.h"
#include "app/shell/window_state.h"

// -- Window set-up (window_state.cpp, hosts.cpp)

// The window layer's hook 9: dark title bar, host, view preferences, controller, seams, tab.
void init_window_state();
velowinui::ShellHooks make_shell_hooks();

// Gives the current state its document host (hosts.cpp), canvas seams and hook records.
void install_window_document_host();
void install_window_seams();
void install_canvas_controller();
// The process-wide scene seams of the page pictures, bound to the current state's document.
void bind_scene_seams();

// -- The main window procedure (window_proc.cpp)

std::int64_t main_wnd_proc_guarded(const velowinui::ShellMessage& message);
std::int64_t main_wnd_proc(const velowinui::ShellMessage& message);
// The registered message the document host's changes arrive as.
std::uint32_t model_changed_message();
// Redraws the current window when the window layer is up.
void redraw();
// After the view jumped to a page (a bookmark, a page chosen in a palette): redraws, refreshes
// the menus, and brings the chrome that follows the current page (the pages pane's mark, the
// status bar's page field) to it.
void show_page_jump();
// Every command's enabled, checked and title from the document and the window, then the mirror,
// the header and the menu, header and palettes dumps (menu_state.cpp). `menu_opening` when a
// menu is about to open: the signing spots and the watermarks are counted then.
void refresh_menu_state(bool menu_opening);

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
// Opens the documents named on the command line now, when they wait for the first one's
// reading ahead (the window was shown without them); nothing otherwise. A scripted run's steps
// run on them.
void finish_named_documents_open();
// Whether the documents named on the command line still wait for that reading.
bool named_documents_pending();
// The file name of the first of them while they wait; empty otherwise.
std::string pending_document_name();
// Paths named on the command line (arguments that do not begin with "-").
void set_command_line_paths(std::vector<std::string> paths);
