// Rulers: the step, the labels, the ticks of a segment and what the strips paint.
#include <gtest/gtest.h>

#include "app/canvas/rulers.h"
#include "platform/gfx/surface.h"

using veloui::RulerSpec;

TEST(Rulers, StepKeepsMajorTicksFiftyUnitsApart) {
  struct Case {
    double scale, unit, step;
  } cases[] = {{1, 1, 50}, {4, 1, 20}, {0.06, 1, 1000}, {16, 1, 5}, {500, 1, 0.1}, {1e-4, 1, 50000},
               {2, 0, 50} /* a bad unit factor counts as 1 */, {0, 1, 0}, {-1, 1, 0}};
  for (const auto& c : cases) {
    RulerSpec spec;
    spec.scale = c.scale;
    spec.unit_factor = c.unit;
    EXPECT_DOUBLE_EQ(veloui::ruler_step(spec), c.step) << c.scale;
  }
}

TEST(Rulers, Labels) {
  struct Case {
    double value, step;
    const char* text;
  } cases[] = {{0.5, 0.5, "0.5"},   {1.0, 0.5, "1"},       {1.5, 0.5, "1.5"}, {0.30000000000000004, 0.1, "0.3"},
               {0, 50, "0"},        {-0.0, 50, "0"},        {49.6, 50, "50"},  {1000, 500, "1000"},
               {2000, 1000, "2K"},  {-1000, 1000, "-1K"},   {150, 50, "150"},  {-150, 50, "-150"},
               {0.25, 0.05, "0.25"}, {12000, 2000, "12K"}};
  for (const auto& c : cases) EXPECT_EQ(veloui::ruler_label(c.value, c.step), c.text) << c.value;
}

TEST(Rulers, TicksOfASegment) {
  RulerSpec spec;
  spec.scale = 1;
  const auto ticks = veloui::ruler_ticks(spec, false, 100, 0, 300);
  ASSERT_EQ(ticks.size(), 9u);  // -50 .. 350 every 50 view units
  EXPECT_DOUBLE_EQ(ticks.front().position, -50);
  EXPECT_EQ(ticks.front().label, "-150");
  EXPECT_DOUBLE_EQ(ticks[3].position, 100);
  EXPECT_EQ(ticks[3].label, "0");
  EXPECT_DOUBLE_EQ(ticks.back().position, 350);
  spec.scale = 0;
  EXPECT_TRUE(veloui::ruler_ticks(spec, false, 0, 0, 300).empty());
}

TEST(Rulers, StripsGapsAndNothingForAnEmptyRuler) {
  auto surface = gfx::RasterSurface::make_white(300, 400);
  RulerSpec empty;
  empty.width = 0;
  empty.height = 400;
  veloui::draw_rulers(&surface->canvas(), 1, empty);
  EXPECT_EQ(surface->rgba_at(5, 5), 0xFFFFFFFFu);
  veloui::draw_rulers(nullptr, 1, empty);

  RulerSpec spec;
  spec.width = 300;
  spec.height = 400;
  spec.scale = 1;
  spec.origin_y = 0;
  spec.bands = {{20, 120, 20}, {140, 240, 140}, {260, 360, 260}};  // three rows of pages
  veloui::draw_rulers(&surface->canvas(), 1, spec);
  EXPECT_EQ(surface->rgba_at(5, 5), 0xF2F2F2FFu);   // corner: the strips only
  EXPECT_EQ(surface->rgba_at(200, 200), 0xFFFFFFFFu);  // outside the rulers: untouched
  // The two gaps between rows (120..140, 240..260) are shaded, the rows are not.
  const auto shade = [&](int y) { return surface->rgba_at(3, y) >> 24; };
  EXPECT_LT(shade(130), 0xE0u);
  EXPECT_LT(shade(250), 0xE0u);
  EXPECT_GT(shade(135), 0xC0u);
  // The inner edges: a dark line along x = 15.5 and y = 15.5.
  EXPECT_LT(surface->rgba_at(100, 15) >> 24, 0xF2u);
}
