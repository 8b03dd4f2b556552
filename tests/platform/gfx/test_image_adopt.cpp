// Images made by taking over decoded RGBA bytes read and draw like copied ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx_test_util.h"

using namespace gfx;

namespace {

std::vector<std::uint8_t> pattern(int w, int h, bool translucent) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<std::uint8_t>(i * 7);
    px[i + 1] = static_cast<std::uint8_t>(i * 13 + 5);
    px[i + 2] = static_cast<std::uint8_t>(255 - i);
    px[i + 3] = translucent && (i / 4) % 3 == 0 ? 100 : 255;
  }
  return px;
}

}  // namespace

TEST(GfxImageAdopt, ReadsAndDrawsLikeACopy) {
  for (const bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    const int w = 5, h = 3;
    std::vector<std::uint8_t> bytes = pattern(w, h, translucent);
    const ImagePtr copied = Image::from_rgba(w, h, bytes.data(), w * 4);
    const ImagePtr adopted = Image::adopt_rgba(w, h, std::move(bytes));
    ASSERT_TRUE(copied && adopted);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(adopted->is_opaque(), !translucent);
    EXPECT_EQ(adopted->read_rgba(), copied->read_rgba());
    auto a = gfxtest::surface(w, h), b = gfxtest::surface(w, h);
    a->canvas().draw_image(copied, 0, 0, Sampling::Nearest, nullptr);
    b->canvas().draw_image(adopted, 0, 0, Sampling::Nearest, nullptr);
    EXPECT_EQ(a->read_rgba(), b->read_rgba());
  }
}

