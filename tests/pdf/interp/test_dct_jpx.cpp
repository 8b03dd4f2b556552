// JPEG and JPEG 2000 decoding: Pillow-made fixtures (baseline, progressive, CMYK, grey JPEG;
// JPEG 2000 code stream and JP2) against their source picture, the frame scan, and hostile
// headers refused before decoding.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "foundation/image_codec.h"
#include "pdf/interp/dct_decode.h"
#include "pdf/interp/jpx_decode.h"
#include "pdf/interp/referee.h"

namespace {

using referee::fixture;

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The source picture as RGBA.
std::vector<std::uint8_t> source_rgba(int* w, int* h) {
  std::vector<std::uint8_t> px;
  bool alpha = false;
  EXPECT_TRUE(wic_decode_bgra(fixture("dct_source.png"), *w, *h, px, alpha));
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  return px;
}

double mean_abs_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(int(a[i]) - int(b[i]));
  return s / static_cast<double>(a.size());
}

TEST(Dct, FrameScan) {
  pdfi::JpegFrame f;
  ASSERT_TRUE(pdfi::scan_jpeg_frame(bytes(fixture("dct_rgb_baseline.jpg")), fixture("dct_rgb_baseline.jpg").size(), &f));
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 48);
  EXPECT_EQ(f.components, 3);
  const std::string cmyk = fixture("dct_cmyk.jpg");
  ASSERT_TRUE(pdfi::scan_jpeg_frame(bytes(cmyk), cmyk.size(), &f));
  EXPECT_EQ(f.components, 4);
  const std::string eoi = "\xFF\xD8\xFF\xD9\x00\x00";
  EXPECT_FALSE(pdfi::scan_jpeg_frame(bytes(eoi), eoi.size(), &f));
}

TEST(Dct, BaselineAndProgressiveDecodeToTheirSource) {
  int w = 0, h = 0;
  const auto src = source_rgba(&w, &h);
  for (const char* name : {"dct_rgb_baseline.jpg", "dct_rgb_progressive.jpg"}) {
    const std::string jpg = fixture(name);
    pdfi::DecodedImage img;
    ASSERT_TRUE(pdfi::decode_jpeg_rgba(bytes(jpg), jpg.size(), &img)) << name;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_LT(mean_abs_diff(img.px, src), 4.0) << name;
  }
}

TEST(Dct, CmykAndGreySamples) {
  int w = 0, h = 0;
  const auto src = source_rgba(&w, &h);
  const std::string cmyk = fixture("dct_cmyk.jpg");
  std::string samples;
  int jw = 0, jh = 0;
  ASSERT_TRUE(pdfi::decode_jpeg_samples(bytes(cmyk), cmyk.size(), 4, &jw, &jh, &samples));
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(w * h * 4));
  // Pillow stores CMYK as Adobe does, inverted: C is then R, M is G, Y is B and K is 255.
  double diff = 0;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c)
      diff += std::abs(int(static_cast<std::uint8_t>(samples[static_cast<std::size_t>(i * 4 + c)])) - int(src[static_cast<std::size_t>(i * 4 + c)]));
  EXPECT_LT(diff / (w * h * 3), 4.0);
  // The wrong component count is refused.
  EXPECT_FALSE(pdfi::decode_jpeg_samples(bytes(cmyk), cmyk.size(), 1, &jw, &jh, &samples));
  const std::string rgb = fixture("dct_rgb_baseline.jpg");
  EXPECT_FALSE(pdfi::decode_jpeg_samples(bytes(rgb), rgb.size(), 4, &jw, &jh, &samples));
  const std::string grey = fixture("dct_gray.jpg");
  ASSERT_TRUE(pdfi::decode_jpeg_samples(bytes(grey), grey.size(), 1, &jw, &jh, &samples));
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(w * h));
  // Through the colour path the CMYK JPEG comes out as its source.
  pdfi::DecodedImage img;
  ASSERT_TRUE(pdfi::decode_jpeg_rgba(bytes(cmyk), cmyk.size(), &img));
  EXPECT_LT(mean_abs_diff(img.px, src), 5.0);
}

TEST(Dct, TruncatedDataStillDecodes) {
  const std::string cmyk = fixture("dct_cmyk.jpg");
  std::string samples;
  int jw = 0, jh = 0;
  ASSERT_TRUE(pdfi::decode_jpeg_samples(bytes(cmyk), cmyk.size() * 2 / 3, 4, &jw, &jh, &samples));
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(jw * jh * 4));
  const std::string rgb = fixture("dct_rgb_progressive.jpg");
  pdfi::DecodedImage img;
  EXPECT_TRUE(pdfi::decode_jpeg_rgba(bytes(rgb), rgb.size() / 2, &img));
}

