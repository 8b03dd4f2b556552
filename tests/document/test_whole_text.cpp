// Select All's reach read from glyph tables made on workers: the same selection, rectangles and
// copied text as the reach read with every table made at once, the answer pending until the
// tables land, and a reach read before an edit told apart from one read after it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "pdf/model/doc.h"

namespace {

using Found = velo::Document::WholeTextFound;

// The reach as a window reads it: asked again each time the asked tables have landed (the
// workers joined), until it is no longer pending. `rounds` gets the answers that were pending.
Found reach_from_workers(velo::Document& doc, velo::Document::WholeText* out, int* rounds) {
  *rounds = 0;
  Found found = doc.wholeTextReach(out, false);
  // Each round lands at least the table at one end: two ends of kWholeTextPagesLooked pages.
  for (int k = 0; found == Found::pending && k <= 2 * velo::Document::kWholeTextPagesLooked; ++k) {
    ++*rounds;
    doc.joinWorkers();
    found = doc.wholeTextReach(out, false);
  }
  return found;
}

struct Selected {
  std::string text;
  std::int64_t missing = 0;
  std::vector<std::vector<velo::Rect>> rects;  // per page of the selection
};

Selected select_reach(velo::Document& doc, const velo::Document::WholeText& reach, bool read) {
  Selected out;
  doc.setTextSelection(reach.firstPage, 0, reach.lastPage, reach.lastGlyph);
  out.text = doc.selectedText(&out.missing).value_or("");
  for (std::int64_t page = reach.firstPage; page <= reach.lastPage; ++page) {
    if (!read) {
      out.rects.push_back(doc.textRangeRects(page, doc.selectionRangeOnPage(page)));
      continue;
    }
    bool pending = true;
    out.rects.push_back(doc.selectionRectsIfRead(page, &pending));
    EXPECT_FALSE(pending) << page;  // the copy above made every table
  }
  return out;
}

bool same_rects(const std::vector<std::vector<velo::Rect>>& a, const std::vector<std::vector<velo::Rect>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t p = 0; p < a.size(); ++p) {
    if (a[p].size() != b[p].size()) return false;
    for (std::size_t i = 0; i < a[p].size(); ++i)
      if (a[p][i].x != b[p][i].x || a[p][i].y != b[p][i].y || a[p][i].width != b[p][i].width ||
          a[p][i].height != b[p][i].height)
        return false;
  }
  return true;
}

std::string pages_with(const std::vector<std::string>& contents) {
  return doctest_pdf::pages_pdf(std::vector<std::string>(contents.size(), doctest_pdf::kHelvRes), contents);
}

const char* const kLine = "BT /F1 10 Tf 72 700 Td (a line of words) Tj ET";

