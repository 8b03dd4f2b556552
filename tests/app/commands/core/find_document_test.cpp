// The find controller over real documents: velotool find against pdftotext's counts, the
// "1 of N" text and the steps; a document closed while its search runs (no crash, nothing
// delivered for the document that went).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands/core/find_controller.h"
#include "app/commands/core/find_engine.h"
#include "host/velo_document_host.h"
#include "document/document.h"
#include "document/find_text.h"
#include "pdf/model/doc.h"
#include "pdf/text/text_font.h"
#include "common/corpus.h"
#include "common/found_text.h"
#include "common/shell.h"
#include "common/velotool_run.h"

namespace {

// A find bar whose results-ready calls, made on the search's thread, are counted, and a search
// taken in answer by answer until it no longer runs.
struct SearchRun {
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;

  void attach() {
    veloui::FindBarHooks bar;
    bar.results_ready = [this] {
      std::lock_guard<std::mutex> hold(m);
      ++ready;
      cv.notify_all();
    };
    veloui::find_attach_bar(std::move(bar));
  }

  // False when an answer did not come within 30 s.
  bool to_end(const std::string& query) {
    int seen = 0;
    {
      std::lock_guard<std::mutex> hold(m);
      seen = ready;
    }
    veloui::find_set_query(query);
    veloui::find_timer_tick();
    do {
      std::unique_lock<std::mutex> hold(m);
      if (!cv.wait_for(hold, std::chrono::seconds(30), [&] { return ready > seen; })) return false;
      seen = ready;
      hold.unlock();
      veloui::find_apply_results();
    } while (veloui::find_status() == veloui::kFindSearching);
    return true;
  }
};

// pdftotext's count of the query (any case) on each page, from 1, read as the find reads a page
// (a phrase over a line break counted).
std::map<int, int> pdftotext_counts(const std::string& file, const std::string& query, int pages) {
  std::map<int, int> out;
  for (int p = 1; p <= pages; ++p) {
    const std::string text = testshell::capture("pdftotext -q -f " + std::to_string(p) + " -l " + std::to_string(p) +
                                                " " + testshell::q(file) + " -");
    const int n = testfound::count_found(testfound::found_text(text), query);
    if (n > 0) out[p] = n;
  }
  return out;
}

// velotool gets the sanitizer pass's options (the leak check off, as for the suite itself).
std::vector<std::string> run_env() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

testshell::VelotoolRun find_run(const std::vector<std::string>& args) { return testshell::run_velotool(args, run_env()); }

std::map<int, int> hit_pages(const velowin::JsonValue& json) {
  std::map<int, int> out;
  if (const velowin::JsonValue* hits = velowin::json_find_member(json, "hits"))
    for (const velowin::JsonValue& h : hits->items) ++out[int(velowin::json_find_member(h, "page")->number)];
  return out;
}

double number_of(const velowin::JsonValue& json, const char* key) {
  const velowin::JsonValue* v = velowin::json_find_member(json, key);
  return v && v->is_number() ? v->number : -1;
}

std::string text_of(const velowin::JsonValue& json, const char* key) {
  const velowin::JsonValue* v = velowin::json_find_member(json, key);
  return v && v->is_string() ? v->text : std::string("<none>");
}

TEST(FindDocument, VelotoolCountsMatchPdftotextPageByPage) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char* file;
    const char* word;
    int pages;
  } cases[] = {{"pdfjs/tracemonkey.pdf", "trace", 14},
               {"pdfjs/tracemonkey.pdf", "JavaScript", 14},
               // Its spaces are gaps between glyphs, and some of these phrases break over lines.
               {"pdfjs/tracemonkey.pdf", "trace tree", 14},
               {"pdfjs/tracemonkey.pdf", "Dynamic languages", 14},
               {"pdfjs/tracemonkey.pdf", "nested trace trees", 14},
               {"pdfjs/tracemonkey.pdf", "tracetree", 14},
               {"pdfjs/standard_fonts.pdf", "font", 14},
               {"pdfjs/page_with_number_and_link.pdf", "page", 17}};
  for (const Case& c : cases) {
    const std::string file = testcorpus::corpus_path(c.file);
    const testshell::VelotoolRun r = find_run({"find", file, c.word});
    ASSERT_TRUE(r.exited(0)) << c.file << ": " << r.out;
    const std::map<int, int> expected = pdftotext_counts(file, c.word, c.pages);
    int total = 0;
    for (const auto& [page, n] : expected) total += n;
    EXPECT_EQ(hit_pages(r.json), expected) << c.file << " " << c.word;
    EXPECT_EQ(number_of(r.json, "count"), total);
    EXPECT_EQ(text_of(r.json, "status_text"), total ? "1 of " + std::to_string(total) : std::string("Not found"));
  }
}

