// The per-page glyph tables of a document: foreground lookup with its 32-table trim, the
// prewarm worker that builds tables ahead of use, and how it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "doc_pdf.h"
#include "document/document.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"

namespace {

std::vector<int> iota(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

int last_seq() {
  std::vector<velo::PerfEntry> buf(4096);
  const unsigned n = velo::perf_read(buf.data(), unsigned(buf.size()), 0);
  return n ? buf[n - 1].seq : 0;
}

// Prewarm trace lines after `after`, for one page id or (id < 0) any.
int prewarm_lines(int after, int id = -1) {
  std::vector<velo::PerfEntry> buf(4096);
  const unsigned n = velo::perf_read(buf.data(), unsigned(buf.size()), unsigned(after));
  const std::string want = "page id " + std::to_string(id) + ",";
  int count = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (std::strcmp(buf[i].name, "glyph table prewarm") != 0) continue;
    if (id < 0 || std::strncmp(buf[i].detail, want.c_str(), want.size()) == 0) ++count;
  }
  return count;
}

class GlyphTables : public ::testing::Test {
 protected:
  void SetUp() override {
    velo::perf_set_enabled(true);
    static const std::string pdf = doctest_pdf::text_pages(45, 4);
    velo::Error err;
    doc = velo::Document::initWithBytes(pdf, &err);
    ASSERT_TRUE(doc) << err.hint;
  }
  std::unique_ptr<velo::Document> doc;
};

TEST_F(GlyphTables, ForegroundLookupBuildsTouchesAndTrims) {
  std::lock_guard<std::mutex> lock(doc->mutex());
  velo::PageTextModel* t = doc->glyphTable(2);
  ASSERT_NE(t, nullptr);
  EXPECT_GT(t->glyphs.size(), 0u);
  EXPECT_EQ(t->page, 2);
  EXPECT_EQ(doc->glyphTable(-1), nullptr);
  EXPECT_EQ(doc->glyphTable(45), nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_NE(doc->glyphTable(i), nullptr);
  EXPECT_EQ(doc->glyphTableCount(), 32u);
  EXPECT_EQ(doc->glyphRecency().size(), 32u);
  EXPECT_FALSE(doc->hasGlyphTable(2));  // least recently used went first
  EXPECT_TRUE(doc->hasGlyphTable(39));
  // A cached table is only touched: it becomes the most recent.
  EXPECT_EQ(doc->glyphTable(10), doc->glyphTable(10));
  EXPECT_EQ(doc->glyphRecency().back(), 10);
  doc->touchGlyphTable(99);  // touching never evicts and accepts any id
  EXPECT_EQ(doc->glyphRecency().back(), 99);
  EXPECT_EQ(doc->glyphRecency().size(), 33u);
  doc->touchGlyphTable(10);
  EXPECT_EQ(std::count(doc->glyphRecency().begin(), doc->glyphRecency().end(), 10), 1);
}

// The tables kept stay within their bytes as well as their count, the least recently used going
// first and the table just built staying whatever it takes; none goes while the rest fit.
TEST(GlyphTableBytes, TheLookupKeepsTheTablesWithinTheirBytes) {
  struct Case {
    int lines;  // of each page's text
    int pages;  // looked up one after another
  } cases[] = {
      {4, 40},     // small tables: the count bounds them
      {150, 24},   // a long page's (a megabyte): the bytes do
      {6000, 3},   // one alone passes the bytes: kept alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines a page");
    velo::Error err;
    auto doc = velo::Document::initWithBytes(doctest_pdf::text_pages(c.pages, c.lines), &err);
    ASSERT_TRUE(doc) << err.hint;
    std::lock_guard<std::mutex> lock(doc->mutex());
    std::size_t largest = 0;  // of one table
    for (int page = 0; page < c.pages; ++page) {
      const std::size_t before = doc->glyphTableBytes();
      const std::size_t count_before = doc->glyphTableCount();
      ASSERT_NE(doc->glyphTable(page), nullptr) << page;
      EXPECT_TRUE(doc->hasGlyphTable(page)) << page;
      const std::size_t bytes = doc->glyphTableBytes(), count = doc->glyphTableCount();
      if (count == 1) largest = std::max(largest, bytes);
      if (count_before == 0) continue;
      EXPECT_LE(count, velo::limits::kMaxGlyphTables) << page;
      if (count > 1) {
        EXPECT_LE(bytes, velo::limits::kGlyphTableBytes) << page;
      }
      // Nothing went while all fitted the count and the bytes.
      if (count_before < velo::limits::kMaxGlyphTables && before + largest <= velo::limits::kGlyphTableBytes) {
        EXPECT_EQ(count, count_before + 1) << page;
      }
      // The least recently used went first: the pages kept are the newest ones.
      for (int older = page; older > page - int(count); --older) EXPECT_TRUE(doc->hasGlyphTable(older)) << older;
      EXPECT_FALSE(doc->hasGlyphTable(page - int(count))) << page;
    }
    ASSERT_GT(largest, 0u);
    if (c.lines == 4) {
      EXPECT_EQ(doc->glyphTableCount(), velo::limits::kMaxGlyphTables);
    } else if (c.lines == 150) {
      EXPECT_GT(doc->glyphTableCount(), 1u);
      EXPECT_LT(doc->glyphTableCount(), std::size_t(c.pages));
    } else {
      EXPECT_GT(largest, velo::limits::kGlyphTableBytes);
      EXPECT_EQ(doc->glyphTableCount(), 1u);
    }
  }
}

TEST_F(GlyphTables, NoThreadForNothingToDo) {
  doc->lumo_prewarmGlyphTables({});
  EXPECT_EQ(doc->workerCount(), 0u);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    doc->glyphTable(0);
    doc->glyphTable(1);
  }
  doc->lumo_prewarmGlyphTables({0, 1});
  EXPECT_EQ(doc->workerCount(), 0u);
  velo::Document empty;
  empty.lumo_prewarmGlyphTables({0, 1, 2});
  EXPECT_EQ(empty.workerCount(), 0u);
  EXPECT_EQ(empty.glyphTable(0), nullptr);
}

TEST_F(GlyphTables, PrewarmPassesTheLimitUntilTheNextForegroundBuild) {
  const int before = last_seq();
  doc->lumo_prewarmGlyphTables(iota(40));
  EXPECT_EQ(doc->workerCount(), 1u);
  doc->joinWorkers();
  EXPECT_EQ(prewarm_lines(before), 40);
  std::lock_guard<std::mutex> lock(doc->mutex());
  EXPECT_EQ(doc->glyphTableCount(), 40u);
  EXPECT_EQ(doc->glyphRecency().back(), 39);
  ASSERT_NE(doc->glyphTable(44), nullptr);
  EXPECT_EQ(doc->glyphTableCount(), 32u);
  EXPECT_TRUE(doc->hasGlyphTable(44));
  EXPECT_FALSE(doc->hasGlyphTable(0));
}

// Prewarming makes no table ahead of use once the tables kept hold its bytes: the pages asked
// first are made, the rest left to a foreground lookup, which makes them as the prewarm would.
TEST_F(GlyphTables, PrewarmStopsOnceTheTablesKeptHoldItsBytes) {
  std::size_t one = 0;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_NE(doc->glyphTable(0), nullptr);
    one = doc->glyphTableBytes();
  }
  ASSERT_GT(one, 0u);
  struct Budget {
    std::size_t before;
    explicit Budget(std::size_t bytes) : before(velo::set_prewarm_glyph_table_bytes(bytes)) {}
    ~Budget() { velo::set_prewarm_glyph_table_bytes(before); }
  };
  struct Case {
    std::size_t budget;
    std::size_t most;  // tables at most after the prewarm of pages 0 to 19
  };
  // The pages' tables are alike: each about `one` bytes.
  const Case cases[] = {{0, 1}, {one * 3 + one / 2, 5}, {SIZE_MAX, 20}};
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      for (int i = 1; i < 45; ++i) doc->forgetGlyphTable(i);
    }
    const Budget budget(c.budget);
    doc->lumo_prewarmGlyphTables(iota(20));
    doc->joinWorkers();
    std::lock_guard<std::mutex> lock(doc->mutex());
    EXPECT_LE(doc->glyphTableCount(), c.most) << c.budget;
    if (c.budget == SIZE_MAX) {
      EXPECT_EQ(doc->glyphTableCount(), 20u);
    }
    if (c.budget != SIZE_MAX && c.budget > 0) {
      EXPECT_GE(doc->glyphTableCount(), 3u) << "the first pages asked are made";
      EXPECT_LT(doc->glyphTableBytes(), c.budget + 2 * one);
      EXPECT_TRUE(doc->hasGlyphTable(1));
      EXPECT_FALSE(doc->hasGlyphTable(19));
    }
  }
  // A page the prewarm left is made by the lookup, as the prewarm made it.
  std::size_t prewarmed = 0;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(doc->hasGlyphTable(19));
    prewarmed = doc->glyphTable(19)->glyphs.size();
    doc->forgetGlyphTable(19);
  }
  {
    const Budget budget(0);
    doc->lumo_prewarmGlyphTables({19});
    doc->joinWorkers();
    std::lock_guard<std::mutex> lock(doc->mutex());
    EXPECT_FALSE(doc->hasGlyphTable(19));
    velo::PageTextModel* looked = doc->glyphTable(19);
    ASSERT_NE(looked, nullptr);
    EXPECT_EQ(looked->glyphs.size(), prewarmed);
    EXPECT_GT(prewarmed, 0u);
  }
}

