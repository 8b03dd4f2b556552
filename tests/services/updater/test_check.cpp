// The check's decisions and texts, the staging sheet, the clean-up and the hand-off, headless:
// the window's callbacks are filled by the test and record what the updater asks of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/settings.h"
#include "services/updater/check.h"
#include "services/updater/handoff.h"
#include "services/updater/package.h"
#include "services/updater/staging.h"
#include "services/updater/state.h"

namespace {

namespace fs = std::filesystem;
using veloupdate::AppcastItem;
using veloupdate::AutoCheck;

struct Shown {
  std::string kind;  // alert, confirm, notes, post
  std::string title, message, informative, ok_label;
  std::string notes;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

class UpdaterUiTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = testshell::temp_dir("velo-upd-ui");
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", root_ + "/data");
    settings_set_config_home_for_testing(root_ + "/config");
    veloupdate::UpdaterUi& ui = veloupdate::updater_ui();
    ui.post = [this](veloupdate::WindowId, std::uint64_t w, std::int64_t l) {
      Shown s;
      s.kind = "post";
      s.wparam = w;
      s.lparam = l;
      shown_.push_back(s);
    };
    ui.alert = [this](veloupdate::WindowId, const std::string& title, const std::string& text) {
      shown_.push_back({"alert", title, text, "", "", "", 0, 0});
    };
    ui.confirm = [this](veloupdate::WindowId, const veloupdate::ConfirmRequest& r, std::function<void(bool)> done) {
      shown_.push_back({"confirm", r.title, r.message, r.informative, r.ok_label, "", 0, 0});
      answers_.push_back(std::move(done));
    };
  }
  void TearDown() override {
    veloupdate::updater_ui() = {};
    veloupdate::set_hooks({});
    veloupdate::staging_busy = false;
    veloupdate::sheet_shown = false;
    settings_set_config_home_for_testing({});
    data_.reset();
    testshell::remove_dir(root_);
  }
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    const std::string text = testshell::slurp(veloupdate::updates_folder() + "/updater.log");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at + 21, end - at - 21));
      at = end + 2;
    }
    return lines;
  }
  void finish_check(bool ok, std::vector<AppcastItem> items, bool manual, const std::string& error = "") {
    {
      std::lock_guard<std::mutex> lock(veloupdate::updater_mutex);
      veloupdate::check_result = {ok, error, std::move(items)};
    }
    veloupdate::on_message(1, 1, manual ? 1 : 0);
  }

  std::string root_;
  std::unique_ptr<testenv::ScopedEnv> data_;
  std::vector<Shown> shown_;
  std::vector<std::function<void(bool)>> answers_;
};

AppcastItem newer_item() {
  AppcastItem i;
  i.version = "18";
  i.short_version = "26.15";
  i.os = "linux";
  i.url = "https://u/update-26.15.zip";
  i.length = 1048576;
  return i;
}

TEST(UpdateCheck, AutomaticCheckRules) {
  struct Case {
    const char* name;
    bool launched_before;
    int setting;
    bool key;
    long long since;  // seconds since the last successful read
    bool staging;
    AutoCheck want;
  };
  const Case cases[] = {
      {"first launch ever", false, -1, true, 10000, false, AutoCheck::first_launch},
      {"unset counts as on", true, -1, true, 10000, false, AutoCheck::run},
      {"switched off", true, 0, true, 10000, false, AutoCheck::switched_off},
      {"no update key", true, 1, false, 10000, false, AutoCheck::no_key},
      {"599 seconds ago", true, 1, true, 599, false, AutoCheck::too_soon},
      {"600 seconds ago", true, 1, true, 600, false, AutoCheck::run},
      {"a last check in the future", true, 1, true, -86400 * 365, false, AutoCheck::run},
      {"while staging", true, 1, true, 600, true, AutoCheck::staging},
  };
  const long long now = 1772701623;
  for (const Case& c : cases)
    EXPECT_EQ(veloupdate::auto_check_decision(c.launched_before, c.setting, c.key, now - c.since, now, c.staging),
              c.want)
        << c.name;
}

