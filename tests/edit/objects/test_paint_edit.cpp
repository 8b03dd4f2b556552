// Paint, opacity, outline and line width of a path: where the state operators go (replaced,
// inserted before, wrapped), colour spaces reused or minted, ExtGStates reused or minted, the
// refusals in plain sentences, and undo taking minted resources away with the edit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/pdf_builder.h"
#include "edit/objects/paint_edit.h"
#include "objects_test_util.h"

namespace {

using pdfw::WbResult;

using objtest::colour_of;
// The components go in as given, in the range 0 to 1 that PDF's rg and RG operators take.
colr::ColorSpec rgb(double r, double g, double b) { return colour_of(colr::SpecFamily::Rgb, {r, g, b}); }

// A Separation colour over CMYK whose full tint is `full`.
colr::ColorSpec spot(const std::string& name, std::vector<double> full) {
  // The tint is fixed at 1, full ink, so the written operand is 1 and the look of the ink rests on
  // `base` alone. spot("Gold", {0, 0.2, 1, 0}) is Gold at tint 1 whose full strength in CMYK is 0
  // 0.2 1 0.
  colr::ColorSpec c = colour_of(colr::SpecFamily::Separation, {1}, {name});
  c.base = std::make_shared<colr::ColorSpec>(colour_of(colr::SpecFamily::Cmyk, std::move(full)));
  return c;
}

// Each row has a different answer to who else depends on the colour in force, and that answer
// decides the placement. The expected content is compared whole, so a change to the neighbouring
// rectangle shows up as well.
TEST(PaintEdit, PlacementOfTheColourOperator) {
  struct Case {
    const char* content;
    const char* oid;
    // How the operator was placed, as the rows below show: 1 replaced the one in force, 2 inserted
    // a new one before the object, 3 wrapped the object in q and Q.
    int state_edit;
    const char* after;
  } cases[] = {
      // The green in force is set outside every object and nothing else relies on it: replaced.
      {"0 1 0 rg\n0 0 10 10 re f\n", "p0/1", 1, "1 0 0 rg\n0 0 10 10 re f\n"},
      // A second rectangle relies on it too: replacing or inserting would recolour it; wrapped.
      {"0 1 0 rg\n0 0 10 10 re f\n20 20 5 5 re f\n", "p0/1", 3,
       "0 1 0 rg\nq\n1 0 0 rg\n0 0 10 10 re f\nQ\n20 20 5 5 re f\n"},
      // The green is set inside the text object; the next rectangle sets its own colour: inserted.
      {"BT 0 1 0 rg ET\n0 0 10 10 re f\n0 0 1 rg\n20 20 5 5 re f\n", "p0/1", 2,
       "BT 0 1 0 rg ET\n1 0 0 rg\n0 0 10 10 re f\n0 0 1 rg\n20 20 5 5 re f\n"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content);
    // Taken before the edit so that undo can be held to the exact bytes, spacing and line ends
    // included.
    const std::string before = objtest::content_of(*doc);
    const WbResult r = pdfw::set_fill_paint(*doc, 0, c.oid, rgb(1, 0, 0));
    ASSERT_TRUE(r.ok) << c.content << r.message;
    EXPECT_EQ(r.label, "Set Fill Color");
    EXPECT_EQ(r.state_edit, c.state_edit) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), c.after);
    // One undo has to take back the whole edit. In the wrapped row that means the q and the colour
    // before the path as well as the Q after it.
    ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
    EXPECT_EQ(objtest::content_of(*doc), before);
  }
  // A stroke edit on a path painted with B; the stroke colour in the CMYK family.
  auto doc = objtest::one_page("0 0 10 10 re B\n");
  // No state operator precedes the path here, so the path itself is p0/0 and the colour is
  // inserted ahead of it. B both fills and strokes; the upper-case K sets the stroke colour alone
  // and leaves the fill as it was.
  const WbResult r = pdfw::set_stroke_paint(*doc, 0, "p0/0", colour_of(colr::SpecFamily::Cmyk, {0, 1, 0, 0.5}));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Set Stroke Color");
  EXPECT_EQ(objtest::content_of(*doc), "0 1 0 0.5 K\n0 0 10 10 re B\n");
}

