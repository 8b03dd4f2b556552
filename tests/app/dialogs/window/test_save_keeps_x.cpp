// What a save from the real velomark keeps of the file it writes over, under a window manager
// and driven by real key presses (xdotool), with no answer variable: the file's access list,
// its user attribute, its mode and owner, and its other name; and what the window does with what
// killed saves left beside a file it opens: a dead save's temporary file goes, a live one's
// stays, and a complete copy of the last save is offered, on the screen. Referees: getfacl,
// getfattr, setpriv, pdfinfo and the program's dialog dump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/json_file.h"
#include "common/shell.h"
#include "dialog_run.h"
#include "foundation/json.h"

namespace fs = std::filesystem;
using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_TOOLS() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "xprop", "pdfinfo", "/usr/bin/python3")

const std::string kDash = " \xE2\x80\x94 Velomark";

using dialogrun::q;
using dialogrun::sample_pdf;
using dialogrun::wait;

// One run of the program under openbox, in a folder others may read (the users the tests become).
struct XRun : dialogrun::XRun {
  XRun() : dialogrun::XRun("velo-keeps") {
    fs::permissions(dir, fs::perms(0755));
    wm = "openbox";
  }
};



int shell_status(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool run_ok(const std::string& cmd) { return shell_status(cmd + " >/dev/null 2>&1") == 0; }

std::string access_list_of(const std::string& f) { return testshell::capture("getfacl -p --omit-header " + testshell::q(f) + " 2>&1"); }
std::string attributes_of(const std::string& f) {
  return testshell::capture("getfattr -d -m - --absolute-names " + testshell::q(f) + " 2>&1 | grep -v '^security\\.selinux'");
}

std::vector<std::string> hidden_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> texts(const JsonValue& list) {
  std::vector<std::string> out;
  for (const JsonValue& item : list.items) out.push_back(item.text);
  return out;
}

}  // namespace

