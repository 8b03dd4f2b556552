// The settings sheet, the Keyboard Shortcuts window and the welcome card of the real velomark as
// a new user meets them, under a virtual X server of its own (xvfb-run) with real X input
// (xdotool), the accessibility tree read over AT-SPI where a run asks for it. Referees: the
// program's dumps (read after their atomic replacement), velotool settings, curl, pdfinfo and
// a grep of every file the run left for the keys.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/loopback_port.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/translations.h"

using velowin::JsonValue;

namespace {

namespace fs = std::filesystem;

using testshell::at;
using testshell::parse_json;
using testshell::read_json;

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
// Waits as long as the driver's shared limit; a time-out is written into the run's log.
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
  std::string cwd;  // the program's working folder, when not the test's
  std::vector<std::string> args;  // the program's command line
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
    return status == 0 ? at(parse_json(out), "value").is_string() ? at(parse_json(out), "value").text : velowin::json_dump(at(parse_json(out), "value"))
                       : std::string("<absent>");
  }
  // With `dumps` false the run sets no dump variable, so the saved language applies (a run
  // with dumps stays English). `end_seconds`: how long the driver waits for the program's end
  // after the steps (0: the driver's own limit for an end).
  void go(const std::string& steps, std::vector<std::pair<std::string, std::string>> env, bool atspi = false,
          int end_seconds = 0, bool dumps = true) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    if (dumps) {
      env.emplace_back("VELO_DIALOG_DUMP", path("dialog.json"));
      env.emplace_back("VELO_INFO_DUMP", path("info.json"));
      env.emplace_back("VELO_WELCOME_DUMP", path("welcome.json"));
      env.emplace_back("VELO_MENU_DUMP", path("menu.json"));
    }
    env.emplace_back("VELO_NO_SINGLE_INSTANCE", "1");
    std::string e = "{";
    for (const auto& [k, v] : env) e += (e.size() > 1 ? "," : "") + q(k) + ":" + q(v);
    e += "}";
    std::string a;
    for (const std::string& arg : args) a += (a.empty() ? "" : ",") + q(arg);
    testshell::spit(path("run.json"), "{\"program\":" + q(VELOMARK_PATH) + ",\"args\":[" + a + "],\"env\":" + e +
                                          (cwd.empty() ? std::string() : ",\"cwd\":" + q(cwd)) + ",\"a11y\":" +
                                          (atspi ? "true" : "false") + ",\"end_seconds\":" + std::to_string(end_seconds) +
                                          ",\"result\":" + q(path("result.json")) + ",\"steps\":[" + steps + "]}");
    const std::string drive = "/usr/bin/python3 '" + std::string(VELO_SOURCE_DIR) +
                              "/tests/app/surfaces/window/drive_surfaces.py' '" + path("run.json") + "'";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' " +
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
std::string close_sheet(const std::string& dialog) {
  return "{\"focus\":\"Settings\"},{\"key\":\"Escape\"}," + step_wait(dialog, kDialogClosed);
}

