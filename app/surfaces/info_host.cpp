#include "app/surfaces/info_host.h"

#include <cmath>

#include "app/canvas/host_hooks.h"
#include "app/dialogs/info_hooks.h"
#include "app/frame/frame.h"
#include "app/shell/dump_writer.h"
#include "app/shell/shell_helpers.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowinui {

namespace {

using velowin::JsonValue;

struct InfoKindInfo {
  const char16_t* title;
  int width, height;
  bool resizable, tool_window;
  const char* placement;
};
constexpr InfoKindInfo kKinds[kInfoWindowKinds] = {
    {u"Velomark Help", 680, 620, true, false, "velo_help_placement"},
    {u"Keyboard Shortcuts", 460, 560, false, false, "velo_keys_placement"},
    {u"Errors", 640, 360, true, true, "velo_errors_placement"},
    {u"Credits", 680, 620, true, false, "velo_credits_placement"},
};

const InfoKindInfo& info_of(InfoWindowKind kind) { return kKinds[std::clamp(int(kind), 0, kInfoWindowKinds - 1)]; }

std::string utf8(const std::u16string& text) { return text.empty() ? std::string() : velo::utf16_to_utf8(text); }

std::string lf_lines(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\r') c = '\n';
  return out;
}

std::vector<InfoKeysGroup> keys_groups(const std::vector<velowin::ShortcutGroup>& groups) {
  std::vector<InfoKeysGroup> out;
  for (const velowin::ShortcutGroup& g : groups) {
    InfoKeysGroup k;
    k.title = utf8(g.title);
    for (const auto& [action, keys] : g.rows) k.rows.emplace_back(utf8(action), utf8(keys));
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<InfoPageBlock> page_blocks(const std::vector<velowin::InfoBlock>& doc) {
  std::vector<InfoPageBlock> blocks;
  blocks.reserve(doc.size());
  for (const velowin::InfoBlock& b : doc) blocks.push_back(InfoPageBlock{b.kind, utf8(b.text), utf8(b.detail)});
  return blocks;
}

JsonValue rect_json(InfoWindowKind kind) {
  const PixelRect r = info_window_rect(kind);
  JsonValue a = JsonValue::array();
  for (int v : {r.left, r.top, r.width(), r.height()}) a.items.emplace_back(double(r.empty() ? 0 : v));
  return a;
}

void on_closed(InfoWindowKind kind, const PixelRect& normal, bool maximized) {
  const char* key = info_of(kind).placement;
  if (key && *key && normal.width() >= 200 && normal.height() >= 150)
    settings_write_string(std::string_view(key), format_placement(normal, maximized));
  InfoWin& w = info_record(kind);
  // The log and the last shortcut document stay; what the window showed goes with it.
  w.blocks.clear();
  w.shown.clear();
  w.no_match.clear();
  write_info_dump();
}

}  // namespace

InfoWin& info_record(InfoWindowKind kind) {
  static InfoWin records[kInfoWindowKinds];
  return records[std::clamp(int(kind), 0, kInfoWindowKinds - 1)];
}

const char* info_placement_key(InfoWindowKind kind) { return info_of(kind).placement; }

PixelRect info_window_geometry(int width, int height, double scale, const std::optional<PixelRect>& stored,
                               const PixelRect& main_window, bool* move) {
  if (move) *move = true;
  if (stored) return *stored;
  if (!(scale > 0)) scale = 1.0;
  const int w = int(std::lround(width * scale));
  const int h = int(std::lround(height * scale));
  if (!main_window.empty()) {
    const int left = main_window.left + (main_window.width() - w) / 2;
    const int top = main_window.top + (main_window.height() - h) / 2;
    return PixelRect{left, top, left + w, top + h};
  }
  if (move) *move = false;
  return PixelRect{0, 0, w, h};
}

bool make_info_window(InfoWindowKind kind, const std::u16string& title, int width, int height, bool resizable,
                      bool tool_window, const char* placement_key) {
  if (info_window_exists(kind)) return true;
  std::optional<PixelRect> stored;
  PixelRect saved;
  if (placement_key && *placement_key && load_window_placement(placement_key, &saved)) stored = saved;
  InfoWindowSpec spec;
  spec.title = utf8(title);
  spec.resizable = resizable;
  spec.tool_window = tool_window;
  spec.rect = info_window_geometry(width, height, info_owner_scale(), stored, window_frame_rect(current_window_id()),
                                   &spec.move);
  return info_window_create(kind, spec);
}

void show_info_document(InfoWindowKind kind, const std::u16string& title, int width, int height,
                        const std::vector<velowin::InfoBlock>& doc, const char* placement_key) {
  if (!make_info_window(kind, title, width, height, true, false, placement_key)) return;
  info_window_show_page(kind, page_blocks(doc));
  info_record(kind).blocks = doc;
  info_window_activate(kind);
  write_info_dump();
}

void show_help_window() {
  const InfoKindInfo& k = info_of(InfoWindowKind::help);
  show_info_document(InfoWindowKind::help, veloui::tr_wide(k.title), k.width, k.height, velowin::help_document(),
                     k.placement);
}

void show_credits_window() {
  const InfoKindInfo& k = info_of(InfoWindowKind::credits);
  show_info_document(InfoWindowKind::credits, veloui::tr_wide(k.title), k.width, k.height, velowin::credits_document(),
                     k.placement);
}

void fill_shortcut_rows(const std::u16string& query) {
  if (!info_window_exists(InfoWindowKind::keys)) return;
  InfoWin& w = info_record(InfoWindowKind::keys);
  w.shown = velowin::filter_shortcuts(w.groups, query);
  w.no_match.clear();
  if (w.shown.empty()) w.no_match = std::string(veloui::tr("No shortcuts match \xE2\x80\x9C")) + utf8(query) + "\xE2\x80\x9D.";
  info_keys_show_rows(keys_groups(w.shown), w.no_match);
  write_info_dump();
}

void refresh_shortcut_rows() { fill_shortcut_rows(velo::utf8_decode_to_utf16(info_keys_search())); }

void show_shortcuts() {
  const InfoKindInfo& k = info_of(InfoWindowKind::keys);
  if (!make_info_window(InfoWindowKind::keys, veloui::tr_wide(k.title), k.width, k.height, k.resizable, k.tool_window,
                        k.placement))
    return;
  InfoWin& w = info_record(InfoWindowKind::keys);
  w.groups = velowin::shortcuts_document();
  info_keys_set_search(std::string());
  info_keys_set_footer(velowin::shortcut_count_text(velowin::shortcut_row_count(w.groups)));
  refresh_shortcut_rows();
  info_keys_scroll_to_top();
  info_window_activate(InfoWindowKind::keys);
  info_keys_focus_search();
  write_info_dump();
}

void close_shortcuts_window() { info_window_close(InfoWindowKind::keys); }

void err_append(const std::string& entry) {
  const InfoKindInfo& k = info_of(InfoWindowKind::errors);
  if (!make_info_window(InfoWindowKind::errors, veloui::tr_wide(k.title), k.width, k.height, k.resizable,
                        k.tool_window, k.placement))
    return;
  InfoWin& w = info_record(InfoWindowKind::errors);
  w.log_text += entry;
  info_errors_set_text(lf_lines(w.log_text));
  info_window_activate(InfoWindowKind::errors);
  // The log shows beside the document window, which keeps the keyboard.
  info_return_focus_to_main();
  write_info_dump();
}

void copy_errors_to_clipboard() {
  // Line feeds, as every program here reads text.
  copy_text_to_clipboard(lf_lines(info_record(InfoWindowKind::errors).log_text));
}

void clear_errors() {
  info_record(InfoWindowKind::errors).log_text.clear();
  info_errors_set_text(std::string());
  write_info_dump();
}

void retranslate_info_windows() {
  for (InfoWindowKind kind : {InfoWindowKind::help, InfoWindowKind::keys, InfoWindowKind::errors, InfoWindowKind::credits}) {
    if (!info_window_exists(kind)) continue;
    info_window_retitle(kind, utf8(veloui::tr_wide(info_of(kind).title)));
    if (kind == InfoWindowKind::help || kind == InfoWindowKind::credits) {
      const std::vector<velowin::InfoBlock> doc =
          kind == InfoWindowKind::help ? velowin::help_document() : velowin::credits_document();
      info_window_show_page(kind, page_blocks(doc));
      info_record(kind).blocks = doc;
    } else if (kind == InfoWindowKind::keys) {
      InfoWin& w = info_record(kind);
      w.groups = velowin::shortcuts_document();
      info_keys_set_footer(velowin::shortcut_count_text(velowin::shortcut_row_count(w.groups)));
      refresh_shortcut_rows();
    }
  }
  write_info_dump();
}

void close_all_info_windows() {
  for (InfoWindowKind kind : {InfoWindowKind::help, InfoWindowKind::keys, InfoWindowKind::errors, InfoWindowKind::credits})
    info_window_close(kind);
}

void install_info_host() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InfoWindowHooks ui;
  ui.closed = on_closed;
  ui.search_changed = [](const std::string& text) { fill_shortcut_rows(velo::utf8_decode_to_utf16(text)); };
  ui.copy_errors = copy_errors_to_clipboard;
  ui.clear_errors = clear_errors;
  ui.changed = [](InfoWindowKind) { write_info_dump(); };
  set_info_window_hooks(std::move(ui));

  velowin::HostHooks hooks;
  hooks.show_help = show_help_window;
  hooks.show_shortcuts = show_shortcuts;
  hooks.show_credits = show_credits_window;
  hooks.append_error = err_append;
  hooks.errors_open = [] { return info_window_exists(InfoWindowKind::errors); };
  hooks.owns_window = [](void* native) {
    const auto id = std::uint64_t(reinterpret_cast<std::uintptr_t>(native));
    if (id == 0) return false;
    for (int k = 0; k < kInfoWindowKinds; ++k)
      if (info_window_native(InfoWindowKind(k)) == id) return true;
    return false;
  };
  hooks.refresh = [] {};
  hooks.close_all = close_all_info_windows;
  velowin::set_info_host_hooks(std::move(hooks));
}

std::string info_dump_json() {
  JsonValue root = JsonValue::object();
  auto window = [](InfoWindowKind kind) {
    JsonValue o = JsonValue::object();
    const bool open = info_window_exists(kind);
    velowin::json_set_member(o, "open", JsonValue(open));
    velowin::json_set_member(o, "title", JsonValue(utf8(veloui::tr_wide(info_of(kind).title))));
    velowin::json_set_member(o, "rect", rect_json(kind));
    return o;
  };
  for (InfoWindowKind kind : {InfoWindowKind::help, InfoWindowKind::credits}) {
    JsonValue o = window(kind);
    JsonValue blocks = JsonValue::array();
    if (info_window_exists(kind))
      for (const velowin::InfoBlock& b : info_record(kind).blocks) {
        JsonValue row = JsonValue::array();
        row.items.emplace_back(double(b.kind));
        row.items.emplace_back(utf8(b.text));
        row.items.emplace_back(utf8(b.detail));
        blocks.items.push_back(std::move(row));
      }
    velowin::json_set_member(o, "blocks", std::move(blocks));
    velowin::json_set_member(root, kind == InfoWindowKind::help ? "help" : "credits", std::move(o));
  }
  {
    JsonValue o = window(InfoWindowKind::keys);
    const bool open = info_window_exists(InfoWindowKind::keys);
    const InfoWin& w = info_record(InfoWindowKind::keys);
    velowin::json_set_member(o, "search", JsonValue(open ? info_keys_search() : std::string()));
    velowin::json_set_member(o, "footer", JsonValue(open ? velowin::shortcut_count_text(velowin::shortcut_row_count(w.groups))
                                                         : std::string()));
    velowin::json_set_member(o, "no_match", JsonValue(open ? w.no_match : std::string()));
    JsonValue groups = JsonValue::array();
    if (open)
      for (const velowin::ShortcutGroup& g : w.shown) {
        JsonValue group = JsonValue::object();
        velowin::json_set_member(group, "title", JsonValue(utf8(g.title)));
        JsonValue rows = JsonValue::array();
        for (const auto& [action, keys] : g.rows) {
          JsonValue row = JsonValue::array();
          row.items.emplace_back(utf8(action));
          row.items.emplace_back(utf8(keys));
          rows.items.push_back(std::move(row));
        }
        velowin::json_set_member(group, "rows", std::move(rows));
        groups.items.push_back(std::move(group));
      }
    velowin::json_set_member(o, "groups", std::move(groups));
    velowin::json_set_member(root, "keys", std::move(o));
  }
  {
    JsonValue o = window(InfoWindowKind::errors);
    velowin::json_set_member(o, "log", JsonValue(lf_lines(info_record(InfoWindowKind::errors).log_text)));
    velowin::json_set_member(root, "errors", std::move(o));
  }
  return velowin::json_dump(root);
}

void write_info_dump() {
  const std::string path = dump_target("VELO_INFO_DUMP");
  if (path.empty()) return;
  post_dump_file(path, info_dump_json());
}

}  // namespace velowinui
