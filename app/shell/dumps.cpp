// The ten state dumps, their texts and their triggers' conditions.
#include "app/shell/dumps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "app/canvas/page_pictures.h"
#include "app/dialogs/dialog_model.h"
#include "app/shell/dump_writer.h"
#include "app/shell/menus.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "app/shell/shell.h"
#include "app/shell/shell_helpers.h"
#include "document/document.h"
#include "host/velo_document_host.h"

namespace {

// Appends "key":value pairs in order.
struct JsonWriter {
  std::string text;
  // True until the first pair is written; raw() reads it to decide on the comma, so text must not
  // gain pairs in another way.
  bool first = true;
  explicit JsonWriter(char open = '{') : text(1, open) {}
  // Every other appender ends here. The value goes in verbatim, so it must already be finished
  // JSON, and the key is not escaped, so it must be a plain literal. Example:
  // JsonWriter().num("a", 1).flag("b", true).close() writes {"a":1 with no comma before it, then
  // ,"b":true and the brace: {"a":1,"b":true}.
  JsonWriter& raw(const char* key, const std::string& value) {
    if (!first) text += ',';
    first = false;
    text += '"';
    text += key;
    text += "\":";
    text += value;
    return *this;
  }
  JsonWriter& str(const char* key, const std::string& value) { return raw(key, json_quoted(value)); }
  // Quotes without escaping, so it is only for text that can hold no quote, backslash or control
  // byte, such as the digits of json_argb_hex. Anything a user or a file can name belongs in
  // str().
  JsonWriter& plain(const char* key, const std::string& value) { return raw(key, "\"" + value + "\""); }
  JsonWriter& num(const char* key, long long value) { return raw(key, std::to_string(value)); }
  JsonWriter& flag(const char* key, bool value) { return raw(key, json_bool(value)); }
  JsonWriter& f2(const char* key, double value) { return raw(key, json_fixed2(value)); }
  JsonWriter& f4(const char* key, double value) { return raw(key, json_fixed4(value)); }
  // Adds the end bracket to text itself, so it is called once, as the last link of the chain. The
  // string is returned by value and outlives the temporary writer the chain runs on.
  std::string close(char end = '}') {
    text += end;
    return text;
  }
};

// `each` must return finished JSON for one element, since its result is not quoted here. The order
// of the items is kept, and an empty vector gives "[]".
template <class T, class F>
std::string json_array(const std::vector<T>& items, F each) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += each(items[i]);
  }
  return out + "]";
}

std::string tool_items_json(const std::vector<HeaderToolItem>& items) {
  return json_array(items, [](const HeaderToolItem& t) {
    return JsonWriter()
        .str("id", t.id)
        .str("kind", t.kind)
        .str("label", t.label)
        .str("help", t.help)
        .str("tooltip", t.tooltip)
        .flag("enabled", t.enabled)
        .flag("checked", t.checked)
        .close();
  });
}

// Drops the characters wherever they stand, not only at the ends: "1 250" without blanks is
// "1250". A zero byte in the text goes too, because strchr also finds the terminator of `drop`.
std::string strip(const std::string& text, const char* drop) {
  std::string out;
  for (const char c : text)
    if (!std::strchr(drop, c)) out += c;
  return out;
}

bool panels_up() { return velowinui::shell_is_up(); }

// The window dumps describe the window the user works in: one asked for while another window is
// current (its frame, its pane's render, a window opening behind) reads the active window. Only
// when the variable names a file and the window layer is up.
template <class F>
void write_for_active_window(const char* variable, F write) {
  // Asked first, so that with the variable unset a trigger costs one look at the environment and
  // no window is touched.
  const std::string path = dump_target(variable);
  if (path.empty() || !panels_up()) return;
  const velowinui::WindowId active = velowinui::active_window_id();
  // No switch is made when there is no active window, when it is already the current one, or when
  // its id no longer names a window; the dump then describes the current window.
  if (active == velowinui::kNoWindow || active == velowinui::current_window_id() || !velowinui::window_exists(active)) {
    write(path);
    return;
  }
  // The scope lasts for the whole of write(), so the callback must take its snapshot before it
  // returns. Text made later on the dumps' thread runs outside the scope and may use only values
  // captured here.
  velowinui::WindowScope scope(active);
  write(path);
}

