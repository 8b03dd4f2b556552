// Blend modes, knockout and isolated groups, alpha and luminosity soft masks (nested) and forms
// drawn by the interpreter and by MuPDF ("mutool draw -r 150"), compared pixel by pixel. The
// fixture is written by fixtures/make_transparency_fixtures.py, one case per page.
//
// Tolerance: a pixel differs when it lies outside the colour envelope of the reference's 3 x 3
// neighbourhood widened by 12 levels (edge anti-aliasing stays inside; a wrong blend or a lost
// mask does not). At most 0.5 % of a page may differ and the mean channel difference must stay
// below 2 levels.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "block_psnr.h"
#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

constexpr int kTransparencyWiden = 12;  // levels around the 3 x 3 envelope

class TransparencyReference : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are the referees";
    ASSERT_EQ(write_fixture("velo-transparency", "make_transparency_fixtures.py", "transparency.pdf"), 0);
    open_fixture();
  }
  Rgb reference(int page) { return mutool_page(pdf_, dir_, page, 150); }
};

TEST_F(TransparencyReference, EveryCaseMatchesMupdf) {
  const char* kCases[] = {"blend modes", "knockout group", "isolated group with alpha and blend",
                          "alpha soft mask",  "luminosity mask, CMYK backdrop", "nested soft masks",
                          "form with unbalanced q", "page without a group of its own",
                          "fill and stroke under an alpha", "knockout groups nested in knockout groups",
                          "stencil mask in a knockout group"};
  ASSERT_EQ(doc_->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page]);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, page, 150, &info);
    const Rgb ref = reference(page);
    ASSERT_GT(ref.width, 0);
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const Diff d = compare(ours, ref, kTransparencyWiden);
    EXPECT_LE(d.unexplained, 0.005) << "mean " << d.mean;
    EXPECT_LT(d.mean, 2.0);
    EXPECT_EQ(info.errors, 0);
    EXPECT_EQ(info.budget_forms, 0);
  }
}

// A page without a group blends over a transparent backdrop of its own, composited on the white
// paper at the end: a /Difference group over bare paper keeps its colours, and a /HardLight card
// in a knockout group over bare paper shows its own colour, as both referees draw them (blended
// with the paper, the first came out in complementary colours). Where the card overlaps the
// group's other square the referees differ (poppler does not knock out): not scored.
TEST_F(TransparencyReference, PageWithoutAGroupBlendsOverATransparentBackdrop) {
  if (!tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is the second referee";
  const int page = 7;
  const Rgb ours = render_ours(*doc_, page, 72);
  const Rgb refs[2] = {mutool_page(pdf_, dir_, page, 72), block_psnr::pdftoppm_page(pdf_, dir_, page, 72)};
  const struct {
    const char* what;
    block_psnr::Region region;  // pixels at 72 dpi from the top left
  } kRegions[] = {{"/Difference group", {20, 120, 180, 180}}, {"/HardLight card over bare paper", {92, 32, 168, 68}}};
  for (const Rgb& ref : refs) {
    ASSERT_TRUE(ref.ok());
    for (const auto& r : kRegions) {
      const block_psnr::Score s = block_psnr::score(ours, ref, r.region);
      EXPECT_GT(s.worst, 25) << r.what << (&ref == &refs[0] ? " (mutool)" : " (pdftoppm)");
      EXPECT_GT(s.mean, 60) << r.what << (&ref == &refs[0] ? " (mutool)" : " (pdftoppm)");
    }
  }
}

// Groups nested in knockout groups, each one object of its knockout group: it knocks out what
// the group's earlier square left under its own shape and nothing beside it, and a non-isolated
// one starts from the knockout group's initial backdrop (the page's stripes). MuPDF composites
// them so. Poppler composites every nested group over the earlier square (no knockout by the
// outer group): it is the referee only where the nested groups reach beyond that square.
TEST_F(TransparencyReference, GroupsNestedInKnockoutGroupsKnockOutUnderTheirShape) {
  if (!tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is the second referee";
  const int page = 9;
  const Rgb ours = render_ours(*doc_, page, 72);
  const Rgb mu = mutool_page(pdf_, dir_, page, 72), pp = block_psnr::pdftoppm_page(pdf_, dir_, page, 72);
  ASSERT_TRUE(mu.ok() && pp.ok());
  const struct {
    const char* what;
    int x0, y0;  // the quadrant's top left, pixels at 72 dpi
  } kQuadrants[] = {{"isolated knockout in isolated knockout", 0, 0},
                    {"non-isolated knockout in non-isolated knockout", 100, 0},
                    {"non-isolated multiplying group in a knockout group", 0, 100},
                    {"translucent /Multiply group in a non-isolated knockout group", 100, 100}};
  for (const auto& q : kQuadrants) {
    const block_psnr::Score m = block_psnr::score(ours, mu, {q.x0, q.y0, q.x0 + 100, q.y0 + 100});
    EXPECT_GT(m.worst, 35) << q.what << " (mutool, mean " << m.mean << ")";
    EXPECT_GT(m.mean, 45) << q.what << " (mutool, worst " << m.worst << ")";
    // Above the earlier square, where the nested group meets the stripes alone.
    const block_psnr::Score p = block_psnr::score(ours, pp, {q.x0, q.y0, q.x0 + 100, q.y0 + 28});
    EXPECT_GT(p.worst, 30) << q.what << " (pdftoppm, mean " << p.mean << ")";
    EXPECT_GT(p.mean, 45) << q.what << " (pdftoppm, worst " << p.worst << ")";
    std::printf("  %s: mutool %.1f/%.1f, pdftoppm above the square %.1f/%.1f dB (worst/mean)\n", q.what, m.worst,
                m.mean, p.worst, p.mean);
  }
}

}  // namespace
