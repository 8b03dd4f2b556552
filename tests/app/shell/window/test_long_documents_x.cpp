// A long document in the real velomark under a virtual X server of its own with a window manager,
// driven by real X input (menu_after_edit.py): after each edit the File menu is on the screen
// about as soon on 20,000 pages as on the 14 pages they were joined from, and counting the pages'
// marks for the menus leaves the resident memory near where the open document had it. An edit
// saved and the document closed (save_then_close.py) write as much and take about as long on
// 20,000 pages as on 14.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// 1,428 copies of tracemonkey's 14 pages and its first 8 again, joined by qpdf: 20,000 pages.
bool join_twenty_thousand(const std::string& source, const std::string& joined) {
  std::string pages;
  for (int i = 0; i < 1428; ++i) pages += " " + testshell::q(source) + " 1-z";
  return std::system(("qpdf --empty --pages" + pages + " " + testshell::q(source) + " 1-8 -- " + testshell::q(joined))
                         .c_str()) == 0;
}

struct MenuRun {
  double slowest_menu_s = 0;
  std::size_t menus = 0;
  double rss_growth_mb = 0;
  std::string report;
};

// One run of the driver on `pdf`, whose status bar must come to show `pages` pages.
MenuRun menus_after_edits(const std::string& dir, const std::string& name, const std::string& pdf, int pages) {
  const std::string run = dir + "/" + name;
  ::mkdir(run.c_str(), 0700);
  std::ofstream(run + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":" << q(pdf)
                                   << ",\"pages\":" << pages << ",\"edits\":3,\"env\":{\"XDG_CONFIG_HOME\":"
                                   << q(run + "/config") << ",\"XDG_DATA_HOME\":" << q(run + "/data")
                                   << ",\"XDG_RUNTIME_DIR\":" << q(run) << "},\"result\":" << q(run + "/result.json")
                                   << "}";
  const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                          "dbus-run-session -- /usr/bin/python3 '" VELO_SOURCE_DIR
                          "/tests/app/shell/window/menu_after_edit.py' " +
                          testshell::q(run + "/run.json") + " > " + testshell::q(run + "/drive.log") + " 2>&1";
  MenuRun r;
  if (std::system(cmd.c_str()) != 0) {
    r.report = testshell::slurp(run + "/drive.log");
    return r;
  }
  const JsonValue result = testshell::read_json(run + "/result.json");
  r.report = velowin::json_dump(result);
  for (const JsonValue& t : at(result, "menu_s").items) r.slowest_menu_s = std::max(r.slowest_menu_s, t.number);
  r.menus = at(result, "menu_s").items.size();
  const JsonValue& rss = at(result, "rss_kib");
  r.rss_growth_mb = (at(rss, "after").number - at(rss, "opened").number) / 1024.0;
  EXPECT_TRUE(at(result, "log").items.empty()) << r.report;
  return r;
}

struct SaveRun {
  double save_s = -1;   // the fastest of its saves
  double close_s = -1;
  std::vector<std::string> saved;  // the program's report of what each save wrote
  std::size_t freed_apart = 0;     // models freed on the thread of their own, by the trace
  std::size_t left_at_end = 0;     // documents that thread left to the process's end, unfreed
  std::string copy;                // the file it saved
  std::string report;
};

constexpr int kSaves = 3;

// One run of save_then_close.py on a copy of `source` in its own folder: kSaves turns of the
// first page, each saved, then the closing `way` names.
SaveRun save_then_close(const std::string& dir, const std::string& name, const std::string& source, int pages,
                        const char* way, int saves = kSaves) {
  const std::string run = dir + "/" + name;
  ::mkdir(run.c_str(), 0700);
  SaveRun r;
  r.copy = run + "/doc.pdf";
  testshell::spit(r.copy, testshell::slurp(source));
  ::chmod(r.copy.c_str(), 0600);
  std::ofstream(run + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"file\":" << q(r.copy)
                                   << ",\"pages\":" << pages << ",\"saves\":" << saves << ",\"close\":" << q(way)
                                   << ",\"env\":{\"XDG_CONFIG_HOME\":" << q(run + "/config")
                                   << ",\"XDG_DATA_HOME\":" << q(run + "/data") << ",\"XDG_RUNTIME_DIR\":" << q(run)
                                   << "},\"result\":" << q(run + "/result.json") << "}";
  const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                          "dbus-run-session -- /usr/bin/python3 '" VELO_SOURCE_DIR
                          "/tests/app/shell/window/save_then_close.py' " +
                          testshell::q(run + "/run.json") + " > " + testshell::q(run + "/drive.log") + " 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    r.report = testshell::slurp(run + "/drive.log");
    return r;
  }
  const JsonValue result = testshell::read_json(run + "/result.json");
  r.report = name + ": " + velowin::json_dump(result);
  if (at(result, "save_s").is_number()) r.save_s = at(result, "save_s").number;
  if (at(result, "close_s").is_number()) r.close_s = at(result, "close_s").number;
  for (const JsonValue& line : at(result, "saved").items) r.saved.push_back(line.text);
  r.freed_apart = at(at(result, "perf"), "close: the model freed apart").items.size();
  r.left_at_end = at(at(result, "perf"), "close: the document left to the process's end").items.size();
  EXPECT_TRUE(at(result, "log").items.empty()) << r.report;
  // A crash while the closed model is freed, or at the end, shows here.
  EXPECT_EQ(at(result, "exit").number, 0) << r.report;
  return r;
}

// The saved report without its byte count and file name: what the update holds.
std::string update_of(const std::string& saved) {
  const std::size_t at = saved.find("(tier=");
  return at == std::string::npos ? saved : saved.substr(at);
}

// pdfinfo's page count; -1 when it reads none.
int page_count(const std::string& pdf) {
  const std::string text = testshell::capture("pdfinfo '" + pdf + "' 2>/dev/null");
  const std::size_t at = text.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

// One run of the find driver: `copies` of the source's pages (and `extra` more) between two pages
// carrying the word and one more at the end.
JsonValue find_run(const std::string& dir, const std::string& name, const std::string& source, int copies,
                   const std::string& extra, const std::string& word, std::string* report) {
  const std::string run = dir + "/" + name;
  ::mkdir(run.c_str(), 0700);
  std::ofstream(run + "/run.json") << "{\"program\":" << q(VELOMARK_PATH) << ",\"source\":" << q(source)
                                   << ",\"copies\":" << copies << ",\"extra\":" << q(extra) << ",\"word\":" << q(word)
                                   << ",\"env\":{\"XDG_CONFIG_HOME\":" << q(run + "/config") << ",\"XDG_DATA_HOME\":"
                                   << q(run + "/data") << ",\"XDG_RUNTIME_DIR\":" << q(run)
                                   << "},\"result\":" << q(run + "/result.json") << "}";
  const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                          "dbus-run-session -- /usr/bin/python3 '" VELO_SOURCE_DIR
                          "/tests/app/shell/window/find_while_searching.py' " +
                          testshell::q(run + "/run.json") + " > " + testshell::q(run + "/drive.log") + " 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    *report = testshell::slurp(run + "/drive.log");
    return JsonValue();
  }
  const JsonValue result = testshell::read_json(run + "/result.json");
  *report = velowin::json_dump(result);
  return result;
}

std::string text_at(const JsonValue& dump, const char* key) {
  const JsonValue* v = velowin::json_find_member(dump, key);
  return v && v->is_string() ? v->text : std::string("<none>");
}

double number_at(const JsonValue& dump, const char* key) {
  const JsonValue* v = velowin::json_find_member(dump, key);
  return v && v->is_number() ? v->number : -1;
}

}  // namespace

