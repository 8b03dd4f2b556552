// Finishing page pictures: JPEG over white with its density, TIFF, and render comparison.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/page_images.h"
#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"
#include "platform/gfx/surface.h"

namespace {

// A PNG of RGBA pixels.
std::string png_of(int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> bgra = rgba;
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  std::string out;
  encode_bgra_image(bgra.data(), w, h, true, &out);
  return out;
}

std::vector<std::uint8_t> solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  std::vector<std::uint8_t> p;
  for (int i = 0; i < w * h; ++i) p.insert(p.end(), {r, g, b, a});
  return p;
}

// The JFIF units byte and X and Y densities.
std::array<int, 3> jfif_density(const std::string& jpeg) {
  const std::size_t at = jpeg.find(std::string("JFIF\0", 5));
  if (at == std::string::npos) return {-1, -1, -1};
  auto u16 = [&](std::size_t i) { return (int(std::uint8_t(jpeg[i])) << 8) | std::uint8_t(jpeg[i + 1]); };
  return {std::uint8_t(jpeg[at + 7]), u16(at + 8), u16(at + 10)};
}

}  // namespace

TEST(PageImages, JpegIsTheRasterOverWhite) {
  // Transparent, half-transparent black, opaque red.
  const std::string png = png_of(3, 1, {0, 0, 0, 0, 0, 0, 0, 128, 255, 0, 0, 255});
  const std::string jpeg = velo::flatten_png_to_jpeg(png, 1.0, 0);
  ASSERT_FALSE(jpeg.empty());
  // Encoded at quality 100 from the composited pixels: the same bytes as encoding those.
  const std::uint8_t composited[9] = {255, 255, 255, 127, 127, 127, 255, 0, 0};
  std::string expected;
  ASSERT_TRUE(jpeg_encode_memory(composited, 3, 1, 3, JCS_RGB, 100, &expected));
  EXPECT_EQ(jpeg, expected);
  EXPECT_TRUE(velo::flatten_png_to_jpeg("not a png", 0.9, 72).empty());
}

TEST(PageImages, JpegQualityIsClampedAndRounded) {
  const std::string png = png_of(16, 16, solid(16, 16, 200, 100, 50));
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 256; ++i) rgb.insert(rgb.end(), {200, 100, 50});
  struct Case {
    double quality;
    int encoded;
  } cases[] = {{1.3, 100}, {-1, 0}, {0.755, 76}, {0.5, 50}};
  for (const Case& c : cases) {
    std::string expected;
    ASSERT_TRUE(jpeg_encode_memory(rgb.data(), 16, 16, 3, JCS_RGB, c.encoded, &expected));
    EXPECT_EQ(velo::flatten_png_to_jpeg(png, c.quality, 0), expected) << c.quality;
  }
}

TEST(PageImages, JpegDensityIsWrittenForUsableResolutions) {
  const std::string png = png_of(4, 4, solid(4, 4, 10, 20, 30));
  const std::array<int, 3> as_encoded = jfif_density(velo::flatten_png_to_jpeg(png, 0.9, 0));
  EXPECT_EQ(jfif_density(velo::flatten_png_to_jpeg(png, 0.9, 150)), (std::array<int, 3>{1, 150, 150}));
  EXPECT_EQ(jfif_density(velo::flatten_png_to_jpeg(png, 0.9, 65535)), (std::array<int, 3>{1, 65535, 65535}));
  EXPECT_EQ(jfif_density(velo::flatten_png_to_jpeg(png, 0.9, 70000)), as_encoded);
  EXPECT_EQ(jfif_density(velo::flatten_png_to_jpeg(png, 0.9, -3)), as_encoded);
}

TEST(PageImages, TiffKeepsThePixelsAndDefaultsTo72Dpi) {
  // Opaque pixels: libtiff's RGBA reader rounds colours under partial alpha (the writer's own
  // bytes are checked in the TIFF writer's tests).
  const std::string png = png_of(2, 1, {1, 2, 3, 255, 9, 8, 7, 255});
  const std::string tiff = velo::png_to_tiff(png, 0);
  ASSERT_FALSE(tiff.empty());
  velo::RgbaImage back;
  ASSERT_TRUE(velo::decode_image_rgba(tiff, false, back));
  EXPECT_EQ(back.pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 9, 8, 7, 255}));
  // XResolution 72/1 as a rational: the bytes 72 0 0 0 1 0 0 0 (little-endian host order).
  EXPECT_NE(tiff.find(std::string("\x48\0\0\0\x01\0\0\0", 8)), std::string::npos);
  EXPECT_TRUE(velo::png_to_tiff("", 72).empty());
}

