// The picker's colour models against their edge cases and against Little CMS, the colour text
// helpers the program shares, and the tool keys.
#include <lcms2.h>

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/colorpick/colour.h"
#include "app/colorpick/colour_text.h"
#include "app/shell/tool_keys.h"

namespace {

using colorpick::Lab;
using colorpick::Rgb;

// Checks the colour conversions in three ways: fixed numbers at the edges of each model, round
// trips over seeded random colours, and a comparison with Little CMS as a second implementation.
// The LittleCms class holds a forward and a backward transform for that comparison, and expect_rgb
// compares channel by channel with a tolerance meant for doubles. The last two tests turn to the
// veloui helpers, which answer unreadable input with an empty text, black or null.
void expect_rgb(const Rgb& c, double r, double g, double b, double tol = 1e-9) {
  EXPECT_NEAR(c.r, r, tol);
  EXPECT_NEAR(c.g, g, tol);
  EXPECT_NEAR(c.b, b, tol);
}

// Little CMS in doubles: sRGB and its inverse against Lab relative to D50.
class LittleCms {
 public:
  LittleCms() {
    srgb_ = cmsCreate_sRGBProfile();
    lab_ = cmsCreateLab4Profile(cmsD50_xyY());
    // NOOPTIMIZE keeps Little CMS from swapping the pipeline for a faster, less exact one, which
    // would blur the comparison; NOCACHE turns off reuse of the previous pixel's result.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    to_lab_ = cmsCreateTransform(srgb_, TYPE_RGB_DBL, lab_, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    to_rgb_ = cmsCreateTransform(lab_, TYPE_Lab_DBL, srgb_, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
  }
  ~LittleCms() {
    cmsDeleteTransform(to_lab_);
    cmsDeleteTransform(to_rgb_);
    cmsCloseProfile(srgb_);
    cmsCloseProfile(lab_);
  }
  // Creating a transform yields null on failure, so the test asserts this before it converts
  // anything.
  bool ready() const { return to_lab_ && to_rgb_; }
  cmsCIELab lab(const Rgb& c) const {
    const double in[3] = {c.r, c.g, c.b};
    cmsCIELab out{};
    cmsDoTransform(to_lab_, in, &out, 1);
    return out;
  }
  Rgb rgb(double L, double a, double b) const {
    const cmsCIELab in{L, a, b};
    double out[3];
    cmsDoTransform(to_rgb_, &in, out, 1);
    return Rgb{out[0], out[1], out[2]};
  }