// Seeds the keys, opens Settings with showAppSettings:, closes it as `closing` does (empty: the
// sheet is left open; then quits with Alt+F4 unless the run ends by itself), then checks that
// every key is still there and that no file of the run holds one in the clear.
void keys_survive(const std::string& closing, std::vector<std::pair<std::string, std::string>> env, bool atspi,
                  bool then_quit, const std::map<std::string, std::string>& changed = {}) {
  XRun run;
  for (const Secrets& k : kKeys) run.seed(k.name, k.value, "--sealed");
  env.emplace_back("VELO_RUN_VERBS", "showAppSettings:");
  const std::string dialog = run.path("dialog.json");
  run.go(step_wait(dialog, kDialogOpen) + (closing.empty() ? "" : "," + closing) +
             (then_quit ? "," + step_wait(dialog, kDialogClosed) + ",{\"gone\":\"Settings\"},{\"quit\":true}" : std::string()),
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
  // VELO_QUIT_AFTER_MS ends the run with the sheet still open: nothing is done to it.
  keys_survive("", {{"VELO_QUIT_AFTER_MS", "5000"}}, false, false);
}

TEST(SurfacesX, SettingsStoresAKeyTypedIntoItsField) {
  REQUIRE_TOOLS(true);
  keys_survive("{\"click_accessible\":\"AI\",\"role\":\"check box\"},"
               "{\"click_accessible\":\"OpenAI API key (sk-\u2026)\",\"role\":\"password text\"},"
               "{\"type\":\"sk-typed-55e1d0\"},{\"key\":\"Escape\"}",
               {}, true, true, {{"VELOAIKeyOpenAI", "sk-typed-55e1d0"}});
}

TEST(SurfacesX, TheMcpSwitchOnABusyPortUnchecksWithTheListenersMessage) {
  REQUIRE_TOOLS(true);
  XRun run;
  testnet::LoopbackListener busy;
  run.seed("VELOMCPTransportKind", "http");
  run.seed("LUMOMCPHTTPPort", std::to_string(busy.port));
  const std::string dialog = run.path("dialog.json");
  run.go(step_wait(dialog, kDialogOpen) +
             ",{\"click_accessible\":\"Enable HTTP server in this app\",\"role\":\"check box\"}," +
             step_wait(dialog, "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'].startswith('Could not')") +
             ",{\"run\":[\"cp\"," + q(dialog) + "," + q(run.path("open.json")) + "]}," + close_sheet(dialog) +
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
  const int port = testnet::free_loopback_port();
  run.seed("VELOMCPTransportKind", "http");
  run.seed("LUMOMCPHTTPPort", std::to_string(port));
  const std::string dialog = run.path("dialog.json");
  const std::string calls = run.path("calls.jsonl");
  // The program holds every tool call at the gate FIFO until the client, told by the test through
  // the release FIFO, lets it go: the stop waits for that call for as long as the test wants,
  // whatever the machine's speed.
  const std::string gate = run.path("gate");
  const std::string release = run.path("release");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  const std::string listening = "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'] == 'Listening on http://127.0.0.1:" +
                                std::to_string(port) + "/mcp'";
  const std::string stopping = "[f for f in d['fields'] if f['id']=='set_mcp_status'][0]['text'] == 'Stopping\u2026'";
  const std::string client = std::string(VELO_SOURCE_DIR) + "/tests/app/surfaces/window/mcp_held_call.py";
  // The switch is found over AT-SPI before the call starts (the sheet has settled where it stays
  // while listening): the click that turns it off then comes at once, while the call is held.
  run.go(step_wait(dialog, kDialogOpen) + "," + kSwitch + "," + step_wait(dialog, listening) +
             ",{\"locate_accessible\":\"Enable HTTP server in this app\",\"role\":\"check box\",\"as\":\"switch\"}"
             ",{\"run\":[\"/usr/bin/python3\"," + q(client) + "," + q(dialog) +
             "," + q(std::to_string(port)) + "," + q(gate) + "," + q(release) + "," + q(calls) + "],\"background\":true}," +
             step_wait_text(calls, "held") + ",{\"mark\":\"off\"},{\"click_point\":\"switch\"}," +
             step_wait(dialog, stopping) + ",{\"key\":\"space\"}," +
             // The key is taken while the stop still waits for the held call: checked, and still stopping.
             step_wait(dialog, stopping + " and [f for f in d['fields'] if f['id']=='set_mcp_http_on'][0]['checked']") +
             ",{\"mark\":\"answered\"},{\"run\":[\"/bin/sh\",\"-c\",\"printf x > \\\"$0\\\"\"," + q(release) + "]}," +
             "{\"wait_process\":0}," + step_wait(dialog, listening) + ",{\"mark\":\"again\"}," +
             close_sheet(dialog) + ",{\"quit\":true}",
         {{"VELO_RUN_VERBS", "x_open_mcp_settings"}, {"VELO_MCP_CALL_GATE", gate}}, true);
  std::vector<JsonValue> lines;
  std::istringstream in(testshell::slurp(calls));
  for (std::string line; std::getline(in, line);) lines.push_back(parse_json(line));
  ASSERT_EQ(lines.size(), 3u) << testshell::slurp(calls);
  EXPECT_EQ(at(lines[0], "step").text, "initialize");
  EXPECT_EQ(at(lines[0], "status").number, 200.0);
  EXPECT_NE(at(lines[0], "body").text.find("\"serverInfo\""), std::string::npos);
  // Off was pressed while the call was held (the stop closed the client's connection, so no
  // answer came back); the window took the next key while the stop still waited for the call.
  EXPECT_EQ(at(lines[1], "step").text, "held");
  EXPECT_EQ(at(lines[2], "step").text, "ended");
  EXPECT_EQ(at(lines[2], "status").number, 0.0);
  const JsonValue& marks = at(run.result, "marks");
  std::cout << "off to the key's answer " << at(marks, "answered").number - at(marks, "off").number
            << " s, to listening again " << at(marks, "again").number - at(marks, "off").number << " s\n";
  // The order of the waits above is the proof that the window was free; a window that hangs
  // shows as a wait that timed out in the run's log.
  EXPECT_EQ(run.setting("LUMOMCPHTTPEnabled"), "1");  // switched on again by the key
  EXPECT_EQ(run.setting("LUMOMCPHTTPPort"), std::to_string(port));
}

}  // namespace

namespace {

using Row = std::pair<std::string, std::string>;  // (group ▸ action path, key text)

std::vector<Row> dump_rows(const JsonValue& keys) {
  std::vector<Row> rows;
  for (const JsonValue& g : at(keys, "groups").items)
    for (const JsonValue& r : at(g, "rows").items) rows.emplace_back(at(g, "title").text + "|" + r.items[0].text, r.items[1].text);
  return rows;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(SurfacesX, KeyboardShortcutsListTheMenusKeysFilterCloseWithEscapeAndReadOverAtspi) {
  REQUIRE_TOOLS(true);
  XRun run;
  const std::string info = run.path("info.json");
  run.go(step_wait(info, "d['help']['open'] and d['keys']['open'] and len(d['keys']['groups']) == 8") +
             ",{\"run\":[\"cp\"," + q(info) + "," + q(run.path("info_full.json")) + "]}"
             ",{\"accessible_rows\":\"Keyboard Shortcuts\",\"out\":" + q(run.path("atspi.json")) + "}"
             ",{\"focus\":\"Keyboard Shortcuts\"},{\"type\":\"ctrl+shift\"}," +
             step_wait(info, "d['keys']['search'] == 'ctrl+shift'") +
             ",{\"run\":[\"cp\"," + q(info) + "," + q(run.path("info_filtered.json")) + "]}"
             ",{\"key\":\"Escape\"}," + step_wait(info, "not d['keys']['open']") + ",{\"quit\":true}",
         {{"VELO_RUN_VERBS", "x_show_help,x_keyboard_shortcuts"}}, true);
  const JsonValue full = read_json(run.path("info_full.json"));
  const std::vector<Row> rows = dump_rows(at(full, "keys"));
  EXPECT_EQ(rows.size(), 58u);
  EXPECT_EQ(at(at(full, "keys"), "footer").text, "58 shortcuts");

  // The menu dump's commands with key texts, at their paths: the same rows, in the same order.
  std::vector<Row> menu;
  for (const JsonValue& e : read_json(run.path("menu.json")).items) {
    if (at(e, "accel").text.empty()) continue;
    std::vector<std::string> parts;
    std::string path = at(e, "path").text;
    for (std::size_t cut; (cut = path.find(" > ")) != std::string::npos; path.erase(0, cut + 3)) parts.push_back(path.substr(0, cut));
    parts.push_back(path);
    const std::string group = parts.front();
    std::string action;
    for (std::size_t i = 1; i < parts.size(); ++i) action += (i > 1 ? " \u25B8 " : "") + parts[i];
    menu.emplace_back(group + "|" + action, at(e, "accel").text);
  }
  ASSERT_EQ(menu.size(), 51u);
  EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + 51), menu);
  for (std::size_t i = 51; i < rows.size(); ++i) EXPECT_EQ(rows[i].first.rfind("Canvas|", 0), 0u);

  // The Help page's Keyboard Shortcuts section.
  std::vector<Row> help;
  std::string heading, group;
  for (const JsonValue& b : at(at(full, "help"), "blocks").items) {
    const int kind = int(b.items[0].number);
    if (kind == 1) heading = b.items[1].text;
    if (heading != "Keyboard Shortcuts") continue;
    if (kind == 2) group = b.items[1].text;
    if (kind == 5) help.emplace_back(group + "|" + b.items[1].text, b.items[2].text);
  }
  EXPECT_EQ(help, rows);

  // What AT-SPI reads in the window: the same rows under the same headings.
  const JsonValue atspi = read_json(run.path("atspi.json"));
  std::vector<Row> spoken;
  for (const JsonValue& node : atspi.items) {
    const JsonValue& cells = node.items[1];
    if (cells.items.empty())
      group = node.items[0].text;
    else
      spoken.emplace_back(group + "|" + cells.items[1].text, cells.items[0].text);
  }
  EXPECT_EQ(spoken, rows);

  // "ctrl+shift" typed into the search field leaves exactly the filter's rows.
  std::vector<Row> expected;
  for (const Row& r : rows)
    if (lower(r.second).find("ctrl+shift") != std::string::npos || lower(r.first).find("ctrl+shift") != std::string::npos)
      expected.push_back(r);
  const JsonValue filtered = read_json(run.path("info_filtered.json"));
  EXPECT_EQ(dump_rows(at(filtered, "keys")), expected);
  EXPECT_EQ(expected.size(), 14u);
  EXPECT_EQ(at(at(filtered, "keys"), "footer").text, "58 shortcuts");
  // Escape closed the window and stored where it stood.
  EXPECT_NE(run.setting("velo_keys_placement"), "<absent>");
}

}  // namespace

