// The shell as a new user meets it, in the real velomark under a virtual X server of its own:
// two documents on the command line open two windows with their titles, state files and recent
// files; a turned page saved at quit passes qpdf with the original untouched, also under a name
// holding a quote, a backslash and a tab; a folder as save path leaves PATH.error.txt; Page Down
// twice and "z" scroll and choose the zoom tool; a second launch without a display hands its
// relative path to the running editor and ends with 0; a first start opens the sample copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_X() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "pdfinfo", "qpdf")

std::string json_text(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

std::string env_json(const std::vector<std::pair<std::string, std::string>>& env) {
  std::string out = "{";
  for (const auto& [k, v] : env) out += (out.size() > 1 ? "," : "") + json_text(k) + ":" + (v == "-" ? "null" : json_text(v));
  return out + "}";
}

std::string list_json(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& a : items) out += (out.size() > 1 ? "," : "") + json_text(a);
  return out + "]";
}

int pdf_pages(const std::string& path) {
  const std::string out = testshell::capture("pdfinfo " + testshell::q(path) + " 2>/dev/null | sed -n 's/^Pages: *//p'");
  return std::atoi(out.c_str());
}

// One run of the program under a fresh virtual X server.
struct XRun {
  std::string dir = testshell::temp_dir("velo-shell-x");
  JsonValue result;
  int status = -1;

  XRun() { ::chmod(dir.c_str(), 0700); }
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The settings, data, documents and runtime folders are the run's own; "-" removes a variable.
  std::vector<std::pair<std::string, std::string>> base_env() const {
    return {{"XDG_CONFIG_HOME", dir + "/config"}, {"XDG_DATA_HOME", dir + "/data"}, {"XDG_RUNTIME_DIR", dir},
            {"XDG_DOCUMENTS_DIR", dir + "/Documents"}, {"HOME", dir}};
  }
  // `ready`: a "ready" member of the driver's configuration (what the keys wait for), or empty.
  void go(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env, int windows,
          const std::string& steps = "[]", const std::string& ready = "") {
    auto all = base_env();
    all.insert(all.end(), env.begin(), env.end());
    std::ofstream(dir + "/run.json") << "{\"program\":" << json_text(VELOMARK_PATH) << ",\"args\":" << list_json(args)
                                     << ",\"env\":" << env_json(all) << ",\"cwd\":" << json_text(dir)
                                     << ",\"windows\":" << windows << ",\"result\":" << json_text(dir + "/result.json")
                                     << (ready.empty() ? "" : ",\"ready\":" + ready) << ",\"steps\":" << steps << "}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 " +
                            testshell::q(std::string(VELO_SOURCE_DIR) + "/tests/app/shell/window/shell_drive.py") + " " +
                            testshell::q(dir + "/run.json") + " > " + testshell::q(dir + "/drive.log") + " 2>&1";
    status = std::system(cmd.c_str());
    result = read_json(dir + "/result.json");
  }
  std::string report() const { return testshell::slurp(dir + "/drive.log") + velowin::json_dump(result); }
  std::string settings() const { return testshell::slurp(dir + "/config/velomark/settings.json"); }
};

std::string copy_corpus(const XRun& run, const char* corpus_name, const std::string& as) {
  const std::string target = run.path(as);
  testshell::spit(target, testshell::slurp(testcorpus::corpus_path(corpus_name)));
  return target;
}

}  // namespace

TEST(ShellX, TwoDocumentsOpenTwoTitledWindowsWithStateFilesAndRecentFiles) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string a = copy_corpus(run, "pdfjs/tracemonkey.pdf", "A.pdf");
  const std::string b = copy_corpus(run, "pdfjs/160F-2019.pdf", "B.pdf");
  run.go({"A.pdf", "B.pdf"}, {{"VELO_STATE_OUT", run.path("state-{n}.json")}}, 2);
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const JsonValue& titles = at(run.result, "titles");
  ASSERT_EQ(titles.items.size(), 2u) << run.report();
  EXPECT_EQ(titles.items[0].text, "A.pdf \xE2\x80\x94 Velomark");
  EXPECT_EQ(titles.items[1].text, "B.pdf \xE2\x80\x94 Velomark");
  std::map<std::string, double> pages;
  for (const char* n : {"state-1.json", "state-2.json", "state-3.json"}) {
    const JsonValue s = read_json(run.path(n));
    if (at(s, "has_document").boolean) pages[at(s, "doc_path").text] = at(s, "pages").number;
  }
  EXPECT_EQ(pages[a], pdf_pages(a)) << run.report();
  EXPECT_EQ(pages[b], pdf_pages(b)) << run.report();
  // The most recent first: B, then A.
  const std::string settings = run.settings();
  EXPECT_NE(settings.find("\"VELORecent0\":" + json_text(b)), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"VELORecent1\":" + json_text(a)), std::string::npos) << settings;
}

