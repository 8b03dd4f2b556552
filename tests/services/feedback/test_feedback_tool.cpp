// The feedback client as a new user meets it, through velotool against the mock service on
// 127.0.0.1: reports on the wire, a busy service, refusals, attachments as the referees see
// them, the usage ping's gates, and crashes with the next start's report.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "feedback_env.h"
#include "mock_service.h"
#include "tool_run.h"
#include "tools/tool_json.h"

namespace {

using feedbacktest::fixture;
using feedbacktest::have_fixtures;

namespace fs = std::filesystem;
using velotest::member;
using feedbacktest::MockService;
using feedbacktest::run_feedback_tool;
using feedbacktest::ToolRun;
using velowin::JsonValue;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class FeedbackTool : public feedbacktest::FeedbackEnv {
 protected:
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    extra.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    extra.push_back("XDG_DATA_HOME=" + root_ + "/data");
    return extra;
  }
  ToolRun tool(const std::vector<std::string>& args, std::vector<std::string> extra = {}) const {
    return run_feedback_tool(args, env(std::move(extra)));
  }
  void store_service_key() {
    testshell::spit(root_ + "/key", std::string(kKey) + "\n");
    const ToolRun r = tool({"config", "--service-key-file", root_ + "/key"});
    ASSERT_TRUE(r.exited(0));
    EXPECT_EQ(r.out.find(kKey), std::string::npos);
    EXPECT_TRUE(member(r.json, "service_key").boolean);
  }
  std::string outbox() const { return root_ + "/data/velomark/feedback-outbox"; }
  std::string crashes() const { return root_ + "/data/velomark/crashes"; }
};

// The outbox's record names, sorted.
std::vector<std::string> velofeedback_test_outbox_files(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(FeedbackTool, ReportsArriveAsTheServiceExpects) {
  if (!have_fixtures()) GTEST_SKIP() << "no attachment fixtures (Pillow missing)";
  MockService mock("200={\"ok\":true,\"id\":\"r-1\"}");
  ASSERT_TRUE(mock.up());
  store_service_key();
  const ToolRun r = tool({"send", "--message", "The ruler is off by one\r\n", "--attach", fixture("scan.tiff"), "--attach",
                          fixture("logo.ai"), "--source", "window", "--category", "ai-content"},
                         {"VELO_FEEDBACK_ENDPOINT=" + mock.url("/")});
  ASSERT_TRUE(r.exited(0)) << r.out;
  EXPECT_EQ(r.out.find(kKey), std::string::npos);
  const JsonValue& outcomes = member(r.json, "outcomes");
  ASSERT_EQ(outcomes.items.size(), 1u);
  EXPECT_EQ(member(outcomes.items[0], "state").number, 1);
  EXPECT_EQ(member(outcomes.items[0], "report_id").number, member(r.json, "report_id").number);
  EXPECT_TRUE(member(r.json, "outbox").items.empty());

  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : MockService::headers_of(requests[0]))
    if (name == "Content-Type" || name.rfind("X-", 0) == 0) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Api-Key", "X-Device-Id", "X-Bundle"}));
  const JsonValue& body = member(requests[0], "json");
  EXPECT_EQ(velowin::json_dump(body), velowin::json_dump(member(r.json, "payload")));
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.members) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "app", "bundle", "version", "os", "message", "ts", "build_type",
                                            "repo", "context", "images"}));
  EXPECT_EQ(member(body, "message").text, "The ruler is off by one");
  EXPECT_EQ(member(member(body, "context"), "source").text, "window");
  EXPECT_EQ(member(member(body, "context"), "category").text, "ai-content");
  EXPECT_EQ(velowin::json_dump(body).find("\"host\""), std::string::npos);
  ASSERT_EQ(member(body, "images").items.size(), 2u);
  EXPECT_EQ(member(member(body, "images").items[0], "name").text, "scan.png");
  EXPECT_EQ(member(member(body, "images").items[1], "name").text, "logo.ai.zip");
  EXPECT_EQ(member(member(body, "images").items[1], "mime").text, "image/png");
}

