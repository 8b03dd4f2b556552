#include "app/surfaces/install.h"

#include "app/frame/frame.h"
#include "app/shell/dispatch.h"
#include "app/shell/start_screen.h"
#include "app/shell/upper_hooks.h"
#include "app/surfaces/info_host.h"
#include "app/surfaces/settings_sheet.h"
#include "app/surfaces/welcome.h"
#include "services/ai/console_view.h"

namespace veloui {

void install_surfaces() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  velowinui::install_info_host();
  velowinui::install_welcome_host();
  add_command_wiring([] {
    bind_menu_command("showAppSettings:",
                      [] { show_settings_sheet(velowinui::current_window_id(), SettingsSection::General); });
    // No menu item carries it: a named command, always enabled, that scripts and other layers run.
    bind_named_command("x_open_mcp_settings",
                       [] { show_settings_sheet(velowinui::current_window_id(), SettingsSection::MCP); });
    set_named_command_enabled("x_open_mcp_settings", true);
    bind_menu_command("x_show_help", velowinui::show_help_window);
    bind_menu_command("x_keyboard_shortcuts", velowinui::show_shortcuts);
    bind_menu_command("x_about", [] { show_splash(); });
  });
  ai_console_view().on_manage_prompts = [] {
    show_settings_sheet(velowinui::current_window_id(), SettingsSection::AI);
  };
  shell_upper_hooks().welcome_refresh_banner = velowinui::welcome_refresh_banner;
  velowinui::add_theme_listener([](bool) { velowinui::welcome_refresh_banner(); });
  // The two dumps exist from the first window on (the commands layer shows the About form for
  // VELO_ABOUT in its step 45).
  register_window_ready_step(44, [] {
    velowinui::write_info_dump();
    velowinui::write_welcome_dump();
  });
  // First of the shut-down: an open sheet is closed (and saved) while everything still stands.
  register_app_exit_step(0, [] {
    settings_sheet_shutdown();
    velowinui::welcome_destroy();
  });
}

}  // namespace veloui
