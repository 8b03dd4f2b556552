// The appearance of a visible signature: its layout numbers, content stream and objects.
#include <gtest/gtest.h>

#include <string>

#include "edit/signatures/sig_appearance.h"

namespace {

// Checks the drawing that stands for a visible signature, from its layout numbers down to PDF
// object text. A test fills in pixels and text lines, build lays them out in a box of the given
// width and height, and the content stream it leaves in the parts is compared character by
// character, so one changed number or space fails. The object functions then take those parts
// together with the object numbers they should refer to. The helper here supplies three colour
// bytes per pixel and, on request, one alpha byte per pixel, the counts build insists on.
pdfsig::SigAppearance picture(int w, int h, bool alpha = false) {
  pdfsig::SigAppearance a;
  a.image_width = w;
  a.image_height = h;
  a.rgb.assign(static_cast<size_t>(3 * w * h), '\x40');
  if (alpha) a.alpha.assign(static_cast<size_t>(w * h), '\x80');
  return a;
}

TEST(SigAppearance, PictureAndTwoLines) {
  pdfsig::SigAppearance a = picture(400, 100);
  a.line1 = "Ann Example";
  a.line2 = "Approved";
  pdfsig::AppearanceParts parts;
  std::string error;
  ASSERT_TRUE(a.build(200, 100, &parts, &error)) << error;
  // Band of 62 for the picture, 38 for the text; the picture 200 x 50 centred in its band;
  // size min(9, 38 / 2 x 0.72); baselines 29 and 29 - 1.18 x 9.
  EXPECT_EQ(parts.content,
            "q\n200 0 0 50 0 44 cm\n/SigIm Do\nQ\n"
            "BT\n/SigHv 9 Tf\n0 g\n1 0 0 1 0 29 Tm\n(Ann Example) Tj\n1 0 0 1 0 18.38 Tm\n(Approved) Tj\nET\n");
  EXPECT_EQ(parts.image_width, 400);
  EXPECT_EQ(parts.image_height, 100);
  EXPECT_FALSE(parts.image.empty());
  // The picture came without alpha samples, so no mask is made for it.
  EXPECT_TRUE(parts.mask.empty());
  EXPECT_TRUE(parts.text_drawn);
}

// Size 0 asks for the automatic one: in the low box 12 x 0.72 = 8.64, with the baseline at 12 -
// 8.64 = 3.36. A given size has a floor of 4 but may exceed the box; the baseline then stops at
// the bottom edge, so 30 in a box of 20 gives 0 and not -10. The tall picture is scaled by 100 /
// 400 to a width of 25 and starts at (200 - 25) / 2 = 87.5.
TEST(SigAppearance, LayoutCases) {
  const struct {
    const char* what;
    int w, h;
    const char *line1, *line2;
    double size;
    double box_h;
    std::string content;
  } cases[] = {
      {"tall picture, no text", 100, 400, "", "", 0, 100, "q\n25 0 0 100 87.5 0 cm\n/SigIm Do\nQ\n"},
      {"text only in a low box", 0, 0, "Signed", "", 0, 12, "BT\n/SigHv 8.64 Tf\n0 g\n1 0 0 1 0 3.36 Tm\n(Signed) Tj\nET\n"},
      {"small size raised to 4", 0, 0, "x", "", 2, 100, "BT\n/SigHv 4 Tf\n0 g\n1 0 0 1 0 96 Tm\n(x) Tj\nET\n"},
      {"large size kept", 0, 0, "x", "", 30, 20, "BT\n/SigHv 30 Tf\n0 g\n1 0 0 1 0 0 Tm\n(x) Tj\nET\n"},
      {"line 2 alone at the first baseline", 0, 0, "", "two", 0, 100, "BT\n/SigHv 9 Tf\n0 g\n1 0 0 1 0 91 Tm\n(two) Tj\nET\n"},
      {"nothing", 0, 0, "", "", 0, 100, ""},
  };
  for (const auto& c : cases) {
    pdfsig::SigAppearance a = c.w ? picture(c.w, c.h) : pdfsig::SigAppearance();
    a.line1 = c.line1;
    a.line2 = c.line2;
    a.font_size = c.size;
    pdfsig::AppearanceParts parts;
    std::string error;
    ASSERT_TRUE(a.build(200, c.box_h, &parts, &error)) << c.what << ": " << error;
    EXPECT_EQ(parts.content, c.content) << c.what;
  }
}

TEST(SigAppearance, SampleCounts) {
  pdfsig::SigAppearance a;
  a.image_width = 10;
  a.image_height = 10;
  // A 10 x 10 picture needs 3 x 10 x 10 = 300 colour bytes, so this is one short.
  a.rgb.assign(299, '\0');
  pdfsig::AppearanceParts parts;
  std::string error;
  EXPECT_FALSE(a.build(100, 100, &parts, &error));
  EXPECT_EQ(error, "the appearance image's sample count does not match its size");
  a.rgb.assign(300, '\0');
  // The colour count is right by now, so the refusal comes from the alpha count, one short of 100.
  a.alpha.assign(99, '\0');
  EXPECT_FALSE(a.build(100, 100, &parts, &error));
  // Colour samples with a width of 0 are refused too; the alpha is cleared so that it cannot be
  // the cause.
  a.image_width = 0;
  a.alpha.clear();
  EXPECT_FALSE(a.build(100, 100, &parts, &error));
  // No colour samples: no picture, whatever the size says.
  a.rgb.clear();
  a.image_width = 10;
  ASSERT_TRUE(a.build(100, 100, &parts, &error));
  EXPECT_TRUE(parts.content.empty());
  EXPECT_TRUE(parts.image.empty());
}

TEST(SigAppearance, LinesInTheFontsEncoding) {
  // WinAnsiEncoding has ü, € and the em dash; it lacks ✓ and ㄱ, drawn as "?" and counted, as
  // is a byte that is not UTF-8.
  pdfsig::SigAppearance a;
  a.line1 = "J\xC3\xBCrgen M\xC3\xBCller";
  a.line2 = "\xE2\x82\xAC\xE2\x80\x94\xE2\x9C\x93\xE3\x84\xB1\xFF(";
  pdfsig::AppearanceParts parts;
  std::string error;
  ASSERT_TRUE(a.build(200, 50, &parts, &error));
  EXPECT_NE(parts.content.find("(J\xFCrgen M\xFCller) Tj"), std::string::npos) << parts.content;
  // The euro sign and the em dash become the single bytes 0x80 and 0x97. The parenthesis gets a
  // backslash, since an unbalanced one would break the PDF literal string.
  EXPECT_NE(parts.content.find("(\x80\x97??" "?\\() Tj"), std::string::npos) << parts.content;
  EXPECT_EQ(parts.unencodable, 3);
}

TEST(SigAppearance, Objects) {
  pdfsig::SigAppearance a = picture(2, 1, true);
  a.line1 = "x";
  pdfsig::AppearanceParts parts;
  std::string error;
  ASSERT_TRUE(a.build(120.5, 40, &parts, &error));
  ASSERT_FALSE(parts.mask.empty());
  const std::string image = pdfsig::image_object_body(parts, 14);
  // rfind from position 0 can match at the start only, which makes this a prefix test that stops
  // before the compressed data.
  EXPECT_EQ(image.rfind("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                        "/SMask 14 0 R /Filter /FlateDecode /Length " + std::to_string(parts.image.size()) + " >>\nstream\n",
                        0),
            0u);
  EXPECT_EQ(pdfsig::mask_object_body(parts).rfind(
                "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter",
                0),
            0u);
  EXPECT_EQ(pdfsig::font_object_body(), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string form;
  ASSERT_TRUE(pdfsig::form_object_body(parts, 120.5, 40, 13, 15, &form, &error));
  EXPECT_EQ(form.rfind("<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 120.5 40 ] /Resources << /ProcSet [ /PDF "
                       "/ImageC /Text ] /XObject << /SigIm 13 0 R >> /Font << /SigHv 15 0 R >> >> /Filter /FlateDecode",
                       0),
            0u)
      << form;
  // Parts with neither picture nor text leave /XObject and /Font out of the resources, so the
  // zeros passed as object numbers are not referred to.
  ASSERT_TRUE(pdfsig::form_object_body(pdfsig::AppearanceParts(), 10, 10, 0, 0, &form, &error));
  EXPECT_EQ(form.rfind("<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 10 10 ] /Resources << /ProcSet [ /PDF ] >> "
                       "/Filter",
                       0),
            0u)
      << form;
}

}  // namespace
