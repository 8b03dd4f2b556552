// Deleting, duplicating and reordering objects: the operators that move, the ids after the edit,
// the refusals of each edit, and later text keeping its spacing after a delete.
#include <gtest/gtest.h>

#include "edit/objects/arrange.h"
#include "objects_test_util.h"

namespace {

using pdfw::Refusal;
using pdfw::WbResult;
using pdfw::ZPlace;

TEST(DeleteObject, RemovesExactlyItsOperators) {
  // GStateRun, Path, Path, GStateRun, Path.
  auto doc = objtest::one_page("2 w\n0 0 10 10 re f\n5 5 m 6 6 l S\n3 w\n7 7 m 8 8 l S\n");
  const WbResult r = pdfw::delete_object(*doc, 0, "p0/2");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Delete Object");
  EXPECT_EQ(objtest::content_of(*doc), "2 w\n0 0 10 10 re f\n3 w\n7 7 m 8 8 l S\n");
  EXPECT_EQ(objtest::oid_of_kind(*doc, pdfc::SegmentKind::Path, 1), "p0/3");  // was p0/4
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), "2 w\n0 0 10 10 re f\n5 5 m 6 6 l S\n3 w\n7 7 m 8 8 l S\n");
}

TEST(DeleteObject, KeepsNeighboursApart) {
  // Nothing separates "cm" from the XObject, nor the XObject's space from "2 w": once it is gone
  // the operator before gets a line feed.
  auto doc = objtest::one_page("q 1 0 0 1 0 0 cm/X0 Do 2 w 0 0 m 1 1 l S Q");
  ASSERT_EQ(objtest::kinds_of(*doc), "GStateRun FormRef GStateRun Path GStateRun");
  const WbResult r = pdfw::delete_object(*doc, 0, "p0/1");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "q 1 0 0 1 0 0 cm\n2 w 0 0 m 1 1 l S Q");
}

TEST(DeleteObject, LaterTextKeepsTheTextStateItRelied) {
  // The first object leaves Tc 2, Tw 1 and Tz 90 in force, the last two set after its show;
  // the second relies on all three. Tf it sets for itself.
  auto doc = objtest::one_page(
      "BT /F1 12 Tf 2 Tc 10 700 Td (Hello) Tj 1 Tw 90 Tz ET\nBT /F1 12 Tf 10 600 Td (World wide) Tj ET\n",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  const WbResult r = pdfw::delete_object(*doc, 0, "p0/0");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "2 Tc\n1 Tw\n90 Tz\nBT /F1 12 Tf 10 600 Td (World wide) Tj ET\n");
  // A text object whose text state ends inside its own q ... Q leaves nothing behind.
  doc = objtest::one_page("BT q 2 Tc (a) Tj Q ET\nBT (b) Tj ET\n");
  ASSERT_TRUE(pdfw::delete_object(*doc, 0, "p0/0").ok);
  EXPECT_EQ(objtest::content_of(*doc), "BT (b) Tj ET\n");
}

TEST(ArrangeEdits, RangeRefusals) {
  struct Case {
    const char* content;
    const char* oid;
    int edit;  // 0 delete, 1 duplicate, 2 reorder above p0/<last>
    const char* message;
  } cases[] = {
      {"0 0 10 10 re W f\n5 5 1 1 re f\n", "p0/0", 0,
       "clip-installer: object arms a clip inherited by later content"},
      {"0 0 10 10 re W f\n5 5 1 1 re f\n", "p0/0", 1,
       "clip-installer: duplicating would re-arm a clip later content inherits"},
      {"0 0 10 10 re W f\n5 5 1 1 re f\n", "p0/0", 2,
       "clip-installer: object arms a clip inherited by later content"},
      {"q\nBT (a) Tj Q ET\n5 5 1 1 re f\n", "p0/1", 0, "unbalanced-range: q/Q unbalanced inside the range"},
      {"q\nBT (a) Tj Q ET\n5 5 1 1 re f\n", "p0/1", 1, "unbalanced-range: q/Q unbalanced inside the range"},
      {"BT /Span <</MCID 0>> BDC (a) Tj ET EMC\n5 5 1 1 re f\n", "p0/0", 0,
       "mc-crossing: a marked-content span crosses the range"},
      {"BT /Span <</MCID 0>> BDC (a) Tj ET EMC\n5 5 1 1 re f\n", "p0/0", 2,
       "mc-crossing: a marked-content span crosses the range"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content);
    const std::string before = objtest::content_of(*doc);
    const auto segs = pdfw::segment_page(*doc, 0);
    const std::string last = segs.segments.back().oid;
    WbResult r;
    if (c.edit == 0) r = pdfw::delete_object(*doc, 0, c.oid);
    if (c.edit == 1) r = pdfw::duplicate_object(*doc, 0, c.oid);
    if (c.edit == 2) r = pdfw::reorder_object(*doc, 0, c.oid, last, ZPlace::Above);
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), before);
    EXPECT_TRUE(doc->journal().steps.empty());
  }
}

