// The state step: how each state operator changes the recorded graphics state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/content_limits.h"
#include "pdf/model/gstate.h"

namespace {

using pdfc::CsSpace;

// Feeds parsed operators in order to apply_state_op. State, save stack and overflow count live on
// between run calls, so a test can check values halfway and continue from them. The context starts
// without lookups until a test sets them.
struct Walker {
  pdfc::SegmentContext ctx;
  pdfc::GStateSnapshot state;
  std::vector<pdfc::GStateSnapshot> saved;
  size_t overflow = 0;

  void run(const std::string& content) {
    // Each call parses its text separately, so an operator and its operands belong in the same
    // string.
    pdfc::ContentList list = pdfc::parse_content(content);
    for (const auto& op : list.ops) pdfc::apply_state_op(op, state, saved, &overflow, ctx);
  }
};

TEST(GState, Defaults) {
  pdfc::GStateSnapshot s;
  EXPECT_EQ(s.ctm, pdfc::kIdentityMatrix);
  EXPECT_EQ(s.fill.kind, CsSpace::DeviceGray);
  EXPECT_EQ(s.fill.comps, std::vector<double>{0});
  // The defaults of the stroke colour are covered by this comparison with the fill checked above.
  EXPECT_EQ(s.stroke, s.fill);
  EXPECT_EQ(s.fill_alpha, 1);
  EXPECT_EQ(s.stroke_alpha, 1);
  EXPECT_EQ(s.blend_mode, "/Normal");
  EXPECT_FALSE(s.soft_mask);
  EXPECT_EQ(s.clip_id, 0);
  EXPECT_EQ(s.line_width, 1);
  EXPECT_EQ(s.miter_limit, 10);
  EXPECT_TRUE(s.dash.empty());
  EXPECT_EQ(s.font_size, 0);
  // Starting from fives shows that identity_matrix writes the zeros too and doesn't rely on a
  // cleared array.
  double m[6] = {5, 5, 5, 5, 5, 5};
  pdfc::identity_matrix(m);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[3], 1);
  EXPECT_EQ(m[4], 0);
}

TEST(GState, SpaceNames) {
  EXPECT_STREQ(pdfc::cs_space_name(CsSpace::DeviceCMYK), "DeviceCMYK");
  EXPECT_STREQ(pdfc::cs_space_name(CsSpace::Pattern), "Pattern");
  EXPECT_STREQ(pdfc::cs_space_name(CsSpace::Unknown), "Unknown");
  EXPECT_STREQ(pdfc::cs_space_name(static_cast<CsSpace>(42)), "Unknown");
}

TEST(GState, QWithEmptyStackChangesNothing) {
  Walker w;
  // The width stays 2: an unmatched Q must not fall back to the default of 1.
  w.run("2 w Q");
  EXPECT_EQ(w.state.line_width, 2);
}

TEST(GState, SaveConcatRestore) {
  Walker w;
  w.run("1 0 0 1 5 5 cm 3 w q 2 0 0 2 10 20 cm 1 0 0 rg /F1 9 Tf");
  // The second matrix is applied inside the first, whose scale is 1, so the offsets add up: 10 + 5
  // = 15 and 20 + 5 = 25.
  const pdfc::Matrix want = {2, 0, 0, 2, 15, 25};
  EXPECT_EQ(w.state.ctm, want);
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceRGB);
  // Q brings back the whole snapshot: colour and font set after q are undone, while the width set
  // before it stays 3.
  w.run("Q");
  const pdfc::Matrix before = {1, 0, 0, 1, 5, 5};
  EXPECT_EQ(w.state.ctm, before);
  EXPECT_EQ(w.state.line_width, 3);
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceGray);
  EXPECT_TRUE(w.state.font_name.empty());
}

TEST(GState, ConcatAppliesOperandMatrixFirst) {
  Walker w;
  w.run("0 1 -1 0 0 0 cm 1 0 0 1 10 0 cm");
  // Translation then rotation by 90 degrees: (0,0) lands on (0, 10).
  EXPECT_DOUBLE_EQ(w.state.ctm.e, 0);
  // Multiplying in the opposite order would give (10, 0) instead.
  EXPECT_DOUBLE_EQ(w.state.ctm.f, 10);
}

TEST(GState, DeviceSpaceThenComponents) {
  Walker w;
  w.run("/DeviceCMYK cs 0.1 0.2 0.3 0.4 sc");
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceCMYK);
  EXPECT_EQ(w.state.fill.comps, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_TRUE(w.state.fill.cs_name.empty());
  w.run("/DeviceRGB CS");
  // Choosing a space also resets the components to its initial colour: three zeros for RGB, none
  // for Pattern, and 0 0 0 1 (black) for CMYK.
  EXPECT_EQ(w.state.stroke.comps, (std::vector<double>{0, 0, 0}));
  w.run("/Pattern CS");
  EXPECT_EQ(w.state.stroke.kind, CsSpace::Pattern);
  EXPECT_TRUE(w.state.stroke.comps.empty());
  w.run("/DeviceCMYK CS");
  EXPECT_EQ(w.state.stroke.comps, (std::vector<double>{0, 0, 0, 1}));
}

