// What the placements share: the matrix that shows a picture upright on a turned page, the
// insertion point and its refusals, the operators drawn, the clip check and the ambient state
// reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "edit/objects/placement.h"
#include "objects_test_util.h"

namespace {

using objtest::one_page;

// How a page turned by `rotation` shows a user-space vector (the display's x right, y up).
svgscene::Mat3 display_of(int rotation) {
  const pdfw::Turn t = pdfw::page_turn(rotation);
  return svgscene::Mat3{t.a, t.b, t.c, t.d, 0, 0};
}

TEST(Placement, UprightOnEveryPageTurnAndOrientation) {
  const double x = 30, y = 40, w = 200, h = 100;
  for (int rotation : {0, 90, 180, 270}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + " orientation " + std::to_string(orientation));
      const pdfw::Turn o = pdfw::exif_turn(orientation);
      const svgscene::Mat3 m = pdfw::upright_placement({0, 0, 1, 1}, o, x, y, w, h, rotation);
      // The unit square lands exactly on the rectangle.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (double u : {0.0, 1.0}) {
        for (double v : {0.0, 1.0}) {
          x0 = std::min(x0, m.map_x(u, v));
          x1 = std::max(x1, m.map_x(u, v));
          y0 = std::min(y0, m.map_y(u, v));
          y1 = std::max(y1, m.map_y(u, v));
        }
      }
      EXPECT_NEAR(x0, x, 1e-9);
      EXPECT_NEAR(y0, y, 1e-9);
      EXPECT_NEAR(x1, x + w, 1e-9);
      EXPECT_NEAR(y1, y + h, 1e-9);
      // Shown on the page, the picture as its orientation shows it is scaled only: no turn, no
      // mirror. The inverse of an orthogonal turn is its transpose.
      const svgscene::Mat3 unturn{o.a, o.c, o.b, o.d, 0, 0};
      const svgscene::Mat3 lin{m.a, m.b, m.c, m.d, 0, 0};
      const svgscene::Mat3 shown = display_of(rotation) * lin * unturn;
      EXPECT_NEAR(shown.b, 0, 1e-12);
      EXPECT_NEAR(shown.c, 0, 1e-12);
      EXPECT_GT(shown.a, 0);
      EXPECT_GT(shown.d, 0);
      // It fills the rectangle as the page shows it.
      const bool across = rotation == 90 || rotation == 270;
      EXPECT_NEAR(shown.a, across ? h : w, 1e-9);
      EXPECT_NEAR(shown.d, across ? w : h, 1e-9);
    }
  }
  // Unturned: the plain scale and move of a box onto the rectangle.
  const svgscene::Mat3 n = pdfw::upright_placement({0, 0, 612, 792}, pdfw::Turn{}, 10, 20, 306, 198, 0);
  EXPECT_DOUBLE_EQ(n.a, 0.5);
  EXPECT_DOUBLE_EQ(n.d, 0.25);
  EXPECT_DOUBLE_EQ(n.e, 10);
  EXPECT_DOUBLE_EQ(n.f, 20);
}

TEST(Placement, InsertionPointsAndTheirRefusals) {
  auto doc = one_page("1 0 0 RG 0 0 5 5 re S\n/GS1 gs\n0 0 10 10 re f\n2 0 0 2 0 0 cm\n",
                      "<< /ExtGState << /GS1 << /ca 0.5 >> >> >>");
  pdfw::Prepared prep;
  pdfw::WbResult r;
  ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, r));
  pdfw::InsertionPoint p;
  // After everything: under the last cm, outside any q ... Q.
  ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, "", false, &p, &r));
  EXPECT_EQ(p.index, static_cast<int32_t>(prep.page->content->ops.size()));
  EXPECT_DOUBLE_EQ(p.inverse.a, 0.5);
  EXPECT_DOUBLE_EQ(p.ambient.fill_alpha, 0.5);
  // After the first path: its state.
  const std::string first = objtest::oid_of_kind(*doc, pdfc::SegmentKind::Path);
  ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, first, false, &p, &r));
  EXPECT_EQ(p.index, 3);
  EXPECT_DOUBLE_EQ(p.ambient.fill_alpha, 1);
  EXPECT_DOUBLE_EQ(p.inverse.a, 1);
  ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, "", true, &p, &r));
  EXPECT_EQ(p.index, 0);

  EXPECT_FALSE(pdfw::resolve_insertion_anchor(prep, first, true, &p, &r));
  EXPECT_EQ(r.message, "bad-geometry: at_start and after_oid name two different anchors");
  EXPECT_FALSE(pdfw::resolve_insertion_anchor(prep, "p0/99", false, &p, &r));
  EXPECT_EQ(r.message, "oid-not-found: no CObj 'p0/99' on this page");
  const std::string run = objtest::oid_of_kind(*doc, pdfc::SegmentKind::GStateRun);
  EXPECT_FALSE(pdfw::resolve_insertion_anchor(prep, run, false, &p, &r));
  EXPECT_EQ(r.message, "not-selectable: filler CObj (GStateRun) is not an insertion anchor");

  auto flat = one_page("0 0 10 10 re f\n1 0 0 0 5 5 cm\n");
  ASSERT_TRUE(pdfw::prepare_page(*flat, 0, prep, r));
  EXPECT_FALSE(pdfw::resolve_insertion_anchor(prep, "", false, &p, &r));
  EXPECT_EQ(r.message, "singular-matrix: ambient CTM at the insertion point is not invertible");
}

