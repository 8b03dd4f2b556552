// Decoding photos and stored pictures: limits read from the header, orientation, scaling to the
// photo size, flattening, refusals, and the PNG encoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/signatures/photo_image.h"
#include "foundation/image_codec.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using veloui::PhotoImage;

// Straight B,G,R,A pixels of w x h, pixel (x, y) = f(x, y) as {r, g, b, a}.
template <typename F>
std::vector<std::uint8_t> bgra_of(int w, int h, F f) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 4> c = f(x, y);
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = c[3];
    }
  return px;
}

std::string png_of(int w, int h, const std::vector<std::uint8_t>& bgra) {
  std::string png;
  EXPECT_TRUE(encode_bgra_image(bgra.data(), w, h, true, &png));
  return png;
}

std::array<std::uint8_t, 4> pixel(const PhotoImage& img, int x, int y) {
  const std::uint8_t* p = img.pixels.data() + (std::size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(SignaturePhotoDecode, OrientationTableMovesEveryStoredPoint) {
  // A 3 x 2 source whose pixels all differ: red carries x, green carries y.
  const int sw = 3, sh = 2;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) rgba.insert(rgba.end(), {std::uint8_t(40 + 60 * x), std::uint8_t(40 + 100 * y), 7, 255});
  const gfx::ImagePtr image = gfx::Image::from_rgba(sw, sh, rgba.data(), std::size_t(sw) * 4);
  ASSERT_TRUE(image);
  // Displayed place of stored pixel (x, y), w and h the displayed size (pixel centres: the last
  // column is w - 1).
  struct Case {
    int orientation;
    int (*dx)(int x, int y, int w, int h);
    int (*dy)(int x, int y, int w, int h);
  };
  const Case cases[] = {
      {1, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
      {2, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int) { return y; }},
      {3, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
      {4, [](int x, int, int, int) { return x; }, [](int, int y, int, int h) { return h - 1 - y; }},
      {5, [](int, int y, int, int) { return y; }, [](int x, int, int, int) { return x; }},
      {6, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
      {7, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int h) { return h - 1 - x; }},
      {8, [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const int w = c.orientation >= 5 ? sh : sw, h = c.orientation >= 5 ? sw : sh;
    PhotoImage out;
    ASSERT_TRUE(veloui::draw_oriented(image, c.orientation, w, h, 0xFFFFFFFF, &out));
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        const auto p = pixel(out, c.dx(x, y, w, h), c.dy(x, y, w, h));
        EXPECT_EQ(p[0], 40 + 60 * x) << x << "," << y;
        EXPECT_EQ(p[1], 40 + 100 * y) << x << "," << y;
      }
  }
  PhotoImage untouched;
  EXPECT_FALSE(veloui::draw_oriented(image, 1, 0, 5, 0, &untouched));
  EXPECT_FALSE(veloui::draw_oriented(nullptr, 1, 5, 5, 0, &untouched));
  EXPECT_FALSE(veloui::draw_oriented(image, 1, 5, 5, 0, nullptr));
}

TEST(SignaturePhotoDecode, PhotosUpToTheLongSideKeepTheirPixelsOnWhite) {
  // 1000 x 800: no scaling, the decoded pixels themselves; transparency flattened on white.
  const auto src = bgra_of(1000, 800, [](int x, int y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y),
                                       std::uint8_t(x < 100 ? 0 : 255)};
  });
  const std::string png = png_of(1000, 800, src);
  PhotoImage photo, full;
  std::string error = "stale";
  ASSERT_TRUE(veloui::decode_signature_photo(png, &photo, &error));
  EXPECT_EQ(error, "");
  ASSERT_EQ(photo.width, 1000);
  ASSERT_EQ(photo.height, 800);
  EXPECT_EQ(pixel(photo, 50, 50), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(photo, 500, 300), (std::array<std::uint8_t, 4>{244, 44, std::uint8_t(500 ^ 300), 255}));
  // The same file at full size keeps its transparent strip.
  ASSERT_TRUE(veloui::decode_rgba(png, &full));
  EXPECT_EQ(pixel(full, 50, 50)[3], 0);
  EXPECT_EQ(pixel(full, 500, 300), pixel(photo, 500, 300));
}

TEST(SignaturePhotoDecode, LargePhotosShrinkToTheLongSide) {
  SIG_NEED_FIXTURES();
  // 4000 x 3000 stored with orientation 6: shown 3000 x 4000, reduced by 0.4.
  std::string bytes = testshell::slurp(sigfixtures::file("exif6-big.jpg"));
  PhotoImage photo;
  ASSERT_TRUE(veloui::decode_signature_photo(bytes, &photo));
  EXPECT_EQ(photo.width, 1200);
  EXPECT_EQ(photo.height, 1600);
  // The dark block stored at the top left (100..700, 100..500) is at the top right once upright.
  EXPECT_LT(pixel(photo, 1200 - 120, 120)[0], 60);
  EXPECT_GT(pixel(photo, 120, 120)[0], 200);
  // 1 x 5000: the width rounds to 0 and is raised to 1.
  const std::string thin = png_of(1, 5000, bgra_of(1, 5000, [](int, int) { return std::array<std::uint8_t, 4>{9, 9, 9, 255}; }));
  ASSERT_TRUE(veloui::decode_signature_photo(thin, &photo));
  EXPECT_EQ(photo.width, 1);
  EXPECT_EQ(photo.height, 1600);
  // A small EXIF-6 JPEG comes upright: 200 x 300 with its black square top left.
  bytes = testshell::slurp(sigfixtures::file("exif6.jpg"));
  ASSERT_TRUE(veloui::decode_signature_photo(bytes, &photo));
  EXPECT_EQ(photo.width, 200);
  EXPECT_EQ(photo.height, 300);
  EXPECT_LT(pixel(photo, 10, 10)[0], 40);
  EXPECT_GT(pixel(photo, 190, 290)[0], 215);
  ASSERT_TRUE(veloui::decode_rgba(bytes, &photo));
  EXPECT_EQ(photo.width, 200);
  EXPECT_LT(pixel(photo, 10, 10)[0], 40);
}

TEST(SignaturePhotoDecode, RefusalsNameTheirReason) {
  SIG_NEED_FIXTURES();
  std::string truncated = testshell::slurp(sigfixtures::file("truncated.jpg"));
  // A PNG cut in its pixel data reads its header and fails to decode.
  const std::string full_png = png_of(300, 300, bgra_of(300, 300, [](int x, int y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * y), std::uint8_t(x), std::uint8_t(y), 255};
  }));
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"nothing", "", "The file is empty."},
      {"text", std::string(200, 'a'), "This file is not an image this computer can decode."},
      {"TIFF bytes (not among the signature decoders)", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0'),
       "This file is not an image this computer can decode."},
      {"7000 x 6000", sigfixtures::png_header_only(7000, 6000), "This image is too large to use as a signature."},
      {"65536 x 65536 (wraps to 0 in 32 bits)", sigfixtures::png_header_only(65536, 65536),
       "This image is too large to use as a signature."},
      {"no width", sigfixtures::png_header_only(0, 10), "This image is too large to use as a signature."},
      {"truncated JPEG", truncated, "This image could not be decoded."},
      {"truncated PNG", full_png.substr(0, full_png.size() / 2), "This image could not be decoded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoImage out;
    out.width = 7;
    std::string error;
    EXPECT_FALSE(veloui::decode_signature_photo(c.bytes, &out, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(out.width, 7) << "the output is left as it was";
    EXPECT_FALSE(veloui::decode_rgba(c.bytes, &out));
  }
  // 40,000,000 pixels exactly pass the header check (and fail only on their missing data).
  std::string error;
  PhotoImage out;
  EXPECT_FALSE(veloui::decode_signature_photo(sigfixtures::png_header_only(8000, 5000), &out, &error));
  EXPECT_EQ(error, "This image could not be decoded.");
  EXPECT_FALSE(veloui::decode_signature_photo(full_png, nullptr, &error));
}

TEST(SignaturePhotoDecode, PngEncodingRoundTripsBothByteOrders) {
  PhotoImage img;
  img.width = 3;
  img.height = 2;
  // Premultiplied: a half-transparent red, an opaque green, a clear pixel...
  img.pixels = {128, 0, 0, 128, 0, 255, 0, 255, 0, 0, 0, 0, 10, 20, 30, 255, 1, 1, 1, 1, 200, 100, 50, 255};
  std::string png;
  ASSERT_TRUE(veloui::photo_image_to_png(img, &png));
  PhotoImage back;
  ASSERT_TRUE(veloui::decode_rgba(png, &back));
  ASSERT_EQ(back.pixels.size(), img.pixels.size());
  for (std::size_t i = 0; i < img.pixels.size(); ++i) EXPECT_NEAR(back.pixels[i], img.pixels[i], 1) << i;
  // The same pixels in a raster surface's order, with padded rows.
  std::vector<std::uint8_t> bgra(2 * 16, 0xEE);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* s = img.pixels.data() + (y * 3 + x) * 4;
      std::uint8_t* d = bgra.data() + y * 16 + x * 4;
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  std::string png2;
  ASSERT_TRUE(veloui::encode_png_pixmap(veloui::SigPixmap{bgra.data(), 3, 2, 16, true}, &png2));
  EXPECT_EQ(png2, png);
  std::string untouched = "keep";
  EXPECT_FALSE(veloui::encode_png_pixmap(veloui::SigPixmap{bgra.data(), 3, 2, 8, true}, &untouched));
  PhotoImage short_pixels = img;
  short_pixels.pixels.resize(20);
  EXPECT_FALSE(veloui::photo_image_to_png(short_pixels, &untouched));
  EXPECT_EQ(untouched, "keep");
}

}  // namespace