TEST(PaintEdit, Refusals) {
  // The extra objects are numbered from 5 in the order given, so /CS0 leans on the first entry of
  // `extra` and /P0 on the second. Reordering `extra` would break both references.
  const std::string res =
      "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] /CS1 /DeviceRGB >> /Pattern << /P0 6 0 R >> >>";
  const std::vector<std::string> extra = {
      testpdf::stream_obj("/N 3 /Alternate /DeviceRGB", ""),
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>"};
  // Three components, to agree with the /N 3 of the profile stream behind /CS0. The same colour is
  // refused without a hint and with a wrong one, then accepted at the end with the right one.
  const colr::ColorSpec icc = colour_of(colr::SpecFamily::IccProfile, {0.1, 0.2, 0.3});
  struct Case {
    const char* content;
    bool fill;
    colr::ColorSpec colour;
    // Resource name of the colour space to write the colour in; an empty hint names none and
    // leaves the search to the edit.
    const char* hint;
    const char* message;
  } cases[] = {
      {"0 0 m 1 1 l S\n", true, rgb(1, 0, 0), "", "unsupported-paint: object does not fill"},
      {"0 0 1 1 re f\n", false, rgb(1, 0, 0), "", "unsupported-paint: object does not stroke"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::Rgb, {1, 0, 0, 0}), "",
       "unsupported-paint: component count does not match the space (4 given, 3 expected)"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::Rgb, {1, NAN, 0}), "",
       "unsupported-paint: colour components are empty or non-finite"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::Indexed, {1, 0, 0}), "",
       "unsupported-paint: an indexed colour cannot be written back: the colour gives its base components, not "
       "its palette index"},
      {"BT ET\n", true, rgb(1, 0, 0), "",
       "unsupported-paint: the colour of text is changed by restyling the text: its colour operators sit inside "
       "the text object"},
      {"/Pattern cs /P0 scn 0 0 1 1 re f\n", true, rgb(1, 0, 0), "",
       "unsupported-paint: the object is painted with a pattern, which cannot be replaced by a plain colour"},
      {"0 0 1 1 re f\n", true, icc, "",
       "resource-missing: ICCBased colours can only be set in a colour space the page already has: name it as "
       "the hint"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::Lab, {50, 0, 0}), "",
       "resource-missing: Lab colours can only be set in a colour space the page already has: name it as the "
       "hint"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::DeviceN, {1, 0}, {"Cyan", "Gold"}), "",
       "resource-missing: no colour space of the page defines these colorants, and a DeviceN space cannot be made "
       "from a single colour"},
      {"0 0 1 1 re f\n", true, icc, "CS9", "resource-missing: cs hint '/CS9' is not a /ColorSpace resource on this page"},
      {"0 0 1 1 re f\n", true, icc, "CS1",
       "resource-missing: cs hint '/CS1' does not match the requested colour (family differs)"},
      {"0 0 1 1 re f\n", true, colour_of(colr::SpecFamily::Separation, {1}, {"Gold"}), "",
       "resource-missing: cannot author /Separation 'Gold': the colour names no alternate space to express the ink "
       "in"},
  };
  // A fresh document per row keeps one refusal from affecting the next, and lets the journal check
  // below demand that no step at all exists.
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, res, extra);
    const std::string before = objtest::content_of(*doc);
    // The object under test is the last one in each content. In the pattern row, for example, cs
    // and scn come before the path, so a fixed p0/0 would not name the path.
    const std::string id = pdfw::segment_page(*doc, 0).segments.back().oid;
    const WbResult r = c.fill ? pdfw::set_fill_paint(*doc, 0, id, c.colour, c.hint)
                              : pdfw::set_stroke_paint(*doc, 0, id, c.colour, c.hint);
    // The whole sentence is compared, code prefix included, so rewording a message in the edit
    // means changing it here too.
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), before);
    // A refused edit must not record even an empty step, or the next undo would appear to do
    // nothing.
    EXPECT_TRUE(doc->journal().steps.empty());
  }
  // The hint without its slash finds /CS0.
  auto doc = objtest::one_page("0 0 1 1 re f\n", res, extra);
  // The refusals above print '/CS9' for the hint CS9, so the slash is added before the lookup.
  // With the space named, the colour is written with cs and scn and the three components pass
  // through unchanged.
  const WbResult r = pdfw::set_fill_paint(*doc, 0, "p0/0", icc, "CS0");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "/CS0 cs 0.1 0.2 0.3 scn\n0 0 1 1 re f\n");
}