TEST_F(GlyphTables, PageBuiltByTheForegroundIsSkipped) {
  const int before = last_seq();
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(doc->startWorker(doc->prewarmCallable({3, 4, 5})));
    ASSERT_NE(doc->glyphTable(5), nullptr);  // the worker waits for the lock meanwhile
  }
  doc->joinWorkers();
  EXPECT_EQ(prewarm_lines(before, 5), 0);
  EXPECT_EQ(prewarm_lines(before, 3), 1);
  EXPECT_EQ(prewarm_lines(before, 4), 1);
}

TEST_F(GlyphTables, AJobStartedOnceStoppingIsDroppedUnrun) {
  doc->stopping = true;  // as the destructor sets it
  auto state = std::make_shared<int>(0);
  EXPECT_FALSE(doc->startWorker([state] { *state = 1; }));
  EXPECT_EQ(state.use_count(), 1);  // the job's captures are gone with it
  EXPECT_EQ(*state, 0);
  EXPECT_EQ(doc->workerCount(), 0u);
}

TEST_F(GlyphTables, DestroyingTheDocumentMidRunStopsAfterTheCurrentPage) {
  const int before = last_seq();
  std::unique_lock<std::mutex> hold(doc->mutex());
  ASSERT_TRUE(doc->startWorker(doc->prewarmCallable(iota(45))));
  // The worker has checked the stop flag and waits for the lock on its first page (it locks as
  // a counted waiter).
  while (!doc->mutex().contended()) std::this_thread::yield();
  velo::Document* const raw = doc.get();
  std::thread destroyer([this] { doc.reset(); });
  // The destructor has raised the flag and is joining the worker, which it cannot finish without
  // the lock held here.
  while (!raw->stopRequested()) std::this_thread::yield();
  hold.unlock();  // the destructor is joining: the worker finishes this page only
  hold.release();
  destroyer.join();
  EXPECT_LE(prewarm_lines(before), 1);
  // The destructor joined its workers: none is left to trace a page later.
  const int after = last_seq();
  EXPECT_EQ(prewarm_lines(after), 0);
}

