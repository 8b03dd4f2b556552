// Scene-element commands, paint requests, inks and the separation preview, and placing through
// the document: what reaches the scene and the PDF, and what is refused without a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "common/lock_holder.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/clipboard.h"
#include "document/document.h"
#include "foundation/json.h"
#include "edit/objects/verify.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"

namespace {

// Blue, green and red boxes in a row, then a gray one.
std::string boxes_pdf() {
  return testpdf::one_page_pdf("<< >>",
                               "0 0 1 rg 100 500 100 100 re f\n0 1 0 rg 250 500 100 100 re f\n"
                               "1 0 0 rg 400 500 100 100 re f\n0.5 g 100 300 100 100 re f\n");
}

class SceneEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    velo::set_clipboard(std::make_unique<velo::MemoryClipboard>());
    velo::Error e;
    doc = velo::Document::initWithBytes(boxes_pdf(), &e);
    ASSERT_TRUE(doc) << e.message;
    ASSERT_TRUE(doc->ensureScene());  // what the canvas showing it has made
  }
  // The object ids of the page's boxes in paint order.
  std::vector<std::string> oids() {
    std::vector<std::string> out;
    std::vector<const svgscene::Node*> stack{&doc->scene->root};
    while (!stack.empty()) {
      const svgscene::Node* n = stack.back();
      stack.pop_back();
      const std::string oid = svgscene::attr_value(*n, "data-pdf-oid");
      if (!oid.empty()) out.push_back(oid);
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    return out;
  }
  void select(const std::vector<std::string>& which) {
    doc->scene->selection.clear();
    for (const std::string& oid : which)
      doc->scene->selection.push_back(velo::find_node_by_oid(doc->scene->root, oid)->id);
  }
  std::string attr(const std::string& oid, const char* name) {
    const svgscene::Node* n = velo::find_node_by_oid(doc->scene->root, oid);
    return n ? svgscene::attr_value(*n, name) : "<gone>";
  }
  std::string content() {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfc::ContentList& list = doc->pdfDoc->page(0).content;
    return pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
  }
  std::unique_ptr<velo::Document> doc;
};

TEST_F(SceneEdit, PasteClonesOnlyObjectsThatAreStillTheOnesCopied) {
  const std::vector<std::string> ids = oids();
  ASSERT_EQ(ids.size(), 4u);
  select({ids[1]});  // the green box
  ASSERT_TRUE(doc->copySceneElements());
  EXPECT_TRUE(doc->hasPastableNodes());
  ASSERT_TRUE(doc->pasteSceneElements(20, 20));
  EXPECT_EQ(oids().size(), 5u);
  EXPECT_EQ(doc->scene->selection.size(), 1u);  // the new element alone
  // Copy, delete the copied box, paste: its id now names the red box, which is not cloned.
  select({ids[1]});
  ASSERT_TRUE(doc->copySceneElements());
  select({ids[1]});
  ASSERT_TRUE(doc->deleteSceneElements());
  const std::size_t left = oids().size();
  EXPECT_FALSE(doc->hasPastableNodes());
  EXPECT_FALSE(doc->pasteSceneElements(20, 20));
  EXPECT_EQ(oids().size(), left);
  EXPECT_FALSE(doc->pasteSceneElements(NAN, 0));
  // Another program's copy ends it too.
  select({ids[0]});
  ASSERT_TRUE(doc->copySceneElements());
  static_cast<velo::MemoryClipboard&>(velo::clipboard()).replaceWithText("elsewhere");
  EXPECT_FALSE(doc->hasPastableNodes());
}

TEST_F(SceneEdit, TheMenusPasteAnswerNeverWaitsForTheLock) {
  const std::vector<std::string> ids = oids();
  ASSERT_EQ(ids.size(), 4u);
  select({ids[1]});
  ASSERT_TRUE(doc->copySceneElements());
  struct Case {
    const char* what;
    bool held;        // another thread holds the document
    bool pastable;    // the answer
  };
  const auto ask = [this](const Case& c) {
    SCOPED_TRACE(c.what);
    testlock::LockHolder holder(doc->mutex());
    if (c.held) holder.hold();
    EXPECT_EQ(doc->hasPastableNodesNow(), c.pastable);
    if (c.held) {
      EXPECT_FALSE(holder.end()) << "the answer waited for the document's lock";
    }
  };
  ask({"copied, the lock free", false, true});
  ask({"copied, the lock held", true, true});
  select({ids[1]});
  ASSERT_TRUE(doc->deleteSceneElements());
  ASSERT_FALSE(doc->hasPastableNodes());
  // Held: the last answer stands until the lock is free at an ask.
  ask({"deleted, the lock held", true, true});
  ask({"deleted, the lock free", false, false});
  ask({"deleted, the lock held again", true, false});
}

