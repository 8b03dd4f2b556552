// The apply step in process: its argument grammar, the checks made before anything is touched,
// the copy with roll-back (an injected copy fails where a disk would), the wait for the old
// program and the relaunch. Hashes in the manifests come from sha256sum.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "services/updater/apply.h"
#include "services/updater/state.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testshell::slurp;
using testshell::spit;

// Hashes with the system's tool instead of the updater's own code, so that a mistake there cannot
// agree with itself. The digest is the first 64 characters of the output; the file name follows
// it.
std::string sha256sum(const std::string& path) {
  const std::string out = testshell::capture("sha256sum " + testshell::q(path));
  return out.substr(0, 64);
}

// The members are public because the arrange functions below reach them through an ApplyStep
// reference, which protected access would not allow from a test's derived class.
class ApplyStep : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = testshell::temp_dir("velo-upd-apply");
    // Points the data folder into the temporary one, so that the updates folder and apply.log are
    // the test's own.
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", root_ + "/data");
    updates_ = root_ + "/data/velomark/updates";
    staging_ = updates_ + "/staging-26.15";
    app_ = root_ + "/app";
    fs::create_directories(staging_);
    fs::create_directories(app_);
  }
  void TearDown() override {
    // Destroyed here and not left to the next assignment: a test that calls TearDown and SetUp in
    // a loop would otherwise build the new guard while the old one was still alive.
    data_.reset();
    testshell::remove_dir(root_);
  }

  // Staged files with their manifest; mode 0755 for names starting "velomark" or "bin/".
  void stage(const std::map<std::string, std::string>& files) {
    std::string listed;
    for (const auto& [name, bytes] : files) {
      const std::string path = staging_ + "/" + name;
      fs::create_directories(fs::path(path).parent_path());
      spit(path, bytes);
      fs::permissions(path,
                      name.rfind("velomark", 0) == 0 || name.rfind("bin/", 0) == 0 ? fs::perms(0755) : fs::perms(0644));
      // Names go into the JSON unescaped, so they must not hold quotes or backslashes.
      listed += std::string(listed.empty() ? "" : ",") + "\"" + name + "\":\"" + sha256sum(path) + "\"";
    }
    // Written last, once all hashes are known; the manifest does not list itself.
    spit(staging_ + "/velomark-update.json", "{\"version\":\"26.15\",\"build\":\"18\",\"files\":{" + listed + "}}");
  }
  void install(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
      fs::create_directories(fs::path(app_ + "/" + name).parent_path());
      // No mode is set here, so an installed file gets the default one and a later 0755 must have
      // come from the update.
      spit(app_ + "/" + name, bytes);
    }
  }
  std::vector<std::string> log_lines(const std::string& name = "apply.log") {
    std::vector<std::string> lines;
    const std::string text = slurp(updates_ + "/" + name);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      // A last line without its CRLF is left out, so only completed log lines are compared.
      if (end == std::string::npos) break;
      // The time stamp and its separator take 21 characters, and a line has to be at least that
      // long.
      lines.push_back(text.substr(start + 21, end - start - 21));  // after the time stamp
      start = end + 2;
    }
    return lines;
  }
  // Gives a folder as sorted text, "name/" for a folder and "name=content" for a file, so that one
  // comparison finds changed bytes as well as stray files.
  std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      out.push_back(e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : "=" + slurp(e.path())));
    // Directory iteration has no fixed order, so the entries are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_, updates_, staging_, app_;
  std::unique_ptr<testenv::ScopedEnv> data_;
};

