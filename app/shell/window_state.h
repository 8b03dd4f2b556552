// WindowState: one record per main window (its page canvas, interaction controller, document
// host, action-bar tab and status-bar host), the list of every record ever made, and the current
// one. Records are never reused once their window closed and live to the end of the process.
// User-interface thread only; no Qt here (the window layer is reached through app/frame/).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas/controller/controller.h"
#include "app/canvas/page_canvas.h"
#include "app/frame/frame.h"
#include "host/velo_document_host.h"
#include "edit/signatures/signing.h"

namespace veloui {

// The status bar's eighteen hooks, in their fixed order; each asks the current window.
struct StatusBarHost {
  std::function<double()> zoom_percent;                                   // 0
  std::function<void(double)> set_zoom_percent;                           // 1
  std::function<void()> zoom_to_fit;                                      // 2
  std::function<int()> page_count;                                        // 3
  std::function<int()> current_page;                                      // 4
  std::function<void(int)> go_to_page;                                    // 5
  std::function<std::string()> current_page_size;                         // 6
  std::function<std::string()> tool_label;                                // 7
  std::function<std::string()> canvas_size_text;                          // 8
  std::function<int()> undo_depth;                                        // 9
  std::function<int()> substituted_font_count;                            // 10
  std::function<int()> signature_count;                                   // 11
  std::function<std::string()> signature_state;                           // 12
  std::function<std::string()> signature_message;                         // 13
  std::function<std::string()> signatures_json;                           // 14
  std::function<std::vector<SignatureVerdictRow>()> signature_rows;       // 15
  std::function<std::string()> substituted_fonts_json;                    // 16
  std::function<bool()> signatures_pending;                               // 17
};

// The action bar's seven hooks and its current tab (0 Annotate, 1 Edit, 2 Fill & Sign,
// 3 Export, 4 Zoom).
struct ActionBarHooks {
  std::function<bool(const char* command)> command_enabled;  // 0
  std::function<void(const char* command)> run_command;      // 1
  std::function<bool(const char* tool)> tool_usable;         // 2
  std::function<void(const char* tool)> select_tool;         // 3
  std::function<std::string()> current_tool;                 // 4
  std::function<bool()> pages_sidebar_visible;               // 5
  std::function<void()> toggle_pages_sidebar;                // 6
};

struct ActionBarState {
  ActionBarHooks hooks;
  std::int32_t current_tab = 0;
  // Nothing when the tab is current; else deselects everything, makes the tab current and
  // remembers its name (velo_actionbar_tab).
  void select_tab(int tab);
  // The tab named by velo_actionbar_tab, "Annotate" when absent.
  void restore_tab();
};

// The five tabs' names, in index order.
const char* action_bar_tab_name(int tab);
// The first tab whose tool list holds the tool id; false when none does.
bool action_bar_tab_of_tool(const std::string& tool_id, int* tab);

}  // namespace veloui

struct WindowState {
  velowinui::WindowId hwnd = velowinui::kNoWindow;  // the window layer's id for this window
  double dpi = 96.0;
  bool app_active = true;
  std::int32_t window_id = 0;
  bool closed = false;
  bool in_use = false;
  veloui::ActionBarState action_bar;
  veloui::StatusBarHost status_bar_host;
  veloui::PageCanvas page_canvas;
  // Page 1 of the start's document while its model is still read: the canvas shows it in the
  // document's place.
  std::shared_ptr<const veloui::CanvasStandIn> opening_page;
  std::string document_path;
  std::int64_t model_generation = 0;
  std::string current_tool;  // a tool id ("tool_hand"); empty until first read
  bool force_close = false;
  std::unique_ptr<PdfCanvasController> controller;
  veloui::VeloDocumentHost* host_view = nullptr;
  std::int32_t click_count = 0;
  std::uint64_t last_click_ms = 0;
  std::int32_t last_click_x = 0, last_click_y = 0;
  bool animating = false;
  bool space_pan = false;
  // The fonts report and the signatures' summary (the status bar's badges) are read once the
  // first frame is on screen: due when it is drawn, ready at the tick after it.
  bool status_summary_due = false;
  bool status_summary_ready = false;
  // Work of the window's document host held until that tick (the signature check of the start's
  // document).
  std::vector<std::function<void()>> after_first_frame;
  std::int64_t page_rect_cache_generation = -1;
  std::vector<veloui::DocumentHost::PageRect> page_rect_cache;
  std::unique_ptr<veloui::DocumentHost> host;
};

// The current state; made (window number 1, not in use) when none exists. Never null.
WindowState* current_window_state();
// The current pointer itself: null before the first current_window_state call.
WindowState* current_window_state_if_any();
std::vector<std::unique_ptr<WindowState>>& window_state_list();
void make_current(WindowState* state);
void* acquire_window_state();
void release_window_state(void* state);

// The layers above add their members to every controller's hooks (the shell fills the view,
// tool and redraw members itself); called last when a controller's hooks are made.
void set_controller_hooks_extension(std::function<void(PdfCanvasController::Hooks&)> extend);

// Whether the state's controller is editing text (page text, a text box or a form field).
bool controller_text_editing(const PdfCanvasController& controller);