TEST_F(UpdaterUiTest, FirstLaunchesAndTheSwitch) {
  if (!veloupdate::update_public_key().empty()) GTEST_SKIP() << "this build carries an update key";
  veloupdate::auto_check(1);
  EXPECT_EQ(settings_read_string("velo_update_launched_before", ""), "1");
  EXPECT_EQ(settings_read_string("velo_auto_check_updates", ""), "");
  veloupdate::auto_check(1);
  EXPECT_EQ(settings_read_string("velo_auto_check_updates", ""), "1");
  // This build has no update key: the check is skipped and says why.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"automatic check skipped: This build has no update key: updates are "
                                                  "disabled."});
  EXPECT_FALSE(veloupdate::check_busy);
  EXPECT_TRUE(shown_.empty());
}

// A check asked for while an update is staging starts nothing: the run's sheet comes forward
// when it is shown.
TEST_F(UpdaterUiTest, ACheckWhileStagingBringsTheSheetForward) {
  int raised = 0;
  veloupdate::updater_ui().raise_progress = [&] { ++raised; };
  veloupdate::staging_busy = true;
  for (const bool shown : {true, false}) {
    raised = 0;
    veloupdate::sheet_shown = shown;
    veloupdate::check_for_updates(1, true);
    EXPECT_EQ(raised, shown ? 1 : 0);
    EXPECT_FALSE(veloupdate::check_busy);
    EXPECT_TRUE(shown_.empty());
  }
}