TEST(FindDocument, VelotoolStepsFromAPageAndItsErrors) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  // "JavaScript": 7 hits on page 1, 4 on 2, none on 3, one on 4. From page 3 forward the first
  // hit at or after page 3 is hit 12 (page 4); the steps: shown, then 13, back to 12, 11.
  const testshell::VelotoolRun r =
      find_run({"find", file, "javascript", "--from-page", "3", "--steps", "next,next,prev,prev"});
  ASSERT_TRUE(r.exited(0)) << r.out;
  EXPECT_EQ(number_of(r.json, "current"), 12);
  const velowin::JsonValue* steps = velowin::json_find_member(r.json, "steps");
  ASSERT_TRUE(steps && steps->items.size() == 4);
  const int expected[] = {12, 13, 12, 11};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(number_of(steps->items[std::size_t(i)], "current"), expected[i]) << i;
    EXPECT_EQ(text_of(steps->items[std::size_t(i)], "status_text"), std::to_string(expected[i]) + " of 42");
  }
  const testshell::VelotoolRun none = find_run({"find", file, "qqqzzz", "--steps", "next"});
  EXPECT_EQ(text_of(none.json, "status_text"), "Not found");
  EXPECT_TRUE(find_run({"find", "/nonexistent.pdf", "a"}).exited(1));
  EXPECT_TRUE(find_run({"find", file}).exited(2));
  EXPECT_TRUE(find_run({"find", file, "a", "--steps", "up"}).exited(2));
  EXPECT_TRUE(find_run({"find", file, "a", "--from-page", "0"}).exited(2));
}

