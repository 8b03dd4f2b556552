// Text state, font resolution and text showing on small in-memory pages, traced through the
// trace device and the interpreter's own state.
#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "pdf/interp/font_ref.h"
#include "pdf/interp/font_typeface.h"

namespace {

using interp_test::PdfSpec;
using interp_test::Session;

// 5 0 R is the first entry of PdfSpec::objects, so a page using these resources must put its font
// there, as helv_page does.
const char* kHelv = "<< /Font << /F1 5 0 R >> >>";
using interp_test::kHelvFont;

PdfSpec helv_page(const std::string& content) {
  PdfSpec s;
  s.content = content;
  s.resources = kHelv;
  s.objects = {kHelvFont};
  return s;
}

using interp_test::have_fonts;

TEST(TextState, InvisibleTextAdvancesLikeFilledText) {
  // Helvetica is not embedded here, so its glyphs come from an installed face; without one there
  // is nothing to measure or draw.
  if (!have_fonts()) GTEST_SKIP();
  Session a(helv_page("BT /F1 12 Tf 10 20 Td (Hello) Tj"));
  Session b(helv_page("BT /F1 12 Tf 3 Tr 10 20 Td (Hello) Tj"));
  ASSERT_TRUE(a.ok() && b.ok());
  a.run();
  b.run();
  // Two ems past the Td origin, a bound of 34: with Helvetica's usual widths Hello is 2.278 em,
  // 27.3 units at size 12, so e ends near 37.3. There is no ET, so the matrix is read as Tj left
  // it.
  EXPECT_GT(a.interp->text_matrix.e, 10 + 12 * 2.0);
  EXPECT_EQ(a.interp->text_matrix, b.interp->text_matrix);
  EXPECT_EQ(b.interp->stats.glyphs_drawn, 0);
  EXPECT_EQ(a.interp->stats.glyphs_drawn, 5);
  EXPECT_NE(a.trace.text().find("glyphs"), std::string::npos);
  EXPECT_EQ(b.trace.text().find("glyphs"), std::string::npos);
}

TEST(TextState, TjAdjustmentScalesWithSizeAndHorizontalScaling) {
  if (!have_fonts()) GTEST_SKIP();
  Session a(helv_page("BT /F1 10 Tf 50 Tz [(A) (B)] TJ"));
  Session b(helv_page("BT /F1 10 Tf 50 Tz [(A) -1000 (B)] TJ"));
  a.run();
  b.run();
  // A TJ number is subtracted in thousandths of the font size, then scaled by Tz: 1000 / 1000 * 10
  // * 0.5 = 5 units to the right.
  EXPECT_NEAR(b.interp->text_matrix.e - a.interp->text_matrix.e, 5.0, 1e-9);
}

TEST(TextState, WordSpacingOnlyForByte32OfSimpleFonts) {
  if (!have_fonts()) GTEST_SKIP();
  Session a(helv_page("BT /F1 10 Tf (a b) Tj"));
  Session b(helv_page("BT /F1 10 Tf 7 Tw (a b) Tj"));
  a.run();
  b.run();
  // The string holds one space, and Tw is in unscaled text units: 7 is added once, not multiplied
  // by the size 10.
  EXPECT_NEAR(b.interp->text_matrix.e - a.interp->text_matrix.e, 7.0, 1e-9);
}

TEST(TextState, UnknownFontShowsNothingAndKeepsTheMatrix) {
  if (!have_fonts()) GTEST_SKIP();
  Session s(helv_page("BT /Nope 12 Tf 10 10 Td (Hello) Tj"));
  s.run();
  EXPECT_EQ(s.interp->gstate.font, nullptr);
  // The failed Tf still stores its size; only the font stays null.
  EXPECT_FLOAT_EQ(s.interp->gstate.font_size, 12);
  EXPECT_EQ(s.interp->text_matrix.e, 10);
  // The failed lookup and the Tj that then has no font count as one error together.
  EXPECT_EQ(s.interp->stats.errors, 1);
}

TEST(TextState, IndirectFontsAreBuiltOnceDirectOnesEachTime) {
  if (!have_fonts()) GTEST_SKIP();
  Session s(helv_page("BT /F1 12 Tf (a) Tj /F1 10 Tf (b) Tj ET"));
  s.run();
  // The second Tf asks for another size but finds the same object, so the size is no part of what
  // is cached and the substitution counts once.
  EXPECT_EQ(s.interp->font_cache.size(), 1u);
  EXPECT_EQ(s.interp->stats.fonts_substituted, 1);
  PdfSpec d;
  d.content = "BT /F1 12 Tf (a) Tj /F1 10 Tf (b) Tj ET";
  d.resources = std::string("<< /Font << /F1 ") + kHelvFont + " >> >>";
  Session t(d);
  t.run();
  // A font written directly in the resources never enters the cache: both Tf operators build it,
  // and both builds count a substitution.
  EXPECT_EQ(t.interp->font_cache.size(), 0u);
  EXPECT_EQ(t.interp->stats.fonts_substituted, 2);
}

TEST(TextState, CompositeWidthsFromTheWArray) {
  if (!have_fonts()) GTEST_SKIP();
  PdfSpec s;
  s.content = "";
  s.resources = "<< >>";
  s.objects = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /W [1 [500 600] 10 20 300 /x 5 [9]] >>"};
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  auto f = ses.interp->load_font(ses.doc->qpdf->getObjectByID(5, 0));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->composite);
  // The two forms of /W: 1 [500 600] gives CIDs 1 and 2 their own widths, 10 20 300 gives one
  // width to 10 through 20, both ends included. The fallback -1 cannot pass for a real width.
  EXPECT_EQ(f->cid_widths.width_or(1, -1), 500);
  EXPECT_EQ(f->cid_widths.width_or(2, -1), 600);
  EXPECT_EQ(f->cid_widths.width_or(10, -1), 300);
  EXPECT_EQ(f->cid_widths.width_or(20, -1), 300);
  EXPECT_FALSE(f->cid_widths.has(21));
  EXPECT_FALSE(f->cid_widths.has(5));  // the walk stopped at the name
  // Neither dictionary has /DW, so the format's default of 1000 applies.
  EXPECT_EQ(f->default_width, 1000);
}