// The current window's page count, 0 without a document.
int current_page_count() {
  WindowState* w = current_window_state();
  return w->host && w->host->has_document() ? w->host->page_count() : 0;
}

}  // namespace

// "1 250,5 %" is stripped to "1250,5", becomes "1250.5" and reads as 1250.5. from_chars ignores
// the locale, which is why the comma has to be turned into a point first.
bool read_zoom_field(const std::string& text, double* out) {
  std::string t = strip(text, "% \t'");
  // Every comma is replaced, so a comma used for grouping is refused: "1,250.5" becomes "1.250.5",
  // and the parse stops at the second point.
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return false;
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up: "12abc" parses as 12 but stops at "a" and is refused, as is a
  // number out of range. *out is written only on success, so the caller's value survives a
  // failure.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *out = v;
  return true;
}

// Only the form is judged here, not the range: "-2" reads as -2, and a page past the end is
// accepted. "3/10" is refused, since the parse stops at the slash.
bool read_page_field(const std::string& text, int* out) {
  const std::string t = strip(text, " \t");
  if (t.empty()) return false;
  int v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *out = v;
  return true;
}

// Appends to `out` without clearing it, which is what lets the recursion gather all levels into
// one list.
void collect_win32_menu(const velowinui::MenuModel& menu, std::vector<velowinui::MenuDumpEntry>& out) {
  for (const velowinui::MenuItem& item : menu.items()) {
    if (item.separator) continue;
    // An item that opens a submenu gives no entry of its own; its children take its place in the
    // order.
    if (item.submenu) {
      collect_win32_menu(*item.submenu, out);
      continue;
    }
    velowinui::MenuDumpEntry e;
    e.id = std::int32_t(item.id);
    e.selector = menu_command_name(int(item.id));
    menu_command_labels(int(item.id), &e.title, &e.accel);
    e.enabled = !item.grayed;
    e.checked = item.checked;
    e.kind = "item";
    out.push_back(std::move(e));
  }
}

// The id is kept signed in the entry but printed unsigned: an item id of 0xFFFFFFFF is stored as
// -1 and written as 4294967295.
std::string menu_dump_json(const std::vector<velowinui::MenuDumpEntry>& entries) {
  return json_array(entries, [](const velowinui::MenuDumpEntry& e) {
    return JsonWriter()
        .num("id", std::uint32_t(e.id))
        .str("selector", e.selector)
        .str("title", e.title)
        .flag("enabled", e.enabled)
        .flag("checked", e.checked)
        .str("path", e.path)
        .str("kind", e.kind)
        .str("accel", e.accel)
        .close();
  });
}

void write_menu_dump() {
  const std::string path = dump_target("VELO_MENU_DUMP");
  if (path.empty()) return;
  current_window_state();
  if (!menu_bar_exists()) return;
  std::vector<velowinui::MenuDumpEntry> entries;
  // The bar on show is preferred; the model is walked when the window layer is down or its bar has
  // no items yet, so that a dump asked for early still lists the commands.
  if (velowinui::shell_is_up() && velowinui::menu_bar_item_count() > 0)
    entries = velowinui::collect_menu_bar();
  else
    collect_win32_menu(*shell_menu_bar(), entries);
  // The text is built here, on the calling thread, and only the file's replacement is queued, so
  // `entries` may die with this function.
  post_dump_file(path, menu_dump_json(entries));
}

