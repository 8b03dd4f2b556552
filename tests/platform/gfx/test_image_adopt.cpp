// Images made by taking over decoded RGBA bytes read and draw like copied ones.
#include <gtest/gtest.h>

#include <cstdint>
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