TEST(Dct, HostileFrames) {
  // A frame header claiming 65500 x 65500 pixels: refused from the header.
  std::string jpg = fixture("dct_rgb_baseline.jpg");
  pdfi::JpegFrame f;
  ASSERT_TRUE(pdfi::scan_jpeg_frame(bytes(jpg), jpg.size(), &f));
  const std::size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpg[sof + 5] = '\xFF';
  jpg[sof + 6] = '\xDC';
  jpg[sof + 7] = '\xFF';
  jpg[sof + 8] = '\xDC';
  pdfi::DecodedImage img;
  EXPECT_FALSE(pdfi::decode_jpeg_rgba(bytes(jpg), jpg.size(), &img));
  std::string samples;
  int w = 0, h = 0;
  EXPECT_FALSE(pdfi::decode_jpeg_samples(bytes(jpg), jpg.size(), 1, &w, &h, &samples));
  const std::string junk = "\xFF\xD8 not a jpeg at all";
  EXPECT_FALSE(pdfi::decode_jpeg_rgba(bytes(junk), junk.size(), &img));
  EXPECT_FALSE(pdfi::decode_jpeg_rgba(nullptr, 0, &img));
}

TEST(Jpx, CodeStreamAndJp2DecodeToTheirSource) {
  int w = 0, h = 0;
  const auto src = source_rgba(&w, &h);
  for (const char* name : {"jpx_rgb.j2k", "jpx_rgb.jp2"}) {
    const std::string data = fixture(name);
    pdfi::DecodedImage img;
    ASSERT_TRUE(pdfi::decode_jpx_or_encoded(bytes(data), data.size(), &img)) << name;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.px, src) << name;  // lossless
  }
  const std::string grey = fixture("jpx_gray.jp2");
  pdfi::DecodedImage img;
  ASSERT_TRUE(pdfi::decode_jpx_or_encoded(bytes(grey), grey.size(), &img));
  EXPECT_EQ(img.px[0], img.px[1]);
  EXPECT_EQ(img.px[3], 255);
}

// fixtures/make_jpx_fixtures.py: a 32 x 16 RGBA picture whose alpha channel the JP2 header
// marks, and 8-bit palette indices in a bare code stream; both lossless, so every pixel is the
// picture's.
TEST(Jpx, OpacityAndFirstComponentWhenAsked) {
  const int kW = 32, kH = 16;
  const std::string rgba = fixture("jpx_rgba.jp2");
  for (const bool alpha : {false, true}) {
    pdfi::JpxWant want;
    want.alpha = alpha;
    pdfi::DecodedImage img;
    ASSERT_TRUE(pdfi::decode_jpx_or_encoded(bytes(rgba), rgba.size(), &img, want));
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* p = &img.px[static_cast<std::size_t>((y * kW + x) * 4)];
        const int a = alpha ? std::array<int, 4>{0, 96, 176, 255}[static_cast<std::size_t>(x * 4 / kW)] : 255;
        ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
                  (std::array<int, 4>{(y * 16) & 255, 255 - x * 8, (x * 5 + y * 9) & 255, a}))
            << x << "," << y << " alpha " << alpha;
      }
  }
  const std::string index = fixture("jpx_index.j2k");
  std::string samples;
  int w = 0, h = 0;
  ASSERT_TRUE(pdfi::decode_jpx_samples(bytes(index), index.size(), true, &w, &h, &samples));
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(kW * kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(static_cast<std::uint8_t>(samples[static_cast<std::size_t>(y * kW + x)]), (x / 2 + y) % 16) << x << "," << y;
  // Not JPEG 2000, or cut short: no samples, never a crash.
  const std::string png = fixture("dct_source.png");
  EXPECT_FALSE(pdfi::decode_jpx_samples(bytes(png), png.size(), true, &w, &h, &samples));
  for (std::size_t cut : {std::size_t{3}, index.size() / 3, index.size() - 1})
    pdfi::decode_jpx_samples(bytes(index), cut, false, &w, &h, &samples);
}