TEST_F(SceneEdit, ClonesGetATranslatedTransformAndArrangeIgnoresUnknownPlaces) {
  const std::vector<std::string> ids = oids();
  doc->writeBack.reset();  // the scene as the command leaves it, not projected again
  const std::uint64_t first = velo::find_node_by_oid(doc->scene->root, ids[0])->id;
  const auto place = velo::find_parent_and_index(doc->scene->root, first);
  ASSERT_TRUE(place);
  ASSERT_TRUE(doc->lumo_cloneNodes({first}, 20, 20, "Clone"));
  const svgscene::Node* parent = velo::find_node_by_id(doc->scene->root, place->first);
  ASSERT_TRUE(parent);
  const svgscene::Node& copy = parent->children.at(place->second + 1);
  EXPECT_EQ(svgscene::attr_value(copy, "transform").rfind("translate(20,20)", 0), 0u)
      << svgscene::attr_value(copy, "transform");
  EXPECT_TRUE(svgscene::attr_value(copy, "data-lumo-nid").empty());
  EXPECT_EQ(doc->scene->selection, std::vector<std::uint64_t>{copy.id});
  select({ids[0]});
  EXPECT_FALSE(doc->reorderSceneLayers("top"));
  EXPECT_TRUE(doc->reorderSceneLayers("front"));
  EXPECT_FALSE(doc->lumo_cloneNodes({}, 0, 0, "Clone"));
  EXPECT_FALSE(doc->lumo_cloneNodes({999999}, 0, 0, "Clone"));
}

TEST_F(SceneEdit, PaintRequestsWriteTheExactColourOrChangeNothing) {
  const std::vector<std::string> ids = oids();
  struct Case {
    const char* json;
    bool ok;
    const char* fill;   // expected fill of the first box; empty: unchanged
    const char* space;  // expected se:fill-space
  };
  const Case cases[] = {
      {R"({"space":"DeviceRGB","comps":[1,0,0]})", true, "#ff0000", ""},
      {R"({"space":"DeviceCMYK","comps":[0,1.5,1,0]})", true, "", "DeviceCMYK"},
      {R"({"space":"DeviceCMYK","comps":[0,1,1]})", false, "", ""},
      {R"({"space":"DeviceGray","comps":["x"]})", false, "", ""},
      {R"({"space":"Lab","comps":[1,0,0]})", false, "", ""},
      {R"({"space":"Separation","ink":"Gold","comps":[1]})", false, "", ""},
      {R"({"target":"stroke","space":"DeviceGray","comps":[0]})", false, "", ""},
      {R"({"alpha":"half"})", false, "", ""},
      {R"([1,2])", false, "", ""},
  };
  // The attributes as the command writes them, before any projection replaces the elements.
  doc->writeBack.reset();
  select({ids[0], ids[3]});
  for (const Case& c : cases) {
    const std::string before = attr(ids[0], "fill");
    std::optional<std::string> refusal;
    EXPECT_EQ(doc->applyPaintToSelectionJSON(c.json, &refusal), c.ok) << c.json;
    EXPECT_FALSE(refusal);
    if (*c.fill) {
      EXPECT_EQ(attr(ids[0], "fill"), c.fill) << c.json;
    }
    if (!c.ok) {
      EXPECT_EQ(attr(ids[0], "fill"), before) << c.json;
    } else {
      EXPECT_EQ(attr(ids[0], "fill-space"), c.space) << c.json;
    }
  }
  EXPECT_EQ(attr(ids[0], "fill-comps"), "0 1 1 0");  // 1.5 clamped

  // A new spot ink with its alternate; opacity alone; an empty label falls back.
  ASSERT_TRUE(doc->applyPaintToSelectionJSON(
      R"({"space":"Separation","ink":"Gold","comps":[1],"alt":{"space":"DeviceCMYK","comps":[0,0.2,1,0]}})", nullptr));
  EXPECT_EQ(attr(ids[0], "fill-alt"), "DeviceCMYK 0 0.2 1 0");
  EXPECT_EQ(attr(ids[0], "fill-ink"), "Gold");
  ASSERT_TRUE(doc->applyPaintToSelectionJSON(R"({"alpha":-2,"label":""})", nullptr));
  EXPECT_EQ(attr(ids[0], "fill-opacity"), "0");
  EXPECT_EQ(doc->scene->history.entries.back().label, "Opacity");

  // With the write-back the PDF takes the colour.
  velo::Error e;
  doc = velo::Document::initWithBytes(boxes_pdf(), &e);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->ensureScene());
  select({oids()[0]});
  ASSERT_TRUE(doc->applyPaintToSelectionJSON(R"({"space":"DeviceCMYK","comps":[0,1,1,0]})", nullptr));
  EXPECT_NE(content().find("0 1 1 0 k"), std::string::npos) << content();
  ASSERT_TRUE(doc->applyPaintToSelectionJSON(
      R"({"space":"Separation","ink":"Gold","comps":[1],"alt":{"space":"DeviceCMYK","comps":[0,0.2,1,0]}})", nullptr));
  EXPECT_NE(doc->separationsJSON().find(R"({"index":4,"name":"Gold","spot":true,)"), std::string::npos)
      << doc->separationsJSON();
  EXPECT_NE(doc->documentInksJSON().find(R"("name":"Gold","process":false,"minted":true)"), std::string::npos);
}

