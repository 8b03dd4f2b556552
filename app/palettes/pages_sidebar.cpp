// The pages sidebar's state.
#include "app/palettes/pages_sidebar.h"

#include "app/frame/frame.h"
#include "app/palettes/thumbnail_worker.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"

namespace veloui::pages_sidebar {

namespace {

void show_pane(WindowSidebar& w, bool shown) {
  if (w.pane.set_shown) w.pane.set_shown(shown);
}

void refresh_and_reveal(WindowSidebar& w) {
  w.strip.refresh();
  w.strip.begin_reveal();
}

void notify() {
  if (state().on_change) state().on_change();
}

// The sidebars of windows that are gone go, but never the current one's (a test's window is not
// in the layer's list). Only when a pane is attached: nobody holds another window's strip then.
void forget_closed_windows(std::int64_t current_id) {
  if (!velowinui::running()) return;
  auto& windows = state().windows;
  for (auto it = windows.begin(); it != windows.end();)
    it = it->first != current_id && it->first != velowinui::kNoWindow &&
                 !velowinui::window_exists(velowinui::WindowId(it->first))
             ? windows.erase(it)
             : std::next(it);
}

// The attached pane of a window's sidebar; null when it has none.
HostedPane* pane_of(std::int64_t id) {
  auto it = state().windows.find(id);
  return it == state().windows.end() ? nullptr : &it->second->pane;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

WindowSidebar& current() {
  auto& slot = state().windows[velowinui::current_window_id()];
  if (!slot) {
    slot = std::make_unique<WindowSidebar>();
    slot->strip.requests_held = state().requests_held;
  }
  return *slot;
}

void init(std::function<void()> on_change) {
  State& s = state();
  if (s.initialised) return;
  s.initialised = true;
  s.on_change = std::move(on_change);
  s.visible = settings_read_bool(std::string_view("velo_pages_sidebar_visible"), true);
  current().strip.refresh();
}

void set_pane(HostedPane pane) {
  forget_closed_windows(velowinui::current_window_id());
  WindowSidebar& w = current();
  w.pane = std::move(pane);
  // The pane's callbacks act on its own window, which may not be the current one when the
  // strip changes.
  const std::int64_t id = velowinui::current_window_id();
  w.strip.on_change = [id] {
    if (HostedPane* p = pane_of(id); p && p->repaint) p->repaint();
  };
  w.strip.set_timer = [id](int ms) {
    if (HostedPane* p = pane_of(id); p && p->start_timer) p->start_timer(ms);
  };
  // Runs on the worker thread: the pane's thumbnail_ready is safe from any thread; its repaint and
  // the palette's window are reached from the user-interface thread.
  set_page_thumbnail_callback(page_thumbnails(), [ready = w.pane.thumbnail_ready, repaint = w.pane.repaint] {
    if (ready) ready();
    post_to_main_thread([repaint = ready ? nullptr : repaint] {
      if (repaint) repaint();
      pages_palette_instance().invalidate();
    });
  });
  // A window opened later shows its own document from its first paint.
  if (!w.strip.generation_valid) w.strip.refresh();
  show_pane(w, state().visible);
}

void toggle() {
  State& s = state();
  s.visible = !s.visible;
  settings_write_bool(std::string_view("velo_pages_sidebar_visible"), s.visible);
  // The setting is the process's: every window's pane follows it.
  for (auto& [id, w] : s.windows) show_pane(*w, s.visible);
  if (s.visible) refresh_and_reveal(current());
  notify();
}

void set_suppressed(bool value) {
  State& s = state();
  WindowSidebar& w = current();
  if (value == w.suppressed) return;
  w.suppressed = value;
  show_pane(w, s.visible && !w.suppressed);
  if (!w.suppressed && s.visible) refresh_and_reveal(w);
  notify();
}

bool visible() { return state().visible; }
bool suppressed() { return current().suppressed; }
double shown_width() { return state().visible && !current().suppressed ? state().shown_width : 0; }
PageThumbnailStrip& view() { return current().strip; }

void hold_requests(bool held) {
  state().requests_held = held;
  for (auto& [id, w] : state().windows) w->strip.requests_held = held;
}

void shutdown() {
  state().on_change = nullptr;
  for (auto& [id, w] : state().windows) w->pane = HostedPane();
}

}  // namespace veloui::pages_sidebar