// The search from a page on, forwards or backwards and wrapping, finds what one pass over every
// page finds: the stretches it hands over as it goes and the list it ends with, each in page order.
TEST(FindDocument, TheSearchFromAPageFindsWhatAFullScanFinds) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    const char* word;
    int start, direction;
  } cases[] = {{"pdfjs/tracemonkey.pdf", "trace", 0, 1},
               {"pdfjs/tracemonkey.pdf", "trace", 6, 1},
               {"pdfjs/tracemonkey.pdf", "trace", 6, -1},
               {"pdfjs/tracemonkey.pdf", "trace tree", 13, 1},
               {"pdfjs/tracemonkey.pdf", "JavaScript", 2, -1},
               {"pdfjs/tracemonkey.pdf", "qqqzzz", 4, 1},
               {"pdfjs/page_with_number_and_link.pdf", "page", 9, 1},
               {"pdfjs/page_with_number_and_link.pdf", "page", 0, -1},
               {"pdfjs/standard_fonts.pdf", "font", 0, -1}};
  const auto key = [](const veloui::FindHit& h) { return std::make_tuple(h.page, h.start, h.count); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.word + " from " + std::to_string(c.start));
    veloui::VeloDocumentHost host(nullptr);
    std::string error;
    ASSERT_TRUE(host.open_file(testcorpus::corpus_path(c.file), &error)) << error;
    velo::Document* document = host.document_for_tools();
    ASSERT_TRUE(document);
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> full;
    for (const velo::TextHit& h : velo::find_text(*document, c.word, std::nullopt))
      full.emplace_back(int(h.page), h.first_glyph, h.glyph_count);
    const veloui::FindSearch search = veloui::document_find_search(document, c.word);
    ASSERT_TRUE(search.scan);
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> told;
    std::vector<int> first_pages;
    const auto found = [&](std::vector<veloui::FindHit> some) {
      ASSERT_FALSE(some.empty());
      ASSERT_TRUE(
          std::is_sorted(some.begin(), some.end(), [](const auto& a, const auto& b) { return a.page < b.page; }));
      first_pages.push_back(some.front().page);
      for (const veloui::FindHit& h : some) told.push_back(key(h));
    };
    const std::optional<std::vector<veloui::FindHit>> all = search.scan({}, c.start, c.direction, found);
    ASSERT_TRUE(all);
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> ended;
    for (const veloui::FindHit& h : *all) ended.push_back(key(h));
    if (search.told_all) {
      // Every hit was handed over as it was found, and the end holds none of them again.
      EXPECT_TRUE(ended.empty());
      ended = told;
      std::sort(ended.begin(), ended.end());
    }
    EXPECT_EQ(ended, full);
    // What it handed over while it went holds whole pages, as the full scan has them (the last
    // stretch may come with the end only).
    std::sort(told.begin(), told.end());
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> pages_told;
    for (const auto& h : full)
      if (std::any_of(told.begin(), told.end(), [&](const auto& t) { return std::get<0>(t) == std::get<0>(h); }))
        pages_told.push_back(h);
    EXPECT_EQ(told, pages_told);
    // The first stretch handed over holds the first hit the search meets from its page.
    if (!full.empty()) {
      int expected = -1;
      const int pages = int(document->pageCount());
      for (int i = 0; i < pages && expected < 0; ++i) {
        const int page = c.direction < 0 ? (c.start - i + pages) % pages : (c.start + i) % pages;
        for (const auto& h : full)
          if (std::get<0>(h) == page) expected = page;
      }
      ASSERT_FALSE(first_pages.empty());
      EXPECT_EQ(first_pages.front(), expected);
    }
  }
}

// The first hits of a search from a page reach the bar while pages remain to be searched: the
// search is let go (made stale) as its first hits arrive, and it ends cut short, not done.
TEST(FindDocument, TheFirstHitsComeBeforeTheSearchEnds) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* word;
    int start, direction, firstPage;
  } cases[] = {{"JavaScript", 2, 1, 3}, {"JavaScript", 2, -1, 1}, {"trace", 13, 1, 13}, {"Dynamo", 0, 1, 11}};
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  velo::Document* document = host.document_for_tools();
  ASSERT_TRUE(document);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " from " + std::to_string(c.start));
    const veloui::FindSearch search = veloui::document_find_search(document, c.word);
    ASSERT_TRUE(search.scan);
    bool told = false;
    std::vector<veloui::FindHit> first;
    const auto found = [&](std::vector<veloui::FindHit> some) {
      if (!told) first = std::move(some);
      told = true;
    };
    const std::optional<std::vector<veloui::FindHit>> all =
        search.scan([&told] { return told; }, c.start, c.direction, found);
    EXPECT_FALSE(all.has_value());
    ASSERT_FALSE(first.empty());
    for (const veloui::FindHit& h : first) EXPECT_EQ(h.page, c.firstPage);
  }
}

namespace {

// The paper opened in a host, and whether a page (from 0) has its text table made.
struct TracemonkeyTables {
  veloui::VeloDocumentHost host{nullptr};
  std::string error;
  velo::Document* document = nullptr;
  TracemonkeyTables() {
    if (host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) document = host.document_for_tools();
  }
  bool has_table(int page) const {
    std::lock_guard<std::mutex> hold(document->mutex());
    return document->hasGlyphTable(document->pagePlacements[std::size_t(page)].page);
  }
};

}  // namespace

