// The information windows as the window layer draws them: Help, Credits, Keyboard Shortcuts and
// Errors, four top-level windows owned by the current main window (Errors a tool window). The
// surfaces layer decides what they show, where they open and what their buttons do; this
// header only makes, fills, queries and closes them. Keys typed in them never reach the main
// window's accelerators.
//
// Object names stand for the automation ids: "info_page" (the scrolling page of Help and
// Credits), "info_keys_search", "info_keys_footer", "info_keys_close", "info_err_copy",
// "info_err_clear", "info_err_text".
//
// Qt-free. User-interface thread only. Texts are UTF-8; rectangles are screen pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/placement.h"

namespace velowinui {

// In the order they are closed together.
enum class InfoWindowKind : std::int32_t { help = 0, keys = 1, errors = 2, credits = 3 };
inline constexpr int kInfoWindowKinds = 4;

struct InfoWindowSpec {
  std::string title;
  PixelRect rect;     // the window's rectangle (its client area)
  bool move = true;   // false: only the size is set; the position is left to the system
  bool resizable = true;
  bool tool_window = false;
};

// One text block of a Help or Credits page: kind 0 title, 1 heading, 2 subheading, 3 paragraph,
// 4 bullet, 5 row (text left, detail right), 6 spacer; any other kind shows nothing.
struct InfoPageBlock {
  std::int32_t kind = 3;
  std::string text;
  std::string detail;
};

struct InfoKeysGroup {
  std::string title;
  std::vector<std::pair<std::string, std::string>> rows;  // (action path, key text)
};

struct InfoWindowHooks {
  // The window is closing (its close box, Escape or Close in Keyboard Shortcuts, or
  // info_window_close): its normal rectangle and whether it was maximised.
  std::function<void(InfoWindowKind kind, const PixelRect& normal, bool maximized)> closed;
  // The search field's text changed (also when set by info_keys_set_search).
  std::function<void(const std::string& text)> search_changed;
  std::function<void()> copy_errors;
  std::function<void()> clear_errors;
  // The window moved, was resized or shown.
  std::function<void(InfoWindowKind kind)> changed;
};
void set_info_window_hooks(InfoWindowHooks hooks);

// Makes the window unless it exists (an existing one keeps its title, size and place); false
// when there is none afterwards (no main window, no toolkit). The window is not shown.
bool info_window_create(InfoWindowKind kind, const InfoWindowSpec& spec);
bool info_window_exists(InfoWindowKind kind);
// Its X11 id; 0 while it does not exist or was never shown.
std::uint64_t info_window_native(InfoWindowKind kind);
// The outer rectangle while shown; empty otherwise.
PixelRect info_window_rect(InfoWindowKind kind);
std::string info_window_title(InfoWindowKind kind);
// A new title, and the window's own captions (search hint, buttons) in the active language.
void info_window_retitle(InfoWindowKind kind, const std::string& title);
// Shows it and brings it forward with the keyboard focus.
void info_window_activate(InfoWindowKind kind);
void info_window_close(InfoWindowKind kind);
// The device pixels per DIP of the current main window (1 without one).
double info_owner_scale();

// Help and Credits: replaces the page's blocks and scrolls to the top.
void info_window_show_page(InfoWindowKind kind, const std::vector<InfoPageBlock>& blocks);

// Keyboard Shortcuts. The search field, the rows (or, with `no_match` not empty, only that
// line), the count line and the Close button; the layout is made on the first call of any.
void info_keys_set_search(const std::string& text);
std::string info_keys_search();
void info_keys_set_footer(const std::string& text);
void info_keys_show_rows(const std::vector<InfoKeysGroup>& groups, const std::string& no_match);
void info_keys_focus_search();
void info_keys_scroll_to_top();

// Errors: the whole log, scrolled to its end.
void info_errors_set_text(const std::string& text);

// Gives the main window the activation back (the Errors window shows beside it).
void info_return_focus_to_main();

}  // namespace velowinui
