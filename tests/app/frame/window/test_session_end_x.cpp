// The end of the session and of the process with the real velomark, under openbox on a virtual X
// server of its own, answered by real key presses (no answer variable): TERM and HUP ask the
// save-changes question of an edited document (the dialog dump is the handshake), Save writes
// the edit and the program ends, Cancel keeps it running with the edit; without an edit TERM,
// HUP and INT end it with status 0. A test desktop portal on the run's private session bus
// records the program's calls: one logout inhibitor while the edit is unsaved, given up by Save;
// its query-end asks the question, and the answer to the portal refuses the end after Cancel.
// Referees: pdfinfo (the page's rotation) and qpdf on the file written, the portal's record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_SESSION_TOOLS() \
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "xprop", "openbox", "gdbus", "pdfinfo", "qpdf", "/usr/bin/python3")

std::string q(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

const std::string kDash = " \xE2\x80\x94 Velomark";
const std::string kEdited = "\xE2\x80\xA2 doc.pdf" + kDash;
const std::string kQuestion = "Do you want to save the changes made to the document \xE2\x80\x9C" "doc.pdf\xE2\x80\x9D?";

// One run through the dialogs' driver, under openbox.
struct SessionRun {
  std::string dir;
  JsonValue result;
  SessionRun() : dir(testshell::temp_dir("velo-session")) {}
  ~SessionRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string doc() const { return path("doc.pdf"); }
  std::string dump() const { return path("dialog.json"); }
  std::string calls() const { return path("portal.json"); }
  void go(const std::vector<std::pair<std::string, std::string>>& extra_env, const std::string& steps, bool portal,
          const std::vector<std::string>& docs = {"doc.pdf"}) {
    std::string args;
    for (const std::string& name : docs) {
      testshell::spit(dir + "/" + name, testshell::slurp(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf"));
      args += (args.empty() ? "" : ",") + q(dir + "/" + name);
    }
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", dir + "/config"},
                                                            {"XDG_DATA_HOME", dir + "/data"},
                                                            {"XDG_RUNTIME_DIR", dir}};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::string e = "{";
    for (const auto& [k, v] : env) e += (e.size() > 1 ? "," : "") + q(k) + ":" + q(v);
    e += "}";
    testshell::spit(path("run.json"), "{\"program\":" + q(VELOMARK_PATH) + ",\"args\":[" + args + "],\"env\":" + e +
                                          ",\"result\":" + q(path("result.json")) + ",\"wm\":[\"openbox\"]" +
                                          (portal ? ",\"portal\":" + q(calls()) : std::string()) + ",\"steps\":" + steps +
                                          "}");
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                            "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/dialogs/window/drive_dialogs.py' '" +
                            path("run.json") + "' > '" + path("drive.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(path("drive.log"));
    result = read_json(path("result.json"));
  }
  std::string report() const {
    return velowin::json_dump(result) + "\n" + testshell::slurp(dump()) + "\n" + testshell::slurp(calls());
  }
  const JsonValue& record(const char* name) const { return at(at(result, "records"), name); }
  // The portal's record of calls, with that name.
  std::vector<JsonValue> portal_calls(const char* name) const {
    std::vector<JsonValue> out;
    for (const JsonValue& c : read_json(calls()).items)
      if (at(c, "call").text == name) out.push_back(c);
    return out;
  }
};

std::string wait(const std::string& file, const std::string& text) {
  return "{\"wait\":" + q(file) + ",\"text\":" + q(text) + "}";
}
std::string step(const char* key, const std::string& value) { return "{\"" + std::string(key) + "\":" + value + "}"; }

std::string sha(const std::string& path) { return testshell::capture("sha256sum '" + path + "' | cut -c1-64"); }

void expect_sound_pdf(const std::string& path, const std::string& report) {
  int status = -1;
  const std::string out = testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out << report;
}

}  // namespace

// TERM and HUP with an edit on the first page: the question comes up; a second signal while it
// is up asks nothing more. Save (Return on the default button) writes the turned page and the
// program ends with 0; Cancel (Escape) keeps it running with the edit, which Ctrl+S then saves,
// and a signal with nothing unsaved ends it at once.
TEST(SessionEndX, TheSignalsAskTheSaveQuestionOfAnEditedDocument) {
  REQUIRE_SESSION_TOOLS();
  for (const char* sig : {"TERM", "HUP"})
    for (const bool save : {true, false}) {
      SCOPED_TRACE(std::string(sig) + (save ? " save" : " cancel"));
      SessionRun run;
      std::string steps = "[" + step("wait_window", q(kEdited)) + "," + step("signal", q(sig)) + "," +
                          wait(run.dump(), kQuestion) + ",{\"record\":" + q(run.dump()) + ",\"as\":\"asked\"}," +
                          step("signal", q(sig)) + ",{\"focus\":\"Velomark\"},";
      if (save)
        steps += "{\"key\":\"Return\"}]";
      else
        steps += "{\"key\":\"Escape\"}," + wait(run.dump(), "\"open\":false") + ",{\"alive\":\"after_cancel\"}," +
                 "{\"focus\":" + q(kEdited) + "},{\"key\":\"ctrl+s\"}," + step("wait_window", q("doc.pdf" + kDash)) + "," +
                 step("signal", q(sig)) + "]";
      const std::string before = sha(run.doc());
      run.go({{"VELO_ROTATE_PAGE", "1"}, {"VELO_DIALOG_DUMP", run.dump()}}, steps, false);
      EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
      EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
      const JsonValue& asked = run.record("asked");
      EXPECT_TRUE(at(asked, "open").boolean) << run.report();
      EXPECT_EQ(at(asked, "message").text, kQuestion);
      EXPECT_EQ(at(asked, "queued").number, 0);
      if (!save) {
        EXPECT_TRUE(run.record("after_cancel").boolean) << run.report();
      }
      // Either way the turned page reached the file: at the question, or after the Cancel.
      EXPECT_NE(sha(run.doc()), before);
      EXPECT_EQ(testshell::rotations(run.doc(), 2), std::vector<int>({90, 0})) << run.report();
      expect_sound_pdf(run.doc(), run.report());
      EXPECT_FALSE(at(read_json(run.dump()), "open").boolean) << run.report();
    }
}

// Without an edit each of the three signals ends the program at once, with status 0, through
// its own shutdown: the state dump of the window's close is written, the file is untouched.
TEST(SessionEndX, WithoutAnEditTheSignalsEndTheProgramWithZero) {
  REQUIRE_SESSION_TOOLS();
  for (const char* sig : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(sig);
    SessionRun run;
    const std::string before = sha(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf");
    run.go({{"VELO_STATE_OUT", run.path("state.json")}},
           "[" + step("wait_window", q("doc.pdf" + kDash)) + "," + step("signal", q(sig)) + "]", false);
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_FALSE(at(read_json(run.path("state.json")), "dirty").boolean) << run.report();
    EXPECT_EQ(sha(run.doc()), before);
  }
}

// The portal: an unedited document makes no inhibitor, and the query-end is answered at once
// with none in force. An edit makes one inhibitor (logout, the reason, the window); the
// query-end brings the question up; Cancel answers the portal with the inhibitor in force (the
// end refused) and the program stays; Ctrl+S gives the inhibitor up; the next query-end is
// answered with none, and the session's end (the ending state) ends the program with 0.
TEST(SessionEndX, ThePortalHoldsTheEndWhileAnEditIsUnsaved) {
  REQUIRE_SESSION_TOOLS();
  {
    SCOPED_TRACE("unedited");
    SessionRun run;
    run.go({{"VELO_DIALOG_DUMP", run.dump()}},
           "[" + step("wait_window", q("doc.pdf" + kDash)) + "," + wait(run.calls(), "CreateMonitor") +
               ",{\"portal_state\":2}," + wait(run.calls(), "QueryEndResponse") + ",{\"alive\":\"answered\"}," +
               "{\"portal_state\":3}]",
           true);
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(run.record("answered").boolean) << run.report();
    EXPECT_TRUE(run.portal_calls("Inhibit").empty()) << run.report();
    const std::vector<JsonValue> answers = run.portal_calls("QueryEndResponse");
    ASSERT_EQ(answers.size(), 1u) << run.report();
    EXPECT_TRUE(at(answers[0], "known").boolean) << run.report();
    EXPECT_EQ(at(answers[0], "inhibitors").number, 0) << run.report();
    // No question came up.
    EXPECT_EQ(testshell::slurp(run.dump()).find("\"open\":true"), std::string::npos) << run.report();
  }
  {
    SCOPED_TRACE("edited");
    SessionRun run;
    const std::string steps =
        "[" + step("wait_window", q(kEdited)) + "," + wait(run.calls(), "\"Inhibit\"") + ",{\"portal_state\":2}," +
        wait(run.dump(), kQuestion) + ",{\"focus\":\"Velomark\"},{\"key\":\"Escape\"}," +
        wait(run.calls(), "QueryEndResponse") + ",{\"alive\":\"refused\"},{\"focus\":" + q(kEdited) +
        "},{\"key\":\"ctrl+s\"}," + wait(run.calls(), "\"Close\"") + ",{\"portal_state\":2}," +
        "{\"wait\":" + q(run.calls()) + ",\"expr\":\"sum(c['call'] == 'QueryEndResponse' for c in d) == 2\"}," +
        "{\"portal_state\":3}]";
    run.go({{"VELO_ROTATE_PAGE", "1"}, {"VELO_DIALOG_DUMP", run.dump()}}, steps, true);
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(run.record("refused").boolean) << run.report();
    const std::vector<JsonValue> inhibits = run.portal_calls("Inhibit");
    ASSERT_EQ(inhibits.size(), 1u) << run.report();
    EXPECT_EQ(at(inhibits[0], "flags").number, 1);
    EXPECT_EQ(at(inhibits[0], "reason").text, "Velomark has unsaved changes");
    EXPECT_EQ(at(inhibits[0], "window").text.rfind("x11:", 0), 0u) << run.report();
    EXPECT_NE(at(inhibits[0], "window").text, "x11:0");
    const std::vector<JsonValue> closes = run.portal_calls("Close");
    ASSERT_EQ(closes.size(), 1u) << run.report();
    EXPECT_EQ(at(closes[0], "handle").text, at(inhibits[0], "handle").text);
    const std::vector<JsonValue> answers = run.portal_calls("QueryEndResponse");
    ASSERT_EQ(answers.size(), 2u) << run.report();
    EXPECT_EQ(at(answers[0], "inhibitors").number, 1) << run.report();
    EXPECT_EQ(at(answers[1], "inhibitors").number, 0) << run.report();
    EXPECT_EQ(testshell::rotations(run.doc(), 2), std::vector<int>({90, 0})) << run.report();
    expect_sound_pdf(run.doc(), run.report());
  }
}

// The query-end answered Save on the screen: the edit is written, the window closes and the
// portal hears, without an inhibitor left, that the session may end; the program ends with 0.
// The inhibitor's reason is in the interface's language (German: no dump variable, which would
// ask for the built-in English texts; the question's window is the handshake).
TEST(SessionEndX, SaveAtThePortalsQueryEndSavesAndLetsTheSessionEnd) {
  REQUIRE_SESSION_TOOLS();
  SessionRun run;
  const std::string steps = "[" + step("wait_window", q(kEdited)) + "," + wait(run.calls(), "\"Inhibit\"") +
                            ",{\"portal_state\":2},{\"focus\":\"Velomark\"},{\"key\":\"Return\"}]";
  run.go({{"VELO_ROTATE_PAGE", "1"}, {"LANGUAGE", "de"}}, steps, true);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const std::vector<JsonValue> inhibits = run.portal_calls("Inhibit");
  ASSERT_EQ(inhibits.size(), 1u) << run.report();
  EXPECT_EQ(at(inhibits[0], "reason").text, "Velomark hat ungesicherte \xC3\x84nderungen") << run.report();
  const std::vector<JsonValue> answers = run.portal_calls("QueryEndResponse");
  ASSERT_EQ(answers.size(), 1u) << run.report();
  EXPECT_EQ(at(answers[0], "inhibitors").number, 0) << run.report();
  EXPECT_EQ(run.portal_calls("Close").size(), 1u) << run.report();
  EXPECT_EQ(testshell::rotations(run.doc(), 2), std::vector<int>({90, 0})) << run.report();
  expect_sound_pdf(run.doc(), run.report());
}

// A signal while a file dialog is open. With an edit the dialog keeps the screen until it is
// closed (the code that opened it finishes first, nothing waits on anything else), then the
// question comes; Save writes the edit and the program ends with 0. Without one the program ends
// at once, with 0, the dialog open.
TEST(SessionEndX, ADialogOpenAtTheSignalIsClosedFirstThenTheQuestionAsks) {
  REQUIRE_SESSION_TOOLS();
  for (const bool edited : {true, false}) {
    SCOPED_TRACE(edited ? "edited" : "unedited");
    SessionRun run;
    const std::string title = edited ? kEdited : "doc.pdf" + kDash;
    std::string steps = "[" + step("wait_window", q(title)) + ",{\"focus\":" + q(title) +
                        "},{\"key\":\"ctrl+o\"},{\"focus\":\"Open\"}," + step("signal", q("TERM"));
    if (edited)
      steps += ",{\"key\":\"Escape\"}," + wait(run.dump(), kQuestion) + ",{\"focus\":\"Velomark\"},{\"key\":\"Return\"}";
    steps += "]";
    const std::string before = sha(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf");
    std::vector<std::pair<std::string, std::string>> env = {{"VELO_DIALOG_DUMP", run.dump()}};
    if (edited) env.emplace_back("VELO_ROTATE_PAGE", "1");
    run.go(env, steps, false);
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    if (edited) {
      EXPECT_EQ(testshell::rotations(run.doc(), 2), std::vector<int>({90, 0})) << run.report();
      expect_sound_pdf(run.doc(), run.report());
    } else {
      EXPECT_EQ(sha(run.doc()), before);
    }
  }
}

// Two windows with edits: a signal asks them one after the other. Save closes the first; Cancel
// at the second keeps it and the program running, with its edit; the next signal asks it again,
// and Save there ends the program with 0.
TEST(SessionEndX, TwoEditedWindowsAreAskedOneAfterTheOther) {
  REQUIRE_SESSION_TOOLS();
  SessionRun run;
  const auto asked = [](const char* name) {
    return "Do you want to save the changes made to the document \xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D?";
  };
  const std::string steps =
      "[" + step("wait_window", q("\xE2\x80\xA2 one.pdf" + kDash)) + "," + step("wait_window", q("\xE2\x80\xA2 two.pdf" + kDash)) +
      "," + step("signal", q("TERM")) + "," + wait(run.dump(), asked("one.pdf")) + ",{\"focus\":\"Velomark\"},{\"key\":\"Return\"}," +
      wait(run.dump(), asked("two.pdf")) + ",{\"focus\":\"Velomark\",\"new\":true},{\"key\":\"Escape\"}," +
      wait(run.dump(), "\"open\":false") + ",{\"alive\":\"after_cancel\"}," + step("wait_gone", q("one.pdf" + kDash)) + "," +
      step("signal", q("TERM")) + "," + wait(run.dump(), "\"open\":true") + ",{\"focus\":\"Velomark\",\"new\":true}," +
      "{\"key\":\"Return\"}]";
  run.go({{"VELO_ROTATE_PAGE", "1"}, {"VELO_DIALOG_DUMP", run.dump()}}, steps, false, {"one.pdf", "two.pdf"});
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(run.record("after_cancel").boolean) << run.report();
  for (const char* name : {"one.pdf", "two.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testshell::rotations(run.path(name), 2), std::vector<int>({90, 0})) << run.report();
    expect_sound_pdf(run.path(name), run.report());
  }
}