// A word on every page: the search keeps the text tables of the first pages it searched from
// the page shown, whose hits the window shows first, and lets the others' go; a page's table made
// before the search stays.
TEST(FindDocument, ASearchOfAWordOnEveryPageKeepsTheTablesOfItsFirstPagesOnly) {
  VELO_REQUIRE_CORPUS();
  const TracemonkeyTables paper;
  ASSERT_TRUE(paper.document) << paper.error;
  velo::Document* document = paper.document;
  const int pages = int(document->pageCount());
  const auto table_of = [&paper](int page) { return paper.has_table(page); };
  ASSERT_EQ(pages, 14);
  {
    std::lock_guard<std::mutex> hold(document->mutex());
    ASSERT_TRUE(document->glyphTable(1));
  }
  for (int page = 0; page < pages; ++page) ASSERT_EQ(table_of(page), page == 1) << page;
  const veloui::FindSearch search = veloui::document_find_search(document, "the");
  const std::optional<std::vector<veloui::FindHit>> all = search.scan({}, 12, 1, {});
  ASSERT_TRUE(all.has_value());
  std::map<int, int> per_page;
  for (const veloui::FindHit& h : *all) ++per_page[h.page];
  ASSERT_EQ(int(per_page.size()), pages);
  // From page 12 on: 12, 13 and (past the end) 0 keep theirs, and 1 its own from before.
  for (int page = 0; page < pages; ++page)
    EXPECT_EQ(table_of(page), page == 12 || page == 13 || page == 0 || page == 1) << page;
}

// A word only on a page past the first ones searched: that page, which the window goes to, keeps
// its table (its hit is revealed and marked without reading the page on the window's thread); the
// pages searched on the way keep none.
TEST(FindDocument, TheFirstHitsPageKeepsItsTableWhereverItIs) {
  VELO_REQUIRE_CORPUS();
  const TracemonkeyTables paper;
  ASSERT_TRUE(paper.document) << paper.error;
  velo::Document* document = paper.document;
  const int pages = int(document->pageCount());
  const auto table_of = [&paper](int page) { return paper.has_table(page); };
  for (const auto& [name, scan] :
       {std::pair<const char*, bool>{"the scan from a page", true}, std::pair<const char*, bool>{"the full run", false}}) {
    SCOPED_TRACE(name);
    for (int page = 0; page < pages; ++page) {
      std::lock_guard<std::mutex> hold(document->mutex());
      document->forgetGlyphTable(document->pagePlacements[std::size_t(page)].page);
    }
    const veloui::FindSearch search = veloui::document_find_search(document, "Acknowledgments");
    const std::optional<std::vector<veloui::FindHit>> all = scan ? search.scan({}, 0, 1, {}) : search.run({});
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 1u);
    const int hit = all->front().page;
    ASSERT_GE(hit, 3);
    for (int page = 0; page < pages; ++page) EXPECT_EQ(table_of(page), page == hit) << page;
    const std::vector<velo::Rect> rects =
        document->textRangeRectsIfRead(hit, velo::Range{all->front().start, all->front().count}, nullptr);
    EXPECT_FALSE(rects.empty());
  }
}