TEST(GfxImageAdopt, BytesThatDoNotMatchTheSizeAreRefused) {
  std::string err;
  EXPECT_FALSE(Image::adopt_rgba(2, 2, std::vector<std::uint8_t>(15, 255), &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(Image::adopt_rgba(0, 2, std::vector<std::uint8_t>{}, &err));
  std::vector<std::uint8_t> long_bytes(17, 255);
  EXPECT_FALSE(Image::adopt_rgba(2, 2, std::move(long_bytes), &err));
  EXPECT_TRUE(long_bytes.empty());
}

// An opaque grey image kept one byte a pixel reads and draws as the RGBA image of its greys,
// byte for byte: drawn whole and in part, reduced (by blocks and by the filter), enlarged,
// turned, clipped to a corner, and repeated as a shader, over a coloured ground.
TEST(GfxImageAdopt, GreyDrawsLikeTheRgbaImageOfItsGreys) {
  const int w = 203, h = 151;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h), rgba(grey.size() * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    grey[i] = static_cast<std::uint8_t>((i % w) * 3 + (i / w) * 7 + (i * 2654435761u >> 28));
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
    rgba[i * 4 + 3] = 255;
  }
  const ImagePtr colour = Image::from_rgba(w, h, rgba.data(), std::size_t(w) * 4);
  const ImagePtr kept = Image::adopt_grey(w, h, std::move(grey));
  ASSERT_TRUE(colour && kept);
  EXPECT_TRUE(grey.empty());
  EXPECT_TRUE(kept->is_grey());
  EXPECT_TRUE(kept->is_opaque());
  EXPECT_FALSE(kept->is_alpha_only());
  EXPECT_EQ(kept->pixel_bytes(), std::size_t(w) * h);
  EXPECT_EQ(colour->pixel_bytes(), std::size_t(w) * h * 4);
  EXPECT_EQ(kept->read_rgba(), colour->read_rgba());
  EXPECT_EQ(kept->read_alpha(), colour->read_alpha());
  const struct {
    const char* what;
    Matrix m;
    Sampling sampling;
    bool clip, shader;
  } kCases[] = {
      {"as it is, off the grid", Matrix::translate(0.3, 0.7), Sampling::Linear, false, false},
      {"reduced by the filter", Matrix::translate(4.5, 2.25) * Matrix::scale(0.7, 0.6), Sampling::High, false, false},
      {"reduced by blocks", Matrix::translate(3, 1) * Matrix::scale(0.13, 0.11), Sampling::High, false, false},
      {"picked when reduced", Matrix::scale(0.3, 0.3), Sampling::Nearest, false, false},
      {"enlarged", Matrix::translate(-150, -90) * Matrix::scale(3.2, 2.9), Sampling::Linear, false, false},
      {"enlarged, nearest", Matrix::translate(-40, -20) * Matrix::scale(2, 2), Sampling::Nearest, false, false},
      {"turned", Matrix::translate(60, -30) * Matrix::rotate_degrees(30) * Matrix::scale(0.8, 0.8), Sampling::High, false, false},
      {"a corner shown", Matrix::translate(-37.5, -12.25) * Matrix::scale(1.7, 1.7), Sampling::High, true, false},
      {"a corner shown, reduced", Matrix::translate(-3, -2) * Matrix::scale(0.45, 0.45), Sampling::High, true, false},
      {"repeated", Matrix::scale(0.37, 0.41), Sampling::Linear, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> drawn[2];
    for (int k = 0; k < 2; ++k) {
      const ImagePtr& image = k ? kept : colour;
      auto s = gfxtest::surface(120, 90);
      Canvas& canvas = s->canvas();
      canvas.clear(Color4f{0.2f, 0.5f, 0.9f, 1});
      if (c.clip) canvas.clip_rect(Rect{17.5, 9, 61, 47}, ClipOp::Intersect, true);
      if (c.shader) {
        Paint p;
        p.shader = Shader::image(image, Extend::Repeat, Extend::Repeat, c.sampling, c.m);
        canvas.draw_rect(Rect{0, 0, 120, 90}, p);
      } else {
        canvas.concat(c.m);
        canvas.draw_image_rect(image, Rect{0, 0, double(w), double(h)}, c.sampling);
      }
      drawn[k] = s->read_rgba();
    }
    EXPECT_TRUE(drawn[0] == drawn[1]);
  }
}

// A finished surface's image holds what a snapshot of it holds, pixel for pixel, whether its
// pixels are taken over (a white surface) or copied (a transparent one): opaque, and with
// pixels left transparent by a clearing blend.
TEST(GfxImageAdopt, AFinishedSurfaceIsItsSnapshot) {
  for (const bool white : {true, false}) {
    for (const bool cleared : {false, true}) {
      SCOPED_TRACE(std::string(white ? "white" : "transparent") + (cleared ? ", cleared" : ""));
      auto draw = [cleared](Canvas& c) {
        c.draw_rect(Rect{2, 1, 20, 12}, Paint::fill(Color4f{0.2f, 0.6f, 0.9f, 1}));
        c.draw_rect(Rect{9, 5, 28, 16}, Paint::fill(Color4f{1, 0.1f, 0, 0.4f}));
        if (cleared) {
          Paint clear = Paint::fill(Color4f{0, 0, 0, 1});
          clear.blend = BlendMode::Clear;
          c.draw_rect(Rect{4, 3, 11, 9}, clear);
        }
      };
      auto make = [white] { return white ? RasterSurface::make_white(31, 19) : RasterSurface::make(31, 19); };
      auto kept = make(), finished = make();
      ASSERT_TRUE(kept && finished);
      draw(kept->canvas());
      draw(finished->canvas());
      const ImagePtr snap = kept->snapshot();
      const ImagePtr image = RasterSurface::into_image(std::move(finished));
      ASSERT_TRUE(snap && image);
      EXPECT_EQ(image->width(), 31);
      EXPECT_EQ(image->height(), 19);
      EXPECT_EQ(image->is_opaque(), snap->is_opaque());
      EXPECT_EQ(image->is_opaque(), white && !cleared);
      EXPECT_EQ(image->read_rgba(), snap->read_rgba());
      ASSERT_EQ(image->draw_stride(), snap->draw_stride());
      EXPECT_EQ(std::vector<std::uint8_t>(image->draw_pixels(), image->draw_pixels() + std::size_t(image->draw_stride()) * 19),
                std::vector<std::uint8_t>(snap->draw_pixels(), snap->draw_pixels() + std::size_t(snap->draw_stride()) * 19));
    }
  }
  EXPECT_FALSE(RasterSurface::into_image(nullptr));
}

// Premultiplied pixels given to an image, copied or taken over, keep their bytes where valid
// and have channels above their alpha cut to it, wherever they lie among opaque runs of any
// length (the opaque runs are skipped in blocks); an image with any pixel not opaque says so.
TEST(GfxImageAdopt, PremultipliedPixelsAreRepairedAmongOpaqueRuns) {
  const int w = 37, h = 6;
  const int stride = w * 4;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("pattern " + std::to_string(k));
    std::vector<std::uint8_t> bytes(std::size_t(stride) * h), want(bytes.size());
    int left = 0;  // opaque pixels before the next that is not
    for (int i = 0; i < w * h; ++i) {
      std::uint32_t px = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
      if (k > 0 && left-- == 0) {
        const std::uint32_t a = (i * 37u) % 255;  // never 255
        px = (px & 0x00FFFFFFu) | a << 24;       // its colour may lie above the alpha
        left = (i * 7 + k) % (k == 3 ? 2 : 11);
      }
      const std::uint32_t a = px >> 24;
      const std::uint32_t fixed = a << 24 | std::min((px >> 16) & 255, a) << 16 | std::min((px >> 8) & 255, a) << 8 |
                                  std::min(px & 255, a);
      std::memcpy(&bytes[std::size_t(i) * 4], &px, 4);
      std::memcpy(&want[std::size_t(i) * 4], &fixed, 4);
    }
    std::vector<std::uint8_t> padded(std::size_t(stride + 12) * h, 0xAB);
    for (int y = 0; y < h; ++y)
      std::memcpy(&padded[std::size_t(y) * (stride + 12)], &bytes[std::size_t(y) * stride], std::size_t(stride));
    const ImagePtr copied = Image::from_premul_bgra(w, h, padded.data(), std::size_t(stride + 12));
    const ImagePtr adopted = Image::adopt_premul_bgra(w, h, std::vector<std::uint8_t>(bytes));
    for (const ImagePtr& image : {copied, adopted}) {
      ASSERT_TRUE(image);
      ASSERT_EQ(image->draw_stride(), stride);
      EXPECT_EQ(image->is_opaque(), k == 0);
      EXPECT_EQ(std::vector<std::uint8_t>(image->draw_pixels(), image->draw_pixels() + want.size()), want);
    }
    EXPECT_EQ(copied->read_rgba(), adopted->read_rgba());
  }
}