TEST_F(FeedbackTool, ABusyServiceKeepsReportsOldestFirstAndRetries15SecondsLater) {
  MockService mock("200={},200={},503,200={}");
  ASSERT_TRUE(mock.up());
  const std::string endpoint = "VELO_FEEDBACK_ENDPOINT=" + mock.url();
  mock.set_busy(true);
  ToolRun a = tool({"send", "--message", "first", "--wait-s", "3"}, {endpoint});
  EXPECT_TRUE(a.exited(1)) << a.out;
  ASSERT_EQ(member(a.json, "outcomes").items.size(), 1u) << a.out;
  EXPECT_EQ(member(member(a.json, "outcomes").items[0], "state").number, 2);
  EXPECT_EQ(member(member(a.json, "outcomes").items[0], "detail").text, "the server is busy (HTTP 503) \u2014 will retry");
  ToolRun b = tool({"send", "--message", "second", "--wait-s", "3"}, {endpoint});
  EXPECT_TRUE(b.exited(1)) << b.out;
  const auto files = velofeedback_test_outbox_files(outbox());
  ASSERT_EQ(files.size(), 2u) << b.out;
  for (const std::string& f : files) EXPECT_EQ(testshell::mode_of(outbox() + "/" + f), 0600u);
  EXPECT_EQ(testshell::mode_of(outbox()), 0700u);
  const std::size_t busy_requests = mock.requests().size();

  mock.set_busy(false);
  ToolRun drain = tool({"outbox", "--wait-s", "20"}, {endpoint});
  ASSERT_TRUE(drain.exited(0)) << drain.out;
  const JsonValue& sent = member(drain.json, "outcomes");
  ASSERT_EQ(sent.items.size(), 2u) << drain.out;
  EXPECT_EQ(member(sent.items[0], "report_id").number, member(a.json, "report_id").number);
  EXPECT_EQ(member(sent.items[1], "report_id").number, member(b.json, "report_id").number);
  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), busy_requests + 2);
  EXPECT_EQ(member(member(requests[busy_requests], "json"), "message").text, "first");
  EXPECT_EQ(member(member(requests[busy_requests + 1], "json"), "message").text, "second");

  // Within one run the next pass comes 15 s after a busy answer.
  ToolRun c = tool({"send", "--message", "third", "--wait-s", "30"}, {endpoint});
  ASSERT_TRUE(c.exited(0)) << c.out;
  const JsonValue& steps = member(c.json, "outcomes");
  ASSERT_EQ(steps.items.size(), 2u) << c.out;
  EXPECT_EQ(member(steps.items[0], "state").number, 2);
  EXPECT_EQ(member(steps.items[1], "state").number, 1);
  const double gap = member(steps.items[1], "at_ms").number - member(steps.items[0], "at_ms").number;
  EXPECT_GE(gap, 14900);
  EXPECT_LT(gap, 20000);
}

TEST_F(FeedbackTool, RefusalsSayWhyAndLeaveNothingBehind) {
  MockService mock("@400={\"error\":\"the message is empty\"},@401={\"error\":\"bad key\"},@413={\"error\":\"big\"}");
  ASSERT_TRUE(mock.up());
  const char* expected[] = {"the server rejected the report (HTTP 400) \u2014 the message is empty",
                            "the server refused this app\u2019s key (HTTP 401) \u2014 bad key",
                            "the attachments are too large for the server (HTTP 413)"};
  for (const char* detail : expected) {
    const ToolRun r = tool({"send", "--message", "x"}, {"VELO_FEEDBACK_ENDPOINT=" + mock.url()});
    EXPECT_TRUE(r.exited(1));
    ASSERT_EQ(member(r.json, "outcomes").items.size(), 1u) << r.out;
    EXPECT_EQ(member(member(r.json, "outcomes").items[0], "state").number, 3);
    EXPECT_EQ(member(member(r.json, "outcomes").items[0], "detail").text, detail);
    EXPECT_TRUE(member(r.json, "outbox").items.empty());
  }
}

