// The real velomark whose first document's reading ahead is held on a FIFO
// (first_open_held.py): the window draws its frames and offers no document command while the
// model is on its way, never waits for it, and opens the document once the reading is let go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;

std::string q(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

bool holds(const JsonValue& list, const std::string& item) {
  return std::any_of(list.items.begin(), list.items.end(), [&](const JsonValue& v) { return v.text == item; });
}

}  // namespace

TEST(FirstOpenX, TheWindowShowsBeforeTheModelAndTakesItWhenItLands) {
  VELO_REQUIRE_TOOLS("/usr/bin/python3");
  VELO_REQUIRE_CORPUS();
  const std::string dir = testshell::temp_dir("velo-first-open");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":"
                                   << q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"))
                                   << ",\"pages\":14,\"dir\":" << q(dir) << "}";
  const std::string cmd = "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/shell/window/first_open_held.py' " +
                          testshell::q(dir + "/run.json") + " > " + testshell::q(dir + "/drive.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(dir + "/drive.log");
  const JsonValue r = testshell::read_json(dir + "/result.json");
  const std::string report = velowin::json_dump(r);
  EXPECT_TRUE(at(r, "log").items.empty()) << report;
  // Frames while the reading is held, with no document and no document command offered.
  EXPECT_TRUE(at(r, "frame_while_held").boolean) << report;
  EXPECT_EQ(at(r, "pages_while_held").number, 0) << report;
  EXPECT_FALSE(at(r, "taken_while_held").boolean) << report;
  EXPECT_EQ(at(r, "empty_text_while_held").text, "") << report;
  EXPECT_TRUE(at(r, "empty_text_while_held").is_string()) << report;
  for (const char* command : {"performClose:", "x_print", "x_find_text"}) {
    EXPECT_FALSE(holds(at(r, "enabled_while_held"), command)) << command << "\n" << report;
    EXPECT_TRUE(holds(at(r, "enabled_after"), command)) << command << "\n" << report;
  }
  // Let go, the document opens in that window, its model taken without a wait.
  EXPECT_EQ(at(r, "pages_after").number, 14) << report;
  EXPECT_NE(at(r, "model_taken").text.find("ready"), std::string::npos) << report;
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}

TEST(FirstOpenX, AFileThatFailsOnceItsReadingEndsSaysWhy) {
  VELO_REQUIRE_TOOLS("/usr/bin/python3");
  const std::string dir = testshell::temp_dir("velo-first-open-fails");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/notes.pdf") << "These are notes, not a PDF.\n";
  std::ofstream(dir + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":" << q(dir + "/notes.pdf")
                                   << ",\"pages\":0,\"fails\":true,\"dir\":" << q(dir) << "}";
  const std::string cmd = "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/shell/window/first_open_held.py' " +
                          testshell::q(dir + "/run.json") + " > " + testshell::q(dir + "/drive.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(dir + "/drive.log");
  const JsonValue r = testshell::read_json(dir + "/result.json");
  const std::string report = velowin::json_dump(r);
  EXPECT_TRUE(at(r, "frame_while_held").boolean) << report;
  // The alert a start shows for a file it cannot open, though the start was over when it failed.
  EXPECT_EQ(at(r, "alert_title").text, "Could not open this file") << report;
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}