TEST_F(GlyphTables, ManyWorkersAndAForegroundShareTheCache) {
  for (int round = 0; round < 4; ++round) doc->lumo_prewarmGlyphTables(iota(45));
  for (int i = 0; i < 45; i += 3) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_NE(doc->glyphTable(i), nullptr);
  }
  doc.reset();  // destroyed with workers possibly still running
  velo::Error err;
  auto again = velo::Document::initWithBytes(doctest_pdf::text_pages(3, 2), &err);
  ASSERT_TRUE(again) << err.hint;
  again->lumo_prewarmGlyphTables({0, 1, 2, 7});  // an id without a page gives an empty table
  again->joinWorkers();
  std::lock_guard<std::mutex> lock(again->mutex());
  EXPECT_EQ(again->glyphTableCount(), 4u);
}

}  // namespace

namespace {

// A table built ahead on a worker holds the document mutex for the page's text walk: a locker
// waiting meanwhile gets in within an operator or two, not after the page's last. The table kept
// is as an uninterrupted build makes it.
TEST(GlyphTablePrewarm, LetsAWaitingLockerInBetweenItsOperators) {
  const std::string pdf = doctest_pdf::text_pages(2, 150);
  const auto open = [&pdf] {
    velo::Error err;
    return velo::Document::initWithBytes(pdf, &err);
  };
  std::string whole;
  {
    auto doc = open();
    std::lock_guard<std::mutex> lock(doc->mutex());
    const velo::PageTextModel* table = doc->glyphTable(0);
    ASSERT_TRUE(table && !table->glyphs.empty());
    whole = velo::text_of_range(*table, 0, table->glyphs.size() - 1);
  }
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    auto doc = open();
    const doctest_pdf::Overtaking met = doctest_pdf::overtake(
        *doc, [&] { doc->prewarmCallable({0})(); }, doctest_pdf::read_or_edit(*doc, edit, 1));
    ASSERT_TRUE(met.held) << "the table's walk has no safe point";
    EXPECT_LE(met.passed, 2) << "the locker waited for " << met.passed << " of " << met.points << " operators";
    std::lock_guard<std::mutex> lock(doc->mutex());
    // After an edit the page is read again from the new state; the edit's own clearing of the
    // tables may come before or after that.
    if (edit && !doc->hasGlyphTable(0)) continue;
    ASSERT_TRUE(doc->hasGlyphTable(0));
    const velo::PageTextModel* table = doc->glyphTable(0);
    EXPECT_EQ(velo::text_of_range(*table, 0, table->glyphs.size() - 1), whole);
  }
}

}  // namespace


