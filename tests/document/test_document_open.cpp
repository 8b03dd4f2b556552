// Opening bytes into a document (the error record, passwords, the state a new document starts
// in), blank documents, the change notice, cache invalidation and the background workers.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "doc_pdf.h"
#include "document/document.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace {

std::string encrypted(const std::string& pdf, const char* user, const char* owner) {
  QPDF q;
  q.processMemoryFile("plain", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  std::unique_ptr<Buffer> b(w.getBuffer());
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

TEST(DocumentOpen, EmptyDataIsCodeOneEvenWithAPassword) {
  velo::Error e;
  EXPECT_FALSE(velo::Document::initWithData("", "secret", &e));
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.message, "The document carries no PDF data.");
  EXPECT_EQ(e.detail, "The file is empty \xE2\x80\x94 it carries no PDF data.");
  EXPECT_EQ(e.hint, "");
  EXPECT_FALSE(velo::Document::initWithBytes("", nullptr));  // no record asked for
}

TEST(DocumentOpen, PasswordsAskAgainUntilOneFits) {
  const std::string locked = encrypted(doctest_pdf::box_pages(2), "u", "o");
  velo::Error e;
  EXPECT_FALSE(velo::Document::initWithData(locked, "", &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.message, "This document is password protected.");
  EXPECT_EQ(e.detail, "Enter the password to open it.");
  EXPECT_FALSE(velo::Document::initWithData(locked, "wrong", &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.detail, "Incorrect password. Try again.");
  for (const char* good : {"u", "o"}) {
    auto doc = velo::Document::initWithData(locked, good, &e);
    ASSERT_TRUE(doc) << good;
    EXPECT_EQ(doc->pageCount(), 2u);
  }
}

TEST(DocumentOpen, BytesThatAreNotAPdfAreCodeThree) {
  const std::string pdf = doctest_pdf::box_pages(1);
  for (const std::string& bytes : {std::string("hello, this is plain text\n"), pdf.substr(0, 40)}) {
    velo::Error e;
    EXPECT_FALSE(velo::Document::initWithData(bytes, "", &e));
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.message, "The document carries no readable PDF data.");
    EXPECT_EQ(e.detail, "The file may not be a PDF, or it may be too damaged to open.");
    EXPECT_EQ(e.hint.rfind("pdfm open: ", 0), 0u) << e.hint;
  }
}

TEST(DocumentOpen, ANewDocumentProjectsItsFirstPageAndNothingElseWhenItsSceneIsAskedFor) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(doctest_pdf::box_pages(5), &e);
  ASSERT_TRUE(doc) << e.hint;
  EXPECT_EQ(doc->changeGeneration, 1);
  EXPECT_NE(doc->pagePictureSourceId, 0);
  EXPECT_NE(doc->pageRendererId, 0);
  ASSERT_TRUE(doc->proxy);
  // Opening projects nothing: an export or a page picture never needs the scene.
  EXPECT_FALSE(doc->scene || doc->writeBack);
  EXPECT_TRUE(pdfp::resident_pages(*doc->proxy).empty());
  EXPECT_EQ(doc->pagePlacements.size(), 5u);
  ASSERT_TRUE(doc->pageImage(0, 1));
  EXPECT_FALSE(doc->scene);
  EXPECT_EQ(doc->changeGeneration, 1);

  ASSERT_NE(doc->currentScene(), nullptr);
  ASSERT_TRUE(doc->writeBack);
  EXPECT_EQ(pdfp::resident_pages(*doc->proxy), std::vector<std::int32_t>{0});
  EXPECT_EQ(doc->nodeIdIndexIfAny(), nullptr);
  EXPECT_EQ(doc->textSelection.startPage, -1);
  EXPECT_EQ(doc->textCaret.glyph, -1);
  EXPECT_EQ(doc->scene->history.cursor, 0u);
  EXPECT_EQ(doc->scene->history.saved_index, 0);
  EXPECT_EQ(doc->writeBack->layout_mode, 0);
  EXPECT_EQ(doc->writeBack->layout_param, 6);
  EXPECT_EQ(doc->currentScene(), doc->scene.get());  // made once
  // The write-back observes the scene the document shows.
  ASSERT_EQ(doc->scene->observers.size(), 1u);
  EXPECT_EQ(doc->scene->observers[0], doc->writeBack.get());
}

// Opening places every page but leaves the proxy's text to the scene, which writes it once with
// the first page projected: the same text a proxy written at opening and then given that page
// holds, for pages of one size and of many.
TEST(DocumentOpen, TheSceneWritesTheProxyTextOpeningLeftUnwritten) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"alike pages", doctest_pdf::box_pages(7)},
      {"pages of several sizes", doctest_pdf::sized_pages({{612, 792, 0, "0 1 0 rg 10 10 50 50 re f\n"}, {200, 900, 90, ""}, {1200, 300, 0, ""}, {500, 500, 0, ""}})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    velo::Error e;
    auto doc = velo::Document::initWithBytes(bytes, &e);
    ASSERT_TRUE(doc) << e.hint;
    ASSERT_TRUE(doc->proxy);
    EXPECT_TRUE(pdfp::proxy_svg(*doc->proxy).empty());
    EXPECT_TRUE(doc->proxy->dirty);
    ASSERT_NE(doc->currentScene(), nullptr);
    // The text went into the scene: the proxy keeps no copy, and assembles it again when asked.
    EXPECT_TRUE(pdfp::proxy_svg(*doc->proxy).empty());
    EXPECT_TRUE(doc->proxy->dirty);
    auto written = pdfp::make_proxy(*doc->pdfDoc, doc->pageRendererId, std::size_t(doc->residentPageBudget()),
                                    doc->layoutMode(), doc->layoutColumns());
    ASSERT_FALSE(pdfp::proxy_svg(*written).empty());
    pdfp::reproject_pages(*written, {doc->proxy->placements.front().page});
    EXPECT_EQ(svgscene::to_text(doc->scene->root), pdfp::proxy_svg(*written));
    doc->proxy->rebuild_svg();
    EXPECT_EQ(pdfp::proxy_svg(*doc->proxy), pdfp::proxy_svg(*written));
  }
}