namespace {

struct RecentFixture {
  std::vector<std::string> paths;  // as remembered, first first
  std::vector<int> pages;          // pdfinfo's count, -1 for the missing file
};

// Nine remembered files: two names that differ only in case, one gone, one that wants a password
// (its preview fails without asking for it), six shown.
RecentFixture make_recent(XRun& run) {
  RecentFixture f;
  const std::string source = std::string(VELO_SOURCE_DIR) + "/assets/sample/SampleDocument.pdf";
  const std::vector<std::pair<std::string, int>> files = {{"A/Report.pdf", 3}, {"B/report.PDF", 2}, {"gone.pdf", -1},
                                                          {"one.pdf", 1},      {"locked.pdf", 0},   {"four.pdf", 4},
                                                          {"six.pdf", 6},      {"seven.pdf", 7},    {"eight.pdf", 8}};
  for (const auto& [name, n] : files) {
    const std::string path = run.path("docs/" + name);
    fs::create_directories(fs::path(path).parent_path());
    if (n == 0) {
      const std::string make = "qpdf --encrypt secret owner 256 -- " + testshell::q(source) + " " + testshell::q(path) +
                               " && touch -d '2025-03-04 12:00' " + testshell::q(path);
      EXPECT_EQ(std::system(make.c_str()), 0) << make;
      f.pages.push_back(0);
    } else if (n > 0) {
      const std::string make = "qpdf --empty --pages " + testshell::q(source) + " 1-" + std::to_string(n) + " -- " +
                               testshell::q(path) + " && touch -d '2025-03-04 12:00' " + testshell::q(path);
      EXPECT_EQ(std::system(make.c_str()), 0) << make;
      const std::string info = testshell::capture("pdfinfo " + testshell::q(path));
      const std::size_t at_pages = info.find("Pages:");
      f.pages.push_back(at_pages == std::string::npos ? 0 : std::atoi(info.c_str() + at_pages + 6));
    } else {
      f.pages.push_back(-1);
    }
    f.paths.push_back(path);
  }
  for (std::size_t i = 0; i < f.paths.size(); ++i) run.seed("VELORecent" + std::to_string(i), f.paths[i]);
  return f;
}

// The rows are previewed in order, and the last one has a picture: all of them are done.
const std::string kPreviewsLanded =
    "d['shown'] and len(d['recent']) == 6 and all(r['preview'] for i, r in enumerate(d['recent']) if i not in (2, 4))";

TEST(SurfacesX, TheWelcomeCardWithNineRecentFiles) {
  REQUIRE_TOOLS(false);
  XRun run;
  const RecentFixture recent = make_recent(run);
  const std::string welcome = run.path("welcome.json");
  run.go(step_wait(welcome, kPreviewsLanded) + ",{\"run\":[\"cp\"," + q(welcome) + "," + q(run.path("landed.json")) +
             "]},{\"wheel_json\":" + q(welcome) + ",\"expr\":\"d['tiles'][0]['rect']\",\"button\":5}," +
             step_wait(welcome, "d['scroll'] == 60") + ",{\"run\":[\"cp\"," + q(welcome) + "," + q(run.path("wheel.json")) +
             "]},{\"focus_main\":true},{\"key\":\"Escape\"}," + step_wait(welcome, "not d['shown']") + ",{\"quit\":true}",
         {{"VELO_ABOUT", "1"}, {"LC_TIME", "C"}});
  const JsonValue landed = read_json(run.path("landed.json"));
  const std::vector<std::string> names = {"Report.pdf \u2014 A", "report.PDF \u2014 B", "gone.pdf",
                                          "one.pdf",           "locked.pdf",         "four.pdf"};
  ASSERT_EQ(at(landed, "recent").items.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const JsonValue& row = at(landed, "recent").items[i];
    EXPECT_EQ(at(row, "name").text, names[i]);
    EXPECT_EQ(at(row, "path").text, recent.paths[i]);
    const int n = recent.pages[i];
    const std::string date = "Mar 4, 2025";
    const std::string details = n < 0 ? "" : n == 0 ? date : (n == 1 ? "1 page" : std::to_string(n) + " pages") + " \u00B7 " + date;
    EXPECT_EQ(at(row, "details").text, details) << i;
    EXPECT_EQ(at(row, "preview").boolean, n > 0) << i;
    EXPECT_EQ(at(row, "rect").items[2].number > 0, true) << i;
  }
  std::map<std::string, bool> tiles;
  for (const JsonValue& t : at(landed, "tiles").items) tiles[at(t, "title").text] = at(t, "enabled").boolean;
  // Signing and passwords are there: their tiles follow their commands, Permissions waiting for a
  // document as Merge PDFs (inserting pages) does.
  EXPECT_TRUE(tiles.at("Sign PDF"));
  EXPECT_FALSE(tiles.at("Merge PDFs"));
  EXPECT_EQ(tiles.at("Set Password"), tiles.at("Merge PDFs"));
  EXPECT_TRUE(tiles.at("Fill Form"));
  EXPECT_EQ(at(landed, "samples").items.size(), 3u);
  EXPECT_EQ(at(read_json(run.path("wheel.json")), "scroll").number, 60.0);
  EXPECT_FALSE(at(read_json(welcome), "shown").boolean);
}

// The welcome card at 100 % and 150 %: photographed (kept in VELO_SHOTS_KEEP when that names a
// folder), every sample and tile laid out with a size and none over another, as tiles grown to
// hold their two lines of description could be.
TEST(SurfacesX, TheWelcomeCardsTilesFitAtTwoScales) {
  REQUIRE_TOOLS(false);
  if (!testshell::tool_exists("import")) GTEST_SKIP() << "needs ImageMagick's import for the screenshot";
  struct Scale {
    const char* dpi;
    const char* factor;
  };
  for (const Scale& scale : {Scale{"96", "1"}, Scale{"144", "1.5"}}) {
    XRun run;
    make_recent(run);
    const std::string welcome = run.path("welcome.json"), shot = run.path(std::string("welcome-") + scale.dpi + ".png");
    // The previews landing rewrite the dump once the card is laid out.
    run.go(step_wait(welcome, kPreviewsLanded) +
               ",{\"run\":[\"cp\"," + q(welcome) + "," + q(run.path("shown.json")) + "]},{\"shot\":" + q(shot) +
               "},{\"focus_main\":true},{\"key\":\"Escape\"}," + step_wait(welcome, "not d['shown']") + ",{\"quit\":true}",
           {{"VELO_ABOUT", "1"}, {"VELO_UI_DPI", scale.dpi}, {"QT_SCALE_FACTOR", scale.factor}});
    ASSERT_TRUE(fs::exists(shot)) << scale.dpi;
    if (const char* keep = std::getenv("VELO_SHOTS_KEEP"); keep && fs::is_directory(keep))
      fs::copy_file(shot, fs::path(keep) / fs::path(shot).filename(), fs::copy_options::overwrite_existing);
    const JsonValue shown = read_json(run.path("shown.json"));
    struct Box {
      std::string title;
      double x, y, w, h;
    };
    std::vector<Box> boxes;
    for (const char* list : {"samples", "tiles"})
      for (const JsonValue& t : at(shown, list).items) {
        const JsonValue& r = at(t, "rect");
        // A tile scrolled out of the column has no place.
        if (r.items[3].number > 0)
          boxes.push_back({at(t, "title").text, r.items[0].number, r.items[1].number, r.items[2].number, r.items[3].number});
      }
    EXPECT_GE(boxes.size(), 6u) << scale.dpi;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& a = boxes[i];
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const Box& b = boxes[j];
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << scale.dpi << " " << a.title << " over " << b.title;
      }
    }
  }
}