TEST_F(UpdaterUiTest, StartUpPostsTheCheckUnlessSplashIsOff) {
  struct Case {
    std::optional<std::string> no_splash;
    bool posted;
  };
  const Case cases[] = {{std::nullopt, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
  for (const Case& c : cases) {
    testenv::ScopedEnv splash("VELO_NO_SPLASH", c.no_splash);
    shown_.clear();
    veloupdate::post_start_check(1);
    EXPECT_EQ(shown_.size(), c.posted ? 1u : 0u) << c.no_splash.value_or("(unset)");
    if (c.posted) {
      EXPECT_EQ(shown_[0].wparam, 0u);
    }
  }
  shown_.clear();
  veloupdate::post_start_check(0);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(UpdaterUiTest, CheckResults) {
  if (!veloupdate::update_public_key().empty()) GTEST_SKIP() << "this build carries an update key";
  struct Case {
    const char* name;
    bool ok;
    std::vector<AppcastItem> items;
    bool manual;
    std::vector<std::string> alerts;
  };
  AppcastItem old = newer_item();
  old.version = "17";
  const Case cases[] = {
      {"manual, unreachable",
       false,
       {},
       true,
       {"Update Error!\n\nAn error occurred while retrieving update information. Please try again later.\n\n("
        "couldn't connect)"}},
      {"automatic, unreachable", false, {}, false, {}},
      {"manual, nothing newer",
       true,
       {old},
       true,
       {"You're up to date!\n\nVelomark 26.14 is currently the newest version available."}},
      {"automatic, nothing newer", true, {old}, false, {}},
      {"newer, no update key",
       true,
       {newer_item()},
       false,
       {"A new version of Velomark is available!\n\nVelomark 26.15 is now available \xE2\x80\x94 you have 26.14. "
        "Download size: 1.0 MB.\n\nThis build has no update key: updates are disabled."}},
  };
  for (const Case& c : cases) {
    shown_.clear();
    finish_check(c.ok, c.items, c.manual, "couldn't connect");
    std::vector<std::string> alerts;
    for (const Shown& s : shown_) {
      EXPECT_EQ(s.kind, "alert");
      EXPECT_EQ(s.title, "Velomark");
      alerts.push_back(s.message);
    }
    EXPECT_EQ(alerts, c.alerts) << c.name;
  }
  EXPECT_NE(settings_read_string("velo_update_last_check", "0"), "0");
  EXPECT_EQ(log_lines().back(), "update available but This build has no update key: updates are disabled.");
}

TEST(UpdateCheck, SizesAndAnnouncement) {
  struct Case {
    std::uint64_t length;
    const char* text;
  };
  const Case cases[] = {
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {10485760, "10 MB"},
      {511, "0 KB"},
      {512, "1 KB"},
      {10 * 1048576 - 1, "10.0 MB"},
      {15 * 1048576 + 524288, "16 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::size_text(c.length), c.text) << c.length;
  AppcastItem i = newer_item();
  i.length = 0;
  EXPECT_EQ(veloupdate::available_text(i), "Velomark 26.15 is now available \xE2\x80\x94 you have 26.14.");
}

TEST_F(UpdaterUiTest, TheOffer) {
  AppcastItem with_notes = newer_item();
  with_notes.description = "<ul><li>One</li><li>Two</li></ul>";
  veloupdate::NotesDialog seen;
  veloupdate::updater_ui().show_notes = [&](veloupdate::WindowId, const veloupdate::NotesDialog& d,
                                            std::function<void(bool)>) {
    seen = d;
    return true;
  };
  veloupdate::offer_update(1, with_notes, [](bool) {});
  EXPECT_EQ(seen.field_id, "release_notes");
  EXPECT_EQ(seen.field_label, "What\xE2\x80\x99s new:");
  EXPECT_EQ(seen.notes, "\xE2\x80\xA2 One\r\n\xE2\x80\xA2 Two");
  EXPECT_EQ(seen.rows, 8);
  EXPECT_EQ(seen.texts.message, "A new version of Velomark is available!");
  EXPECT_EQ(seen.texts.ok_label, "Install Update");
  EXPECT_EQ(seen.texts.cancel_label, "Later");
  EXPECT_TRUE(shown_.empty());

  // No dialog host took it: the plain question, without the notes.
  veloupdate::updater_ui().show_notes = [](veloupdate::WindowId, const veloupdate::NotesDialog&,
                                           std::function<void(bool)>) { return false; };
  bool answer = false;
  veloupdate::offer_update(1, with_notes, [&](bool yes) { answer = yes; });
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].informative,
            "Velomark 26.15 is now available \xE2\x80\x94 you have 26.14. Download size: 1.0 "
            "MB.\nWould you like to install it now?");
  answers_[0](true);
  EXPECT_TRUE(answer);

  AppcastItem linked = newer_item();
  linked.release_notes_link = "https://u/notes";
  veloupdate::offer_update(1, linked, [](bool) {});
  EXPECT_EQ(shown_.back().informative.substr(shown_.back().informative.size() - 32),
            "\n\nRelease notes: https://u/notes");
}

TEST_F(UpdaterUiTest, DecliningAndASecondAcceptance) {
  veloupdate::start_staging(1, newer_item(), false);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update 26.15 offered; Later"});
  veloupdate::staging_busy = true;  // a run in flight
  bool sheet = false;
  veloupdate::updater_ui().show_progress = [&](veloupdate::WindowId, const veloupdate::ProgressSheet&,
                                               std::function<void()>) { return sheet = true; };
  veloupdate::start_staging(1, newer_item(), true);
  EXPECT_FALSE(sheet);
  EXPECT_FALSE(veloupdate::worker_thread.joinable());
}

TEST_F(UpdaterUiTest, ProgressSheet) {
  std::function<void()> closed;
  veloupdate::ProgressSheet sheet;
  int dismissed = 0;
  veloupdate::updater_ui().show_progress = [&](veloupdate::WindowId, const veloupdate::ProgressSheet& s,
                                               std::function<void()> on_closed) {
    sheet = s;
    closed = std::move(on_closed);
    return true;
  };
  veloupdate::updater_ui().dismiss_progress = [&] {
    ++dismissed;
    closed();
  };
  veloupdate::staging_busy = true;
  veloupdate::cancel_requested = false;
  veloupdate::show_progress(1);
  EXPECT_TRUE(veloupdate::sheet_shown);
  EXPECT_EQ(sheet.title, "Velomark Update");
  EXPECT_EQ(sheet.message, "Downloading update\xE2\x80\xA6");
  EXPECT_EQ(sheet.cancel_label, "Cancel");
  EXPECT_EQ(sheet.progress_id, "update_progress");
  EXPECT_EQ(sheet.line_id, "update_progress_line");

  struct Case {
    int phase;
    std::uint64_t done, total;
    bool cancel;
    double value, maximum;
    const char* line;
  };
  const Case cases[] = {
      {0, 1500000, 3000000, false, 500, 1000, "1.5 MB of 3.0 MB"},
      {0, 1500000, 0, false, 0, 0, "1.5 MB"},
      {0, 10, 1000, true, 10, 1000, "Cancelling\xE2\x80\xA6"},
      {1, 10, 1000, false, 1000, 1000, "Verifying update\xE2\x80\xA6"},
      {2, 0, 0, false, 1000, 1000, "Extracting update\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    veloupdate::progress_phase = c.phase;
    veloupdate::bytes_done = c.done;
    veloupdate::bytes_total = c.total;
    veloupdate::cancel_requested = c.cancel;
    const veloupdate::ProgressView v = veloupdate::progress_view();
    EXPECT_EQ(v.value, c.value) << c.line;
    EXPECT_EQ(v.maximum, c.maximum) << c.line;
    EXPECT_EQ(v.line, c.line);
  }
  veloupdate::cancel_requested = false;

  // The user closes the sheet while the run is in flight: the download is cancelled.
  closed();
  EXPECT_TRUE(veloupdate::cancel_requested);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"download cancelled by the user (sheet)"});
  // Closed by the updater once the run is over: nothing more is logged.
  veloupdate::show_progress(1);
  veloupdate::staging_busy = false;
  veloupdate::close_progress();
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(veloupdate::sheet_shown);
  EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(UpdaterUiTest, StagingOutcomes) {
  struct Case {
    veloupdate::StageOutcome outcome;
    std::string kind;
    std::string text;
  };
  veloupdate::StageOutcome cancelled, failed, failed_bare, ok;
  cancelled.cancelled = true;
  failed.message = "The update is incomplete and will not be installed.";
  failed.detail = "downloaded 1 bytes, the appcast says 2";
  failed_bare.message = "The update package does not contain velomark and will not be installed.";
  ok.ok = true;
  ok.item = newer_item();
  const Case cases[] = {
      {cancelled, "", ""},
      {failed, "alert",
       "The update is incomplete and will not be installed.\n\n(downloaded 1 bytes, the appcast says 2)"},
      {failed_bare, "alert", "The update package does not contain velomark and will not be installed."},
      {ok, "confirm",
       "Velomark 26.15 has been downloaded and verified. Velomark will quit and relaunch with the new version."},
  };
  for (const Case& c : cases) {
    shown_.clear();
    {
      std::lock_guard<std::mutex> lock(veloupdate::updater_mutex);
      veloupdate::stage_outcome_slot = c.outcome;
    }
    veloupdate::on_message(1, 3, 0);
    if (c.kind.empty()) {
      EXPECT_TRUE(shown_.empty());
      continue;
    }
    ASSERT_EQ(shown_.size(), 1u) << c.text;
    EXPECT_EQ(shown_[0].kind, c.kind);
    EXPECT_EQ(c.kind == "alert" ? shown_[0].message : shown_[0].informative, c.text);
  }
  EXPECT_EQ(shown_[0].message, "Ready to Install");
  EXPECT_EQ(shown_[0].ok_label, "Install and Relaunch");
  answers_.back()(false);
  EXPECT_EQ(log_lines().back(), "install postponed by the user (Later)");

  // Unsaved work not dealt with: nothing is handed over.
  bool quit = false;
  veloupdate::set_hooks({[](std::function<void(bool)> go_on) { go_on(false); }, {}, [&] { quit = true; }});
  veloupdate::install_and_relaunch(1, ok);
  EXPECT_FALSE(quit);
  EXPECT_EQ(log_lines().back(), "install postponed: unsaved document");
}

TEST_F(UpdaterUiTest, CleanUpKeepsOnlyNewerUpdates) {
  const std::string u = root_ + "/data/velomark/updates";
  fs::create_directories(u);
  for (const char* f :
       {"update-18.zip", "update-17.zip", "update-26.14.msixbundle", "update-.zip", "apply", "other", "Update-10.zip"})
    testshell::spit(u + "/" + f, "x");
  for (const char* d : {"staging-26.15", "staging-26.13", "staging-"}) fs::create_directories(u + "/" + d + "/sub");
  veloupdate::clean_up_updates_folder();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(u)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Update-10.zip", "other", "staging-", "staging-26.15", "update-.zip",
                                            "update-18.zip", "updater.log"}));
  std::vector<std::string> lines = log_lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"cleaned up staging-26.13", "cleaned up update-17.zip",
                                             "cleaned up update-26.14.msixbundle"}));
}