 private:
  cmsHPROFILE srgb_, lab_;
  cmsHTRANSFORM to_lab_, to_rgb_;
};

TEST(ColourModels, EdgeCasesOfTheConversions) {
  Lab white = colorpick::rgb_to_lab(Rgb{1, 1, 1});
  EXPECT_NEAR(white.L, 100, 1e-3);
  EXPECT_NEAR(white.a, 0, 1e-3);
  EXPECT_NEAR(white.b, 0, 1e-3);
  EXPECT_NEAR(colorpick::lab_to_lch(white).C, 0, 1e-3);
  const Lab black = colorpick::rgb_to_lab(Rgb{0, 0, 0});
  EXPECT_NEAR(black.L, 0, 1e-9);
  const Lab grey = colorpick::rgb_to_lab(Rgb{0.5, 0.5, 0.5});
  EXPECT_NEAR(grey.L, 53.389, 1e-3);
  EXPECT_NEAR(grey.a, 0, 1e-3);
  EXPECT_NEAR(grey.b, 0, 1e-3);
  const Lab red = colorpick::rgb_to_lab(Rgb{1, 0, 0});
  EXPECT_NEAR(red.L, 54.2917, 1e-3);
  EXPECT_NEAR(red.a, 80.8125, 1e-3);
  EXPECT_NEAR(red.b, 69.8850, 1e-3);
  EXPECT_EQ(colorpick::round_half_away(red.L), 54);
  EXPECT_EQ(colorpick::round_half_away(red.a), 81);
  EXPECT_EQ(colorpick::round_half_away(red.b), 70);
  // C is the length of (a, b), sqrt(80.8125² + 69.885²) = 106.84, and H its angle, 40.85 degrees;
  // they round to 107 and 41.
  const colorpick::Lch red_lch = colorpick::lab_to_lch(red);
  EXPECT_EQ(colorpick::round_half_away(red_lch.C), 107);
  EXPECT_EQ(colorpick::round_half_away(red_lch.H), 41);
  const double blue_chroma = colorpick::lab_to_lch(colorpick::rgb_to_lab(Rgb{0, 0, 1})).C;
  EXPECT_NEAR(blue_chroma, 131.2, 0.05);
  EXPECT_LT(blue_chroma, 132);
  // This Lab colour lies outside sRGB, so the channels are clamped to 0..1 and come out as pure
  // red.
  expect_rgb(colorpick::lab_to_rgb(50, 100, 100), 1, 0, 0);

  // Starting at -1 tells a written 0 from an output that was left untouched.
  double h = -1, s = -1, v = -1;
  colorpick::rgb_to_hsv(Rgb{0.3, 0.3, 0.3}, &h, &s, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  // Outputs the caller doesn't need may be null.
  colorpick::rgb_to_hsv(Rgb{0, 0, 0}, nullptr, nullptr, &v);
  EXPECT_EQ(v, 0);
  const Rgb at0 = colorpick::hsv_to_rgb(0, 0.7, 0.8);
  for (double hue : {360.0, 720.0, -360.0}) EXPECT_EQ(colorpick::hsv_to_rgb(hue, 0.7, 0.8), at0) << hue;
  // -30 lies in sector 5: (v, p, q) with q = v(1 - f s), f = 0.5.
  expect_rgb(colorpick::hsv_to_rgb(-30, 1, 1), 1, 0, 0.5);

  // Black is the special case: the usual formula divides by 1 - k, which is 0 here. The other inks
  // are expected to be 0, not NaN.
  const colorpick::Cmyk k = colorpick::rgb_to_cmyk(Rgb{0, 0, 0});
  EXPECT_EQ(k.k, 100);
  EXPECT_EQ(k.c + k.m + k.y, 0);
  const colorpick::Cmyk w = colorpick::rgb_to_cmyk(Rgb{1, 1, 1});
  EXPECT_EQ(w.c + w.m + w.y + w.k, 0);
  // Inks are percentages rounded to one decimal before use, 12.34 to 12.3 and 12.35 to 12.4, then
  // held to 0..100.
  EXPECT_EQ(colorpick::cmyk_to_rgb(12.34, 0, 0, 0), colorpick::cmyk_to_rgb(12.3, 0, 0, 0));
  EXPECT_EQ(colorpick::cmyk_to_rgb(12.35, 0, 0, 0), colorpick::cmyk_to_rgb(12.4, 0, 0, 0));
  EXPECT_EQ(colorpick::cmyk_to_rgb(150, -5, 0, 0), colorpick::cmyk_to_rgb(100, 0, 0, 0));

  // 0.5 * 255 = 127.5 rounds up to 128, which is 0x80.
  EXPECT_EQ(colorpick::rgb_to_argb(Rgb{0.5, 0.5, 0.5}), 0xFF808080u);
  EXPECT_EQ(colorpick::round_half_away(2.5), 3);
  EXPECT_EQ(colorpick::round_half_away(-2.5), -3);
  EXPECT_EQ(colorpick::round_half_away(std::nan("")), 0);
  // 255 * 0.25 = 63.75 rounds to 64, or 0x40. In the next check the factor 7 counts as 1, so the
  // alpha stays 0x80 instead of growing to 0xFF.
  EXPECT_EQ(colorpick::scale_alpha(0xFF102030u, 0.25), 0x40102030u);
  EXPECT_EQ(colorpick::scale_alpha(0x80102030u, 7), 0x80102030u);
}

TEST(ColourModels, HexTextReadsAndNormalisesByTheRules) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  // Whitespace is dropped anywhere in the text, three digits are doubled one by one, and a wrong
  // length or a non-hex character gives an empty result.
  for (const Case& c : {Case{" #a1b2c3 ", "A1B2C3"}, Case{"a1b", "AA11BB"}, Case{"#12", ""}, Case{"#GGG", ""},
                        Case{"a1 b2 c3", "A1B2C3"}, Case{"\t#FF\n88\r00", "FF8800"}, Case{"1234567", ""}, Case{"", ""}})
    EXPECT_EQ(colorpick::normalize_hex(c.text), c.normalized) << c.text;

  Rgb a, b;
  ASSERT_TRUE(colorpick::parse_hex("#abc", &a));
  ASSERT_TRUE(colorpick::parse_hex("#AABBCC", &b));
  EXPECT_EQ(a, b);
  // parse_hex is looser than normalize_hex about length: it reads the first six digits of eight or
  // nine, while normalize_hex rejects seven.
  ASSERT_TRUE(colorpick::parse_hex("12345678", &a));
  EXPECT_EQ(colorpick::rgb_to_argb(a), 0xFF123456u);
  ASSERT_TRUE(colorpick::parse_hex("123456789", &b));
  EXPECT_EQ(a, b);
  for (const char* bad : {"#1234", "##abc", "", "#", "12x456", "1", "12345"})
    EXPECT_FALSE(colorpick::parse_hex(bad, nullptr)) << bad;
  EXPECT_EQ(colorpick::format_hex(Rgb{1, 0.5, 0}), "#FF8000");
}

// 1,000 seeded colours: the picker's Lab agrees with Little CMS's (in doubles) within 0.05 dE,
// and Lab back to sRGB agrees within half a step of a byte.
TEST(ColourModels, LabAgreesWithLittleCms) {
  LittleCms cms;
  ASSERT_TRUE(cms.ready());
  // The fixed seed makes a failure repeatable. The standard fixes the engine's sequence but not
  // the distribution's, so another standard library may test other colours.
  std::mt19937 random(20240601);
  std::uniform_real_distribution<double> unit(0, 1);
  double worst = 0, worst_back = 0;
  for (int i = 0; i < 1000; ++i) {
    const Rgb c{unit(random), unit(random), unit(random)};
    const Lab ours = colorpick::rgb_to_lab(c);
    const cmsCIELab theirs = cms.lab(c);
    // Delta E here is the plain Euclidean distance between the two Lab points.
    const double de = std::sqrt((ours.L - theirs.L) * (ours.L - theirs.L) + (ours.a - theirs.a) * (ours.a - theirs.a) +
                                (ours.b - theirs.b) * (ours.b - theirs.b));
    worst = std::max(worst, de);
    EXPECT_LT(de, 0.05) << c.r << " " << c.g << " " << c.b;
    // Both inverses start from Little CMS's Lab, so a difference in the forward direction can't
    // leak into this check.
    const Rgb back = colorpick::lab_to_rgb(theirs.L, theirs.a, theirs.b);
    const Rgb ref = cms.rgb(theirs.L, theirs.a, theirs.b);
    worst_back = std::max({worst_back, std::fabs(back.r - ref.r), std::fabs(back.g - ref.g), std::fabs(back.b - ref.b)});
  }
  EXPECT_LT(worst_back, 0.5 / 255);
  RecordProperty("worst_delta_e", std::to_string(worst));
}

TEST(ColourModels, HsvAndHslRoundTripAndLchIsLab) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 500; ++i) {
    const Rgb c{unit(random), unit(random), unit(random)};
    double h, s, v;
    colorpick::rgb_to_hsv(c, &h, &s, &v);
    expect_rgb(colorpick::hsv_to_rgb(h, s, v), c.r, c.g, c.b, 1e-12);
    const Lab lab = colorpick::rgb_to_lab(c);
    const colorpick::Lch lch = colorpick::lab_to_lch(lab);
    const Lab again = colorpick::lch_to_lab(lch.L, lch.C, lch.H);
    EXPECT_NEAR(again.a, lab.a, 1e-9);
    EXPECT_NEAR(again.b, lab.b, 1e-9);
    // The hue range is half open: a full turn must come back as 0, not 360.
    EXPECT_GE(lch.H, 0);
    EXPECT_LT(lch.H, 360);
  }
  // HSL: the Universe's row 0 of red and pure primaries.
  expect_rgb(colorpick::hsl_to_rgb(0, 1, 0.5), 1, 0, 0);
  expect_rgb(colorpick::hsl_to_rgb(120, 1, 0.5), 0, 1, 0);
  expect_rgb(colorpick::hsl_to_rgb(-120, 1, 0.5), 0, 0, 1);
  // The chroma is (1 - |2 * 0.92 - 1|) * 0.62 = 0.0992; half of it either side of 0.92 gives
  // 0.9696 and 0.8704.
  expect_rgb(colorpick::hsl_to_rgb(0, 0.62, 0.92), 0.9696, 0.8704, 0.8704, 1e-9);
}

