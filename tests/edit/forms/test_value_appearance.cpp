// Text fields that carry a value and no appearance stream: the page shows the value where both
// referees (MuPDF's "mutool draw", poppler's "pdftoppm") draw it, compared by where the ink
// lies (faces and anti-aliasing differ; a value not drawn at all leaves all their ink missing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/shell.h"
#include "edit/forms/value_appearance.h"
#include "form_fixture.h"
#include "pdf/interp/mupdf_compare.h"
#include "pdf/interp/widget_appearance.h"

namespace {

using namespace mupdf_compare;

constexpr int kDpi = 100;

// The builder is process-wide: each test installs it and takes it away again.
struct BuilderInstalled {
  BuilderInstalled() { pdfi::set_widget_appearance_builder(pdfform::value_appearance); }
  ~BuilderInstalled() { pdfi::set_widget_appearance_builder(nullptr); }
};

std::string value_form(const std::string& fields = "7 0 R 8 0 R 9 0 R") {
  return formfix::form_pdf(
      "<< /Fields [ " + fields + " ] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >>",
      "7 0 R 8 0 R 9 0 R",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /DA (/Helv 18 Tf 0 0 1 rg) /Rect [ 30 220 270 260 ] "
          "/P 3 0 R /F 4 /V (Hello 123) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (right) /Q 2 /DA (/Helv 14 Tf 0 g) /Rect [ 30 120 270 150 ] "
          "/P 3 0 R /F 4 /V (Right aligned) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (empty) /DA (/Helv 14 Tf 0 g) /Rect [ 30 40 270 70 ] "
          "/P 3 0 R /F 4 >>",
      });
}

class ValueAppearance : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
    if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
    dir_ = testshell::temp_dir("velo-value-ap");
    ASSERT_FALSE(dir_.empty());
    pdf_ = dir_ + "/form.pdf";
    std::ofstream(pdf_, std::ios::binary) << value_form();
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  Rgb poppler() {
    const std::string cmd = "pdftoppm -r " + std::to_string(kDpi) + " -singlefile '" + pdf_ + "' '" + dir_ +
                            "/pp' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return Rgb{};
    return read_ppm(dir_ + "/pp.ppm");
  }
  std::string dir_, pdf_;
};

// The form read for drawing is shared by the threads that draw, per document and state: two
// documents alike but for a value, drawn in turn from two threads, each show their own, as each
// does drawn alone.
TEST(ValueAppearanceShared, DocumentsDrawnInTurnFromTwoThreadsShowTheirOwnValues) {
  BuilderInstalled installed;
  std::string other = value_form();
  other.replace(other.find("(Hello 123)"), 11, "(Other 456)");
  pdfm::Doc a, b;
  formfix::open_bytes(a, value_form());
  formfix::open_bytes(b, other);
  const Rgb alone_a = render_ours(a, 0, kDpi, nullptr, false, true);
  const Rgb alone_b = render_ours(b, 0, kDpi, nullptr, false, true);
  ASSERT_TRUE(alone_a.ok() && alone_b.ok());
  ASSERT_NE(alone_a.px, alone_b.px) << "the two values must draw differently";
  for (int round = 0; round < 3; ++round) {
    Rgb drawn_a, drawn_b;
    std::thread first([&] { drawn_a = render_ours(a, 0, kDpi, nullptr, false, true); });
    first.join();
    std::thread second([&] { drawn_b = render_ours(b, 0, kDpi, nullptr, false, true); });
    second.join();
    EXPECT_EQ(drawn_a.px, alone_a.px) << round;
    EXPECT_EQ(drawn_b.px, alone_b.px) << round;
  }
}

TEST_F(ValueAppearance, ValuesLieWhereBothRefereesDrawThem) {
  BuilderInstalled installed;
  pdfm::Doc doc;
  formfix::open_bytes(doc, value_form());
  pdfi::RenderInfo info;
  const Rgb ours = render_ours(doc, 0, kDpi, &info, false, true);
  EXPECT_EQ(info.annots_synthesized, 2);
  const Rgb refs[] = {mutool_page(pdf_, dir_, 0, kDpi), poppler()};
  for (const Rgb& ref : refs) {
    ASSERT_TRUE(ref.ok());
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const Footprint f = compare_ink(ours, ref, 200, 2);
    EXPECT_GT(f.reference, 300);
    EXPECT_LT(f.missing, 0.2) << "ours " << f.ours << ", the referee's " << f.reference;
    EXPECT_LT(f.stray, 0.2) << "ours " << f.ours << ", the referee's " << f.reference;
  }
}