TEST(DuplicateObject, CopyPaintsRightAboveItsSource) {
  auto doc = objtest::one_page("0 0 10 10 re f\n1 0 0 rg\n5 5 m 6 6 l S\n9 9 1 1 re f\n");
  WbResult r = pdfw::duplicate_object(*doc, 0, "p0/2");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Duplicate Object");
  EXPECT_EQ(r.new_oid, "p0/3");
  EXPECT_EQ(objtest::content_of(*doc), "0 0 10 10 re f\n1 0 0 rg\n5 5 m 6 6 l S\n5 5 m 6 6 l S\n9 9 1 1 re f\n");
  EXPECT_EQ(objtest::oid_of_kind(*doc, pdfc::SegmentKind::Path, 3), "p0/4");  // was p0/3

  // A copy whose text begins and ends with a regular byte is put on a line of its own.
  doc = objtest::one_page("0 0 m 1 1 l S");
  r = pdfw::duplicate_object(*doc, 0, "p0/0");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "0 0 m 1 1 l S\n0 0 m 1 1 l S");

  // Text that sets its own font copies fine; text that changes its colour after a show would
  // draw the copy's first glyphs in the new colour.
  doc = objtest::one_page("BT /F1 12 Tf 10 10 Td (a) Tj ET\n");
  EXPECT_TRUE(pdfw::duplicate_object(*doc, 0, "p0/0").ok);
  doc = objtest::one_page("BT /F1 12 Tf 10 10 Td (a) Tj 1 0 0 rg (b) Tj ET\n");
  EXPECT_EQ(pdfw::duplicate_object(*doc, 0, "p0/0").message,
            "gstate-mismatch: the copy would render under a different state");
  EXPECT_TRUE(doc->journal().steps.empty());
}

TEST(ReorderObject, MovesInPaintOrder) {
  const std::string content = "0 0 10 10 re f\n5 5 10 10 re f\n9 9 1 1 re f\n";
  auto doc = objtest::one_page(content);
  WbResult r = pdfw::reorder_object(*doc, 0, "p0/0", "p0/1", ZPlace::Below);
  EXPECT_EQ(r.message, "target-invalid: move is a no-op (already there)");
  r = pdfw::reorder_object(*doc, 0, "p0/0", "p0/1", ZPlace::Above);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Reorder Object");
  EXPECT_EQ(objtest::content_of(*doc), "5 5 10 10 re f\n0 0 10 10 re f\n9 9 1 1 re f\n");
  r = pdfw::reorder_object(*doc, 0, "p0/2", "p0/0", ZPlace::Below);  // backwards, to the front
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "9 9 1 1 re f\n5 5 10 10 re f\n0 0 10 10 re f\n");
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), content);

  // Operators that would run together once moved are kept apart.
  doc = objtest::one_page("0 0 m 1 1 l S 2 2 m 3 3 l S");
  r = pdfw::reorder_object(*doc, 0, "p0/1", "p0/0", ZPlace::Below);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "2 2 m 3 3 l S\n0 0 m 1 1 l S ");
}

