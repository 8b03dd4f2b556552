#include "scene/model/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace svgscene;

TEST(Mat3, ProductAppliesRightOperandFirst) {
  const Mat3 t = Mat3::translate(5, 5);
  const Mat3 s = Mat3::scale(2, 2);
  const Mat3 m = t * s;  // scale, then translate
  EXPECT_DOUBLE_EQ(m.map_x(1, 1), 7);
  EXPECT_DOUBLE_EQ(m.map_y(1, 1), 7);
  const Mat3 n = s * t;  // translate, then scale
  EXPECT_DOUBLE_EQ(n.map_x(1, 1), 12);
  // Component formula with a non-trivial pair.
  const Mat3 L{1, 2, 3, 4, 5, 6}, R{7, 8, 9, 10, 11, 12};
  const Mat3 p = L * R;
  EXPECT_EQ(p, (Mat3{1 * 7 + 3 * 8, 2 * 7 + 4 * 8, 1 * 9 + 3 * 10, 2 * 9 + 4 * 10, 1 * 11 + 3 * 12 + 5,
                     2 * 11 + 4 * 12 + 6}));
}

TEST(Mat3, IdentityIsExact) {
  EXPECT_TRUE(Mat3{}.is_identity());
  EXPECT_FALSE((Mat3{1, 0, 0, 1, 1e-300, 0}.is_identity()));
}

TEST(Rect, EmptinessAndAccumulation) {
  Rect r;
  EXPECT_TRUE(r.is_empty());
  r.expand_to(3, 4);
  EXPECT_EQ(r, (Rect{3, 4, 3, 4}));
  EXPECT_FALSE(r.is_empty());  // a point box is not empty
  Rect before = r;
  r.unite(Rect{});
  EXPECT_EQ(r, before);
  r.unite(Rect{-1, 10, 0, 12});
  EXPECT_EQ(r, (Rect{-1, 4, 3, 12}));
  EXPECT_FALSE((Rect{5, 0, 5, 10}.is_empty()));
  EXPECT_TRUE((Rect{5, 0, 4, 10}.is_empty()));
}

TEST(Rect, MapRect) {
  const double t = 90 * 3.141592653589793 / 180;
  const Mat3 rot{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0};
  const Rect m = map_rect(Rect{0, 0, 10, 20}, rot);
  EXPECT_NEAR(m.x0, -20, 1e-9);
  EXPECT_NEAR(m.y0, 0, 1e-9);
  EXPECT_NEAR(m.x1, 0, 1e-9);
  EXPECT_NEAR(m.y1, 10, 1e-9);
  EXPECT_TRUE(map_rect(Rect{}, rot).is_empty());
}
