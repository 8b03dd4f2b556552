// The shell's menu bar for a test: made afresh, and a command's state in it as the menu shows it.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/dispatch.h"
#include "app/shell/menus.h"
#include "app/shell/providers.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"

namespace testmenu {

struct MenuEntry {
  bool enabled = false, checked = false;
  std::string title;
};

// A new menu bar with no command bound and no provider or hook installed.
inline void fresh_menu_bar() {
  set_render_compare_tools(false);
  build_menu_bar();
  menu_command_handlers().clear();
  named_commands().clear();
  shell_providers() = ShellProviders();
  shell_upper_hooks() = ShellUpperHooks();
}

inline MenuEntry entry(const std::string& name) {
  MenuEntry e;
  const int id = menu_command_id(name);
  const velowinui::MenuItem* item = shell_menu_bar()->find(std::uint32_t(id));
  if (!item) return e;
  e.enabled = !item->grayed;
  e.checked = item->checked;
  menu_command_labels(id, &e.title, nullptr);
  return e;
}

}  // namespace testmenu
