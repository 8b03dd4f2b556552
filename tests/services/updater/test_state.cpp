// The updates folder, the log line form and the folder queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "services/updater/state.h"

namespace {

namespace fs = std::filesystem;

// Checks the updater's time-stamped log lines, its lookup of the updates and downloads folders and
// two path helpers. The folder tests point XDG_DATA_HOME, XDG_CONFIG_HOME or HOME below a
// temporary root before the lookup runs, so the answers depend on what the test put there. Folder
// and file creation is interleaved with the lookups, so the order of the statements is part of
// what is checked.
TEST(UpdaterState, LogLineForm) {
  testenv::ScopedEnv tz("TZ", "UTC");
  // The C library keeps the zone it last read, so a changed TZ is sure to count only after
  // tzset().
  tzset();
  // 2026-03-05 09:07:03 UTC
  EXPECT_EQ(veloupdate::format_log_line(1772701623, "automatic check skipped: reason"),
            "2026-03-05 09:07:03  automatic check skipped: reason\r\n");
  // CR and LF turn into one space each, so the message cannot begin a second log line.
  EXPECT_EQ(veloupdate::format_log_line(1772701623, "a\r\n2026-03-05 09:07:03  forged"),
            "2026-03-05 09:07:03  a  2026-03-05 09:07:03  forged\r\n");
}

TEST(UpdaterState, UpdatesFolderAndLogs) {
  const std::string root = testshell::temp_dir("velo-upd-state");
  {
    testenv::ScopedEnv data("XDG_DATA_HOME", root + "/data");
    EXPECT_EQ(veloupdate::updates_folder(), root + "/data/velomark/updates");
    // Asking for the path creates nothing; the folder appears with the first append_log.
    EXPECT_FALSE(fs::exists(veloupdate::updates_folder()));
    veloupdate::append_log("updater.log", "one");
    veloupdate::append_log("updater.log", "two");
    EXPECT_EQ(testshell::mode_of(root + "/data/velomark/updates"), 0700u);
    EXPECT_EQ(testshell::mode_of(root + "/data/velomark/updates/updater.log"), 0600u);
    const std::string log = testshell::slurp(root + "/data/velomark/updates/updater.log");
    // A line is 19 characters of time, 2 spaces, 3 of text and CR LF: 26, so two make 52. The
    // second line's text starts at 26 + 19 = 45.
    ASSERT_EQ(log.size(), 2 * 21 + 10u);
    EXPECT_EQ(log.substr(19, 7), "  one\r\n");
    EXPECT_EQ(log.substr(45), "  two\r\n");
  }
  {
    // A relative XDG_DATA_HOME is passed over in favour of the default under HOME.
    testenv::ScopedEnv data("XDG_DATA_HOME", "relative");
    testenv::ScopedEnv home("HOME", root + "/home");
    EXPECT_EQ(veloupdate::updates_folder(), root + "/home/.local/share/velomark/updates");
  }
  testshell::remove_dir(root);
}

TEST(UpdaterState, DownloadsFolder) {
  const std::string root = testshell::temp_dir("velo-upd-dl");
  testenv::ScopedEnv home("HOME", root);
  testenv::ScopedEnv config("XDG_CONFIG_HOME", root + "/cfg");
  fs::create_directories(root + "/cfg");
  // With neither a user-dirs.dirs nor a Downloads folder the answer is empty.
  EXPECT_EQ(veloupdate::downloads_folder(), "");
  fs::create_directories(root + "/Downloads");
  EXPECT_EQ(veloupdate::downloads_folder(), root + "/Downloads");
  fs::create_directories(root + "/Téléchargements");
  testshell::spit(root + "/cfg/user-dirs.dirs",
                  "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  EXPECT_EQ(veloupdate::downloads_folder(), root + "/Téléchargements");
  // Only a quoted absolute path, or one under $HOME, is read; nothing is expanded or run.
  testshell::spit(root + "/cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$(touch " + root + "/ran)\"\n");
  // The unusable entry falls back to the plain Downloads folder, even though Téléchargements still
  // exists.
  EXPECT_EQ(veloupdate::downloads_folder(), root + "/Downloads");
  EXPECT_FALSE(fs::exists(root + "/ran"));
  testshell::remove_dir(root);
}

TEST(UpdaterState, Paths) {
  EXPECT_EQ(veloupdate::parent_folder("/a/b/velomark"), "/a/b");
  EXPECT_EQ(veloupdate::parent_folder("velomark"), ".");
  const std::string self = veloupdate::module_path();
  EXPECT_EQ(fs::path(self).filename(), "test_services_updater");
  EXPECT_TRUE(fs::path(self).is_absolute());
}

}  // namespace