namespace {

// Every field of the table's glyphs, lines and runs, for comparing two builds of one page.
std::string table_dump(const velo::PageTextModel& m) {
  std::string out;
  char line[256];
  for (const velo::TextGlyph& g : m.glyphs) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %llu %llu %d %d %d %u %.17g %.17g ", g.x, g.y,
                  g.advance, g.width, g.size, static_cast<unsigned long long>(g.run),
                  static_cast<unsigned long long>(g.piece), g.op, g.element, g.byte, g.style, g.dx, g.dy);
    out += line + g.text + "\n";
  }
  for (const velo::TextLine& l : m.lines) {
    std::snprintf(line, sizeof line, "line %llu %llu %.17g %.17g %.17g %.17g\n", static_cast<unsigned long long>(l.first),
                  static_cast<unsigned long long>(l.last), l.alongMin, l.alongMax, l.acrossMin, l.acrossMax);
    out += line;
  }
  for (const velo::TextRun& r : m.runs) out += "run " + r.oid + " " + r.text + "\n";
  out += "styles " + std::to_string(m.styles.size()) + " blocks " + std::to_string(m.blocks.size()) + "\n";
  return out;
}

// A table built ahead on a worker lets the document go for what reads nothing of it: the list of
// segments growing past its first room on a page of tens of thousands of objects (one growth
// moves megabytes), and, after the text walk's last operator, ordering the glyphs into lines and
// freeing what the walk made (tens of milliseconds on a page of 16,000 glyphs). The document is
// free there, and the table kept is the one the window's thread builds at once.
TEST(GlyphTablePrewarm, GrowsItsSegmentsAndOrdersItsGlyphsWithTheDocumentLetGo) {
  std::string content;
  for (int i = 0; i < 40000; ++i) content += "0 0 m S\n";
  for (int i = 0; i < 600; ++i)
    content += "BT /F1 " + std::to_string(6 + i % 5) + " Tf " + std::to_string(40 + (i % 9) * 60) + " " +
               std::to_string(760 - (i / 9) * 11) + " Td (Wide gap " + std::to_string(i) + ") Tj ET\n";
  const std::string pdf = doctest_pdf::pages_pdf({doctest_pdf::kHelvRes}, {content});
  std::string whole;
  {
    auto doc = doctest_pdf::open_bytes(pdf);
    std::lock_guard<std::mutex> lock(doc->mutex());
    const velo::PageTextModel* table = doc->glyphTable(0);
    ASSERT_TRUE(table && table->glyphs.size() > 5000);
    whole = table_dump(*table);
  }
  auto doc = doctest_pdf::open_bytes(pdf);
  // 'S' a safe point (the document held), 'L' work let go with the document free there, 'H'
  // work let go with the document still taken.
  std::string events;
  velo::Document::setPageDrawHook([&] { events += 'S'; });
  velo::Document::setLetGoHook([&] {
    const bool free = doc->mutex().try_lock();
    if (free) doc->mutex().unlock();
    events += free ? 'L' : 'H';
  });
  doc->prewarmCallable({0})();
  velo::Document::setPageDrawHook(nullptr);
  velo::Document::setLetGoHook(nullptr);
  EXPECT_EQ(events.find('H'), std::string::npos);
  const std::size_t first_point = events.find('S'), last_point = events.rfind('S');
  ASSERT_NE(first_point, std::string::npos) << "the walk has no safe point";
  EXPECT_LT(events.find('L', first_point), last_point) << "the segments grew with the document held";
  EXPECT_EQ(events.find_first_not_of('L', last_point + 1), std::string::npos);
  EXPECT_GT(events.size(), last_point + 1) << "the glyphs were ordered with the document held";
  std::lock_guard<std::mutex> lock(doc->mutex());
  ASSERT_TRUE(doc->hasGlyphTable(0));
  EXPECT_EQ(table_dump(*doc->glyphTable(0)), whole);
}

