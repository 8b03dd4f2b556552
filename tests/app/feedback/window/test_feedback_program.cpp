// The feedback surfaces and the crash handler in the real velomark under a virtual X server: a
// message typed into the Feedback palette and one into the Send Feedback sheet reach the mock
// service as reports of their source; a service that is down leaves the sheet's report in the
// outbox with the offline text; VELO_CRASH_TEST ends the program by its signal with the crash
// report written, which the next start's replay reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "common/shell.h"
#include "feedback/mock_service.h"
#include "foundation/json.h"

namespace {

namespace fs = std::filesystem;
using velowin::JsonValue;

// An absent key reads as the static empty value, so lookups can be chained over missing levels
// without a null check. Otherwise the reference points into `v`, which must outlive it; that is
// why the tests keep the result and the requests in named locals. It cannot tell an absent key
// from an empty one, so checks for absence call json_find_member directly.
const JsonValue& member(const JsonValue& v, const char* key) {
  static const JsonValue none;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

// Each test gets its own temporary root that serves as home, data and config directory, so
// settings, outbox and crash reports of one test cannot reach another.
class FeedbackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before root_ is set. GoogleTest runs TearDown even when SetUp ends early, so an empty
    // root_ there means nothing was created.
    VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
    root_ = testshell::temp_dir("feedback-program");
    fs::create_directories(root_ + "/data/velomark");
    fs::create_directories(root_ + "/config");
  }
  void TearDown() override {
    // The variable counts as soon as it exists, whatever its value, and then the dumps, screenshot
    // and config stay on disk for a look after a failure.
    if (!root_.empty() && !std::getenv("VELO_FEEDBACK_KEEP_RUNS")) testshell::remove_dir(root_);
  }

  std::vector<std::pair<std::string, std::string>> base_env() const {
    return {{"HOME", root_}, {"XDG_DATA_HOME", root_ + "/data"}, {"XDG_CONFIG_HOME", root_ + "/config"},
            {"VELO_NO_SPLASH", "1"}};
  }

