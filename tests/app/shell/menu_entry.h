// A command's state in the shell's menu bar, as the menu shows it.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/shell.h"

namespace testmenu {

struct MenuEntry {
  bool enabled = false, checked = false;
  std::string title;
};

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
