// Start-up helpers: ports from the command line and the settings, the settings switches, the
// catalogue's start-up lines, and where the standard input/output mode sends stray prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/settings.h"
#include "http_client.h"
#include "services/mcp/http_server.h"
#include "services/mcp/startup.h"
#include "services/mcp/stdio_transport.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_runner.h"
#include "tests/common/scoped_env.h"
#include "tests/common/shell.h"

namespace {

TEST(McpStartup, PortsFromArgumentsAndSettings) {
  // The two readers differ on trailing text: for "9000x" the argument reader falls back to 8722,
  // while the setting reader keeps the leading 9000. Both fall back outside 1..65535, as with "0"
  // and "65536", and on numbers too long for an integer.
  struct Case {
    const char* text;
    int argument;
    int setting;
  } cases[] = {
      {"9000", 9000, 9000},   {" +9000", 9000, 9000}, {"9000x", 8722, 9000}, {"0", 8722, 8722},
      {"70000", 8722, 8722},  {"65535", 65535, 65535}, {"65536", 8722, 8722}, {"-9000", 8722, 8722},
      {"", 8722, 8722},       {"--mcp-stdio", 8722, 8722}, {"abc", 8722, 8722},
      {"99999999999999999999999", 8722, 8722},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velomcp::port_from_argument(c.text), c.argument) << c.text;
    EXPECT_EQ(velomcp::port_from_setting_text(c.text), c.setting) << c.text;
  }
  EXPECT_EQ(velomcp::port_from_argument(nullptr), 8722);
  EXPECT_EQ(velomcp::server_version(), "26.14 (17)");
}

TEST(McpStartup, SettingsSteerTheListenerAndTheTools) {
  // A token in the environment of whoever runs the tests could otherwise change the token checked
  // below.
  testenv::ScopedEnv no_token("VELO_MCP_TOKEN", std::nullopt);
  const std::string dir = testshell::temp_dir("velomcp-settings");
  // This must come before the first setting is read or written, so that the test works in its own
  // folder and not on the user's settings.
  settings_set_config_home_for_testing(dir);
  EXPECT_TRUE(velomcp::external_control_setting());
  EXPECT_FALSE(velomcp::http_enabled_setting());
  EXPECT_EQ(velomcp::http_port_setting(), 8722);
  velomcp::set_http_port(9100);
  EXPECT_EQ(velomcp::http_port_setting(), 9100);
  EXPECT_TRUE(velomcp::set_http_enabled(true));
  EXPECT_TRUE(velomcp::http_enabled_setting());
  EXPECT_TRUE(velomcp::set_external_control(false));
  // Reads the stored key directly, which pins its name and its "0" form as well as the setter's
  // own view.
  EXPECT_EQ(settings_read_string("LUMOMCPExternalControl", ""), "0");

  velomcp::ToolCatalog catalog;
  ASSERT_TRUE(catalog.parse(R"j({"tools":[{"name":"doc_info","description":"d"}]})j", nullptr));
  velomcp::ToolRunner runner;
  // Server and hooks are made once, while external control is off. The same server must notice the
  // later switch, so the setting has to be looked up at each call.
  const velomcp::McpServer server(&catalog, velomcp::server_version(), velomcp::make_hooks(&runner));
  const std::string call = R"j({"id":1,"method":"tools/call","params":{"name":"doc_info"}})j";
  EXPECT_NE(server.handle_line(call).find("external control is disabled"), std::string::npos);
  velomcp::set_external_control(true);
  // Switched on, the call reaches the runner, which has no document yet.
  EXPECT_NE(server.handle_line(call).find(R"j("text":"No PDF is open. Call open_pdf first."}],"isError":true)j"),
            std::string::npos);

  // The window's start: on with the stored port, and stopped again from the settings sheet.
  const int port = mcptest::free_port();
  velomcp::set_http_port(port);
  velomcp::start_http_if_enabled();
  EXPECT_EQ(velomcp::current_http_url(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  // No token was set, so the listener's start must have produced one of 64 characters.
  EXPECT_EQ(velomcp::http_token().size(), 64u);
  velomcp::stop_http();
  EXPECT_EQ(velomcp::current_http_url(), "");
  velomcp::set_http_enabled(false);
  // With the setting off, the start does nothing and the URL stays empty.
  velomcp::start_http_if_enabled();
  EXPECT_EQ(velomcp::current_http_url(), "");
  // The override is cleared before the folder is removed, or later tests would keep a settings
  // home that no longer exists.
  settings_set_config_home_for_testing({});
  testshell::remove_dir(dir);
}

TEST(McpStartup, CatalogueLinesNameTheCountAndWhyNoToolsShow) {
  const std::string dir = testshell::temp_dir("velomcp-lines");
  // In the first case "tools" is an object, not an array, which brings the warning and a count of
  // 0. The second lists two tools but counts 1, because compare_page is withheld.
  struct Case {
    const char* file;  // null: no file in the folder
    std::string lines;
  } cases[] = {
      {R"j({"tools":{}})j",
       "[velomark-mcp] WARNING: the tool catalog (VELOMCPTools.json) is missing next to the executable; no tools "
       "will be exposed. the catalog has no \"tools\" array\n[velomark-mcp] Velomark MCP server (http) ready — 0 tools.\n"},
      {R"j({"tools":[{"name":"a","description":"d"},{"name":"compare_page","description":"d"}]})j",
       "[velomark-mcp] Velomark MCP server (http) ready — 1 tools.\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/VELOMCPTools.json") << c.file;
    testenv::ScopedEnv assets("VELO_ASSETS_DIR", dir);
    int ends[2];
    // The few lines fit in the pipe's buffer, so load_catalog can finish writing before anyone
    // reads. The write end is closed before the read, so that silence would give end of file and
    // not a wait.
    ASSERT_EQ(::pipe(ends), 0);
    velomcp::load_catalog(ends[1], "http");
    ::close(ends[1]);
    char buffer[4096];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), c.lines);
  }
  testshell::remove_dir(dir);
}