TEST(SurfacesX, AClickOnARecentRowOpensThatFile) {
  REQUIRE_TOOLS(false);
  XRun run;
  const RecentFixture recent = make_recent(run);
  const std::string welcome = run.path("welcome.json");
  run.go(step_wait(welcome, kPreviewsLanded) + ",{\"click_json\":" + q(welcome) + ",\"expr\":\"d['recent'][3]['rect']\"}," +
             step_wait(welcome, "not d['shown']") + "," + step_wait(run.path("status.json"), "d['pages'] == 1") +
             ",{\"quit\":true}",
         {{"VELO_ABOUT", "1"}, {"VELO_STATE_OUT", run.path("state.json")}, {"VELO_STATUS_DUMP", run.path("status.json")}});
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(at(state, "doc_path").text, recent.paths[3]);
  EXPECT_EQ(at(state, "pages").number, 1.0);
}

}  // namespace

namespace {

// The named elements a run read over AT-SPI that show a message of the catalogue in English
// although the language has a different text for it.
std::vector<std::string> english_labels(const std::string& names_file, const std::string& language) {
  veloui::set_ui_language(language);
  std::vector<std::string> english;
  for (const JsonValue& row : read_json(names_file).items) {
    const std::string& name = row.items.size() == 2 ? row.items[1].text : std::string();
    const char* translated = veloui::tr_lookup(name.c_str());
    if (translated && name != translated) english.push_back(row.items[0].text + " \"" + name + "\"");
  }
  veloui::set_ui_language("en");
  return english;
}

bool holds_name(const std::string& names_file, const std::string& role, const std::string& name) {
  for (const JsonValue& row : read_json(names_file).items)
    if (row.items.size() == 2 && row.items[0].text == role && row.items[1].text == name) return true;
  return false;
}

std::string in_french(const char* english) {
  veloui::set_ui_language("fr");
  std::string t = veloui::tr(english);
  veloui::set_ui_language("en");
  return t;
}

// A menu bar title as the window shows it: the translation, with the English mnemonic in
// parentheses when the translation lacks its letter.
std::string top_title(const std::string& language, const char* english, char mnemonic) {
  veloui::set_ui_language(language);
  std::string t = veloui::tr(english);
  veloui::set_ui_language("en");
  for (char c : t)
    if ((c | 0x20) == (mnemonic | 0x20)) return t;
  return t + "(" + std::string(1, mnemonic) + ")";
}

class LanguageX : public ::testing::TestWithParam<const char*> {};

// Started in the saved language with a document open, the menu bar, the header and the status
// bar read over AT-SPI show no message in English that the language translates.
TEST_P(LanguageX, TheWindowSpeaksTheSavedLanguage) {
  REQUIRE_TOOLS(true);
  if (!fs::is_directory(VELO_CORPUS_DIR)) GTEST_SKIP() << "needs " VELO_CORPUS_DIR;
  const std::string language = GetParam();
  XRun run;
  run.seed("velo_ui_language", language);
  const std::string names = run.path("names.json");
  const std::string pdf = std::string(VELO_CORPUS_DIR) + "/qpdf/11-pages-with-labels.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "needs " << pdf;
  veloui::set_ui_language(language);
  const std::string last_page = veloui::tr("Last Page");
  veloui::set_ui_language("en");
  // The menu bar, then the status bar's last button: the window is built and the document in.
  run.go("{\"locate_accessible\":" + q(top_title(language, "Help", 'H')) + ",\"role\":\"menu item\"}," +
             "{\"locate_accessible\":" + q(last_page) + ",\"role\":\"push button\"}," +
             "{\"accessible_names\":true,\"out\":" + q(names) + "},{\"shot\":" + q(run.path("window.png")) +
             "},{\"quit\":true}",
         {{"VELO_OPEN_DOC", pdf}}, true, 0, false);
  ASSERT_TRUE(fs::exists(names)) << velowin::json_dump(run.result);
  EXPECT_EQ(english_labels(names, language), std::vector<std::string>{}) << testshell::slurp(names);
  for (const auto& [english, mnemonic] : std::vector<std::pair<const char*, char>>{
           {"File", 'F'}, {"Edit", 'E'}, {"View", 'V'}, {"Window", 'W'}, {"Help", 'H'}})
    EXPECT_TRUE(holds_name(names, "menu item", top_title(language, english, mnemonic))) << english;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageX, ::testing::Values("de", "es", "fr", "it", "nl", "pt-BR", "ru", "ja", "ko", "zh-Hans", "zh-Hant"));

// Français picked in the settings sheet's Language list renames the menu bar while the program
// runs, and is the stored language.
TEST(LanguageSwitchX, FrenchPickedInTheSettingsSheetRenamesTheMenuBarAtOnce) {
  REQUIRE_TOOLS(true);
  XRun run;
  run.seed("velo_ui_language", "en");
  // Two documents, two windows: the one behind the sheet is renamed as well.
  const std::string pdf = std::string(VELO_CORPUS_DIR) + "/qpdf/11-pages-with-labels.pdf";
  const bool two_windows = fs::exists(pdf);
  if (two_windows)
    for (const char* name : {"alpha.pdf", "beta.pdf"}) {
      fs::copy_file(pdf, run.path(name));
      run.args.push_back(run.path(name));
    }
  const std::string before = run.path("before.json"), after = run.path("after.json");
  run.go("{\"locate_accessible\":\"Help\",\"role\":\"menu item\"},"
         "{\"accessible_names\":true,\"out\":" + q(before) + "},"
         "{\"click_accessible\":\"English\",\"role\":\"combo box\"},"
         "{\"click_accessible\":\"Français\",\"role\":\"list item\"}," +
             "{\"locate_accessible\":" + q(top_title("fr", "Help", 'H')) + ",\"role\":\"menu item\"}," +
             "{\"accessible_names\":true,\"out\":" + q(after) + "},{\"focus\":\"Settings\"},{\"key\":\"Escape\"}," +
             "{\"focus\":" + q(in_french("Keyboard Shortcuts")) + "},{\"key\":\"Escape\"}," +
             (two_windows ? "{\"focus\":\"alpha.pdf \u2014 Velomark\"},{\"key\":\"alt+F4\"},"
                            "{\"focus\":\"beta.pdf \u2014 Velomark\"},{\"key\":\"alt+F4\"}"
                          : "{\"quit\":true}"),
         {{"VELO_RUN_VERBS", "x_keyboard_shortcuts,showAppSettings:"}}, true, 0, false);
  ASSERT_TRUE(fs::exists(after)) << velowin::json_dump(run.result);
  EXPECT_EQ(run.setting("velo_ui_language"), "fr");
  // The Keyboard Shortcuts window open behind the sheet: its title, search field, button and
  // the rows' group headings.
  const auto holds_any = [](const std::string& names_file, const std::string& name) {
    for (const JsonValue& row : read_json(names_file).items)
      if (row.items.size() == 2 && row.items[1].text == name) return true;
    return false;
  };
  for (const char* english : {"Keyboard Shortcuts", "Search shortcuts", "Close"}) {
    EXPECT_TRUE(holds_any(before, english)) << english;
    EXPECT_NE(in_french(english), english);
    EXPECT_TRUE(holds_any(after, in_french(english))) << english;
  }
  EXPECT_FALSE(holds_any(after, "Keyboard Shortcuts"));
  EXPECT_FALSE(holds_any(after, "Search shortcuts"));
  // The open sheet itself speaks French: a check box, a combo's caption and a note.
  for (const auto& [role, english] : std::vector<std::pair<const char*, const char*>>{
           {"check box", "Check for updates automatically"},
           {"label", "Language"},
           {"label", "Looks for a new release once a day and asks before downloading anything. The update is refused "
                     "unless it is signed with this build's key."}}) {
    EXPECT_TRUE(holds_name(before, role, english)) << english;
    veloui::set_ui_language("fr");
    const std::string french = veloui::tr(english);
    veloui::set_ui_language("en");
    EXPECT_NE(french, english);
    EXPECT_TRUE(holds_name(after, role, french)) << french;
  }
  for (const auto& [english, mnemonic] : std::vector<std::pair<const char*, char>>{
           {"File", 'F'}, {"Edit", 'E'}, {"Object", 'O'}, {"View", 'V'}, {"Window", 'W'}, {"Help", 'H'}}) {
    EXPECT_TRUE(holds_name(before, "menu item", english)) << english;
    EXPECT_TRUE(holds_name(after, "menu item", top_title("fr", english, mnemonic))) << english;
    EXPECT_FALSE(holds_name(after, "menu item", english)) << english;
  }
  // Every window's sections and view buttons.
  for (const auto& [role, english] : std::vector<std::pair<const char*, const char*>>{
           {"page tab", "Annotate"}, {"page tab", "Fill & Sign"}, {"push button", "Organize Pages"}}) {
    EXPECT_TRUE(holds_name(before, role, english)) << english;
    EXPECT_TRUE(holds_name(after, role, in_french(english))) << english;
    if (two_windows) {
      EXPECT_FALSE(holds_name(after, role, english)) << english;
    }
  }
}

}  // namespace