// Edits on several pages, then the find bar's search over the document as it stands: its hits are
// pdftotext's on the saved file, page by page, both for a word the edits typed and for one the
// pages held, after the counts had read every page before the edits.
TEST(FindDocument, HitsAfterEditsOnSeveralPagesAreThoseOfTheSavedFile) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string dir = testshell::temp_dir("find-edits");
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  velo::Document* doc = host.document_for_tools();
  ASSERT_TRUE(doc);
  doc->markTallies({});
  doc->waitForTallies();
  std::string refusal, missing;
  const auto type_on = [&](std::int64_t page, double user_y, const std::string& text) {
    const pdfp::PagePlacement p = doc->pagePlacements[std::size_t(page)];
    return doc->insertTextOnPage(page, p.x + 20, p.y + p.height - user_y, text, 9, &refusal, &missing) == 1;
  };
  ASSERT_TRUE(type_on(1, 780, "Quixotically traced")) << refusal;
  ASSERT_TRUE(type_on(6, 780, "quixotically")) << refusal;
  ASSERT_TRUE(doc->deletePages({3}));
  ASSERT_TRUE(doc->movePages({0}, 5));
  ASSERT_TRUE(type_on(11, 20, "QUIXOTICALLY, a trace")) << refusal;
  ASSERT_TRUE(doc->rotatePages({8}, 90));

  velo::Error saveError;
  const std::optional<std::string> bytes = doc->save(&saveError);
  ASSERT_TRUE(bytes) << saveError.message;
  const std::string saved = dir + "/saved.pdf";
  {
    std::ofstream out(saved, std::ios::binary);
    out << *bytes;
  }
  const int pages = int(doc->pageCount());
  ASSERT_EQ(pages, 13);

  veloui::find_reset_for_testing();
  veloui::find_set_engine(veloui::document_find_engine([&host] { return host.document_for_tools(); }));
  SearchRun results;
  results.attach();
  veloui::FindCanvasHooks canvas;
  canvas.current_page = [] { return 4; };
  veloui::find_attach_canvas(std::move(canvas));
  veloui::find_open();
  for (const char* word : {"quixotically", "trace", "JavaScript"}) {
    SCOPED_TRACE(word);
    ASSERT_TRUE(results.to_end(word));
    std::map<int, int> found;
    for (const veloui::FindHit& h : veloui::find_state()->hits) ++found[h.page + 1];
    EXPECT_EQ(found, pdftotext_counts(saved, word, pages));
  }
  veloui::find_reset_for_testing();
  testshell::remove_dir(dir);
}

// The bar's hits after a search of the paper from a page, its walk reader made again every few
// pages, are hit for hit those of a find over every page of the document read through its own
// records (each page's maps built first): a word on no page, on one page, on every page and so on
// both sides of each renewal, from the first page, from one past the middle (the search wraps)
// and backwards; the count and the current hit are the first from that page on.
TEST(FindDocument, TheBarHoldsWhatAFindOverTheRecordsFindsHitForHit) {
  VELO_REQUIRE_CORPUS();
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  velo::Document* document = host.document_for_tools();
  ASSERT_TRUE(document);
  document->engineDocument()->walk_reader.renew_every(4);
  veloui::VeloDocumentHost records(nullptr);
  ASSERT_TRUE(records.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  velo::Document* built = records.document_for_tools();
  ASSERT_TRUE(built);
  for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();

  veloui::find_reset_for_testing();
  veloui::find_set_engine(veloui::document_find_engine([&host] { return host.document_for_tools(); }));
  SearchRun results;
  results.attach();
  int from = 0;
  veloui::FindCanvasHooks canvas;
  canvas.current_page = [&from] { return from; };
  veloui::find_attach_canvas(std::move(canvas));
  veloui::find_open();
  struct Case {
    const char* word;
    int from;
  } cases[] = {{"qqqzzz", 0},  {"Acknowledgments", 0}, {"Acknowledgments", 11}, {"the", 0},
               {"the", 8},     {"trace tree", 13},     {"JavaScript", 5},       {"Trace", 3}};
  const auto key = [](const veloui::FindHit& h) { return std::make_tuple(std::int64_t(h.page), h.start, h.count); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " from " + std::to_string(c.from));
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> expected, held;
    for (const velo::TextHit& h : velo::find_text(*built, c.word, std::nullopt, false, false))
      expected.emplace_back(h.page, h.first_glyph, h.glyph_count);
    from = c.from;
    veloui::find_set_query("");
    const std::uint64_t made_before = document->engineDocument()->walk_reader.readers_made();
    ASSERT_TRUE(results.to_end(c.word));
    for (const veloui::FindHit& h : veloui::find_state()->hits) held.push_back(key(h));
    EXPECT_EQ(held, expected);
    EXPECT_EQ(veloui::find_hit_count(), int(expected.size()));
    if (expected.empty()) {
      EXPECT_EQ(veloui::find_status(), veloui::kFindNotFound);
      continue;
    }
    std::size_t first = 0;
    while (first < expected.size() && std::get<0>(expected[first]) < c.from) ++first;
    if (first == expected.size()) first = 0;
    EXPECT_EQ(veloui::find_current_index(), int(first) + 1);
    EXPECT_EQ(veloui::find_status_text(),
              std::to_string(first + 1) + " of " + std::to_string(expected.size()));
    if (std::string(c.word) == "the") {
      EXPECT_GT(document->engineDocument()->walk_reader.readers_made(), made_before + 1) << "no renewal";
    }
  }
  EXPECT_EQ(document->engineDocument()->walk_reader.readers_alive(), 0);
  veloui::find_reset_for_testing();
}

class LongFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(VELO_CORPUS_DIR)) GTEST_SKIP() << "the shared corpus is not there";
    if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    dir_ = testshell::temp_dir("find-long");
    path_ = dir_ + "/long.pdf";
    int status = 0;
    testshell::capture(std::string(LONG_PDF_SCRIPT) + " " + testshell::q(path_) + " " +
                           testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) + " 36",
                       &status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    veloui::find_reset_for_testing();
    if (!dir_.empty()) testshell::remove_dir(dir_);
  }
  // The pages (from 0) of `document` whose glyph tables are kept, in order.
  static std::vector<int> pages_with_tables(velo::Document* document, int pages) {
    std::lock_guard<std::mutex> hold(document->mutex());
    std::vector<int> out;
    for (int page = 0; page < pages; ++page)
      if (document->hasGlyphTable(document->pagePlacements[std::size_t(page)].page)) out.push_back(page);
    return out;
  }
  static int pages_parsed(velo::Document* document) {
    std::lock_guard<std::mutex> hold(document->mutex());
    int n = 0;
    for (const pdfm::PageRec& rec : document->engineDocument()->model.pages) n += rec.parsed ? 1 : 0;
    return n;
  }
  std::string dir_, path_;
};

TEST_F(LongFile, ClosingDuringTheSearchOfFiveHundredPagesEndsIt) {
  for (const char* ms : {"0", "30", "150"}) {
    const testshell::VelotoolRun r = find_run({"find", path_, "trace", "--close-after-ms", ms});
    ASSERT_TRUE(r.exited(0)) << ms << ": " << r.out;
    const velowin::JsonValue* closed = velowin::json_find_member(r.json, "closed");
    ASSERT_TRUE(closed && closed->boolean);
    // Either the search finished before the close (all of it, found) or it was cut (what it had
    // found so far, still searching).
    const double count = number_of(r.json, "count");
    if (count == 416 * 36) {
      EXPECT_EQ(number_of(r.json, "status"), veloui::kFindFound);
    } else {
      EXPECT_TRUE(count < 416 * 36 && number_of(r.json, "status") == veloui::kFindSearching) << count;
    }
  }
}