TEST(TextState, SimpleWidthsDifferencesAndSymbolDefaults) {
  if (!have_fonts()) GTEST_SKIP();
  PdfSpec s;
  s.objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [100 -5 /x] "
      "/FontDescriptor 6 0 R /Encoding << /Differences [/Aring 66 /B /C] >> >>",
      "<< /Type /FontDescriptor /MissingWidth 0 /Flags 32 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Symbol >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32.0 /Widths [100] >>"};
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  auto f = ses.interp->load_font(ses.doc->qpdf->getObjectByID(5, 0));
  // /FirstChar 65 lines the three /Widths entries up with codes 65, 66 and 67.
  EXPECT_EQ(f->widths[65], 100);
  EXPECT_NEAR(f->widths[66], 667, 1);  // negative: measured from the typeface (B)
  EXPECT_EQ(f->widths[67], 0);         // not a number: the missing width
  // Code 90 lies past the end of /Widths and takes /MissingWidth, 0 here.
  EXPECT_EQ(f->widths[90], 0);
  EXPECT_NE(f->glyphs[0], 0);  // /Aring before any number goes to code 0
  auto sym = ses.interp->load_font(ses.doc->qpdf->getObjectByID(7, 0));
  ASSERT_TRUE(sym->typeface);
  const std::uint16_t alpha = sym->typeface->glyph_for_char(0x03B1);
  // The installed face may have no Greek alpha; then there is no glyph to compare with.
  if (alpha != 0) {
    EXPECT_EQ(sym->glyphs['a'], alpha);  // Symbol encoding: a is alpha
  }
  auto real_first = ses.interp->load_font(ses.doc->qpdf->getObjectByID(8, 0));
  // /FirstChar 32.0 is a real, not an integer: the width is Helvetica's space, 278, instead of the
  // 100 listed.
  EXPECT_NEAR(real_first->widths[32], 278, 1);  // /Widths ignored: measured
}

