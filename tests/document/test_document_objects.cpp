// The object tool through the document: picks under canvas points, the five commands with
// their silent no-ops and logged refusals, and undo and redo refreshing what their step touched.
#include <gtest/gtest.h>

#include <cmath>

#include "doc_pdf.h"
#include "document/document.h"
#include "edit/structure/access.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"

namespace {

// Two pages; on the first a red box under an overlapping blue one, then a line of text.
std::string fixture() {
  // The first page declares its font, which its text line needs; the second page draws no text, so
  // its resources are empty.
  std::vector<std::string> res = {"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                  "<< >>"};
  // In PDF coordinates, y upwards, red covers x 100 to 300 and y 500 to 700, blue x 200 to 400 and
  // y 400 to 600. So (150, 650) is on red alone and (250, 550) on both; the picks in the tests
  // rest on these numbers.
  std::vector<std::string> content = {
      "1 0 0 rg 100 500 200 200 re f\n0 0 1 rg 200 400 200 200 re f\nBT /F1 20 Tf 100 100 Td (Hello) Tj ET\n",
      "0 1 0 rg 100 100 100 100 re f\n"};
  return testpdf::pages_pdf(res, content);
}

// Each test gets a freshly opened document, so steps and labels start from nothing and no test
// sees another's edits.
class DocObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    velo::Error e;
    doc = velo::Document::initWithBytes(fixture(), &e);
    ASSERT_TRUE(doc) << e.message;
    // Keeps the label of each change notice in order and drops its flag, so a test can tell that a
    // command, an undo or a redo was announced, and how often.
    doc->onModelChanged = [this](const std::string& label, bool) { labels.push_back(label); };
    ASSERT_GE(doc->pagePlacements.size(), 2u);
    p0 = doc->pagePlacements[0];
  }
  // A canvas point from a PDF point of the first page (612 x 792, unturned).
  std::optional<velo::ObjectPick> pick(double x, double y) { return doc->pickObjectAt(p0.x + x, p0.y + 792 - y); }
  // Takes the document mutex itself, so it must not be called by a thread that already holds it.
  std::size_t steps() {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->pdfDoc->journal().steps.size();
  }
  std::unique_ptr<velo::Document> doc;
  // A copy of the first page's placement made in SetUp; it would not follow a later change of
  // layout.
  pdfp::PagePlacement p0;
  std::vector<std::string> labels;
};

TEST_F(DocObjects, PicksTheTopmostObjectOfThePlacementUnderThePoint) {
  const auto red = pick(150, 650);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->kind, "Path");
  EXPECT_EQ(red->page, 0);
  EXPECT_NEAR(red->frame.x, p0.x + 100, 1e-6);
  // The frame starts at the box's top edge: PDF y 700 on a page 792 high lies 92 below the top of
  // the placement.
  EXPECT_NEAR(red->frame.y, p0.y + 792 - 700, 1e-6);
  EXPECT_NEAR(red->frame.width, 200, 1e-6);
  EXPECT_LE(red->bounds.x, red->frame.x);  // the hit box is never smaller than the object
  EXPECT_TRUE(red->resizable);
  // Red is painted first on its page, with blue and the text after it, so it can only go forward.
  EXPECT_TRUE(red->canMoveForward);
  EXPECT_FALSE(red->canMoveBackward);
  const auto both = pick(250, 550);  // where the boxes overlap: the blue one, painted later
  ASSERT_TRUE(both);
  EXPECT_NE(both->oid, red->oid);
  EXPECT_TRUE(both->canMoveBackward);
  const auto text = pick(110, 105);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, "Text");
  EXPECT_FALSE(pick(500, 50));  // on the page, over nothing
  EXPECT_FALSE(doc->pickObjectAt(-1e6, -1e6));
  // Canvas points on the second page are taken from its own placement, not from p0; (150, 150) is
  // the middle of the green box.
  const pdfp::PagePlacement& p1 = doc->pagePlacements[1];
  const auto green = doc->pickObjectAt(p1.x + 150, p1.y + 792 - 150);
  ASSERT_TRUE(green);
  EXPECT_EQ(green->page, 1);
}

