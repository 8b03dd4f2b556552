// Select All over a document whose glyph tables are made on workers: the selection lands when
// its tables land (the workers joined, then the window told), equals the one made with every
// table at once, is dropped when an edit, another selection or a moved page came meanwhile, and
// the canvas draws a page's share of it once that page's table lands, never making it itself.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/canvas/controller/controller.h"
#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "platform/gfx/surface.h"

namespace select_all_test {

// Glyph tables made by whoever asked, under the lock, since trace entry `after` (a worker's are
// traced apart, as prewarms); and the last entry's number.
int tables_made_where_asked(unsigned after, unsigned* last) {
  std::vector<velo::PerfEntry> buf(4096);
  int count = 0;
  for (;;) {
    const unsigned n = velo::perf_read(buf.data(), unsigned(buf.size()), after);
    for (unsigned i = 0; i < n; ++i)
      if (std::string(buf[i].name) == "glyph table (lock held)") ++count;
    if (n) after = unsigned(buf[n - 1].seq);
    if (n < buf.size()) break;
  }
  if (last) *last = after;
  return count;
}

std::unique_ptr<velo::Document> tracemonkey() {
  velo::Error err;
  auto doc = velo::Document::initWithBytes(testpdf::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")), &err);
  EXPECT_TRUE(doc) << err.hint;
  return doc;
}

// A window over one document: the tables' landings counted, not yet told to the controller.
struct SelectWindow {
  std::unique_ptr<velo::Document> doc = tracemonkey();
  std::atomic<int> landed{0};
  int selection_reports = 0;
  std::pair<int, int> in_view{0, -1};
  std::unique_ptr<PdfCanvasController> c;

  SelectWindow() {
    if (!doc) return;
    doc->setPointerTableLanded([this] { ++landed; });
    PdfCanvasController::Hooks h;
    h.document = [this] { return doc.get(); };
    h.current_tool = [] { return std::string("select"); };
    h.selection_changed = [this](bool, std::int64_t, std::int64_t, std::int64_t) { ++selection_reports; };
    h.visible_pages = [this] { return in_view; };
    c = std::make_unique<PdfCanvasController>(std::move(h));
  }

  // The asked tables landed: as the window's queue delivers the worker's notice.
  bool land() {
    doc->joinWorkers();
    return c->glyph_tables_landed();
  }
  // Selection as the document holds it.
  std::string selection() const {
    if (!doc->hasTextSelection()) return "none";
    return std::to_string(doc->textSelection.startPage) + ":" + std::to_string(doc->textSelection.startGlyph) + "-" +
           std::to_string(doc->textSelection.endPage) + ":" + std::to_string(doc->textSelection.endGlyph);
  }
  bool table_of(std::int64_t page) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->hasGlyphTable(doc->pagePlacements[std::size_t(page)].page);
  }
};

// Select All with every table made at once, on a document of its own.
std::string selection_made_at_once(std::string* copied) {
  SelectWindow w;
  EXPECT_TRUE(w.c->select_all_text(true));
  *copied = w.c->copy_selection_text(nullptr).value_or("");
  return w.selection();
}

TEST(SelectAll, TheSelectionLandsWithItsTablesAndIsTheOneMadeAtOnce) {
  VELO_REQUIRE_CORPUS();
  std::string copied_at_once;
  const std::string at_once = selection_made_at_once(&copied_at_once);
  ASSERT_NE(at_once, "none");
  EXPECT_EQ(at_once.rfind("0:0-13:", 0), 0u) << at_once;
  SelectWindow w;
  ASSERT_TRUE(w.doc);
  EXPECT_FALSE(w.c->select_all_text());  // the last page's table is long: a worker makes it
  EXPECT_TRUE(w.c->select_all_pending());
  EXPECT_EQ(w.selection(), "none");
  EXPECT_EQ(w.selection_reports, 0);
  int rounds = 0;
  while (w.c->select_all_pending() && rounds++ < 4) w.land();
  EXPECT_FALSE(w.c->select_all_pending());
  EXPECT_GE(w.landed.load(), 1);
  EXPECT_EQ(w.selection(), at_once);
  EXPECT_EQ(w.selection_reports, 1);
  EXPECT_TRUE(w.c->has_text_selection());
  // Copy takes the same text.
  EXPECT_FALSE(copied_at_once.empty());
  EXPECT_EQ(w.c->copy_selection_text(nullptr).value_or(""), copied_at_once);
  // A second Select All with the tables in is at once.
  w.c->deselect_all();
  EXPECT_TRUE(w.c->select_all_text());
  EXPECT_EQ(w.selection(), at_once);
}

TEST(SelectAll, WhatCameMeanwhileDropsTheWaitingSelection) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* name;
    void (*meanwhile)(SelectWindow&);
  };
  const Case cases[] = {
      {"an edit", [](SelectWindow& w) { ASSERT_TRUE(w.doc->rotatePages({2}, 90)); }},
      {"a page moved", [](SelectWindow& w) { ASSERT_TRUE(w.doc->movePage(0, 4)); }},
      {"a page deleted", [](SelectWindow& w) { ASSERT_TRUE(w.doc->deletePages({5})); }},
      {"another selection", [](SelectWindow& w) { w.doc->selectTextRange(0, velo::Range{0, 3}); }},
      {"Deselect All", [](SelectWindow& w) { w.c->deselect_all(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SelectWindow w;
    ASSERT_TRUE(w.doc);
    EXPECT_FALSE(w.c->select_all_text());
    ASSERT_TRUE(w.c->select_all_pending());
    k.meanwhile(w);
    const std::string after = w.selection();
    w.land();
    EXPECT_FALSE(w.c->select_all_pending());
    EXPECT_EQ(w.selection(), after);  // nothing selected by the stale Select All
    EXPECT_EQ(w.selection_reports, 0);
  }
}

TEST(SelectAll, APageInViewIsDrawnWhenItsTableLandsAndNeverMadeByTheFrame) {
  VELO_REQUIRE_CORPUS();
  SelectWindow w;
  ASSERT_TRUE(w.doc);
  ASSERT_TRUE(w.c->select_all_text(true));
  const std::int64_t page = 6;
  ASSERT_FALSE(w.table_of(page));
  w.in_view = {int(page), int(page)};
  const velo::Rect slot = w.doc->pageSlotRect(page);
  // The page's middle, one canvas unit a pixel, on a surface the size of the page.
  const gfx::Matrix m{1, 0, 0, 1, -slot.x, -slot.y};
  const auto frame = [&] {
    auto surface = gfx::RasterSurface::make_white(int(slot.width), int(slot.height));
    surface->canvas().concat(m);
    w.c->draw_overlay(surface->canvas(), m);
    int tinted = 0;
    for (int y = 0; y < int(slot.height); y += 4)
      for (int x = 0; x < int(slot.width); x += 4)
        if (surface->rgba_at(x, y) != 0xFFFFFFFFu) ++tinted;
    return tinted;
  };
  w.landed = 0;
  velo::perf_set_enabled(true);
  unsigned seq = 0;
  tables_made_where_asked(0, &seq);
  EXPECT_EQ(frame(), 0);  // nothing to draw from yet
  EXPECT_EQ(tables_made_where_asked(seq, nullptr), 0);  // and the frame made no table itself
  EXPECT_TRUE(w.land());         // the landing asks for a frame again
  EXPECT_EQ(w.landed.load(), 1);
  EXPECT_TRUE(w.table_of(page));
  EXPECT_GT(frame(), 100);       // the page's share of the selection
  EXPECT_FALSE(w.c->glyph_tables_landed());  // nothing waited this time
}

TEST(SelectAll, ACopyAskedWhileItWaitsCopiesTheSelectionItMakes) {
  VELO_REQUIRE_CORPUS();
  std::string copied_at_once;
  selection_made_at_once(&copied_at_once);
  ASSERT_FALSE(copied_at_once.empty());
  SelectWindow w;
  ASSERT_TRUE(w.doc);
  int copies = 0;
  std::string copied;
  const auto done = [&](const std::string& text, std::int64_t) {
    ++copies;
    copied = text;
  };
  veloui::main_thread_queue().drain();
  EXPECT_FALSE(w.c->select_all_text());
  EXPECT_TRUE(w.c->copy_selection_in_background(done));  // taken by the waiting Select All
  EXPECT_EQ(copies, 0);
  for (int rounds = 0; w.c->select_all_pending() && rounds < 4; ++rounds) w.land();
  ASSERT_NE(w.selection(), "none");
  // Fourteen long pages: read on a worker, handed to the window's queue.
  w.doc->joinWorkers();
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(copied, copied_at_once);
  // Copy again, the selection standing: on a worker at once.
  EXPECT_TRUE(w.c->copy_selection_in_background(done));
  w.doc->joinWorkers();
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u);
  EXPECT_EQ(copied, copied_at_once);
  // A Select All dropped drops its copy.
  w.c->deselect_all();
  SelectWindow v;
  EXPECT_FALSE(v.c->select_all_text());
  EXPECT_TRUE(v.c->copy_selection_in_background(done));
  v.c->deselect_all();
  v.land();
  v.doc->joinWorkers();
  EXPECT_EQ(veloui::main_thread_queue().drain(), 0u);
  EXPECT_EQ(copies, 2);
}

TEST(SelectAll, ATableAWorkerCannotMakeStillTellsTheWaitingSelection) {
  VELO_REQUIRE_CORPUS();
  SelectWindow w;
  ASSERT_TRUE(w.doc);
  // One end page's text cannot be read once (the first or the last, whichever worker parses
  // first): its table is never made by that worker.
  std::atomic<bool> armed{true};
  w.doc->setPageParseHook([&armed] {
    if (armed.exchange(false)) throw std::runtime_error("unreadable page");
  });
  EXPECT_FALSE(w.c->select_all_text());
  ASSERT_TRUE(w.c->select_all_pending());
  w.doc->joinWorkers();
  EXPECT_FALSE(armed.load());
  // Told all the same: a window waiting for the notice would otherwise wait for ever.
  EXPECT_EQ(w.landed.load(), 1);
  for (int rounds = 0; w.c->select_all_pending() && rounds < 4; ++rounds) w.land();
  w.doc->setPageParseHook(nullptr);
  EXPECT_FALSE(w.c->select_all_pending());
  // That page reads as holding no text until an edit: the selection leaves it out.
  const std::string made = w.selection();
  EXPECT_TRUE(made.rfind("0:0-12:", 0) == 0 || made.rfind("1:0-13:", 0) == 0) << made;
}

}  // namespace select_all_test