TEST(Placement, AuthoredOperators) {
  EXPECT_EQ(pdfw::cm_operator_text({100, 0, 0, 50, 10, 20}), "100 0 0 50 10 20 cm\n");
  EXPECT_EQ(pdfw::cm_operator_text({0.5, -0.0, 0, 1.25, -3, 1e-7}), "0.5 -0 0 1.25 -3 0.0000001 cm\n");
  auto doc = one_page("0 0 10 10 re f");
  ASSERT_EQ(objtest::content_of(*doc), "0 0 10 10 re f");
  const pdfc::ContentList& list = doc->page(0).content;
  std::vector<pdfc::Op> ops;
  ASSERT_TRUE(pdfw::author_place_ops(list, 2, {100, 0, 0, 50, 10, 20}, "/LM_Im0", &ops, "/LM_GS0 gs\n"));
  std::string text;
  for (const pdfc::Op& op : ops) text += op.text;
  // "f" and "q" would run together: a line feed goes first.
  EXPECT_EQ(text, "\nq\n/LM_GS0 gs\n100 0 0 50 10 20 cm\n/LM_Im0 Do\nQ\n");
  ASSERT_TRUE(pdfw::author_place_ops(list, 0, {1, 0, 0, 1, 0, 0}, "/LM_Fm0", &ops));
  EXPECT_EQ(ops.front().text, "q\n");
  EXPECT_FALSE(pdfw::author_place_ops(list, 0, {1, 0, 0, 1, 0, 0}, "/LM Fm0 (", &ops));
}

TEST(Placement, ClipsInForce) {
  const pdfc::Box rect = {100, 100, 150, 150};
  struct Case {
    const char* content;
    bool allowed;
  };
  for (const Case& c : {Case{"0 0 300 300 re W n\n", true}, Case{"q 0 0 10 10 re W n\n", false},
                        Case{"q 0 0 10 10 re W n Q\n", true}, Case{"q 0 0 300 300 re W n 0 0 120 300 re W n\n", false},
                        Case{"q 2 0 0 2 0 0 cm 0 0 100 100 re W n\n", true},
                        Case{"q 0 0 200 200 re W f\n", true}}) {
    SCOPED_TRACE(c.content);
    auto doc = one_page(c.content);
    pdfw::Prepared prep;
    pdfw::WbResult r;
    ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, r));
    pdfw::InsertionPoint p;
    ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, "", false, &p, &r));
    EXPECT_EQ(pdfw::clip_allows(prep, p, rect, &r), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(r.message, "bad-geometry: the clip in force at the insertion point does not contain the destination rect");
    }
    // Underneath everything no clip is in force.
    ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, "", true, &p, &r));
    EXPECT_TRUE(pdfw::clip_allows(prep, p, rect, &r));
  }
}

TEST(Placement, AmbientStateReset) {
  const std::string gs = "<< /ExtGState << /Faint << /ca 0.2 >> /Mul << /BM /Multiply >> /Masked << /SMask << /S "
                         "/Luminosity /G 5 0 R >> >> /Unmask << /SMask /None >> /Plain << /LW 2 >> >> >>";
  const std::vector<std::string> form = {testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")};
  struct Case {
    const char* content;
    bool gs;
    const char* device;  // the device state text
  };
  for (const Case& c : {Case{"", false, ""}, Case{"/Faint gs\n", true, ""}, Case{"/Mul gs\n", true, ""},
                        // /Plain sets a line width of 2, which a placed graphic must not inherit.
                        Case{"/Masked gs\n/Plain gs\n", true, "1 w\n"}, Case{"/Masked gs\n/Unmask gs\n", false, ""},
                        Case{"q /Faint gs Q\n", false, ""},
                        Case{"1 0 0 rg 0 0 1 RG 3 w 1 J 2 j 4 M [2 1] 0 d 1 Tc 2 Tw 50 Tz 9 TL 3 Ts 7 Tr\n", false,
                             "0 g\n0 G\n1 w\n0 J\n0 j\n10 M\n[] 0 d\n0 Tc\n0 Tw\n100 Tz\n0 TL\n0 Ts\n0 Tr\n"},
                        Case{"0 g 0 G 1 w [] 0 d\n", false, ""}}) {
    SCOPED_TRACE(c.content);
    auto doc = one_page(c.content, gs, form);
    pdfw::Prepared prep;
    pdfw::WbResult r;
    ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, r));
    pdfw::InsertionPoint p;
    ASSERT_TRUE(pdfw::resolve_insertion_anchor(prep, "", false, &p, &r));
    pdfw::StateReset image, graphic;
    ASSERT_TRUE(pdfw::reset_ambient_state(*doc, prep, p, false, &image, &r));
    ASSERT_TRUE(pdfw::reset_ambient_state(*doc, prep, p, true, &graphic, &r));
    EXPECT_EQ(image.text, c.gs ? "/LM_GS0 gs\n" : "");
    EXPECT_EQ(graphic.text, std::string(c.gs ? "/LM_GS0 gs\n" : "") + c.device);
    EXPECT_EQ(image.entries.size(), c.gs ? 2u : 0u);
    if (c.gs) {
      const pdfm::MintedObject& minted = doc->model.minted[static_cast<size_t>(image.entries[0].mint_index)];
      EXPECT_EQ(minted.text, "<< /BM /Normal /CA 1 /SMask /None /Type /ExtGState /ca 1 >>");
      EXPECT_FALSE(minted.alive);
      EXPECT_EQ(image.entries[1].res_name, "/LM_GS0");
      EXPECT_EQ(image.entries[1].res_category, pdfm::kResExtGState);
    }
  }
}

}  // namespace