// The document and its projection hold one array of placements between them, not a copy each
// (a long document's is megabytes), through every change that lays the pages out again, with the
// scene made or still deferred; and that array is where the pages now lie.
TEST(DocumentOpen, TheDocumentAndItsProjectionHoldOnePlacementArray) {
  struct Step {
    const char* name;
    std::function<bool(velo::Document&)> apply;
  };
  const std::vector<Step> steps = {
      {"opened", [](velo::Document&) { return true; }},
      {"a page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }},
      {"an annotation added", [](velo::Document& d) { return d.addNoteOnPage(0, 50, 50, "note") > 0; }},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({2}); }},
      {"a path deleted from the scene", [](velo::Document& d) {
         // A change of content alone: the pages lie where they lay (without a scene, nothing to do).
         if (!d.scene) return true;
         std::vector<const svgscene::Node*> stack{&d.scene->root};
         while (!stack.empty()) {
           const svgscene::Node* n = stack.back();
           stack.pop_back();
           if (n->tag == svgscene::TagCode::path && !svgscene::attr_value(*n, "data-pdf-oid").empty()) {
             d.scene->selection = {n->id};
             return d.deleteSceneElements();
           }
           for (const svgscene::Node& c : n->children) stack.push_back(&c);
         }
         return false;
       }},
      {"a page moved", [](velo::Document& d) { return d.movePages({0}, 3); }},
      {"facing pages shown", [](velo::Document& d) { return d.setPageDisplay(true, false); }},
      {"the grid entered", [](velo::Document& d) { return d.setGridColumns(3); }},
      {"the grid left", [](velo::Document& d) { return d.setGridColumns(0); }},
  };
  const std::string bytes = doctest_pdf::sized_pages(
      {{612, 792, 0, "0 1 0 rg 10 10 50 50 re f\n"}, {200, 900, 0, ""}, {1200, 300, 90, ""}, {500, 500, 0, ""}, {612, 792, 0, ""}});
  for (bool sceneMade : {false, true}) {
    velo::Error e;
    auto doc = velo::Document::initWithBytes(bytes, &e);
    ASSERT_TRUE(doc) << e.hint;
    if (sceneMade) {
      ASSERT_NE(doc->currentScene(), nullptr);
    }
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (sceneMade ? ", scene made" : ", scene deferred"));
      ASSERT_TRUE(step.apply(*doc));
      ASSERT_TRUE(doc->proxy);
      EXPECT_TRUE(doc->proxy->placements.shares(doc->pagePlacements));
      std::lock_guard lock(doc->mutex());
      const std::vector<pdfp::PagePlacement> now =
          pdfp::layout_pages(*doc->pdfDoc, doc->layoutMode(), doc->layoutColumns());
      ASSERT_EQ(doc->pagePlacements.size(), now.size());
      for (std::size_t i = 0; i < now.size(); ++i) {
        const pdfp::PagePlacement& p = doc->pagePlacements[i];
        EXPECT_EQ(p.page, now[i].page);
        EXPECT_EQ(p.position, now[i].position);
        EXPECT_EQ(p.x, now[i].x);
        EXPECT_EQ(p.y, now[i].y);
        EXPECT_EQ(p.width, now[i].width);
        EXPECT_EQ(p.height, now[i].height);
      }
    }
  }
}

