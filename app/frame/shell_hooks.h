// velowinui::ShellHooks: the one record through which the window layer calls the shell. The
// shell fills it once and hands it to velowinui::run, which keeps a copy for the process.
// 59 members in a fixed order (the index is part of the contract); each may be empty and is
// tested before a call. The shell's current window state is switched by members 7, 8, 10 and 11.
//
// Qt-free: windows are WindowIds, messages ShellMessages, the menu bar a MenuModel and the
// drawing surface a gfx::Canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"
#include "platform/gfx/canvas.h"

namespace veloui {
class PageCanvas;
struct StatusBarHost;
}  // namespace veloui

namespace velowinui {

class MenuModel;

// One entry of the canvas context menu.
struct ContextItem {
  std::string label;    // UTF-8
  std::string command;  // the shell's command name; empty for entries known by id alone
  std::int32_t id = 0;  // 1000 and up: page commands of the pages grid; 0 for separators
  bool separator = false;
  bool enabled = true;
  bool color_entry = false;  // goes into the "Note Color" submenu
  double red = -1, green = 0, blue = 0;  // swatch 0..1; red below 0: no swatch
};

struct ShellHooks {
  std::function<veloui::PageCanvas*()> current_canvas;                                        // 0
  std::function<void()> on_window_ready;                                                      // 1
  std::function<void(WindowId)> set_window_state_hwnd;                                        // 2
  std::function<void()> run_scripted_actions_hook;                                            // 3
  std::function<bool()> request_close;                                                        // 4
  std::function<void()> shutdown_ui;                                                          // 5
  std::function<void(double dpi)> set_window_dpi;                                             // 6
  std::function<void*()> acquire_window_state;                                                // 7
  std::function<void(void* state)> make_window_state_current;                                 // 8
  std::function<void(void* state)> prepare_window_state;                                      // 9
  std::function<void(void* state)> activate_window_state;                                     // 10
  std::function<void(void* state)> release_window_state;                                      // 11
  std::function<std::int64_t(const ShellMessage&)> forward_window_message;                    // 12
  std::function<bool(ShellMessage*)> filter_message;                                          // 13
  std::function<void()> drain_main_thread_queue_hook;                                         // 14
  std::function<void(unsigned id)> run_menu_command;                                          // 15
  std::function<void(const std::string& tool)> select_tool;                                   // 16
  std::function<void(const std::string& name)> run_command;                                   // 17
  std::function<bool(const std::string& name)> command_enabled;                               // 18
  std::function<bool(const std::string& tool)> tool_known;                                    // 19
  std::function<const veloui::StatusBarHost*()> status_bar_host;                              // 20
  std::function<void()> write_status_dump;                                                    // 21
  std::function<void()> write_pages_dump;                                                     // 22
  std::function<void()> write_find_dump;                                                      // 23
  std::function<void()> write_dialog_dump;                                                    // 24
  std::function<void()> write_theme_dump;                                                     // 25
  std::function<void()> write_a11y_dump;                                                      // 26
  std::function<bool()> organize_active;                                                      // 27
  std::function<std::string()> organize_selection_text;                                       // 28
  std::function<bool(int index)> organize_command_enabled;                                    // 29
  std::function<void(int index)> run_organize_command;                                        // 30
  std::function<bool()> palettes_dark;                                                        // 31
  std::function<std::string()> current_tool_id;                                               // 32
  std::function<std::string()> current_tool_label;                                            // 33
  std::function<double()> zoom_percent;                                                       // 34
  std::function<int()> current_page;                                                          // 35
  std::function<int()> document_page_count;                                                   // 36
  std::function<int()> current_actionbar_tab;                                                 // 37
  std::function<void(int tab)> select_actionbar_tab_hook;                                     // 38
  std::function<const MenuModel*()> menu_bar_handle;                                          // 39
  std::function<void()> refresh_menus;                                                        // 40
  // (canvas in device pixels, device pixels per DIP, dark theme, the visible area in DIPs)
  std::function<void(gfx::Canvas&, double scale, bool dark, const gfx::Rect& visible)> draw_canvas_hook;  // 41
  std::function<std::uint64_t()> perf_begin_hook;                                             // 42
  std::function<void(const char* name, const char* detail, std::uint64_t start)> perf_end_hook;  // 43
  std::function<int(int x, int y, bool double_click)> click_count;                            // 44
  std::function<int(double x, double y, unsigned modifiers)> cursor_at;                       // 45
  std::function<std::vector<ContextItem>(double x, double y)> context_menu_items;             // 46
  std::function<void(const ContextItem&)> run_context_item;                                   // 47
  std::function<void(double x, double y, double delta, bool horizontal, bool control, bool shift, bool alt)>
      wheel;                                                                                  // 48
  std::function<void(double dx, double dy)> scroll_by;                                        // 49
  std::function<void(double factor, double x, double y)> zoom_at;                             // 50
  std::function<void(int phase, double x, double y, double pressure, double x_tilt, double y_tilt, unsigned flags)>
      pen_input;                                                                              // 51
  std::function<bool()> text_editing_active;                                                  // 52
  std::function<std::u16string()> editing_text;                                               // 53
  std::function<void(int* start, int* end)> editing_selection;                                // 54
  std::function<bool(int start, int end, const std::u16string& text)> insert_editing_text;    // 55
  std::function<bool(int start, int end)> set_editing_selection;                              // 56
  std::function<bool(double* x, double* y, double* w, double* h)> caret_rect;                 // 57
  std::function<bool(const std::vector<std::string>& paths, double x, double y)> drop_files;  // 58
  // The documents the start names are still being read, the window shown without them: a
  // scripted run's wait for a settled canvas goes on until they are open.
  std::function<bool()> documents_pending;                                                    // 59
};

// The record handed to run(); every part of the window layer reaches the shell through it.
ShellHooks& shell_hooks();

}  // namespace velowinui
