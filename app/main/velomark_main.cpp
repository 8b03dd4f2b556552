// velomark: the program entry. The MCP switches run the server without a window; otherwise the
// window opens on the files named on the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/colorpick/pick_color.h"
#include "app/shell/shell.h"
#include "foundation/translations.h"
#include "services/feedback/crash_handler.h"
#include "services/mcp/startup.h"
#include "services/updater/apply.h"

namespace {

// Runs that dump interface state read the built-in English texts.
bool any_dump_variable() {
  static const char* const names[] = {"VELO_MENU_DUMP",   "VELO_HEADER_DUMP", "VELO_STATUS_DUMP",  "VELO_PAGES_DUMP",
                                      "VELO_FIND_DUMP",   "VELO_DIALOG_DUMP", "VELO_THEME_DUMP",   "VELO_A11Y_DUMP",
                                      "VELO_PALETTES_DUMP", "VELO_CURSOR_DUMP", "VELO_IME_DUMP",   "VELO_NOTE_DUMP",
                                      "VELO_WALK_DUMP"};
  for (const char* n : names)
    if (std::getenv(n)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that a fault anywhere in the start leaves its report.
  install_crash_handler();
  // Runs that dump interface state read the built-in English texts; the headless modes follow the
  // saved interface language.
  if (!any_dump_variable()) apply_saved_ui_language();
  int exit_code = 0;
  // An update helper's run is the whole process: it installs, relaunches and ends.
  if (veloupdate::handle_command_line(argc, argv, &exit_code)) return exit_code;
  if (velomcp::handle_command_line(argc, argv, &exit_code)) return exit_code;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg == "--help" || arg == "-h") {
      std::fputs(
          "usage: velomark [FILE...]\n"
          "       velomark --mcp-stdio\n"
          "       velomark --mcp-http [port]\n"
          "  FILE               a PDF to open in the window\n"
          "  --mcp-stdio        serve MCP over standard input and output (for a client that starts velomark)\n"
          "  --mcp-http [port]  serve MCP over HTTP on 127.0.0.1 (port 1-65535, default 8722); every request must\n"
          "                     carry Authorization: Bearer <token> (VELO_MCP_TOKEN, or the token printed at start)\n",
          stdout);
      return 0;
    }
    if (!arg.empty() && arg[0] != '-') paths.push_back(arg);
  }
  if (!velowinui::bootstrap_app_runtime()) {
    std::fprintf(stderr, "%s\n", velowinui::bootstrap_error_text().c_str());
    return 1;
  }
  set_command_line_paths(std::move(paths));
  // The first window state exists before any window does.
  current_window_state();
  // Colour wells and colour commands reach the picker through the dialogs' hook.
  veloui::install_color_picker_hooks();
  const int result = velowinui::run(make_shell_hooks(), 1);
  velowinui::bootstrap_shutdown();
  return result;
}