TEST_F(FeedbackTool, NoConnectionWhenSwitchedOffOrNotPrivate) {
  ToolRun off = tool({"send", "--message", "x"}, {"VELO_FEEDBACK_OFF=1"});
  EXPECT_TRUE(off.exited(1));
  EXPECT_EQ(member(off.json, "refused").text, "feedback transport is off (VELO_FEEDBACK_OFF=1)");
  ToolRun plain = tool({"send", "--message", "x", "--wait-s", "3"}, {"VELO_FEEDBACK_ENDPOINT=http://feedback.example/"});
  EXPECT_TRUE(plain.exited(1));
  ASSERT_EQ(member(plain.json, "outcomes").items.size(), 1u);
  EXPECT_EQ(member(member(plain.json, "outcomes").items[0], "detail").text,
            "network error \u2014 the endpoint is misconfigured");
  EXPECT_EQ(member(plain.json, "outbox").items.size(), 1u);  // kept for a service that can take it
  EXPECT_TRUE(tool({"send"}).exited(2));
  EXPECT_TRUE(tool({"send", "--message", "x", "--source", "mail"}).exited(2));
}

TEST_F(FeedbackTool, AttachmentsAsTheRefereesSeeThem) {
  if (!have_fixtures()) GTEST_SKIP() << "no attachment fixtures (Pillow missing)";
  std::vector<std::string> args = {"attach", "--out", root_, fixture("scan.tiff"), fixture("photo.jpg"),
                                   fixture("logo.ai"), fixture("big.svg")};
  for (int i = 1; i <= 4; ++i) {
    const std::string p = root_ + "/" + std::to_string(i) + ".png";
    fs::copy_file(fixture("small.png"), p);
    args.push_back(p);
  }
  const ToolRun r = tool(args);
  ASSERT_TRUE(r.exited(0)) << r.out;
  std::vector<std::string> names;
  for (const JsonValue& a : member(r.json, "attachments").items) names.push_back(member(a, "name").text);
  EXPECT_EQ(names, (std::vector<std::string>{"scan.png", "photo.jpg", "logo.ai.zip", "1.png", "2.png", "3.png"}));
  const std::vector<std::string> notice = lines_of(member(r.json, "notice").text);
  ASSERT_EQ(notice.size(), 5u) << member(r.json, "notice").text;
  EXPECT_EQ(notice[3], "\u201Cbig.svg\u201D: SVG is 6 MB, over the 5.2 MB per-file limit.");
  EXPECT_EQ(notice[4], "Only 6 attachments per message \u2014 \u201C4.png\u201D was not added.");

  const std::string pillow = testshell::capture(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); print(im.format, im.size)\" " +
      testshell::q(root_ + "/scan.png"));
  EXPECT_EQ(pillow, "PNG (600, 400)\n");
  const std::string identify = testshell::capture("identify -format '%m %B' " + testshell::q(root_ + "/photo.jpg"));
  char format[16] = {};
  long bytes = 0;
  ASSERT_EQ(std::sscanf(identify.c_str(), "%15s %ld", format, &bytes), 2) << identify;
  EXPECT_STREQ(format, "JPEG");
  EXPECT_LE(bytes, 5242880);
  EXPECT_GT(fs::file_size(fixture("photo.jpg")), 9000000u);
  const std::string listing = testshell::capture("unzip -l " + testshell::q(root_ + "/logo.ai.zip"));
  EXPECT_TRUE(std::regex_search(listing, std::regex(" 80000 .* logo\\.ai\n"))) << listing;
}