// Find on 20,000 pages made by qpdf, of a word on the first page (the current one) and the next
// and on the last: the find bar shows the first hit while the search still says it goes on, and
// in the end it has found the last page's as well.
TEST(LongDocumentsX, FindShowsItsFirstHitWhileTheSearchGoesOn) {
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "openbox", "dbus-run-session");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "tracemonkey.pdf is not in the corpus at " << source;
  const std::string dir = testshell::temp_dir("velo-long-find-x");
  ::chmod(dir.c_str(), 0700);
  std::string report;
  // 2 + 1,428 x 14 + 5 + 1 pages.
  const JsonValue r = find_run(dir, "long", source, 1428, "1-5", "Quixotically", &report);
  ASSERT_TRUE(r.is_object()) << report;
  EXPECT_TRUE(at(r, "log").items.empty()) << report;
  ASSERT_EQ(at(r, "pages").number, 20000) << report;
  const JsonValue* first = velowin::json_find_member(r, "first");
  const JsonValue* so_far = velowin::json_find_member(r, "so_far");
  const JsonValue* ended = velowin::json_find_member(r, "ended");
  ASSERT_TRUE(first && first->is_object() && so_far && so_far->is_object() && ended && ended->is_object()) << report;
  // The first state with a hit already is one found so far, on the current page.
  EXPECT_NE(text_at(*first, "status_text").find("so far"), std::string::npos) << report;
  EXPECT_EQ(number_at(*first, "current"), 1) << report;
  EXPECT_TRUE(velowin::json_find_member(*so_far, "has_results")->boolean) << report;
  // In the end: the two at the start and the one at the end, the first still current.
  EXPECT_EQ(number_at(*ended, "count"), 3) << report;
  EXPECT_EQ(text_at(*ended, "status_text"), "1 of 3") << report;
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}

