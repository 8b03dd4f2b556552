// The palette registry: the toggle table with its bare palettes, floating windows, the bulk
// operations, the snapshot and the tooltip probe.
#include "app/palettes/registry.h"

#include <algorithm>

#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/info_palette.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/swatches_palette.h"
#include "app/palettes/text_palette.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// A palette whose own code is not there yet: its key, title, size and flags, no content.
class BarePalette : public Palette {
 public:
  using Palette::Palette;
  // A bare palette paints nothing of its own; the base class still gives it a window, a registry
  // entry and a saved place.
  void draw(gfx::Canvas&, double, bool) override {}
};

// One row of the table below. The members with defaults come last, so a row can stop early and
// keep them: an asked_height of -1 means the size given to the constructor stands.
struct BareSpec {
  const char* command;
  const char* key;
  const char* title;
  double width, height;
  bool resize_height;
  double min_height;
  bool no_activate;
  bool accept_files;
  double min_width = 0;
  double inset = 8;
  double asked_width = 0, asked_height = -1;  // set_content_size after construction when >= 0
};

// The row order is the order in which palettes_p1_create calls the accessors, so moving a row
// changes the order of construction. A row may ask for a second size: the text row constructs at
// 276 by 140 and then asks for 276 by 103, while the pages row stays at 250 by 340.
const BareSpec kBare[] = {
    {"x_toggle_swatches_palette", "swatches", "Swatches", 250, 280, true, 241, false, false},
    {"x_toggle_text_palette", "text", "Text", 276, 140, false, 0, false, false, 0, 12, 276, 103},
    {"x_toggle_info_palette", "info", "Info", 180, 0, false, 0, false, false, 0, 8, 180, 48},
    {"x_toggle_pages_palette", "pages", "Pages", 250, 340, true, 200, false, false},
    {"x_toggle_separations_palette", "separations", "Separations", 250, 300, true, 200, true, false},
    {"x_toggle_bookmarks_palette", "bookmarks", "Bookmarks", 250, 300, true, 200, false, false},
    {"x_toggle_annotations_palette", "annotations", "Annotations", 250, 320, true, 161, false, false},
    {"x_toggle_signatures_palette", "signatures", "Signatures", 250, 360, true, 201, false, true},
    {"x_toggle_edit_palette", "edit", "Edit", 300, 420, false, 0, true, false, 260},
    {"x_toggle_tags_palette", "tags", "Tags", 250, 380, true, 260, false, false},
    {"x_toggle_doc_info_palette", "doc_info", "Document Info", 320, 420, true, 220, true, false},
    {"x_toggle_ai_console", "ai", "AI Console", 480, 320, true, 161, false, true},
    {"x_toggle_feedback_palette", "feedback", "Feedback", 310, 440, false, 0, false, true},
};
constexpr std::size_t kBareCount = sizeof kBare / sizeof kBare[0];

Palette* bare_palette(std::size_t i) {
  // Made once and never destroyed: palettes live until the process ends.
  static Palette* made[kBareCount] = {};
  // The pointer is filled on the first request and handed out again afterwards, so calling an
  // accessor twice never makes a second palette.
  if (!made[i]) {
    const BareSpec& s = kBare[i];
    auto* p = new BarePalette(s.key, s.title, s.width, s.height);
    p->resize_height = s.resize_height;
    p->min_height = s.min_height;
    p->min_width = s.min_width;
    p->no_activate = s.no_activate;
    p->accept_files = s.accept_files;
    p->inset = s.inset;
    if (s.asked_height >= 0) p->set_content_size(s.asked_width, s.asked_height);
    made[i] = p;
  }
  return made[i];
}

// The commands with their accessors, and whether palettes_p1_create has run; from then on
// set_palette_accessor refuses replacements.
struct ToggleTable {
  std::vector<PaletteToggleCommand> commands;
  bool created = false;
};

