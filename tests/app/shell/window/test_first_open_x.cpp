// The real velomark whose first document's reading ahead is held on a FIFO
// (first_open_held.py): the window draws its frames and offers no document command while the
// model is on its way, never waits for it, and opens the document once the reading is let go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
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

// A long document (tracemonkey joined by qpdf to 1,008 pages) whose model, once read, is held:
// page 1 drawn beside the reading is on the screen while no document is open yet, and the
// document, let go, shows its page 1 on the very pixels the stand-in had.
TEST(FirstOpenX, PageOneStandsInForALongDocumentOnTheSamePixels) {
  VELO_REQUIRE_TOOLS("xvfb-run", "/usr/bin/python3", "qpdf", "openbox", "dbus-run-session", "xprop");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-first-stands-in");
  ASSERT_FALSE(dir.empty());
  const std::string book = dir + "/book.pdf";
  std::string pages;
  for (int i = 0; i < 72; ++i) pages += " " + testshell::q(source) + " 1-z";
  ASSERT_EQ(std::system(("qpdf --empty --pages" + pages + " -- " + testshell::q(book)).c_str()), 0);
  std::ofstream(dir + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":" << q(book)
                                   << ",\"pages\":1008,\"dir\":" << q(dir) << "}";
  const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                          "dbus-run-session -- /usr/bin/python3 '" VELO_SOURCE_DIR
                          "/tests/app/shell/window/first_page_stands_in.py' " +
                          testshell::q(dir + "/run.json") + " > " + testshell::q(dir + "/drive.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(dir + "/drive.log");
  const JsonValue r = testshell::read_json(dir + "/result.json");
  const std::string report = velowin::json_dump(r);
  EXPECT_TRUE(at(r, "log").items.empty()) << report;
  EXPECT_TRUE(at(r, "drawn_in_place").boolean) << report;
  // While held: a page on the screen, and still no document.
  EXPECT_EQ(at(r, "sheet_while_held").items.size(), 4u) << report;
  EXPECT_EQ(at(r, "pages_while_held").number, 0) << report;
  EXPECT_FALSE(at(r, "taken_while_held").boolean) << report;
  for (const char* command : {"performClose:", "x_print", "x_find_text"})
    EXPECT_FALSE(holds(at(r, "enabled_while_held"), command)) << command << "\n" << report;
  // Let go: the document at its page 1, where the stand-in was, pixel for pixel.
  EXPECT_EQ(at(r, "pages_after").number, 1008) << report;
  EXPECT_EQ(at(r, "page_after").number, 1) << report;
  EXPECT_EQ(velowin::json_dump(at(r, "sheet_after")), velowin::json_dump(at(r, "sheet_while_held"))) << report;
  EXPECT_GT(at(r, "inked").number, 10000) << "the page shows its text: " << report;
  EXPECT_EQ(at(r, "differing").number, 0) << report;
  // From the stand-in's first frame on, the canvas changes size only with the window (both sides
  // at once, as when it is maximized): a frame drawn before a scroll bar took its room would be
  // moved across the whole canvas by the next one.
  const auto& sizes = at(r, "frame_sizes").items;
  EXPECT_FALSE(sizes.empty()) << report;
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const double w0 = sizes[i - 1].items.at(0).number, h0 = sizes[i - 1].items.at(1).number;
    const double w1 = sizes[i].items.at(0).number, h1 = sizes[i].items.at(1).number;
    EXPECT_FALSE((w0 == w1) != (h0 == h1)) << "frame " << i << ": " << w0 << "x" << h0 << " then " << w1 << "x" << h1
                                           << "\n" << report;
  }
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}