// The tabs, items and views are already JSON arrays and go in through raw(); str() would turn each
// into one quoted string.
std::string header_dump_json(const HeaderSnapshot& s) {
  return JsonWriter()
      .num("tab", s.tab)
      .str("tabLabel", s.tab_label)
      .raw("tabs", json_string_array(s.tabs))
      .num("fold", s.fold)
      .flag("titleVisible", s.title_visible)
      .flag("organize", s.organize)
      .str("organizeSubtitle", s.organize_subtitle)
      .f2("rightInsetPx", s.right_inset_px)
      .f2("scale", s.scale)
      .f2("titleRowH", s.title_row_h)
      .num("windowW", s.window_w)
      .num("windowH", s.window_h)
      .flag("windowMaximized", s.window_maximized)
      .raw("items", tool_items_json(s.items))
      .raw("views", tool_items_json(s.views))
      .close();
}

void write_header_dump() {
  write_for_active_window("VELO_HEADER_DUMP", [](const std::string& path) {
    const auto& state = shell_providers().header_state;
    post_dump_file(path, header_dump_json(state ? state() : HeaderSnapshot()));
  });
}

std::string status_dump_json(const StatusSnapshot& s) {
  double zoom = 100;
  // A missing or unreadable field is dumped as 100, so a reader cannot tell that from a real 100
  // %. "87,5 %" is dumped as 87.50.
  if (!s.has_zoom_field || !read_zoom_field(s.zoom_text, &zoom)) zoom = 100;
  // 0 stands for no field or no whole number in it.
  int page = 0;
  if (!s.has_page_field || !read_page_field(s.page_text, &page)) page = 0;
  std::string enabled = "[";
  // Exactly four flags are read, so the snapshot's array must hold at least four. The comma comes
  // before each one but the first: [true,false,true,true].
  for (int i = 0; i < 4; ++i) enabled += std::string(i ? "," : "") + json_bool(s.enabled[i]);
  enabled += "]";
  return JsonWriter()
      .f2("zoom", zoom)
      .num("page", page)
      .num("pages", s.pages)
      .num("mode", s.mode)
      .str("modeLabel", s.mode_label)
      .str("readout", s.readout)
      .f2("readoutWidth", s.readout_width)
      .raw("badges", json_string_array(s.badges))
      .raw("enabled", enabled)
      .flag("pagesVisible", s.pages_visible)
      .str("pageSize", s.page_size)
      .flag("zoomFocused", s.zoom_focused)
      .flag("pageFocused", s.page_focused)
      .flag("signaturePopoverOpen", s.signature_popover_open)
      .raw("signatureRows", json_string_array(s.signature_rows))
      .flag("fontPopoverOpen", s.font_popover_open)
      .raw("fontRows", json_string_array(s.font_rows))
      .num("scenePictures", s.scene_pictures)
      .num("sceneRasters", s.scene_rasters)
      .num("sceneReplays", s.scene_replays)
      .f2("sceneRasterZoom", s.scene_raster_zoom)
      .num("scenePagesComing", s.scene_pages_coming)
      .close();
}

void write_status_dump() {
  write_for_active_window("VELO_STATUS_DUMP", [](const std::string& path) {
    const auto& state = shell_providers().status_state;
    StatusSnapshot s = state ? state() : StatusSnapshot();
    // Only without a provider is the count taken from the document; a provider's own count is left
    // as it is.
    if (!state) s.pages = current_page_count();
    const veloui::PagePictureStats pictures = veloui::page_picture_stats();
    // The scene fields are filled here after the provider has run, so values it may have set for
    // them are overwritten.
    s.scene_pictures = pictures.recordings_aside;
    s.scene_rasters = pictures.rasters_aside;
    s.scene_replays = pictures.replays;
    // A scale becomes a percentage, the unit of the zoom field: 1.5 is dumped as 150.00.
    s.scene_raster_zoom = pictures.raster_scale * 100;
    WindowState* w = current_window_state();
    velo::Document* d = w->host_view ? w->host_view->document_for_tools() : nullptr;
    s.scene_pages_coming = d ? std::int32_t(d->comingPageCount()) : 0;
    post_dump_file(path, status_dump_json(s));
  });
}