// In a child started without standard input: a file opened after the hold takes another number,
// and the hand-over still refuses, as the program's start must however its threads race.
TEST(McpStartup, AStandardDescriptorClosedAtStartStaysRefused) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child changes its own descriptors and leaves through _exit, so the test program keeps its
  // standard streams and its remaining tests do not run twice.
  if (child == 0) {
    ::close(0);
    velomcp::hold_standard_descriptors();
    // open takes the lowest free number. If the hold had not filled 0, this file would get it and
    // pass for standard input.
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    char byte = 0;
    // A read of 0 bytes means end of file, as from /dev/null. A closed descriptor would give -1.
    const bool stdin_is_null = ::read(0, &byte, 1) == 0;
    ::_exit(file > 2 && stdin_is_null && velomcp::take_protocol_output() == -1 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In a child: after the hand-over, printf lands on standard error and the protocol descriptor
// reaches what was standard output.
TEST(McpStartup, StrayPrintsLandOnStandardError) {
  int out_pipe[2];
  int err_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ASSERT_EQ(::pipe(err_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Called after both pipes are in place, since it takes over whatever descriptor 1 refers to at
    // that moment.
    const int protocol = velomcp::take_protocol_output();
    std::printf("stray\n");
    // _exit does not flush stdio, so without this the buffered text would be lost.
    std::fflush(stdout);
    velomcp::write_all(protocol, "reply\n");
    ::_exit(protocol > 2 ? 0 : 1);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Reads until end of file, which comes only when no write end is open; that is why the parent
  // closed its own copies first. Both texts are short enough to wait in the pipes while waitpid
  // runs.
  auto drain = [](int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
  };
  EXPECT_EQ(drain(out_pipe[0]), "reply\n");
  EXPECT_EQ(drain(err_pipe[0]), "stray\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
