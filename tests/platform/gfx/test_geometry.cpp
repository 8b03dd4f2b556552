/*
 * Checks the numeric edges of matrices, paths, dashes and curve flattening, mostly with small
 * inputs whose results can be worked out by hand. The tests share no state and can run in any
 * order. Two rules recur: an inversion that is refused leaves its output as it was, and geometry
 * that cannot be used is dropped or simplified instead of being passed on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gfx/geometry.h"

using namespace gfx;

TEST(GfxGeometry, MatrixProductAppliesRightFirst) {
  const Matrix t = Matrix::translate(10, 0), s = Matrix::scale(2, 3);
  // Scaling comes first: x is 1 * 2 + 10 = 12. The other order would give (1 + 10) * 2 = 22.
  const Point p = (t * s).map({1, 1});
  EXPECT_DOUBLE_EQ(p.x, 12);
  EXPECT_DOUBLE_EQ(p.y, 3);
  Matrix inv;
  ASSERT_TRUE((t * s).invert(&inv));
  const Point q = inv.map(p);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 1, 1e-12);
}

TEST(GfxGeometry, SingularAndNonFiniteMatricesAreNotInvertible) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second has determinant 1 * 4 - 2 * 2 = 0, the fourth only an infinite translation, and in
  // the last 1e-200 squared underflows to zero.
  const Matrix cases[] = {Matrix{0, 0, 0, 0, 0, 0}, Matrix{1, 2, 2, 4, 0, 0}, Matrix{nan, 0, 0, 1, 0, 0},
                          Matrix{1, 0, 0, 1, INFINITY, 0}, Matrix{1e-200, 0, 0, 1e-200, 0, 0}};
  for (const Matrix& m : cases) {
    // The sevens are a marker that shows whether a refused inversion wrote to its output.
    Matrix out{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(m.invert(&out));
    EXPECT_EQ(out, (Matrix{7, 7, 7, 7, 7, 7}));
  }
  EXPECT_TRUE((Matrix{1e-5, 0, 0, 1e-5, 0, 0}).is_invertible());
}

// The editors' rules: a determinant below 1e-12 is singular whatever the entries' size, and
// rounding away from the identity is still the identity.
TEST(GfxGeometry, AbsoluteInverseAndNearIdentity) {
  Matrix inv;
  ASSERT_TRUE((Matrix{2, 0, 0, 2, 10, 10}).invert_absolute(&inv));
  EXPECT_EQ(inv, (Matrix{0.5, 0, 0, 0.5, -5, -5}));
  // 1e-7 squared is 1e-14, below the limit. The last has determinant 1, but its inverse
  // translation, -1e300 * 1e300, overflows.
  const Matrix refused[] = {Matrix{0, 0, 1, 1, 0, 0}, Matrix{NAN, 0, 0, 1, 0, 0}, Matrix{1e-7, 0, 0, 1e-7, 0, 0},
                            Matrix{1e-300, 0, 0, 1e300, 1e300, 0}};
  for (const Matrix& m : refused) {
    inv = Matrix{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(m.invert_absolute(&inv));
    EXPECT_EQ(inv, (Matrix{7, 7, 7, 7, 7, 7}));
  }
  EXPECT_TRUE((Matrix{1 + 1e-10, 0, 0, 1, 1e-10, -1e-10}).is_near_identity());
  // The tolerance thus lies between 1e-10, accepted above, and 1e-8.
  EXPECT_FALSE((Matrix{1, 0, 0, 1, 1e-8, 0}).is_near_identity());
}

TEST(GfxGeometry, PathDropsNonFinitePointsAndStartsContours) {
  Path p;
  p.line_to(5, 5);  // no contour yet: starts one at the origin
  p.line_to(NAN, 1);
  p.cubic_to(1, 1, INFINITY, 2, 3, 3);
  p.quad_to(6, 6, 7, 7);
  // Move, line and quad remain: one bad coordinate drops its whole segment, and the next one
  // continues from (5, 5).
  ASSERT_EQ(p.verbs().size(), 3u);
  EXPECT_EQ(p.verbs()[0], Verb::Move);
  EXPECT_EQ(p.points()[0], (Point{0, 0}));
  EXPECT_EQ(p.bounds(), (Rect{0, 0, 7, 7}));
}

TEST(GfxGeometry, RectOvalAndAppendWithMatrix) {
  Path p;
  p.add_rect(Rect{1, 2, 11, 22});
  Rect r;
  EXPECT_TRUE(p.is_rect(&r));
  EXPECT_EQ(r, (Rect{1, 2, 11, 22}));
  Path o;
  o.add_oval(Rect{0, 0, 10, 20});
  EXPECT_FALSE(o.is_rect(nullptr));
  EXPECT_EQ(o.bounds(), (Rect{0, 0, 10, 20}));
  Path q;
  q.add_path(p, Matrix::scale(2, 2));
  EXPECT_EQ(q.bounds(), (Rect{2, 4, 22, 44}));
  Path empty;
  // Zero width, so nothing is added, not even a move.
  empty.add_rect(Rect{5, 5, 5, 9});
  EXPECT_TRUE(empty.is_empty());
}

TEST(GfxGeometry, DashesThatCannotBeDrawnAreSolid) {
  struct Case {
    std::vector<double> dashes;
    double length;
    bool solid;
  } cases[] = {
      {{}, 100, true},
      {{0, 0}, 100, true},
      {{-1, 2}, 100, true},
      {{NAN, 2}, 100, true},
      {{1e-9, 1e-9}, 100, true},  // 1e11 segments
      {{3, 1}, 100, false},
      {{3}, 100, false},
      {{0, 4}, 100, false},  // dots with round caps
  };
  for (const Case& c : cases) {
    Stroke s;
    s.dashes = c.dashes;
    // An empty result means a solid line. The length matters because it sets how many segments the
    // pattern would make.
    EXPECT_EQ(s.usable_dashes(c.length).empty(), c.solid);
  }
  Stroke odd;
  odd.dashes = {3};
  // An odd pattern is repeated once, so that dashes and gaps pair up.
  EXPECT_EQ(odd.usable_dashes(10), (std::vector<double>{3, 3}));
}

TEST(GfxGeometry, FlattenStaysNearTheCurve) {
  Path p;
  p.move_to(0, 0);
  p.cubic_to(0, 100, 100, 100, 100, 0);
  const Path f = p.flattened(0.25);
  for (const Verb v : f.verbs()) EXPECT_TRUE(v == Verb::Move || v == Verb::Line);
  // At t = 0.5 the curve peaks at 0.75 * 100 = 75, while its control points reach 100, so bounds
  // taken from those would fail.
  EXPECT_NEAR(f.bounds().y1, 75, 0.5);
}