TEST_F(UpdaterUiTest, HelperStartsWithTheRequest) {
  // The staged program records how it was started, standing in for the new velomark.
  veloupdate::StageOutcome outcome;
  outcome.staging_dir = root_ + "/data/velomark/updates/staging-26.15";
  fs::create_directories(outcome.staging_dir);
  const std::string mark = root_ + "/helper-args";
  testshell::spit(outcome.staging_dir + "/velomark",
                  "#!/bin/sh\nprintf '%s|' \"$(pwd)\" \"$@\" > " + mark + ".tmp && mv " + mark + ".tmp " + mark + "\n");
  fs::permissions(outcome.staging_dir + "/velomark", fs::perms(0755));
  std::string error;
  const int pid = veloupdate::start_update_helper(outcome, "/opt/velo mark", "/docs/a b.pdf", &error);
  ASSERT_GT(pid, 0) << error;
  waitpid(pid, nullptr, 0);
  const std::string helper = root_ + "/data/velomark/updates/apply";
  EXPECT_EQ(testshell::mode_of(helper), 0700u);
  EXPECT_EQ(testshell::slurp(mark), root_ + "/data/velomark/updates|--apply-update|" + outcome.staging_dir + "|" +
                                        std::to_string(getpid()) + "|/opt/velo mark|/docs/a b.pdf|");
  EXPECT_EQ(log_lines().back(), "helper started (pid " + std::to_string(pid) + "); quitting for the update");

  fs::remove(outcome.staging_dir + "/velomark");
  EXPECT_EQ(veloupdate::start_update_helper(outcome, "/opt/velo mark", "", &error), 0);
  EXPECT_EQ(error, "The update helper could not be prepared. The update was not installed.");
  EXPECT_EQ(log_lines().back().rfind("could not copy the helper: ", 0), 0u);
}