namespace {

// The translation of a catalogue message in a language.
std::string in_language(const std::string& language, const char* english) {
  veloui::set_ui_language(language);
  std::string t = veloui::tr(english);
  veloui::set_ui_language("en");
  return t;
}

bool names_hold(const std::string& names_file, const std::string& name) {
  for (const JsonValue& row : read_json(names_file).items)
    if (row.items.size() == 2 && row.items[1].text == name) return true;
  return false;
}

// Words in Latin letters that a Japanese or Russian window shows: none is expected but the
// names (the program's, the files', the typefaces' and the languages'), formats, units and keys,
// and what the toolkit's file dialog lists of the disk (its folders' and files' rows, paths and
// type filters).
std::vector<std::string> latin_texts(const std::string& names_file, const std::set<std::string>& names) {
  static const std::set<std::string> kAsWritten = {
      "Velomark", "PDF", "pdf", "OCR", "JPEG", "jpg", "jpeg", "PNG", "png", "TIFF", "tiff", "tif", "Word", "docx",
      "OK", "AI", "MCP", "API", "dpi", "pt", "mm", "px", "in", "KB", "MB", "MAD", "Ctrl", "Shift", "Alt", "Del", "PgUp",
      "PgDn", "Esc", "Tab", "Helvetica", "Times", "Courier", "Bold", "Italic", "Oblique", "RGB", "CMYK", "sRGB", "ID", "ISO",
      "US", "Letter", "Legal", "Tabloid", "DPI", "Web", "Adobe", "Reader", "Acrobat"};
  std::vector<std::string> found;
  for (const JsonValue& row : read_json(names_file).items) {
    if (row.items.size() != 2) continue;
    const std::string& role = row.items[0].text;
    const std::string& name = row.items[1].text;
    if (role == "table cell" || name.find('/') != std::string::npos || name.find("(*.") != std::string::npos)
      continue;
    std::string text = name;
    for (const std::string& n : names)
      for (std::size_t at = text.find(n); at != std::string::npos; at = text.find(n, at)) text.erase(at, n.size());
    // A placeholder the user types ({page}) and a quoted text (the captions a page carries, a
    // program's name) are names.
    for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{
             {"{", "}"}, {"\u300C", "\u300D"}, {"\u00AB", "\u00BB"}, {"\u201C", "\u201D"}, {"\u201E", "\u201C"}})
      for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const std::size_t end = text.find(close, at + open.size());
        if (end == std::string::npos) break;
        text.erase(at, end + close.size() - at);
      }
    std::string word;
    bool english = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        word += c;
        continue;
      }
      if (word.size() >= 2 && !kAsWritten.count(word) && !names.count(word)) english = true;
      word.clear();
    }
    if (english) found.push_back(role + " \"" + name + "\"");
  }
  return found;
}

