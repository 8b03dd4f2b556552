// The palettes joined to the shell and the window layer.
#include "app/palettes/shell_wiring.h"

#include "app/dialogs/async_dialogs.h"
#include "app/frame/frame.h"
#include "app/palettes/registry.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The question before a palette's placement is forgotten; the reset runs only on "Reset".
void ask_before_reset(const std::string& title, std::function<void()> reset) {
  const std::string message = tr_string("Reset the ") + title + tr_string(" Palette?");
  const std::string detail = tr_string("This restores the ") + title +
                             tr_string(" palette to its default position and size. It does not affect any other "
                                       "palette. This cannot be undone.");
  velowin::dialog_confirm_async(velowinui::kNoWindow, "Velomark", message, detail, tr_string("Reset"),
                                tr_string("Cancel"), false, [reset = std::move(reset)](bool yes) {
                                  if (yes && reset) reset();
                                });
}

void palettes_ready() {
  palettes_p1_create();
  palettes_create_windows(current_window_state()->hwnd);
  set_palettes_changed_hook([] { refresh_menu_state(false); });
  set_palette_reset_request_hook(ask_before_reset);
  palettes_after_owner_moved();
}

}  // namespace

void install_palettes() {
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
  velowinui::add_theme_listener([](bool) { palettes_invalidate_all(); });
}

}  // namespace veloui
