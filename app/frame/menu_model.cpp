/*
 * Keeps menus as trees of items and flattens what a menu bar holds into MenuNode records with
 * titles, paths, kinds and icons. Edits stamp a model from one process-wide clock, so generation()
 * tells a holder of an older tree whether to build it again. build_menu_tree makes the top-level
 * nodes and walk fills in everything below them. Both ask the installed MenuCommandLookup and do
 * without any function it leaves empty, so a tree built before set_menu_command_lookup has no
 * selectors and takes its titles from the item texts.
 */
#include "app/frame/menu_model.h"

#include <algorithm>
#include <atomic>

#include "app/frame/glyphs.h"

namespace velowinui {

namespace {

// Shared by all models, so stamps of different menus can be compared; generation() depends on
// that. Only the counter is atomic: the item lists have no lock.
std::atomic<std::uint64_t> g_menu_clock{0};

// A function-local static is constructed on first use, so the slot exists even if another file's
// static initialiser asks for it.
MenuCommandLookup& lookup_slot() {
  static MenuCommandLookup lookup;
  return lookup;
}

// With start position 0, rfind can match only at the very beginning and does not search the rest
// of the string.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Default glyphs of the top-level menus (by position) and of named submenus, Segoe numbering.
constexpr std::uint32_t kTopGlyphs[] = {0xE8A5, 0xE70F, 0xE7C3, 0xE8B3, 0xE890, 0xE8A9, 0xE897};

// An index outside the table takes the first glyph, so an eighth menu (index 7) gets 0xE8A5.
std::uint32_t default_glyph(int top_index) {
  return top_index >= 0 && top_index < int(std::size(kTopGlyphs)) ? kTopGlyphs[top_index] : kTopGlyphs[0];
}

// The title must be the English one, since it is compared with English names. Other submenus take
// the glyph of their top-level menu.
std::uint32_t submenu_glyph(const std::string& title, int top_index) {
  struct Named {
    const char* title;
    std::uint32_t glyph;
  };
  static constexpr Named named[] = {{"Open Recent", 0xE8E5}, {"Export", 0xE898}, {"Add Stamp", 0xE891},
                                    {"Redact", 0xE75C},      {"Arrange", 0xE8B3}, {"Page Display", 0xE8A9}};
  for (const Named& n : named)
    if (title == n.title) return n.glyph;
  return default_glyph(top_index);
}

// The English title of a submenu, for what is keyed by it; the shown text when the shell
// gives none.
std::string english_submenu_title(const MenuItem& item) {
  const MenuCommandLookup& lookup = menu_command_lookup();
  std::string title = lookup.submenu_title ? lookup.submenu_title(item.submenu.get()) : std::string();
  return title.empty() ? clean_menu_label(item.text) : title;
}

// Appends one node per item, depth first. top_index goes down unchanged, so items at any depth can
// fall back to the glyph of their top-level menu.
void walk(const MenuModel& menu, int top_index, const std::string& parent_path, std::vector<MenuNode>& out) {
  const MenuCommandLookup& lookup = menu_command_lookup();
  for (const MenuItem& item : menu.items()) {
    MenuNode node;
    node.top_index = top_index;
    if (item.separator) {
      node.kind = kMenuSeparator;
      // A separator has no title, so it carries the path of the menu it stands in.
      node.path = parent_path;
      out.push_back(std::move(node));
      continue;
    }
    node.enabled = !item.grayed;
    node.checked = item.checked;
    if (item.submenu) {
      node.kind = kMenuSubmenu;
      node.title = clean_menu_label(item.text);
      node.path = parent_path.empty() ? node.title : parent_path + " > " + node.title;
      node.glyph = glyph_text(submenu_glyph(english_submenu_title(item), top_index));
      node.special = special_submenu_index(item.submenu.get());
      // The children are filled in before the node is moved into the output; afterwards node no
      // longer holds them.
      walk(*item.submenu, top_index, node.path, node.children);
      out.push_back(std::move(node));
      continue;
    }
    node.id = item.id;
    if (lookup.name) node.selector = lookup.name(item.id);
    std::string title, accel;
    // Title and accelerator come from the same source: if the lookup fails or gives an empty
    // title, both are taken from the item text, even when the lookup filled in an accelerator.
    if (lookup.labels && lookup.labels(item.id, &title, &accel) && !title.empty()) {
      node.title = title;
      node.accel = accel;
    } else {
      node.title = clean_menu_label(item.text);
      node.accel = menu_accelerator_text(item.text);
    }
    // The first matching test decides the kind: "x_set_page_display:facing" becomes a radio item
    // of the group "PageDisplay". An item that matches neither test keeps the default kind of
    // MenuNode.
    if (starts_with(node.selector, "x_set_page_display:")) {
      node.kind = kMenuRadio;
      node.group = "PageDisplay";
    } else if (starts_with(node.selector, "x_toggle_") || node.selector == "x_layout_organize_pages" ||
               (item.id >= 31000 && item.id <= 31999)) {
      node.kind = kMenuToggle;
    }
    std::uint32_t glyph = node.selector.empty() ? 0 : command_segoe_glyph(node.selector);
    // A command without a row in the glyph table takes its top-level menu's glyph; under the fifth
    // menu (index 4) that is 0xE890.
    if (!glyph) glyph = default_glyph(top_index);
    node.glyph = glyph_text(glyph);
    node.path = parent_path.empty() ? node.title : parent_path + " > " + node.title;
    out.push_back(std::move(node));
  }
}

}  // namespace

// Each stamp is higher than all those given out before it, in whichever model.
void MenuModel::touch() { stamp_ = ++g_menu_clock; }

void MenuModel::append(MenuItem item) {
  items_.push_back(std::move(item));
  touch();
}

void MenuModel::append_separator() {
  MenuItem item;
  item.separator = true;
  append(std::move(item));
}

std::shared_ptr<MenuModel> MenuModel::append_submenu(const std::string& text) {
  MenuItem item;
  item.text = text;
  item.submenu = std::make_shared<MenuModel>();
  // The pointer is copied before the item is moved away. Caller and item then share the model, so
  // what the caller appends later shows up in this menu.
  auto sub = item.submenu;
  append(std::move(item));
  return sub;
}

void MenuModel::insert(std::size_t position, MenuItem item) {
  // A position past the end appends instead of failing.
  position = std::min(position, items_.size());
  items_.insert(items_.begin() + std::ptrdiff_t(position), std::move(item));
  touch();
}

bool MenuModel::remove_at(std::size_t position) {
  if (position >= items_.size()) return false;
  items_.erase(items_.begin() + std::ptrdiff_t(position));
  // The new stamp outranks that of any submenu just removed, so generation() rises even if the
  // removed one held the maximum.
  touch();
  return true;
}

void MenuModel::clear() {
  items_.clear();
  touch();
}

// Depth first, and the first match wins when an id occurs twice. Separators and submenu entries
// are not matched by id, and id 0 is never found.
const MenuItem* MenuModel::find(std::uint32_t id) const {
  if (id == 0) return nullptr;
  for (const MenuItem& item : items_) {
    if (!item.separator && !item.submenu && item.id == id) return &item;
    if (item.submenu)
      if (const MenuItem* found = item.submenu->find(id)) return found;
  }
  return nullptr;
}

MenuItem* MenuModel::find_mutable(std::uint32_t id) { return const_cast<MenuItem*>(find(id)); }

// -1 means no such item and has all bits set, so test for it before masking with MF_GRAYED or
// MF_CHECKED.
std::int32_t MenuModel::state(std::uint32_t id) const {
  const MenuItem* item = find(id);
  if (!item) return -1;
  std::int32_t s = 0;
  if (item->grayed) s |= MF_GRAYED;
  if (item->checked) s |= MF_CHECKED;
  return s;
}

// The result says whether the item exists, not whether it changed. Setting the same state again
// leaves the stamp alone and so causes no rebuild.
bool MenuModel::set_grayed(std::uint32_t id, bool grayed) {
  MenuItem* item = find_mutable(id);
  if (!item) return false;
  if (item->grayed != grayed) {
    item->grayed = grayed;
    touch();
  }
  return true;
}

bool MenuModel::set_checked(std::uint32_t id, bool checked) {
  MenuItem* item = find_mutable(id);
  if (!item) return false;
  if (item->checked != checked) {
    item->checked = checked;
    touch();
  }
  return true;
}

bool MenuModel::set_text(std::uint32_t id, const std::string& text) {
  MenuItem* item = find_mutable(id);
  if (!item) return false;
  if (item->text != text) {
    item->text = text;
    touch();
  }
  return true;
}

// The newest stamp in the whole subtree: a menu stamped 5 with a submenu stamped 9 answers 9, so a
// change made directly in a submenu is seen from the top.
std::uint64_t MenuModel::generation() const {
  std::uint64_t g = stamp_;
  for (const MenuItem& item : items_)
    if (item.submenu) g = std::max(g, item.submenu->generation());
  return g;
}

// Drops the accelerator after the tab and the access-key marks: "&Save\tCtrl+S" becomes "Save",
// and "Fit && Fill" becomes "Fit & Fill".
std::string clean_menu_label(const std::string& text) {
  std::string out;
  // Without a tab, find returns npos, the largest size_t, and min brings it down to the length.
  const std::size_t end = std::min(text.find('\t'), text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < end && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

char menu_access_key(const std::string& text) {
  const std::size_t end = std::min(text.find('\t'), text.size());
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return text[i + 1];
    // Steps over the second half of "&&"; otherwise it would count as a mark for the character
    // after it. "Cut && &Paste" gives 'P'.
    ++i;
  }
  return 0;
}

std::string menu_accelerator_text(const std::string& text) {
  const std::size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

void set_menu_command_lookup(MenuCommandLookup lookup) { lookup_slot() = std::move(lookup); }
const MenuCommandLookup& menu_command_lookup() { return lookup_slot(); }

// Compares addresses, not titles. Null is turned away first, so it cannot match a lookup that
// returns null.
int special_submenu_index(const MenuModel* submenu) {
  const MenuCommandLookup& lookup = menu_command_lookup();
  if (!submenu || !lookup.special_submenu) return -1;
  for (int i = 0; i < 2; ++i)
    if (lookup.special_submenu(i) == submenu) return i;
  return -1;
}

std::vector<MenuNode> build_menu_tree(const MenuModel& menu_bar) {
  std::vector<MenuNode> out;
  int top = 0;
  for (const MenuItem& item : menu_bar.items()) {
    // Entries without a submenu are left out and do not advance top, so the glyph positions count
    // only real menus.
    if (!item.submenu) continue;
    MenuNode node;
    node.kind = kMenuSubmenu;
    node.title = clean_menu_label(item.text);
    node.access_key = menu_access_key(item.text);
    node.path = node.title;
    node.top_index = top;
    node.enabled = !item.grayed;
    node.glyph = glyph_text(default_glyph(top));
    node.special = special_submenu_index(item.submenu.get());
    walk(*item.submenu, top, node.path, node.children);
    out.push_back(std::move(node));
    ++top;
  }
  return out;
}

}  // namespace velowinui
