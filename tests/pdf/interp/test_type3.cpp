// Type 3 glyphs: advances, colour locking by d1, resources found through the page, nesting
// limits and bounded work for procedures that show glyphs of their own font.
#include <gtest/gtest.h>


#include "common/cpu_time.h"
#include "interp_fixture.h"
#include "pdf/interp/font_limits.h"

namespace {

using interp_test::PdfSpec;
using interp_test::Session;

PdfSpec type3_page(const std::string& content, const std::string& proc_a, const std::string& proc_b = "0 0 d0",
                   const std::string& page_res = "", const std::string& font_res = "<< >>") {
  PdfSpec s;
  s.content = content;
  s.resources = "<< /Font << /T3 5 0 R >> " + page_res + " >>";
  s.objects = {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R /b 7 0 R >> "
               "/Encoding << /Differences [65 /a /b] >> /FirstChar 65 /Widths [500 250] /Resources " + font_res + " >>",
               interp_test::stream_object("", proc_a), interp_test::stream_object("", proc_b)};
  return s;
}

TEST(Type3, AdvanceFollowsWidthsAndFontMatrix) {
  Session s(type3_page("BT /T3 12 Tf 50 Tz (AAB) Tj ET", "500 0 d0 0 0 500 500 re f"));
  ASSERT_TRUE(s.ok());
  s.run_text("BT /T3 12 Tf 50 Tz (AAB) Tj");
  EXPECT_NEAR(s.interp->text_matrix.e, (6 + 6 + 3) * 0.5, 1e-9);
  EXPECT_EQ(s.interp->stats.type3_glyphs_drawn, 3);
}

TEST(Type3, InvisibleModeAdvancesAndDrawsNothing) {
  Session s(type3_page("", "500 0 d0 0 0 500 500 re f"));
  s.run_text("BT /T3 12 Tf 3 Tr (AA) Tj");
  EXPECT_NEAR(s.interp->text_matrix.e, 12, 1e-9);
  EXPECT_EQ(s.interp->stats.type3_glyphs_drawn, 0);
  EXPECT_EQ(s.trace.text().find("path"), std::string::npos);
}

TEST(Type3, D1LocksTheColourOfTheText) {
  Session locked(type3_page("", "500 0 0 0 500 500 d1 1 0 0 rg 0 0 500 500 re f"));
  locked.run_text("0 0 1 rg BT /T3 12 Tf (A) Tj ET");
  Session coloured(type3_page("", "500 0 d0 1 0 0 rg 0 0 500 500 re f"));
  coloured.run_text("0 0 1 rg BT /T3 12 Tf (A) Tj ET");
  const std::string l = locked.trace.text(), c = coloured.trace.text();
  EXPECT_NE(l.find("0 0 1 1"), std::string::npos) << l;
  EXPECT_NE(c.find("1 0 0 1"), std::string::npos) << c;
  // The colour after the text is the one set before it.
  EXPECT_FLOAT_EQ(locked.interp->gstate.fill.color.b, 1);
  EXPECT_FALSE(locked.interp->color_locked);
}

TEST(Type3, MissingResourcesAreFoundInThePage) {
  Session s(type3_page("", "500 0 d0 /CS0 cs 0.25 scn 0 0 500 500 re f", "0 0 d0",
                       "/ColorSpace << /CS0 /DeviceGray >>"));
  s.run_text("BT /T3 12 Tf (A) Tj ET");
  EXPECT_EQ(s.interp->stats.errors, 0);
  EXPECT_EQ(s.interp->stats.unresolved_spaces, 0);
  EXPECT_NE(s.trace.text().find("0.25 0.25 0.25 1"), std::string::npos) << s.trace.text();
}

TEST(Type3, GlyphsShowingTheirOwnFontStopAtTheFirstRepetition) {
  // Glyph a shows "AA" in its own font: without a cycle check every glyph would show two
  // more down to the depth limit.
  Session s(type3_page("", "500 0 d0 BT /T3 1000 Tf (AAAA) Tj ET 0 0 10 10 re f"));
  const double start = testcpu::user_seconds();
  s.run_text("BT /T3 12 Tf (AAAAAAAAAA) Tj ET");
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);
  EXPECT_EQ(s.interp->stats.type3_glyphs_drawn, 10 + 10 * 4);
}

TEST(Type3, NestingOfDifferentGlyphsStopsAtTheDepthLimit) {
  // a shows b, b shows a: two procedures alternate; the cycle check stops the second visit of
  // a, so the nesting ends at two levels.
  Session s(type3_page("", "500 0 d0 BT /T3 1000 Tf (B) Tj ET", "250 0 d0 BT /T3 1000 Tf (A) Tj ET"));
  s.run_text("BT /T3 12 Tf (A) Tj ET");
  EXPECT_EQ(s.interp->stats.type3_glyphs_drawn, 3);
  EXPECT_GE(s.interp->stats.errors, 1);
}

TEST(Type3, WorkIsBoundedForWideNesting) {
  // Each level shows many different glyph names all pointing at fresh streams is out of
  // reach of a small fixture; a direct procedure repeated in a long string is the bound here.
  // The render starts close to its budget, so a few thousand glyphs reach it.
  std::string many(3000, 'B');
  Session s(type3_page("", "0 0 d0", "250 0 d0 0 0 1 1 re f"));
  s.interp->type3_glyph_runs = pdfi::limits::kMaxType3GlyphRuns - 4000;
  s.run_text("BT /T3 1 Tf (" + many + ") Tj (" + many + ") Tj ET");
  EXPECT_LE(s.interp->type3_glyph_runs, pdfi::limits::kMaxType3GlyphRuns + 1);
  EXPECT_TRUE(s.interp->stopped);
}

}  // namespace