class LanguageDialogsX : public ::testing::TestWithParam<const char*> {};

// In the saved language, every dialog, card, sheet and alert the menus reach (but those that need
// a network, a printer, a mail program or a signing device), read over AT-SPI, shows no
// message in English that the language translates, and in Japanese and Russian no word in Latin
// letters but names; File ▸ Open Recent (two files and Clear Menu), the Window menu's list of
// windows and the pages pane's menu are read too.
TEST_P(LanguageDialogsX, TheMenusDialogsAndListsSpeakTheSavedLanguage) {
  REQUIRE_TOOLS(true);
  if (!fs::is_directory(VELO_CORPUS_DIR)) GTEST_SKIP() << "needs " VELO_CORPUS_DIR;
  const std::string language = GetParam();
  const std::string pdf = std::string(VELO_CORPUS_DIR) + "/qpdf/11-pages-with-labels.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "needs " << pdf;
  XRun run;
  run.seed("velo_ui_language", language);
  const std::vector<std::string> recent = {run.path("alpha.pdf"), run.path("beta.pdf")};
  for (std::size_t i = 0; i < recent.size(); ++i) {
    fs::copy_file(pdf, recent[i]);
    run.seed("VELORecent" + std::to_string(i), recent[i]);
  }
  const std::string base = "11-pages-with-labels";
  // Each with a label of its own that the language words otherwise: the run waits for it to show
  // and, once Escape is pressed, for it to go, before the next.
  struct Dialog {
    const char* verb;
    const char* title;  // a catalogue key, or the program's name where the dialog bears it
    const char* label;  // a key; %s is the document's name and %d its page count
    const char* title_arg = nullptr;  // the document's name, wherever the title holds a %s
  };
  const std::vector<Dialog> dialogs = {
      {"x_layout_crop_pages", "Crop Pages", "Crop Margins"},
      {"x_layout_extract_pages", "Extract Pages", "Pages to Extract"},
      {"x_layout_bates_numbering", "Bates Numbering", "Start at:"},
      {"x_layout_header_footer", "Header and Footer", "Placeholders: {page}, {pages}, {date}"},
      {"x_layout_watermark", "Watermark", "Place as:"},
      {"x_sign_document", "Digitally Sign", "Create Digital ID"},
      {"x_add_stamp_custom", "Custom Stamp", "Stamp text:"},
      {"x_document_permissions", "Permissions", "Owner Password"},
      {"x_print", "PDF Options", "All pages"},
      {"x_goto_page", "Go to Page", "Page number (1 to %d):"},
      {"x_layout_recognize_text", "Velomark", "Recognize Text (OCR)"},
      {"x_export_compressed", "Export with Compression \u2014 %s", "Preset:", base.c_str()},
      // A file dialog waits its turn behind the dialogs asked before it.
      {"x_export_jpeg", "Export pages as JPEG files (%s-p%s.jpg, %s-p%s.jpg, \u2026) into the chosen folder", "Quality:",
       base.c_str()},
      {"saveDocumentAs:", "Save As", "Image quality:"},
      {"x_reset_palettes", "Velomark", "Reset All Palettes?"},
      {"x_edit_redact_apply", "No redaction marks", "Mark text or areas for redaction first."},
      {"x_layout_remove_watermarks", "Remove Watermarks",
       "This document has no watermarks to remove. Only watermarks added as annotations can be taken off; one "
       "written into the page content can only be undone."},
      {"x_sign_all_spots", "No signing spots were found in this document", nullptr},
      {"x_record_sound", "Record Sound", "Microphone:"},
      {"x_send_feedback", "Send Feedback", "Report AI content"},
      {"showAppSettings:", "Settings", "Check for updates automatically"},
      // A changed document asks before it closes; Escape keeps it open.
      {"x_layout_rotate_pages_cw,performClose:", "Velomark", "Your changes will be lost if you don\u2019t save them."}};
  const auto text_of = [&](const char* english, const char* arg) {
    const std::string t = in_language(language, english);
    // A title's name, then the JPEG title's first two page numbers, padded to the 11 pages.
    return arg ? veloui::fill_format(t, {arg, "01", arg, "02"}) : veloui::fill_format(t, {"11"});
  };
  std::string verbs, steps;
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    const Dialog& d = dialogs[i];
    const std::string title = text_of(d.title, d.title_arg);
    // The handshake: the dialog's own label, or its title where it has none of its own.
    const std::string mark = d.label ? text_of(d.label, nullptr) : title;
    const std::string role = d.label ? "" : ",\"role\":\"dialog\"";
    verbs += (i ? "," : "") + std::string(d.verb);
    steps += "{\"locate_accessible\":" + q(mark) + role + "},{\"accessible_names\":true,\"out\":" +
             q(run.path("dialog" + std::to_string(i) + ".json")) + "},{\"focus\":" + q(title) +
             "},{\"key\":\"Escape\"},{\"gone_accessible\":" + q(mark) + role + "},";
  }
  const std::string open_recent = in_language(language, "Open Recent");
  steps += "{\"click_accessible\":" + q(top_title(language, "File", 'F')) + ",\"role\":\"menu item\"}," +
           "{\"click_accessible\":" + q(open_recent) + ",\"role\":\"menu item\"}," +
           "{\"locate_accessible\":" + q(in_language(language, "Clear Menu")) + ",\"role\":\"menu item\"}," +
           "{\"accessible_names\":true,\"out\":" + q(run.path("recent.json")) + "},{\"key\":\"Escape Escape\"}," +
           "{\"click_accessible\":" + q(top_title(language, "Window", 'W')) + ",\"role\":\"menu item\"}," +
           // The rotation left the document changed: its entry bears the mark.
           "{\"locate_accessible\":\"\u2022 11-pages-with-labels.pdf\",\"role\":\"menu item\"}," +
           "{\"accessible_names\":true,\"out\":" + q(run.path("windows.json")) + "},{\"key\":\"Escape\"}," +
           // The pages pane's menu, opened with the right button where AT-SPI places the pane.
           "{\"click_accessible\":" + q(in_language(language, "Pages")) + ",\"role\":\"filler\",\"button\":3}," +
           "{\"locate_accessible\":" + q(in_language(language, "Duplicate Current Page")) + ",\"role\":\"menu item\"}," +
           "{\"accessible_names\":true,\"out\":" + q(run.path("pages_menu.json")) + "},{\"key\":\"Escape\"}," +
           // The rotated document asks again at the end: Don't Save.
           "{\"quit\":true},{\"click_accessible\":" + q(in_language(language, "Don\u2019t Save")) +
           ",\"role\":\"push button\"}";
  run.cwd = run.dir;  // where the export's folder dialog starts
  run.go(steps, {{"VELO_OPEN_DOC", pdf}, {"VELO_RUN_VERBS", verbs}}, true, 0, false);
  std::set<std::string> names = {"11-pages-with-labels.pdf", base, "alpha.pdf", "beta.pdf", "Velomark"};
  names.insert(std::begin(veloui::kUiLanguageNames), std::end(veloui::kUiLanguageNames));
  // What the file dialogs list of the disk: the run's folder and the user's home in the sidebar.
  for (const auto& entry : fs::directory_iterator(run.dir)) names.insert(entry.path().filename().string());
  if (const char* home = std::getenv("HOME")) names.insert(fs::path(home).filename().string());
  const bool latin_script_foreign = language == "ja" || language == "ru";
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    const Dialog& d = dialogs[i];
    const std::string file = run.path("dialog" + std::to_string(i) + ".json");
    ASSERT_TRUE(fs::exists(file)) << d.verb << velowin::json_dump(run.result);
    EXPECT_TRUE(names_hold(file, text_of(d.title, d.title_arg))) << d.verb;
    if (std::string(d.title) != "Velomark") {
      EXPECT_NE(in_language(language, d.title), d.title);
    }
    if (d.label) {
      EXPECT_NE(in_language(language, d.label), d.label);
    }
    // The file dialog's Type column is the toolkit's description of each file, not ours.
    std::vector<std::string> english = english_labels(file, language);
    english.erase(std::remove_if(english.begin(), english.end(),
                                 [](const std::string& e) { return e.rfind("table cell ", 0) == 0; }),
                  english.end());
    EXPECT_EQ(english, std::vector<std::string>{}) << d.verb;
    if (latin_script_foreign) {
      EXPECT_EQ(latin_texts(file, names), std::vector<std::string>{}) << d.verb;
    }
  }
  ASSERT_TRUE(fs::exists(run.path("windows.json"))) << velowin::json_dump(run.result);
  for (const char* name : {"alpha.pdf", "beta.pdf"}) EXPECT_TRUE(names_hold(run.path("recent.json"), name)) << name;
  EXPECT_TRUE(names_hold(run.path("recent.json"), in_language(language, "Clear Menu")));
  EXPECT_TRUE(names_hold(run.path("windows.json"), "\u2022 11-pages-with-labels.pdf"));
  const std::string pages_menu = run.path("pages_menu.json");
  ASSERT_TRUE(fs::exists(pages_menu)) << velowin::json_dump(run.result);
  for (const char* english : {"Facing Pages", "Show Cover Page", "Duplicate Current Page", "Extract Pages\u2026"}) {
    EXPECT_NE(in_language(language, english), english);
    EXPECT_TRUE(names_hold(pages_menu, in_language(language, english))) << english;
    EXPECT_FALSE(names_hold(pages_menu, english)) << english;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageDialogsX, ::testing::Values("de", "ja", "ru"));