TEST(ReorderObject, Refusals) {
  // Path, GStateRun, Path, BDC, Path, EMC, Path.
  const std::string content =
      "0 0 m 10 0 l S\n3 w\n0 5 m 10 5 l S\n/Span <</MCID 0>> BDC\n1 1 m 2 2 l S\nEMC\n4 4 m 5 5 l S\n";
  auto doc = objtest::one_page(content);
  ASSERT_EQ(objtest::kinds_of(*doc), "Path GStateRun Path MarkedContentBoundary Path MarkedContentBoundary Path");
  struct Case {
    const char* oid;
    const char* anchor;
    ZPlace place;
    const char* message;
  } cases[] = {
      {"p0/0", "p0/9", ZPlace::Above, "target-invalid: no CObj 'p0/9'"},
      {"p0/0", "p0/0", ZPlace::Above, "target-invalid: target is the object itself"},
      {"p0/0", "p0/1", ZPlace::Above, "target-invalid: target is a filler CObj"},
      {"p0/9", "p0/0", ZPlace::Above, "oid-not-found: no CObj 'p0/9' on this page"},
      // Into and out of the marked-content sequence.
      {"p0/2", "p0/4", ZPlace::Above, "mc-crossing: move would change marked-content membership"},
      {"p0/4", "p0/6", ZPlace::Above, "mc-crossing: move would change marked-content membership"},
  };
  for (const Case& c : cases) {
    const WbResult r = pdfw::reorder_object(*doc, 0, c.oid, c.anchor, c.place);
    EXPECT_EQ(r.message, c.message) << c.oid << " " << c.anchor;
  }
  EXPECT_EQ(objtest::content_of(*doc), content);
  EXPECT_TRUE(doc->journal().steps.empty());

  // Within one marked-content sequence a move is allowed.
  doc = objtest::one_page("/P <</MCID 0>> BDC\n0 0 m 1 1 l S\n2 2 m 3 3 l S\nEMC\n");
  EXPECT_TRUE(pdfw::reorder_object(*doc, 0, "p0/1", "p0/2", ZPlace::Above).ok);
  EXPECT_EQ(objtest::content_of(*doc), "/P <</MCID 0>> BDC\n2 2 m 3 3 l S\n0 0 m 1 1 l S\nEMC\n");

  // A sibling that the move passes may not change state: the moved object sets the width it
  // passes over. Text relying on the Tc a moved text object sets is caught by the drift check.
  doc = objtest::one_page("BT 2 Tc (a) Tj ET\nBT (b) Tj ET\n0 0 m 1 1 l S\n");
  EXPECT_EQ(pdfw::reorder_object(*doc, 0, "p0/0", "p0/2", ZPlace::Above).message,
            "gstate-mismatch: sibling 'p0/1' would change state");
}

// An object whose destination draws under another state goes there inside q/Q with the operators
// that bring its own state back; what those cannot bring back is refused.
TEST(ReorderObject, CarriesItsStateAlong) {
  const std::string res = "<< /ExtGState << /GS1 << /ca 0.5 >> >> /XObject << /Im0 5 0 R >> >>";
  const std::string image = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  struct Case {
    const char* content;
    const char* oid;
    const char* anchor;
    ZPlace place;
    const char* after;  // the content afterwards, or the refusal
  } cases[] = {
      // Past a line width: drawn 1 wide still.
      {"0 0 m 10 0 l S\n3 w\n0 5 m 10 5 l S\n", "p0/0", "p0/2", ZPlace::Above,
       "3 w\n0 5 m 10 5 l S\nq\n1 w\n0 0 m 10 0 l S\nQ\n"},
      // Each rectangle sets its own colour before it: the blue one goes below the red one in blue.
      {"1 0 0 rg\n0 0 10 10 re f\n0 0 1 rg\n5 5 10 10 re f\n", "p0/3", "p0/1", ZPlace::Below,
       "1 0 0 rg\nq\n0 0 1 rg\n5 5 10 10 re f\nQ\n0 0 10 10 re f\n0 0 1 rg\n"},
      // An image leaves its own q/cm/Q and takes its matrix with it.
      {"q 100 0 0 50 10 10 cm /Im0 Do Q\n0 0 m 1 1 l S\n", "p0/1", "p0/3", ZPlace::Above,
       "q 100 0 0 50 10 10 cm Q\n0 0 m 1 1 l S\nq\n100 0 0 50 10 10 cm\n/Im0 Do Q\n"},
      // The font a text object leaves in force is nothing a path draws with: a plain move.
      {"0 0 m 1 1 l S\nBT /F1 12 Tf ET\n2 2 m 3 3 l S\n", "p0/0", "p0/2", ZPlace::Above,
       "BT /F1 12 Tf ET\n2 2 m 3 3 l S\n0 0 m 1 1 l S\n"},
      // No operator takes an ExtGState back.
      {"0 0 m 1 1 l S\n/GS1 gs\n2 2 m 3 3 l S\n", "p0/0", "p0/2", ZPlace::Above,
       "gstate-mismatch: graphics state at the destination is incompatible"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, res, {image});
    const WbResult r = pdfw::reorder_object(*doc, 0, c.oid, c.anchor, c.place);
    if (r.ok) {
      EXPECT_EQ(objtest::content_of(*doc), c.after) << c.content;
      ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
    } else {
      EXPECT_EQ(r.message, c.after) << c.content;
    }
    EXPECT_EQ(objtest::content_of(*doc), c.content);
  }
}