TEST(GState, NamedSpaceWithoutLookupStaysUnknown) {
  Walker w;
  w.run("/CS0 cs");
  EXPECT_EQ(w.state.fill.kind, CsSpace::Unknown);
  // The name is kept although nothing resolves it; a device space leaves cs_name empty.
  EXPECT_EQ(w.state.fill.cs_name, "/CS0");
  EXPECT_TRUE(w.state.fill.comps.empty());
}

TEST(GState, NamedSpaceThroughLookup) {
  Walker w;
  w.ctx.colour_space = [](const std::string& name, CsSpace* kind, int32_t* n) {
    if (name == "/Spot") {
      *kind = CsSpace::Separation;
      *n = 1;
    } else if (name == "/Huge") {
      *kind = CsSpace::DeviceN;
      *n = 1 << 30;
    } else if (name == "/Neg") {
      *n = -4;
    }
  };
  w.run("/Spot CS");
  EXPECT_EQ(w.state.stroke.kind, CsSpace::Separation);
  EXPECT_EQ(w.state.stroke.comps, std::vector<double>{0});
  EXPECT_EQ(w.state.stroke.cs_name, "/Spot");
  w.run("/Huge cs");
  // The count reported by a lookup is capped before the components are allocated; 1 << 30 doubles
  // would take 8 GiB.
  EXPECT_EQ(w.state.fill.comps.size(), static_cast<size_t>(pdfc::kMaxColourComponents));
  w.run("/Neg cs");
  // The fill was DeviceN after /Huge, so Unknown shows that the previous kind doesn't leak through
  // when the lookup sets none.
  EXPECT_EQ(w.state.fill.kind, CsSpace::Unknown);
  EXPECT_TRUE(w.state.fill.comps.empty());
}

TEST(GState, PatternComponentsKeepKind) {
  Walker w;
  w.run("/DeviceRGB cs 0.5 0.25 /P1 scn");
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceRGB);
  // The numbers before a pattern name are stored as given, even though two don't fill an RGB
  // colour.
  EXPECT_EQ(w.state.fill.comps, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(w.state.fill.pattern, "/P1");
  // A colour without a name drops the earlier pattern, otherwise /P1 would still seem to be in
  // use.
  w.run("0.7 sc");
  EXPECT_TRUE(w.state.fill.pattern.empty());
}

TEST(GState, ShortOperatorsNeedAllOperands) {
  Walker w;
  // With an operand short, rg is ignored as a whole; neither kind nor components change.
  w.run("0.5 0.5 rg");
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceGray);
  // Operands are counted from the end, so the surplus /X in front does no harm.
  w.run("/X 0.5 0.5 0.5 RG");
  EXPECT_EQ(w.state.stroke.kind, CsSpace::DeviceRGB);
  w.run("0 0 0 1 k 0.3 G");
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceCMYK);
  EXPECT_EQ(w.state.stroke.comps, std::vector<double>{0.3});
  w.run("(x) w /n J");
  EXPECT_EQ(w.state.line_width, 1);
  EXPECT_EQ(w.state.line_cap, 0);
}

TEST(GState, LineStyleAndDash) {
  Walker w;
  // 1.9 is truncated to cap 1, and the dash array keeps its numbers 3 and 2 while skipping the
  // string and the name.
  w.run("2.5 w 1.9 J 2 j 4 M [3 (x) 2 /n] 1.5 d");
  EXPECT_EQ(w.state.line_width, 2.5);
  EXPECT_EQ(w.state.line_cap, 1);
  EXPECT_EQ(w.state.line_join, 2);
  EXPECT_EQ(w.state.miter_limit, 4);
  EXPECT_EQ(w.state.dash, (std::vector<double>{3, 2}));
  EXPECT_EQ(w.state.dash_phase, 1.5);
  w.run("1e400 J -99999999999 j");  // huge values clamp instead of overflowing
  // -99999999999 lies below the 32-bit range; converting such a double straight to int32_t would
  // be undefined behaviour.
  EXPECT_EQ(w.state.line_join, INT32_MIN);
}

