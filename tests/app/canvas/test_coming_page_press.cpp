// A press of the object tool on a page the frame asked the worker for and that is not in the
// scene yet: the controller brings the page in before its hit tests, picks the page's object
// and moves it as on a page already shown.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/canvas/controller/controller.h"
#include "common/corpus.h"
#include "document/document.h"
#include "scene/model/scene.h"

namespace {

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

}  // namespace
