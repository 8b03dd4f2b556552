// The drawing kit: its faces against fontconfig's own answers, the font caches, the fallback,
// text placement by ink on a raster, wrapping, the ellipsis, colours and shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/palettes/kit.h"
#include "common/shell.h"
#include "platform/gfx/surface.h"

namespace {

using veloui::measure_text;

std::string fc_answer(const std::string& args) {
  int status = -1;
  std::string out = testshell::capture("fc-match -f '%{family[0]}' " + args + " 2>/dev/null", &status);
  return status == 0 ? out : std::string();
}

// Columns and rows holding ink (any pixel with alpha), as [x0, x1) and [y0, y1). rgba_at packs
// 0xRRGGBBAA.
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Ink ink_of(gfx::RasterSurface& s) {
  Ink ink;
  const std::uint8_t* p = s.pixels();
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (p[std::size_t(y) * s.stride() + std::size_t(x) * 4 + 3] != 0) {
        ink.x0 = std::min(ink.x0, x);
        ink.y0 = std::min(ink.y0, y);
        ink.x1 = std::max(ink.x1, x + 1);
        ink.y1 = std::max(ink.y1, y + 1);
      }
  return ink;
}

TEST(PaletteKit, FacesAreTheGenericAliasesFontconfigNames) {
  if (!testshell::tool_exists("fc-match")) GTEST_SKIP() << "fc-match is not installed";
  const gfx::TypefacePtr sans = veloui::palette_typeface(false, false, false);
  const gfx::TypefacePtr mono = veloui::palette_typeface(true, false, false);
  const gfx::TypefacePtr bold = veloui::palette_typeface(false, true, false);
  ASSERT_TRUE(sans && mono && bold);
  EXPECT_EQ(sans->family_name(), fc_answer("sans-serif"));
  EXPECT_EQ(mono->family_name(), fc_answer("monospace"));
  EXPECT_EQ(bold->family_name(), fc_answer("'sans-serif:weight=180'"));
  EXPECT_NE(bold.get(), sans.get());
  // Asked again: the same cached face.
  EXPECT_EQ(veloui::palette_typeface(true, false, false).get(), mono.get());
}

TEST(PaletteKit, SizesWithinATenthOfAPixelShareAFont) {
  const veloui::PaletteFont a = veloui::palette_base_font(11, 1.0, false, false, false);
  const veloui::PaletteFont b = veloui::palette_base_font(11, 1.004, false, false, false);
  const veloui::PaletteFont c = veloui::palette_base_font(11, 1.01, false, false, false);
  ASSERT_TRUE(a.typeface);
  EXPECT_EQ(a, b);
  EXPECT_DOUBLE_EQ(a.pixel_size, 11.0);
  EXPECT_DOUBLE_EQ(c.pixel_size, 11.1);
  // Sizes the cache cannot hold measure nothing and do not crash.
  for (double size : {std::nan(""), -4.0, 0.0, 1e300})
    EXPECT_TRUE(std::isfinite(measure_text("abc", size, 1.0))) << size;
}

TEST(PaletteKit, TheFirstUncoveredCharacterChoosesTheFallbackFace) {
  if (!testshell::tool_exists("fc-list")) GTEST_SKIP() << "fc-list is not installed";
  const veloui::PaletteFont base = veloui::palette_base_font(12, 1.0, false, false, false);
  ASSERT_TRUE(base.typeface);
  // A Material Icons glyph (private use area), which the sans-serif face lacks.
  const std::string icon = "\xEE\xA2\xB8";  // U+E8B8
  ASSERT_EQ(base.typeface->glyph_for_char(0xE8B8), 0);
  const veloui::PaletteFont alone = veloui::palette_font(icon, 12, 1.0, false, false, false);
  ASSERT_TRUE(alone.typeface);
  EXPECT_NE(alone.typeface->glyph_for_char(0xE8B8), 0);
  int status = -1;
  const std::string covering = testshell::capture("fc-list ':charset=e8b8' family", &status);
  EXPECT_NE(covering.find(alone.typeface->family_name()), std::string::npos) << covering;
  // Mixed with Latin text, the whole text takes that face; control characters never decide.
  EXPECT_EQ(veloui::palette_font("Settings " + icon, 12, 1.0, false, false, false), alone);
  EXPECT_EQ(veloui::palette_font("a\tb\x01", 12, 1.0, false, false, false), base);
  // A character no face covers keeps the base font, every time.
  const std::string nowhere = "x\xF0\xAF\xBF\xBD";  // U+2FFFD
  EXPECT_EQ(veloui::palette_font(nowhere, 12, 1.0, false, false, false), base);
  EXPECT_EQ(veloui::palette_font(nowhere, 12, 1.0, false, false, false), base);
  // Broken bytes are stepped over.
  EXPECT_EQ(veloui::palette_font("\x80\xFF\xC3", 12, 1.0, false, false, false), base);
}

TEST(PaletteKit, AlignmentPutsTheInkWhereItSays) {
  const std::string text = "Hamburgefonstiv";
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    const double w = measure_text(text, 12, scale);
    ASSERT_GT(w, 40);
    struct Case {
      int align;
      double left, right;  // where the ink may start and end, DIPs
    };
    for (const Case& c : {Case{0, 150, 150 + w}, Case{1, 150 - w / 2, 150 + w / 2}, Case{2, 150 - w, 150}}) {
      SCOPED_TRACE(c.align);
      auto s = gfx::RasterSurface::make(int(300 * scale), int(40 * scale));
      veloui::draw_text(s->canvas(), text, 150, 25, 12, scale, 0xFF000000, c.align);
      const Ink ink = ink_of(*s);
      ASSERT_FALSE(ink.empty());
      // Side bearings are a pixel or two at this size.
      EXPECT_NEAR(ink.x0 / scale, c.left, 2.5);
      EXPECT_NEAR(ink.x1 / scale, c.right, 2.5);
      EXPECT_LE(ink.y1 / scale, 25 + 4);  // baseline at 25: descenders only below it
    }
  }
  // Empty text draws nothing.
  auto s = gfx::RasterSurface::make(50, 50);
  veloui::draw_text(s->canvas(), "", 10, 20, 12, 1.0, 0xFF000000);
  EXPECT_TRUE(ink_of(*s).empty());
}