// Called on the dumps' thread by write_pages_dump, so it must read nothing but its snapshot: no
// window state, no providers.
std::string pages_dump_json(const PagesSnapshot& s) {
  const std::string rows = json_array(s.rows, [](const PagesRow& r) {
    return JsonWriter()
        .num("index", r.index)
        .num("x", r.x)
        .num("y", r.y)
        .num("w", r.w)
        .num("h", r.h)
        .num("tx", r.tx)
        .num("ty", r.ty)
        .num("tw", r.tw)
        .num("th", r.th)
        .close();
  });
  // The selection is held through a pointer, which may be null and then gives "[]". It is followed
  // only when the text is made, so what it points to must still exist and be unchanged at that
  // time.
  const std::string selection = json_array(s.selection ? *s.selection : std::vector<std::int32_t>(),
                                           [](std::int32_t v) { return std::to_string(v); });
  return JsonWriter()
      .flag("visible", s.visible)
      .f2("width", s.width)
      .f2("paneLength", s.pane_length)
      .num("pages", s.pages)
      .num("current", s.current)
      .num("thumbs_ready", s.thumbs_ready)
      .num("thumbs_visible", s.thumbs_visible)
      .num("rows_visible", s.rows_visible)
      .num("rendered", s.rendered)
      .plain("thumb_size", s.thumb_size)
      .f2("scale", s.scale)
      .f2("column_w", s.column_w)
      .f2("thumb_inset", s.thumb_inset)
      .f2("thumb_w", s.thumb_w)
      .f2("thumb_h", s.thumb_h)
      .plain("backend", s.backend)
      .str("emptyText", s.empty_text)
      .raw("selection", selection)
      .raw("rows", rows)
      .close();
}

void write_pages_dump() {
  write_for_active_window("VELO_PAGES_DUMP", [](const std::string& path) {
    const auto& state = shell_providers().pages_state;
    PagesSnapshot s = state ? state() : PagesSnapshot();
    if (!state) {
      s.pages = current_page_count();
      // One-based for the reader, while the canvas counts from 0: its page 0 is dumped as 1, and 0
      // means there are no pages.
      s.current = s.pages > 0 ? current_window_state()->page_canvas.current_page + 1 : 0;
    }
    // A long document's selection may list every page: the text is made off the window's thread.
    post_dump_made(path, [s = std::move(s)] { return pages_dump_json(s); });
  });
}

// The parameter is a reference to an array of exactly four, so passing one of another length does
// not compile.
static std::string rect_array(const std::int32_t (&r)[4]) {
  return "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
         std::to_string(r[3]) + "]";
}

// A closed find bar is never dumped as focused, even if the snapshot still carries the flag.
std::string find_dump_json(const FindSnapshot& s) {
  return JsonWriter()
      .flag("open", s.open)
      .str("query", s.query)
      .num("count", s.count)
      .num("current", s.current)
      .str("status_text", s.status_text)
      .flag("field_focused", s.open && s.field_focused)
      .flag("has_results", s.has_results)
      .flag("searching", s.searching)
      .raw("bar", rect_array(s.bar))
      .raw("count_rect", rect_array(s.count_rect))
      .close();
}

void write_find_dump() {
  write_for_active_window("VELO_FIND_DUMP", [](const std::string& path) {
    const auto& state = shell_providers().find_state;
    post_dump_file(path, find_dump_json(state ? state() : FindSnapshot()));
  });
}

// Written by hand, not by JsonWriter, so its commas and quotes must be kept right on any change.
std::string empty_dialog_dump_json() {
  return "{\"open\":false,\"title\":\"\",\"message\":\"\",\"informative\":\"\",\"buttons\":[],"
         "\"primary_enabled\":false,\"queued\":0,\"fields\":[]}";
}

// Unlike the theme dump, it does not require the window layer to be up. The dumps' own escape
// function is handed over for the dialog's strings.
void write_dialog_dump() {
  const std::string path = dump_target("VELO_DIALOG_DUMP");
  if (path.empty()) return;
  post_dump_file(path, velowin::dialog_dump_json(velowin::dialog_dump(), json_quote_escape));
}