TEST(ColourText, TheProgramsHexAndCmykHelpers) {
  for (auto [text, want] : {std::pair{"#a1f", "AA11FF"}, std::pair{" 12 34 56 ", "123456"}, std::pair{"#12345", ""},
                            std::pair{"12G456", ""}, std::pair{"", ""}})
    EXPECT_EQ(veloui::normalize_hex_color(text), want) << text;
  expect_rgb(veloui::rgb_from_hex("#F00"), 1, 0, 0);
  // Eight digits are accepted and the last two ignored, so the result is plain red.
  expect_rgb(veloui::rgb_from_hex("FF000080"), 1, 0, 0);
  expect_rgb(veloui::rgb_from_hex("#00FF00"), 0, 1, 0);
  expect_rgb(veloui::rgb_from_hex("zz"), 0, 0, 0);
  expect_rgb(veloui::rgb_from_hex("FFFFFFFFFFFFFFFFFFFF"), 1, 1, 1);  // saturates
  expect_rgb(veloui::rgb_from_hex("# 8 0 4 0 2 0"), 0x80 / 255.0, 0x40 / 255.0, 0x20 / 255.0);
  expect_rgb(veloui::cmyk_percent_to_rgb(0, 0, 0, 100), 0, 0, 0);
  expect_rgb(veloui::cmyk_percent_to_rgb(100, 0, 0, 0), 0, 1, 1);
  expect_rgb(veloui::cmyk_percent_to_rgb(250, -10, 0, 0), 0, 1, 1);
  double r = -1, g = -1, b = -1;
  for (int pass = 0; pass < 2; ++pass) {  // a miss, then the cached entry
    veloui::cmyk_to_rgb_cached(0.1234, 0.5, 0.0, 0.2, &r, &g, &b);
    // The cached version takes fractions, not percentages, and rounds them to thousandths: 0.1234
    // becomes 0.123, so r is 0.877 * 0.8 = 0.7016 on both passes.
    EXPECT_DOUBLE_EQ(r, (1 - 0.123) * 0.8);
    EXPECT_DOUBLE_EQ(g, 0.5 * 0.8);
    EXPECT_DOUBLE_EQ(b, 0.8);
  }
  // Runs many different inks through the cache. The last, 4999 / 5000 = 0.9998, rounds to 1.000
  // and leaves r at 0; the tolerance allows one rounding step.
  for (int i = 0; i < 5000; ++i) veloui::cmyk_to_rgb_cached(i / 5000.0, 0, 0, 0, &r, nullptr, nullptr);
  EXPECT_NEAR(r, 1 - 1.0, 1.0 / 1000 + 1e-12);
}

TEST(ToolKeys, LettersAndDigitsNameTheirTools) {
  struct Case {
    std::uint32_t code;
    const char* tool;
  };
  // Letters match in either case, and a key without a tool gives null. 'A' + 32 + 26 is 123, the
  // code just past 'z', so it checks the end of the letter range.
  for (const Case& c : {Case{'v', "select"}, Case{'V', "select"}, Case{'R', "rect"}, Case{'\\', "line"},
                        Case{'9', "eyedropper"}, Case{'n', "ellipse"}, Case{'q', "fhpath"}, Case{'0', nullptr},
                        Case{'x', nullptr}, Case{123, nullptr}, Case{'A' + 32 + 26, nullptr}}) {
    const char* got = veloui::tool_for_shortcut_key(c.code);
    if (c.tool)
      EXPECT_STREQ(got, c.tool) << c.code;
    else
      EXPECT_EQ(got, nullptr) << c.code;
  }
}

}  // namespace
