/*
 * Checks cropping on a three-page document built in memory and on fresh one-page documents. The
 * fixture opens its document before each test, and its crop method passes positions counted from
 * 0, with the margins, to pdfm::crop. The tests then read the page records, the margins computed
 * back from them and the journal: an accepted crop can be undone as one step, and a refused one
 * records nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit/structure/crop.h"
#include "structure_util.h"

namespace {

// Page 1 (object 3) plain; page 2 (object 5) rotated by 90 with a crop box of its own; page 3
// (object 7), 400 points wide, inherits /CropBox [50 50 562 742] from its /Pages node (object 6).
std::string crop_fixture() {
  // An entry's place in the list is its object number, so inserting one shifts the references to
  // those after it. The three pages share content stream 4.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
      testpdf::stream_obj("", "0 0 m 100 100 l S"),
      "<< /Type /Page /Parent 2 0 R /Rotate 90 /CropBox [10 20 600 780] /Contents 4 0 R >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /CropBox [50 50 562 742] >>",
      "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 400 792] /Contents 4 0 R >>",
  });
}

class Crop : public ::testing::Test {
 protected:
  pdfm::Doc doc;
  void SetUp() override { ASSERT_TRUE(structtest::open(doc, crop_fixture())); }
  pdfm::PagesResult crop(std::vector<int32_t> positions, pdfm::PageMargins m) {
    return pdfm::crop(doc, positions, m);
  }
};

}  // namespace

// Margins are listed as top, left, bottom, right of the page as shown. With a rotation of 90 the
// left edge of the unturned page is shown on top, so a top margin of 36 becomes x0 = 36.
TEST_F(Crop, MarginsFollowTheDisplayedPage) {
  // On the page turned by 90, a top margin moves the crop box's x0.
  pdfm::PagesResult r = crop({1}, {36, 0, 0, 0});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Crop Page");
  EXPECT_EQ(r.count, 1);
  const pdfm::PageRec& p = doc.page(1);
  EXPECT_TRUE(p.has_crop_box);
  EXPECT_TRUE(p.crop_edited);
  EXPECT_TRUE(p.crop_box == (pdfm::Box{36, 0, 612, 792}));  // replaces the file's crop, from the media box
  EXPECT_EQ(p.width, 792);                                    // the displayed size follows the media box

  const pdfm::PageMargins m{1, 2, 3, 4};
  for (int rotation : {0, 90, 180, 270}) {
    pdfm::Doc d;
    ASSERT_TRUE(structtest::open(d, structtest::numbered_pdf(1)));
    d.page(0).rotation = rotation;
    // Setting the rotation by hand does not swap width and height, and the sizes compared below
    // come from them. At 90 the page shows as 792 x 612, of which 786 x 608 must remain.
    d.page(0).update_size();
    ASSERT_TRUE(pdfm::crop(d, {0}, m).ok);
    const pdfm::PageMargins back = pdfm::crop_margins_of(d, 0);
    EXPECT_DOUBLE_EQ(back.top, 1) << rotation;
    EXPECT_DOUBLE_EQ(back.left, 2) << rotation;
    EXPECT_DOUBLE_EQ(back.bottom, 3) << rotation;
    EXPECT_DOUBLE_EQ(back.right, 4) << rotation;
    double w = 0, h = 0;
    pdfm::crop_remaining_size(d, 0, m, &w, &h);
    EXPECT_DOUBLE_EQ(w, d.page(0).width - 6);
    EXPECT_DOUBLE_EQ(h, d.page(0).height - 4);
  }
  pdfm::Doc d;
  ASSERT_TRUE(structtest::open(d, structtest::numbered_pdf(1)));
  d.page(0).rotation = 270;
  ASSERT_TRUE(pdfm::crop(d, {0}, {10, 20, 30, 40}).ok);
  // Turned by 270, the shown top is the right edge, x1 = 612 - 10, and the shown left is the top
  // edge, y1 = 792 - 20. Bottom and right give x0 = 30 and y0 = 40.
  EXPECT_TRUE(d.page(0).crop_box == (pdfm::Box{30, 40, 602, 772}));
}

TEST_F(Crop, UncropAndRepeats) {
  // Page 0 has no crop, so zero margins would change nothing, and that is refused rather than
  // recorded as an empty step.
  EXPECT_EQ(crop({0}, {0, 0, 0, 0}).error, "pdf: crop: those pages already have exactly this crop");
  ASSERT_TRUE(crop({0}, {5, 5, 5, 5}).ok);
  EXPECT_EQ(crop({0}, {5, 5, 5, 5}).error, "pdf: crop: those pages already have exactly this crop");
  pdfm::PagesResult r = crop({0, 1}, {1e-7, 0, -0.0, 0});  // nearly 0: uncrops
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Crop Pages");
  EXPECT_FALSE(doc.page(0).has_crop_box);
  EXPECT_FALSE(doc.page(1).has_crop_box);
  EXPECT_TRUE(doc.page(1).crop_edited);  // the save removes the page's own /CropBox
  // The two-page uncrop is one step; undoing it brings back the file's own box together with its
  // unedited flag.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.page(1).has_crop_box);
  EXPECT_FALSE(doc.page(1).crop_edited);
  EXPECT_TRUE(doc.page(1).crop_box == (pdfm::Box{10, 20, 600, 780}));
}

TEST_F(Crop, UncroppingAnInheritedCropWritesTheMediaBox) {
  ASSERT_TRUE(doc.page(2).has_crop_box);
  pdfm::PagesResult r = crop({2}, {0, 0, 0, 0});
  ASSERT_TRUE(r.ok) << r.error;
  const pdfm::PageRec& p = doc.page(2);
  EXPECT_TRUE(p.has_crop_box);  // explicit, or the ancestor's would show again
  EXPECT_TRUE(p.crop_edited);
  EXPECT_TRUE(p.crop_box == p.media_box);
  const pdfm::PageMargins back = pdfm::crop_margins_of(doc, 2);
  EXPECT_EQ(back.top + back.left + back.bottom + back.right, 0);
  // The explicit box already equals the media box, so a second uncrop has nothing to change.
  EXPECT_EQ(crop({2}, {0, 0, 0, 0}).error, "pdf: crop: those pages already have exactly this crop");
}

TEST_F(Crop, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // With a negative margin and a NaN in one call, the check for numbers comes first.
  EXPECT_EQ(crop({0}, {-1, nan, 0, 0}).error, "pdf: crop: the margins are not numbers");
  EXPECT_EQ(crop({0}, {0, 0, inf, 0}).error, "pdf: crop: the margins are not numbers");
  EXPECT_EQ(crop({0}, {0, -1, 0, 0}).error, "pdf: crop: a margin cannot be negative");
  EXPECT_EQ(crop({3, -1}, {1, 1, 1, 1}).error, "pdf: crop: no page in range");
  // 0.4 points of width left on the third page: nothing is recorded, not even the first page.
  pdfm::PagesResult r = crop({0, 2}, {0, 199.8, 0, 199.8});
  // 400 - 2 x 199.8 leaves 0.4 points, which counts as no area. Page 1 alone would keep 212.4
  // points, yet it stays uncropped because one refused page refuses the call.
  EXPECT_EQ(r.error, "pdf: crop: the margins leave page 3 with no area");
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(doc.page(0).has_crop_box);
  EXPECT_EQ(crop({0}, {0, 700, 0, 0}).error, "pdf: crop: the margins leave page 1 with no area");
  EXPECT_TRUE(doc.undo_empty());
  pdfm::Doc closed;
  EXPECT_EQ(pdfm::crop(closed, {0}, {}).error, "pdf: crop: the document is not open");
  // Starting from 1 shows that zeros are written for a position out of range.
  double w = 1, h = 1;
  pdfm::crop_remaining_size(doc, 7, {}, &w, &h);
  EXPECT_EQ(w + h, 0);
  pdfm::crop_remaining_size(doc, 0, {}, nullptr, nullptr);
}

TEST_F(Crop, OnlyChangedPagesCount) {
  ASSERT_TRUE(crop({0}, {10, 10, 10, 10}).ok);
  pdfm::Doc& d = doc;
  // Page 0 already has these margins, so two of the three positions count.
  pdfm::PagesResult r = pdfm::crop(d, {0, 1, 2}, {10, 10, 10, 10});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.label, "Crop Pages");
}
