// Drawn strokes: capture from pointer events, widths, the rendered picture.
#include <gtest/gtest.h>

#include <cmath>

#include "app/signatures/photo_image.h"
#include "app/signatures/sheet_states.h"
#include "app/signatures/strokes.h"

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

}  // namespace