TEST_F(SceneEdit, MarkedTextTakesTheColourOrNamesWhyNot) {
  velo::Error e;
  doc = velo::Document::initWithBytes(
      testpdf::one_page_pdf("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                            "BT /F1 20 Tf 100 700 Td (Hello world) Tj ET\n"),
      &e);
  ASSERT_TRUE(doc);
  doc->selectTextRange(0, velo::Range{0, 4});
  ASSERT_TRUE(doc->hasTextSelection());
  struct Case {
    const char* json;
    const char* refusal;
  };
  for (const Case& c : {Case{R"({"target":"stroke","space":"DeviceRGB","comps":[1,0,0]})", "text-stroke-unsupported"},
                        Case{R"({"space":"ICCBased","comps":[1]})", "paint-space-unsupported"},
                        Case{R"({"space":"Separation","ink":"X","comps":[1]})", "text-spot-unsupported"},
                        Case{R"({"space":"DeviceRGB","comps":[1,0]})", "paint-comps-invalid"}}) {
    std::optional<std::string> refusal;
    EXPECT_FALSE(doc->applyPaintToSelectionJSON(c.json, &refusal));
    EXPECT_EQ(refusal, c.refusal);
  }
  std::optional<std::string> refusal;
  EXPECT_TRUE(doc->applyPaintToSelectionJSON(R"({"space":"DeviceRGB","comps":[1,0,0]})", &refusal))
      << refusal.value_or("");
}

TEST_F(SceneEdit, SeparationPreviewsAreCachedByPageAndZoomStep) {
  EXPECT_FALSE(doc->separationPreviewImage(0, 1));  // off
  doc->setSeparationPreview(std::vector<std::int32_t>{0, 4, 4, 99}, -1);
  EXPECT_TRUE(doc->separationPreview);
  const gfx::ImagePtr a = doc->separationPreviewImage(0, 1.0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width(), 612);
  EXPECT_EQ(doc->separationPreviewImage(0, 1.5), a);  // the same zoom step
  const gfx::ImagePtr b = doc->separationPreviewImage(0, 2.0);
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->width(), 1224);
  EXPECT_FALSE(doc->separationPreviewImage(1, 1));
  // The black plate alone: the gray box shows as ink on white paper.
  doc->setSeparationPreview(std::nullopt, 3);
  const gfx::ImagePtr k = doc->separationPreviewImage(0, 1);
  ASSERT_TRUE(k);
  const std::vector<std::uint8_t> px = k->read_rgba();
  const auto at = [&](int x, int y) { return px[(std::size_t(y) * 612 + std::size_t(x)) * 4]; };
  EXPECT_EQ(at(10, 10), 255);
  EXPECT_LT(at(150, 792 - 350), 200);
  doc->setSeparationPreview(std::nullopt, -1);
  EXPECT_FALSE(doc->separationPreview);
  EXPECT_EQ(doc->separationsJSON().find("\"index\":4"), std::string::npos);  // no spot inks
  // Selection paint reads the picked object's element.
  doc->selectedElementId = oids()[0];
  const auto paint = doc->selectionPaint();
  ASSERT_TRUE(paint);
  EXPECT_TRUE(paint->fill);
  EXPECT_FALSE(paint->stroke);
}

