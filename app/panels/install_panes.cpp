// The pages pane, the find bar, the accessibility report and the input-method bridge join the
// program: their panel wiring and the shell's providers.
#include "app/frame/frame.h"
#include "app/palettes/pages_sidebar.h"
#include "app/panels/pane_state.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/panels/panes.h"
#include "app/shell/providers.h"
#include "app/shell/upper_hooks.h"

namespace velowinui {

namespace {

A11ySnapshot a11y_state() {
  // The report lists the window's controls: the bar's too, made first if they wait.
  ensure_find_bar("read");
  A11yReport r = a11y_report();
  A11ySnapshot s;
  s.rows = std::move(r.rows);
  s.first = std::move(r.first);
  s.first_id = std::move(r.first_id);
  return s;
}

void wire_pages(WindowId window) {
  build_pages_pane(window);
  shell_providers().pages_state = [] { return pages_snapshot(); };
}

// After the window-ready steps, so that the bar replaces the stand-in the shell attached there.
// The first frame shows the bar closed: its controls are made after it, or sooner when needed.
void wire_find(WindowId window) {
  wire_find_bar(window);
  ShellProviders& p = shell_providers();
  p.find_state = [] { return find_snapshot(); };
}

}  // namespace

void install_panes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  register_panel(30, "pages_pane", wire_pages);
  register_panel(40, "find_bar", wire_find);
  register_panel(50, "ime", [](WindowId) { wire_ime(); });
  register_first_frame_step(10, [] { ensure_find_bar("after the first frame"); });
  add_panel_text_focus_source([] { return find_field_focused(); });
  ShellProviders& p = shell_providers();
  p.ime_refresh = [] { ime_refresh(); };
  p.a11y_state = a11y_state;
}

void hold_page_thumbnails_until_first_frame() {
  veloui::pages_sidebar::hold_requests(true);
  // With the steps that follow the first frame on screen: made before it, the thumbnails took the
  // processor from the page's first frame, and landing right after it they moved the screen again.
  register_first_frame_step(10, [] {
    veloui::pages_sidebar::hold_requests(false);
    pages_request_visible_thumbnails();
  });
}

}  // namespace velowinui
