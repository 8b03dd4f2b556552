/*
 * Builds the HTTP side of the server and holds the helpers the stdio transport shares with it:
 * logging, full writes, catalogue loading and hooks. Headless and windowed starts both go through
 * mcp_start_http, which reuses one HttpState, points the listener's dispatcher at its McpServer
 * and then starts listening. The headless run blocks afterwards until a stop signal, while the
 * windowed start simply returns. Ports from the command line and from the settings share one
 * number parser but differ in how they treat trailing text.
 */
#include "services/mcp/startup.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>

#include "foundation/settings.h"
#include "services/mcp/http_server.h"
#include "services/mcp/signal_pipe.h"
#include "services/mcp/stdio_transport.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

constexpr std::string_view kSettingHttpEnabled = "LUMOMCPHTTPEnabled";
constexpr std::string_view kSettingHttpPort = "LUMOMCPHTTPPort";
constexpr std::string_view kSettingExternalControl = "LUMOMCPExternalControl";

// Leading white space and a sign, then digits; `rest` gets what follows them. False without digits.
bool leading_number(std::string_view text, long long* value, std::string_view* rest) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  // from_chars accepts neither leading white space nor a plus sign, so both are consumed before it
  // runs.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const char* begin = text.data() + at;
  long long number = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), number);
  if (end == begin) return false;
  // On overflow from_chars leaves number at 0 but still moves end past the digits. The replacement
  // keeps the value far outside the port range, so 99999999999999999999 ends as kDefaultHttpPort.
  if (ec == std::errc::result_out_of_range) number = LLONG_MAX;
  *value = negative ? -number : number;
  *rest = std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end));
  return true;
}

// The HTTP state of the process: made on the first start, kept until exit.
struct HttpState {
  int log_fd;
  const ToolCatalog* catalog;
  ToolRunner runner;
  McpServer server;

  // Members are initialized in declaration order, so catalog and runner must stay declared above
  // server, which keeps pointers to both.
  HttpState() : log_fd(STDERR_FILENO), catalog(load_catalog(STDERR_FILENO, "http")), server(catalog, server_version(), make_hooks(&runner)) {}
};

HttpState& http_state() {
  // A function-local static is built once even with concurrent callers, and its address never
  // changes, which the pointers held by the hooks and the dispatcher rely on.
  static HttpState state;
  return state;
}

}  // namespace

std::string server_version() { return "26.14 (17)"; }

void log_message(int log_fd, const std::string& text) {
  // run_stdio passes -1 when standard error is closed; the message is then dropped.
  if (log_fd < 0) return;
  write_all(log_fd, "[velomark-mcp] " + text + "\n");
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write has sent nothing, so it is repeated from the same offset. Other errors,
    // EAGAIN included, end the call with earlier bytes possibly already sent.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const ToolCatalog* load_catalog(int log_fd, const char* transport) {
  // Callers share this object. Another call refills it in place, which invalidates entry pointers
  // taken from find() before.
  static ToolCatalog catalog;
  const std::string path = find_catalog_path();
  std::string error;
  bool loaded = false;
  if (!path.empty()) loaded = catalog.load(path, &error);
  else catalog = ToolCatalog();
  // The second test catches a file that parses but holds no usable entry. Start-up continues
  // either way, with the ready line reporting 0 tools.
  if (!loaded || catalog.entries().empty()) {
    std::string warning =
        "WARNING: the tool catalog (VELOMCPTools.json) is missing next to the executable; no tools will be exposed.";
    if (!error.empty()) warning += " " + error;
    log_message(log_fd, warning);
  }
  log_message(log_fd, std::string("Velomark MCP server (") + transport + ") ready — " +
                          std::to_string(catalog.advertised_count()) + " tools.");
  return &catalog;
}

ServerHooks make_hooks(ToolRunner* runner) {
  ServerHooks hooks;
  hooks.external_control = [] { return external_control_setting(); };
  // The hook keeps the bare pointer, so the runner must outlive every copy of the hooks; the
  // setting above is looked up at each call instead of being captured here.
  hooks.run_tool = [runner](const std::string& tool, const velowin::JsonValue& args) { return runner->run(tool, args); };
  return hooks;
}

