// The shell's own forms of calls into the command tables and the menu model (dispatch.h,
// menus.h): a command's menu state by name, the ranges of WM_COMMAND ids, the delayed redraw.
#pragma once

#include <string>

// The menu bar's state of the command: true when it has no item or no menu bar exists, else
// true unless the item is greyed.
bool command_menu_enabled(const std::string& name);
// The window layer's hook 15 and WM_COMMAND: the Open Recent (30000-30999) and Window
// (31000-31999) ranges, every other id through the menu command registry.
void run_menu_command_id(unsigned id);
// The delayed redraw of the page pictures: timer 61818 for 80 ms, one at a time.
void arm_deferred_tick();
void clear_deferred_tick();
// True unless the menu bar holds the id greyed or disabled (no menu bar, id 0 or an id the menu
// bar does not hold: true).
bool is_menu_command_enabled(unsigned id);
