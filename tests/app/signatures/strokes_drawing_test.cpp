// Drawn strokes (capture, widths, the rendered picture) and the sheets' picture helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "app/signatures/photo_image.h"
#include "app/signatures/sheet_drawing.h"
#include "app/signatures/sheet_states.h"
#include "app/signatures/strokes.h"
#include "platform/gfx/surface.h"

namespace {

using veloui::SigDrawSheetState;
using veloui::Stroke;
using veloui::StrokePoint;

StrokePoint pt(double x, double y, double pressure = 1) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.pressure = pressure;
  return p;
}

veloui::PhotoImage decoded(const std::string& png) {
  veloui::PhotoImage img;
  EXPECT_TRUE(veloui::decode_rgba(png, &img));
  return img;
}

// The ink of column x summed down the picture, in pixels of full coverage.
double column_ink(const veloui::PhotoImage& img, int x) {
  double sum = 0;
  for (int y = 0; y < img.height; ++y) sum += img.pixels[(std::size_t(y) * img.width + x) * 4 + 3] / 255.0;
  return sum;
}

TEST(SignatureStrokes, PointerEventsMakeStrokes) {
  SigDrawSheetState s;
  // A click without movement: the release lies within 1.5 units and is refused.
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 0, 100, 50, 520, 220, 1));
  EXPECT_TRUE(s.drawing);
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 2, 101, 50.5, 520, 220, 1));
  ASSERT_EQ(s.strokes.size(), 1u);
  EXPECT_EQ(s.strokes[0].size(), 1u);
  EXPECT_FALSE(s.drawing);
  // A press and a release 1.5 units away: two points. The element is drawn at twice the pad's
  // size, so its units are halved.
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 0, 200, 100, 1040, 440, 0.5));
  EXPECT_FALSE(veloui::handle_draw_pointer(&s, 1, 202, 100, 1040, 440, 0.5)) << "1 unit: too close";
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 2, 203, 100, 1040, 440, 0.5));
  ASSERT_EQ(s.strokes.size(), 2u);
  ASSERT_EQ(s.strokes[1].size(), 2u);
  EXPECT_DOUBLE_EQ(s.strokes[1][1].x, 101.5);
  EXPECT_DOUBLE_EQ(s.strokes[1][0].pressure, 0.5);
  // Release and cancel without a stroke change nothing.
  EXPECT_FALSE(veloui::handle_draw_pointer(&s, 2, 10, 10, 520, 220, 1));
  EXPECT_FALSE(veloui::handle_draw_pointer(&s, 3, 10, 10, 520, 220, 1));
  EXPECT_FALSE(veloui::handle_draw_pointer(&s, 1, 10, 10, 520, 220, 1));
  EXPECT_FALSE(veloui::handle_draw_pointer(&s, 9, 10, 10, 520, 220, 1));
  EXPECT_FALSE(veloui::handle_draw_pointer(nullptr, 0, 10, 10, 520, 220, 1));
  // An element reported 0 units wide: x taken unscaled.
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 0, 77, 110, 0, 440, 1));
  EXPECT_DOUBLE_EQ(s.current[0].x, 77);
  EXPECT_DOUBLE_EQ(s.current[0].y, 55);
  // A new press drops the unfinished points; a cancel keeps what was drawn.
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 1, 90, 110, 0, 440, 1));
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 0, 300, 100, 520, 220, 1));
  EXPECT_EQ(s.current.size(), 1u);
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 1, 310, 100, 520, 220, 1));
  EXPECT_TRUE(veloui::handle_draw_pointer(&s, 3, 400, 100, 520, 220, 1));
  ASSERT_EQ(s.strokes.size(), 3u);
  EXPECT_EQ(s.strokes[2].size(), 2u) << "the cancel's own point is not added";
  EXPECT_FALSE(veloui::add_stroke_point(nullptr, pt(0, 0)));
}

TEST(SignatureStrokes, WidthsFollowPressureOnlyWhenAPenWasUsed) {
  // A horizontal line rendered at scale 40: a column across it holds width x 40 pixels of ink.
  const double scale = 40;
  std::string mouse, pen;
  ASSERT_TRUE(veloui::render_strokes_png({{pt(10, 10), pt(30, 10)}}, scale, &mouse));
  ASSERT_TRUE(veloui::render_strokes_png({{pt(10, 10, 0.4), pt(30, 10, 0.6)}}, scale, &pen));
  const auto m = decoded(mouse), p = decoded(pen);
  EXPECT_NEAR(column_ink(m, m.width / 2), 2.75 * scale, 2);
  EXPECT_NEAR(column_ink(p, p.width / 2), 2.75 * 0.55 * scale, 2);
  // One pen point anywhere switches every stroke of the drawing to per-segment widths.
  std::string mixed;
  ASSERT_TRUE(veloui::render_strokes_png({{pt(10, 10), pt(30, 10)}, {pt(10, 40, 0.5), pt(30, 40, 0.999)}}, scale, &mixed));
  const auto x = decoded(mixed);
  double upper = 0;
  for (int y = 0; y < x.height / 2; ++y) upper += x.pixels[(std::size_t(y) * x.width + x.width / 2) * 4 + 3] / 255.0;
  EXPECT_NEAR(upper, 2.75 * scale, 2) << "pressure 1 gives full width in pressure mode too";
  // A dot of radius 1.375.
  std::string dot;
  ASSERT_TRUE(veloui::render_strokes_png({{pt(50, 50)}}, scale, &dot));
  const auto d = decoded(dot);
  EXPECT_NEAR(column_ink(d, d.width / 2), 2.75 * scale, 2);
}

TEST(SignatureStrokes, RenderedPictureSizeAndRefusals) {
  std::string png;
  ASSERT_TRUE(veloui::render_strokes_png({{pt(0, 0), pt(520, 220)}, {pt(0, 220), pt(520, 0)}}, 3, &png));
  const auto full = decoded(png);
  EXPECT_EQ(full.width, 1585);
  EXPECT_EQ(full.height, 685);
  std::string untouched = "keep";
  EXPECT_FALSE(veloui::render_strokes_png({{}, {}}, 3, &untouched));
  EXPECT_FALSE(veloui::render_strokes_png({}, 3, &untouched));
  EXPECT_FALSE(veloui::render_strokes_png({{pt(1, 1)}}, 0, &untouched));
  EXPECT_FALSE(veloui::render_strokes_png({{pt(0, 0), pt(1e6, 1e6)}}, 3, &untouched)) << "above 40,000,000 pixels";
  EXPECT_EQ(untouched, "keep");
}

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
  veloui::set_sheet_dark_mode_reader([] { return true; });
  px = draw_into(20, 20, [&](gfx::Canvas& c, int w, int h) { veloui::draw_photo_preview(c, w, h, nullptr, false, nullptr); });
  veloui::set_sheet_dark_mode_reader(nullptr);
  EXPECT_EQ(px[0], 0xFF505050u);
  ASSERT_TRUE(veloui::ui_typeface(400));
  ASSERT_TRUE(veloui::ui_typeface(5000));
}

}  // namespace
