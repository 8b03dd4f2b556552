/*
 * Checks the matrix, rectangle and number-reading code with hand-computed values, then the same
 * maths driven from SVG text. The first tests build Mat3 and Rect values directly. The later ones
 * go through parse_transform_list, read_number and parse_points, and the last one parses a small
 * document and combines the transforms along a node's ancestors. Exact comparison is used where
 * the arithmetic is exact, and a tolerance of 1e-9 where sines, cosines or tangents enter.
 */
#include "scene/model/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace svgscene;

TEST(Mat3, ProductAppliesRightOperandFirst) {
  const Mat3 t = Mat3::translate(5, 5);
  const Mat3 s = Mat3::scale(2, 2);
  const Mat3 m = t * s;  // scale, then translate
  // The point goes through s first: 1 * 2 + 5 = 7. With the operands swapped below, it is (1 + 5)
  // * 2 = 12.
  EXPECT_DOUBLE_EQ(m.map_x(1, 1), 7);
  EXPECT_DOUBLE_EQ(m.map_y(1, 1), 7);
  const Mat3 n = s * t;  // translate, then scale
  EXPECT_DOUBLE_EQ(n.map_x(1, 1), 12);
  // Component formula with a non-trivial pair.
  const Mat3 L{1, 2, 3, 4, 5, 6}, R{7, 8, 9, 10, 11, 12};
  const Mat3 p = L * R;
  // Fields are in column order a, b, c, d, e, f, so x' = a*x + c*y + e. The left matrix's own
  // offset is added to the last column: e = 1 * 11 + 3 * 12 + 5 = 52.
  EXPECT_EQ(p, (Mat3{1 * 7 + 3 * 8, 2 * 7 + 4 * 8, 1 * 9 + 3 * 10, 2 * 9 + 4 * 10, 1 * 11 + 3 * 12 + 5,
                     2 * 11 + 4 * 12 + 6}));
}

TEST(Mat3, IdentityIsExact) {
  EXPECT_TRUE(Mat3{}.is_identity());
  // No tolerance is applied: even an offset of 1e-300 makes the matrix differ from the identity.
  EXPECT_FALSE((Mat3{1, 0, 0, 1, 1e-300, 0}.is_identity()));
}

TEST(Rect, EmptinessAndAccumulation) {
  Rect r;
  EXPECT_TRUE(r.is_empty());
  r.expand_to(3, 4);
  EXPECT_EQ(r, (Rect{3, 4, 3, 4}));
  EXPECT_FALSE(r.is_empty());  // a point box is not empty
  Rect before = r;
  // Uniting with an empty rect must change nothing; its edges may not leak into the result.
  r.unite(Rect{});
  EXPECT_EQ(r, before);
  r.unite(Rect{-1, 10, 0, 12});
  EXPECT_EQ(r, (Rect{-1, 4, 3, 12}));
  EXPECT_FALSE((Rect{5, 0, 5, 10}.is_empty()));
  EXPECT_TRUE((Rect{5, 0, 4, 10}.is_empty()));
}

TEST(Rect, MapRect) {
  // A quarter turn sends (x, y) to (-y, x), so x 0..10, y 0..20 becomes x -20..0, y 0..10. The
  // cosine of this t is tiny but not zero, hence the tolerances below.
  const double t = 90 * 3.141592653589793 / 180;
  const Mat3 rot{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0};
  const Rect m = map_rect(Rect{0, 0, 10, 20}, rot);
  EXPECT_NEAR(m.x0, -20, 1e-9);
  EXPECT_NEAR(m.y0, 0, 1e-9);
  EXPECT_NEAR(m.x1, 0, 1e-9);
  EXPECT_NEAR(m.y1, 10, 1e-9);
  EXPECT_TRUE(map_rect(Rect{}, rot).is_empty());
}

#include "scene/model/parser.h"

namespace {
Mat3 T(const char* s) { return parse_transform_list(s); }
void expect_near(const Mat3& m, const Mat3& want) {
  EXPECT_NEAR(m.a, want.a, 1e-9);
  EXPECT_NEAR(m.b, want.b, 1e-9);
  EXPECT_NEAR(m.c, want.c, 1e-9);
  EXPECT_NEAR(m.d, want.d, 1e-9);
  EXPECT_NEAR(m.e, want.e, 1e-9);
  EXPECT_NEAR(m.f, want.f, 1e-9);
}
}  // namespace