TEST(ShellX, ATurnedPageSavedAtQuitUnderAHostileNameAndAFolderAsSavePath) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string name = "a\"b\\c\td.pdf";
  const std::string original = copy_corpus(run, "pdfjs/tracemonkey.pdf", name);
  const std::string before = testshell::slurp(original);
  const std::string saved = run.path("turned.pdf");
  run.go({name}, {{"VELO_ROTATE_PAGE", "1"}, {"VELO_SAVE_ON_QUIT", "1"}, {"VELO_SAVE_PATH", saved},
                  {"VELO_STATE_OUT", run.path("state.json")}, {"VELO_SAVE_CHANGES", "dontsave"}},
         1);
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  int check = -1;
  const std::string qpdf = testshell::capture("qpdf --check " + testshell::q(saved) + " 2>&1", &check);
  EXPECT_EQ(check, 0) << qpdf;
  const std::string box = testshell::capture("pdfinfo -box -f 1 -l 1 " + testshell::q(saved) + " | grep rot");
  EXPECT_NE(box.find("90"), std::string::npos) << box;
  EXPECT_EQ(testshell::slurp(original), before) << "the original is untouched";
  // The state file reads back (python's json) with the name as it is.
  int py = -1;
  const std::string doc_name = testshell::capture(
      "/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"doc_name\"] == sys.argv[2])' " +
          testshell::q(run.path("state.json")) + " " + testshell::q(name),
      &py);
  EXPECT_EQ(doc_name, "True\n") << testshell::slurp(run.path("state.json"));

  // A folder as the save path: its error file says why.
  XRun folder;
  const std::string doc = copy_corpus(folder, "pdfjs/tracemonkey.pdf", "doc.pdf");
  const std::string target = folder.path("out");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  folder.go({doc}, {{"VELO_SAVE_ON_QUIT", "1"}, {"VELO_SAVE_PATH", target}}, 1);
  ASSERT_EQ(folder.status, 0) << folder.report();
  EXPECT_FALSE(testshell::slurp(target + ".error.txt").empty()) << folder.report();
}

TEST(ShellX, PageDownTwiceAndZScrollAndChooseTheZoomTool) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  copy_corpus(run, "pdfjs/tracemonkey.pdf", "A.pdf");
  // The keys once the status bar shows page 1 of the document's 14 at the zoom asked.
  run.go({"A.pdf"}, {{"VELO_STATE_OUT", run.path("state.json")}, {"VELO_ZOOM", "100"}, {"VELO_STATUS_DUMP", run.path("status.json")}}, 1,
         "[{\"do\":\"key\",\"keys\":\"Next\"},{\"do\":\"key\",\"keys\":\"Next\"},{\"do\":\"key\",\"keys\":\"z\"}]",
         "{\"path\":" + json_text(run.path("status.json")) + ",\"expr\":\"d['pages'] == 14 and d['page'] == 1 and d['zoom'] == 100\"}");
  ASSERT_EQ(run.status, 0) << run.report();
  const JsonValue s = read_json(run.path("state.json"));
  const double view_h = at(s, "view_h").number;
  ASSERT_GT(view_h, 100) << run.report();
  EXPECT_NEAR(at(s, "scroll_y").number, 2 * 0.9 * view_h, 1.5) << run.report();
  EXPECT_EQ(at(s, "tool").text, "tool_zoom") << run.report();
  EXPECT_EQ(at(s, "tool_raw").text, "zoom");
  EXPECT_NE(run.settings().find("\"velo_actionbar_tab\":\"Zoom\""), std::string::npos) << run.settings();
}

TEST(ShellX, ASecondLaunchHandsItsRelativePathToTheRunningEditor) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  copy_corpus(run, "pdfjs/tracemonkey.pdf", "A.pdf");
  copy_corpus(run, "pdfjs/160F-2019.pdf", "C.pdf");
  // The second launch has no display and names C relative to its own folder.
  const std::string steps = "[{\"do\":\"launch\",\"args\":[\"C.pdf\"],\"cwd\":" + json_text(run.dir) +
                            ",\"env\":{\"DISPLAY\":null,\"VELO_SINGLE_INSTANCE\":\"1\",\"XDG_RUNTIME_DIR\":" + json_text(run.dir) +
                            ",\"XDG_CONFIG_HOME\":" + json_text(run.dir + "/config") + "}},{\"do\":\"windows\",\"n\":2}]";
  run.go({"A.pdf"}, {{"VELO_SINGLE_INSTANCE", "1"}}, 1, steps);
  ASSERT_EQ(run.status, 0) << run.report();
  const JsonValue& launches = at(run.result, "launches");
  ASSERT_EQ(launches.items.size(), 1u) << run.report();
  EXPECT_EQ(at(launches.items[0], "exit").number, 0) << run.report();
  const JsonValue& titles = at(run.result, "titles");
  ASSERT_EQ(titles.items.size(), 2u) << run.report();
  EXPECT_EQ(titles.items[1].text, "C.pdf \xE2\x80\x94 Velomark");
  // Without a running editor the same launch has no display to show the window on.
  int status = -1;
  const std::string out = testshell::capture("cd " + testshell::q(run.dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" +
                                                 testshell::q(run.dir) + " VELO_SINGLE_INSTANCE=1 " + VELOMARK_PATH + " C.pdf 2>&1",
                                             &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("A graphical display is required"), std::string::npos) << out;
}