// A click with the window's first tool (Select, which fills forms) on a field that refuses input,
// and a letter typed at once: the alert gives the form engine's reason, and the letter (T, the
// Edit Text tool's key) leaves the tool as it was. The Filing Status check boxes of a tax form (their widgets state different on
// states) and a text field whose /DA names a font in no resources.
TEST(SurfacesX, AFieldThatRefusesInputSaysWhyAndTheNextKeyChoosesNoTool) {
  REQUIRE_TOOLS(false);
  VELO_REQUIRE_CORPUS();
  struct Field {
    const char* file;
    const char* point;  // the widget's centre, in points from the page's top-left corner
    const char* reason;
  };
  for (const Field& f :
       {Field{"pdfjs/prefilled_f1040.pdf", "135.6,186",
              "The field's widgets state different ON appearances (an unflagged radio group)."},
        Field{"pdfjs/bug1669099.pdf", "469.75,259.75",
              "The /DA font / is in neither /AcroForm /DR /Font nor the widget's current appearance resources."}}) {
    SCOPED_TRACE(f.file);
    XRun run;
    const std::string dialog = run.path("dialog.json"), rect = run.path("rect.json"), state = run.path("state.json");
    const std::string shown = run.path("alert.json");
    run.go("{\"wait\":" + q(rect) + ",\"expr\":\"d['px'] >= 0\"},{\"focus_main\":true},{\"click_json\":" + q(rect) +
               ",\"expr\":\"[d['x'] + d['px'] * d['scale'], d['y'] + d['py'] * d['scale'], 0.01, 0.01]\"}," +
               "{\"type\":\"t\"}," + step_wait(dialog, "d['open'] and d['title'] == 'Field cannot be filled'") +
               ",{\"run\":[\"cp\"," + q(dialog) + "," + q(shown) + "]},{\"key\":\"Return\"}," + step_wait(dialog, kDialogClosed) + ",{\"quit\":true}",
           {{"VELO_OPEN_DOC", testcorpus::corpus_path(f.file)}, {"VELO_ZOOM", "100"}, {"VELO_GOTO_PAGE", "1"},
            {"VELO_POINT_PT", f.point}, {"VELO_CANVAS_RECT", rect}, {"VELO_STATE_OUT", state}});
    EXPECT_EQ(at(read_json(shown), "informative").text, f.reason);
    EXPECT_EQ(at(read_json(state), "tool").text, "tool_pdf_annot_select");
  }
}

}  // namespace