ToggleTable& toggle_table() {
  static ToggleTable table = [] {
    ToggleTable t;
    // Each accessor captures its index by value and makes the palette only when called, so
    // building the table constructs no palette. An entry replaced before its first call therefore
    // never makes its bare palette.
    for (std::size_t i = 0; i < kBareCount; ++i) t.commands.push_back({kBare[i].command, [i] { return bare_palette(i); }});
    // The editing palettes' own classes.
    const std::pair<const char*, std::function<Palette*()>> editing[] = {
        {"x_toggle_swatches_palette", [] { return static_cast<Palette*>(&swatches_palette()); }},
        {"x_toggle_text_palette", [] { return static_cast<Palette*>(text_palette()); }},
        {"x_toggle_info_palette", [] { return static_cast<Palette*>(info_palette()); }},
        {"x_toggle_annotations_palette", [] { return static_cast<Palette*>(&annotations_palette()); }},
        {"x_toggle_edit_palette", [] { return static_cast<Palette*>(edit_palette()); }},
    };
    // Matching by command name rather than by position lets this list stand in any order. The
    // command text is compared, since two equal literals need not share an address. A command
    // missing from the table is passed over silently.
    for (const auto& [command, accessor] : editing)
      for (PaletteToggleCommand& c : t.commands)
        if (std::string(c.command) == command) c.palette = accessor;
    return t;
  }();
  return table;
}

struct FloatingWindow {
  std::string name;
  FloatingWindowHooks hooks;
};

std::vector<FloatingWindow>& floating_windows() {
  static std::vector<FloatingWindow> list;
  return list;
}

std::vector<std::function<void()>>& reloads() {
  static std::vector<std::function<void()>> list;
  return list;
}

// True while the present selection has already been handled, so the edit palette is opened once
// per selection and not after every edit.
bool edit_latch = false;

void edit_listener_refresh();

// Opens the edit palette when a selection appears, not while one lasts. The first call with a
// selection sets the latch and shows the palette; later calls only refresh, so a palette the user
// closes stays closed until the selection has gone and come back. The suppression is asked for
// only at that first call. A missing has_selection seam counts as no selection.
void edit_listener() {
  const PaletteShellSeams& seams = ui_state();
  if (!seams.has_selection || !seams.has_selection()) {
    edit_latch = false;
  } else if (!edit_latch) {
    edit_latch = true;
    if (!take_edit_palette_suppression()) edit_palette()->set_visible(true);
  }
  edit_listener_refresh();
}

// After every edit on the canvas: the palettes that show the selection read it again.
void edit_listener_refresh() {
  // The first three are read again only while visible; the swatches palette is told to reload
  // whether it shows or not.
  if (annotations_palette().visible) annotations_palette().follow_canvas_selection();
  if (info_palette()->visible) info_palette()->refresh();
  if (edit_palette()->visible) edit_palette()->refresh();
  swatches_palette().reload(false);
}

// Every palette with a window, in registry order.
template <typename Fn>
void each_with_window(Fn fn) {
  // Walks a copy of the registry, so a callback that adds a palette cannot invalidate the loop.
  const std::vector<Palette*> palettes = palette_registry();
  for (Palette* p : palettes)
    if (p->has_window()) fn(*p);
}

// Touching edges count as inside, and an empty area contains nothing. With an area from 0 to 1000
// across, a window from 750 to 1000 fits and one from 751 to 1001 does not.
bool inside_rect(const velowinui::PixelRect& r, const velowinui::PixelRect& area) {
  return !area.empty() && r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// The placement a reset gives back: the palette's own size, its section gone, its default place
// pending.
void forget_placement(Palette& p) {
  // Hiding comes before the section is deleted, so anything written there on hiding goes with it.
  p.set_visible(false);
  ini_delete_section(palettes_ini_path(), p.key);
  p.user_sized = false;
  // The window is resized and the content laid out again only when the size differs from the asked
  // one; a palette already at its own size skips both.
  if (p.width != p.asked_width || p.height != p.asked_height) {
    p.width = p.asked_width;
    p.height = p.asked_height;
    p.apply_window_size();
    p.on_resized();
  }
  p.placement_pending = true;
  p.apply_default_position();
}

}  // namespace

// -- Table and creation

const std::vector<PaletteToggleCommand>& palette_toggle_commands() { return toggle_table().commands; }

// An empty accessor is refused too, so the entry keeps the one it had. Once the table's palettes
// are made a replacement would leave two palettes for one command, hence the check of created.
bool set_palette_accessor(const std::string& command, std::function<Palette*()> accessor) {
  ToggleTable& t = toggle_table();
  if (t.created || !accessor) return false;
  for (PaletteToggleCommand& c : t.commands)
    if (command == c.command) {
      c.palette = std::move(accessor);
      return true;
    }
  return false;
}

