// The pages sidebar's state.
#include "app/palettes/pages_sidebar.h"

#include "app/palettes/thumbnail_worker.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"

namespace veloui::pages_sidebar {

namespace {

void show_pane(bool shown) {
  if (state().pane.set_shown) state().pane.set_shown(shown);
}

void refresh_and_reveal() {
  state().strip.refresh();
  state().strip.begin_reveal();
}

void notify() {
  if (state().on_change) state().on_change();
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void init(std::function<void()> on_change) {
  State& s = state();
  if (s.initialised) return;
  s.initialised = true;
  s.on_change = std::move(on_change);
  s.visible = settings_read_bool(std::string_view("velo_pages_sidebar_visible"), true);
  s.strip.refresh();
}

void set_pane(HostedPane pane) {
  State& s = state();
  s.pane = std::move(pane);
  s.strip.on_change = [] {
    if (state().pane.repaint) state().pane.repaint();
  };
  s.strip.set_timer = [](int ms) {
    if (state().pane.start_timer) state().pane.start_timer(ms);
  };
  // Runs on the worker thread: the pane's repaint is safe from any thread; the palette's window
  // is repainted from the user-interface thread.
  set_page_thumbnail_callback(page_thumbnails(), [repaint = s.pane.thumbnail_ready ? s.pane.thumbnail_ready : s.pane.repaint] {
    if (repaint) repaint();
    post_to_main_thread([] { pages_palette_instance().invalidate(); });
  });
  show_pane(s.visible);
}

void toggle() {
  State& s = state();
  s.visible = !s.visible;
  settings_write_bool(std::string_view("velo_pages_sidebar_visible"), s.visible);
  show_pane(s.visible);
  if (s.visible) refresh_and_reveal();
  notify();
}

void set_suppressed(bool value) {
  State& s = state();
  if (value == s.suppressed) return;
  s.suppressed = value;
  show_pane(s.visible && !s.suppressed);
  if (!s.suppressed && s.visible) refresh_and_reveal();
  notify();
}

bool visible() { return state().visible; }
bool suppressed() { return state().suppressed; }
double shown_width() { return state().visible && !state().suppressed ? state().shown_width : 0; }
PageThumbnailStrip& view() { return state().strip; }

void shutdown() {
  state().on_change = nullptr;
  state().pane = HostedPane();
}

}  // namespace veloui::pages_sidebar