TEST_F(FeedbackTool, TheUsagePingIsOffUntilSwitchedOnAndSentOnce) {
  ToolRun r = tool({"pulse"});
  ASSERT_TRUE(r.exited(0));
  EXPECT_EQ(velowin::json_dump(member(r.json, "record")),
            "{\"sent\":false,\"reason\":\"pulse is not configured in this build\",\"payload\":null}");
  EXPECT_TRUE(member(r.json, "result").is_null());

  MockService mock("204");
  ASSERT_TRUE(mock.up());
  testshell::spit(root_ + "/pulse-key", "pulse-secret\n");
  r = tool({"config", "--pulse-endpoint", mock.url("/v1/events"), "--pulse-app-id", "app-7", "--pulse-key-file",
            root_ + "/pulse-key"});
  EXPECT_TRUE(member(r.json, "pulse_configured").boolean);
  EXPECT_FALSE(member(r.json, "pulse_opt_in").boolean);
  r = tool({"pulse"});
  EXPECT_EQ(member(member(r.json, "record"), "reason").text,
            "the anonymous usage ping is switched off in Options \u25B8 General");
  EXPECT_EQ(testshell::slurp(root_ + "/config/velomark/settings.json").find("VELOPulseUserId"), std::string::npos);

  EXPECT_TRUE(tool({"config", "--pulse-opt-in", "on"}).exited(0));
  EXPECT_EQ(member(member(tool({"pulse", "--", "--mcp-stdio"}).json, "record"), "reason").text,
            "--mcp-stdio (not a user session)");
  EXPECT_EQ(member(member(tool({"pulse"}, {"VELO_ANYTHING=1"}).json, "record"), "reason").text,
            "VELO_ANYTHING is set (headless gate)");
  EXPECT_TRUE(mock.requests().empty());
  r = tool({"pulse"});
  EXPECT_TRUE(member(member(r.json, "record"), "sent").boolean);
  EXPECT_TRUE(member(member(r.json, "result"), "ok").boolean);
  EXPECT_EQ(r.out.find("pulse-secret"), std::string::npos);
  ASSERT_EQ(mock.requests().size(), 1u);
  EXPECT_EQ(member(mock.requests()[0], "path").text, "/v1/events");
  EXPECT_TRUE(tool({"config", "--pulse-endpoint", "http://pulse.example/"}).exited(2));
}

// One crash per kind: the signal that ends it, the code the report names, and a function its
// frames must resolve to.
struct CrashCase {
  const char* kind;
  int signal;
  const char* code_line;
  const char* frame_function;
};

