// The working host's page marks, bookmarks, spreads and separations: the no-document answers,
// the conversion of the document's outcome, today's date in the user's format, empty lists
// refused before the document, and marks read back from the saved file with pdftotext.
#include <clocale>
#include <cmath>
#include <ctime>
#include <limits>
#include <locale.h>
#include <regex>

#include "host/host_marks.h"
#include "common/corpus.h"
#include "common/scoped_env.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// Probes for the locale without switching the process to it: newlocale builds a separate object
// and gives a null one when the system cannot load the name. The object exists only for the probe,
// so it is freed before the answer.
bool locale_installed(const char* name) {
  locale_t loc = newlocale(LC_TIME_MASK, name, locale_t(0));
  if (!loc) return false;
  freelocale(loc);
  return true;
}

class HostMarks : public HostTest {
 protected:
  // Writes a numbered PDF of the given page count into the test's directory and opens it. It
  // returns void because the fatal ASSERT macros need that.
  void open(VeloDocumentHost& host, int pages) {
    std::string err;
    ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(pages)), &err)) << err;
  }
  // The saved copy's text through pdftotext, pages apart by form feeds.
  std::string saved_text(VeloDocumentHost& host) {
    const std::string out = dir + "/saved.pdf";
    EXPECT_TRUE(host.save_as(out).ok);
    int status = -1;
    // The "-" sends the text to standard output, which is what gets captured; -layout keeps the
    // words placed as on the page.
    return testshell::capture("pdftotext -layout '" + out + "' - 2>/dev/null", &status);
  }
};

// A plain TEST without the fixture, since no file is ever opened. Each call must give a quiet
// neutral answer instead of failing on the absent document.
TEST(HostMarksNoDocument, EverySlotGivesItsEmptyAnswer) {
  VeloDocumentHost host;
  const DocumentHost::PageMarksContext context = host.page_marks_context();
  EXPECT_EQ(context.page_count, 0);
  EXPECT_EQ(context.today, "");
  // The four batch calls share one result type, so default arguments and a single loop cover them
  // all.
  const DocumentHost::BatchMarkResult results[] = {host.add_bates_numbers({}), host.add_header_footer({}),
                                                   host.add_watermark({}), host.remove_watermarks({})};
  for (const DocumentHost::BatchMarkResult& r : results) {
    EXPECT_EQ(r.applied, 0);
    EXPECT_EQ(r.count, 0);
    // With no document the reason stays empty, unlike a refusal by an open document, which carries
    // a text. A caller can tell the two apart although both have applied at 0.
    EXPECT_EQ(r.reason, "");
    EXPECT_EQ(r.first_label, "");
    EXPECT_TRUE(r.skipped_pages.empty());
  }
  EXPECT_EQ(host.watermark_count(), 0);
  EXPECT_TRUE(host.marks_page_range(1, 0, 0).empty());
  EXPECT_EQ(host.bookmarks_json(), "{}");
  EXPECT_EQ(host.bookmarks_generation(), 0);
  EXPECT_TRUE(host.bookmark_destination_pages().empty());
  // -1 stands for no bookmark made; an added bookmark's id is 0 or more.
  EXPECT_EQ(host.add_bookmark("A", -1, -1, {}), -1);
  EXPECT_FALSE(host.delete_bookmark({1}));
  EXPECT_FALSE(host.rename_bookmark(1, "B"));
  EXPECT_FALSE(host.move_bookmark(1, -1, -1));
  EXPECT_EQ(host.spreads_json(0), "");
  EXPECT_EQ(host.separations_json(), "[]");
  host.set_separation_preview(true, {}, -1);
  EXPECT_FALSE(host.separation_preview_active());
  EXPECT_EQ(host.separation_preview_image(0, 1), nullptr);
}