// Find of a word on every page of 1,403 (tracemonkey's pages a hundred times, between pages
// carrying the word): every hit is found, the first is current, and the window keeps little of
// the pages the search read: less than 30 MB more resident memory once it ended (keeping each
// page's text table for its hits took 43 MB more).
TEST(LongDocumentsX, FindOfAWordOnEveryPageKeepsLittleOfThePagesItRead) {
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "openbox", "dbus-run-session");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "tracemonkey.pdf is not in the corpus at " << source;
  const std::string dir = testshell::temp_dir("velo-long-find-every-x");
  ::chmod(dir.c_str(), 0700);
  std::string report;
  const JsonValue r = find_run(dir, "every", source, 100, "", "the", &report);
  ASSERT_TRUE(r.is_object()) << report;
  EXPECT_TRUE(at(r, "log").items.empty()) << report;
  ASSERT_EQ(at(r, "pages").number, 1403) << report;
  const JsonValue* ended = velowin::json_find_member(r, "ended");
  ASSERT_TRUE(ended && ended->is_object()) << report;
  // The word is many times on each page.
  EXPECT_GT(number_at(*ended, "count"), 1403) << report;
  EXPECT_EQ(number_at(*ended, "current"), 1) << report;
  const double growth_mb = (number_at(r, "rss_kib") - number_at(r, "opened_rss_kib")) / 1024.0;
  EXPECT_GT(number_at(r, "opened_rss_kib"), 0) << report;
  EXPECT_LT(growth_mb, 30) << report;
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}

// Three page turns, each followed by the File menu, on tracemonkey and on 20,000 of its pages
// joined by qpdf: the long document's slowest menu is within five times the short one's and a
// few frames, and once its counts over every page have arrived its resident memory is less than
// 300 MB above what it was with the document open.
TEST(LongDocumentsX, TheMenuAfterAnEditDoesNotWaitForEveryPage) {
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "openbox", "dbus-run-session");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "tracemonkey.pdf is not in the corpus at " << source;
  const std::string dir = testshell::temp_dir("velo-long-documents-x");
  ::chmod(dir.c_str(), 0700);
  const std::string joined = dir + "/long.pdf";
  ASSERT_TRUE(join_twenty_thousand(source, joined));

  const MenuRun shorter = menus_after_edits(dir, "short", source, 14);
  ASSERT_EQ(shorter.menus, 3u) << shorter.report;
  const MenuRun longer = menus_after_edits(dir, "long", joined, 20000);
  ASSERT_EQ(longer.menus, 3u) << longer.report;
  EXPECT_LT(longer.slowest_menu_s, 5 * shorter.slowest_menu_s + 0.25)
      << "14 pages: " << shorter.report << "\n20,000 pages: " << longer.report;
  EXPECT_LT(longer.rss_growth_mb, 300) << longer.report;
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}

