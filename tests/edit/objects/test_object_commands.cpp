// The editor's object commands: the hit list and pick, move and resize in page space (turned
// pages included), duplicate with an offset as one step, delete, restack with its neighbours,
// the refreshed hits and the refusal texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "common/pdf_builder.h"
#include "edit/objects/arrange.h"
#include "edit/objects/object_commands.h"
#include "edit/objects/paint_edit.h"
#include "edit/objects/transform.h"
#include "objects_test_util.h"

namespace {

using pdfm::ObjectCommandResult;
using pdfm::ObjectHit;

// A page of `box` (x0 y0 x1 y1 text) turned by `rotate` with the content.
std::unique_ptr<pdfm::Doc> page_of(const std::string& content, const std::string& box = "0 0 200 100",
                                   int rotate = 0) {
  return objtest::open_bytes(testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Rotate " + std::to_string(rotate) +
           " /Resources << >> /Contents 4 0 R >>",
       testpdf::stream_obj("", content)}));
}

TEST(ObjectHits, ListsStackableObjectsInPaintOrder) {
  // A clip-arming fill, a path painted with n, two overlapping fills and a stroke.
  auto doc = page_of("0 0 200 100 re W f\n0 0 5 5 re n\n10 10 50 50 re f\n40 40 50 50 re f\n150 10 m 160 20 l S\n");
  const std::vector<ObjectHit> hits = pdfw::list_object_hits(*doc, 0);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].oid, "p0/2");
  EXPECT_EQ(hits[0].ordinal, 0);
  EXPECT_EQ(hits[0].kind, "Path");
  // Page space: y down from the top of a 100-high page; the hit rectangle has a margin of 4.
  EXPECT_DOUBLE_EQ(hits[0].x, 10);
  EXPECT_DOUBLE_EQ(hits[0].y, 40);
  EXPECT_DOUBLE_EQ(hits[0].w, 50);
  EXPECT_DOUBLE_EQ(hits[0].hit_x, 6);
  EXPECT_TRUE(hits[0].clipped);  // under the clip the first path armed
  EXPECT_FALSE(hits[0].resizable);
  // The clip path counts as a neighbour: the first listed object can go backward.
  EXPECT_TRUE(hits[0].can_backward);
  EXPECT_TRUE(hits[1].can_forward);
  EXPECT_FALSE(hits[2].can_forward);

  ObjectHit picked;
  // Inside both rectangles: the later one. On the first one's hit edge (x = 6): the first.
  ASSERT_TRUE(pdfw::pick_object_at(*doc, 0, 50, 40, &picked));
  EXPECT_EQ(picked.oid, "p0/3");
  ASSERT_TRUE(pdfw::pick_object_at(*doc, 0, 6, 80, &picked));
  EXPECT_EQ(picked.oid, "p0/2");
  EXPECT_FALSE(pdfw::pick_object_at(*doc, 0, 120, 95));

  // A page record of zero width lists nothing and refuses every command.
  auto flat = page_of("10 10 50 50 re f\n");
  flat->page(0).width = 0;
  EXPECT_TRUE(pdfw::list_object_hits(*flat, 0).empty());
  EXPECT_EQ(pdfw::move_object(*flat, 0, "p0/0", -1, 1, 1).message, "no such page");
  EXPECT_EQ(pdfw::restack_object(*flat, 0, "p0/0", 0).message, "no such page");
  EXPECT_EQ(pdfw::delete_object_command(*flat, 0, "p0/0").message, "no such page");
}

TEST(ObjectCommands, MoveInPageSpaceOnTurnedPages) {
  for (int rotate : {0, 90, 180, 270}) {
    auto doc = page_of("10 10 20 30 re f\n", "0 0 200 100", rotate);
    const std::vector<ObjectHit> before = pdfw::list_object_hits(*doc, 0);
    ASSERT_EQ(before.size(), 1u);
    const ObjectCommandResult r = pdfw::move_object(*doc, 0, before[0].oid, 0, 10, -4);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.label, "Move Object");
    ASSERT_TRUE(r.has_hit);
    EXPECT_NEAR(r.hit.x, before[0].x + 10, 1e-9) << rotate;
    EXPECT_NEAR(r.hit.y, before[0].y - 4, 1e-9) << rotate;
    EXPECT_EQ(doc->journal().steps.size(), 1u);
  }
}