TEST(PaintEdit, SeparationMintedOrReused) {
  // The page already holds /LM_CS0: the new space is /LM_CS1, one object minted; undo removes both.
  auto doc = objtest::one_page("0 0 1 1 re f\n", "<< /ColorSpace << /LM_CS0 /DeviceRGB >> >>");
  // Baseline count, so that the check below measures what this edit added.
  const size_t minted = doc->model.minted.size();
  WbResult r = pdfw::set_fill_paint(*doc, 0, "p0/0", spot("Spot Blue", {1, 0.5, 0, 0}));
  ASSERT_TRUE(r.ok) << r.message;
  // The name is the first free number. /LM_CS0 is taken even though it is a plain DeviceRGB space,
  // and reusing its name would change what existing content means by it.
  EXPECT_EQ(objtest::content_of(*doc), "/LM_CS1 cs 1 scn\n0 0 1 1 re f\n");
  ASSERT_EQ(doc->model.minted.size(), minted + 1);
  // The tint function runs linearly (/N 1) from no ink at tint 0 to the full colour at tint 1; a
  // tint of 0.5 would give 0.5 0.25 0 0. The space in the ink's name becomes #20 because a PDF
  // name cannot hold a bare space.
  EXPECT_EQ(doc->model.minted.back().text,
            "[ /Separation /Spot#20Blue /DeviceCMYK << /FunctionType 2 /Domain [ 0 1 ] /C0 [ 0 0 0 0 ] /C1 [ 1 0.5 0 "
            "0 ] /N 1 >> ]");
  EXPECT_TRUE(doc->model.minted.back().alive);
  EXPECT_EQ(doc->page(0).resources().colorspace.count("/LM_CS1"), 1u);
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  // Undo keeps the minted record and only marks it dead, which is why back() still refers to the
  // same object here.
  EXPECT_FALSE(doc->model.minted.back().alive);
  // The resource name has to go together with the object, otherwise the page would list a colour
  // space that no longer exists.
  EXPECT_EQ(doc->page(0).resources().colorspace.count("/LM_CS1"), 0u);
  EXPECT_EQ(objtest::content_of(*doc), "0 0 1 1 re f\n");

  // The document already defines the ink as an indirect array: attached under a new name.
  doc = objtest::one_page("0 0 1 1 re f\n", "<< >>",
                          {"[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                           "/C1 [0 0.2 1 0] /N 1 >>]"});
  // The page starts with empty resources, so the match comes from the document's own objects: same
  // ink name, same alternate space, same full tint. The page gains a name for that object and
  // nothing is minted.
  r = pdfw::set_fill_paint(*doc, 0, "p0/0", spot("Gold", {0, 0.2, 1, 0}));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(doc->model.minted.size(), 0u);
  EXPECT_EQ(objtest::content_of(*doc), "/LM_CS0 cs 1 scn\n0 0 1 1 re f\n");
}

TEST(OpacityEdit, ReuseMintAndRange) {
  const std::string res =
      "<< /ExtGState << /GS1 << /Type /ExtGState /ca 0.5 >> /GS2 << /ca 0.25 /BM /Multiply >> >> >>";
  // The second value is 0.0000000001 away from the 0.5 in /GS1, so matching an existing state
  // allows a small tolerance instead of asking for equal doubles.
  for (double alpha : {0.5, 0.5000000001}) {
    auto doc = objtest::one_page("0 0 1 1 re f\n", res);
    const WbResult r = pdfw::set_fill_alpha(*doc, 0, "p0/0", alpha);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.label, "Set Fill Opacity");
    // /GS1 qualifies because, /Type aside, it holds nothing but the wanted alpha.
    EXPECT_EQ(objtest::content_of(*doc), "/GS1 gs\n0 0 1 1 re f\n");
    EXPECT_TRUE(doc->model.minted.empty());
  }
  // 0.25 with a blend mode is not reused; /LM_GS0 and /LM_GS1 are taken.
  auto doc = objtest::one_page("0 0 1 1 re f\n",
                               "<< /ExtGState << /GS2 << /ca 0.25 /BM /Multiply >> /LM_GS0 << >> /LM_GS1 << >> >> >>");
  // Reusing /GS2 would give the right alpha but also switch the path to Multiply blending, so a
  // new state is made. With 0 and 1 taken, the next free name is /LM_GS2.
  WbResult r = pdfw::set_fill_alpha(*doc, 0, "p0/0", 0.25);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "/LM_GS2 gs\n0 0 1 1 re f\n");
  ASSERT_EQ(doc->model.minted.size(), 1u);
  // Only /ca is written. A /CA entry here would change the stroke opacity too, which the caller
  // did not ask for.
  EXPECT_EQ(doc->model.minted[0].text, "<< /Type /ExtGState /ca 0.25 >>");
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(doc->page(0).resources().extgstate.count("/LM_GS2"), 0u);

  // The first of two paths sharing no bracket is wrapped: a gs before it would reach the second.
  doc = objtest::one_page("0 0 1 1 re f\n5 5 1 1 re S\n");
  // Alpha 0 is the low end of the accepted range. The edited path is the last on the page, so no
  // later object could pick up the change.
  r = pdfw::set_stroke_alpha(*doc, 0, "p0/1", 0);
  ASSERT_TRUE(r.ok) << r.message;
  doc = objtest::one_page("0 0 1 1 re f\n5 5 1 1 re f\n");
  // Alpha 1 is the high end of the range. It is written out as an explicit state although it
  // equals the PDF default.
  r = pdfw::set_fill_alpha(*doc, 0, "p0/0", 1);
  ASSERT_TRUE(r.ok) << r.message;
  // The second path sets no state of its own, so the Q has to come before it to keep the new alpha
  // from leaking.
  EXPECT_EQ(r.state_edit, 3);
  EXPECT_EQ(objtest::content_of(*doc), "q\n/LM_GS0 gs\n0 0 1 1 re f\nQ\n5 5 1 1 re f\n");

  doc = objtest::one_page("0 0 1 1 re f\n");
  // Just above the top, below the bottom, and NaN. NaN compares false against both bounds, so a
  // pair of plain out-of-range tests would let it through.
  const double refused[] = {1.0000001, -0.1, std::numeric_limits<double>::quiet_NaN()};
  for (double alpha : refused)
    EXPECT_EQ(pdfw::set_fill_alpha(*doc, 0, "p0/0", alpha).message,
              "unsupported-paint: alpha must be a finite value in [0, 1]");
  // The alpha itself is valid here; the refusal comes from the path being only filled, so a stroke
  // alpha would have no visible effect.
  EXPECT_EQ(pdfw::set_stroke_alpha(*doc, 0, "p0/0", 0.5).message, "unsupported-paint: object does not stroke");

  // Text and images: plain sentences saying what cannot be done.
  doc = objtest::one_page("BT ET\nq 1 0 0 1 0 0 cm /Im0 Do Q\n", "<< /XObject << /Im0 5 0 R >> >>",
                          {testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                               "/DeviceGray /BitsPerComponent 8",
                                               "\x80")});
  EXPECT_EQ(pdfw::set_fill_alpha(*doc, 0, "p0/0", 0.5).message,
            "unsupported-paint: the opacity of text cannot be changed here: its graphics state sits inside the text "
            "object");
  // Looked up by kind, so the test does not depend on how q, cm and Do are divided into numbered
  // segments.
  const std::string image = objtest::oid_of_kind(*doc, pdfc::SegmentKind::ImageXObject);
  EXPECT_EQ(pdfw::set_fill_alpha(*doc, 0, image, 0.5).message,
            "unsupported-paint: ImageXObject has no opacity that can be edited");
  EXPECT_EQ(pdfw::set_fill_paint(*doc, 0, image, rgb(1, 0, 0)).message,
            "unsupported-paint: ImageXObject has no paint operators to edit");
  EXPECT_EQ(pdfw::set_stroke_width(*doc, 0, "p0/0", 1).message,
            "unsupported-paint: the outline width of text cannot be changed here: its line width sits inside the "
            "text object");
  // Covers the four refusals on this document: fill alpha on text, alpha and paint on the image,
  // and width on text.
  EXPECT_TRUE(doc->journal().steps.empty());
}

