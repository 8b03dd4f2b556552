// Kinds, sources and inks: the stored keys and names, the single-colour verdict and the
// recolouring of pictures made here in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "app/signatures/inks.h"
#include "app/signatures/names.h"
#include "app/signatures/photo_image.h"
#include "foundation/translations.h"

namespace {

using veloui::SignatureAssetKind;
using veloui::SignatureInk;
using veloui::SignatureSource;

// A premultiplied picture of `w` x `h`, every pixel set by `paint(x, y)` to unpremultiplied
// R, G, B, A.
template <typename Paint>
std::string picture_png(int w, int h, Paint paint) {
  // The pixels are R, G, B, A bytes with no row padding, so pixel (x, y) starts at (y * w + x) *
  // 4.
  veloui::PhotoImage img;
  img.width = w;
  img.height = h;
  // The cast widens the first factor, so the whole product is worked out in std::size_t and not in
  // int.
  img.pixels.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<int, 4> c = paint(x, y);
      std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 4;
      // Adding 127 before the division rounds to the nearest level: red 250 at alpha 128 gives
      // (32000 + 127) / 255 = 125. A pixel with alpha 0 loses its colour here, whatever `paint`
      // returned.
      for (int i = 0; i < 3; ++i) p[i] = std::uint8_t((c[std::size_t(i)] * c[3] + 127) / 255);
      p[3] = std::uint8_t(c[3]);
    }
  std::string png;
  // An ASSERT macro returns without a value and would not compile in a function that returns a
  // string. A failed encoding therefore marks the test as failed, and the caller still gets
  // whatever `png` holds.
  EXPECT_TRUE(veloui::photo_image_to_png(img, &png));
  return png;
}

// Kinds 5 and -1 lie outside the three named ones and must read as a plain signature in all four
// lookups, so a stray number still has a name, a key and a width.
TEST(SignatureNames, KindsAndSourcesKeepTheirKeysAndWidths) {
  const struct {
    int kind;
    const char* display;
    const char* plural;
    const char* key;
    double width;
  } kinds[] = {{0, "Signature", "Signatures", "signature", 160},
               {1, "Initials", "Initials", "initials", 44},
               {2, "Signer Profile", "Signer Profiles", "profile", 180},
               {5, "Signature", "Signatures", "signature", 160},
               {-1, "Signature", "Signatures", "signature", 160}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(veloui::kind_display_name(SignatureAssetKind(k.kind)), k.display);
    EXPECT_EQ(veloui::kind_plural_name(SignatureAssetKind(k.kind)), k.plural);
    EXPECT_EQ(veloui::kind_key(SignatureAssetKind(k.kind)), k.key);
    // The widths are whole numbers, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(veloui::kind_default_width(SignatureAssetKind(k.kind)), k.width);
  }
  const struct {
    const char* key;
    SignatureSource source;
  } sources[] = {{"drawn", SignatureSource::drawn},     {"Drawn", SignatureSource::unknown},
                 {"typed", SignatureSource::typed},     {"photo", SignatureSource::photo},
                 {"imported", SignatureSource::imported}, {"unknown", SignatureSource::unknown},
                 {"", SignatureSource::unknown},        {"imported ", SignatureSource::unknown}};
  // The match is exact: "Drawn" with a capital and "imported " with a trailing space both give
  // unknown, as the empty key does.
  for (const auto& s : sources) EXPECT_EQ(veloui::source_from_key(s.key), s.source) << s.key;
  EXPECT_EQ(veloui::source_key(SignatureSource::imported), "imported");
  // A value outside the enum is written as "unknown", and that key reads back as
  // SignatureSource::unknown.
  EXPECT_EQ(veloui::source_key(SignatureSource(9)), "unknown");
  EXPECT_EQ(veloui::source_key(SignatureSource::unknown), "unknown");
}

TEST(SignatureNames, DisplayNamesFollowTheLanguageAndKeysDoNot) {
  // The language is shared by the whole process. The German values are collected first and English
  // is set again before the first expectation, because the other tests here compare against
  // English names.
  veloui::set_ui_language("de");
  const std::string german = veloui::kind_display_name(SignatureAssetKind::profile);
  const std::string key = veloui::kind_key(SignatureAssetKind::profile);
  const char* translated = veloui::tr_lookup("Signer Profile");
  veloui::set_ui_language("en");
  EXPECT_EQ(key, "profile");
  // tr_lookup gives null when the catalogue has no entry for the text. The two German checks are
  // then skipped, while the key and the English name are still checked.
  if (translated) {
    EXPECT_EQ(german, translated);
    EXPECT_NE(german, "Signer Profile");
  }
  EXPECT_EQ(veloui::kind_display_name(SignatureAssetKind::profile), "Signer Profile");
}

// The colours are packed as 0xAARRGGBB with full alpha: blue, 0xFF17338C, is red 23, green 51,
// blue 140.
TEST(SignatureInks, TableColoursAndOutOfRangeValues) {
  const struct {
    int ink;
    const char* name;
    const char* key;
    std::uint32_t argb;
  } inks[] = {{1, "Black", "black", 0xFF14141A}, {2, "Blue", "blue", 0xFF17338C}, {3, "Dark Red", "darkRed", 0xFF7A121A}};
  for (const auto& i : inks) {
    std::uint32_t argb = 0;
    EXPECT_TRUE(veloui::ink_colour(SignatureInk(i.ink), &argb));
    EXPECT_EQ(argb, i.argb) << i.name;
    EXPECT_EQ(veloui::ink_display_name(SignatureInk(i.ink)), i.name);
    EXPECT_EQ(veloui::ink_key(SignatureInk(i.ink)), i.key);
  }
  // The original ink means no recolouring, so it has no colour to give: the call returns false,
  // and the marker value shows that the output was not written.
  std::uint32_t untouched = 0x12345678;
  EXPECT_FALSE(veloui::ink_colour(SignatureInk::original, &untouched));
  EXPECT_EQ(untouched, 0x12345678u);
  EXPECT_FALSE(veloui::ink_colour(SignatureInk(7), &untouched));
  // Values beyond either end of the enum fall back to the original ink, in the key as well as in
  // the display name.
  EXPECT_EQ(veloui::ink_key(SignatureInk(7)), "original");
  EXPECT_EQ(veloui::ink_display_name(SignatureInk(-3)), "Original");
}