TEST(TextState, ReplayWithoutCaptureStillMovesTextAndBuildsClips) {
  if (!have_fonts()) GTEST_SKIP();
  Session s(helv_page("BT /F1 12 Tf 7 Tr 10 20 Td (Clip) Tj"));
  s.interp->replay_only = true;
  s.run();
  EXPECT_GT(s.interp->text_matrix.e, 30);
  // Mode 7 collects outlines for a clip that takes effect at ET; the content stops before it, so
  // the clip is still pending.
  EXPECT_TRUE(s.interp->text_clip_pending);
  EXPECT_FALSE(s.interp->text_clip.is_empty());
  EXPECT_EQ(s.trace.text().find("glyphs"), std::string::npos);
}

TEST(TextState, DrawnRangeStartingInsideTextIsPlacedAsOnTheWholePage) {
  if (!have_fonts()) GTEST_SKIP();
  // Operators: 0 BT, 1 Tf, 2 Td, 3 Tj, 4 Tj, 5 ET.
  const PdfSpec spec = helv_page("BT /F1 12 Tf 10 20 Td (Hello ) Tj (World) Tj ET");
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  gfx::TraceDevice whole_trace, range_trace;
  gfx::Canvas whole(&whole_trace, gfx::IRect{0, 0, 200, 200});
  gfx::Canvas range(&range_trace, gfx::IRect{0, 0, 200, 200});
  pdfi::draw_page(*doc, 0, &whole, nullptr, nullptr);
  // Runs operators 4 and 5 only. The font, the Td and the advance of (Hello ) come from operators
  // before the range and must still count, or World would land elsewhere.
  pdfi::draw_page_range(*doc, 0, 4, 6, &range, nullptr, nullptr);
  const std::string w = whole_trace.text(), r = range_trace.text();
  const auto last_glyphs = w.rfind("glyphs");
  ASSERT_NE(last_glyphs, std::string::npos);
  // The last glyphs line of the whole page belongs to (World); the range must trace the very same
  // line.
  const std::string world_line = w.substr(last_glyphs, w.find('\n', last_glyphs) - last_glyphs);
  EXPECT_NE(r.find(world_line), std::string::npos) << r;
}

TEST(TextState, TextRunHookTakesPlainRunsAndCountsTheRest) {
  if (!have_fonts()) GTEST_SKIP();
  int calls = 0;
  std::size_t glyphs = 0;
  pdfi::RenderOptions o;
  o.text_run_hook = [&](const pdfi::TextRun& run) {
    ++calls;
    glyphs += run.count;
    EXPECT_FLOAT_EQ(run.color[0], 1.0f);
    EXPECT_FLOAT_EQ(run.color[3], 0.5f);
    // Returning true takes the run, which is then counted in text_hook_taken.
    return true;
  };
  Session s(helv_page("BT /F1 12 Tf 1 0 0 rg /GS0 gs (abc) Tj 2 Tr (de) Tj ET"), o);
  // Without the ExtGState the alpha stays 1: set it by hand.
  s.interp->gstate.fill_alpha = 0.5f;
  // The alpha must be set before this call, since the hook checks it while the text runs.
  s.run_text("BT /F1 12 Tf 1 0 0 rg (abc) Tj 2 Tr (de) Tj ET");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(glyphs, 3u);
  // Both counters count glyphs, not runs: 3 for abc, and 2 for de, which mode 2 also strokes and
  // which therefore never reaches the hook.
  EXPECT_EQ(s.interp->stats.text_hook_taken, 3);
  EXPECT_EQ(s.interp->stats.text_hook_skip_stroke, 2);
}

}  // namespace
