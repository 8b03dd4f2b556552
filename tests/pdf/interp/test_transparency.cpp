// Blend modes, knockout and isolated groups, alpha and luminosity soft masks (nested) and forms
// drawn by the interpreter and by MuPDF ("mutool draw -r 150"), compared pixel by pixel. The
// fixture is written by fixtures/make_transparency_fixtures.py, one case per page.
//
// Tolerance: a pixel differs when it lies outside the colour envelope of the reference's 3 x 3
// neighbourhood widened by 12 levels (edge anti-aliasing stays inside; a wrong blend or a lost
// mask does not). At most 0.5 % of a page may differ and the mean channel difference must stay
// below 2 levels.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "mupdf_compare.h"

namespace {

using mupdf_compare::compare;
using mupdf_compare::Diff;
using mupdf_compare::render_ours;
using mupdf_compare::Rgb;
using mupdf_compare::tool_exists;

constexpr int kWiden = 12;  // levels around the 3 x 3 envelope

class TransparencyReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are the referees";
    dir_ = mupdf_compare::temp_dir("velo-transparency");
    ASSERT_FALSE(dir_.empty());
    pdf_ = dir_ + "/transparency.pdf";
    ASSERT_EQ(mupdf_compare::run_fixture_script("make_transparency_fixtures.py", pdf_), 0);
    std::string bytes;
    ASSERT_TRUE(mupdf_compare::read_file(pdf_, &bytes));
    doc_ = interp_test::open_pdf(bytes);
    ASSERT_TRUE(doc_);
  }
  void TearDown() override { mupdf_compare::remove_dir(dir_); }
  Rgb reference(int page) { return mupdf_compare::mutool_page(pdf_, dir_, page, 150); }
  std::string dir_, pdf_;
  std::unique_ptr<pdfm::Doc> doc_;
};

TEST_F(TransparencyReference, EveryCaseMatchesMupdf) {
  const char* kCases[] = {"blend modes", "knockout group", "isolated group with alpha and blend",
                          "alpha soft mask",  "luminosity mask, CMYK backdrop", "nested soft masks",
                          "form with unbalanced q"};
  ASSERT_EQ(doc_->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page]);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, page, 150, &info);
    const Rgb ref = reference(page);
    ASSERT_GT(ref.width, 0);
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const Diff d = compare(ours, ref, kWiden);
    EXPECT_LE(d.unexplained, 0.005) << "mean " << d.mean;
    EXPECT_LT(d.mean, 2.0);
    EXPECT_EQ(info.errors, 0);
    EXPECT_EQ(info.budget_forms, 0);
  }
}

}  // namespace
