// A press on a page the frame asked the worker for and that is not in the scene yet: the
// controller asks for the page first and plays the press once it is in, its hit tests then
// picking the page's object as on a page already shown; a rectangle dragged meanwhile lands on
// that page where it was dragged, and the page is never made on the pressing thread.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/canvas/controller/controller.h"
#include "common/corpus.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/doc.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"

namespace {

std::unique_ptr<velo::Document> open_tracemonkey() {
  std::ifstream in(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  velo::Error e;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(bytes, &e);
  EXPECT_TRUE(doc) << e.hint;
  return doc;
}

CanvasPointerEvent at(double x, double y) {
  CanvasPointerEvent ev;
  ev.view_x = ev.doc_x = x;
  ev.view_y = ev.doc_y = y;
  ev.click_count = 1;
  return ev;
}

TEST(ComingPagePress, APressOnAPageStillComingActsOnThatPagesObjects) {
  VELO_REQUIRE_CORPUS();
  std::ifstream in(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  velo::Error e;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(bytes, &e);
  ASSERT_TRUE(doc) << e.hint;
  ASSERT_NE(doc->currentScene(), nullptr);
  const pdfp::PagePlacement p = doc->pagePlacements.at(6);
  // The frame's ask: pages 5 to 7 go to the worker; page 6 is not in the scene yet.
  doc->bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
  ASSERT_TRUE(doc->pageComing(6));

  PdfCanvasController::Hooks h;
  h.document = [&doc] { return doc.get(); };
  h.current_tool = [] { return std::string("pdfobject"); };
  PdfCanvasController c(std::move(h));
  auto at = [](double x, double y) {
    CanvasPointerEvent ev;
    ev.view_x = ev.doc_x = x;
    ev.view_y = ev.doc_y = y;
    ev.click_count = 1;
    return ev;
  };
  // In the body text of the page's left column.
  const double x = p.x + 150, y = p.y + 300;
  c.pointer_down(at(x, y));
  // The press waits for the page the worker brings, then acts as on a page shown.
  doc->landComingPages();
  veloui::main_thread_queue().drain();
  ASSERT_TRUE(c.selected_object.has_value());
  EXPECT_EQ(c.selected_object->oid.rfind("p6/", 0), 0u) << c.selected_object->oid;
  EXPECT_FALSE(doc->pageComing(6));
  EXPECT_NE(velo::find_node_by_oid(doc->scene->root, c.selected_object->oid), nullptr);
  c.pointer_drag(at(x + 20, y + 10));
  c.pointer_up(at(x + 20, y + 10));
  EXPECT_TRUE(doc->canUndo());
  // The worker's copies of the pages, made from the PDF before the move, are dropped.
  doc->landComingPages();
  const std::string oid = c.selected_object ? c.selected_object->oid : std::string();
  EXPECT_NE(velo::find_node_by_oid(doc->scene->root, oid), nullptr);
  EXPECT_TRUE(doc->undo());
  EXPECT_FALSE(doc->canUndo());
}

// A rectangle pressed, dragged and released on a page still coming, in a scene shown and in a
// scene made ahead and not yet taken (the press takes it without the page, which it lacks): the
// press makes no page on this thread and adds nothing yet; once the worker's page is in, the
// rectangle is on that page, over the rectangle dragged. In the shown scene the worker is held
// inside the page's parse (the document let go) by a gate the test opens; in the last case
// another page is edited meanwhile, so the worker ends without the page and no frame asks for it
// again: the press must still land rather than hold every pointer event behind it.
TEST(ComingPagePress, ARectangleDraggedOnAPageStillComingLandsOnItOnceItArrives) {
  VELO_REQUIRE_CORPUS();
  enum Case { kShown, kAhead, kEditedWhileComing };
  for (const Case kind : {kShown, kAhead, kEditedWhileComing}) {
    SCOPED_TRACE(kind == kAhead ? "a scene made ahead" : kind == kShown ? "a scene shown" : "an edit while coming");
    const bool ahead = kind == kAhead;
    std::unique_ptr<velo::Document> doc = open_tracemonkey();
    ASSERT_TRUE(doc);
    const pdfp::PagePlacement p = doc->pagePlacements.at(6);
    std::promise<void> entered, open;
    std::shared_future<void> gate = open.get_future().share();
    std::once_flag told;
    if (ahead) {
      // Made for the first page's view, not the page pressed.
      std::promise<void> made;
      std::once_flag done;
      doc->sceneAheadHook = [&](velo::Document::SceneAheadStep step) {
        if (step == velo::Document::SceneAheadStep::done) std::call_once(done, [&] { made.set_value(); });
      };
      ASSERT_TRUE(doc->prepareSceneAhead({doc->pagePlacements.front().page}));
      made.get_future().wait();
      doc->joinWorkers();
      veloui::main_thread_queue().drain();
      ASSERT_TRUE(doc->sceneAheadReady());
      ASSERT_EQ(doc->scenesTakenAhead(), 0);
    } else {
      ASSERT_NE(doc->currentScene(), nullptr);
      doc->joinWorkers();
      {
        // No page's content parsed: the worker's page parses under the gate.
        std::lock_guard lock(doc->mutex());
        pdfm::TrimResult unused;
        doc->pdfDoc->trim_parsed_pages(&unused, 0, 0);
        ASSERT_FALSE(doc->pdfDoc->page(6).parsed);
      }
      const std::thread::id self = std::this_thread::get_id();
      velo::Document::setPageParseHook([&, self] {
        if (std::this_thread::get_id() == self) return;
        std::call_once(told, [&] { entered.set_value(); });
        gate.wait();
      });
      doc->bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
      entered.get_future().wait();
      ASSERT_TRUE(doc->pageComing(6));
    }

    PdfCanvasController::Hooks h;
    h.document = [&doc] { return doc.get(); };
    h.current_tool = [] { return std::string("pdfsquare"); };
    PdfCanvasController c(std::move(h));
    const double x = p.x + 150, y = p.y + 300, w = 120, hgt = 80;
    EXPECT_TRUE(c.pointer_down(at(x, y)));
    for (int step = 1; step <= 8; ++step) c.pointer_drag(at(x + w * step / 8, y + hgt * step / 8));
    EXPECT_TRUE(c.pointer_up(at(x + w, y + hgt)));
    ASSERT_TRUE(doc->proxy);
    EXPECT_FALSE(doc->proxy->resident.count(6)) << "the press made the page on its own thread";
    EXPECT_TRUE(doc->pageComing(6));
    EXPECT_FALSE(doc->canUndo()) << "the rectangle was added before its page was in";
    if (ahead) {
      EXPECT_EQ(doc->scenesTakenAhead(), 1);
    }
    // Turned half round, the first page keeps its size and the pages below keep their places.
    if (kind == kEditedWhileComing) {
      ASSERT_TRUE(doc->rotatePages({0}, 180));
    }
    if (!ahead) open.set_value();
    doc->landComingPages();
    // The page made after the worker ended without it, then the press played in a turn of its own.
    for (int turn = 0; turn < 4; ++turn) veloui::main_thread_queue().drain();
    velo::Document::setPageParseHook(nullptr);
    EXPECT_TRUE(doc->proxy->resident.count(6));
    ASSERT_TRUE(doc->canUndo()) << "the rectangle dragged was lost";
    const auto hit = doc->annotationAtPoint(x + w / 2, y);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->page, 6);
    EXPECT_EQ(hit->subtype, "/Square");
    EXPECT_NEAR(hit->rect.x, x, 3);
    EXPECT_NEAR(hit->rect.y, y, 3);
    EXPECT_NEAR(hit->rect.width, w, 6);
    EXPECT_NEAR(hit->rect.height, hgt, 6);
    doc->joinWorkers();
  }
}

}  // namespace