TEST(ObjectCommands, ResizeKeepsTheAnchor) {
  for (int rotate : {0, 90}) {
    auto doc = page_of("10 10 20 30 re f\n", "0 0 200 100", rotate);
    const ObjectHit h = pdfw::list_object_hits(*doc, 0).at(0);
    // About the top-left corner: that corner stays, the size doubles across and halves down.
    const ObjectCommandResult r = pdfw::resize_object(*doc, 0, h.oid, 0, 2, 0.5, h.x, h.y);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.label, "Resize Object");
    ASSERT_TRUE(r.has_hit);
    EXPECT_NEAR(r.hit.x, h.x, 1e-9);
    EXPECT_NEAR(r.hit.y, h.y, 1e-9);
    EXPECT_NEAR(r.hit.w, 2 * h.w, 1e-9);
    EXPECT_NEAR(r.hit.h, 0.5 * h.h, 1e-9);
  }
  auto doc = page_of("10 10 20 30 re f\n");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double sx, sy, ax;
    const char* message;
  } cases[] = {{1, 1, 0, "nothing to resize"}, {1e-7, 1, 0, "degenerate scale"},
               {nan, 1, 0, "non-finite resize"}, {2, 2, nan, "non-finite resize"}};
  for (const Case& c : cases)
    EXPECT_EQ(pdfw::resize_object(*doc, 0, "p0/0", -1, c.sx, c.sy, c.ax, 0).message, c.message);
  EXPECT_EQ(pdfw::move_object(*doc, 0, "p0/0", -1, nan, 0).message, "non-finite delta");
  EXPECT_TRUE(doc->journal().steps.empty());
}

TEST(ObjectCommands, DuplicateWithOffsetIsOneStep) {
  auto doc = page_of("10 10 20 30 re f\n150 10 m 160 20 l S\n");
  ObjectCommandResult r = pdfw::duplicate_object_command(*doc, 0, "p0/0", 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Duplicate Object");
  EXPECT_EQ(objtest::content_of(*doc), "10 10 20 30 re f\n10 10 20 30 re f\n150 10 m 160 20 l S\n");
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  doc->journal().drop_redo();

  r = pdfw::duplicate_object_command(*doc, 0, "p0/0", 0, 5, 7);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Duplicate Object");
  ASSERT_EQ(doc->journal().steps.size(), 1u);
  EXPECT_EQ(doc->journal().steps[0].label, "Duplicate Object");
  ASSERT_TRUE(r.has_hit);
  EXPECT_EQ(r.hit.ordinal, 1);
  EXPECT_DOUBLE_EQ(r.hit.x, 15);
  EXPECT_DOUBLE_EQ(r.hit.y, 100 - 40 + 7);
  // Page y down is user y up: the copy moved by -7 in user space.
  EXPECT_EQ(objtest::content_of(*doc), "10 10 20 30 re f\nq\n1 0 0 1 5 -7 cm\n10 10 20 30 re f\nQ\n150 10 m 160 20 l S\n");
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), "10 10 20 30 re f\n150 10 m 160 20 l S\n");

  // A copy the offset cannot be applied to (under a singular matrix) is taken back for good.
  auto flat = page_of("1 0 0 0 0 0 cm 10 10 m 20 20 l S\n");
  const std::string before = objtest::content_of(*flat);
  r = pdfw::duplicate_object_command(*flat, 0, "p0/1", -1, 5, 5);
  EXPECT_EQ(r.message, "singular-matrix: CTM at range start is not invertible");
  EXPECT_EQ(objtest::content_of(*flat), before);
  EXPECT_TRUE(flat->journal().steps.empty());
  EXPECT_FALSE(flat->journal().redo(*flat, nullptr));
}