// Asking makes the palette if it does not exist yet; find_palette only searches those already
// registered.
Palette* palette_for_command(const std::string& command) {
  for (const PaletteToggleCommand& c : palette_toggle_commands())
    if (command == c.command) return c.palette ? c.palette() : nullptr;
  return nullptr;
}

Palette* find_palette(const std::string& key) {
  for (Palette* p : palette_registry())
    if (p->key == key) return p;
  return nullptr;
}

// These accessors go through the table, so they return whatever set_palette_accessor put in place
// of the bare palette.
Palette* pages_palette() { return palette_for_command("x_toggle_pages_palette"); }
Palette* separations_palette() { return palette_for_command("x_toggle_separations_palette"); }
Palette* bookmarks_palette() { return palette_for_command("x_toggle_bookmarks_palette"); }
Palette* signatures_palette() { return palette_for_command("x_toggle_signatures_palette"); }
Palette* tags_palette() { return palette_for_command("x_toggle_tags_palette"); }
Palette* doc_info_palette() { return palette_for_command("x_toggle_doc_info_palette"); }
Palette* ai_console_palette() { return palette_for_command("x_toggle_ai_console"); }
Palette* feedback_palette() { return palette_for_command("x_toggle_feedback_palette"); }

void palettes_p1_create() {
  ToggleTable& t = toggle_table();
  for (const PaletteToggleCommand& c : t.commands)
    if (c.palette) c.palette();
  // A second call finds every palette made already and must not add the listener again, or each
  // edit would run it twice.
  if (!t.created) add_edit_listener(edit_listener);
  t.created = true;
}

void palettes_create_windows(WindowId owner) {
  const std::vector<Palette*> palettes = palette_registry();
  for (Palette* p : palettes) p->create_window(owner);
}

// Registering a known name swaps its hooks in place: the window keeps its position in the list and
// the count stays the same. Either hook may be left empty, as the callers test before calling.
void register_floating_window(const char* name, FloatingWindowHooks hooks) {
  const std::string n = name ? name : "";
  for (FloatingWindow& w : floating_windows())
    if (w.name == n) {
      w.hooks = std::move(hooks);
      return;
    }
  floating_windows().push_back(FloatingWindow{n, std::move(hooks)});
}

std::size_t floating_window_count() { return floating_windows().size(); }

// -- Bulk operations

void palettes_after_owner_moved() {
  each_with_window([](Palette& p) {
    if (!p.visible) return;
    p.apply_default_position();
    p.keep_on_screen(0);
  });
  for (const FloatingWindow& w : floating_windows())
    if (w.hooks.reposition) w.hooks.reposition();
}

void palettes_set_owner(WindowId owner) {
  if (owner == velowinui::kNoWindow) return;
  for (Palette* p : palette_registry()) {
    // Compares the recorded owner, so a palette that already has this one causes no call to its
    // window.
    if (p->owner == owner) continue;
    p->owner = owner;
    if (p->window()) p->window()->set_owner(owner);
  }
}

void palettes_enable(bool enable) {
  each_with_window([enable](Palette& p) {
    // The tooltip is taken down before its window is disabled, so none stays up under a modal
    // dialog.
    if (!enable) p.hide_tooltip();
    p.window()->enable(enable);
  });
  for (const FloatingWindow& w : floating_windows())
    if (w.hooks.set_enabled) w.hooks.set_enabled(enable);
}

void palettes_repaint_visible() {
  each_with_window([](Palette& p) {
    if (p.visible) p.invalidate();
  });
}

void palettes_invalidate_all() {
  each_with_window([](Palette& p) { p.invalidate(); });
}

void palettes_retitle() {
  each_with_window([](Palette& p) {
    // The palette keeps its untranslated title and translates it here, so running this again after
    // a language change gives the new text.
    p.window()->set_title(tr_string(p.title));
    p.invalidate();
  });
}

void palettes_dpi_changed() {
  each_with_window([](Palette& p) {
    p.dpi = palette_window_dpi(p.window());
    // During a resize the size is left alone, so the window is not changed under the user's drag;
    // the new DPI is recorded all the same.
    if (!p.resizing) p.apply_window_size();
    p.invalidate();
  });
}

void palettes_reset_all() {
  each_with_window([](Palette& p) { forget_placement(p); });
  if (Palette* swatches = find_palette("swatches"); swatches && swatches->has_window()) swatches->set_visible(true);
}