TEST_F(DocObjects, MovesCommitOneStepAndUndoPutsTheObjectBack) {
  const auto red = pick(150, 650);
  ASSERT_TRUE(red);
  std::optional<velo::ObjectPick> moved;
  // Filled beforehand, so the check below proves that a successful move clears an old refusal.
  std::optional<std::string> refusal = std::string("stale");
  ASSERT_TRUE(doc->moveObject(red->oid, red->index, 0, 20, 20, &moved, &refusal));
  EXPECT_FALSE(refusal);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->frame.x, red->frame.x + 20, 1e-6);
  EXPECT_NEAR(moved->frame.y, red->frame.y + 20, 1e-6);  // canvas y grows downwards
  EXPECT_EQ(labels, std::vector<std::string>{"Move Object"});
  EXPECT_EQ(steps(), 1u);
  ASSERT_TRUE(doc->undo());
  const auto back = pick(150, 650);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->bounds.x, red->bounds.x, 1e-6);
  // With false the call redoes the step just undone.
  ASSERT_TRUE(doc->undoRedo(false));
  // 20 to the right and 20 down the canvas is PDF x + 20 and y - 20, so the point that was on red
  // alone is followed to (170, 630).
  const auto again = pick(150 + 20, 650 - 20);
  ASSERT_TRUE(again);
  EXPECT_NEAR(again->bounds.x, moved->bounds.x, 1e-6);
  // One notice each for the move, the undo and the redo.
  EXPECT_EQ(labels.size(), 3u);
}

