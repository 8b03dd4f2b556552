// Recent files and the Window menu.
#include "app/shell/recent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "app/frame/menu_model.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/window_state.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

// Keeps the recent files in numbered settings values and fills two submenus, one from that list
// and one from the open windows. Adding a file reads the stored list, drops entries for the same
// file, puts the new path first, writes the slots back and rebuilds the submenu. The list is read
// again for each use, so the settings are the one place it lives. Both rebuilds do nothing without
// a menu bar or their submenu, and mirror the bar after a change once the shell is up.
constexpr int kRecentMax = 10;
const char* kBullet = "\xE2\x80\xA2 ";

std::string recent_value_name(int i) { return "VELORecent" + std::to_string(i); }

std::string double_ampersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // An ampersand in menu text is written twice to stand for itself: "A&B.pdf" becomes
    // "A&&B.pdf".
    if (c == '&') out += '&';
  }
  return out;
}

// The folder's name of an entry: the component before the file name; empty when there is none.
std::string folder_name_part(const std::string& path) {
  const std::size_t last = path.rfind('/');
  // A file directly under the root, such as "/a.pdf", has its last slash at 0 and so no folder
  // name.
  if (last == std::string::npos || last == 0) return {};
  const std::size_t before = path.rfind('/', last - 1);
  // "/home/x/a.pdf" has slashes at 5 and 7 and gives "x"; "docs/a.pdf" has one slash and gives
  // "docs".
  return before == std::string::npos ? path.substr(0, last) : path.substr(before + 1, last - before - 1);
}

void menu_changed() {
  if (velowinui::shell_is_up()) velowinui::mirror_menu_bar();
}

}  // namespace

std::string file_name_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buffer[PATH_MAX];
  // Without a readable working folder the path stays relative.
  if (!::getcwd(buffer, sizeof buffer)) return path;
  std::string cwd(buffer);
  // The root folder already ends in a slash and gets no second one.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

bool same_file_path(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  // stat follows links, so a symbolic or hard link equals its target. If either file is missing,
  // the texts decide, which still finds the entry of a deleted file.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return absolute_path(a) == absolute_path(b);
}

std::vector<std::string> load_recent_files() {
  std::vector<std::string> list;
  for (int i = 0; i < kRecentMax; ++i) {
    const std::string v = read_registry_utf8(recent_value_name(i), "");
    // The first empty slot ends the list, so entries must be stored without gaps.
    if (v.empty()) break;
    list.push_back(v);
  }
  return list;
}

void save_recent_files(const std::vector<std::string>& list) {
  std::vector<std::pair<std::string, std::string>> values;
  // All ten slots are written, blank past the end, so a shorter list leaves no old entries behind
  // to be read back.
  for (int i = 0; i < kRecentMax; ++i)
    values.emplace_back(recent_value_name(i), std::size_t(i) < list.size() ? list[std::size_t(i)] : std::string());
  settings_write_strings(values);
}

void add_recent_file(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> list = load_recent_files(), kept;
  for (const std::string& entry : list)
    if (!same_file_path(entry, path)) kept.push_back(entry);
  kept.insert(kept.begin(), path);
  // The insertion can make eleven entries; the oldest falls off the end.
  if (kept.size() > std::size_t(kRecentMax)) kept.resize(kRecentMax);
  save_recent_files(kept);
  rebuild_recent_files_menu();
}

std::vector<std::string> recent_file_labels(const std::vector<std::string>& list) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string name = file_name_part(list[i]);
    bool shared = false;
    // "/a/x.pdf" and "/b/x.pdf" share a name, so both labels get their folder, "a" and "b".
    for (std::size_t j = 0; j < list.size() && !shared; ++j) shared = j != i && file_name_part(list[j]) == name;
    std::string label = name;
    if (shared)
      if (const std::string folder = folder_name_part(list[i]); !folder.empty()) label += " \xE2\x80\x94 " + folder;
    labels.push_back(label);
  }
  return labels;
}

void rebuild_recent_files_menu() {
  // The submenus are taken as the menu model holds them: their shown titles are translated.
  if (!shell_menu_bar()) return;
  const auto menu = menu_special_submenu(0);
  if (!menu) return;
  menu->clear();
  const std::vector<std::string> list = load_recent_files();
  const std::vector<std::string> labels = recent_file_labels(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    velowinui::MenuItem item;
    // Ten entries take 30000 to 30009, just below Clear Menu's id; a longer list would collide
    // with it.
    item.id = 30000 + std::uint32_t(i);
    item.text = double_ampersands(labels[i]);
    // A missing file stays listed but grayed, as found at the time of this rebuild.
    item.grayed = ::access(list[i].c_str(), F_OK) != 0;
    menu->append(std::move(item));
  }
  if (!list.empty()) menu->append_separator();
  velowinui::MenuItem clear;
  clear.id = 30010;
  clear.text = veloui::tr("Clear Menu");
  menu->append(std::move(clear));
  menu_changed();
}

// The first call that finds the submenu counts its fixed items for the rest of the process, so no
// window may have been listed there before.
void rebuild_window_menu() {
  if (!shell_menu_bar()) return;
  const auto menu = menu_special_submenu(1);
  if (!menu) return;
  // The fixed items the menu starts with stay; the list of windows follows them.
  static const std::size_t fixed = menu->size();
  std::vector<velowinui::MenuItem> tail;
  const velowinui::WindowId active = velowinui::active_window_id();
  for (const auto& s : window_state_list()) {
    if (s->closed || s->hwnd == velowinui::kNoWindow) continue;
    // The separator goes in only before the first window listed, and only when fixed items stand
    // above it.
    if (tail.empty() && fixed > 0) {
      velowinui::MenuItem separator;
      separator.separator = true;
      tail.push_back(separator);
    }
    std::string name = s->host ? veloui::shown_document_name(*s->host) : std::string(veloui::tr("Untitled"));
    if (s->host && s->host->is_modified()) name = kBullet + name;
    velowinui::MenuItem item;
    item.id = 31000 + std::uint32_t(s->window_id);
    item.text = double_ampersands(name);
    item.checked = s->window_id == active;
    tail.push_back(std::move(item));
  }
  // Unchanged lists leave the menu (and the window's mirror of it) alone.
  bool same = menu->size() == fixed + tail.size();
  for (std::size_t k = 0; same && k < tail.size(); ++k) {
    const velowinui::MenuItem& a = menu->items()[fixed + k];
    same = a.id == tail[k].id && a.text == tail[k].text && a.checked == tail[k].checked && a.separator == tail[k].separator;
  }
  if (same) return;
  while (menu->size() > fixed) menu->remove_at(menu->size() - 1);
  for (velowinui::MenuItem& item : tail) menu->append(std::move(item));
  menu_changed();
}