// Builds an element with at most one point. The verbs are 0 move, 1 line, 2 cubic and 3 close, as
// the operators m, l, c and h written below show; a close ignores the point, and a cubic needs its
// other two filled in by the caller.
pdfw::PathElement el(int verb, double x = 0, double y = 0) {
  pdfw::PathElement e;
  e.verb = verb;
  e.x[0] = x;
  e.y[0] = y;
  return e;
}

TEST(PathEdit, GeometryAndWidth) {
  // A rectangle's re becomes m l l h; the f after it stays byte for byte.
  auto doc = objtest::one_page("1 0 0 rg\n0 0 10 10 re f\n");
  // Three corners and a close, which should come out as m, l, l and h in that order.
  const pdfw::PathGeometry tri = {el(0, 0, 0), el(1, 10, 0), el(1, 5, 8), el(3)};
  // The rg run is p0/0, so the rectangle is p0/1. Only its construction operators are exchanged;
  // the colour before it and the painting operator after it are kept.
  WbResult r = pdfw::set_path_geometry(*doc, 0, "p0/1", tri);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Edit Path");
  EXPECT_EQ(objtest::content_of(*doc), "1 0 0 rg\n0 0 m\n10 0 l\n5 8 l\nh\nf\n");

  // Under 2 0 0 2 10 10 cm, the user-space point 12 14 is written as 1 2; a cubic keeps its
  // three points.
  doc = objtest::one_page("2 0 0 2 10 10 cm 0 0 m 5 5 l S\n");
  pdfw::PathElement cubic = el(2);
  // The first two points are the controls and the third is the end. Undoing the matrix means
  // subtracting 10 and halving: 12 14 gives 1 2, 14 14 gives 2 2, and 16 10 gives 3 0.
  cubic.x[0] = 12, cubic.y[0] = 14, cubic.x[1] = 14, cubic.y[1] = 14, cubic.x[2] = 16, cubic.y[2] = 10;
  // The line's end at 20 20 becomes 5 5 by the same inverse. Points are passed in page space, so a
  // caller never has to know the matrix in force.
  r = pdfw::set_path_geometry(*doc, 0, "p0/1", {el(0, 12, 14), el(1, 20, 20), cubic});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "2 0 0 2 10 10 cm 1 2 m\n5 5 l\n1 2 2 2 3 0 c\nS\n");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first five rows break the geometry itself and the rest pair a good triangle with an object
  // that cannot take it. A lone move, or a move and a close, has no segment to paint. W f both
  // paints and sets a clip, so reshaping it would change what later content is cut to, while W n
  // paints nothing and is not an object at all.
  struct Case {
    const char* content;
    pdfw::PathGeometry g;
    const char* message;
  } cases[] = {
      {"0 0 1 1 re f\n", {}, "bad-geometry: geometry is empty"},
      {"0 0 1 1 re f\n", {el(1, 1, 1)}, "bad-geometry: geometry must open with a Move"},
      {"0 0 1 1 re f\n", {el(0), el(1, nan, 1)}, "bad-geometry: geometry has non-finite points"},
      {"0 0 1 1 re f\n", {el(0)}, "bad-geometry: geometry draws nothing"},
      {"0 0 1 1 re f\n", {el(0), el(3)}, "bad-geometry: geometry draws nothing"},
      {"0 0 1 1 re W f\n", tri, "clip-installer: object arms a clip inherited by later content"},
      {"0 0 1 1 re W n\n", tri, "not-selectable: filler CObj (ClipChange) is not a selectable object"},
      {"1 0 0 0 0 0 cm 0 0 1 1 re f\n", tri, "singular-matrix: range CTM is not invertible"},
      {"BT ET\n", tri, "not-a-path: Text has no path construction ops"},
  };
  for (const Case& c : cases) {
    doc = objtest::one_page(c.content);
    const std::string before = objtest::content_of(*doc);
    // The last segment is the target because some rows have a state operator first, such as the cm
    // that flattens everything to a line.
    r = pdfw::set_path_geometry(*doc, 0, pdfw::segment_page(*doc, 0).segments.back().oid, c.g);
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), before);
  }

  // Width 0 is accepted; the w in force stands inside the text object, so it is never rewritten.
  doc = objtest::one_page("BT 3 w ET\n0 0 m 1 1 l S\n4 w 5 5 m 6 6 l S\n");
  // The 3 w is in force at the first path but cannot be replaced where it stands. The second path
  // sets 4 w for itself, so the inserted 0 w cannot reach it and no q and Q are needed.
  r = pdfw::set_stroke_width(*doc, 0, "p0/1", 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Set Stroke Width");
  EXPECT_EQ(r.state_edit, 2);
  EXPECT_EQ(objtest::content_of(*doc), "BT 3 w ET\n0 w\n0 0 m 1 1 l S\n4 w 5 5 m 6 6 l S\n");
  // Zero passed above, so the bound is inclusive: -1 and NaN are refused and 0 is not.
  for (double w : {-1.0, nan})
    EXPECT_EQ(pdfw::set_stroke_width(*doc, 0, "p0/2", w).message,
              "unsupported-paint: stroke width must be finite and non-negative");
  doc = objtest::one_page("0 0 1 1 re f\n");
  // A width would have no effect on a path that is only filled, so it is refused just like a
  // stroke alpha.
  EXPECT_EQ(pdfw::set_stroke_width(*doc, 0, "p0/0", 2).message, "unsupported-paint: object does not stroke");
}

}  // namespace