  // Runs the driver in `mode` and returns what it wrote.
  JsonValue drive(const std::string& mode, const feedbacktest::MockService& mock,
                  std::vector<std::pair<std::string, std::string>> extra) {
    JsonValue env = JsonValue::object();
    for (const auto& [k, v] : base_env()) velowin::json_set_member(env, k, JsonValue(v));
    velowin::json_set_member(env, "VELO_FEEDBACK_ENDPOINT", JsonValue(mock.url()));
    // These three dump paths are given twice: here to the program that writes them, and below in
    // the config to the driver. Both sides must name the same files.
    velowin::json_set_member(env, "VELO_PALETTE_CONTENT_DUMP", JsonValue(root_ + "/palettes.json"));
    velowin::json_set_member(env, "VELO_DIALOG_DUMP", JsonValue(root_ + "/dialog.json"));
    velowin::json_set_member(env, "VELO_STATUS_DUMP", JsonValue(root_ + "/status.json"));
    for (const auto& [k, v] : extra) velowin::json_set_member(env, k, JsonValue(v));
    JsonValue config = JsonValue::object();
    JsonValue args = JsonValue::array();
    args.items.emplace_back(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf");
    velowin::json_set_member(config, "program", JsonValue(VELOMARK_PATH));
    velowin::json_set_member(config, "args", std::move(args));
    velowin::json_set_member(config, "env", std::move(env));
    velowin::json_set_member(config, "mode", JsonValue(mode));
    velowin::json_set_member(config, "message", JsonValue(std::string("The rotate button does nothing")));
    velowin::json_set_member(config, "mock_log", JsonValue(mock.dir() + "/log.jsonl"));
    velowin::json_set_member(config, "palette_dump", JsonValue(root_ + "/palettes.json"));
    velowin::json_set_member(config, "dialog_dump", JsonValue(root_ + "/dialog.json"));
    velowin::json_set_member(config, "status_dump", JsonValue(root_ + "/status.json"));
    velowin::json_set_member(config, "main_title", JsonValue(std::string("^sample\\.pdf")));
    velowin::json_set_member(config, "shot", JsonValue(root_ + "/" + mode + ".png"));
    // The result file has the same name for every mode, so a test drives once in its own root.
    velowin::json_set_member(config, "result", JsonValue(root_ + "/result.json"));
    testshell::spit(root_ + "/config.json", velowin::json_dump(config));
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x800x24' /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/feedback/drive_feedback.py' '" + root_ +
                            "/config.json' > /dev/null 2>&1";
    // The exit status is dropped. A driver that failed to run shows up below as a result file that
    // does not parse.
    std::system(cmd.c_str());
    JsonValue result;
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions only compile in functions
    // returning void. The callers then ASSERT on "ok" before they read anything else.
    EXPECT_TRUE(velowin::json_parse(testshell::slurp(root_ + "/result.json"), &result, nullptr)) << "no result";
    return result;
  }

  // velomark under xvfb-run with the environment; its exit status as the shell reports it
  // (128 + the signal when one ended it).
  int run_program(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string cmd = "env";
    for (const auto& [k, v] : base_env()) cmd += " " + k + "=" + testshell::q(v);
    for (const auto& [k, v] : extra) cmd += " " + k + "=" + testshell::q(v);
    // The inner sh gets the program as $0, the sample as $1 and the status file as $2. It waits
    // for the program and writes the status to a file, so the result does not depend on what
    // xvfb-run itself returns, and a death by signal n becomes 128 + n.
    cmd += " '" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1280x800x24' sh -c " +
           testshell::q("\"$0\" \"$1\" > /dev/null 2>&1; echo $? > \"$2\"") + " " + testshell::q(VELOMARK_PATH) + " " +
           testshell::q(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf") + " " +
           testshell::q(root_ + "/status") + " > /dev/null 2>&1";
    std::system(cmd.c_str());
    const std::string status = testshell::slurp(root_ + "/status");
    // An empty or absent status file gives -1, which no real exit status equals.
    return status.empty() ? -1 : std::atoi(status.c_str());
  }

  std::string root_;
};

TEST_F(FeedbackProgram, AMessageTypedInThePaletteArrivesAsAPaletteReport) {
  // The program reads its palette layout at start, so this must be on disk before drive(). The
  // position lies inside the 1280x800 virtual screen.
  testshell::spit(root_ + "/data/velomark/palettes.ini", "[feedback]\nx=700\ny=100\nvisible=1\n");
  feedbacktest::MockService mock("200");
  ASSERT_TRUE(mock.up());
  const JsonValue result = drive("palette", mock, {});
  ASSERT_TRUE(member(result, "ok").boolean) << velowin::json_dump(result);
  const std::vector<JsonValue> requests = mock.requests();
  // Exactly one: a report sent twice fails here as well as one never sent. ASSERT, since
  // requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  const JsonValue& report = member(requests[0], "json");
  EXPECT_EQ(member(report, "type").text, "feedback");
  EXPECT_EQ(member(report, "message").text, "The rotate button does nothing");
  EXPECT_EQ(member(member(report, "context"), "source").text, "palette");
  // The report must not carry these keys at all; member() would hide the difference between absent
  // and empty.
  EXPECT_EQ(velowin::json_find_member(report, "host"), nullptr);
  EXPECT_EQ(velowin::json_find_member(report, "category"), nullptr);
  // The palette shows it delivered, and the conversation is kept for the next start.
  const JsonValue& content = member(result, "content");
  ASSERT_EQ(member(content, "messages").items.size(), 1u);
  EXPECT_EQ(member(member(content, "messages").items[0], "ok").number, 1);
  EXPECT_TRUE(member(content, "attachments").items.empty());
}

TEST_F(FeedbackProgram, TheSheetSendsItsReportThanksAndCloses) {
  feedbacktest::MockService mock("200");
  ASSERT_TRUE(mock.up());
  const JsonValue result = drive("sheet", mock, {});
  ASSERT_TRUE(member(result, "ok").boolean) << velowin::json_dump(result);
  const std::vector<JsonValue> requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  const JsonValue& report = member(requests[0], "json");
  EXPECT_EQ(member(report, "message").text, "The rotate button does nothing");
  EXPECT_EQ(member(member(report, "context"), "source").text, "window");
  EXPECT_EQ(velowin::json_find_member(report, "host"), nullptr);
  // The sheet opened as the plain variant, with Send disabled until there was a message.
  const JsonValue& opened = member(result, "opened");
  EXPECT_EQ(member(opened, "title").text, "Send Feedback");
  EXPECT_FALSE(member(opened, "primary_enabled").boolean);
  bool thanked = false;
  // One exact match among the recorded texts is enough, so other status texts before or after it
  // do no harm.
  for (const JsonValue& s : member(result, "statuses").items) thanked |= s.text == "Thanks! Your feedback was sent.";
  EXPECT_TRUE(thanked) << velowin::json_dump(member(result, "statuses"));
}

TEST_F(FeedbackProgram, AServiceThatIsDownLeavesTheSheetsReportInTheOutbox) {
  feedbacktest::MockService mock("503");
  ASSERT_TRUE(mock.up());
  const JsonValue result = drive("sheet", mock, {});
  ASSERT_TRUE(member(result, "ok").boolean) << velowin::json_dump(result);
  bool offline = false;
  // rfind with position 0 is a prefix test, so the text after "queued" may vary. The escapes are
  // the UTF-8 bytes of the curly apostrophe and the long dash.
  for (const JsonValue& s : member(result, "statuses").items)
    offline |= s.text.rfind("You\xE2\x80\x99re offline \xE2\x80\x94 your feedback is queued", 0) == 0;
  EXPECT_TRUE(offline) << velowin::json_dump(member(result, "statuses"));
  std::vector<std::string> kept;
  // The iterator throws when the outbox directory does not exist, which GoogleTest reports as a
  // failure of this test.
  for (const auto& e : fs::directory_iterator(root_ + "/data/velomark/feedback-outbox")) {
    kept.push_back(e.path().string());
    // The file holds the user's own words, so only its owner may read or write it.
    EXPECT_EQ(testshell::mode_of(e.path().string()), 0600u);
  }
  ASSERT_EQ(kept.size(), 1u);
  JsonValue record;
  ASSERT_TRUE(velowin::json_parse(testshell::slurp(kept[0]), &record, nullptr));
  // Searches the whole dumped record, so the check does not depend on which field holds the
  // message.
  EXPECT_NE(velowin::json_dump(record).find("The rotate button does nothing"), std::string::npos);
}

TEST_F(FeedbackProgram, VeloCrashTestEndsTheProgramByItsSignalWithTheReportWritten) {
  // The two cases take both routes: "11" is the immediate crash of kind 1 and must give 128 + 11 =
  // 139, "2" the delayed one of kind 2 and 128 + 6 = 134 with Linux signal numbers.
  struct Case {
    const char* value;
    int signal;
    const char* code_line;
  };
  // 11 and up crash at once with kind n - 10; lower values 700 ms after the window is ready.
  for (const Case& c : {Case{"11", SIGSEGV, "eccezione: 0xC0000005 (ACCESS_VIOLATION)"},
                        Case{"2", SIGABRT, "eccezione: 0x40000015 (FATAL_APP_EXIT)"}}) {
    // Without this the second case could read the first one's report. The report of the last case
    // stays for the replay below.
    fs::remove_all(root_ + "/data/velomark/crashes");
    EXPECT_EQ(run_program({{"VELO_CRASH_TEST", c.value}}), 128 + c.signal) << c.value;
    const std::string pending = root_ + "/data/velomark/crashes/velomark-pending-crash.txt";
    const std::string text = testshell::slurp(pending);
    ASSERT_FALSE(text.empty()) << c.value;
    EXPECT_EQ(testshell::mode_of(pending), 0600u);
    EXPECT_EQ(testshell::mode_of(root_ + "/data/velomark/crashes"), 0700u);
    EXPECT_NE(text.find("\nexe: velomark\n"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find(c.code_line), std::string::npos) << c.value;
    // No slash anywhere in the text, so the document, modules and frames must all appear by bare
    // name.
    EXPECT_EQ(text.find('/'), std::string::npos) << "a path in the report:\n" << text.substr(0, 600);
    // The window's own messages and events are the breadcrumbs; the document is named alone.
    EXPECT_NE(text.find("\ndocumento: sample.pdf  (3 pagine)\n"), std::string::npos) << text.substr(0, 600);
    const std::size_t crumbs = text.find("ultimi messaggi (dal piu' vecchio):\n");
    // Must stop here when the heading is absent, because substr throws for a start of npos.
    ASSERT_NE(crumbs, std::string::npos);
    // Cuts out the breadcrumb section up to the registers. If that next heading is missing, the
    // count is huge and substr takes the rest of the text.
    const std::string ring = text.substr(crumbs, text.find("\nregistri:", crumbs) - crumbs);
    // (Which of them came before the crash depends on the X server's timing.)
    EXPECT_TRUE(std::regex_search(
        ring, std::regex("\n  -\\s*\\d+ms  (WM_[A-Z_]* \\(0x[0-9A-F]{4}\\)|UI [A-Za-z.]+  finestra=\\d+)")))
        << ring;
    std::string offsets;
    const std::regex frame("  #\\d+ +velomark\\+0x([0-9a-f]+)");
    // Collects the offsets of the program's own frames only: a frame "velomark+0x1a2b" adds "
    // 0x1a2b" to the addr2line arguments.
    for (std::sregex_iterator it(text.begin(), text.end(), frame), end; it != end; ++it) offsets += " 0x" + (*it)[1].str();
    ASSERT_FALSE(offsets.empty()) << text;
    const std::string names =
        testshell::capture("addr2line -f -e " + testshell::q(VELOMARK_PATH) + offsets + " | sed -n 'p;n'");
    EXPECT_EQ(names.find("??"), std::string::npos) << names;
  }
  // The next start's replay: diagnostics were never switched on, so nothing would be sent.
  const std::string cmd = "env XDG_CONFIG_HOME=" + testshell::q(root_ + "/config") + " XDG_DATA_HOME=" +
                          testshell::q(root_ + "/data") + " VELO_CRASH_REPLAY_OUT=" + testshell::q(root_ + "/replay.json") + " " +
                          testshell::q(VELOTOOL_PATH) + " feedback replay";
  JsonValue replay;
  // The tool's standard output is one JSON document; the file named by VELO_CRASH_REPLAY_OUT is
  // another, with its own key names.
  ASSERT_TRUE(velowin::json_parse(testshell::capture(cmd), &replay, nullptr));
  // Found but not to be sent: the pending report of the last case was read, and the decision
  // against sending is a separate answer.
  EXPECT_TRUE(member(replay, "found").boolean);
  EXPECT_FALSE(member(replay, "would_send").boolean);
  // Compared as text, so key order and spacing count too.
  EXPECT_EQ(testshell::slurp(root_ + "/replay.json"), "{\"wouldSend\":false,\"reason\":\"diagnostics are off\"}");
}

}  // namespace
