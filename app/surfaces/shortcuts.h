// The keyboard-shortcut reference: every command of the menu bar snapshot that has a key text,
// grouped by its top-level menu (action paths of the labels leading to it, " ▸ " between them),
// then the fixed "Canvas" group of keys the menus do not carry; its filter for the search field,
// its row count and the count line.
//
// Qt-free. Pure functions (they read the translation catalogue).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/surfaces/menu_snapshot.h"

namespace velowin {

struct ShortcutGroup {
  std::u16string title;
  std::vector<std::pair<std::u16string, std::u16string>> rows;  // (action path, key text)
};

// " ▸ ".
inline constexpr const char16_t* kActionPathSeparator = u" \u25B8 ";

std::vector<ShortcutGroup> shortcut_groups(const std::vector<MenuSnapshotTop>& menus);
void collect_menu_shortcuts(const std::vector<MenuSnapshotItem>& items, const std::u16string& prefix,
                            std::vector<std::pair<std::u16string, std::u16string>>& out);
ShortcutGroup canvas_shortcuts();
// The query trimmed and lower-cased; a group whose title holds it keeps every row, otherwise the
// rows whose action path or key text holds it; empty groups are dropped.
std::vector<ShortcutGroup> filter_shortcuts(const std::vector<ShortcutGroup>& groups, const std::u16string& query);
std::uint32_t shortcut_row_count(const std::vector<ShortcutGroup>& groups);
// "58 shortcuts" (a negative count as 0), the suffix translated.
std::string shortcut_count_text(std::int64_t count);
// Lower-cased unit by unit (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters).
std::u16string lowercase(const std::u16string& text);

// The reference of the live menu bar.
std::vector<ShortcutGroup> shortcuts_document();

}  // namespace velowin