// The pointer's text test builds a missing table at once only for a page of little content: the
// forms a page draws bring theirs, however short the page's own, and a page naming more forms
// than the test looks at is taken as long. The table made on the worker answers as the one built
// at once (in a second document of the same file).
TEST(GlyphTablePrewarm, ThePointersTextTestCountsTheFormsAPageDraws) {
  const auto row = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
      text += "BT /F1 " + std::to_string(6 + i % 5) + " Tf " + std::to_string(40 + (i % 9) * 60) + " " +
              std::to_string(760 - (i / 9) * 9) + " Td (Wide gap) Tj ET\n";
    return text;
  };
  const std::string longText = row(0, 700), shortText = row(0, 9);
  ASSERT_GT(longText.size(), std::size_t(velo::Document::kGlyphTableReadAtOnceBytes));
  std::vector<std::string> many;
  std::vector<int> all;
  for (int i = 0; i < int(velo::Document::kGlyphTableFormsLookedAt) + 1; ++i) {
    many.push_back(row(i % 9, 1));
    all.push_back(i);
  }
  struct Case {
    const char* name;
    std::string pdf;
    bool worker;
  };
  const Case cases[] = {
      {"a short form", doctest_pdf::forms_page({shortText}, {}, {0}), false},
      {"a long form", doctest_pdf::forms_page({longText}, {}, {0}), true},
      {"a long form inside a short one", doctest_pdf::forms_page({shortText, longText}, {{1}}, {0}), true},
      {"short forms, each drawn twice", doctest_pdf::forms_page({shortText, shortText}, {{}, {}}, {0, 1, 0, 1}), false},
      {"more forms than are looked at", doctest_pdf::forms_page(many, {}, all), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = doctest_pdf::open_bytes(c.pdf), held = doctest_pdf::open_bytes(c.pdf);
    ASSERT_TRUE(doc && held);
    std::atomic<int> landed{0};
    doc->setPointerTableLanded([&] { ++landed; });
    const auto p = doc->pagePlacements[0];
    bool pending = !c.worker;
    const bool first = doc->isTextAtPointIfRead(p.x + 45, p.y + 32, 8, 10, &pending);
    EXPECT_EQ(pending, c.worker);
    EXPECT_EQ(first, !c.worker);
    doc->joinWorkers();
    EXPECT_EQ(landed.load(), c.worker ? 1 : 0);
    std::string kept, fresh;
    for (double t = 30; t <= 600; t += 0.75)
      for (const double yy : {p.y + 30.0, p.y + 32.5, p.y + 41.0}) {
        bool asked = true;
        kept += doc->isTextAtPointIfRead(p.x + t, yy, 1, 1, &asked) ? '1' : '0';
        EXPECT_FALSE(asked);
        fresh += held->isTextAtPoint(p.x + t, yy, 1, 1) ? '1' : '0';
      }
    EXPECT_EQ(kept, fresh);
    EXPECT_NE(kept.find('1'), std::string::npos);
    EXPECT_NE(kept.find('0'), std::string::npos);
    std::lock_guard<std::mutex> lock(doc->mutex()), other(held->mutex());
    EXPECT_EQ(table_dump(*doc->glyphTable(0)), table_dump(*held->glyphTable(0)));
  }
}

}  // namespace
