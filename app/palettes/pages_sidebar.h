// The pages sidebar's state: whether the sidebar is switched on and its width (one setting for
// the process), and per window the strip it shows there, whether it is kept hidden for a while
// (Organize Pages uses that window's width), and the callbacks through which the strip and the
// thumbnail worker reach that window's pages pane. Each window's pane shows its own document,
// selection and scroll: the calls that take no window act on the current one. The pane calls
// set_pane when it is built and uses view() to lay out, draw and feed the strip.
//
// User-interface thread only, apart from the worker's completion callback installed by
// set_pane, which runs on the worker thread (the pane's thumbnail_ready must be callable from
// any thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/palettes/pages_strip.h"

namespace veloui::pages_sidebar {

struct HostedPane {
  std::function<void()> repaint;           // queue one render of the pane
  std::function<void(int ms)> start_timer;  // one-shot; the pane answers with view().on_timer
  std::function<void(bool shown)> set_shown;
  // A thumbnail was stored (worker thread); empty: repaint, on the user-interface thread. The
  // pane renders only when a row it shows has changed.
  std::function<void()> thumbnail_ready;
};

// What one window's sidebar holds.
struct WindowSidebar {
  PageThumbnailStrip strip{true};
  bool suppressed = false;
  HostedPane pane;
};

struct State {
  bool visible = true;
  double shown_width = 260;
  std::function<void()> on_change;
  bool initialised = false;
  // Every strip's requests are held (the start holds them until its first frame is on screen).
  bool requests_held = false;
  // By window id (0: no window, as in a test without the window layer).
  std::map<std::int64_t, std::unique_ptr<WindowSidebar>> windows;
};

State& state();
// The current window's sidebar, made on first ask.
WindowSidebar& current();
void init(std::function<void()> on_change);
void set_pane(HostedPane pane);
void toggle();
void set_suppressed(bool value);
bool visible();
bool suppressed();
double shown_width();
PageThumbnailStrip& view();
// Holds or lets go the thumbnail requests of every window's strip, and of those made later.
void hold_requests(bool held);
void shutdown();

}  // namespace veloui::pages_sidebar