TEST(MarkedContentPath, SpansContainingAGap) {
  // 0 BDC, 1 BMC, 2 m, 3 l, 4 S, 5 EMC, 6 EMC, 7 BMC (never closed), 8 re, 9 f
  const pdfc::ContentList list =
      pdfc::parse_content("/A <<>> BDC\n/B BMC\n0 0 m 1 1 l S\nEMC\nEMC\n/C BMC\n0 0 1 1 re f\n");
  const pdfc::Segmentation segs = pdfc::segment(list, pdfc::SegmentContext{});
  using V = std::vector<int32_t>;
  EXPECT_EQ(pdfw::marked_content_path(segs, 0), V{});
  EXPECT_EQ(pdfw::marked_content_path(segs, 1), V{0});
  EXPECT_EQ(pdfw::marked_content_path(segs, 2), (V{0, 1}));
  EXPECT_EQ(pdfw::marked_content_path(segs, 5), (V{0, 1}));
  EXPECT_EQ(pdfw::marked_content_path(segs, 6), V{0});
  EXPECT_EQ(pdfw::marked_content_path(segs, 7), V{});
  EXPECT_EQ(pdfw::marked_content_path(segs, 8), V{2});
  EXPECT_EQ(pdfw::marked_content_path(segs, 100), V{2});
}

}  // namespace

namespace {

// Hostile content: every edit of every object either refuses or commits a step that undoes to
// the exact bytes.
TEST(ArrangeEdits, HostileContent) {
  std::string deep_q, deep_array = "BT ", many_clips;
  for (int i = 0; i < 5000; ++i) deep_q += "q ";
  deep_q += "0 0 1 1 re f\n";
  for (int i = 0; i < 100; ++i) deep_array += "[";
  deep_array += "(x)";
  for (int i = 0; i < 100; ++i) deep_array += "]";
  deep_array += " TJ ET\n0 0 1 1 re f\n";
  for (int i = 0; i < 300; ++i) many_clips += std::to_string(i) + " 0 1 1 re W n\n";
  many_clips += "0 0 5 5 re f\n1 1 2 2 re f\n";
  const std::string contents[] = {
      deep_q,
      deep_array,
      many_clips,
      "BT /F1 12 Tf 0 0 m 5 5 l S (a) Tj\n",              // text never ended
      "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 0 0 m\n",  // inline image never ended
      "EMC EMC /P BMC 0 0 1 1 re f EMC 1 1 1 1 re f /Q <</MCID 3>> BDC\n",
      "Q Q Q 0 0 1 1 re f q 2 2 1 1 re f\n",
      "0 0 m 1 1 l 2 2 3 3 re S S S f /X Do /Y Do sh\n",
  };
  for (const std::string& content : contents) {
    auto doc = objtest::one_page(content);
    const std::string bytes = objtest::content_of(*doc);
    const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
    std::vector<std::string> ids;
    for (const pdfc::Segment& s : segs.segments) ids.push_back(s.oid);
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string& other = ids[(i + 1) % ids.size()];
      for (int edit = 0; edit < 4; ++edit) {
        WbResult r;
        if (edit == 0) r = pdfw::delete_object(*doc, 0, ids[i]);
        if (edit == 1) r = pdfw::duplicate_object(*doc, 0, ids[i]);
        if (edit == 2) r = pdfw::reorder_object(*doc, 0, ids[i], other, ZPlace::Above);
        if (edit == 3) r = pdfw::reorder_object(*doc, 0, ids[i], other, ZPlace::Below);
        if (r.ok) {
          ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
        } else {
          EXPECT_FALSE(r.message.empty());
        }
        ASSERT_EQ(objtest::content_of(*doc), bytes) << content.substr(0, 40) << " " << ids[i] << " edit " << edit;
      }
    }
  }
}

}  // namespace