// The bar's search over every page of the long file, from a page near its end: its hits are
// pdftotext's page by page, a hit's rectangles those of the same hit on the paper's own page, and
// what the search leaves behind is the text tables of the pages it shows (the first ones searched
// and the first hit's), no page's parse and no walk reader, however many pages it read.
TEST_F(LongFile, AFindOverEveryPageKeepsOnlyWhatItShows) {
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  veloui::VeloDocumentHost host(nullptr), paper_host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(path_, &error)) << error;
  ASSERT_TRUE(paper_host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  velo::Document* document = host.document_for_tools();
  velo::Document* paper = paper_host.document_for_tools();
  ASSERT_TRUE(document && paper);
  const int pages = int(document->pageCount());
  ASSERT_EQ(pages, 14 * 36);
  // pdftotext's pages, each ended by a form feed.
  std::vector<std::string> texts;
  {
    const std::string all = testshell::capture("pdftotext -q " + testshell::q(path_) + " -");
    for (std::size_t at = 0, end; (end = all.find('\f', at)) != std::string::npos; at = end + 1)
      texts.push_back(testfound::found_text(all.substr(at, end - at)));
  }
  ASSERT_EQ(int(texts.size()), pages);
  const auto tables = [&] { return pages_with_tables(document, pages); };
  const auto parsed = [&] { return pages_parsed(document); };
  struct Case {
    const char* word;
    int start;
  } cases[] = {{"Acknowledgments", pages - 20}, {"trace", pages - 2}, {"Acknowledgments", pages - 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " from page " + std::to_string(c.start));
    const std::vector<int> tables_before = tables();
    const int parsed_before = parsed();
    const veloui::FindSearch search = veloui::document_find_search(document, c.word);
    const std::optional<std::vector<veloui::FindHit>> all = search.scan({}, c.start, 1, {});
    ASSERT_TRUE(all.has_value());
    std::map<int, int> counts, expected;
    for (const veloui::FindHit& h : *all) ++counts[h.page];
    for (int page = 0; page < pages; ++page)
      if (const int n = testfound::count_found(texts[std::size_t(page)], c.word)) expected[page] = n;
    EXPECT_EQ(counts, expected);
    ASSERT_FALSE(all->empty());
    // The first hit from the start page on, wrapping at the end, is the one the window goes to.
    const auto first = std::find_if(all->begin(), all->end(), [&](const veloui::FindHit& h) { return h.page >= c.start; });
    const veloui::FindHit shown = first != all->end() ? *first : all->front();
    std::vector<int> kept = tables_before;
    for (int page : {c.start, (c.start + 1) % pages, (c.start + 2) % pages, shown.page}) kept.push_back(page);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    for (int page : tables()) EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), page)) << "page " << page;
    EXPECT_EQ(parsed(), parsed_before) << "pages the search parsed stay parsed";
    EXPECT_EQ(document->engineDocument()->walk_reader.readers_alive(), 0);
    // Shown without reading the page again, and where the paper's own page has it.
    const velo::Range range{shown.start, shown.count};
    const std::vector<velo::Rect> rects = document->textRangeRectsIfRead(shown.page, range, nullptr);
    std::vector<velo::Rect> own;
    {
      std::lock_guard<std::mutex> hold(paper->mutex());
      ASSERT_TRUE(paper->glyphTable(shown.page % 14));
    }
    own = paper->textRangeRectsIfRead(shown.page % 14, range, nullptr);
    ASSERT_FALSE(rects.empty());
    ASSERT_EQ(rects.size(), own.size());
    // Canvas points: each from its own page's cell, which lies lower down the longer layout.
    const velo::Rect cell = document->pageSlotRect(shown.page), own_cell = paper->pageSlotRect(shown.page % 14);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_NEAR(rects[i].x - cell.x, own[i].x - own_cell.x, 1e-6);
      EXPECT_NEAR(rects[i].y - cell.y, own[i].y - own_cell.y, 1e-6);
      EXPECT_NEAR(rects[i].width, own[i].width, 1e-6);
      EXPECT_NEAR(rects[i].height, own[i].height, 1e-6);
    }
  }
}

// The distinct fonts of a file, by object, as pdffonts lists them (its two header lines off).
int pdffonts_count(const std::string& file) {
  std::istringstream lines(testshell::capture("pdffonts " + testshell::q(file) + " 2>/dev/null"));
  std::set<std::string> ids;
  for (std::string line; std::getline(lines, line);) {
    // The object number and generation end the line.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() >= 3 && std::all_of(w[w.size() - 2].begin(), w[w.size() - 2].end(), ::isdigit) &&
        std::all_of(w.back().begin(), w.back().end(), ::isdigit))
      ids.insert(w[w.size() - 2] + " " + w.back());
  }
  return int(ids.size());
}

