/*
 * Turns a menu snapshot into titled lists of action path and key text, and narrows such lists to a
 * search query. shortcut_groups sends each top-level menu through the recursive
 * collect_menu_shortcuts, leaves out menus that yield no row and puts the canvas rows last.
 * filter_shortcuts builds new groups, so the caller's full list stays whole for the next query.
 * Nothing is kept between calls.
 */
#include "app/surfaces/shortcuts.h"

#include <unicode/uchar.h>

#include "foundation/translations.h"

namespace velowin {

namespace {

// The needle must arrive lower-cased: only the text is folded here, so a capital left in the
// needle would find nothing.
bool holds(const std::u16string& text, const std::u16string& needle) {
  return lowercase(text).find(needle) != std::u16string::npos;
}

}  // namespace

std::u16string lowercase(const std::u16string& text) {
  std::u16string out = text;
  // Unit by unit: a surrogate half stays as it is, as the C runtime's towlower leaves it.
  for (char16_t& c : out)
    if (c < 0xD800 || c > 0xDFFF) c = char16_t(u_tolower(UChar32(c)));
  return out;
}

void collect_menu_shortcuts(const std::vector<MenuSnapshotItem>& items, const std::u16string& prefix,
                            std::vector<std::pair<std::u16string, std::u16string>>& out) {
  for (const MenuSnapshotItem& item : items) {
    if (item.separator || item.label.empty()) continue;
    // Prefix "File" and label "Export" give "File ▸ Export". The outermost call passes an empty
    // prefix, so paths begin below the menu title, which the group already carries.
    const std::u16string path = prefix.empty() ? item.label : prefix + kActionPathSeparator + item.label;
    if (item.submenu) {
      // A submenu of tools lists the canvas tools, whose letters the Tools section shows.
      if (item.label != u"Tools") collect_menu_shortcuts(item.children, path, out);
      // A submenu contributes only its children; a key text on the submenu item itself is not
      // listed.
      continue;
    }
    if (!item.keys.empty()) out.emplace_back(path, item.keys);
  }
}

ShortcutGroup canvas_shortcuts() {
  struct Row {
    const char16_t* action;
    const char16_t* keys;
  };
  static constexpr Row kRows[] = {
      {u"Object \u25B8 Arrange \u25B8 Bring Forward", u"Ctrl+Up"},
      {u"Object \u25B8 Arrange \u25B8 Bring To Front", u"Ctrl+Shift+Up"},
      {u"Object \u25B8 Arrange \u25B8 Send Backward", u"Ctrl+Down"},
      {u"Object \u25B8 Arrange \u25B8 Send To Back", u"Ctrl+Shift+Down"},
      {u"Move Selection by 1 unit", u"Arrow Keys"},
      {u"Move Selection by 10 units", u"Shift+Arrow Keys"},
      {u"Pan the Canvas", u"Space+Drag"},
  };
  ShortcutGroup group;
  group.title = veloui::tr_wide(u"Canvas");
  // Only the action is translated; the key text goes in as written.
  for (const Row& r : kRows) group.rows.emplace_back(veloui::tr_wide(r.action), r.keys);
  return group;
}

std::vector<ShortcutGroup> shortcut_groups(const std::vector<MenuSnapshotTop>& menus) {
  std::vector<ShortcutGroup> groups;
  for (const MenuSnapshotTop& top : menus) {
    ShortcutGroup group;
    group.title = top.title;
    collect_menu_shortcuts(top.items, std::u16string(), group.rows);
    if (!group.rows.empty()) groups.push_back(std::move(group));
  }
  groups.push_back(canvas_shortcuts());
  return groups;
}

std::vector<ShortcutGroup> filter_shortcuts(const std::vector<ShortcutGroup>& groups, const std::u16string& query) {
  const std::u16string needle = lowercase(trim_spaces(query));
  if (needle.empty()) return groups;
  std::vector<ShortcutGroup> out;
  for (const ShortcutGroup& g : groups) {
    // A title hit keeps the whole group: in the untranslated Canvas group "canv" keeps all seven
    // rows, while "drag" keeps just the Space+Drag row.
    const bool by_title = holds(g.title, needle);
    ShortcutGroup kept;
    kept.title = g.title;
    for (const auto& row : g.rows)
      if (by_title || holds(row.first, needle) || holds(row.second, needle)) kept.rows.push_back(row);
    if (!kept.rows.empty()) out.push_back(std::move(kept));
  }
  return out;
}

std::uint32_t shortcut_row_count(const std::vector<ShortcutGroup>& groups) {
  std::uint32_t n = 0;
  for (const ShortcutGroup& g : groups) n += std::uint32_t(g.rows.size());
  return n;
}

std::string shortcut_count_text(std::int64_t count) {
  return veloui::tr_count("%d shortcut", "%d shortcuts", count < 0 ? 0 : count);
}

std::vector<ShortcutGroup> shortcuts_document() { return shortcut_groups(live_menu()); }

}  // namespace velowin
