// The shell's menus as data, and what the window layer makes of them.
//
// `MenuModel` stands where the Windows build keeps an HMENU: the shell builds the menu bar and
// its submenus as models (items with a command id, a text whose "&" marks the mnemonic and whose
// "\t" starts the accelerator text, separator, grayed and checked states, an optional submenu and
// an optional colour chip), changes their states by command id, and the window layer mirrors the
// bar in each window's menu bar and shows models as pop-up menus. Every change moves the model's
// generation, so a mirror knows when to look again.
//
// Qt-free. Models are used on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velowinui {

class MenuModel;

struct MenuItem {
  std::uint32_t id = 0;  // command id; 0 for separators and submenus
  std::string text;      // UTF-8, "&" before the mnemonic ("&&" a literal "&"), "\t" before the accelerator
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  std::shared_ptr<MenuModel> submenu;  // set for a submenu item
  bool has_chip = false;               // a colour chip is shown before the text
  std::uint32_t chip = 0;              // ARGB
};

// GetMenuState bits.
inline constexpr std::int32_t MF_GRAYED = 0x0001;
inline constexpr std::int32_t MF_DISABLED = 0x0002;
inline constexpr std::int32_t MF_CHECKED = 0x0008;
inline constexpr std::int32_t MF_POPUP = 0x0010;
inline constexpr std::int32_t MF_SEPARATOR = 0x0800;

class MenuModel {
 public:
  const std::vector<MenuItem>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }

  void append(MenuItem item);
  void append_separator();
  // A new empty submenu appended under `text`; returns it.
  std::shared_ptr<MenuModel> append_submenu(const std::string& text);
  // Inserts before `position` (at the end when past it).
  void insert(std::size_t position, MenuItem item);
  bool remove_at(std::size_t position);
  void clear();

  // By command id, searching this menu and its submenus depth first (the first match wins).
  // The state bits (MF_GRAYED, MF_CHECKED, MF_POPUP for an item whose submenu is set), or -1
  // when no item has the id. An id of 0 is never found.
  std::int32_t state(std::uint32_t id) const;
  const MenuItem* find(std::uint32_t id) const;
  // False when no item has the id; nothing moves when the value is already that.
  bool set_grayed(std::uint32_t id, bool grayed);
  bool set_checked(std::uint32_t id, bool checked);
  bool set_text(std::uint32_t id, const std::string& text);

  // Grows with every change of this menu or of any submenu below it.
  std::uint64_t generation() const;

 private:
  MenuItem* find_mutable(std::uint32_t id);
  void touch();
  std::vector<MenuItem> items_;
  std::uint64_t stamp_ = 0;
};

// A menu text without the part from the first tab on, "&&" turned into "&" and every other "&"
// removed.
std::string clean_menu_label(const std::string& text);
// The accelerator text after the first tab, or empty.
std::string menu_accelerator_text(const std::string& text);

// -- The menu tree (what the mirrored menu bar and the keyboard-shortcut documents read)

enum MenuNodeKind : std::int32_t { kMenuCommand = 0, kMenuToggle = 1, kMenuRadio = 2, kMenuSubmenu = 3, kMenuSeparator = 4 };

struct MenuNode {
  std::int32_t kind = kMenuCommand;
  std::string title;     // UTF-8, before translation
  std::string accel;     // the accelerator text shown ("Ctrl+G"), may be empty
  std::uint32_t id = 0;  // command id (0 for submenus and separators)
  std::string selector;  // the registered command name, or empty
  std::string glyph;     // one icon-font code point as UTF-8 (a Material Icons glyph)
  std::string group;     // "PageDisplay" for radio items, else empty
  bool enabled = true;
  bool checked = false;
  std::int32_t top_index = 0;  // position of the top-level menu
  std::string path;            // titles from the top menu down, joined by " > "
  std::int32_t special = -1;   // submenus: 0 Open Recent, 1 the Window menu, else -1
  char access_key = 0;         // top menus: the letter its text marks with "&" (0: none marked)
  std::vector<MenuNode> children;
};

// What the menu tree asks of the shell's command registry; either member may be empty.
struct MenuCommandLookup {
  // The registered command name of an id ("x_zoom_in", "undo:"), or empty.
  std::function<std::string(std::uint32_t id)> name;
  // The registered English title and accelerator text; false for an id not registered.
  std::function<bool(std::uint32_t id, std::string* title, std::string* accel)> labels;
  // The English title a submenu was built under, without its "&" (empty when unknown): the
  // menu shows its translation, so anything keyed by the title asks here.
  std::function<std::string(const MenuModel* submenu)> submenu_title;
  // The special submenus the shell fills itself: 0 Open Recent, 1 the Window menu (null when
  // there is none).
  std::function<const MenuModel*(int index)> special_submenu;
};
// Which special submenu a model is (0, 1), or -1.
int special_submenu_index(const MenuModel* submenu);
void set_menu_command_lookup(MenuCommandLookup lookup);
const MenuCommandLookup& menu_command_lookup();

// One node of kind submenu per top-level item that has a submenu, in order, with children built
// recursively: titles and accelerators from the registry when it gives a title, else from the
// item text; radio items for "x_set_page_display:*", toggles for "x_toggle_*",
// "x_layout_organize_pages" and the Window list (31000-31999); glyphs from the command glyph
// table, else the default of the item's top-level menu or submenu.
std::vector<MenuNode> build_menu_tree(const MenuModel& menu_bar);
// The letter a menu text marks as its access key ("Finestra(&W)" -> 'W'; "&&" is a plain "&"), 0 for none.
char menu_access_key(const std::string& text);

// -- The mirrored menu bar of the current window

// One entry of the menu dump.
struct MenuDumpEntry {
  std::int32_t id = 0;  // 0 for separators and submenus
  std::string selector;
  std::string title;
  bool enabled = false;
  bool checked = false;
  std::string path;  // titles from the top menu down, joined by " > "
  std::string kind;  // "item", "separator", "submenu", "radio" or "toggle"
  std::string accel;
};

// Rebuilds the current window's menu bar from shell hook menu_bar_handle.
void build_menu();
// The same for every later caller that asks by the old name.
inline void mirror_menu_bar() { build_menu(); }
// Brings the mirror's enabled, checked and text states in line with the model.
void sync_menu_state();
// Rebuilds Open Recent (ids 30000-30999) and the Window menu (31000-31999) when they changed.
void refresh_dynamic_submenus();
// The current window's mirrored menu bar walked depth first; empty without one.
std::vector<MenuDumpEntry> menu_dump();
inline std::vector<MenuDumpEntry> collect_menu_bar() { return menu_dump(); }
int menu_bar_item_count();

// Shows the model as a pop-up menu at a screen point (physical pixels) over the current window
// and waits for the choice: the chosen item's command id, 0 when dismissed. With
// kPopupRightAlign the menu's right edge, not its left, is at the point.
inline constexpr unsigned kPopupRightAlign = 1;
std::uint32_t popup_menu(const MenuModel& menu, int screen_x, int screen_y, unsigned flags = 0);

}  // namespace velowinui
