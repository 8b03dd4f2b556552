// The information windows' readers, the live menu and the tool rows of the help documents.
#include "app/dialogs/info_hooks.h"

#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

// Returns a reference to the stored pointer, so that set_live_menu can assign through it. It is
// null until then.
const velowinui::MenuModel*& live_menu_model() {
  static const velowinui::MenuModel* menu = nullptr;
  return menu;
}

struct ToolEntry {
  const char* label;
  // The shortcut's letter, or 0 for a tool without one.
  char key;
};
// The shell's tool table, in its order, with the single-key shortcuts.
constexpr ToolEntry kTools[] = {
    {"Annotation Select", 0}, {"Object", 0},          {"Field Select", 0},    {"Reading Select", 0},
    {"Text", 'T'},            {"Hand", 'H'},          {"Zoom", 'Z'},          {"Pencil", 0},
    {"Pen", 0},               {"Square", 0},          {"Circle", 0},          {"Line", 0},
    {"Highlight Text", 0},    {"Strike Out Text", 0}, {"Underline Text", 0},  {"Eraser", 0},
    {"Link", 0},              {"Note", 0},            {"Text Box", 0},
};

}  // namespace

void set_info_host_hooks(HostHooks&& hooks) {
  set_host_hooks(std::move(hooks));
  // A moved-from record may still hold something, so it is reset and the caller is left with an
  // empty one.
  hooks = HostHooks{};
}

bool errors_window_open() { return errors_open(); }

void notify_info_theme_changed() { refresh_info_windows(); }

// The window id is not used: there is one registration, and a later call replaces the earlier one.
// Passing null removes it.
void set_live_menu(velowinui::WindowId, const velowinui::MenuModel* menu) { live_menu_model() = menu; }
const velowinui::MenuModel* registered_live_menu() { return live_menu_model(); }

std::vector<velowinui::MenuNode> live_menu_tree() {
  const velowinui::MenuModel* menu = live_menu_model();
  if (!menu) return {};
  return velowinui::build_menu_tree(*menu);
}

// Labels are translated on each call, so the rows follow the language in force at that moment.
// "Hand" gets the key "H", while "Pencil" gets an empty one.
std::vector<ToolShortcutRow> tool_shortcut_rows() {
  std::vector<ToolShortcutRow> rows;
  rows.reserve(std::size(kTools));
  for (const ToolEntry& t : kTools) {
    ToolShortcutRow row;
    row.label = velo::utf8_decode_to_utf16(veloui::tr(t.label));
    if (t.key) row.key = std::u16string(1, char16_t(t.key));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velowin
