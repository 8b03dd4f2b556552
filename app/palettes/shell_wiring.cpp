// The palettes joined to the shell and the window layer.
#include "app/palettes/shell_wiring.h"

#include "app/dialogs/async_dialogs.h"
#include "app/frame/frame.h"
#include "host/document_host.h"
#include "app/palettes/fields.h"
#include "app/palettes/pages_install.h"
#include "app/palettes/registry.h"
#include "app/palettes/text_palette.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Runs as a window-ready step, not from install_palettes, because the palette windows need the
// current window's handle. The palettes are created first, then their windows, and the text
// palette is fetched only after that.
void palettes_ready() {
  palettes_p1_create();
  palettes_create_windows(current_window_state()->hwnd);
  set_palettes_changed_hook([] { refresh_menu_state(false); });
  set_palette_reset_request_hook(ask_before_palette_reset);
  palettes_after_owner_moved();
  // The text palette asks the shell's host, and follows every change of the document model.
  TextPalette* text = text_palette();
  // The host adapter is set before the refresh so that the refresh already has it to read from.
  text->set_host(&shell_text_palette_adapter());
  text->refresh_if_shown();
  // The callback captures nothing and looks the text palette up at each model change, so it holds
  // no pointer taken at start-up.
  document_host()->set_model_changed_callback([] { text_palette()->refresh_if_shown(); });
}

// What the shell's menus, Tab key and palettes dump read of the palettes.
void fill_shell_providers() {
  ShellProviders& p = shell_providers();
  p.all_palettes = [] {
    std::vector<PaletteKey> out;
    for (const PaletteSnapshot& s : palettes_snapshot()) out.push_back(PaletteKey{s.key, s.shown});
    return out;
  };
  // A key that find_palette does not know is ignored, so a caller may pass one without checking it
  // first.
  p.set_palette_visible = [](const std::string& key, bool visible) {
    if (Palette* palette = find_palette(key)) palette->set_visible(visible);
  };
  p.restore_visible_palettes = [] { palettes_show_saved(); };
  p.palette_text_editing = [] { return palette_text_editing_active(); };
  // The return value and *shown answer different questions: false means that no palette belongs to
  // the command, and *shown is then left untouched. True with *shown false means that the palette
  // exists but is hidden, or has no entry in the snapshot.
  p.palette_toggle_state = [](const std::string& command, bool* shown) {
    Palette* palette = palette_for_command(command);
    if (!palette) return false;
    *shown = false;
    for (const PaletteSnapshot& s : palettes_snapshot())
      if (s.key == palette->key) *shown = s.shown;
    return true;
  };
  p.toggle_palette = [](const std::string& command) {
    if (Palette* palette = palette_for_command(command)) palette->toggle_visible();
  };
  p.reset_palette_placements = palettes_reset_all;
  // Flattens each snapshot entry into plain fields for the dump; the rectangle becomes a corner
  // plus a width and height.
  p.palette_snapshot = [] {
    std::vector<PaletteDumpEntry> out;
    for (const PaletteSnapshot& s : palettes_snapshot()) {
      PaletteDumpEntry e;
      e.id = s.key;
      e.title = s.title;
      e.visible = s.visible;
      e.shown = s.shown;
      e.enabled = s.enabled;
      e.tool_window = s.tool_window;
      e.owner_ok = s.owner_ok;
      e.hwnd = s.hwnd;
      e.owner = s.owner;
      e.x = s.rect.left;
      e.y = s.rect.top;
      e.w = s.rect.width();
      e.h = s.rect.height();
      e.tip_tools = s.tip_tools;
      e.on_screen = s.on_screen;
      e.in_work_area = s.in_work_area;
      e.shadow = s.shadow;
      out.push_back(std::move(e));
    }
    return out;
  };
  p.probe_palette_tips = palettes_tip_probe;
  p.palette_band = [] {
    const velowinui::PixelRect r = palettes_band();
    // An empty band is reported as a default ScreenBand instead of passing on the corner of an
    // empty rectangle.
    return r.empty() ? ScreenBand() : ScreenBand{r.left, r.top, r.width(), r.height()};
  };
  p.focus = [] {
    PaletteFocus f;
    f.window = velowinui::focused_native_window();
    // With no focused window the class keeps its default. Any focused window that is not a palette
    // is reported under the main window's class.
    if (f.window) f.window_class = is_palette_window(f.window) ? "VELOPalette" : "VELOMainWindow";
    return f;
  };
}

}  // namespace

// Returns before the user has answered, so the reset is moved into the callback, which owns it
// until then. The title goes between translated pieces: untranslated, "Pages" gives "Reset the
// Pages Palette?".
void ask_before_palette_reset(const std::string& title, std::function<void()> reset) {
  const std::string message = tr_string("Reset the ") + title + tr_string(" Palette?");
  const std::string detail = tr_string("This restores the ") + title +
                             tr_string(" palette to its default position and size. It does not affect any other "
                                       "palette. This cannot be undone.");
  velowin::dialog_confirm_async(current_window_state()->hwnd, "Velomark", message, detail, tr_string("Reset"),
                                tr_string("Cancel"), false, [reset = std::move(reset)](bool yes) {
                                  // An empty reset function is tolerated: "Reset" then changes
                                  // nothing, and the menus are still refreshed.
                                  if (yes && reset) reset();
                                  // Either way the menus show the palettes as they now are.
                                  refresh_menu_state(false);
                                });
}

// Fills in hooks and registers steps and listeners; the windows come later, when palettes_ready
// runs. The order given at its registration places it among the other layers' steps.
void install_palettes() {
  fill_shell_providers();
  install_navigation_palettes();
  ShellUpperHooks& up = shell_upper_hooks();
  up.palettes_invalidate_all = palettes_invalidate_all;
  up.reload_palettes = reload_palettes;
  up.palettes_after_owner_moved = palettes_after_owner_moved;
  up.palettes_refresh_dpi = palettes_dpi_changed;
  up.palettes_set_owner = palettes_set_owner;
  up.show_feedback_palette = [] {
    if (Palette* p = feedback_palette()) p->set_visible(true);
  };
  register_window_ready_step(kPalettesReadyOrder, palettes_ready);
  register_app_exit_step(10, palettes_destroy_all);
  velowinui::add_floating_windows_listener(palettes_enable);
  // The listener ignores the theme flag it is given and only invalidates the palettes.
  velowinui::add_theme_listener([](bool) { palettes_invalidate_all(); });
}

}  // namespace veloui