// A drawn raster goes to TIFF and JPEG without a PNG in between: its pixels must be those the
// PNG would have held, translucent and empty pixels included.
TEST(PageImages, RasterPixelsAreThoseOfItsPng) {
  const int w = 6, h = 2;
  std::vector<std::uint8_t> bgra;  // premultiplied B,G,R,A
  for (int y = 0; y < h; ++y)
    for (int alpha : {0, 1, 77, 128, 254, 255}) {
      const auto premul = [&](int c) { return std::uint8_t((c * alpha + 127) / 255); };
      bgra.insert(bgra.end(), {premul(30 + 100 * y), premul(200), premul(255 - 50 * y), std::uint8_t(alpha)});
    }
  auto surface = gfx::RasterSurface::wrap(bgra.data(), w, h, w * 4);
  ASSERT_TRUE(surface);
  std::string png;
  ASSERT_TRUE(gfx::encode_png(*surface, &png));
  velo::RgbaImage direct, decoded;
  ASSERT_TRUE(velo::surface_rgba(*surface, direct));
  ASSERT_TRUE(velo::decode_image_rgba(png, false, decoded));
  EXPECT_EQ(direct.width, decoded.width);
  EXPECT_EQ(direct.height, decoded.height);
  EXPECT_EQ(direct.pixels, decoded.pixels);
  EXPECT_EQ(velo::rgba_to_tiff(direct, 150), velo::png_to_tiff(png, 150));
  EXPECT_EQ(velo::flatten_rgba_to_jpeg(direct, 0.9, 150), velo::flatten_png_to_jpeg(png, 0.9, 150));
}

TEST(PageImages, ComparisonMeasuresColourDifferencesOnly) {
  std::vector<std::uint8_t> a = solid(10, 10, 100, 100, 100);
  std::vector<std::uint8_t> b = a;
  b[0] += 40;     // one pixel differs by 40 in red
  b[4 + 1] += 5;  // another by 5 in green
  double mad = -1, share = -1;
  ASSERT_TRUE(velo::compare_page_images(png_of(10, 10, a), png_of(10, 10, a), &mad, &share));
  EXPECT_EQ(mad, 0);
  EXPECT_EQ(share, 0);
  ASSERT_TRUE(velo::compare_page_images(png_of(10, 10, a), png_of(10, 10, b), &mad, &share));
  EXPECT_DOUBLE_EQ(mad, 45.0 / 300);
  EXPECT_DOUBLE_EQ(share, 0.01);
  EXPECT_TRUE(velo::compare_page_images(png_of(10, 10, a), png_of(10, 10, b), nullptr, nullptr));

  mad = share = -1;
  EXPECT_FALSE(velo::compare_page_images(png_of(10, 10, a), png_of(10, 9, solid(10, 9, 1, 1, 1)), &mad, &share));
  EXPECT_FALSE(velo::compare_page_images(png_of(10, 10, a), "junk", &mad, &share));
  EXPECT_EQ(mad, -1);
  EXPECT_EQ(share, -1);
}

TEST(PageImages, DecodingRefusesHugeRastersFromTheHeader) {
  // A PNG header claiming 8000 x 8000 pixels and nothing else.
  std::string png = png_of(1, 1, {0, 0, 0, 255});
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = char(v >> (24 - 8 * i));
  };
  put32(16, 8000);
  put32(20, 8000);
  velo::RgbaImage image;
  EXPECT_FALSE(velo::decode_image_rgba(png, false, image));
  EXPECT_FALSE(velo::decode_image_rgba("", false, image));
  // Premultiplied decoding scales colour by alpha.
  ASSERT_TRUE(velo::decode_image_rgba(png_of(1, 1, {200, 100, 50, 128}), true, image));
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{100, 50, 25, 128}));
}