std::string theme_dump_json(const velowinui::ThemeSnapshot& s) {
  return JsonWriter()
      .flag("dark", s.dark)
      .plain("accent", s.accent)
      .plain("accent_light3", s.accent_light3)
      .plain("accent_dark3", s.accent_dark3)
      .plain("accent_brush", s.accent_brush)
      .plain("palette_accent", s.palette_accent)
      .flag("mica", s.mica)
      .flag("win10", s.win10)
      .flag("caption_custom", s.caption_custom)
      .str("icon_font", s.icon_font)
      .f4("scale", s.scale)
      .f4("dpi", s.dpi)
      .f4("right_inset_px", s.right_inset_px)
      .close();
}

void write_theme_dump() {
  const std::string path = dump_target("VELO_THEME_DUMP");
  if (path.empty() || !panels_up()) return;
  post_dump_file(path, theme_dump_json(velowinui::theme_snapshot()));
}

// Besides the rows, it works out the order in which Tab would visit them and compares the first
// stop with the snapshot's `first` and `first_id`.
std::string a11y_dump_json(const A11ySnapshot& s) {
  const std::string rows = json_array(s.rows, [](const A11yRow& r) {
    return JsonWriter()
        .str("class", r.klass)
        .str("id", r.id)
        .str("name", r.name)
        .str("help", r.help)
        .num("live", r.live)
        .flag("enabled", r.enabled)
        .flag("visible", r.visible)
        .flag("tab_stop", r.tab_stop)
        .num("tab_index", r.tab_index)
        .close();
  });
  // Pointers into s.rows, valid because the snapshot is constant and outlives this call; sorting
  // them leaves the dumped rows in their own order.
  std::vector<const A11yRow*> stops;
  for (const A11yRow& r : s.rows)
    if (r.tab_stop && r.enabled && r.visible) stops.push_back(&r);
  // The sort must be stable, so that rows with equal indexes keep their row order: A(2), B(1),
  // C(1) gives B, C, A.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const A11yRow* a, const A11yRow* b) { return a->tab_index < b->tab_index; });
  std::vector<std::string> tab;
  for (const A11yRow* r : stops) tab.push_back(r->id.empty() ? r->name : r->id);
  // A stop is listed by its id, or by its name when it has none, so both forms of the first
  // element are tried. An empty first_id is no match, and with no stops at all the answer is
  // false.
  const bool matches = !tab.empty() && (tab.front() == s.first || (!s.first_id.empty() && tab.front() == s.first_id));
  return JsonWriter()
      .raw("rows", rows)
      .raw("tab", json_string_array(tab))
      .str("first", s.first)
      .flag("first_matches", matches)
      .close();
}

void write_a11y_dump() {
  const std::string path = dump_target("VELO_A11Y_DUMP");
  if (path.empty() || !panels_up()) return;
  const auto& state = shell_providers().a11y_state;
  post_dump_file(path, a11y_dump_json(state ? state() : A11ySnapshot()));
}

// Without a hud the two flags about it take fixed values whatever the snapshot holds: topmost
// false, enabled true.
std::string walk_dump_json(const WalkSnapshot& s) {
  return JsonWriter()
      .flag("running", s.running)
      .flag("awaiting", s.awaiting)
      .num("index", s.index)
      .num("total", s.total)
      .num("placed", s.placed)
      .num("skipped", s.skipped)
      .flag("hud", s.hud)
      .flag("hud_topmost", s.hud && s.hud_topmost)
      .flag("hud_enabled", !s.hud || s.hud_enabled)
      .str("refusal", s.refusal)
      .close();
}

void write_walk_dump() {
  const std::string path = dump_target("VELO_WALK_DUMP");
  if (path.empty()) return;
  const auto& state = shell_providers().walk_state;
  post_dump_file(path, walk_dump_json(state ? state() : WalkSnapshot()));
}