TEST(HostMarksConversion, OutcomeBecomesTheHostRecord) {
  // ok is left at its default here, and that default has to convert to applied 0. The error text
  // becomes the reason unchanged.
  velo::StampOutcome refused;
  refused.pages = 0;
  refused.error = "bates: no page in range";
  const DocumentHost::BatchMarkResult r = veloui::to_batch_mark_result(refused);
  EXPECT_EQ(r.applied, 0);
  EXPECT_EQ(r.reason, "bates: no page in range");
  EXPECT_EQ(r.first_label, "");
  EXPECT_EQ(r.skipped_message, "");

  velo::StampOutcome applied;
  applied.ok = true;
  // 2^40 does not fit the record's 32-bit count. Cutting off the high bits would report 0 pages,
  // so the conversion must clamp to 2147483647. The cast comes before the shift because shifting a
  // plain int that far is undefined.
  applied.pages = std::int64_t(1) << 40;
  applied.first = "A1";
  applied.last = "A9";
  // A skipped page too large for int becomes -1 in its own place, so the list keeps its length and
  // order: 4, 2^33, 7 turns into 4, -1, 7. Plain truncation would have made the middle one 0.
  applied.skipped = {4, std::int64_t(1) << 33, 7};
  applied.notice = "2 pages";
  const DocumentHost::BatchMarkResult a = veloui::to_batch_mark_result(applied);
  EXPECT_EQ(a.applied, 1);
  EXPECT_EQ(a.count, std::numeric_limits<std::int32_t>::max()) << "a count too large is held at the largest";
  EXPECT_EQ(a.first_label, "A1");
  EXPECT_EQ(a.last_label, "A9");
  EXPECT_EQ(a.skipped_pages, (std::vector<int>{4, -1, 7}));
  EXPECT_EQ(a.skipped_message, "2 pages");
}

