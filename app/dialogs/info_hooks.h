// velowin: what the shell and the dialog framework need of the information windows (Help,
// Credits, Keyboard Shortcuts, Errors) beyond the hooks record they reach them through
// (velowin::HostHooks, app/canvas/host_hooks.h): the readers, the live menu the Help and
// Keyboard Shortcuts documents list, the tool rows and the version constants.
//
// Qt-free. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/canvas/host_hooks.h"
#include "app/frame/menu_model.h"
#include "app/frame/shell_message.h"

namespace velowin {

inline constexpr const char* kProductName = "Velomark";
inline constexpr const char* kProductVersion = "26.14";
inline constexpr const char* kProductBuild = "17";

// Moves the record in (the information windows' installation calls it once).
void set_info_host_hooks(HostHooks&& hooks);
// False before the hooks are installed.
bool errors_window_open();
// Whether a top-level window (its native id, or that of a child: the top-level answers) is one
// of the information windows; false for 0 or without the hook.
bool is_info_window(std::uint64_t native_window);
// The theme changed: the information windows follow (HostHooks::refresh).
void notify_info_theme_changed();

// The menu bar the documents list; set once by the shell's window-ready work. The model must
// outlive its registration (the shell's menu bar lives for the process).
void set_live_menu(velowinui::WindowId window, const velowinui::MenuModel* menu);
const velowinui::MenuModel* registered_live_menu();
// One node per top-level menu with a submenu, titles and accelerators from the command registry
// at this moment; empty before set_live_menu. (The help documents' snapshot of the same menu bar
// is velowin::live_menu, app/surfaces.)
std::vector<velowinui::MenuNode> live_menu_tree();

struct ToolShortcutRow {
  std::u16string label;  // translated
  std::u16string key;    // "T", "H", "Z", or empty
};
// The 19 tools in table order.
std::vector<ToolShortcutRow> tool_shortcut_rows();

}  // namespace velowin