TEST_F(FeedbackTool, EachCrashLeavesItsReportAndEndsByItsSignal) {
  const CrashCase cases[] = {
      {"segv", SIGSEGV, "eccezione: 0xC0000005 (ACCESS_VIOLATION)  a 0x", "crash_deliberately"},
      {"fpe", SIGFPE, "eccezione: 0xC0000094 (INT_DIVIDE_BY_ZERO)  a 0x", "crash_deliberately"},
      {"abort", SIGABRT, "eccezione: 0x40000015 (FATAL_APP_EXIT)  a 0x0", "crash_deliberately"},
      {"terminate", SIGABRT, "eccezione: 0x40000015 (FATAL_APP_EXIT)  a 0x0", "throw_into_noexcept"},
      {"stack", SIGSEGV, "eccezione: 0xC00000FD (STACK_OVERFLOW)  a 0x", "recurse_without_end"},
  };
  for (const CrashCase& c : cases) {
    const ToolRun r = tool({"crash", c.kind, "--crumbs", "200", "--note", "documento=prova.pdf  (3 pagine)"});
    EXPECT_TRUE(r.killed_by(c.signal)) << c.kind << " status " << r.status;
    const std::string text = testshell::slurp(crashes() + "/velomark-pending-crash.txt");
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 140u) << c.kind << "\n" << text;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Velomark - CRASH  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "
                                                      "pid=\\d+ tid=\\d+")))
        << lines[0];
    EXPECT_EQ(lines[2], "exe: velotool");
    EXPECT_EQ(lines[3].rfind("thread del crash: ", 0), 0u);
    EXPECT_NE(lines[3].find("(principale: si')"), std::string::npos);
    EXPECT_EQ(lines[4].rfind(c.code_line, 0), 0u) << c.kind << ": " << lines[4];
    if (std::string(c.kind) == "segv") {
      EXPECT_EQ(lines[5], "  SCRITTURA all'indirizzo 0x0");
    }
    // No folder, user or computer: the text names files alone.
    EXPECT_EQ(text.find('/'), std::string::npos) << c.kind;
    EXPECT_EQ(testshell::mode_of(crashes() + "/velomark-pending-crash.txt"), 0600u);
    EXPECT_EQ(testshell::mode_of(crashes()), 0700u);

    // The last 128 of 200 breadcrumbs, oldest first.
    const auto heading = std::find(lines.begin(), lines.end(), "ultimi messaggi (dal piu' vecchio):");
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*(heading - 1), "documento: prova.pdf  (3 pagine)");
    const auto registers = std::find(heading, lines.end(), "registri:");
    ASSERT_EQ(registers - heading - 1, 128) << c.kind;
    EXPECT_TRUE(std::regex_match(*(heading + 1), std::regex("  -\\s*\\d+ms  UI Header\\.Click  finestra=72")))
        << *(heading + 1);
    EXPECT_TRUE(std::regex_match(*(registers - 1),
                                 std::regex("  -\\s*\\d+ms  WM_LBUTTONDOWN \\(0x0201\\)  x=199 y=597  wp=0x1")))
        << *(registers - 1);

    // Frames in the program resolve to its functions.
    std::string offsets;
    const std::regex frame("  #\\d+ +velotool\\+0x([0-9a-f]+)");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, frame)) offsets += " 0x" + m[1].str();
    }
    ASSERT_FALSE(offsets.empty()) << text;
    const std::string names =
        testshell::capture("addr2line -f -e " + testshell::q(VELOTOOL_PATH) + offsets + " | sed -n 'p;n'");
    EXPECT_EQ(names.find("??"), std::string::npos) << c.kind << "\n" << names;
    EXPECT_NE(names.find(c.frame_function), std::string::npos) << c.kind << "\n" << names;
  }
  // The history keeps every crash, each after its rule.
  const std::string history = testshell::slurp(crashes() + "/velomark-crash.txt");
  const std::string rule = "\n" + std::string(64, '=') + "\nVelomark - CRASH  ";
  std::size_t count = 0;
  for (std::size_t at = history.find(rule); at != std::string::npos; at = history.find(rule, at + 1)) ++count;
  EXPECT_EQ(count, std::size(cases));
}

TEST_F(FeedbackTool, TheNextStartReportsTheCrashOnlyWithPermission) {
  const std::string replay = root_ + "/replay.json";
  tool({"crash", "segv"});
  ToolRun r = tool({"replay"}, {"VELO_CRASH_REPLAY_OUT=" + replay});
  ASSERT_TRUE(r.exited(0));
  EXPECT_TRUE(member(r.json, "found").boolean);
  EXPECT_FALSE(member(r.json, "would_send").boolean);
  EXPECT_TRUE(member(r.json, "payload").is_null());
  EXPECT_EQ(testshell::slurp(replay), "{\"wouldSend\":false,\"reason\":\"diagnostics are off\"}");
  EXPECT_FALSE(fs::exists(crashes() + "/velomark-pending-crash.txt"));
  EXPECT_FALSE(member(tool({"replay"}).json, "found").boolean);  // consumed once

  EXPECT_TRUE(tool({"config", "--diagnostics", "on"}).exited(0));
  tool({"crash", "abort"}, {"VELO_CRASH_DIR=" + root_ + "///"});
  r = tool({"replay"}, {"VELO_CRASH_REPLAY_OUT=" + replay, "VELO_CRASH_DIR=" + root_});
  EXPECT_TRUE(member(r.json, "would_send").boolean);
  const JsonValue& payload = member(r.json, "payload");
  EXPECT_EQ(member(payload, "type").text, "error");
  EXPECT_EQ(member(payload, "message").text.rfind("native crash: Velomark - CRASH  ", 0), 0u);
  EXPECT_EQ(member(payload, "stack").text, member(r.json, "text").text);
  EXPECT_EQ(member(member(payload, "context"), "channel").text, "native-crash");
  EXPECT_EQ(testshell::slurp(replay), velowin::json_dump(payload));
}

}  // namespace