TEST(PaletteKit, WrappingCases) {
  const double scale = 1.25;
  const double hello = measure_text("hello", 11, scale), both = measure_text("hello world", 11, scale);
  const double world = std::max(hello, measure_text("world", 11, scale));
  const double one = measure_text("m", 11, scale);
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"two words, room for one", "hello world", (hello + both) / 2, {"hello", "world"}},
      {"both fit", "hello world", both + 1, {"hello world"}},
      {"trailing spaces never end a line", "hello    world   ", world + 1, {"hello", "world"}},
      {"one char, two line feeds, one char", "a\n\nb", 100, {"a", "", "b"}},
      {"a final line feed ends with an empty line", "abc\n", 100, {"abc", ""}},
      {"empty text", "", 100, {""}},
      {"a word wider than the width", "mmmmmm", one * 2 + 0.01, {"mm", "mm", "mm"}},
      {"narrower than one character", "mmm", 1, {"m", "m", "m"}},
      {"never splits a character", "\xC3\xA9\xC3\xA9\xC3\xA9", measure_text("\xC3\xA9", 11, scale) + 0.01,
       {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(veloui::wrap_text(c.text, c.width, 11, scale), c.lines) << c.name;
  // Every piece of a long word is as long as fits.
  const std::string word(40, 'w');
  const double width = measure_text("wwwww", 11, scale) + 0.5;
  const std::vector<std::string> pieces = veloui::wrap_text(word, width, 11, scale);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    joined += pieces[i];
    EXPECT_LE(measure_text(pieces[i], 11, scale), width);
    if (i + 1 < pieces.size()) {
      EXPECT_GT(measure_text(pieces[i] + "w", 11, scale), width);
    }
  }
  EXPECT_EQ(joined, word);
}

TEST(PaletteKit, WrappedTextHeightAndFirstBaseline) {
  const std::string text = "one\ntwo\nthree";
  EXPECT_DOUBLE_EQ(veloui::wrapped_text_height(text, 200, 16, 10, 1.0), 48);
  auto s = gfx::RasterSurface::make(200, 100);
  EXPECT_DOUBLE_EQ(veloui::draw_wrapped_text(s->canvas(), text, 0, 20, 200, 16, 10, 1.0, 0xFF000000), 48);
  // The first baseline is at 20 + 8 + 3.5; the last line's ink ends near 20 + 32 + 11.5.
  const Ink ink = ink_of(*s);
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR(ink.y1, 20 + 32 + 8 + 3.5, 1.5);
  EXPECT_LT(ink.y0, 20 + 8 + 3.5);
}

TEST(PaletteKit, Ellipsis) {
  const double scale = 1.0;
  const std::string dots = "\xE2\x80\xA6";
  const double two = measure_text("ab" + dots, 10, scale);
  EXPECT_EQ(veloui::ellipsize_text("abcde", two + 0.01, 10, scale), "ab" + dots);
  EXPECT_EQ(veloui::ellipsize_text("abcde", 1000, 10, scale), "abcde");
  EXPECT_EQ(veloui::ellipsize_text("abcde", 0.5, 10, scale), dots);
  // Japanese text (three bytes a character) is cut at characters.
  const std::string ja = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99";
  for (double w : {5.0, 12.0, 20.0, 30.0}) {
    const std::string cut = veloui::ellipsize_text(ja, w, 10, scale);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), dots);
    EXPECT_EQ((cut.size() - 3) % 3, 0u) << w;
  }
}