TEST(HostMarksToday, FollowsTheLocaleOfLcTime) {
  if (!locale_installed("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh makes it)";
  // LC_ALL outranks LC_TIME, so it has to be out of the way or the settings below would have no
  // effect.
  testenv::ScopedEnv all("LC_ALL", std::nullopt);
  std::string german, english;
  {
    // The inner scope ends this setting before the next one begins, so each date is read under its
    // own locale.
    testenv::ScopedEnv time("LC_TIME", std::string("de_DE.UTF-8"));
    german = veloui::today_short_date();
  }
  {
    testenv::ScopedEnv time("LC_TIME", std::string("C"));
    english = veloui::today_short_date();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char expected[32];
  // The expected texts use numeric fields only, so they do not depend on the locale the test
  // itself runs in. For 5 March 2024 they are 05.03.2024 and, below, 03/05/24.
  std::strftime(expected, sizeof expected, "%d.%m.%Y", &local);
  EXPECT_EQ(german, expected);
  std::strftime(expected, sizeof expected, "%m/%d/%y", &local);
  EXPECT_EQ(english, expected);
  {
    // expected still holds the C form from the step before, which is what the fallback is compared
    // with.
    testenv::ScopedEnv time("LC_TIME", std::string("xx_NOWHERE.UTF-8"));
    EXPECT_EQ(veloui::today_short_date(), expected) << "a locale not installed falls back to C";
  }
}

TEST_F(HostMarks, BatesNumbersNameTheirFirstAndLastLabelsAndSaveAsText) {
  VeloDocumentHost host;
  open(host, 3);
  DocumentHost::BatesSpec spec;
  spec.prefix = "ABC";
  spec.start = 1;
  // Zero lies just below the accepted range of 1 to 15, so the call must refuse before it marks a
  // page.
  spec.digits = 0;
  DocumentHost::BatchMarkResult r = host.add_bates_numbers(spec);
  EXPECT_EQ(r.applied, 0);
  EXPECT_NE(r.reason.find("bates: the digit count must be between 1 and 15"), std::string::npos) << r.reason;
  EXPECT_EQ(host.undo_depth(), 0) << "a refusal leaves no step";
  // Only the digit count changes, so the refusal above was due to it alone. Starting at 1 over
  // three pages, the labels run from 000001 to 000003 after the prefix.
  spec.digits = 6;
  r = host.add_bates_numbers(spec);
  ASSERT_EQ(r.applied, 1) << r.reason;
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.first_label, "ABC000001");
  EXPECT_EQ(r.last_label, "ABC000003");
  EXPECT_EQ(host.undo_depth(), 1);
  // The skip comes this late so that the checks on the result and the undo depth run even without
  // the tool.
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = saved_text(host);
  for (const char* label : {"ABC000001", "ABC000002", "ABC000003"})
    EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
}

TEST_F(HostMarks, PagesAddedSinceOpeningAreSkippedAndNamed) {
  VeloDocumentHost host;
  open(host, 2);
  ASSERT_TRUE(host.insert_blank_page(1, 612, 792)) << "after the second page";
  DocumentHost::WatermarkSpec spec;
  spec.text = "DRAFT";
  const DocumentHost::BatchMarkResult r = host.add_watermark(spec);
  // A skipped page does not make the batch fail: the two pages from the file are marked and
  // counted, and the new one is only reported.
  ASSERT_EQ(r.applied, 1) << r.reason;
  EXPECT_EQ(r.count, 2);
  // Skipped pages are numbered from 1, so the page inserted behind the second is 3.
  EXPECT_EQ(r.skipped_pages, (std::vector<int>{3}));
  EXPECT_NE(r.skipped_message.find("1 page added in this session"), std::string::npos) << r.skipped_message;
}

TEST_F(HostMarks, WatermarksAreCountedAndRemoved) {
  VeloDocumentHost host;
  open(host, 3);
  EXPECT_EQ(host.watermark_count(), 0);
  DocumentHost::WatermarkSpec spec;
  spec.text = "DRAFT";
  spec.medium = 2;  // the removable annotation; 0 and 1 are page content
  // Pages 1 and 2 of the three get a watermark; page 3 stays bare.
  spec.last_page = 2;
  DocumentHost::BatchMarkResult r = host.add_watermark(spec);
  ASSERT_EQ(r.applied, 1) << r.reason;
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(host.watermark_count(), 2);
  DocumentHost::MarksRange range;
  // With the last page left at its default the range runs from page 2 to the end. Only page 2 has
  // a watermark there, so the count drops from 2 to 1, and one undo brings it back.
  range.first_page = 2;
  r = host.remove_watermarks(range);
  ASSERT_EQ(r.applied, 1) << r.reason;
  EXPECT_EQ(host.watermark_count(), 1);
  host.undo();
  EXPECT_EQ(host.watermark_count(), 2);
}

TEST_F(HostMarks, MarksRangeTakesALastPageOfZeroAsTheLast) {
  VeloDocumentHost host;
  open(host, 5);
  // First and last count from 1, the resulting pages from 0. Parity 1 keeps odd page numbers, 2
  // even ones, and 0 or an unknown value such as 7 keeps all. So {2, 0, 2} on five pages means 2
  // to 5, even: pages 2 and 4, given as 1 and 3. A last page past the end is cut to the end, and a
  // reversed range is empty.
  const struct {
    int first, last, parity;
    std::vector<int> pages;
  } cases[] = {
      {1, 0, 0, {0, 1, 2, 3, 4}}, {1, -3, 0, {0, 1, 2, 3, 4}}, {2, 0, 2, {1, 3}},
      {1, 0, 1, {0, 2, 4}},       {2, 3, 0, {1, 2}},            {4, 2, 0, {}},
      {1, 99, 7, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host.marks_page_range(c.first, c.last, c.parity), c.pages) << c.first << ".." << c.last << "/" << c.parity;
  EXPECT_TRUE(host.page_range(1, 0, 0).empty()) << "the pages' own range takes 0 as no page";
}

TEST_F(HostMarks, BookmarksAreAddedRenamedMovedAndDeletedAsSteps) {
  VeloDocumentHost host;
  open(host, 3);
  const std::int64_t g0 = host.bookmarks_generation();
  DocumentHost::BookmarkDest dest;
  // Destination pages count from 0, so 2 is the third page.
  dest.page = 2;
  const std::int64_t a = host.add_bookmark("Third", -1, -1, dest);
  ASSERT_GE(a, 0);
  EXPECT_GT(host.bookmarks_generation(), g0);
  dest.page = 0;
  dest.has_position = true;
  dest.x = 10;
  dest.y = 700;
  dest.has_zoom = true;
  dest.zoom = 2;
  // The two -1 arguments mean no parent and no sibling before it, so this bookmark lands above
  // "Third" although it was added later.
  const std::int64_t b = host.add_bookmark("First", -1, -1, dest);
  ASSERT_GE(b, 0);
  EXPECT_EQ(host.bookmark_destination_pages(), (std::vector<int>{0, 2}));
  std::string json = host.bookmarks_json();
  EXPECT_LT(json.find("First"), json.find("Third")) << "no sibling before: the first place\n" << json;

  // The valid pages are 0 to 2, so 3 is the first one outside.
  dest.page = 3;
  EXPECT_EQ(host.add_bookmark("Nowhere", -1, -1, dest), -1) << "a page outside the document";
  // The page is valid again, which leaves the empty title as the only ground for refusal.
  dest.page = 1;
  EXPECT_EQ(host.add_bookmark("", -1, -1, dest), -1) << "an empty title";
  EXPECT_TRUE(host.rename_bookmark(int(a), "Page three"));
  // The id still names the bookmark after its rename, and the move to the first place reverses the
  // order checked above.
  EXPECT_TRUE(host.move_bookmark(int(a), -1, -1));
  json = host.bookmarks_json();
  EXPECT_LT(json.find("Page three"), json.find("First")) << json;
  // A bookmark made its own parent would form a loop cut off from the outline's root, so the move
  // is refused.
  EXPECT_FALSE(host.move_bookmark(int(a), int(a), -1)) << "into itself";

  const int depth = host.undo_depth();
  EXPECT_FALSE(host.delete_bookmark({})) << "an empty list";
  EXPECT_EQ(host.undo_depth(), depth);
  // Two bookmarks go in one call and count as one undo step, hence depth + 1 and not + 2.
  EXPECT_TRUE(host.delete_bookmark({a, b}));
  EXPECT_TRUE(host.bookmark_destination_pages().empty());
  EXPECT_EQ(host.undo_depth(), depth + 1);
}

TEST_F(HostMarks, SpreadsAndSeparationPreview) {
  VeloDocumentHost host;
  open(host, 2);
  EXPECT_NE(host.spreads_json(1).find("\"spreads\""), std::string::npos);
  const std::string inks = host.separations_json();
  ASSERT_FALSE(inks.empty());
  EXPECT_EQ(inks.front(), '[');
  EXPECT_FALSE(host.separation_preview_active());
  host.set_separation_preview(true, {}, -1);
  EXPECT_TRUE(host.separation_preview_active()) << "an empty list shows no ink at all, but the preview is on";
  // The flag decides, not the list: off with an ink named is still off.
  host.set_separation_preview(false, {0}, 0);
  EXPECT_FALSE(host.separation_preview_active());
  host.set_separation_preview(true, {}, 0);
  EXPECT_TRUE(host.separation_preview_active());
  const gfx::ImagePtr plate = host.separation_preview_image(0, 0.5f);
  ASSERT_NE(plate, nullptr);
  // The scale of 0.5 halves the page's 612 points to 306 pixels.
  EXPECT_EQ(plate->width(), 306);
  host.set_separation_preview(false, {}, -1);
  EXPECT_FALSE(host.separation_preview_active());
}

// As a new user would: velotool host on a scratch copy of a corpus file, read back by pdftotext.
TEST_F(HostMarks, VelotoolFooterDateAndBatesNumbersReadBackOnEveryPage) {
  VELO_REQUIRE_CORPUS();
  const std::string tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
  struct stat st {};
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "velotool is not built";
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  if (!locale_installed("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh makes it)";
  // The tool is pointed at a copy, so the shared corpus file is left as it was.
  const std::string scratch = file("scratch.pdf", hosttest::read_bytes(testcorpus::corpus_path("qpdf/11-pages.pdf")));
  const std::string out = dir + "/marked.pdf";
  // The steps run in order, so the save comes last and the file holds both the header line and the
  // numbers.
  const std::string script = file(
      "marks.json",
      "{\"steps\":[{\"call\":\"page_marks_context\"},"
      "{\"call\":\"add_header_footer\",\"spec\":{\"top_center\":\"Page {page} of {pages} {date}\"}},"
      "{\"call\":\"add_bates_numbers\",\"spec\":{\"prefix\":\"ABC\",\"start\":1,\"digits\":6}},"
      "{\"call\":\"save_as\",\"path\":\"" + out + "\"}]}");
  int status = -1;
  // The locale is set for the child process alone, with LC_ALL removed so that LC_TIME counts.
  // Error output is captured too and shown if a check fails.
  const std::string printed = testshell::capture(
      "env -u LC_ALL LC_TIME=de_DE.UTF-8 '" + tool + "' host '" + scratch + "' '" + script + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("\"first_label\":\"ABC000001\""), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"last_label\":\"ABC000011\""), std::string::npos) << printed;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[32];
  std::strftime(today, sizeof today, "%d.%m.%Y", &local);
  const std::string text = testshell::capture("pdftotext '" + out + "' - 2>/dev/null", &status);
  std::vector<std::string> pages;
  std::string::size_type from = 0, feed;
  // pdftotext ends every page, the last included, with a form feed. Each feed therefore closes one
  // page, and nothing is left to collect after the loop.
  while ((feed = text.find('\f', from)) != std::string::npos) {
    pages.push_back(text.substr(from, feed - from));
    from = feed + 1;
  }
  ASSERT_EQ(pages.size(), 11u) << text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    char bates[32];
    // The index counts from 0 and the labels from 1: the last page, index 10, must carry
    // ABC000011.
    std::snprintf(bates, sizeof bates, "ABC%06zu", i + 1);
    const std::string footer = "Page " + std::to_string(i + 1) + " of 11 " + today;
    EXPECT_NE(pages[i].find(footer), std::string::npos) << footer << "\n" << pages[i];
    EXPECT_NE(pages[i].find(bates), std::string::npos) << bates << "\n" << pages[i];
    // The page's own text must still be there beside the marks.
    EXPECT_NE(pages[i].find("Original page " + std::to_string(i + 1)), std::string::npos) << pages[i];
  }
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