std::string palettes_dump_json(const PalettesDumpState& s) {
  const std::array<std::uint32_t, 8> colors = veloui::theme_colors(s.dark);
  const std::string band = JsonWriter()
                               .num("x", s.band.x)
                               .num("y", s.band.y)
                               .num("w", s.band.w)
                               .num("h", s.band.h)
                               .close();
  const std::string palettes = json_array(s.palettes, [](const PaletteDumpEntry& p) {
    // A palette without a window still gets an entry, but its window facts are forced to false or
    // 0, so stale values in the record cannot show. Its id, title, visible flag and tip count are
    // dumped as they are.
    const bool has_window = p.hwnd != 0;
    return JsonWriter()
        .str("id", p.id)
        .str("title", p.title)
        .flag("visible", p.visible)
        .flag("shown", has_window && p.shown)
        .flag("enabled", has_window && p.enabled)
        .flag("tool_window", has_window && p.tool_window)
        .flag("owner_ok", has_window && p.owner_ok)
        .num("hwnd", (long long)p.hwnd)
        .num("owner", has_window ? (long long)p.owner : 0)
        .num("x", has_window ? p.x : 0)
        .num("y", has_window ? p.y : 0)
        .num("w", has_window ? p.w : 0)
        .num("h", has_window ? p.h : 0)
        .num("tip_tools", p.tip_tools)
        .flag("on_screen", has_window && p.on_screen)
        .flag("in_work_area", has_window && p.in_work_area)
        .flag("shadow", has_window && p.shadow)
        .flag("border", true)
        .close();
  });
  return JsonWriter()
      .num("owner", (long long)s.owner)
      .flag("hidden_by_tab", s.hidden_by_tab)
      .flag("minimized", s.minimized)
      .num("focus", (long long)s.focus.window)
      .str("focus_class", s.focus.window ? s.focus.window_class : std::string())
      .flag("focus_is_palette", s.focus.window && s.focus.window_class == "VELOPalette")
      .flag("text_editing", s.text_editing)
      .flag("dark", s.dark)
      .plain("accent", json_argb_hex(colors[6]))
      .plain("window_bg", json_argb_hex(colors[0]))
      .raw("band", band)
      .raw("palettes", palettes)
      .close();
}

void write_palettes_dump() {
  const std::string path = dump_target("VELO_PALETTES_DUMP");
  if (path.empty()) return;
  const ShellProviders& p = shell_providers();
  static bool probed = false;
  if (!probed && !dump_target("VELO_PALETTE_TIP_PROBE").empty()) {
    // Set before the call, so the probe runs at most once in the process, even if it leads to
    // another dump. It comes ahead of the snapshot below, so that this dump can show its effect.
    probed = true;
    if (p.probe_palette_tips) p.probe_palette_tips();
  }
  PalettesDumpState s;
  WindowState* w = current_window_state();
  s.owner = w->hwnd != velowinui::kNoWindow ? velowinui::native_window(w->hwnd) : 0;
  s.hidden_by_tab = palettes_hidden_by_tab();
  s.minimized = w->hwnd != velowinui::kNoWindow && velowinui::window_minimized(w->hwnd);
  if (p.focus) s.focus = p.focus();
  s.text_editing = p.palette_text_editing && p.palette_text_editing();
  // The hook's answer wins when one is set; otherwise the theme decides. The colours in the text
  // follow this same flag.
  const auto& dark = shell_upper_hooks().palette_dark_mode;
  s.dark = dark ? dark() : velowinui::dark_theme();
  // Providers not yet set leave the defaults of the record: an empty band here, and an empty
  // palette list below.
  if (p.palette_band) s.band = p.palette_band();
  if (p.palette_snapshot) s.palettes = p.palette_snapshot();
  post_dump_file(path, palettes_dump_json(s));
}

// Written at once on the calling thread, not queued, because the caller needs the result; it first
// waits for the queued dumps to land.
bool write_output_file(const std::string& path, const std::string& text) { return write_dump_file(path, text); }
