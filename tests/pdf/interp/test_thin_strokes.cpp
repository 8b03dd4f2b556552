// Thin strokes under transformations that scale x and y very differently, shear or squeeze
// (fixtures/make_thin_strokes.py), drawn by the interpreter and by MuPDF at 150 dpi. The pen
// is the line width mapped by the whole transformation, as both draw it; where that pen is
// thinner than a pixel we keep it one pixel thick while MuPDF lets it fade, so the pages are
// compared by where their ink lies rather than by its darkness.
//
// Tolerance: ink is any channel below 250. At most 1 % of our ink may lie more than a pixel
// from MuPDF's, and at most 1 % of MuPDF's more than a pixel from ours (measured: 0.002 % and
// 0 %; a pen widened evenly, as thin strokes once were, strays by 10 % and lays 1.6 times the ink).
#include <gtest/gtest.h>

#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

class ThinStrokes : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are needed";
    ASSERT_EQ(write_fixture("velo-thin-strokes", "make_thin_strokes.py", "thin_strokes.pdf"), 0);
    open_fixture();
  }
};

TEST_F(ThinStrokes, InkLiesWhereMuPdfPutsIt) {
  pdfi::RenderInfo info;
  const Rgb ours = render_ours(*doc_, 0, 150, &info);
  const Rgb ref = mutool_page(pdf_, dir_, 0, 150);
  ASSERT_TRUE(ours.ok());
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(ours.width, ref.width);
  EXPECT_EQ(ours.height, ref.height);
  const Footprint f = compare_ink(ours, ref);
  std::printf("ink pixels: ours %ld, MuPDF %ld; stray %.4f%%, missing %.4f%%\n", f.ours, f.reference, 100 * f.stray,
              100 * f.missing);
  EXPECT_GT(f.reference, 5000);
  EXPECT_LT(f.stray, 0.01);
  EXPECT_LT(f.missing, 0.01);
  // Pixel-wide traces, not bars: about as many ink pixels as MuPDF's (measured 1.11 times).
  EXPECT_LT(f.ours, 1.3 * f.reference);
  // Pens thinner than a pixel somewhere are counted.
  EXPECT_GT(info.strokes_widened, 0);
}

}  // namespace
