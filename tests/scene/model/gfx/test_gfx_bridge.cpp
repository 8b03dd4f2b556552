/*
 * Checks how parsed SVG path data becomes a gfx::Path.
 */
#include "scene/model/gfx_bridge.h"

#include <gtest/gtest.h>

using namespace svgscene;

TEST(GfxBridge, PathVerbs) {
  const gfx::Path p = to_gfx_path(parse_path_data("M0 0 L10 0 Q10 10 5 10 C0 10 0 5 0 0 Z M20 20 A5 5 0 0 1 30 20"));
  using V = gfx::Verb;
  // The half-circle arc, radius 5 over a chord of 10, turns into two cubics.
  EXPECT_EQ(p.verbs(), (std::vector<V>{V::Move, V::Line, V::Quad, V::Cubic, V::Close, V::Move, V::Cubic, V::Cubic}));
  EXPECT_EQ(p.points().back(), (gfx::Point{30, 20}));
  EXPECT_EQ(p.fill_rule(), gfx::FillRule::NonZero);
  EXPECT_TRUE(to_gfx_path(PathData{}).is_empty());
}
