// The pages sidebar's state: whether the sidebar is switched on, whether it is kept hidden for a
// while (Organize Pages uses the window's width), its width, the strip it shows, and the three
// callbacks through which the strip and the thumbnail worker reach the pages pane that draws it.
// The pane calls set_pane when it is built and uses view() to lay out, draw and feed the strip.
//
// User-interface thread only, apart from the worker's completion callback installed by
// set_pane, which runs on the worker thread (the pane's repaint must be callable from any
// thread).
#pragma once

#include <functional>

#include "app/palettes/pages_strip.h"

namespace veloui::pages_sidebar {

struct HostedPane {
  std::function<void()> repaint;           // queue one render of the pane; any thread
  std::function<void(int ms)> start_timer;  // one-shot; the pane answers with view().on_timer
  std::function<void(bool shown)> set_shown;
  // A thumbnail was stored (worker thread); empty: repaint. The pane renders only when a row
  // it shows has changed.
  std::function<void()> thumbnail_ready;
};

struct State {
  bool visible = true;
  double shown_width = 260;
  PageThumbnailStrip strip{true};
  std::function<void()> on_change;
  bool initialised = false;
  bool suppressed = false;
  HostedPane pane;
};

State& state();
void init(std::function<void()> on_change);
void set_pane(HostedPane pane);
void toggle();
void set_suppressed(bool value);
bool visible();
bool suppressed();
double shown_width();
PageThumbnailStrip& view();
void shutdown();

}  // namespace veloui::pages_sidebar