int port_from_argument(const char* text) {
  long long value = 0;
  std::string_view rest;
  // rest is set only when leading_number succeeds, so it is tested after it. "8080" passes, while
  // "8080x", "0" and "65536" all give the default.
  if (!text || !leading_number(text, &value, &rest) || !rest.empty() || value < 1 || value > 65535)
    return kDefaultHttpPort;
  return static_cast<int>(value);
}

int port_from_setting_text(const std::string& text) {
  long long value = 0;
  std::string_view rest;
  // rest is deliberately not tested: "8080x" gives 8080 here.
  if (!leading_number(text, &value, &rest) || value < 1 || value > 65535) return kDefaultHttpPort;
  return static_cast<int>(value);
}

bool handle_command_line(int argc, char** argv, int* exit_code) {
  if (!argv || !exit_code) return false;
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, hence the substitute.
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument == "--mcp-stdio") {
      *exit_code = run_stdio();
      return true;
    }
    // The next argument is taken as the port whatever it looks like, so "--mcp-http --other"
    // listens on kDefaultHttpPort.
    if (argument == "--mcp-http") {
      *exit_code = run_http_headless(i + 1 < argc ? port_from_argument(argv[i + 1]) : kDefaultHttpPort);
      return true;
    }
  }
  return false;
}

bool mcp_start_http(int port, std::string* error, bool* token_generated) {
  HttpState& state = http_state();
  McpServer* server = &state.server;
  // The dispatcher is set before start() so that it is in place for the first request. The
  // captured pointer stays valid because HttpState lives until exit.
  http_server().set_dispatcher([server](const std::string& body, int* status, bool* initialize_seen) {
    return server->handle_payload(body, status, initialize_seen);
  });
  return http_server().start(port, error, token_generated);
}

int run_http_headless(int port) {
  const int log_fd = STDERR_FILENO;
  ::signal(SIGPIPE, SIG_IGN);
  std::string error;
  bool generated = false;
  if (!mcp_start_http(port, &error, &generated)) {
    log_message(log_fd, error);
    return kExitListenerFailed;
  }
  {
    // The block keeps the handlers installed until stop() has returned, so a second signal during
    // shutdown does not fall back to its earlier action.
    SignalPipe stop_signals({SIGINT, SIGTERM, SIGHUP});
    log_message(log_fd, "listening on " + http_server().url() + " (loopback only).");
    // A generated token exists nowhere else: the user needs it once to set up the client.
    if (generated) log_message(log_fd, "access token: " + http_server().token());
    if (stop_signals.fd() >= 0) {
      pollfd pfd{stop_signals.fd(), POLLIN, 0};
      // SA_RESTART does not restart poll, so the signal itself shows up here as EINTR; the next
      // round then finds the byte in the pipe and ends the loop.
      while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
      }
    } else {
      // Without a pipe no handlers were installed, and signals keep their previous action.
      http_server().wait();
    }
    http_server().stop();
  }
  return kExitOk;
}

void start_http_if_enabled() {
  if (!http_enabled_setting()) return;
  std::string ignored;
  // The result and the error text are dropped, so a failed start goes unreported here.
  mcp_start_http(http_port_setting(), &ignored);
}

bool external_control_setting() { return settings_read_bool(kSettingExternalControl, true); }
bool http_enabled_setting() { return settings_read_bool(kSettingHttpEnabled, false); }
int http_port_setting() { return port_from_setting_text(settings_read_string(kSettingHttpPort, "")); }
bool set_external_control(bool on) { return settings_write_bool(kSettingExternalControl, on); }
bool set_http_enabled(bool on) { return settings_write_bool(kSettingHttpEnabled, on); }
// No range check happens here and a running listener is not restarted; http_port_setting applies
// the range, turning a stored 70000 into 8722.
void set_http_port(int port) { settings_write_string(kSettingHttpPort, std::to_string(port)); }
std::string current_http_url() { return http_server().url(); }
void stop_http() { http_server().stop(); }

std::string exe_path_utf8() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts long paths silently. A result that fills the buffer may
  // be cut, so it counts as a failure.
  return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                               : std::string();
}

}  // namespace velomcp