// Both kinds of call return false; only a refusal writes a log line and fills in the reason.
TEST_F(DocObjects, NoOpsAreSilentAndRefusalsAreLogged) {
  const auto blue = pick(250, 550);
  const auto text = pick(110, 105);  // painted last
  ASSERT_TRUE(blue && text);
  struct Case {
    std::function<bool(velo::Document&, std::optional<std::string>*)> run;
    const char* line;  // empty: silent
  };
  const std::string oid = blue->oid;
  const std::int32_t index = blue->index;
  // The silent ones change nothing or name nothing to act on: a zero or 1e-10 move, a scale of 1,
  // the unknown order "top", an empty id, and a 2 where the other calls pass 0. The refused ones
  // are restacking what is already in front, an unknown id, a NaN distance and a scale of 0.
  const Case cases[] = {
      {[&](velo::Document& d, auto* r) { return d.moveObject(oid, index, 0, 0, 0, nullptr, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.moveObject(oid, index, 0, 1e-10, 0, nullptr, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.resizeObject(oid, index, 0, 1, 1, 0, 0, nullptr, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.reorderObject(oid, 0, "top", nullptr, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.deleteObject("", 0, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.deleteObject(oid, 2, r); }, ""},
      {[&](velo::Document& d, auto* r) { return d.reorderObject(text->oid, 0, "front", nullptr, r); },
       "PDF CO-1089: reorder refused \xE2\x80\x94 already at the front"},
      {[&](velo::Document& d, auto* r) { return d.deleteObject("p0/999", 0, r); }, "PDF CO-1089: delete refused"},
      {[&](velo::Document& d, auto* r) { return d.moveObject(oid, index, 0, std::nan(""), 1, nullptr, r); },
       "PDF CO-1046: move refused"},
      {[&](velo::Document& d, auto* r) { return d.resizeObject(oid, index, 0, 0, 0, 0, 0, nullptr, r); },
       "PDF CO-1088: resize refused"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refusal;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.run(*doc, &refusal)) << c.line;
    const std::string log = testing::internal::GetCapturedStderr();
    if (*c.line) {
      // The log must begin with the expected text, which may be just the start of the line, and
      // must also contain the reason handed to the caller.
      EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
      ASSERT_TRUE(refusal) << c.line;
      EXPECT_NE(log.find(*refusal), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "") << log;
      EXPECT_FALSE(refusal);
    }
  }
  // Neither kind may leave an undo step or send a notice.
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(labels.empty());
}

TEST_F(DocObjects, DuplicateRestackResizeAndDeleteReportTheirObject) {
  const auto red = pick(150, 650);
  const auto blue = pick(250, 550);
  ASSERT_TRUE(red && blue);
  std::optional<velo::ObjectPick> copy;
  ASSERT_TRUE(doc->duplicateObject(red->oid, red->index, 0, 20, 20, &copy, nullptr));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->oid, red->oid);
  EXPECT_NEAR(copy->bounds.x, red->bounds.x + 20, 0.5);
  std::optional<velo::ObjectPick> front;
  // The calls that follow use the id this one reports instead of assuming that red keeps its own.
  ASSERT_TRUE(doc->reorderObject(red->oid, 0, "front", &front, nullptr));
  ASSERT_TRUE(front);
  EXPECT_FALSE(front->canMoveForward);
  // The copy, now at x 120 to 320 and y 480 to 680, lies under this point too, so red has to be
  // above both blue and the copy.
  const auto top = pick(250, 550);  // the red box now covers the blue one
  ASSERT_TRUE(top);
  EXPECT_EQ(top->oid, front->oid);
  std::optional<velo::ObjectPick> resized;
  // Twice as tall about its top edge (canvas y of PDF y 700).
  ASSERT_TRUE(doc->resizeObject(front->oid, front->index, 0, 1, 2, p0.x + 100, p0.y + 792 - 700, &resized, nullptr));
  ASSERT_TRUE(resized);
  // The height goes from 200 to 400 while the top edge, the fixed point of the scaling, stays at
  // PDF y 700; the bottom drops from 500 to 300.
  EXPECT_NEAR(resized->frame.height, 400, 1e-6);
  EXPECT_NEAR(resized->frame.y, p0.y + 792 - 700, 1e-6);
  ASSERT_TRUE(doc->deleteObject(resized->oid, 0, nullptr));
  EXPECT_EQ(labels, (std::vector<std::string>{"Duplicate Object", "Bring to Front", "Resize Object", "Delete Object"}));
  // Four commands made four steps, so four undos bring back the first stacking, with blue on top
  // under its old id.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc->undo());
  const auto restored = pick(250, 550);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->oid, blue->oid);
}

TEST_F(DocObjects, UndoOfAnAccessibilityStepOnlyMovesTheTagsGeneration) {
  {
    // The language is set directly on the PDF under the mutex, which sends no notice: the single
    // label found later comes from the undo. The block releases the mutex before undo is called.
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(pdfa::set_document_language(*doc->pdfDoc, "it-IT").ok);
  }
  const std::int64_t tags = doc->tagsGeneration;
  const std::int64_t change = doc->changeGeneration;
  const svgscene::Scene* scene = doc->currentScene();
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->tagsGeneration, tags + 1);
  EXPECT_EQ(doc->changeGeneration, change);  // nothing projected again, no cache dropped
  EXPECT_EQ(doc->currentScene(), scene);
  EXPECT_EQ(labels, std::vector<std::string>{"Set Document Language"});
  ASSERT_TRUE(doc->undoRedo(false));
  EXPECT_EQ(doc->tagsGeneration, tags + 2);
  // The same kind of step under another label is rebuilt like any other.
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    QPDFObjGen id;
    QPDFObjectHandle catalog;
    ASSERT_TRUE(pdfa::live_catalog(*doc->pdfDoc, &id, &catalog));
    // Writes the catalog back with its own text, so only the label "Other" sets this step apart.
    // Its undo leaves the tags generation alone and moves the change generation.
    ASSERT_TRUE(pdfa::commit_override(*doc->pdfDoc, pdfa::override(*doc->pdfDoc, id, catalog.unparse()), "Other").ok);
  }
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->tagsGeneration, tags + 2);
  EXPECT_GT(doc->changeGeneration, change);
}

TEST_F(DocObjects, ContentUndoWithoutAWriteBackRebuildsTheScene) {
  ASSERT_TRUE(doc->ensureScene());
  const auto red = pick(150, 650);
  ASSERT_TRUE(red);
  ASSERT_TRUE(doc->moveObject(red->oid, red->index, 0, 10, 0, nullptr, nullptr));
  // Dropped only after the move has been committed, so it is the undo alone that runs without a
  // write-back.
  doc->writeBack.reset();
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    // Fills the glyph cache, so that the count of 0 at the end shows the undo emptied it.
    ASSERT_TRUE(doc->glyphTable(0));
  }
  const std::int64_t change = doc->changeGeneration;
  ASSERT_TRUE(doc->undo());
  EXPECT_GT(doc->changeGeneration, change);
  EXPECT_TRUE(doc->writeBack);  // the rebuild attached a new one
  EXPECT_EQ(doc->glyphTableCount(), 0u);  // the text moved back: read again
}

}  // namespace
