// A read of the controls a main window has realised, for the accessibility report: one node per
// widget, bar command, selector item and menu entry, with what assistive technology reads of it
// (accessible name and description, object name, live region), its own enabled and visibility
// state, whether Tab reaches it and its place in the focus chain, children in the order they
// stand in the window. Menu entries of the menu bar are reached through its menus even while
// they are closed; the commands of a tool row also when they sit in its overflow menu.
//
// The kind names the control's class for the report ("menubaritem", "separator",
// "togglemenuitem", "radiomenuitem", "submenu", "menuitem", "selectorbaritem", "appbartoggle",
// "appbarbutton", "checkbox", "radiobutton", "combobox", "slider", "textbox", "button",
// "swapchainpanel" for the drawn surfaces and the canvas, "textblock", "other").
//
// Qt-free. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"

namespace velowinui {

struct WidgetNode {
  std::string kind = "other";
  std::string id;    // object name
  std::string name;  // accessible name; empty when unset
  std::string help;  // accessible description
  // The control's own caption (a button's or menu entry's text, a tab's, a section's); empty for
  // controls without one.
  std::string text;
  std::int32_t live = 0;  // 0 off, 1 polite
  bool is_control = true;   // has an enabled state of its own
  bool enabled = true;
  bool visible = true;      // its own visibility (not its ancestors')
  bool tab_stop = false;    // Tab can reach it
  // Its place in the focus chain: the tab index the panels gave it (the menu bar 10, the canvas
  // 70), 2147483647 for one without.
  std::int32_t tab_index = 2147483647;
  bool menu = false;        // a menu: its entries are menu members
  std::vector<WidgetNode> children;
};

struct WidgetTree {
  bool has_root = false;
  WidgetNode root;
  // The first control of the window's focus chain that Tab reaches (shown and enabled).
  bool has_first = false;
  std::string first_name, first_id;
};

// The walk of the window's controls; has_root false for an unknown window.
WidgetTree walk_window_widgets(WindowId window);

}  // namespace velowinui