// A field lower than its /DA's size, whose /DA also sets a text matrix off the origin: the
// referees place the line themselves and show it whole, where the Tm's offset pushed ours past
// the clip's top and cut the letters' tops off.
TEST_F(ValueAppearance, AFieldLowerThanItsFontShowsItsLineWhole) {
  BuilderInstalled installed;
  std::ofstream(pdf_, std::ios::binary | std::ios::trunc) << formfix::form_pdf(
      "<< /Fields [ 7 0 R ] /NeedAppearances true /DR << /Font << /Helv 6 0 R >> >> >>", "7 0 R",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (short) /DA (/Helv 12 Tf 0 g 1 0 0 1 2 4 Tm) "
          "/Rect [ 30 220 270 231.1 ] /P 3 0 R /F 4 /V (This should be visible) >>",
      });
  pdfm::Doc doc;
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(pdf_, &bytes));
  formfix::open_bytes(doc, bytes);
  pdfi::RenderInfo info;
  const Rgb ours = render_ours(doc, 0, kDpi, &info, false, true);
  EXPECT_EQ(info.annots_synthesized, 1);
  const Rgb refs[] = {mutool_page(pdf_, dir_, 0, kDpi), poppler()};
  for (const Rgb& ref : refs) {
    ASSERT_TRUE(ref.ok());
    ASSERT_EQ(ours.width, ref.width);
    const Footprint f = compare_ink(ours, ref, 200, 2);
    EXPECT_GT(f.reference, 300);
    EXPECT_LT(f.missing, 0.1) << "ours " << f.ours << ", the referee's " << f.reference;
    EXPECT_LT(f.stray, 0.1) << "ours " << f.ours << ", the referee's " << f.reference;
  }
}

// Drawing reads the form's field list alone; a widget that only its page lists is found by
// reading the pages too, and drawn the same.
TEST_F(ValueAppearance, AWidgetOnlyItsPageListsIsDrawnAsAListedOne) {
  BuilderInstalled installed;
  for (const char* fields : {"7 0 R 8 0 R 9 0 R", "8 0 R 9 0 R", ""}) {
    pdfm::Doc doc;
    formfix::open_bytes(doc, value_form(fields));
    pdfi::RenderInfo info;
    render_ours(doc, 0, kDpi, &info, false, true);
    EXPECT_EQ(info.annots_synthesized, 2) << "fields [" << fields << "]";
    pdfi::WidgetAppearance wa;
    EXPECT_TRUE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(7, 0), &wa)) << "fields [" << fields << "]";
  }
}

// A widget's own appearance stands unless the form says its appearances may be out of date.
TEST_F(ValueAppearance, NothingIsBuiltWithoutTheBuilderOrForAFieldWithAnAppearance) {
  pdfm::Doc doc;
  formfix::open_bytes(doc, value_form());
  pdfi::RenderInfo info;
  render_ours(doc, 0, kDpi, &info, false, true);
  EXPECT_EQ(info.annots_synthesized, 0);
  EXPECT_EQ(info.annots_no_appearance, 3);

  BuilderInstalled installed;
  QPDFObjectHandle with_ap = doc.qpdf->getObjectByID(7, 0);
  with_ap.replaceKey("/AP", QPDFObjectHandle::parse(doc.qpdf.get(), "<< /N 4 0 R >>"));
  pdfi::WidgetAppearance wa;
  // /NeedAppearances true: the value is drawn over the widget's own appearance.
  EXPECT_TRUE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(7, 0), &wa));
  doc.qpdf->getObjectByID(5, 0).replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(false));
  EXPECT_FALSE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(7, 0), &wa));
  EXPECT_TRUE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(8, 0), &wa));
  EXPECT_FALSE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(9, 0), &wa));
  EXPECT_FALSE(pdfform::value_appearance(doc, doc.qpdf->getObjectByID(6, 0), &wa));

  // A value its /DA font cannot lay out leaves the widget's own appearance in place, rather than
  // an empty box over it.
  pdfm::Doc unknown_font;
  formfix::open_bytes(unknown_font, value_form());
  QPDFObjectHandle field = unknown_font.qpdf->getObjectByID(7, 0);
  field.replaceKey("/AP", QPDFObjectHandle::parse(unknown_font.qpdf.get(), "<< /N 4 0 R >>"));
  field.replaceKey("/DA", QPDFObjectHandle::newString("/Nowhere 12 Tf 0 g"));
  field.replaceKey("/MK", QPDFObjectHandle::parse(unknown_font.qpdf.get(), "<< /BG [ 1 1 0 ] >>"));
  EXPECT_FALSE(pdfform::value_appearance(unknown_font, field, &wa));
}

}  // namespace
