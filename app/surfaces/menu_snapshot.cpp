#include "app/surfaces/menu_snapshot.h"

#include "app/dialogs/info_hooks.h"
#include "app/shell/menus.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

bool is_space_unit(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::u16string trim_spaces(const std::u16string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space_unit(text[begin])) ++begin;
  while (end > begin && is_space_unit(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::u16string clean_menu_label(const std::u16string& text) {
  const std::size_t end = std::min(text.find(u'\t'), text.size());
  std::u16string out;
  for (std::size_t i = 0; i < end; ++i) {
    // A translated title without its access letter carries it as "(&F)" after it; read as plain
    // text that would leave "Datei(F)", so the group goes whole, with the blank before it.
    if (text[i] == u'(' && i + 3 < end && text[i + 1] == u'&' && text[i + 2] != u'&' && text[i + 3] == u')') {
      while (!out.empty() && is_space_unit(out.back())) out.pop_back();
      i += 3;
      continue;
    }
    if (text[i] != u'&') {
      out += text[i];
    } else if (i + 1 < end && text[i + 1] == u'&') {
      out += u'&';
      ++i;
    }
  }
  return trim_spaces(out);
}

std::u16string menu_text_at(const velowinui::MenuModel& menu, std::size_t position) {
  if (position >= menu.size()) return {};
  std::u16string text = velo::utf8_decode_to_utf16(menu.items()[position].text);
  if (text.size() > kMenuTextMax) text.resize(kMenuTextMax);
  return text;
}

void snapshot_menu_items(const velowinui::MenuModel& menu, const MenuLabelProvider& labels,
                         std::vector<MenuSnapshotItem>& out) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const velowinui::MenuItem& item = menu.items()[i];
    MenuSnapshotItem record;
    if (item.separator) {
      record.separator = true;
      out.push_back(std::move(record));
      continue;
    }
    if (item.submenu) {
      record.submenu = true;
      record.label = clean_menu_label(menu_text_at(menu, i));
      snapshot_menu_items(*item.submenu, labels, record.children);
      out.push_back(std::move(record));
      continue;
    }
    std::u16string label, keys;
    if (!labels || !labels(item.id, &label, &keys)) {
      const std::u16string text = menu_text_at(menu, i);
      label = clean_menu_label(text);
      const std::size_t tab = text.find(u'\t');
      keys = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
    }
    record.label = trim_spaces(label);
    record.keys = trim_spaces(keys);
    out.push_back(std::move(record));
  }
}

std::vector<MenuSnapshotTop> snapshot_menu_bar(const velowinui::MenuModel* menu_bar, const MenuLabelProvider& labels) {
  std::vector<MenuSnapshotTop> out;
  if (!menu_bar) return out;
  for (std::size_t i = 0; i < menu_bar->size(); ++i) {
    const velowinui::MenuItem& item = menu_bar->items()[i];
    if (!item.submenu) continue;
    MenuSnapshotTop top;
    top.title = clean_menu_label(menu_text_at(*menu_bar, i));
    snapshot_menu_items(*item.submenu, labels, top.items);
    out.push_back(std::move(top));
  }
  return out;
}

bool registry_menu_labels(std::uint32_t id, std::u16string* label, std::u16string* keys) {
  std::string title, accel;
  if (!menu_command_labels(int(id), &title, &accel)) return false;
  // The registry keeps the English title; the menu shows its translation.
  if (label) *label = velo::utf8_decode_to_utf16(veloui::tr_string(title));
  if (keys) *keys = velo::utf8_decode_to_utf16(accel);
  return true;
}

std::vector<MenuSnapshotTop> live_menu() { return snapshot_menu_bar(registered_live_menu(), registry_menu_labels); }

}  // namespace velowin