TEST(ObjectCommands, RestackAndItsNeighbours) {
  // A clip-arming path and two fills; the n path is nobody's neighbour.
  const std::string content = "0 0 200 100 re W f\n10 10 50 50 re f\n0 0 5 5 re n\n40 40 50 50 re f\n";
  struct Case {
    const char* oid;
    int placement;
    const char* label;  // or the refusal
    bool ok;
    const char* after;
  } cases[] = {
      {"p0/3", 0, "already at the front", false, nullptr},
      {"p0/3", 1, "already at the front", false, nullptr},
      {"p0/1", 0, "Bring to Front", true, "0 0 200 100 re W f\n0 0 5 5 re n\n40 40 50 50 re f\n10 10 50 50 re f\n"},
      {"p0/3", 2, "Send Backward", true, "0 0 200 100 re W f\n40 40 50 50 re f\n10 10 50 50 re f\n0 0 5 5 re n\n"},
      // The clip path counts as a neighbour: going below it would take the object out of its
      // clip, which the reorder refuses.
      {"p0/1", 3, "gstate-mismatch: graphics state at the destination is incompatible", false, nullptr},
      {"p0/0", 2, "already at the back", false, nullptr},
  };
  for (const Case& c : cases) {
    auto doc = page_of(content);
    const ObjectCommandResult r = pdfw::restack_object(*doc, 0, c.oid, c.placement);
    EXPECT_EQ(r.ok, c.ok) << c.oid << " " << c.placement << " " << r.message;
    if (!c.ok) {
      EXPECT_EQ(r.message, c.label);
      EXPECT_EQ(objtest::content_of(*doc), content);
      continue;
    }
    EXPECT_EQ(r.label, c.label);
    EXPECT_EQ(objtest::content_of(*doc), c.after);
    ASSERT_EQ(doc->journal().steps.size(), 1u);
    EXPECT_EQ(doc->journal().steps[0].label, c.label);
  }
  // The refreshed hit is found by kind and bounds.
  auto doc = page_of("10 10 50 50 re f\n40 40 50 50 re f\n");
  const ObjectCommandResult r = pdfw::restack_object(*doc, 0, "p0/0", 0);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(r.has_hit);
  EXPECT_EQ(r.hit.oid, "p0/1");
  EXPECT_EQ(r.hit.ordinal, 1);
  EXPECT_EQ(pdfw::restack_object(*doc, 0, "p0/7", 0).message, "oid-not-found");
}

TEST(ObjectCommands, StaleOrdinalAndDelete) {
  auto doc = page_of("10 10 20 30 re f\n150 10 m 160 20 l S\n");
  // Ordinal 1 is the stroke, not p0/0: the move succeeds and reports no hit.
  ObjectCommandResult r = pdfw::move_object(*doc, 0, "p0/0", 1, 3, 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.has_hit);
  r = pdfw::delete_object_command(*doc, 0, "p0/1");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Delete Object");
  EXPECT_FALSE(r.has_hit);
  EXPECT_EQ(pdfw::delete_object_command(*doc, 0, "p0/9").message, "oid-not-found: no CObj 'p0/9' on this page");
}

TEST(ObjectCommands, RefusalText) {
  pdfw::WbResult r;
  r.code = pdfw::Refusal::singular_matrix;
  EXPECT_EQ(pdfw::refusal_text(r), "singular-matrix");
  r.message = "singular-matrix: page matrix is not invertible";
  EXPECT_EQ(pdfw::refusal_text(r), r.message);
  r.message = "page matrix is not invertible";
  EXPECT_EQ(pdfw::refusal_text(r), "singular-matrix: page matrix is not invertible");
}

}  // namespace

// A copy moved by an offset, at the end of a stream without a final line feed, leaves its
// authored line feeds where a fresh parse of the page would not put them; later edits of the
// object it was copied from still see the copy's operators unchanged.
TEST(ObjectCommands, EditsAfterAnOffsetCopy) {
  colr::ColorSpec red;
  red.family = colr::SpecFamily::Rgb;
  red.comps = {1, 0, 0};
  const std::function<pdfw::WbResult(pdfm::Doc&)> edits[] = {
      [&](pdfm::Doc& d) { return pdfw::set_fill_paint(d, 0, "p0/3", red, ""); },
      [](pdfm::Doc& d) { return pdfw::set_fill_alpha(d, 0, "p0/3", 0.5); },
      [](pdfm::Doc& d) { return pdfw::transform_object(d, 0, "p0/3", svgscene::Mat3::translate(0, 5)); },
      [](pdfm::Doc& d) { return pdfw::delete_object(d, 0, "p0/3"); },
  };
  for (const auto& edit : edits) {
    auto doc = page_of("q 100 0 0 50 10 10 cm 0 g 0 0 1 1 re f Q\n0 0 1 rg 120 20 40 40 re f");
    const ObjectCommandResult r = pdfw::duplicate_object_command(*doc, 0, "p0/3", -1, 10, 10);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string copied = objtest::content_of(*doc);
    const pdfw::WbResult w = edit(*doc);
    EXPECT_TRUE(w.ok) << w.message;
    // The copy's operators stand after the edit as they stood before it.
    const std::string copy = copied.substr(copied.rfind("q\n"));
    EXPECT_NE(objtest::content_of(*doc).find(copy), std::string::npos) << objtest::content_of(*doc);
  }
}
