// The settings sheet, the Keyboard Shortcuts window and the welcome card of the real velomark as
// a new user meets them, under a virtual X server of its own (xvfb-run) with real X input
// (xdotool), the accessibility tree read over AT-SPI where a run asks for it. Referees: the
// program's dumps (read after their atomic replacement), velotool settings, curl, pdfinfo and
// a grep of every file the run left for the keys.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

namespace fs = std::filesystem;

const JsonValue& at(const JsonValue& v, const char* key) {
  static const JsonValue none;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

JsonValue parse(const std::string& text) {
  JsonValue v;
  std::string error;
  velowin::json_parse(text, &v, &error);
  return v;
}

JsonValue read_json(const std::string& path) { return parse(testshell::slurp(path)); }

const JsonValue* dialog_field(const JsonValue& dump, const std::string& id) {
  for (const JsonValue& f : at(dump, "fields").items)
    if (at(f, "id").text == id) return &f;
  return nullptr;
}

bool have_tools(bool atspi) {
  for (const char* tool : {"xvfb-run", "xdotool", "curl", "qpdf", "pdfinfo", "/usr/bin/python3"})
    if (!testshell::tool_exists(tool)) return false;
  if (atspi && (!testshell::tool_exists("dbus-run-session") || !fs::exists("/usr/libexec/at-spi-bus-launcher") ||
                std::system("/usr/bin/python3 -c 'import pyatspi' 2>/dev/null") != 0))
    return false;
  return true;
}

#define REQUIRE_TOOLS(atspi)                                                                              \
  do {                                                                                                    \
    if (!have_tools(atspi))                                                                               \
      GTEST_SKIP() << "needs xvfb-run, xdotool, curl, qpdf, poppler, and for AT-SPI dbus-run-session, "  \
                      "at-spi2-core and python3-pyatspi (scripts/setup.sh)";                             \
  } while (0)

std::string q(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }
std::string step_wait(const std::string& file, const std::string& expr) {
  return "{\"wait\":" + q(file) + ",\"expr\":" + q(expr) + "}";
}
std::string step_wait_text(const std::string& file, const std::string& text) {
  return "{\"wait_text\":" + q(file) + ",\"text\":" + q(text) + "}";
}

struct Secrets {
  const char* name;
  const char* value;
};
constexpr Secrets kKeys[] = {{"VELOAIKeyAnthropic", "sk-ant-seeded-7f3a9c1e"},
                             {"VELOAIKeyOpenAI", "sk-seeded-openai-42d8b6"},
                             {"VELOAIKeyGemini", "AIzaSeededGemini-91c0aa"}};

struct XRun {
  std::string dir;
  JsonValue result;
  XRun() : dir(testshell::temp_dir("velo-surfaces")) {
    fs::create_directories(dir + "/config");
    fs::create_directories(dir + "/data");
  }
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string velotool(const std::string& args, int* status = nullptr) const {
    return testshell::capture("XDG_CONFIG_HOME=" + testshell::q(dir + "/config") + " " VELOTOOL_PATH " " + args, status);
  }
  void seed(const std::string& name, const std::string& value, const char* flag = "") const {
    int status = 0;
    velotool("settings set " + name + " " + testshell::q(value) + " " + flag, &status);
    ASSERT_EQ(status, 0) << name;
  }
  std::string setting(const std::string& name, bool unseal = false) const {
    int status = 0;
    const std::string out = velotool("settings get " + name + (unseal ? " --unseal" : ""), &status);
    return status == 0 ? at(parse(out), "value").is_string() ? at(parse(out), "value").text : velowin::json_dump(at(parse(out), "value"))
                       : std::string("<absent>");
  }
  void go(const std::string& steps, std::vector<std::pair<std::string, std::string>> env, bool atspi = false,
          int end_seconds = 30) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    env.emplace_back("VELO_DIALOG_DUMP", path("dialog.json"));
    env.emplace_back("VELO_INFO_DUMP", path("info.json"));
    env.emplace_back("VELO_WELCOME_DUMP", path("welcome.json"));
    env.emplace_back("VELO_MENU_DUMP", path("menu.json"));
    env.emplace_back("VELO_NO_SINGLE_INSTANCE", "1");
    std::string e = "{";
    for (const auto& [k, v] : env) e += (e.size() > 1 ? "," : "") + q(k) + ":" + q(v);
    e += "}";
    testshell::spit(path("run.json"), "{\"program\":" + q(VELOMARK_PATH) + ",\"env\":" + e + ",\"a11y\":" +
                                          (atspi ? "true" : "false") + ",\"end_seconds\":" + std::to_string(end_seconds) +
                                          ",\"result\":" + q(path("result.json")) + ",\"steps\":[" + steps + "]}");
    const std::string drive = "/usr/bin/python3 '" + std::string(VELO_SOURCE_DIR) +
                              "/tests/app/surfaces/window/drive_surfaces.py' '" + path("run.json") + "'";
    const std::string cmd = "xvfb-run -a -s '-screen 0 1600x1000x24 -nolisten tcp' " +
                            std::string(atspi ? "dbus-run-session -- " : "") + drive + " > '" + path("drive.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(path("drive.log"));
    result = read_json(path("result.json"));
    EXPECT_TRUE(at(result, "log").items.empty()) << velowin::json_dump(result);
    EXPECT_EQ(at(result, "exit").number, 0.0) << testshell::slurp(path("result.json.stderr"));
  }
  // Every file under the run's folder but the run's own steps, searched for the text (the keys
  // must be in none).
  std::vector<std::string> files_holding(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
      if (entry.is_regular_file() && entry.path() != fs::path(path("run.json")) &&
          testshell::slurp(entry.path().string()).find(text) != std::string::npos)
        found.push_back(entry.path().string());
    return found;
  }
};

const std::string kDialogOpen = "d['open'] and d['title'] == 'Settings'";
const std::string kDialogClosed = "not d['open']";
// A click on the MCP listener's switch.
const std::string kSwitch = "{\"click_accessible\":\"Enable HTTP server in this app\",\"role\":\"check box\"}";
// Escape in the sheet, and the wait for its closing dump.
const std::string kCloseSheet = "{\"focus\":\"Settings\"},{\"key\":\"Escape\"},{\"sleep\":0.5}";

// Seeds the keys, opens Settings with showAppSettings:, closes it as `closing` does (then quits
// with Alt+F4 unless the run ends by itself), then checks that every key is still there and
// that no file of the run holds one in the clear.
void keys_survive(const std::string& closing, std::vector<std::pair<std::string, std::string>> env, bool atspi,
                  bool then_quit, const std::map<std::string, std::string>& changed = {}) {
  XRun run;
  for (const Secrets& k : kKeys) run.seed(k.name, k.value, "--sealed");
  env.emplace_back("VELO_RUN_VERBS", "showAppSettings:");
  const std::string dialog = run.path("dialog.json");
  run.go(step_wait(dialog, kDialogOpen) + "," + closing +
             (then_quit ? "," + step_wait(dialog, kDialogClosed) + ",{\"sleep\":0.3},{\"quit\":true}" : std::string()),
         env, atspi);
  const JsonValue last = read_json(dialog);
  EXPECT_FALSE(at(last, "open").boolean) << closing;
  for (const Secrets& k : kKeys) {
    const auto it = changed.find(k.name);
    EXPECT_EQ(run.setting(k.name, true), it == changed.end() ? std::string(k.value) : it->second) << k.name << " " << closing;
    EXPECT_EQ(run.files_holding(k.value), std::vector<std::string>{}) << k.name;
  }
  for (const auto& [name, value] : changed) EXPECT_EQ(run.files_holding(value), std::vector<std::string>{}) << name;
}

TEST(SurfacesX, SettingsClosedByEscapeKeepsEveryKey) {
  REQUIRE_TOOLS(false);
  keys_survive("{\"focus\":\"Settings\"},{\"key\":\"Escape\"}", {}, false, true);
}

TEST(SurfacesX, SettingsClosedByCloseKeepsEveryKey) {
  REQUIRE_TOOLS(true);
  keys_survive("{\"click_accessible\":\"Close\",\"role\":\"push button\"}", {}, true, true);
}

TEST(SurfacesX, SettingsOpenWhenTheProgramQuitsKeepsEveryKey) {
  REQUIRE_TOOLS(false);
  // VELO_QUIT_AFTER_MS ends the run with the sheet still open.
  keys_survive("{\"sleep\":0.5}", {{"VELO_QUIT_AFTER_MS", "5000"}}, false, false);
}

TEST(SurfacesX, SettingsStoresAKeyTypedIntoItsField) {
  REQUIRE_TOOLS(true);
  keys_survive("{\"click_accessible\":\"AI\",\"role\":\"check box\"},"
               "{\"click_accessible\":\"OpenAI API key (sk-\u2026)\",\"role\":\"password text\"},"
               "{\"type\":\"sk-typed-55e1d0\"},{\"key\":\"Escape\"}",
               {}, true, true, {{"VELOAIKeyOpenAI", "sk-typed-55e1d0"}});
}

struct Listening {
  int fd = -1, port = 0;
  Listening() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Listening() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(SurfacesX, TheMcpSwitchOnABusyPortUnchecksWithTheListenersMessage) {
  REQUIRE_TOOLS(true);
  XRun run;
  Listening busy;
  run.seed("VELOMCPTransportKind", "http");
  run.seed("LUMOMCPHTTPPort", std::to_string(busy.port));
  const std::string dialog = run.path("dialog.json");
  run.go(step_wait(dialog, kDialogOpen) +
             ",{\"click_accessible\":\"Enable HTTP server in this app\",\"role\":\"check box\"}," +
             step_wait(dialog, "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'].startswith('Could not')") +
             ",{\"run\":[\"cp\"," + q(dialog) + "," + q(run.path("open.json")) + "]}," + kCloseSheet +
             ",{\"quit\":true}",
         {{"VELO_RUN_VERBS", "x_open_mcp_settings"}}, true);
  const JsonValue dump = read_json(run.path("open.json"));
  const JsonValue* status = dialog_field(dump, "set_mcp_status");
  ASSERT_TRUE(status);
  EXPECT_NE(at(*status, "text").text.find("127.0.0.1:" + std::to_string(busy.port)), std::string::npos)
      << at(*status, "text").text;
  EXPECT_FALSE(at(*dialog_field(dump, "set_mcp_http_on"), "checked").boolean);
  EXPECT_EQ(run.setting("LUMOMCPHTTPEnabled"), "0");
}

TEST(SurfacesX, TheMcpSwitchListensAnswersCurlAndStopsOffTheWindowsThread) {
  REQUIRE_TOOLS(true);
  XRun run;
  int port = 0;
  {
    Listening probe;  // a port free a moment ago
    port = probe.port;
  }
  run.seed("VELOMCPTransportKind", "http");
  run.seed("LUMOMCPHTTPPort", std::to_string(port));
  const std::string dialog = run.path("dialog.json");
  const std::string calls = run.path("calls.jsonl");
  const std::string listening = "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'] == 'Listening on http://127.0.0.1:" +
                                std::to_string(port) + "/mcp'";
  const std::string stopping = "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'] == 'Stopping\u2026'";
  const std::string client = std::string(VELO_SOURCE_DIR) + "/tests/app/surfaces/window/mcp_slow_call.py";
  const std::string document = std::string(VELO_SOURCE_DIR) + "/assets/sample/SampleDocument.pdf";
  run.go(step_wait(dialog, kDialogOpen) +
             "," + kSwitch + "," + step_wait(dialog, listening) + ",{\"run\":[\"/usr/bin/python3\"," + q(client) + "," + q(dialog) + "," +
             q(std::to_string(port)) + "," + q(document) + "," + q(run.path("big.png")) + "," + q(calls) +
             "],\"background\":true}," + step_wait_text(calls, "rendering") +
             ",{\"sleep\":0.2},{\"mark\":\"off\"}," + kSwitch + "," +
             step_wait(dialog, stopping) + ",{\"key\":\"space\"}," +
             // The key is taken while the stop still waits for the call: checked, and still stopping.
             step_wait(dialog, stopping + " and [f for f in d['fields'] if f['id']=='set_mcp_http_on'][0]['checked']") +
             ",{\"mark\":\"answered\"},{\"wait_process\":0}," + step_wait(dialog, listening) + "," + kCloseSheet +
             ",{\"quit\":true}",
         {{"VELO_RUN_VERBS", "x_open_mcp_settings"}}, true, 45);
  std::vector<JsonValue> lines;
  std::istringstream in(testshell::slurp(calls));
  for (std::string line; std::getline(in, line);) lines.push_back(parse(line));
  ASSERT_GE(lines.size(), 3u) << testshell::slurp(calls);
  EXPECT_EQ(at(lines[0], "step").text, "initialize");
  EXPECT_EQ(at(lines[0], "status").number, 200.0);
  EXPECT_NE(at(lines[0], "body").text.find("\"serverInfo\""), std::string::npos);
  EXPECT_NE(at(lines[1], "body").text.find("8 page"), std::string::npos);
  // Off was pressed while the slow call ran (the stop closed the client's connection); the window
  // took the next key while the stop still waited for the call.
  EXPECT_EQ(at(lines.back(), "step").text, "rendered");
  const JsonValue& marks = at(run.result, "marks");
  EXPECT_LT(at(marks, "answered").number - at(marks, "off").number, 2.0);
  EXPECT_EQ(run.setting("LUMOMCPHTTPEnabled"), "1");  // switched on again by the key
  EXPECT_EQ(run.setting("LUMOMCPHTTPPort"), std::to_string(port));
}

}  // namespace
