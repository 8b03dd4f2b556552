// Start-up of the MCP server: the command-line switches of the headless modes, the assembly of
// catalogue, runner and protocol server, the process-wide HTTP listener state, the log lines and
// the settings that steer the windowed listener.
//
// Log lines go to standard error as "[velomark-mcp] " + message + line feed.
#pragma once

#include <string>

#include "services/mcp/protocol.h"

namespace velomcp {

class ToolCatalog;
class ToolRunner;

inline constexpr int kDefaultHttpPort = 8722;
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoStdio = 2;
inline constexpr int kExitListenerFailed = 3;

// Runs --mcp-stdio or --mcp-http [port], whichever comes first after the program name, to its
// end and stores its exit code. False, touching nothing, when neither is there.
bool handle_command_line(int argc, char** argv, int* exit_code);
// The port of `--mcp-http <text>`: a base-10 number with nothing after its digits in 1..65535,
// else 8722.
int port_from_argument(const char* text);
// The port rule of the stored setting: the leading number (trailing text ignored) in 1..65535,
// else 8722.
int port_from_setting_text(const std::string& text);

// The headless HTTP mode: 0 after SIGINT, SIGTERM or SIGHUP, 3 when the listener cannot start.
int run_http_headless(int port);
// For the window once it is ready: starts the listener when the setting says so.
void start_http_if_enabled();
// Creates the process-wide HTTP state on first use and (re)starts the listener.
bool mcp_start_http(int port, std::string* error, bool* token_generated = nullptr);

ServerHooks make_hooks(ToolRunner* runner);
// Loads the one process-wide catalogue and writes the start-up lines to `log_fd`.
const ToolCatalog* load_catalog(int log_fd, const char* transport);
void log_message(int log_fd, const std::string& text);
// Every byte, through repeated writes; false when a write fails or writes nothing.
bool write_all(int fd, const std::string& bytes);
std::string server_version();

// Settings helpers for the settings sheet.
bool external_control_setting();
bool http_enabled_setting();
int http_port_setting();
bool set_external_control(bool on);
bool set_http_enabled(bool on);
void set_http_port(int port);
std::string current_http_url();
void stop_http();
std::string exe_path_utf8();

}  // namespace velomcp