TEST(WholeText, TheReachFromWorkersIsTheOneMadeAtOnce) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* name;
    std::string pdf;
    bool text;     // whether there is any text to select
    bool worker;   // whether some table is made on a worker
  };
  std::vector<std::string> blank_ends(30, "");
  blank_ends[27] = kLine;  // past the first 25 pages: none of the pages looked at from the start
  std::vector<std::string> inner(9, "");
  inner[2] = kLine;
  inner[6] = "BT /F1 10 Tf 72 700 Td (the last words) Tj ET";
  const Case cases[] = {
      {"tracemonkey", doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")), true, true},
      {"a filled form", doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/prefilled_f1040.pdf")), true, false},
      {"text between blank pages", pages_with(inner), true, false},
      {"text only past the pages looked at", pages_with(blank_ends), false, false},
      {"no text", pages_with({"", ""}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at_once = doctest_pdf::open_bytes(c.pdf), read = doctest_pdf::open_bytes(c.pdf);
    ASSERT_TRUE(at_once && read);
    std::atomic<int> landed{0};
    read->setPointerTableLanded([&] { ++landed; });
    velo::Document::WholeText want, got;
    const Found expected = at_once->wholeTextReach(&want, true);
    int rounds = 0;
    EXPECT_EQ(reach_from_workers(*read, &got, &rounds), expected);
    EXPECT_EQ(expected, c.text ? Found::found : Found::none);
    if (c.worker) {
      EXPECT_GT(rounds, 0);
      EXPECT_GE(landed.load(), 1);  // every table asked told the window it landed
    }
    EXPECT_EQ(got.firstPage, want.firstPage);
    EXPECT_EQ(got.lastPage, want.lastPage);
    EXPECT_EQ(got.lastGlyph, want.lastGlyph);
    if (expected != Found::found) continue;
    if (c.name == std::string("text between blank pages")) {
      EXPECT_EQ(want.firstPage, 2);
      EXPECT_EQ(want.lastPage, 6);
      EXPECT_EQ(want.lastGlyph, std::int64_t(std::string("the last words").size()) - 1);
    }
    const Selected a = select_reach(*at_once, want, false), b = select_reach(*read, got, true);
    EXPECT_FALSE(a.text.empty());
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.missing, a.missing);
    EXPECT_TRUE(same_rects(a.rects, b.rects));
    EXPECT_FALSE(a.rects.front().empty());
  }
}

TEST(WholeText, TheFirstAnswerOnALongPageWaitsForItsTable) {
  VELO_REQUIRE_CORPUS();
  auto doc = doctest_pdf::open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  ASSERT_TRUE(doc);
  std::atomic<int> landed{0};
  doc->setPointerTableLanded([&] { ++landed; });
  const std::int64_t last = doc->pageCount() - 1;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_FALSE(doc->hasGlyphTable(doc->pagePlacements[std::size_t(last)].page));
  }
  velo::Document::WholeText reach;
  EXPECT_EQ(doc->wholeTextReach(&reach, false), Found::pending);
  EXPECT_EQ(reach.firstPage, -1);
  doc->joinWorkers();  // the worker asked for the last page has made its table and told
  EXPECT_GE(landed.load(), 1);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    EXPECT_TRUE(doc->hasGlyphTable(doc->pagePlacements[std::size_t(last)].page));
  }
  EXPECT_EQ(doc->wholeTextReach(&reach, false), Found::found);
  EXPECT_EQ(reach.firstPage, 0);
  EXPECT_EQ(reach.lastPage, last);
  // The selection's rectangles of a page without its table: none yet, the table asked.
  doc->setTextSelection(0, 0, last, reach.lastGlyph);
  landed = 0;
  bool pending = false;
  EXPECT_TRUE(doc->selectionRectsIfRead(5, &pending).empty());
  EXPECT_TRUE(pending);
  doc->joinWorkers();
  EXPECT_EQ(landed.load(), 1);
  EXPECT_FALSE(doc->selectionRectsIfRead(5, &pending).empty());
  EXPECT_FALSE(pending);
}

TEST(WholeText, AnEditOrAMovedPageMakesAnotherModel) {
  VELO_REQUIRE_CORPUS();
  auto doc = doctest_pdf::open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  ASSERT_TRUE(doc);
  velo::Document::WholeText before, after;
  doc->wholeTextReach(&before, false);
  doc->joinWorkers();
  doc->wholeTextReach(&after, false);
  EXPECT_TRUE(after.sameModel(before));  // tables landing change no model
  ASSERT_TRUE(doc->rotatePages({3}, 90));
  doc->wholeTextReach(&after, false);
  EXPECT_FALSE(after.sameModel(before));
  before = after;
  ASSERT_TRUE(doc->movePage(0, 5));
  doc->wholeTextReach(&after, false);
  EXPECT_FALSE(after.sameModel(before));
  before = after;
  ASSERT_TRUE(doc->deletePages({1}));
  doc->wholeTextReach(&after, false);
  EXPECT_FALSE(after.sameModel(before));
  EXPECT_EQ(after.pages, before.pages - 1);
  doc->joinWorkers();
}

TEST(WholeText, EverySelectionSetterMovesTheSerial) {
  auto doc = doctest_pdf::open_bytes(pages_with({kLine}));
  ASSERT_TRUE(doc);
  std::uint64_t serial = doc->textSelectionSerial();
  const auto moved = [&] {
    const bool m = doc->textSelectionSerial() != serial;
    serial = doc->textSelectionSerial();
    return m;
  };
  doc->setTextSelection(0, 0, 0, 3);
  EXPECT_TRUE(moved());
  doc->selectTextRange(0, {0, 0});
  EXPECT_TRUE(moved());
  doc->setTextCaret(0, 2);
  EXPECT_TRUE(moved());
  doc->invalidateCaches();
  EXPECT_TRUE(moved());
  doc->glyphCount(0);
  EXPECT_FALSE(moved());
}

