// Colour operator text, component checks, colour-space matching and family numberings.
#include <gtest/gtest.h>

#include "edit/objects/colour_ops.h"
#include "edit/objects/verify.h"
#include "objects_test_util.h"

namespace {

using objtest::colour_of;

// The case of the operator follows `fill`: lower case fills, upper case strokes. A colour with an
// empty page space is written by its family alone, and Lab then gets a bare scn with no cs before
// it. A named space is selected first on the same line, and the flag after its name chooses
// scn/SCN when true and sc/SC when false, as the two /CS1 cases show. With no components the
// separators stay, which leaves the two spaces in "/CS0 cs  scn".
TEST(ColourOps, ColourOperatorText) {
  using F = colr::SpecFamily;
  struct Case {
    colr::ColorSpec colour;
    pdfw::PageColourSpace space;
    bool fill;
    const char* text;
  } cases[] = {
      {colour_of(F::Gray, {0.25}), {}, true, "0.25 g\n"},
      {colour_of(F::Gray, {0.25}), {}, false, "0.25 G\n"},
      {colour_of(F::Rgb, {1, 0, 0}), {}, false, "1 0 0 RG\n"},
      {colour_of(F::Cmyk, {0, 0.5, 0, 1}), {}, true, "0 0.5 0 1 k\n"},
      {colour_of(F::Lab, {50, 0, 0}), {}, true, "50 0 0 scn\n"},
      {colour_of(F::Separation, {0.5}), {"/CS0", true}, true, "/CS0 cs 0.5 scn\n"},
      {colour_of(F::Rgb, {0.1, 0.2, 0.3}), {"/CS1", true}, false, "/CS1 CS 0.1 0.2 0.3 SCN\n"},
      {colour_of(F::Rgb, {0.1, 0.2, 0.3}), {"/CS1", false}, false, "/CS1 CS 0.1 0.2 0.3 SC\n"},
      {colour_of(F::Separation, {}), {"/CS0", true}, true, "/CS0 cs  scn\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfw::colour_operator_text(c.colour, c.space, c.fill), c.text);
}

TEST(ColourOps, PaintOperatorText) {
  pdfc::Paint named;
  named.kind = pdfc::CsSpace::Separation;
  named.cs_name = "/CS0";
  named.comps = {0.5};
  // The text already in `out` must survive, since the operators are appended to it. Unlike
  // colour_operator_text, this function ends the CS line with a newline before the components.
  std::string out = "x\n";
  ASSERT_TRUE(pdfw::paint_operator_text(named, false, out));
  EXPECT_EQ(out, "x\n/CS0 CS\n0.5 SCN\n");

  pdfc::Paint pattern;
  pattern.kind = pdfc::CsSpace::Pattern;
  pattern.cs_name = "/P";
  pattern.comps.clear();
  pattern.pattern = "/P0";
  out.clear();
  ASSERT_TRUE(pdfw::paint_operator_text(pattern, true, out));
  EXPECT_EQ(out, "/P cs\n/P0 scn\n");
  // A pattern paint without a pattern name is refused, and a refusal leaves `out` exactly as it
  // was, not even with the cs line added.
  pattern.pattern.clear();
  out = "kept";
  EXPECT_FALSE(pdfw::paint_operator_text(pattern, true, out));
  EXPECT_EQ(out, "kept");

  pdfc::Paint rgb;
  rgb.kind = pdfc::CsSpace::DeviceRGB;
  rgb.comps = {1, 0.5, 0};
  out.clear();
  ASSERT_TRUE(pdfw::paint_operator_text(rgb, true, out));
  EXPECT_EQ(out, "1 0.5 0 rg\n");
  // Device operators take a fixed number of operands, so four components for rg are refused.
  rgb.comps = {1, 0.5, 0, 0};
  EXPECT_FALSE(pdfw::paint_operator_text(rgb, true, out));
  // This Lab paint sets no cs_name, so there is no space to select and it is refused. The last
  // check shows that neither refusal touched the earlier rg line.
  pdfc::Paint lab;
  lab.kind = pdfc::CsSpace::Lab;
  lab.comps = {50, 0, 0};
  EXPECT_FALSE(pdfw::paint_operator_text(lab, true, out));
  EXPECT_EQ(out, "1 0.5 0 rg\n");
}

TEST(ColourOps, ComponentCount) {
  pdfw::WbResult r;
  EXPECT_TRUE(pdfw::check_component_count(colour_of(colr::SpecFamily::Cmyk, {0, 0, 0, 1}), 4, r));
  EXPECT_FALSE(pdfw::check_component_count(colour_of(colr::SpecFamily::Cmyk, {0, 0, 1}), 4, r));
  EXPECT_EQ(r.code, pdfw::Refusal::unsupported_paint);
  // The message opens with the refusal's name and then gives both counts, here 3 given against 4
  // expected.
  EXPECT_EQ(r.message, "unsupported-paint: component count does not match the space (3 given, 4 expected)");
}

// An exponential function with N 1 is linear, so tint 0.5 gives CMYK 0.5 0 0 0. Its four outputs
// fit the DeviceCMYK alternate space used below.
constexpr const char* kTint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";

TEST(ColourOps, ColourSpaceMatching) {
  auto parse = [](const std::string& t) { return QPDFObjectHandle::parse(t); };
  const QPDFObjectHandle spot1 = parse(std::string("[/Separation /Spot1 /DeviceCMYK ") + kTint + "]");
  std::string why;
  EXPECT_TRUE(pdfw::colour_space_matches(pdfc::CsSpace::Separation, {0.5}, {"/Spot1"}, spot1, &why)) << why;
  // An empty list of names means that the names are not compared, so the same space matches again.
  EXPECT_TRUE(pdfw::colour_space_matches(pdfc::CsSpace::Separation, {0.5}, {}, spot1, &why)) << why;
  EXPECT_FALSE(pdfw::colour_space_matches(pdfc::CsSpace::Separation, {0.5}, {"/Spot2"}, spot1, &why));
  EXPECT_EQ(why, "colorant names differ");
  EXPECT_FALSE(pdfw::colour_space_matches(pdfc::CsSpace::DeviceN, {0.5}, {}, spot1, &why));
  EXPECT_EQ(why, "family differs");
  EXPECT_FALSE(pdfw::colour_space_matches(pdfc::CsSpace::Separation, {0.5, 0.5}, {}, spot1, &why));
  EXPECT_EQ(why, "component count differs");
  EXPECT_TRUE(pdfw::colour_space_matches(pdfc::CsSpace::DeviceRGB, {1, 0, 0}, {}, parse("/DeviceRGB"), &why));

  EXPECT_EQ(pdfw::colorant_names(spot1), (std::vector<std::string>{"/Spot1"}));
  EXPECT_EQ(pdfw::colorant_names(parse(std::string("[/DeviceN [/A /B] /DeviceCMYK ") + kTint + "]")),
            (std::vector<std::string>{"/A", "/B"}));
  // One entry that is not a name voids the whole list; /A is not returned on its own.
  EXPECT_TRUE(pdfw::colorant_names(parse(std::string("[/DeviceN [/A 3] /DeviceCMYK ") + kTint + "]")).empty());
  EXPECT_TRUE(pdfw::colorant_names(parse("[/Separation]")).empty());
  EXPECT_TRUE(pdfw::colorant_names(parse("/DeviceGray")).empty());
}

TEST(ColourOps, FindSeparationSpace) {
  // The three extra objects are numbered 5, 6 and 7 in this order. The first has four items, its
  // last being a reference, and so counts as a Separation space.
  auto doc = objtest::one_page("0 0 1 1 re f\n", "<< >>",
                               {"[/Separation /Other /DeviceCMYK 7 0 R]", "[/Separation /Spot1 /DeviceCMYK]",
                                std::string("[/Separation /Spot1 /DeviceCMYK ") + kTint + "]"});
  // The generation starts at -1 so that the 0 expected below proves it was written.
  int object = 0, generation = -1;
  EXPECT_TRUE(pdfw::find_separation_space(*doc, "/Spot1", &object, &generation));
  EXPECT_EQ(object, 7);  // the three-item array (object 6) is not one
  EXPECT_EQ(generation, 0);
  object = 0;
  // The name may be given without its slash, and both output pointers may be left out.
  EXPECT_TRUE(pdfw::find_separation_space(*doc, "Spot1", &object));
  EXPECT_EQ(object, 7);
  EXPECT_TRUE(pdfw::find_separation_space(*doc, "Other"));
  // Names are compared whole, so the beginning of /Spot1 finds nothing.
  EXPECT_FALSE(pdfw::find_separation_space(*doc, "Spot"));
}

TEST(ColourOps, FamiliesAndTolerance) {
  // The position in this array is the family number, so reordering it changes what the loop
  // expects.
  const pdfc::CsSpace expect[] = {pdfc::CsSpace::DeviceGray, pdfc::CsSpace::DeviceRGB, pdfc::CsSpace::DeviceCMYK,
                                  pdfc::CsSpace::ICCBased,   pdfc::CsSpace::Lab,       pdfc::CsSpace::Separation,
                                  pdfc::CsSpace::DeviceN,    pdfc::CsSpace::Indexed};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(pdfw::cs_space_of_family(f), expect[f]) << f;
  EXPECT_EQ(pdfw::cs_space_of_family(8), pdfc::CsSpace::Unknown);
  EXPECT_EQ(pdfw::cs_space_of_family(-1), pdfc::CsSpace::Unknown);
  EXPECT_TRUE(pdfw::nearly_equal(0.5, 0.5000000001));
  EXPECT_FALSE(pdfw::nearly_equal(0.5, 0.501));
  // The tolerance grows with the values: 100 in 1e12 is a relative difference of 1e-10, while
  // 0.001 in 0.5 is refused above.
  EXPECT_TRUE(pdfw::nearly_equal(1e12, 1e12 + 100));
}

}  // namespace