// The book's pages share the paper's fonts: a search over all of them decodes each font once,
// not once a page, and finds what it found before.
TEST_F(LongFile, ASearchOverEveryPageReadsEachSharedFontOnce) {
  if (!testshell::tool_exists("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const int fonts = pdffonts_count(path_);
  ASSERT_GT(fonts, 0);
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(path_, &error)) << error;
  velo::Document* document = host.document_for_tools();
  ASSERT_TRUE(document);
  // Read on this thread: the scan runs where it is called.
  const std::uint64_t before = pdft::text_fonts_loaded_on_this_thread();
  const veloui::FindSearch search = veloui::document_find_search(document, "trace");
  const std::optional<std::vector<veloui::FindHit>> all = search.scan({}, 0, 1, {});
  const std::uint64_t loaded = pdft::text_fonts_loaded_on_this_thread() - before;
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), std::size_t(416 * 36));
  EXPECT_GT(loaded, 0u);
  EXPECT_LE(loaded, std::uint64_t(fonts));
}

// A search given up half way (its stale check answers so at the 200th page, once the test has
// seen it get there) returns nothing, leaves no walk reader, no page parsed and no table but its
// first pages', and the document closes at once after it.
TEST_F(LongFile, ASearchGivenUpHalfWayLeavesNothingBehind) {
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(path_, &error)) << error;
  velo::Document* document = host.document_for_tools();
  ASSERT_TRUE(document);
  const int pages = int(document->pageCount());
  const auto tables = [&] {
    const std::vector<int> kept = pages_with_tables(document, pages);
    return std::set<int>(kept.begin(), kept.end());
  };
  const auto parsed = [&] { return pages_parsed(document); };
  std::set<int> kept = tables();
  for (int page : {0, 1, 2}) kept.insert(page);
  const int parsed_before = parsed();

  std::mutex m;
  std::condition_variable cv;
  int asked = 0;
  bool give_up = false, ended = false;
  std::optional<std::optional<std::vector<veloui::FindHit>>> result;
  const veloui::FindSearch search = veloui::document_find_search(document, "trace");
  const auto stale = [&] {
    std::unique_lock<std::mutex> hold(m);
    if (++asked < 200) return false;
    cv.notify_all();
    cv.wait(hold, [&] { return give_up; });
    return true;
  };
  ASSERT_TRUE(search.start([&] {
    auto got = search.scan(stale, 0, 1, {});
    std::lock_guard<std::mutex> hold(m);
    result = std::move(got);
    ended = true;
    cv.notify_all();
  }));
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return asked >= 200; });
    give_up = true;
    cv.notify_all();
    cv.wait(hold, [&] { return ended; });
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(asked, 200);
  EXPECT_EQ(document->engineDocument()->walk_reader.readers_alive(), 0);
  EXPECT_EQ(parsed(), parsed_before);
  for (int page : tables()) EXPECT_TRUE(kept.count(page)) << "page " << page;
  host.close_document();
  EXPECT_EQ(host.document_for_tools(), nullptr);
}

TEST_F(LongFile, ReplacingAndClosingTheDocumentInProcessDropsItsSearch) {
  veloui::VeloDocumentHost host(nullptr);
  std::string error;
  ASSERT_TRUE(host.open_file(path_, &error)) << error;
  veloui::find_reset_for_testing();
  veloui::find_set_engine(veloui::document_find_engine([&host] { return host.document_for_tools(); }));
  SearchRun results;
  results.attach();
  veloui::find_attach_canvas({});
  veloui::find_open();
  veloui::find_set_query("trace");
  veloui::find_timer_tick();
  // Opening another file replaces the document under the running search.
  ASSERT_TRUE(host.open_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &error)) << error;
  veloui::find_apply_results();
  // A new search over the new document, then closing it while that one may still run.
  // Hits found so far may come first; the search ends not searching.
  ASSERT_TRUE(results.to_end("loop"));
  EXPECT_EQ(veloui::find_hit_count(), 203);
  veloui::find_set_query("the");
  veloui::find_timer_tick();
  host.close_document();
  veloui::find_apply_results();
  EXPECT_LE(veloui::find_hit_count(), 991);
  if (veloui::find_hit_count() < 991) {
    EXPECT_EQ(veloui::find_status(), veloui::kFindSearching);
  }
}

}  // namespace