// What a copy on a worker handed back.
struct Copied {
  int calls = 0;
  std::optional<std::string> text;
  std::int64_t missing = -1;
};

std::function<void(std::optional<std::string>, std::int64_t)> into(Copied* out) {
  return [out](std::optional<std::string> text, std::int64_t missing) {
    ++out->calls;
    out->text = std::move(text);
    out->missing = missing;
  };
}

TEST(WholeText, TheSelectedTextReadOnAWorkerIsTheTextReadAtOnce) {
  VELO_REQUIRE_CORPUS();
  const std::string monkey = doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  std::vector<std::string> inner(12, "");
  inner[1] = "BT /F1 10 Tf 72 700 Td (a hyphen-) Tj 0 -12 Td (ated word) Tj ET";
  inner[10] = kLine;
  struct Case {
    const char* name;
    std::string pdf;
    std::int64_t startPage, startGlyph, endPage, endGlyph;
    bool atOnce;
  };
  const Case cases[] = {
      {"every page", monkey, 0, 0, 13, 1 << 30, false},
      {"from within a page to within another", monkey, 2, 100, 9, 50, false},
      {"one long page", monkey, 4, 0, 4, 1 << 30, false},
      {"blank pages between", pages_with(inner), 1, 0, 10, 3, false},
      {"two short pages", pages_with({kLine, kLine}), 0, 2, 1, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at_once = doctest_pdf::open_bytes(c.pdf), worker = doctest_pdf::open_bytes(c.pdf);
    ASSERT_TRUE(at_once && worker);
    at_once->setTextSelection(c.startPage, c.startGlyph, c.endPage, c.endGlyph);
    worker->setTextSelection(c.startPage, c.startGlyph, c.endPage, c.endGlyph);
    EXPECT_EQ(worker->selectedTextReadsAtOnce(), c.atOnce);
    std::int64_t missing = -1;
    const std::optional<std::string> want = at_once->selectedText(&missing);
    ASSERT_TRUE(want);
    std::vector<bool> built_before;
    for (const pdfm::PageRec& rec : worker->engineDocument()->model.pages) built_before.push_back(rec.resource_scope.read());
    Copied got;
    ASSERT_TRUE(worker->selectedTextOnWorker(into(&got)));
    worker->joinWorkers();
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.text, want);
    EXPECT_EQ(got.missing, missing);
    // The tables it made were not kept: a long read leaves the cache as it was.
    std::lock_guard<std::mutex> lock(worker->mutex());
    EXPECT_LE(worker->glyphTableCount(), 2u);
    // Nor what the pages' reading resolved: each page was read through the walk reader, which
    // went with the copy, and no page's maps were built by it (the question whether the
    // selection reads at once looks at the maps of the few pages it asks about).
    const pdfm::Doc& read = *worker->engineDocument();
    if (c.pdf == monkey) {
      EXPECT_GE(read.walk_reader.total_served(), std::uint64_t(c.endPage - c.startPage + 1));
      EXPECT_EQ(read.walk_reader.passed_on(), 0u);
    }
    EXPECT_EQ(read.walk_reader.qpdf(), nullptr);
    for (std::size_t p = 0; p < read.model.pages.size(); ++p)
      EXPECT_EQ(read.model.pages[p].resource_scope.read(), bool(built_before[p])) << "page " << p;
  }
}

TEST(WholeText, ACopyOverTakenByAnotherSelectionHandsBackNothing) {
  VELO_REQUIRE_CORPUS();
  auto doc = doctest_pdf::open_bytes(doctest_pdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  ASSERT_TRUE(doc);
  doc->setTextSelection(0, 0, 13, 1 << 30);
  Copied got;
  {
    // The worker waits for the lock held here while the selection changes.
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(doc->selectedTextOnWorker(into(&got)));
    doc->setTextSelection(1, 0, 1, 5);
  }
  doc->joinWorkers();
  EXPECT_EQ(got.calls, 1);
  EXPECT_FALSE(got.text);
}

}  // namespace
