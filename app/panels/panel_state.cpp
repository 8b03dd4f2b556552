// The per-window records of the header and the status bar, and the two tables the header reads.
#include "app/panels/panel_state.h"

#include <map>

#include "app/frame/shell_hooks.h"
#include "app/frame/theme.h"
#include "app/panels/panels.h"

namespace velowinui {

namespace {

WindowId g_test_window = kNoWindow;

std::map<WindowId, PanelWindow>& records() {
  static std::map<WindowId, PanelWindow> map;
  return map;
}

}  // namespace

void set_panel_test_window(WindowId window) {
  if (g_test_window != kNoWindow) records().erase(g_test_window);
  g_test_window = window;
}

WindowId panel_window_id() {
  const WindowId id = current_window_id();
  return id != kNoWindow ? id : g_test_window;
}

PanelWindow* panels_of(WindowId id) {
  if (id == kNoWindow) return nullptr;
  // A window of the layer that is gone takes its record along.
  if (id != g_test_window && !window_exists(id)) {
    records().erase(id);
    return nullptr;
  }
  PanelWindow& w = records()[id];
  w.id = id;
  return &w;
}

PanelWindow* active_panels() { return panels_of(panel_window_id()); }

Element window_part(const char* name) {
  const WindowId id = panel_window_id();
  return id == kNoWindow ? kNoElement : part(id, name);
}

const veloui::StatusBarHost* status_host() {
  const ShellHooks& h = shell_hooks();
  return h.status_bar_host ? h.status_bar_host() : nullptr;
}

void set_tooltip(Element e, const std::string& text) {
  if (text.empty()) return;
  update_prop(e, Prop::name, text);
  update_prop(e, Prop::help, text);
  update_prop(e, Prop::tooltip, text);
}

void chrome_refresh() {
  if (shell_is_up())
    refresh_chrome();
  else
    run_chrome_refreshers();
}

}  // namespace velowinui