namespace {

// A file of 540 form XObjects on each of its three pages, each form listing in its resources the
// forms before it: from the first frame on, while the fonts report reads the forms beside the
// window, each Page Down and Page Up is answered (the status bar's dump, written after the page
// changed, shows the page) long before a report that held the document's lock for a page would
// let the window go (seconds a page); the report still comes, and its badge with it. The pages
// drawn from the scene reach the screen as rasters drawn beside the window, a Zoom In's too,
// and the window's thread replays no picture.
TEST(SurfacesX, PagesOfNestedFormsTurnWhileTheirFontsAreRead) {
  REQUIRE_TOOLS(false);
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = run.path("nested.pdf");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/document/make_nested_forms.py' " + testshell::q(doc) +
                         " 540 3")
                            .c_str()),
            0);
  const std::string status = run.path("status.json");
  const std::string forms = run.path("status-forms.json");
  const std::string beside = run.path("status-large.json");
  const std::string waits = run.path("lock-waits.json");
  const std::string large = testcorpus::corpus_path("pdfjs/bug1978317.pdf");
  const auto page_is = [&](int page) { return step_wait(status, "d['page'] == " + std::to_string(page)); };
  // A click of the object tool builds the editable scene at the start: the pages are then drawn
  // from it, off the window's thread (each such picture is counted in the dump once it is in),
  // and the keys are still answered while the next pages' pictures are drawn. The pages pane's
  // thumbnails are recorded meanwhile. Then a file of 65,000 objects opens beside it and zooms.
  run.go(step_wait(status, "d['page'] == 1 and d['scenePictures'] >= 1 and d['pagesVisible']") +
             ",{\"focus_main\":true},{\"key\":\"Next\"}," + page_is(2) + ",{\"key\":\"Next\"}," + page_is(3) +
             ",{\"key\":\"Prior\"}," + page_is(2) + ",{\"key\":\"ctrl+equal\"}," +
             step_wait(status, "d['zoom'] > 100") + "," +
             step_wait(status, "abs(d['sceneRasterZoom'] - d['zoom']) < 0.01") + "," +
             step_wait(status, "'1 font substituted' in d['badges']") + ",{\"run\":[\"cp\"," + q(status) + "," +
             q(forms) + "]},{\"key\":\"ctrl+o\"},{\"focus\":\"Open\"},{\"type\":" + q(large) + "},{\"key\":\"Return\"}," +
             step_wait(status, "d['pages'] == 1 and d['page'] == 1") +
             ",{\"focus\":\"bug1978317.pdf \u2014 Velomark\"},{\"key\":\"ctrl+equal\"}," +
             step_wait(status, "d['zoom'] > 100") + ",{\"key\":\"ctrl+minus\"}," +
             step_wait(status, "d['zoom'] <= 100") + ",{\"run\":[\"cp\"," + q(status) + "," + q(beside) +
             "]},{\"key\":\"alt+F4\"},{\"quit\":true}",
         {{"VELO_OPEN_DOC", doc},
          {"VELO_ZOOM", "100"},
          {"VELO_STATUS_DUMP", status},
          {"VELO_RUN_VERBS", "x_toggle_pages_palette"},
          {"VELO_LOCK_WAITS", waits},
          {"VELO_LOCK_WAITS_MS", "4"},
          {"VELO_TOOL_GESTURE", "tool_pdf_object;100,100;100,100"}},
         false);
  const JsonValue last = read_json(forms);
  EXPECT_EQ(at(last, "page").number, 2);
  EXPECT_GE(at(last, "scenePictures").number, 1);
  EXPECT_GE(at(last, "sceneRasters").number, 2);
  EXPECT_GT(at(last, "zoom").number, 100);
  EXPECT_EQ(at(last, "sceneReplays").number, 0);
  EXPECT_EQ(at(read_json(beside), "pages").number, 1);
  // Every wait of the window's thread for a document longer than a few milliseconds was behind
  // holders that step aside or hold for a slice only: none holds a whole page or report. The
  // times depend on the machine; who held the document does not.
  ASSERT_TRUE(fs::exists(waits)) << "the window's waits were not watched";
  const JsonValue recorded = read_json(waits);
  EXPECT_EQ(at(recorded, "dropped").number, 0) << "waits went unrecorded";
  for (const JsonValue& wait : at(recorded, "waits").items)
    for (const JsonValue& holder : at(wait, "holders").items) {
      EXPECT_TRUE(at(holder, "bounded").boolean) << velowin::json_dump(wait);
    }
}

}  // namespace

namespace {

// Each kind of file dialog (Open, Place, Insert Pages, and the sound chooser of Record Sound) on a
// folder of files of every kind the dialogs offer: every entry of its "Files of type" list,
// chosen in turn, lists exactly the files its patterns match (fnmatch(3), in any letter case), and
// some. Read over AT-SPI. Each starts in the folder of the document in front, not in the
// program's working folder.
TEST(SurfacesX, EveryFilterOfEveryFileDialogListsTheFilesItsPatternsMatch) {
  REQUIRE_TOOLS(true);
  XRun run;
  const std::string folder = run.path("mixed");
  fs::create_directories(folder + "/sub");
  const std::vector<std::string> names = {"alpha.pdf",  "Beta.PDF",   "art.ai",    "photo.png", "photo2.jpg",
                                          "pic.jpeg",   "scan.tif",   "anim.gif",  "letter.docx", "draw.svg",
                                          "plot.eps",   "notes.rtf",  "song.wav",  "tune.mp3",  "voice.M4A",
                                          "readme.txt", "data.csv"};
  for (const std::string& n : names) testshell::spit(folder + "/" + n, "x");
  const std::string doc = folder + "/alpha.pdf";
  testshell::spit(doc, testshell::slurp(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf"));
  run.cwd = run.path("elsewhere");
  fs::create_directories(run.cwd);
  std::string list = "[";
  for (const std::string& n : names) list += (list.size() > 1 ? "," : "") + q(n);
  list += "]";
  struct Kind {
    const char* title;
    const char* out;
    std::size_t entries;
  };
  // Insert Pages first: the toolkit's dialogs start where the last one left, so only the first
  // shows where a dialog starts of its own.
  const Kind kinds[] = {{"Choose a PDF to insert pages from", "insert.json", 1},
                        {"Open", "open.json", 7},
                        {"Choose a graphic to place on the current page", "place.json", 3},
                        {"Choose an audio file to attach as a sound", "sound.json", 2}};
  std::string steps;
  for (const Kind& k : kinds) {
    if (std::string(k.out) == "sound.json")
      steps += "{\"click_accessible\":\"Choose\xE2\x80\xA6\",\"role\":\"push button\"},";
    steps += "{\"file_filters\":" + q(k.title) + ",\"names\":" + list + ",\"out\":" + q(run.path(k.out)) + "},";
  }
  const std::string dialog = run.path("dialog.json");
  steps += "{\"focus\":\"Record Sound\"},{\"key\":\"Escape\"}," + step_wait(dialog, kDialogClosed) + ",{\"quit\":true}";
  run.go(steps,
         {{"VELO_OPEN_DOC", doc}, {"VELO_RUN_VERBS", "x_layout_insert_pages_from_file,openDocument:,x_place,x_record_sound"}},
         true);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.title);
    const JsonValue rows = read_json(run.path(k.out));
    ASSERT_EQ(rows.items.size(), k.entries) << velowin::json_dump(rows);
    for (const JsonValue& row : rows.items) {
      const std::string entry = row.items.at(0).text;
      SCOPED_TRACE(entry);
      std::vector<std::string> patterns;
      std::istringstream in(entry.substr(entry.rfind('(') + 1, entry.size() - entry.rfind('(') - 2));
      for (std::string p; in >> p;) patterns.push_back(p);
      std::set<std::string> want, listed;
      for (const std::string& n : names)
        for (const std::string& p : patterns)
          if (::fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0) want.insert(n);
      for (const JsonValue& n : row.items.at(1).items) listed.insert(n.text);
      EXPECT_FALSE(want.empty()) << "the folder holds files of every entry";
      EXPECT_EQ(listed, want);
    }
  }
}

}  // namespace
