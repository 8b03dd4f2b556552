// velomark: the program entry. Until the window exists it runs only as an MCP server.
#include <cstdio>

#include "foundation/translations.h"
#include "services/feedback/crash_handler.h"
#include "services/mcp/startup.h"
#include "services/updater/apply.h"

int main(int argc, char** argv) {
  // First of all, so that a fault anywhere in the start leaves its report.
  install_crash_handler();
  // The translated protocol texts follow the saved interface language in the headless modes too.
  apply_saved_ui_language();
  int exit_code = 0;
  // An update helper's run is the whole process: it installs, relaunches and ends.
  if (veloupdate::handle_command_line(argc, argv, &exit_code)) return exit_code;
  if (velomcp::handle_command_line(argc, argv, &exit_code)) return exit_code;
  std::fputs(
      "usage: velomark --mcp-stdio\n"
      "       velomark --mcp-http [port]\n"
      "  --mcp-stdio        serve MCP over standard input and output (for a client that starts velomark)\n"
      "  --mcp-http [port]  serve MCP over HTTP on 127.0.0.1 (port 1-65535, default 8722); every request must\n"
      "                     carry Authorization: Bearer <token> (VELO_MCP_TOKEN, or the token printed at start)\n",
      stderr);
  return 2;
}