// The first page turned and saved three times, then the document closed, on tracemonkey and on
// 20,000 of its pages joined by qpdf: with nothing left to save (Ctrl+W), with a fourth turn
// discarded (Ctrl+W, Don't Save), and by quitting (Alt+F4). Each long save appends what the short
// one appends (the turned page and nothing of the other pages); every saved file passes qpdf's
// check with all its pages, the saved turns and not the discarded one; a closed model goes to a
// thread of its own, not the window's, which frees it, or leaves it to the process's end instead
// of freeing it block by block once the program ends (always at a quit); the fastest save takes within four times the short
// document's, the closing within five (both on a loaded machine, where the window's thread shares
// its core).
TEST(LongDocumentsX, AnEditSavedThenClosedWritesAndWaitsAsOnAShortDocument) {
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "pdfinfo", "openbox", "dbus-run-session");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "tracemonkey.pdf is not in the corpus at " << source;
  const std::string dir = testshell::temp_dir("velo-long-save-x");
  ::chmod(dir.c_str(), 0700);
  const std::string joined = dir + "/long.pdf";
  ASSERT_TRUE(join_twenty_thousand(source, joined));

  struct Way {
    const char* name;
    bool timed;  // the closing's time is compared (quitting's includes the program's end)
  };
  for (const Way way : {Way{"clean", true}, Way{"dont_save", true}, Way{"quit", false}}) {
    SCOPED_TRACE(way.name);
    const SaveRun shorter = save_then_close(dir, std::string("short-") + way.name, source, 14, way.name);
    const SaveRun longer = save_then_close(dir, std::string("long-") + way.name, joined, 20000, way.name);
    for (const SaveRun* r : {&shorter, &longer}) {
      ASSERT_GE(r->save_s, 0) << r->report;
      ASSERT_GE(r->close_s, 0) << r->report;
      ASSERT_EQ(r->saved.size(), static_cast<size_t>(kSaves)) << r->report;
      int status = -1;
      const std::string check = testshell::capture("qpdf --check " + testshell::q(r->copy) + " 2>&1", &status);
      EXPECT_EQ(status, 0) << r->copy << ": " << check;
      EXPECT_EQ(page_count(r->copy), r == &shorter ? 14 : 20000) << r->copy;
      EXPECT_EQ(testshell::rotations(r->copy, 2), std::vector<int>({90 * kSaves % 360, 0})) << r->copy;
    }
    EXPECT_NE(shorter.saved[0].find("objects_appended=1 "), std::string::npos) << shorter.report;
    for (int i = 0; i < kSaves; ++i) EXPECT_EQ(update_of(longer.saved[i]), update_of(shorter.saved[0])) << longer.report;
    if (std::string(way.name) == "quit") {
      EXPECT_EQ(longer.freed_apart, 0u) << longer.report;
      EXPECT_EQ(longer.left_at_end, 1u) << longer.report;
    } else {
      // The program's end, which the run's own end follows, may come before the model's turn.
      EXPECT_EQ(longer.freed_apart + longer.left_at_end, 1u) << longer.report;
    }
    EXPECT_LT(longer.save_s, 4 * shorter.save_s) << shorter.report << "\n" << longer.report;
    if (way.timed) {
      // The short close takes a hundredth of a second or two, less than one hiccup of a loaded
      // machine's scheduler: the bound counts it as at least a few frames.
      const double short_close_s = std::max(shorter.close_s, 0.05);
      EXPECT_LT(longer.close_s, 5 * short_close_s) << shorter.report << "\n" << longer.report;
    }
  }
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}

// A save that is still running when the document is closed, or that the close question's Save
// starts, lands before the document goes: on tracemonkey and on 1,400 of its pages, two turns
// saved, a third turned, then Ctrl+S with Ctrl+W at once behind it, or Ctrl+W and Save answered.
// The window closes the document (and the program ends cleanly), and the file holds all three
// turns, passing qpdf's check with all its pages.
TEST(LongDocumentsX, ASaveRunningOrAskedAtTheCloseLandsBeforeTheDocumentGoes) {
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "pdfinfo", "openbox", "dbus-run-session");
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "tracemonkey.pdf is not in the corpus at " << source;
  const std::string dir = testshell::temp_dir("velo-save-at-close-x");
  ::chmod(dir.c_str(), 0700);
  const std::string joined = dir + "/long.pdf";
  std::string copies;
  for (int i = 0; i < 100; ++i) copies += " " + testshell::q(source) + " 1-z";
  ASSERT_EQ(std::system(("qpdf --empty --pages" + copies + " -- " + testshell::q(joined)).c_str()), 0);
  struct Case {
    const char* name;
    const std::string* file;
    int pages;
    const char* way;
  };
  const Case cases[] = {{"short-save_close", &source, 14, "save_close"},
                        {"long-save_close", &joined, 1400, "save_close"},
                        {"short-save_asked", &source, 14, "save_asked"},
                        {"long-save_asked", &joined, 1400, "save_asked"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SaveRun r = save_then_close(dir, c.name, *c.file, c.pages, c.way, 2);
    ASSERT_GE(r.close_s, 0) << r.report;
    EXPECT_EQ(r.saved.size(), 3u) << r.report;
    int status = -1;
    const std::string check = testshell::capture("qpdf --check " + testshell::q(r.copy) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << r.copy << ": " << check;
    EXPECT_EQ(page_count(r.copy), c.pages) << r.copy;
    EXPECT_EQ(testshell::rotations(r.copy, 2), std::vector<int>({270, 0})) << r.report;
  }
  if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
}