// Collects first and shows afterwards, because the fallback to swatches depends on nothing else
// having been chosen. A missing "visible" entry reads as -1 and does not count as saved. Palettes
// already on screen are passed over, so the result can be 0 when swatches is the one showing.
int palettes_show_saved() {
  std::vector<Palette*> chosen;
  const std::string& path = palettes_ini_path();
  each_with_window([&](Palette& p) {
    if (!p.window()->shown() && ini_read_int(path, p.key, "visible", -1) == 1) chosen.push_back(&p);
  });
  if (chosen.empty())
    if (Palette* swatches = find_palette("swatches"); swatches && swatches->has_window() && !swatches->window()->shown())
      chosen.push_back(swatches);
  for (Palette* p : chosen) p->set_visible(true);
  return int(chosen.size());
}

void add_palette_reload(std::function<void()> reload) {
  // Empty functions are dropped here, because reload_palettes calls every entry without testing
  // it.
  if (reload) reloads().push_back(std::move(reload));
}

void reload_palettes() {
  // The editing palettes first, in this order; then the others' reloads.
  if (annotations_palette().visible) annotations_palette().reload(false);
  if (edit_palette()->visible) edit_palette()->refresh();
  swatches_palette().reload(false);
  if (info_palette()->visible) info_palette()->refresh();
  // The text palette follows its host's change callback; a change of the current window comes
  // this way only.
  if (text_palette()->host) text_palette()->refresh_if_shown();
  // Runs a copy of the list, so a reload that registers another one does not disturb the loop; the
  // new one first runs at the next reload.
  const std::vector<std::function<void()>> list = reloads();
  for (const std::function<void()>& r : list) r();
}

void palettes_destroy_all() {
  // The last content dump tells what the palettes showed, before their windows go.
  palettes_write_content_dump();
  each_with_window([](Palette& p) {
    // A pending position must be written while the window still exists.
    if (p.save_pending) p.save_position();
    p.destroy_window();
  });
}

// -- The dump

std::vector<PaletteSnapshot> palettes_snapshot() {
  std::vector<PaletteSnapshot> out;
  PaletteDesktop& d = palette_desktop();
  for (Palette* p : palette_registry()) {
    PaletteSnapshot s;
    s.key = p->key;
    s.title = p->title;
    s.visible = p->visible;
    s.tip_tools = p->tooltip_tools();
    s.shadow = p->dwm_frame;
    // A palette without a window is still listed, with the window fields at their defaults.
    if (PaletteWindow* w = p->window()) {
      s.shown = w->shown();
      s.enabled = w->enabled();
      s.tool_window = w->tool_window();
      s.owner_ok = p->owner != velowinui::kNoWindow && w->owner() == p->owner;
      s.hwnd = w->native();
      s.owner = w->owner_native();
      s.rect = w->rect();
      s.on_screen = s.shown;
      // The work area is the owner's when there is an owner, else the one at the window's own
      // rectangle, else the one the desktop gives for no window.
      velowinui::PixelRect work;
      if (p->owner != velowinui::kNoWindow)
        work = d.window_work_area(p->owner);
      else if (!d.work_area_at(s.rect, &work))
        work = d.window_work_area(velowinui::kNoWindow);
      s.in_work_area = inside_rect(s.rect, work);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Each visible palette adds at most one: the return leaves the callback at the first grid point
// with a tooltip, whether or not a tool came of it. A palette 250 wide is tried at x = 4, 12 and
// so on to 244, which is 31 points a row.
int palettes_tip_probe() {
  int counted = 0;
  each_with_window([&](Palette& p) {
    if (!p.visible) return;
    for (double y = 4; y < p.height; y += 8)
      for (double x = 4; x < p.width; x += 8) {
        if (p.tooltip_at(x, y).empty()) continue;
        p.update_tooltip(x, y);
        if (p.tooltip_tools() > 0) ++counted;
        return;
      }
  });
  return counted;
}

velowinui::PixelRect palettes_band() {
  // Stops at the first palette with an owner. If it has no window yet, an empty rectangle stands
  // in for its place.
  for (Palette* p : palette_registry())
    if (p->owner != velowinui::kNoWindow) return palette_owner_work_area(p->owner, p->window() ? p->window()->rect() : velowinui::PixelRect{}).band;
  return velowinui::PixelRect{};
}

bool enable_window_frame(std::uint64_t native) { return native != 0 && enable_dwm_frame(native); }

}  // namespace veloui