// Ctrl+S after a turned page keeps what the file had: its access list (a user given write
// access, a mask narrower than the group), its user attribute, its mode and owner; a member of
// the file's group who was not given write access still may not write it. A file with a second
// name is written in place: the other name sees the turned page.
TEST(SaveKeepsX, CtrlSKeepsTheAccessListAttributesModeOwnerAndOtherName) {
  REQUIRE_TOOLS();
  VELO_REQUIRE_TOOLS("setfacl", "getfacl", "setfattr", "getfattr");
  struct Case {
    const char* name;
    mode_t mode;
    const char* list;
    bool linked;
  };
  const Case cases[] = {{"0644, a user given write access", 0644, "u:daemon:rw", false},
                        {"0664, a mask narrower than the group", 0664, "u:daemon:rw,m::r", false},
                        {"a second name", 0644, "u:daemon:rw", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    const std::string doc = run.path("doc.pdf"), other = run.path("other name.pdf");
    testshell::spit(doc, testshell::slurp(sample_pdf()));
    ::chmod(doc.c_str(), c.mode);
    if (!run_ok("setfacl -m " + std::string(c.list) + " " + testshell::q(doc)) ||
        !run_ok("setfattr -n user.origin -v tracemonkey " + testshell::q(doc)))
      GTEST_SKIP() << "the temporary folder's file system takes no access lists or attributes";
    if (c.linked) fs::create_hard_link(doc, other);
    const std::string acl = access_list_of(doc), attributes = attributes_of(doc);
    struct stat before {};
    ASSERT_EQ(::stat(doc.c_str(), &before), 0);
    const int pages = std::max<int>(1, int(testshell::rotations(doc, 99).size()));
    std::vector<int> turned = testshell::rotations(doc, pages);
    turned[0] = (turned[0] + 90) % 360;

    // The turned page makes the document modified (the bullet); the save takes the bullet away.
    const std::string modified = "\xE2\x80\xA2 doc.pdf" + kDash, saved = "doc.pdf" + kDash;
    run.go({doc}, {{"VELO_ROTATE_PAGE", "1"}},
           "[{\"wait_window\":" + q(modified) + "},{\"focus\":" + q(modified) + "},{\"key\":\"ctrl+s\"}," +
               "{\"wait_window\":" + q(saved) + "},{\"quit\":true}]");
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();

    EXPECT_EQ(testshell::rotations(doc, pages), turned) << run.report();
    EXPECT_EQ(access_list_of(doc), acl);
    EXPECT_EQ(attributes_of(doc), attributes);
    struct stat after {};
    ASSERT_EQ(::stat(doc.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(hidden_names(run.dir), std::vector<std::string>{});
    if (c.linked) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(testshell::slurp(other), testshell::slurp(doc));
    }
    if (::geteuid() == 0 && testshell::tool_exists("setpriv")) {
      const std::string append = " sh -c 'printf x >> \"$0\"' " + testshell::q(doc);
      EXPECT_FALSE(run_ok("setpriv --reuid=nobody --regid=" + std::to_string(after.st_gid) + " --clear-groups" + append));
      EXPECT_EQ(run_ok("setpriv --reuid=daemon --regid=daemon --clear-groups" + append), std::string(c.list) == "u:daemon:rw");
    }
  }
}

// A save of a file with a second name stopped while it copied the new version in leaves the
// complete new version beside it. Opening the file asks, on the screen: Restore writes it into
// the file under both names; Open As It Is keeps the file as it is and the copy beside it. The
// same open removes a dead save's temporary file and leaves a live save's.
TEST(SaveKeepsX, OpeningAFileOffersTheCompleteCopyOfAStoppedSaveAndSweepsDeadLeftovers) {
  REQUIRE_TOOLS();
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "Restore" : "Open As It Is");
    XRun run;
    const std::string doc = run.path("doc.pdf"), other = run.path("other name.pdf"), dump = run.path("dialog.json");
    const std::string script = run.path("rotate.json"), new_version = run.path("new.pdf");
    testshell::spit(script, R"([{"op":"rotate-pages","pages":[1],"degrees":90}])");
    const std::string velotool = std::string("'") + VELOTOOL_PATH + "' ";
    ASSERT_TRUE(run_ok(velotool + "edit " + testshell::q(sample_pdf()) + " " + testshell::q(script) + " -o " +
                       testshell::q(new_version)));
    // Stopped at each moment of the save in turn until one leaves the complete copy.
    std::string copy;
    for (int k = 1; k <= 40 && copy.empty(); ++k) {
      testshell::spit(doc, testshell::slurp(sample_pdf()));
      if (!fs::exists(other)) fs::create_hard_link(doc, other);
      ASSERT_EQ(shell_status("VELO_TEST_KILL_SAVE_AT=" + std::to_string(k) + " exec " + velotool + "edit " +
                             testshell::q(doc) + " " + testshell::q(script) + " -o " + testshell::q(doc) +
                             " >/dev/null 2>&1"),
                128 + SIGKILL);
      for (const std::string& name : hidden_names(run.dir))
        if (name.find(".velo-saved-") != std::string::npos) copy = run.path("") + name;
      if (copy.empty())
        for (const std::string& name : hidden_names(run.dir)) fs::remove(run.path("") + name);
    }
    ASSERT_FALSE(copy.empty()) << "no moment of the save left a complete copy";
    const std::string now = testshell::slurp(doc);
    // A dead save's half-written file of the same document, and a live one's (this test's own
    // process number).
    ASSERT_EQ(shell_status("VELO_TEST_KILL_SAVE_AT=2 exec " + velotool + "edit " + testshell::q(doc) + " " +
                           testshell::q(script) + " -o " + testshell::q(doc) + " >/dev/null 2>&1"),
              128 + SIGKILL);
    ASSERT_EQ(hidden_names(run.dir).size(), 2u);
    const std::string live = ".doc.pdf.velo-save-" + std::to_string(::getpid()) + "-Ab12cD";
    testshell::spit(run.path("") + live, "a save under way");

    const std::string main = "doc.pdf" + kDash;
    std::string steps = "[" + wait(dump, "A complete copy of your last save was found") + ",{\"record\":" + q(dump) +
                        ",\"as\":\"offer\"},{\"focus\":\"Velomark\"},{\"key\":" + q(restore ? "Return" : "Escape") +
                        "},{\"wait_window\":" + q(main) + "},{\"quit\":true}]";
    run.go({doc}, {}, steps);
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    const JsonValue& offer = run.record("offer");
    EXPECT_EQ(at(offer, "title").text, "Velomark") << run.report();
    EXPECT_EQ(at(offer, "message").text,
              "A complete copy of your last save was found: \xE2\x80\x9C" "doc.pdf\xE2\x80\x9D was being written when "
              "that save was stopped, so the file may hold only part of it.")
        << run.report();
    EXPECT_NE(at(offer, "informative").text.find("Restore writes the complete copy into the file"), std::string::npos);
    const std::vector<std::string> buttons = texts(at(offer, "buttons"));
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Restore"), buttons.end()) << run.report();
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Open As It Is"), buttons.end()) << run.report();

    if (restore) {
      EXPECT_EQ(testshell::slurp(doc), testshell::slurp(new_version));
      EXPECT_EQ(testshell::slurp(other), testshell::slurp(new_version));
      EXPECT_EQ(hidden_names(run.dir), std::vector<std::string>{live});
    } else {
      EXPECT_EQ(testshell::slurp(doc), now);
      std::vector<std::string> want = {live, fs::path(copy).filename().string()};
      std::sort(want.begin(), want.end());
      EXPECT_EQ(hidden_names(run.dir), want);
    }
  }
}