TEST(BlankPdf, SizesCountsAndSameBytesTwice) {
  velo::Error e;
  const auto a = velo::make_blank_pdf(612, 792, 1, &e);
  ASSERT_TRUE(a);
  EXPECT_EQ(velo::make_blank_pdf(612, 792, 1, &e), a);
  EXPECT_NE(a->find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
  auto doc = velo::Document::initWithBytes(*a, &e);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pageCount(), 1u);

  const auto odd = velo::make_blank_pdf(595.5, 842, 0, &e);
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("595.5"), std::string::npos);
  EXPECT_EQ(velo::Document::initWithBytes(*odd, &e)->pageCount(), 1u);  // 0 pages make one
  const auto many = velo::make_blank_pdf(100, 100, 20000, &e);
  ASSERT_TRUE(many);
  EXPECT_EQ(velo::Document::initWithBytes(*many, &e)->pageCount(), 9999u);

  for (const auto& [w, h] : std::vector<std::pair<double, double>>{
           {0, 792}, {612, -1}, {1.0 / 0.0, 792}, {612, 0.0 / 0.0}}) {
    velo::Error bad;
    EXPECT_FALSE(velo::make_blank_pdf(w, h, 1, &bad));
    EXPECT_EQ(bad.code, 6);
    EXPECT_EQ(bad.message, "pdf: a blank document needs a positive, finite page size.");
  }
}

class DocumentObject : public ::testing::Test {
 protected:
  void SetUp() override {
    velo::Error e;
    doc = velo::Document::initWithBytes(doctest_pdf::box_pages(3), &e);
    ASSERT_TRUE(doc) << e.hint;
  }
  std::unique_ptr<velo::Document> doc;
};

