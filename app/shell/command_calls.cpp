// The shell's plain forms of the command-table calls.
#include "app/shell/command_calls.h"

#include <functional>

#include "app/frame/menu_model.h"
#include "app/shell/recent.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"

namespace {

// One flag for the whole process, up from arm_deferred_tick until clear_deferred_tick.
bool g_deferred_tick = false;

}  // namespace

bool command_menu_enabled(const std::string& name) {
  const int id = menu_command_id(name);
  if (id == 0 || !menu_bar_exists()) return true;
  const std::int32_t state = shell_menu_bar()->state(std::uint32_t(id));
  // A negative state means no such item and must be tested first: -1 has every bit set and would
  // pass for greyed.
  return state < 0 || (state & (velowinui::MF_GRAYED | velowinui::MF_DISABLED)) == 0;
}

void run_menu_command_id(unsigned id) {
  if (shell_upper_hooks().page_thumbnails_quiesce) shell_upper_hooks().page_thumbnails_quiesce();
  // 30002 opens entry 2 of the list, while 30010 empties the list and rebuilds its menu.
  if (id >= 30000 && id <= 30999) {
    if (id == 30010) {
      save_recent_files({});
      rebuild_recent_files_menu();
      refresh_menu_state(false);
      return;
    }
    // The list is loaded anew, so the id counts by the order of this moment; an entry past its end
    // does nothing.
    const std::vector<std::string> list = load_recent_files();
    const std::size_t entry = id - 30000;
    if (entry < list.size()) do_open_path(list[entry]);
    return;
  }
  if (id >= 31000 && id <= 31999) {
    // 31002 focuses the window numbered 2; a closed or unknown number does nothing.
    const std::int32_t window = std::int32_t(id - 31000);
    for (const auto& s : window_state_list())
      if (!s->closed && s->window_id == window) velowinui::focus_window(window);
    return;
  }
  run_menu_command(id);
}

// While armed, further calls neither restart the timer nor add one; clear_deferred_tick has to run
// before the next can be set.
void arm_deferred_tick() {
  if (g_deferred_tick || current_window_state()->hwnd == velowinui::kNoWindow) return;
  g_deferred_tick = true;
  if (velowinui::shell_is_up()) velowinui::timer_set(61818, 80, false);
}

void clear_deferred_tick() { g_deferred_tick = false; }

bool is_menu_command_enabled(unsigned id) {
  if (!menu_bar_exists() || id == 0) return true;
  const velowinui::MenuModel* bar = shell_menu_bar();
  const std::int32_t state = bar->state(id);
  return state < 0 || (state & (velowinui::MF_GRAYED | velowinui::MF_DISABLED)) == 0;
}