TEST(ApplyArguments, Grammar) {
  struct Case {
    std::vector<const char*> argv;
    bool valid;
    veloupdate::ApplyArgs args;
  };
  // The switch may stand anywhere after index 0 and needs three more arguments, of which staging
  // and app folder must not be empty. The pid is read leniently: " +7x" gives 7, "" gives 0, and
  // both "-1" and a number too large give 0xFFFFFFFF. Anything after the document is ignored.
  const Case cases[] = {
      {{"velomark", "--apply-update", "/s", "42", "/app"}, true, {"/s", 42, "/app", ""}},
      {{"velomark", "--apply-update", "/s", "42", "/app", "/d.pdf", "extra"}, true, {"/s", 42, "/app", "/d.pdf"}},
      {{"velomark", "doc.pdf", "--apply-update", "/s", " +7x", "/app"}, true, {"/s", 7, "/app", ""}},
      {{"velomark", "--apply-update", "/s", "", "/app"}, true, {"/s", 0, "/app", ""}},
      {{"velomark", "--apply-update", "/s", "99999999999", "/app"}, true, {"/s", 0xFFFFFFFFu, "/app", ""}},
      {{"velomark", "--apply-update", "/s", "-1", "/app"}, true, {"/s", 0xFFFFFFFFu, "/app", ""}},
      {{"velomark", "--apply-update", "/s", "42"}, false, {}},
      {{"velomark", "--apply-update", "", "42", "/app"}, false, {}},
      {{"velomark", "--apply-update", "/s", "42", ""}, false, {}},
      {{"velomark", "--APPLY-UPDATE", "/s", "42", "/app"}, false, {}},
      {{"--apply-update", "/s", "42", "/app"}, false, {}},  // index 0 is the program
  };
  for (const Case& c : cases) {
    veloupdate::ApplyArgs got;
    ASSERT_EQ(veloupdate::parse_apply_update_args(static_cast<int>(c.argv.size()), c.argv.data(), &got), c.valid)
        << c.argv.size() << " " << c.argv.back();
    if (!c.valid) continue;
    EXPECT_EQ(got.staging, c.args.staging);
    EXPECT_EQ(got.pid, c.args.pid) << c.argv[3];
    EXPECT_EQ(got.app_dir, c.args.app_dir);
    EXPECT_EQ(got.document, c.args.document);
  }
  // Starts at 5, a value the call would have no reason to write, to show that an ordinary command
  // line leaves the code untouched.
  int code = 5;
  const char* plain[] = {"velomark", "--mcp-stdio"};
  EXPECT_FALSE(veloupdate::handle_command_line(2, plain, &code));
  EXPECT_EQ(code, 5);
}

TEST_F(ApplyStep, CopiesInOrderAndLeavesNoSetAsideFiles) {
  install({{"velomark", "old program"}, {"lib/a.so", "old a"}});
  stage({{"velomark", "new program"}, {"lib/a.so", "new a"}, {"share/new/b.txt", "new b"}});
  veloupdate::ApplyOptions options;
  options.log = veloupdate::log_apply_line;
  std::string error;
  ASSERT_TRUE(veloupdate::apply_staged_update(staging_, app_, options, &error)) << error;
  // The whole tree is compared, so a leftover .bak file or an installed copy of the manifest would
  // fail here.
  EXPECT_EQ(tree(app_), (std::vector<std::string>{"lib/", "lib/a.so=new a", "share/", "share/new/",
                                                  "share/new/b.txt=new b", "velomark=new program"}));
  // The mode comes from the staged file, as install() does not make the old program executable.
  EXPECT_EQ(testshell::mode_of(app_ + "/velomark"), 0755u);
  EXPECT_EQ(testshell::mode_of(app_ + "/share/new/b.txt"), 0644u);
  // The program itself is replaced last, after the files it goes with.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"replaced lib/a.so", "replaced share/new/b.txt", "replaced velomark",
                                                   "done: 3 files"}));
}

TEST_F(ApplyStep, AFailedCopyPutsEverythingBack) {
  install({{"a", "old a"}, {"b", "old b"}, {"c", "old c"}});
  // "c" will fail with two files already replaced and three still to come, so the test covers both
  // undoing and stopping.
  stage({{"a", "new a"}, {"b", "new b"}, {"c", "new c"}, {"d", "new d"}, {"e", "new e"}, {"velomark", "p"}});
  const std::vector<std::string> before = tree(app_);
  veloupdate::ApplyOptions options;
  options.log = veloupdate::log_apply_line;
  std::vector<std::string> asked;
  options.copy_file = [&](const std::string& from, const std::string& to, std::string* why) {
    // The destination is recorded under its final name, which shows that the copy goes straight to
    // the place of the old file.
    asked.push_back(fs::path(to).filename().string());
    if (fs::path(from).filename() == "c") {
      // Leaves a partial file behind, so the roll-back has to replace what is at the destination,
      // not merely fill a gap.
      spit(to, "half");  // a copy that failed after it began writing
      *why = "disk full";
      return false;
    }
    // The other files are really copied, so there is something to put back.
    return veloupdate::copy_file_with_retry(from, to, why);
  };
  std::string error;
  ASSERT_FALSE(veloupdate::apply_staged_update(staging_, app_, options, &error));
  EXPECT_EQ(error, "could not copy c: disk full");
  // Nothing after "c" is tried, and restoring does not go through this hook, or more names would
  // follow.
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tree(app_), before);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"replaced a", "replaced b",
                                                   "FAILED: could not copy c: disk full \xE2\x80\x94 restoring the "
                                                   "previous version"}));
}

