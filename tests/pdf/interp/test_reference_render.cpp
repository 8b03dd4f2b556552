// Pages of vector art (paths, dashes, caps, joins, clips, every colour family; no text, no
// images) drawn by the interpreter and by independent renderers at 150 dpi, compared pixel by
// pixel. The fixture is written by fixtures/make_vector_art.py.
//
// Tolerance: a pixel counts as different when it lies outside the colour envelope (per-channel
// minimum and maximum, widened by 16 levels) of the reference's 3 x 3 neighbourhood.
// Anti-aliasing and half-pixel edge placement differ between rasterisers and stay inside the
// envelope; a wrong colour or a missing shape does not. At most 0.05 % of a page may differ,
// and the mean channel difference must stay below 2.5 levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

constexpr int kReferenceWiden = 16;  // levels around the 3 x 3 envelope

class ReferenceRender : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
    ASSERT_EQ(write_fixture("velo-interp-ref", "make_vector_art.py", "vector_art.pdf"), 0);
    open_fixture();
  }
};

}  // namespace

TEST_F(ReferenceRender, MatchesMutoolAt150Dpi) {
  if (!tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  ASSERT_TRUE(mutool_draw(pdf_, dir_, 150, "1-4"));
  for (int page = 1; page <= 4; ++page) {
    const Rgb ref = read_ppm(mutool_ppm(dir_, page));
    ASSERT_TRUE(ref.ok()) << page;
    const Rgb ours = render_ours(*doc_, page - 1, 150);
    ASSERT_TRUE(ours.ok()) << page;
    EXPECT_EQ(ours.width, ref.width) << page;
    EXPECT_EQ(ours.height, ref.height) << page;
    const Diff d = compare(ours, ref, kReferenceWiden);
    EXPECT_LT(d.unexplained, 0.0005) << "page " << page;
    EXPECT_LT(d.mean, 2.5) << "page " << page;
  }
}

TEST_F(ReferenceRender, StitchedTintsMatchPoppler) {
  if (!tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string cmd = "pdftoppm -r 150 -f 5 -l 5 '" + pdf_ + "' '" + dir_ + "/pp' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Rgb ref = read_ppm(dir_ + "/pp-5.ppm");
  ASSERT_TRUE(ref.ok());
  const Rgb ours = render_ours(*doc_, 4, 150);
  ASSERT_TRUE(ours.ok());
  const Diff d = compare(ours, ref, kReferenceWiden);
  EXPECT_LT(d.unexplained, 0.0005);
  EXPECT_LT(d.mean, 2.5);
}
