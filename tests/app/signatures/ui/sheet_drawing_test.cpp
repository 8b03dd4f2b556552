// The sheets' picture helpers: the canvas pixels, fitted and tinted pictures, the preview panel.
#include <gtest/gtest.h>

#include <functional>

#include "app/dialogs/theming.h"
#include "app/signatures/ui/sheet_drawing.h"

namespace {

// Pixels of a canvas drawn by render_canvas_pixels, as premultiplied ARGB values.
std::vector<std::uint32_t> draw_into(int w, int h, const std::function<void(gfx::Canvas&, int, int)>& f) {
  std::vector<std::uint32_t> px;
  EXPECT_TRUE(veloui::render_canvas_pixels(w, h, &px, f));
  return px;
}

TEST(SignatureSheetDrawing, PreviewPanelAndFittedPictures) {
  std::vector<std::uint32_t> px;
  EXPECT_FALSE(veloui::render_canvas_pixels(0, 5, &px, nullptr));
  EXPECT_FALSE(veloui::render_canvas_pixels(5, 5, nullptr, nullptr));
  // A 1 x 1 panel: filled, checkered and bordered without error.
  const auto one = draw_into(1, 1, [](gfx::Canvas& c, int w, int h) { veloui::draw_photo_preview(c, w, h, nullptr, false, nullptr); });
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0] >> 24, 0xFFu);
  // A 10 x 4 red picture in a 100 x 40 rectangle: drawn at its own size, centred or left-aligned.
  veloui::PhotoImage red;
  red.width = 10;
  red.height = 4;
  red.pixels.assign(160, 0);
  for (std::size_t i = 0; i < 160; i += 4) red.pixels[i] = 255, red.pixels[i + 3] = 255;
  const auto centred = draw_into(100, 40, [&](gfx::Canvas& c, int, int) {
    veloui::draw_fitted_image(c, red, gfx::Rect{0, 0, 100, 40});
  });
  EXPECT_EQ(centred[std::size_t(20) * 100 + 50], 0xFFFF0000u);
  EXPECT_EQ(centred[std::size_t(20) * 100 + 44], 0u);
  EXPECT_EQ(centred[std::size_t(20) * 100 + 46], 0xFFFF0000u);
  EXPECT_EQ(centred[std::size_t(17) * 100 + 50], 0u);
  const auto tinted = draw_into(100, 40, [&](gfx::Canvas& c, int, int) {
    veloui::draw_tinted_image(c, red, gfx::Rect{0, 0, 100, 40}, 0xFF1A1A1A);
  });
  EXPECT_EQ(tinted[std::size_t(20) * 100 + 3], 0xFF1A1A1Au) << "left-aligned, in the tint";
  EXPECT_EQ(tinted[std::size_t(20) * 100 + 12], 0u);
  // A picture larger than the rectangle is reduced to fit.
  const auto reduced = draw_into(5, 4, [&](gfx::Canvas& c, int, int) {
    veloui::draw_fitted_image(c, red, gfx::Rect{0, 0, 5, 4});
  });
  EXPECT_EQ(reduced[std::size_t(0) * 5 + 2], 0u);
  EXPECT_EQ(reduced[std::size_t(2) * 5 + 2] >> 24, 0xFFu);
}

// The rows holding text-coloured ink in the preview's middle band, as (first, last) per line.
std::vector<std::pair<int, int>> text_rows(const std::vector<std::uint32_t>& px, int w, int h) {
  std::vector<std::pair<int, int>> lines;
  bool in = false;
  for (int y = 1; y < h - 1; ++y) {
    bool ink = false;
    for (int x = w / 2 - 20; x < w / 2 + 20; ++x)
      if ((px[std::size_t(y) * w + x] & 0xFF) < 0xC0) ink = true;
    if (ink && !in) lines.push_back({y, y});
    if (ink) lines.back().second = y;
    in = ink;
  }
  return lines;
}

TEST(SignatureSheetDrawing, MessageLinesSitOnTheirBaselines) {
  // 100 pixels high, two lines: baselines at 34 and 50 ("H" has no descender).
  const std::string two = "H\nH";
  auto px = draw_into(200, 100, [&](gfx::Canvas& c, int w, int h) { veloui::draw_photo_preview(c, w, h, nullptr, true, &two); });
  auto lines = text_rows(px, 200, 100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].second, 33, 1);
  EXPECT_NEAR(lines[1].second, 49, 1);
  // A message ending in a line feed counts an empty last line: the first baseline moves 8 up.
  const std::string trailing = "H\nH\n";
  px = draw_into(200, 100, [&](gfx::Canvas& c, int w, int h) { veloui::draw_photo_preview(c, w, h, nullptr, false, &trailing); });
  lines = text_rows(px, 200, 100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].second, 25, 1);
  // The border is drawn in the light theme's colour, the checker cells faintly.
  EXPECT_EQ(px[0], 0xFFC4C4C4u);
  EXPECT_NE(px[std::size_t(3) * 200 + 3], px[std::size_t(3) * 200 + 9]) << "cells alternate";
  velowin::set_dark_mode_override(1);
  px = draw_into(20, 20, [&](gfx::Canvas& c, int w, int h) { veloui::draw_photo_preview(c, w, h, nullptr, false, nullptr); });
  velowin::set_dark_mode_override(-1);
  EXPECT_EQ(px[0], 0xFF505050u);
  ASSERT_TRUE(veloui::ui_typeface(400));
  ASSERT_TRUE(veloui::ui_typeface(5000));
}

}  // namespace
