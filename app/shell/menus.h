// The menu model: every command's name ("x_zoom_in", "undo:") and its numeric id (40000 upward in
// the order the menu bar is built), the menu bar itself as a velowinui::MenuModel (the master
// copy the window layer mirrors, the menu dump and the help documents read), each item's English
// title and accelerator text, and the keyboard accelerators parsed from those texts.
//
// The accelerators keep the Windows build's numbers (virtual keys, FVIRTKEY/FSHIFT/FCONTROL/FALT)
// and are matched in the shell's message pre-filter against the window layer's key records; the
// window layer shows the accelerator texts as written and binds no shortcut of its own.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/menu_model.h"
#include "app/frame/shell_message.h"

inline constexpr std::uint8_t FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

struct Accel {
  std::uint8_t fVirt = FVIRTKEY;
  std::uint16_t key = 0;  // virtual key
  std::uint16_t cmd = 0;  // command id
  bool operator==(const Accel&) const = default;
};

struct MenuLabels {
  std::string title;  // English, as the builder passed it (UTF-8, with its "…")
  std::string accel;  // as displayed ("Ctrl+Shift+S"); empty when none
};

struct MenuRegistry {
  std::map<std::string, int> ids_by_name;
  std::map<int, std::string> names_by_id;
  std::map<int, MenuLabels> labels_by_id;
  std::vector<Accel> accelerators;
  int next_id = 40000;
  // [0] the "Open Recent" submenu, [1] the "Window" menu.
  std::shared_ptr<velowinui::MenuModel> special[2];
  // The English title of every submenu, for a language change (top-level ones with their "&").
  std::map<const velowinui::MenuModel*, std::string> submenu_titles;
};
MenuRegistry& menu_registry();

// Empties the registry, builds the seven menus (every item disabled) and appends the six
// accelerators the texts cannot express. Returns the bar, which the registry keeps.
velowinui::MenuModel* build_menu_bar();
// Every text of the bar in the active language, in place (ids, states and submenus stay).
void retranslate_menu_bar();
// The bar built by build_menu_bar (built on the first call when nobody built it yet).
velowinui::MenuModel* shell_menu_bar();
// Whether a menu bar has been built.
bool menu_bar_exists();

int menu_command_id(const std::string& name);       // 0 for an unregistered or empty name
std::string menu_command_name(int id);              // empty for an unregistered id
bool menu_command_labels(int id, std::string* title, std::string* accel);
int assign_menu_command_id(const std::string& name);
int add_menu_item(velowinui::MenuModel& menu, const std::string& title, const std::string& name,
                  const std::string& accel);
std::shared_ptr<velowinui::MenuModel> add_submenu(velowinui::MenuModel& menu, const std::string& title);

// Enable, check and retitle by command name; a name without an id does nothing. Each sets the
// menu-changed flag when the item really changed (or has no item).
void enable_menu_command(velowinui::MenuModel* bar, const std::string& name, bool enabled);
void check_menu_command(velowinui::MenuModel* bar, const std::string& name, bool checked);
void set_menu_command_title(velowinui::MenuModel* bar, const std::string& name, const std::string& title);
void mark_menu_changed();
bool take_menu_changed();

std::shared_ptr<velowinui::MenuModel> menu_special_submenu(int index);
// Deletes the items from `position` to the end.
void delete_menu_items_from(velowinui::MenuModel* menu, std::size_t position);

// -- Texts

// The item text: the translated title with every "&" doubled, then a tab and the accelerator
// text when there is one.
std::string menu_display_text(const std::string& title, const std::string& accel);
// A top-level title written with "&" before its mnemonic, translated with the mnemonic kept
// ("(&X)" appended when the translation lacks the letter).
std::string menu_top_title(const std::string& title);
// The keys of an accelerator text that offers more than one, written "Ctrl+Alt+→ / Ctrl+→": each
// of them, in order; the text itself when it offers one; none for an empty text.
std::vector<std::string> accelerator_alternatives(const std::string& text);
// An accelerator text as an entry for `command`; false when the text names no key.
bool parse_accelerator(const std::string& text, int command, Accel* out);

// -- The accelerator table of the message pre-filter

struct AcceleratorTable {
  std::vector<Accel> entries;
};
// Made from the registry's entries once the first window is ready; null when there are none.
std::shared_ptr<const AcceleratorTable> create_accelerator_table();
void set_accelerator_table(std::shared_ptr<const AcceleratorTable> table);
const AcceleratorTable* accelerator_table();
// The command of the first entry matching a key press with the modifiers held (1 Shift, 4 Alt,
// 8 Ctrl); 0 when none (or the message is no key press).
int match_accelerator(const AcceleratorTable& table, const velowinui::ShellMessage& message, int modifiers);
