// Text pages (standard fonts not embedded, embedded Type 1, TrueType, bare CFF, OpenType,
// CID-keyed CFF, every render mode, a Type 3 font) drawn by the interpreter and by MuPDF at
// 150 dpi, compared pixel by pixel. The fixture is written by fixtures/make_text_fixtures.py
// from the fonts installed on the machine.
//
// Tolerance: a pixel counts as different when it lies outside the colour envelope (per-channel
// minimum and maximum of the reference's 3 x 3 neighbourhood, widened by 24 levels): glyph
// edges anti-aliased by two rasterisers stay inside it; a missing, misplaced or wrongly
// coloured glyph does not. At most 0.05 % of a page may differ and the mean channel difference
// must stay below 1 level (measured: 0.0001 % to 0.02 %, means 0.05 to 0.9). The page of
// substituted standard fonts draws with installed faces that may differ from MuPDF's built-in
// ones and is held to 0.5 % and 3 levels (measured: 0.2 %, 1.5).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

constexpr int kTextWiden = 24;  // levels around the 3 x 3 envelope

class TextRender : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are needed";
    const int rc = write_fixture("velo-text-ref", "make_text_fixtures.py", "text_fonts.pdf");
    if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "the installed fonts the fixture embeds are missing";
    ASSERT_EQ(rc, 0);
    open_fixture();
  }
  Rgb reference(int page) { return mutool_page(pdf_, dir_, page, 150); }
};

struct PageCase {
  int page;
  const char* what;
  bool substituted;
};

TEST_F(TextRender, PagesMatchMuPdf) {
  const PageCase cases[] = {
      {0, "standard fonts, not embedded", true}, {1, "embedded Type 1", false},
      {2, "embedded TrueType", false},           {3, "bare CFF and OpenType", false},
      {4, "CID-keyed CFF", false},               {5, "render modes 0 to 7", false},
      {6, "Type 3", false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, c.page, 150, &info);
    const Rgb ref = reference(c.page);
    ASSERT_TRUE(ours.ok());
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(ours.width, ref.width);
    EXPECT_EQ(ours.height, ref.height);
    EXPECT_EQ(info.glyphs_missing, 0);
    EXPECT_EQ(info.type3_glyphs_missing, 0);
    EXPECT_EQ(info.errors, 0);
    if (!c.substituted && c.page != 6) {
      EXPECT_EQ(info.fonts_substituted, 0);
      EXPECT_GT(info.glyphs_drawn, 20);
    }
    const Diff d = compare(ours, ref, kTextWiden);
    std::printf("page %d (%s): %.4f%% of pixels differ, mean %.3f levels\n", c.page + 1, c.what, 100 * d.unexplained,
                d.mean);
    if (c.substituted) {
      EXPECT_LT(d.unexplained, 0.005) << "mean " << d.mean;
      EXPECT_LT(d.mean, 3.0);
    } else {
      EXPECT_LT(d.unexplained, 0.0005) << "mean " << d.mean;
      EXPECT_LT(d.mean, 1.0);
    }
  }
}

}  // namespace
