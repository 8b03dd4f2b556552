// The header and the status bar join the program: the panel wiring of each window, the chrome and
// frame refreshers, and the shell's providers.
#include <functional>
#include <vector>

#include "app/frame/frame.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/panels/panes.h"
#include "app/shell/providers.h"

namespace velowinui {

namespace {

std::vector<std::function<bool()>>& focus_sources() {
  static std::vector<std::function<bool()>> list;
  return list;
}

void wire_header(WindowId) {
  if (!active_panels()) return;
  build_view_buttons();
  build_sections();
  build_chrome_tools();
  wire_header_layout();
  refresh_header();
  if (const Element row = window_part("HeaderRow")) update_prop(row, Prop::visible, true);
}

void wire_status(WindowId) {
  if (!active_panels()) return;
  build_status_bar();
  if (const Element root = window_part("StatusRoot")) update_prop(root, Prop::visible, true);
}

}  // namespace

void add_panel_text_focus_source(std::function<bool()> source) { focus_sources().push_back(std::move(source)); }

bool panel_text_focused() {
  if (status_field_has_focus()) return true;
  for (const auto& f : focus_sources())
    if (f && f()) return true;
  return false;
}

void install_panels() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  register_panel(10, "header", wire_header);
  register_panel(20, "status_bar", wire_status);
  // The chrome refresh's order: status bar, input-method bridge, header, pages pane.
  add_chrome_refresher([] {
    refresh_status_bar();
    ime_refresh();
    refresh_header();
    pages_sync_pane();
  });
  add_frame_refresher([] { refresh_status_bar(); });
  ShellProviders& p = shell_providers();
  p.panel_text_focused = [] { return panel_text_focused(); };
  p.refresh_header = [] { refresh_header(); };
  p.header_state = [] { return header_snapshot(); };
  p.status_state = [] { return status_bar_snapshot(); };
  install_panes();
}

}  // namespace velowinui