TEST(TransformList, Functions) {
  EXPECT_EQ(T("translate(10)"), (Mat3{1, 0, 0, 1, 10, 0}));
  EXPECT_EQ(T("scale(2)"), (Mat3{2, 0, 0, 2, 0, 0}));
  // matrix needs six numbers; with three the function contributes nothing.
  EXPECT_TRUE(T("matrix(1 2 3)").is_identity());
  EXPECT_EQ(T("matrix(1,2,3,4,5,6)"), (Mat3{1, 2, 3, 4, 5, 6}));
  const Mat3 m = T("translate(5,5) scale(2)");
  EXPECT_DOUBLE_EQ(m.map_x(1, 1), 7);
  EXPECT_DOUBLE_EQ(m.map_y(1, 1), 7);
  // The turn is about (10, 10): (20, 10) lies at offset (10, 0), which turns to (0, 10) and lands
  // on (10, 20).
  const Mat3 r = T("rotate(90 10 10)");
  EXPECT_NEAR(r.map_x(20, 10), 10, 1e-9);
  EXPECT_NEAR(r.map_y(20, 10), 20, 1e-9);
  // A centre needs both coordinates. With one extra number the turn is about the origin.
  expect_near(T("rotate(90, 10)"), Mat3{0, 1, -1, 0, 0, 0});
  expect_near(T("skewX(45)"), Mat3{1, 0, 1, 1, 0, 0});
  expect_near(T("skewY(45)"), Mat3{1, 1, 0, 1, 0, 0});
  EXPECT_TRUE(T("SCALE(2)").is_identity());
  EXPECT_EQ(T(" ,translate(1),,scale(2)"), (Mat3{2, 0, 0, 2, 1, 0}));
  // An unknown function is skipped together with its arguments and the list goes on, whereas the
  // bare 5 in the next case ends the list and keeps what came before it.
  EXPECT_EQ(T("translate(1) garbage(3) scale(2)"), (Mat3{2, 0, 0, 2, 1, 0}));
  EXPECT_EQ(T("translate(1) 5 scale(2)"), (Mat3{1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(T("translate(1) scale"), (Mat3{1, 0, 0, 1, 1, 0}));
  // A missing closing parenthesis still lets the numbers read so far count.
  EXPECT_EQ(T("translate (1 2"), (Mat3{1, 0, 0, 1, 1, 2}));
  EXPECT_EQ(T("translate(1e400)"), (Mat3{}));  // not a number: too few numbers
  EXPECT_TRUE(T("").is_identity());
}

TEST(Numbers, ScannerSyntax) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    size_t cursor;
  };
  const Case cases[] = {
      {"-.5e-1", true, -0.05, 6}, {"1e", true, 1, 1},     {"0x10", true, 0, 1},  {"2e+x", true, 2, 1},
      {"5.", true, 5, 2},         {".5", true, 0.5, 2},  {".", false, 0, 0},    {"-.", false, 0, 0},
      {" , 7", true, 7, 4},       {" ,,7", false, 0, 2}, {"10-5", true, 10, 2}, {"1.5.5", true, 1.5, 3},
      {"inf", false, 0, 0},       {"nan", false, 0, 0},  {"1e999", false, 0, 0}, {"\v1", false, 0, 0},
  };
  for (const Case& c : cases) {
    size_t cur = 0;
    // 42 is a marker: a failed read must leave the output untouched. The cursor may still move on
    // failure, as in " ,,7", where the space and one comma are consumed before the second comma
    // stops the read.
    double v = 42;
    EXPECT_EQ(read_number(c.text, cur, v), c.ok) << c.text;
    EXPECT_EQ(cur, c.cursor) << c.text;
    if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    else EXPECT_EQ(v, 42) << c.text;
  }
}

TEST(Numbers, PointLists) {
  EXPECT_TRUE(parse_points("1,,2").empty());
  // A trailing coordinate without a partner is dropped.
  EXPECT_EQ(parse_points("1 2 3"), (std::vector<Point>{{1, 2}}));
  EXPECT_EQ(parse_points("1,2 3,4 x 5 6"), (std::vector<Point>{{1, 2}, {3, 4}}));
  // A sign or a second dot starts a new number, so the text splits into 10, -5, -1.5 and .5.
  EXPECT_EQ(parse_points("10-5-1.5.5"), (std::vector<Point>{{10, -5}, {-1.5, .5}}));
}

TEST(Geometry, NodeTransformsAndAttributes) {
  ParseResult r = parse(
      "<svg transform='scale(10)'><g transform='translate(1,2)'><rect x='3px' y='50%' width='w' transform='scale(2)'/>"
      "</g><!--c--></svg>");
  // ids: doc 1, svg 2, g 3, rect 4, comment 5
  const Node& rect = r.root.children[0].children[0].children[0];
  // Units are ignored, not converted: 3px gives 3 and 50% gives 50. A value with no leading
  // number, such as w, gives the fallback, as does an absent attribute.
  EXPECT_EQ(attr_x(rect, 0), 3);
  EXPECT_EQ(attr_y(rect, 0), 50);
  EXPECT_EQ(attr_width(rect, -1), -1);
  EXPECT_EQ(attr_height(rect, 7), 7);
  EXPECT_EQ(attr_cx(rect, 1), 1);
  EXPECT_EQ(transform_of(rect), (Mat3{2, 0, 0, 2, 0, 0}));
  EXPECT_TRUE(transform_of(r.root.children[0].children[1]).is_identity());
  // Chain from the root's child down, the found node included.
  EXPECT_EQ(world_transform_of(r.root, 4), (Mat3{20, 0, 0, 20, 10, 20}));
  // The start node's own transform is left out. From the svg the result is translate(1,2) *
  // scale(2); from the document, scale(10) comes first and makes the offset (10, 20).
  EXPECT_EQ(world_transform_of(r.root.children[0], 4), (Mat3{2, 0, 0, 2, 1, 2}));
  EXPECT_TRUE(world_transform_of(r.root, 99).is_identity());
  EXPECT_TRUE(world_transform_of(r.root.children[0], 2).is_identity());  // the root itself
  // path_to_node appends to what the vector already holds and omits the start node, so the null
  // entry stays first, followed by svg and the comment. A failed search must leave the length as
  // it was.
  std::vector<const Node*> chain{nullptr};
  EXPECT_TRUE(path_to_node(r.root, 5, chain));
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1]->id, 2u);
  EXPECT_EQ(chain[2]->id, 5u);
  chain.resize(1);
  EXPECT_FALSE(path_to_node(r.root, 77, chain));
  EXPECT_EQ(chain.size(), 1u);
}