TEST(Jpx, OtherFormatsAndFailures) {
  const std::string png = fixture("dct_source.png");
  pdfi::DecodedImage img;
  EXPECT_TRUE(pdfi::decode_jpx_or_encoded(bytes(png), png.size(), &img));
  EXPECT_EQ(img.width, 64);
  const std::string junk = "abc";
  EXPECT_FALSE(pdfi::decode_jpx_or_encoded(bytes(junk), junk.size(), &img));
  // Truncated code stream: no image or a partial one, never a crash.
  const std::string j2k = fixture("jpx_rgb.j2k");
  pdfi::decode_jpx_or_encoded(bytes(j2k), j2k.size() / 3, &img);
  // Headers beyond the budgets: a side of 262141, and 36 million tiles of 1 x 1.
  std::string wide = j2k;
  auto put32 = [](std::string& s, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put32(wide, 8, 262141);
  EXPECT_FALSE(pdfi::decode_jpx_or_encoded(bytes(wide), wide.size(), &img));
  std::string tiles = j2k;
  put32(tiles, 8, 6000);
  put32(tiles, 12, 6000);
  put32(tiles, 24, 1);
  put32(tiles, 28, 1);
  put32(tiles, 32, 0);
  put32(tiles, 36, 0);
  EXPECT_FALSE(pdfi::decode_jpx_or_encoded(bytes(tiles), tiles.size(), &img));
}

}  // namespace

// Decoding a JPEG at a reduction (the decoder's scaled transform) gives an image that many
// times smaller on each side that still shows the source picture: each pixel against the mean
// of the source block it stands for.
TEST(ReducedDecoding, JpegShowsItsSourceSmaller) {
  int w = 0, h = 0;
  const auto src = source_rgba(&w, &h);
  auto block_means = [&](int r, int ow, int oh) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(ow) * oh * 4);
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0, n = 0;
          for (int sy = y * r; sy < std::min(h, y * r + r); ++sy)
            for (int sx = x * r; sx < std::min(w, x * r + r); ++sx, ++n) sum += src[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
          out[(static_cast<std::size_t>(y) * ow + x) * 4 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    return out;
  };
  for (const char* name : {"dct_rgb_baseline.jpg", "dct_rgb_progressive.jpg"}) {
    const std::string data = fixture(name);
    for (int r : {2, 4, 8}) {
      pdfi::DecodedImage img;
      ASSERT_TRUE(pdfi::decode_jpeg_rgba(bytes(data), data.size(), &img, r)) << name << " / " << r;
      EXPECT_EQ(img.width, (w + r - 1) / r) << name << " / " << r;
      EXPECT_EQ(img.height, (h + r - 1) / r) << name << " / " << r;
      if (img.width != (w + r - 1) / r || img.height != (h + r - 1) / r) continue;
      EXPECT_LT(mean_abs_diff(img.px, block_means(r, img.width, img.height)), 3.0) << name << " / " << r;
    }
  }
}

// JPEG 2000 at a reduction leaves out the finest resolution levels: a smaller image that still
// shows the source. A code stream with fewer levels than asked for comes at the size it can
// give, and one with no level to leave out at full size (OpenJPEG keeps a refused reduction, which
// then decoded out of bounds).
TEST(ReducedDecoding, JpxLeavesOutResolutionLevels) {
  int w = 0, h = 0;
  const auto src = source_rgba(&w, &h);
  const std::string data = fixture("jpx_rgb.j2k");
  for (int r : {2, 4, 8}) {
    pdfi::DecodedImage img;
    ASSERT_TRUE(pdfi::decode_jpx_or_encoded(bytes(data), data.size(), &img, r)) << r;
    EXPECT_EQ(img.width, (w + r - 1) / r) << r;
    EXPECT_EQ(img.height, (h + r - 1) / r) << r;
    // Each pixel near the source pixels it stands for.
    double sum = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        for (int c = 0; c < 3; ++c)
          sum += std::abs(int(img.px[(static_cast<std::size_t>(y) * img.width + x) * 4 + c]) -
                          int(src[(static_cast<std::size_t>(y * r) * w + x * r) * 4 + c]));
    EXPECT_LT(sum / (img.width * img.height * 3.0), 24.0) << r;
  }
  std::string flat = data;
  const std::size_t cod = flat.find("\xFF\x52");
  ASSERT_NE(cod, std::string::npos);
  flat[cod + 9] = 0;  // no decomposition level: one resolution
  for (int r : {1, 8}) {
    pdfi::DecodedImage img;
    if (pdfi::decode_jpx_or_encoded(bytes(flat), flat.size(), &img, r)) {
      EXPECT_EQ(img.width, w) << r;
    }
  }
}
