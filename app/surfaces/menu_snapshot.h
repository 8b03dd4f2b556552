// The menu bar snapshot: a plain copy of the shell's menu model (titles, labels, key texts,
// separators and submenus) that the Help page and the keyboard-shortcut reference read at the
// moment they are built. Command items take their label and key text from a label provider (the
// command registry for the live snapshot); only items it does not know are read from their own
// menu text, a label and, after a tab, the key text. The copy holds no model and no ids, so it
// stays valid whatever the menus do afterwards.
//
// Qt-free. User-interface thread (the model belongs to it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/menu_model.h"

namespace velowin {

struct MenuSnapshotItem {
  std::u16string label;  // trimmed; empty for a separator
  std::u16string keys;   // trimmed key text ("Ctrl+Up"); empty for separators and submenus
  bool separator = false;
  bool submenu = false;
  std::vector<MenuSnapshotItem> children;  // the submenu's items
};

struct MenuSnapshotTop {
  std::u16string title;  // without its mnemonic mark
  std::vector<MenuSnapshotItem> items;
};

// Fills the label and the key text of a command id; false when it does not know the id.
using MenuLabelProvider = std::function<bool(std::uint32_t id, std::u16string* label, std::u16string* keys)>;

// Longest menu text read from the model, in UTF-16 units (a 512-unit buffer with its NUL).
inline constexpr std::size_t kMenuTextMax = 511;

// One record per top-level item that opens a submenu, in order; empty for a null model.
std::vector<MenuSnapshotTop> snapshot_menu_bar(const velowinui::MenuModel* menu_bar, const MenuLabelProvider& labels);
// Appends one record per item of the menu, descending into submenus.
void snapshot_menu_items(const velowinui::MenuModel& menu, const MenuLabelProvider& labels,
                         std::vector<MenuSnapshotItem>& out);
// The item's text as UTF-16, cut to kMenuTextMax units; empty for a position past the end.
std::u16string menu_text_at(const velowinui::MenuModel& menu, std::size_t position);
// The text before the first tab, an access letter in parentheses ("(&F)") dropped with the blanks
// before it, "&&" as "&", every other "&" dropped, then trimmed.
std::u16string clean_menu_label(const std::u16string& text);
// Without leading and trailing white space (space, tab, line breaks, vertical tab, form feed).
std::u16string trim_spaces(const std::u16string& text);

// The snapshot of the menu bar the shell registered (velowin::set_live_menu), with the command
// registry's translated titles and key texts as provider; empty before a menu bar is registered.
std::vector<MenuSnapshotTop> live_menu();
// The provider live_menu uses.
bool registry_menu_labels(std::uint32_t id, std::u16string* label, std::u16string* keys);

}  // namespace velowin