TEST(GState, ExtGStateLookups) {
  Walker w;
  // Without lookups gs still records the name, but alpha and blend mode stay as they were.
  w.run("/GS9 gs");
  EXPECT_EQ(w.state.gs_name, "/GS9");
  EXPECT_EQ(w.state.fill_alpha, 1);
  EXPECT_EQ(w.state.blend_mode, "/Normal");
  w.ctx.ext_gstate = [](const std::string& name, double* ca, double* CA, std::string* bm) {
    // Returning without writing means "no change", which is why /Other below keeps the values set
    // by /GS1.
    if (name != "/GS1") return;
    *ca = 0.5;
    *CA = 0.25;
    *bm = "/Multiply";
  };
  w.ctx.soft_mask = [](const std::string& name, bool* sm) {
    if (name == "/GS1") *sm = true;
  };
  w.run("/GS1 gs");
  EXPECT_EQ(w.state.fill_alpha, 0.5);
  EXPECT_EQ(w.state.stroke_alpha, 0.25);
  EXPECT_EQ(w.state.blend_mode, "/Multiply");
  EXPECT_TRUE(w.state.soft_mask);
  w.run("/Other gs");
  EXPECT_EQ(w.state.gs_name, "/Other");
  EXPECT_EQ(w.state.fill_alpha, 0.5);
  EXPECT_TRUE(w.state.soft_mask);
}

TEST(GState, OversizedValuesAreIgnored) {
  Walker w;
  const std::string long_name = "/" + std::string(pdfc::kMaxStateNameLength + 10, 'x');
  w.run(long_name + " 12 Tf " + long_name + " gs " + long_name + " cs");
  EXPECT_TRUE(w.state.font_name.empty());
  EXPECT_TRUE(w.state.gs_name.empty());
  // An oversized name is rejected before the space changes; an accepted but unresolved one would
  // have given Unknown.
  EXPECT_EQ(w.state.fill.kind, CsSpace::DeviceGray);
  std::string dash = "[";
  // The <= makes one entry more than the limit, and the array is then dropped whole, not
  // shortened.
  for (size_t i = 0; i <= pdfc::kMaxDashEntries; ++i) dash += "1 ";
  w.run(dash + "] 0 d");
  EXPECT_TRUE(w.state.dash.empty());
  std::string comps;
  for (int i = 0; i < 100; ++i) comps += std::to_string(i) + " ";
  w.run(comps + "sc");
  ASSERT_EQ(w.state.fill.comps.size(), static_cast<size_t>(pdfc::kMaxColourComponents));
  EXPECT_EQ(w.state.fill.comps.back(), 99);
  // Surplus colour operands are treated differently from dashes: the last ones are kept, so the
  // list ends at 99 and starts at 100 minus the limit.
  EXPECT_EQ(w.state.fill.comps.front(), 100 - pdfc::kMaxColourComponents);
}

TEST(GState, SaveStackIsBounded) {
  Walker w;
  std::string many;
  for (size_t i = 0; i < pdfc::kMaxSavedStates + 100; ++i) many += "q ";
  w.run(many + "5 w");
  EXPECT_EQ(w.saved.size(), pdfc::kMaxSavedStates);
  // Saves beyond the limit are only counted, not stored.
  EXPECT_EQ(w.overflow, 100u);
  std::string back;
  // As many Q as q, to cover both the counted and the stored saves.
  for (size_t i = 0; i < pdfc::kMaxSavedStates + 100; ++i) back += "Q ";
  w.run(back);
  EXPECT_TRUE(w.saved.empty());
  EXPECT_EQ(w.state.line_width, 1);  // the outermost save is restored
}

}  // namespace

namespace {

// Text state outlasts ET: the six parameters, the leading TD sets and the spacings of ".
TEST(GState, TextState) {
  Walker w;
  pdfc::GStateSnapshot s;
  EXPECT_EQ(s.char_spacing, 0);
  EXPECT_EQ(s.horiz_scale, 100);
  EXPECT_EQ(s.render_mode, 0);
  w.run("BT 1.5 Tc 2 Tw 80 Tz 12 TL 3 Ts 7 Tr ET");
  EXPECT_EQ(w.state.char_spacing, 1.5);
  EXPECT_EQ(w.state.word_spacing, 2);
  EXPECT_EQ(w.state.horiz_scale, 80);
  EXPECT_EQ(w.state.leading, 12);
  EXPECT_EQ(w.state.text_rise, 3);
  EXPECT_EQ(w.state.render_mode, 7);
  // TD stores the negated vertical offset, so -14 gives leading 14. The \" operator takes word
  // spacing 4, then character spacing 0.5, and Q undoes the 9 Tc.
  w.run("BT 0 -14 TD 4 0.5 (x) \" ET q 9 Tc Q 99999999999 Tr");
  EXPECT_EQ(w.state.leading, 14);
  EXPECT_EQ(w.state.word_spacing, 4);
  EXPECT_EQ(w.state.char_spacing, 0.5);
  EXPECT_EQ(w.state.render_mode, 2147483647);  // clamped, never overflowing
  // A \" with only its string changes neither spacing, and a string given to Tz leaves the scale
  // at 80.
  w.run("(x) \" 5 Tc (y) Tz");                  // operands missing or of the wrong kind
  EXPECT_EQ(w.state.char_spacing, 5);
  EXPECT_EQ(w.state.horiz_scale, 80);
}

}  // namespace