// The X server ends under two open windows, the canvas holding the focus (a remote session
// dropped): the toolkit ends the process with exit(1), and the process leaves by that exit, not
// by a fault, with no crash report and no sanitizer report.
TEST(ShellX, LosingTheDisplayUnderOpenWindowsEndsWithoutAFault) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  copy_corpus(run, "pdfjs/tracemonkey.pdf", "A.pdf");
  copy_corpus(run, "pdfjs/160F-2019.pdf", "B.pdf");
  const std::string crashes = run.path("crashes");
  ASSERT_EQ(::mkdir(crashes.c_str(), 0700), 0);
  run.go({"A.pdf", "B.pdf"}, {{"VELO_CRASH_DIR", crashes}}, 2,
         "[{\"do\":\"key\",\"keys\":\"Next\"},{\"do\":\"end_display\"}]");
  ASSERT_EQ(run.status, 0) << run.report();
  const std::string errors = at(run.result, "stderr").text;
  EXPECT_EQ(at(run.result, "exit").number, 1) << run.report();  // a signal shows as its negative number
  EXPECT_NE(errors.find("X11 connection broke"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  EXPECT_EQ(testshell::slurp(crashes + "/velomark-crash.txt"), "");
}

TEST(ShellX, AFirstStartOpensTheSampleCopy) {
  REQUIRE_X();
  XRun run;
  run.go({}, {{"VELO_FIRST_RUN", run.path("first.txt")}, {"VELO_STATE_OUT", run.path("state.json")}}, 1);
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(testshell::slurp(run.path("first.txt")), "1");
  const JsonValue s = read_json(run.path("state.json"));
  EXPECT_EQ(at(s, "doc_path").text, run.path("Documents/SampleDocument.pdf")) << run.report();
  EXPECT_EQ(at(s, "pages").number, 8);
  for (const char* name : {"SampleDocument.pdf", "TrailSignage.pdf", "VisitorGuide.pdf"}) {
    int check = -1;
    const std::string out = testshell::capture("qpdf --check " + testshell::q(run.path(std::string("Documents/") + name)) + " 2>&1", &check);
    EXPECT_EQ(check, 0) << name << ": " << out;
  }
  const JsonValue& titles = at(run.result, "titles");
  ASSERT_EQ(titles.items.size(), 1u);
  EXPECT_EQ(titles.items[0].text, "SampleDocument.pdf \xE2\x80\x94 Velomark");
}

// The samples are copied only by the start that opens the sample: a start with a file (even one
// allowed a first start) and a scripted start without a file leave the Documents folder alone.
TEST(ShellX, AStartWithAFileOrAScriptedOneLeavesTheDocumentsFolderAlone) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* name;
    bool with_file;
    bool first_run;
  } cases[] = {{"a file, first start allowed", true, true}, {"no file, scripted", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    std::vector<std::string> args;
    if (c.with_file) args.push_back(copy_corpus(run, "pdfjs/tracemonkey.pdf", "A.pdf"));
    std::vector<std::pair<std::string, std::string>> env = {{"VELO_STATE_OUT", run.path("state.json")}};
    if (c.first_run) env.push_back({"VELO_FIRST_RUN", run.path("first.txt")});
    run.go(args, env, 1);
    ASSERT_EQ(run.status, 0) << run.report();
    const JsonValue s = read_json(run.path("state.json"));
    EXPECT_EQ(at(s, "doc_path").text, c.with_file ? run.path("A.pdf") : std::string()) << run.report();
    EXPECT_FALSE(std::filesystem::exists(run.path("Documents"))) << run.report();
  }
}

// A FIFO, an empty file and a folder named on the command line: the window comes up (nothing
// waits on the FIFO) and the alert's second line says why the file could not be read.
TEST(ShellX, AFileThatCannotBeReadSaysWhy) {
  REQUIRE_X();
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"pipe.pdf", "It is not a regular file (a pipe, a socket or a device)."},
      {"empty.pdf", "The file is empty."},
      {"folder.pdf", "It is a folder, not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    const std::string target = run.path(c.name);
    if (std::string(c.name) == "pipe.pdf") {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    }
    if (std::string(c.name) == "empty.pdf") testshell::spit(target, "");
    if (std::string(c.name) == "folder.pdf") ::mkdir(target.c_str(), 0700);
    run.go({c.name}, {{"VELO_QUIT_AFTER_MS", "3000"}, {"VELO_NO_SINGLE_INSTANCE", "1"}}, 1, "[]");
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    const std::string want = std::string("Could not open this file: The file \xE2\x80\x9C") + c.name +
                             "\xE2\x80\x9D could not be read.\n" + c.reason;
    EXPECT_NE(at(run.result, "stderr").text.find(want), std::string::npos) << run.report();
  }
}