TEST(PaletteKit, ColoursAndShapes) {
  EXPECT_EQ(veloui::dim_color(0xFF1A1A1A, 40, false) >> 24, 0x66u);
  EXPECT_EQ(veloui::dim_color(0xFF505050, 35, true), 0x59505050u);
  EXPECT_EQ(veloui::dim_color(0xFF505050, 35, false), 0x59505050u);  // 89.25
  EXPECT_EQ(veloui::dim_color(0x80FFFFFF, 35, true), 0x2DFFFFFFu);    // 44.8
  EXPECT_EQ(veloui::dim_color(0x80FFFFFF, 35, false), 0x2CFFFFFFu);
  EXPECT_EQ(veloui::scale_alpha(0xFF007AFF, 0.25), 0x40007AFFu);
  EXPECT_EQ(veloui::scale_alpha(0xFF007AFF, 2), 0xFF007AFFu);
  EXPECT_EQ(veloui::scale_alpha(0xFF007AFF, -1), 0x00007AFFu);
  EXPECT_EQ(veloui::palette_accent_color(true), 0xFF0A84FFu);
  EXPECT_EQ(veloui::palette_accent_color(false), 0xFF007AFFu);

  auto s = gfx::RasterSurface::make(60, 60);
  veloui::draw_round_rect(s->canvas(), 1.0, 5, 5, 40, 30, 4, 0, 0);
  EXPECT_TRUE(ink_of(*s).empty());
  veloui::draw_round_rect(s->canvas(), 1.0, 5, 5, 40, 30, 4, 0xFF00FF00, 0);
  const Ink box = ink_of(*s);
  EXPECT_EQ(box.x0, 5);
  EXPECT_EQ(box.x1, 45);
  // Rounded: the corner pixel stays clear, the middle of an edge is full.
  EXPECT_EQ(s->rgba_at(5, 5) & 0xFF, 0u);
  EXPECT_EQ(s->rgba_at(25, 5) & 0xFF, 0xFFu);

  // The arrow head: size wide, 0.72 x size high, centred.
  auto t = gfx::RasterSurface::make(100, 100);
  veloui::draw_triangle(t->canvas(), 2.0, 25, 25, 10, true, 0xFF000000);
  const Ink tri = ink_of(*t);
  EXPECT_NEAR(tri.x0, 40, 1);
  EXPECT_NEAR(tri.x1, 60, 1);
  EXPECT_NEAR(tri.y0, 50 - 7.2, 1);
  EXPECT_NEAR(tri.y1, 50 + 7.2, 1);
  // Pointing up: the top row is narrower than the bottom row.
  EXPECT_EQ(t->rgba_at(41, tri.y0 + 1) & 0xFF, 0u);

  // The warning sign: the bar is a hole in the triangle.
  auto w = gfx::RasterSurface::make(100, 100);
  veloui::draw_warning_icon(w->canvas(), 4.0, 0, 0, 22, 0xFFFF0000);
  EXPECT_EQ(w->rgba_at(44, int(0.48 * 22 * 4)) & 0xFF, 0u);
  EXPECT_EQ(w->rgba_at(30, int(0.85 * 22 * 4)) & 0xFF, 0xFFu);
}

TEST(PaletteKit, NumberFieldAndReportLink) {
  const double label = measure_text("pt", 10, 1.0);
  EXPECT_DOUBLE_EQ(veloui::number_field_width(30, "pt", 1.0, true), 30 + 10 + label + 2 + 13);
  EXPECT_DOUBLE_EQ(veloui::number_field_width(30, nullptr, 1.0, false), 40);
  EXPECT_DOUBLE_EQ(veloui::number_field_width(30, "", 1.0, true), 53);
  const double w = measure_text("Report AI content", 10.5, 1.5, false, true, false);
  ASSERT_GT(w, 0);
  EXPECT_DOUBLE_EQ(veloui::report_ai_link_width(1.5), w + 35);
  EXPECT_DOUBLE_EQ(veloui::report_ai_link_height(), 22);

  // A disabled field's value draws at 40 % alpha: on white its darkest pixel is no darker than
  // 40 % of the ink.
  for (bool enabled : {true, false}) {
    auto s = gfx::RasterSurface::make_white(120, 30);
    veloui::draw_number_field(s->canvas(), 1.0, false, 2, 2, 60, "888", "pt", true, false, false, enabled);
    int darkest = 255;
    for (int y = 6; y < 18; ++y)
      for (int x = 8; x < 30; ++x) darkest = std::min<int>(darkest, int(s->rgba_at(x, y) >> 24));
    if (enabled) {
      EXPECT_LT(darkest, 80);
    } else {
      EXPECT_GT(darkest, 130);
    }
  }
  auto link = gfx::RasterSurface::make(200, 40);
  veloui::draw_report_ai_link(link->canvas(), 1.0, false, 4, 4, true, false);
  EXPECT_FALSE(ink_of(*link).empty());
}

}  // namespace
