// Codes an embedded program lacks are drawn from an installed face chosen only when such a
// code is first drawn or measured, so pages whose programs cover their text never load the
// font configuration; the chosen face still draws and measures those codes.
#include <gtest/gtest.h>

#include <string>

#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/interp/font_ref.h"
#include "pdf/interp/font_typeface.h"

namespace {

constexpr const char* kSymbols = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";

// A page whose font embeds a symbol font and names Cyrillic Zhe (which it lacks) at code 127
// (no character of its own either); `widths`: the font's /FirstChar, /LastChar and /Widths.
interp_test::PdfSpec chess_spec(const std::string& program, const std::string& widths) {
  interp_test::PdfSpec spec;
  spec.resources = "<< /Font << /F1 5 0 R >> >>";
  spec.objects = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths +
          " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [127 /uni0416] >> /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 "
      "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 7 0 R >>",
      interp_test::stream_object("/Subtype /OpenType", program),
  };
  return spec;
}

std::shared_ptr<pdfi::FontRef> font_of(interp_test::Session& s) {
  return s.interp->cached_font(s.interp->qpdf->getObjectByID(5, 0));
}

TEST(FontFallback, ChosenWhenACodeTheProgramLacksIsFirstDrawn) {
  std::string program;
  if (!mupdf_compare::read_file(kSymbols, &program)) GTEST_SKIP() << "needs " << kSymbols;
  interp_test::Session s(chess_spec(program, "/FirstChar 126 /LastChar 127 /Widths [250 900]"));
  ASSERT_TRUE(s.ok());
  s.run_text("BT /F1 20 Tf 10 10 Td (~~~) Tj ET");
  auto font = font_of(s);
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->embedded);
  EXPECT_TRUE(font->fallback_wanted);
  EXPECT_EQ(font->fallback_typeface, nullptr);  // not chosen for codes the program has
  EXPECT_EQ(s.interp->stats.glyphs_drawn, 3);

  s.run_text("BT /F1 20 Tf 10 40 Td (~\\177) Tj ET");
  ASSERT_TRUE(font->fallback_typeface);
  if (font->fallback_typeface->glyph_for_char(0x0416) == 0)
    GTEST_SKIP() << "the fallback face has no Cyrillic";
  EXPECT_NE(font->fallback_glyphs[127], 0);
  EXPECT_EQ(s.interp->stats.glyphs_fallback, 1);
  EXPECT_EQ(s.interp->stats.glyphs_drawn, 4);
  EXPECT_DOUBLE_EQ(font->widths[127], 900);  // the font's own width holds
}

TEST(FontFallback, ChosenAtOnceWhenItsWidthIsNeeded) {
  std::string program;
  if (!mupdf_compare::read_file(kSymbols, &program)) GTEST_SKIP() << "needs " << kSymbols;
  // No /Widths: the laczhe code is measured in the fallback face as the font is loaded.
  interp_test::Session s(chess_spec(program, ""));
  ASSERT_TRUE(s.ok());
  s.run_text("BT /F1 20 Tf 10 10 Td (~) Tj ET");
  auto font = font_of(s);
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->fallback_typeface);
  const std::uint16_t zhe = font->fallback_typeface->glyph_for_char(0x0416);
  if (zhe == 0) GTEST_SKIP() << "the fallback face has no Cyrillic";
  EXPECT_EQ(font->fallback_glyphs[127], zhe);
  EXPECT_DOUBLE_EQ(font->widths[127], pdfi::glyph_advance_1000(font->fallback_typeface, zhe));
  EXPECT_GT(font->widths[127], 0);
}

TEST(FontFallback, SpacesTheProgramLacksDoNotChooseIt) {
  std::string program;
  if (!mupdf_compare::read_file(kSymbols, &program)) GTEST_SKIP() << "needs " << kSymbols;
  // Code 127 is an ideographic space here, which the symbol program lacks: it advances the
  // text and draws nothing, so the font configuration stays unread.
  interp_test::PdfSpec spec = chess_spec(program, "/FirstChar 126 /LastChar 127 /Widths [250 900]");
  const std::string zhe = "/Differences [127 /uni0416]";
  spec.objects[0].replace(spec.objects[0].find(zhe), zhe.size(), "/Differences [127 /uni3000]");
  interp_test::Session s(spec);
  ASSERT_TRUE(s.ok());
  s.run_text("BT /F1 20 Tf 10 10 Td (~\\177~) Tj ET");
  auto font = font_of(s);
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->fallback_wanted);
  EXPECT_EQ(font->fallback_typeface, nullptr);
  EXPECT_EQ(s.interp->stats.glyphs_drawn, 2);
  EXPECT_EQ(s.interp->stats.glyphs_missing, 0);
  EXPECT_DOUBLE_EQ(font->widths[127], 900);
}

}  // namespace