TEST_F(ApplyStep, AnEmptyStagingFolderTouchesNothing) {
  install({{"velomark", "old"}});
  veloupdate::ApplyOptions options;
  options.log = veloupdate::log_apply_line;
  std::string error;
  // The folder exists but holds nothing. The missing folder below is refused as well, and neither
  // attempt writes a log line.
  EXPECT_FALSE(veloupdate::apply_staged_update(staging_, app_, options, &error));
  EXPECT_EQ(error, "the staging folder is empty");
  EXPECT_FALSE(veloupdate::apply_staged_update(root_ + "/missing", app_, options, &error));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(tree(app_), std::vector<std::string>{"velomark=old"});
}

TEST_F(ApplyStep, ChecksBeforeTouchingAnything) {
  struct Case {
    const char* name;
    // Changes one thing, on disk or in the request, in a set-up that would otherwise be accepted,
    // so the reason can only come from that change.
    std::function<void(ApplyStep&, veloupdate::ApplyArgs&)> arrange;
    const char* reason;  // empty: accepted
  };
  const Case cases[] = {
      {"a proper request", [](ApplyStep&, veloupdate::ApplyArgs&) {}, ""},
      {"staging with a trailing slash", [](ApplyStep& t, veloupdate::ApplyArgs& a) { a.staging = t.staging_ + "/"; },
       ""},
      {"staging elsewhere",
       [](ApplyStep& t, veloupdate::ApplyArgs& a) {
         // The folder keeps a valid name and only its parent is wrong.
         fs::rename(t.staging_, t.root_ + "/staging-26.15");
         a.staging = t.root_ + "/staging-26.15";
       },
       "the staging folder is not in the updates folder"},
      {"staging through a link",
       [](ApplyStep& t, veloupdate::ApplyArgs& a) {
         // Both the name and the place look right, but the entry is a link to a folder outside, so
         // the check has to look beyond the path's text.
         fs::rename(t.staging_, t.root_ + "/elsewhere");
         fs::create_directory_symlink(t.root_ + "/elsewhere", t.updates_ + "/staging-26.16");
         a.staging = t.updates_ + "/staging-26.16";
       },
       "the staging folder is not in the updates folder"},
      {"staging named otherwise",
       [](ApplyStep& t, veloupdate::ApplyArgs& a) {
         // The place is right here; what is missing is the "staging-" at the start of the name.
         fs::rename(t.staging_, t.updates_ + "/other");
         a.staging = t.updates_ + "/other";
       },
       "the staging folder is not in the updates folder"},
      {"staging climbing out",
       [](ApplyStep& t, veloupdate::ApplyArgs& a) { a.staging = t.updates_ + "/staging-26.15/.."; },
       "the staging folder is not in the updates folder"},
      {"relative staging", [](ApplyStep&, veloupdate::ApplyArgs& a) { a.staging = "staging-26.15"; },
       "the staging folder is not in the updates folder"},
      {"no program installed", [](ApplyStep& t, veloupdate::ApplyArgs&) { fs::remove(t.app_ + "/velomark"); },
       "the installation folder holds no velomark program"},
      {"the program a link",
       [](ApplyStep& t, veloupdate::ApplyArgs&) {
         // The link leads to a real file, yet it is refused: the program itself must be a regular
         // file in the installation folder.
         fs::rename(t.app_ + "/velomark", t.root_ + "/real");
         fs::create_symlink(t.root_ + "/real", t.app_ + "/velomark");
       },
       "the installation folder holds no velomark program"},
      {"a tampered staged file", [](ApplyStep& t, veloupdate::ApplyArgs&) { spit(t.staging_ + "/lib/a.so", "evil"); },
       "lib/a.so does not match the version manifest"},
      {"a staged file the manifest lacks",
       [](ApplyStep& t, veloupdate::ApplyArgs&) { spit(t.staging_ + "/extra", "x"); },
       "extra is not in the version manifest"},
      {"a listed file missing", [](ApplyStep& t, veloupdate::ApplyArgs&) { fs::remove(t.staging_ + "/lib/a.so"); },
       "lib/a.so is missing from the package"},
      {"a link among the staged files",
       [](ApplyStep& t, veloupdate::ApplyArgs&) { fs::create_symlink("/etc/passwd", t.staging_ + "/lib/p"); },
       "the staging folder holds a link: lib/p"},
      {"no manifest", [](ApplyStep& t, veloupdate::ApplyArgs&) { fs::remove(t.staging_ + "/velomark-update.json"); },
       "the package has no version manifest"},
  };
  for (const Case& c : cases) {
    // Each case changes files, so it gets a fresh folder. The framework's own SetUp ran before the
    // loop, and its TearDown will clean up after the last case.
    TearDown();
    SetUp();
    install({{"velomark", "old"}});
    stage({{"velomark", "new"}, {"lib/a.so", "a"}});
    // Built only after SetUp, because the paths change with every new temporary folder.
    veloupdate::ApplyArgs args{staging_, 0, app_, ""};
    c.arrange(*this, args);
    // Preset so that the accepted cases also prove that the reason is cleared rather than left
    // alone.
    std::string reason = "unset";
    EXPECT_EQ(veloupdate::check_apply_request(args, updates_, &reason), *c.reason == 0) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// Starts a copy of a program as APP/velomark, so that its /proc/PID/exe is the installed one.
pid_t start_as_installed(const std::string& app, const char* program, const char* argument) {
  // A copy and not a link, because /proc/PID/exe names the resolved file and would show the
  // program's original place.
  fs::copy_file(program, app + "/velomark", fs::copy_options::overwrite_existing);
  fs::permissions(app + "/velomark", fs::perms(0755));
  const std::string path = app + "/velomark";
  // posix_spawn takes pointers to non-const char but does not change the strings, which makes the
  // casts harmless.
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument), nullptr};
  pid_t pid = 0;
  // Returns 0 when nothing was started; callers check for a positive pid before they wait for it
  // or kill it.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

TEST_F(ApplyStep, RunInstallsWaitsForTheOldProgramAndRelaunches) {
  // Long enough to be running still when the update starts, and short enough to end by itself
  // during the wait.
  const pid_t old = start_as_installed(app_, "/bin/sleep", "0.3");
  ASSERT_GT(old, 0);
  stage({{"velomark", "new program"}});
  spit(updates_ + "/update-26.15.zip", "package");
  std::vector<std::string> relaunched;
  veloupdate::ApplyEnvironment env;
  // Only records the call: the installed "program" is plain text and could not be started.
  env.relaunch = [&](const std::string& app, const std::string& doc) { relaunched = {app, doc}; };
  env.alert = [](const std::string& title, const std::string& text) { ADD_FAILURE() << title << ": " << text; };
  const veloupdate::ApplyArgs args{staging_, static_cast<std::uint32_t>(old), app_, "/docs/a b.pdf"};
  // The old program is reaped only after this call, so it stays a zombie when it ends; the wait
  // has to take that as an exit.
  EXPECT_EQ(veloupdate::run_apply_update(args, env), 0);
  waitpid(old, nullptr, 0);
  EXPECT_EQ(slurp(app_ + "/velomark"), "new program");
  // After a success the staging folder, the downloaded package and the set-aside program are all
  // gone.
  EXPECT_FALSE(fs::exists(staging_));
  EXPECT_FALSE(fs::exists(updates_ + "/update-26.15.zip"));
  EXPECT_FALSE(fs::exists(app_ + "/velomark.bak"));
  EXPECT_EQ(relaunched, (std::vector<std::string>{app_, "/docs/a b.pdf"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"apply-update: staging=" + staging_ + " pid=" + std::to_string(old) +
                                                       " appdir=" + app_ + " doc=/docs/a b.pdf",
                                                   "replaced velomark", "done: 1 files",
                                                   "installed; relaunching " + app_ + "/velomark"}));
}

TEST_F(ApplyStep, RunRefusesAProcessThatIsNotTheInstalledProgram) {
  install({{"velomark", "old"}});
  stage({{"velomark", "new"}});
  std::vector<std::string> alerts;
  bool relaunched = false;
  veloupdate::ApplyEnvironment env;
  env.relaunch = [&](const std::string&, const std::string&) { relaunched = true; };
  env.alert = [&](const std::string& title, const std::string& text) { alerts = {title, text}; };
  // The test's own process is alive, but its executable is not APP/velomark. Such a pid has to be
  // refused at once, not waited for.
  const std::uint32_t self = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(veloupdate::run_apply_update({staging_, self, app_, ""}, env), 1);
  EXPECT_FALSE(relaunched);
  EXPECT_EQ(slurp(app_ + "/velomark"), "old");
  // A refusal leaves the staged files where they are.
  EXPECT_TRUE(fs::exists(staging_ + "/velomark"));
  const std::string why = "process " + std::to_string(self) + " is not the installed velomark";
  EXPECT_EQ(alerts, (std::vector<std::string>{"Velomark Update", "The update was not installed: " + why}));
  // Checked fatally, since the next line reads the second entry.
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(log_lines()[1], "refused: " + why);
}

TEST_F(ApplyStep, RunGivesUpWhenTheOldProgramKeepsRunning) {
  // Thirty seconds far outlast the 200 ms wait set below, so the old program is certain to be
  // running still.
  const pid_t old = start_as_installed(app_, "/bin/sleep", "30");
  ASSERT_GT(old, 0);
  stage({{"velomark", "new"}});
  std::vector<std::string> alerts;
  bool relaunched = false;
  veloupdate::ApplyEnvironment env;
  env.wait_ms = 200;
  env.relaunch = [&](const std::string&, const std::string&) { relaunched = true; };
  env.alert = [&](const std::string&, const std::string& text) { alerts.push_back(text); };
  EXPECT_EQ(veloupdate::run_apply_update({staging_, static_cast<std::uint32_t>(old), app_, ""}, env), 1);
  // Ended and reaped before the checks, so that a failing one cannot leave the process behind in a
  // folder about to be removed.
  kill(old, SIGKILL);
  waitpid(old, nullptr, 0);
  EXPECT_FALSE(relaunched);
  // The installed file is still the copy of sleep; comparing digests avoids printing a binary when
  // the check fails.
  EXPECT_EQ(sha256sum(app_ + "/velomark"), sha256sum("/bin/sleep"));
  EXPECT_EQ(alerts, std::vector<std::string>{"Velomark is still running, so the update was not installed. Quit "
                                             "Velomark and check for updates again."});
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(log_lines()[1], "the app did not exit within 60 s: giving up");
}

TEST_F(ApplyStep, RelaunchPassesOnlyAnAbsoluteDocument) {
  const std::string out = root_ + "/relaunched";
  spit(app_ + "/velomark",
       "#!/bin/sh\nprintf '%s|' \"$(pwd)\" \"$@\" > " + out + ".tmp && mv " + out + ".tmp " + out + "\n");
  fs::permissions(app_ + "/velomark", fs::perms(0755));
  struct Case {
    const char* document;
    std::string seen;
  };
  // Only a path starting with "/" is handed on. This also keeps a document called "--mcp-stdio"
  // from reaching the new program as a switch. Each case expects the program to run in the
  // installation folder.
  const Case cases[] = {
      {"/docs/a b.pdf", app_ + "|/docs/a b.pdf|"},
      {"relative.pdf", app_ + "|"},
      {"--mcp-stdio", app_ + "|"},
      {"", app_ + "|"},
  };
  for (const Case& c : cases) {
    // Without this the file of the case before would end the wait at once and be compared in place
    // of the new one.
    fs::remove(out);
    veloupdate::relaunch_app(app_, c.document);
    // The relaunched program runs on its own: its file is renamed into place once written (a
    // minute only turns a hang into a failure).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script ends no line, so the content is compared exactly, including the space inside "a
    // b.pdf", which must arrive as one argument.
    EXPECT_EQ(slurp(out), c.seen) << c.document;
  }
}

}  // namespace
