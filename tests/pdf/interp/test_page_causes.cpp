// Faults that real files showed, one small page each (fixtures/make_page_causes.py), drawn by
// the interpreter and by both referees, MuPDF ("mutool draw") and poppler ("pdftoppm"), at
// 100 dpi and compared pixel by pixel.
//
// Tolerance: a pixel differs when it lies outside the colour envelope of the referee's 3 x 3
// neighbourhood widened by 16 levels (edge anti-aliasing and gradient rounding stay inside; a
// pattern drawn 30 units off, a lost blend mode, a missing annotation or a highlight's square ends do not). At most 1 % of
// a page may differ from either referee.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

constexpr int kCausesDpi = 100;
constexpr int kCausesWiden = 16;

class PageCauses : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    const std::string missing = testshell::missing_tools({"python3", "mutool", "pdftoppm"});
    if (!missing.empty()) GTEST_SKIP() << "the fixture script and both referees are needed: " << missing;
    ASSERT_EQ(write_fixture("velo-page-causes", "make_page_causes.py", "page_causes.pdf"), 0);
    open_fixture();
  }
  Rgb poppler(int page) {
    const std::string stem = dir_ + "/pp" + std::to_string(page + 1);
    const std::string cmd = "pdftoppm -r " + std::to_string(kCausesDpi) + " -singlefile -f " + std::to_string(page + 1) +
                            " -l " + std::to_string(page + 1) + " '" + pdf_ + "' '" + stem + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return Rgb{};
    return read_ppm(stem + ".ppm");
  }
};

TEST_F(PageCauses, EveryPageMatchesBothReferees) {
  const char* kCases[] = {"lattice mesh with a function, as a pattern inside a moved form",
                          "non-isolated group with a blend mode", "ink, polygon and polyline without appearances",
                          "highlight without an appearance", "blend mode under a soft mask in a non-isolated group",
                          "knockout group with a soft mask", "open popup without an appearance",
                          "shadings cut to their bounding box", "axial pattern in an annotation appearance",
                          "bold sans whose program is broken"};
  ASSERT_EQ(doc_->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page]);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, page, kCausesDpi, &info, false, true);
    EXPECT_EQ(info.errors, 0);
    const Rgb refs[] = {mutool_page(pdf_, dir_, page, kCausesDpi), poppler(page)};
    for (const Rgb& ref : refs) {
      ASSERT_GT(ref.width, 0);
      ASSERT_EQ(ours.width, ref.width);
      ASSERT_EQ(ours.height, ref.height);
      const Diff d = compare(ours, ref, kCausesWiden);
      EXPECT_LE(d.unexplained, 0.01) << "mean " << d.mean;
    }
  }
}

}  // namespace
