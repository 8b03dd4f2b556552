#include "foundation/mesh_flatness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CubicFlatness, KnownPieces) {
  struct Case {
    const char* name;
    double pts[8];
    double measure;
    bool halved;
  } cases[] = {
      {"point", {3, 4, 3, 4, 3, 4, 3, 4}, 0, false},
      {"short line", {0, 0, 0.25, 0, 0.5, 0, 0.75, 0}, 1.125, false},
      {"long line", {0, 0, 0.5, 0, 1, 0, 1.5, 0}, 4.5, true},
      {"spans only", {0, 0, 0, 0, 10, 0, 10, 0}, 450, true},
      {"end legs win", {0, 0, 1, 1, 1, 1, 0, 0}, 36, true},
      {"exactly two", {0, 0, 1.0 / 3, 0, 1.0 / 3, 0, 1.0 / 3, 0}, 2.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double m = svgscene::cubicFlatness(c.pts);
    EXPECT_NEAR(m, c.measure, 1e-12);
    EXPECT_EQ(svgscene::meshNeedsSubdivision(m), c.halved);
  }
  const double exactly_two[8] = {0, 0, 0, 0, 0, 0, 0, std::sqrt(2.0 / 18.0)};
  EXPECT_LE(svgscene::cubicFlatness(exactly_two), 2.0 + 1e-15);
}

TEST(CubicFlatness, NanIsNeverHalved) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 8; ++i) {
    double pts[8] = {0, 0, 5, 0, 10, 0, 15, 0};
    pts[i] = nan;
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::isnan(svgscene::cubicFlatness(pts)));
    EXPECT_FALSE(svgscene::meshNeedsSubdivision(svgscene::cubicFlatness(pts)));
  }
}

TEST(PatchFlatness, LargestOfTheFourColumns) {
  // A 4 x 4 grid, rows at y = 0, 1, 2, 3 and columns at x = 0, 0.1, 0.2, 0.3; the columns
  // (points i, i+4, i+8, i+12) run along y with unit legs: 18 x 1.
  double grid[32];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      grid[2 * (4 * r + c)] = 0.1 * c;
      grid[2 * (4 * r + c) + 1] = r;
    }
  EXPECT_NEAR(svgscene::patchFlatness(grid), 18.0, 1e-12);
  // Stretch one column's last leg: that column decides.
  grid[2 * (12 + 2) + 1] = 5;  // point 14 is column 2's end
  EXPECT_NEAR(svgscene::patchFlatness(grid), 18.0 * 9, 1e-12);
  // A small patch is not halved.
  double tiny[32];
  for (int i = 0; i < 32; ++i) tiny[i] = grid[i] * 0.01;
  EXPECT_FALSE(svgscene::meshNeedsSubdivision(svgscene::patchFlatness(tiny)));
}

}  // namespace