// The verdict is 1 for a single colour, 0 for more than one, and -1 when there is nothing to
// judge.
TEST(SignatureInks, SingleColourVerdicts) {
  // Black ink whose every 50th pixel carries a blue fringe (2 % of the opaque ones).
  const std::string fringe = picture_png(100, 20, [](int x, int y) -> std::array<int, 4> {
    // y * 100 + x numbers the pixels row by row, so the fringe falls on columns 0 and 50 of each
    // row: 40 of the 2000 pixels.
    return (y * 100 + x) % 50 == 0 ? std::array<int, 4>{40, 60, 220, 255} : std::array<int, 4>{12, 12, 14, 255};
  });
  const std::string blue = picture_png(60, 20, [](int x, int) -> std::array<int, 4> {
    // Red climbs from 20 to 59 over the opaque columns, so the shade varies while blue stays
    // dominant. The last 20 columns are clear and must not count as a second colour.
    return x < 40 ? std::array<int, 4>{20 + x, 50, 170, 255} : std::array<int, 4>{0, 0, 0, 0};
  });
  // Red and blue in equal amounts: their hues cancel.
  const std::string stamp_and_pen = picture_png(40, 20, [](int x, int) -> std::array<int, 4> {
    return x < 20 ? std::array<int, 4>{200, 20, 20, 255} : std::array<int, 4>{20, 40, 200, 255};
  });
  const std::string clear = picture_png(10, 10, [](int, int) { return std::array<int, 4>{0, 0, 0, 0}; });
  // Faint pixels (alpha 64 and below) do not count as opaque.
  const std::string faint = picture_png(10, 10, [](int, int) { return std::array<int, 4>{200, 0, 0, 64}; });
  EXPECT_EQ(veloui::signature_single_colour(fringe), 1);
  EXPECT_EQ(veloui::signature_single_colour(blue), 1);
  EXPECT_EQ(veloui::signature_single_colour(stamp_and_pen), 0);
  // Two different causes share -1: a picture that decodes but has no opaque pixel, and bytes that
  // do not decode, the empty string included.
  EXPECT_EQ(veloui::signature_single_colour(clear), -1);
  EXPECT_EQ(veloui::signature_single_colour(faint), -1);
  EXPECT_EQ(veloui::signature_single_colour("not a picture"), -1);
  EXPECT_EQ(veloui::signature_single_colour(""), -1);
}

TEST(SignatureInks, RecolouringKeepsAlphaAndStaysPremultiplied) {
  const std::string half = picture_png(2, 1, [](int x, int) -> std::array<int, 4> {
    return x == 0 ? std::array<int, 4>{250, 10, 10, 128} : std::array<int, 4>{0, 0, 0, 0};
  });
  std::uint32_t blue = 0;
  ASSERT_TRUE(veloui::ink_colour(SignatureInk::blue, &blue));
  std::string png;
  ASSERT_TRUE(veloui::recolour_png(half, blue, &png));
  veloui::PhotoImage out;
  ASSERT_TRUE(veloui::decode_rgba(png, &out));
  // The 2 x 1 picture has 4 bytes a pixel. A fatal check is needed because the lines below index
  // up to byte 7.
  ASSERT_EQ(out.pixels.size(), 8u);
  // 128/255 of (23, 51, 140), truncated. The PNG stores straight colour, so the decode may land
  // one level off the premultiplied bytes.
  EXPECT_NEAR(out.pixels[0], 11, 1);
  EXPECT_NEAR(out.pixels[1], 25, 1);
  EXPECT_NEAR(out.pixels[2], 70, 1);
  // Alpha is compared exactly, since recolouring must not change it and PNG stores it as it is.
  // Byte 7 is the alpha of the clear pixel, which must not pick up any ink.
  EXPECT_EQ(out.pixels[3], 128);
  EXPECT_EQ(out.pixels[7], 0);
  std::string untouched = "keep";
  const std::string clear = picture_png(4, 4, [](int, int) { return std::array<int, 4>{0, 0, 0, 0}; });
  // A picture with no visible pixel is refused just as undecodable bytes are, and neither refusal
  // may touch the output string.
  EXPECT_FALSE(veloui::recolour_png(clear, blue, &untouched));
  EXPECT_FALSE(veloui::recolour_png("garbage", blue, &untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST(SignatureInks, RefusalSentences) {
  // The first argument is the verdict of signature_single_colour. An empty sentence means that
  // recolouring is allowed, and that takes a verdict of 1 with the flag off.
  EXPECT_EQ(veloui::recolour_refusal(1, false), "");
  EXPECT_NE(veloui::recolour_refusal(1, true).find("vector PDF"), std::string::npos);
  EXPECT_NE(veloui::recolour_refusal(0, false).find("not a single colour"), std::string::npos);
  EXPECT_EQ(veloui::recolour_refusal(-1, false),
            "This signature's pixels could not be read, so whether recolouring it would be honest is not known.");
  // With the flag set, the unreadable verdict and the mixed one share one sentence, unlike the
  // separate ones they get without it.
  EXPECT_EQ(veloui::recolour_refusal(-1, true), veloui::recolour_refusal(0, true));
}

}  // namespace