TEST_F(SceneEdit, PlacingNeedsAPageASizeAndBytesTheWriteBackTakes) {
  // A one-pixel 8-bit RGB PNG.
  std::string png;
  ASSERT_TRUE(velowin::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", png));
  EXPECT_FALSE(doc->placeImage(png, 0, velo::Rect{10, 10, 0, 50}));
  EXPECT_FALSE(doc->placeImage(png, 1, velo::Rect{10, 10, 50, 50}));  // position = page count
  EXPECT_FALSE(doc->placeImage("\xFF\xD8 not a jpeg", 0, velo::Rect{10, 10, 50, 50}));
  EXPECT_FALSE(doc->placeGraphic("not a pdf", 0, velo::Rect{10, 10, 50, 50}));
  const std::size_t before = oids().size();
  EXPECT_EQ(content().find(" Do"), std::string::npos);
  ASSERT_TRUE(doc->placeImage(png, 0, velo::Rect{10, 10, 50, 50}));
  EXPECT_NE(content().find(" Do"), std::string::npos);
  EXPECT_EQ(oids().size(), before + 1);
  ASSERT_TRUE(doc->placeGraphic(doctest_pdf::box_pages(1), 0, velo::Rect{100, 100, 60, 80}));
}

TEST_F(SceneEdit, PlacingGoesOnAfterStepsAreMerged) {
  // Signing every spot of a form: a picture and a date merged into one step, then the next
  // spot's picture, which must be placed like the first.
  std::string png;
  ASSERT_TRUE(velowin::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", png));
  ASSERT_TRUE(doc->placeImage(png, 0, velo::Rect{10, 10, 50, 50}));
  ASSERT_TRUE(doc->placeGraphic(doctest_pdf::box_pages(1), 0, velo::Rect{70, 10, 50, 50}));
  ASSERT_TRUE(doc->mergeUndoSteps(2, "Sign Here"));
  EXPECT_TRUE(doc->placeImage(png, 0, velo::Rect{130, 10, 50, 50}));
  EXPECT_EQ(doc->undoLabel(), "Place Image");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->undoLabel(), "Sign Here");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(content().find(" Do"), std::string::npos);  // the merged step took both away
  EXPECT_TRUE(doc->placeImage(png, 0, velo::Rect{190, 10, 50, 50}));
}

}  // namespace

// A blank page takes a placed picture: no /Contents, an empty stream or one of white space
// only. The saved file holds the picture on that page (pdfimages lists it) and nothing else
// of the page changed.
TEST(SceneEditBlankPage, APageWithoutContentTakesAPlacedPicture) {
  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "no pdfimages";
  std::string png;
  ASSERT_TRUE(velowin::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", png));
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << >>";
  const struct {
    const char* name;
    std::vector<std::string> objects;
  } cases[] = {
      {"no contents", {page + " >>"}},
      {"empty stream", {page + " /Contents 4 0 R >>", doctest_pdf::stream_obj("", "")}},
      {"white space", {page + " /Contents 4 0 R >>", doctest_pdf::stream_obj("", " \r\n\t ")}},
      {"empty array", {page + " /Contents [] >>"}},
  };
  const std::string dir = testshell::temp_dir("velo-blank-place");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    objects.insert(objects.end(), c.objects.begin(), c.objects.end());
    auto doc = doctest_pdf::open_bytes(doctest_pdf::make_pdf(objects));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->ensureScene());
    ASSERT_TRUE(doc->placeImage(png, 0, velo::Rect{20, 30, 50, 40}));
    EXPECT_EQ(doc->undoLabel(), "Place Image");
    const auto bytes = doc->save(nullptr);
    ASSERT_TRUE(bytes);
    const std::string path = dir + "/placed.pdf";
    std::ofstream(path, std::ios::binary) << *bytes;
    const std::string list = testshell::capture("pdfimages -list '" + path + "' 2>&1");
    // The header's two lines, then one image of 1 x 1 on page 1.
    EXPECT_NE(list.find("\n   1     0 image       1     1"), std::string::npos) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
  }
  testshell::remove_dir(dir);
}