TEST_F(DocumentObject, InvalidatingEmptiesCachesButNotGenerationStampedOnes) {
  ASSERT_TRUE(doc->pageImage(0, 1));
  ASSERT_TRUE(doc->pageRenderCallback()("p0/0", 1));
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(doc->glyphTable(0));
  }
  doc->separationImages[{0, 0}] = nullptr;
  doc->separationImageOrder.push_back({0, 0});
  doc->textSelection = {0, 1, 0, 4};
  doc->textCaret = {2, 3};
  doc->watermarkCountCache = 5;
  doc->watermarkCountKey = doc->countKey();
  doc->invalidateCaches();
  EXPECT_TRUE(doc->pageImages->images.empty());
  EXPECT_TRUE(doc->pageImages->order.empty());
  EXPECT_TRUE(doc->objectImages->entries.empty());
  EXPECT_EQ(doc->objectImages->totalBytes, 0u);
  EXPECT_EQ(doc->glyphTableCount(), 0u);
  EXPECT_TRUE(doc->separationImages.empty());
  EXPECT_EQ(doc->textSelection.startPage, -1);
  EXPECT_EQ(doc->textSelection.endPage, -1);
  EXPECT_EQ(doc->textSelection.startGlyph, 1);
  EXPECT_EQ(doc->textCaret.glyph, -1);
  EXPECT_EQ(doc->textCaret.page, 2);
  EXPECT_EQ(doc->changeGeneration, 2);
  EXPECT_EQ(doc->watermarkCountCache, 5);  // stamped: its generation is now stale instead
  EXPECT_FALSE(doc->watermarkCountKey == doc->countKey());
}

// The write-back's notice of a committed scene edit empties the caches before it reaches the
// host; a notice that it only brought refused pages back in line does not.
TEST_F(DocumentObject, ChangeNoticesFromTheWriteBack) {
  std::vector<std::pair<std::string, bool>> notices;
  doc->onModelChanged = [&](const std::string& label, bool refused) { notices.emplace_back(label, refused); };
  std::vector<std::string> restored;
  doc->onSelectionRestored = [&](const std::vector<std::string>& refs) { restored = refs; };
  ASSERT_TRUE(doc->ensureScene());
  ASSERT_TRUE(doc->pageImage(0, 1));
  doc->writeBack->on_changed("Move", true, "refused");
  EXPECT_EQ(doc->pageImages->images.size(), 1u);
  EXPECT_EQ(doc->changeGeneration, 1);
  doc->writeBack->on_changed("Move", false, "");
  EXPECT_TRUE(doc->pageImages->images.empty());
  EXPECT_EQ(doc->changeGeneration, 2);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], std::make_pair(std::string("Move"), true));
  EXPECT_EQ(notices[1], std::make_pair(std::string("Move"), false));
  doc->writeBack->on_selection({"pdf:p0/0"});
  EXPECT_EQ(restored, std::vector<std::string>{"pdf:p0/0"});
}

// Every projection starts a prewarm job: finished threads are joined when the next job starts
// instead of piling up until the document closes.
TEST_F(DocumentObject, FinishedWorkersAreJoinedWhenTheNextOneStarts) {
  std::atomic<int> ran{0};
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(doc->startWorker([&ran] { ++ran; }));
  auto all_done = [&] {
    std::lock_guard<std::mutex> lock(doc->workerMutex);
    for (const auto& w : doc->workers)
      if (!w.done->load()) return false;
    return true;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!all_done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran.load(), 40);
  ASSERT_TRUE(doc->startWorker([&ran] { ++ran; }));
  EXPECT_EQ(doc->workerCount(), 1u);  // only the job just started
  EXPECT_FALSE(doc->startWorker(nullptr));
  doc->joinWorkers();  // before `ran` goes
}

TEST_F(DocumentObject, DestroyingWaitsForARunningJob) {
  std::atomic<bool> started{false}, finished{false};
  ASSERT_TRUE(doc->startWorker([&, d = doc.get()] {
    started = true;
    while (!d->stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished = true;
  }));
  while (!started) std::this_thread::yield();
  doc.reset();
  EXPECT_TRUE(finished);
}

// A render callback fetched before the document went finds nothing to draw, not a freed
// document.
TEST_F(DocumentObject, CallbacksOutlivingTheDocumentDrawNothing) {
  auto page = doc->pagePictureCallback();
  auto object = doc->pageRenderCallback();
  ASSERT_TRUE(page(0, 1));
  doc.reset();
  EXPECT_FALSE(page(1, 1));
  EXPECT_FALSE(object("p0/0", 1));
}

}  // namespace