TEST_F(UpdaterUiTest, AnInstallationThatCannotBeWritten) {
  EXPECT_TRUE(veloupdate::folder_is_writable(root_));
  EXPECT_FALSE(fs::exists(root_ + "/.velo-write-probe"));
  EXPECT_FALSE(veloupdate::folder_is_writable(root_ + "/missing"));

  testenv::ScopedEnv home("HOME", root_);
  testenv::ScopedEnv config("XDG_CONFIG_HOME", root_ + "/config");
  veloupdate::StageOutcome outcome;
  outcome.item = newer_item();
  outcome.item.url = "https://u/dir/Velomark%2026.15.zip?sig=1";
  outcome.package_path = root_ + "/package.zip";
  testshell::spit(outcome.package_path, "package bytes");
  veloupdate::say_not_writable(1, outcome, "/opt/velomark");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].ok_label, "OK");
  EXPECT_EQ(shown_[0].informative,
            "The folder /opt/velomark isn\xE2\x80\x99t writable, so the update can\xE2\x80\x99t "
            "replace the app in place.\n\nMove Velomark to a folder you can write to and check "
            "for updates again.");
  fs::create_directories(root_ + "/Downloads");
  veloupdate::say_not_writable(1, outcome, "/opt/velomark");
  EXPECT_EQ(shown_[1].ok_label, "Open Downloads Folder");
  EXPECT_EQ(testshell::slurp(root_ + "/Downloads/Velomark%2026.15.zip"), "package bytes");
  EXPECT_EQ(log_lines().back(), "app folder not writable: /opt/velomark; verified package copied to " + root_ +
                                    "/Downloads/Velomark%2026.15.zip");
}

}  // namespace
