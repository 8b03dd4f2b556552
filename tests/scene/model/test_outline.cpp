/*
 * Checks the outline code from path text or SVG elements through to bounds, transforms and
 * flattened polylines. Most tests reduce a PathData to a string of command letters, which shows
 * its structure, and then compare selected points. Relative, shorthand and axis-only commands are
 * expected to come out as absolute M, L, Q, C, A and Z. Other tests call the curve helpers
 * directly with degenerate or enormous input, where the result must stay finite and bounded in
 * size.
 */
#include "scene/model/outline.h"

#include <cmath>

#include <gtest/gtest.h>

#include "scene/model/limits.h"
#include "scene/model/parser.h"

using namespace svgscene;

namespace {
std::string types(const PathData& p) {
  std::string s;
  // The command type is used as an index into this literal, so the letters must stay in the order
  // of the type's values.
  for (const PathCmd& c : p.cmds) s += "MLQCAZ"[c.type];
  return s;
}
// The reference points into r, so the ParseResult must outlive it. at(0) throws if nothing was
// parsed.
const Node& first_element(const ParseResult& r) { return r.root.children.at(0); }
}  // namespace

TEST(PathData, Syntax) {
  struct Case {
    const char* d;
    const char* types;
  };
  // Parsing stops at the first error and keeps the commands completed before it. An arc flag is a
  // single digit 0 or 1, so a flag of 2 drops the arc, while 1110 10 reads as flags 1 and 1
  // followed by the point (10, 10).
  const Case cases[] = {
      {"M 10 20 30 40", "ML"},
      {"M0 0 L10 0 Z 5", "MLZ"},
      {"10 20", ""},
      {"", ""},
      {"M0 0 X5", "M"},
      {"M0 0 A5 5 0 2 1 10 10", "M"},
      {"M0 0 a5 5 0 1110 10", "MA"},
      {"M0 0 h10v10H0V0z", "MLLLLZ"},
      {"M0 0 q1 1 2 2 t 3 3 T 4 4", "MQQQ"},
      {"L5 5", "L"},
      {"M0,0,1,1", "ML"},
      {"M0 0 L1", "M"},
      {"M0 0e5", "M"},
      {"M1e999 0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(types(parse_path_data(c.d)), c.types) << c.d;

  PathData rel = parse_path_data("m 10 20 30 40");
  ASSERT_EQ(rel.cmds.size(), 2u);
  // Extra pairs after a relative move are relative lines: (10 + 30, 20 + 40) = (40, 60).
  EXPECT_EQ(rel.cmds[1].pts[0], (Point{40, 60}));

  PathData s = parse_path_data("M0,0 C 0,10 10,10 10,0 S 20,-10 20,0");
  ASSERT_EQ(s.cmds.size(), 3u);
  // The first control point of S mirrors the previous curve's second one about the current point:
  // 2 * (10, 0) - (10, 10) = (10, -10).
  EXPECT_EQ(s.cmds[2].pts[0], (Point{10, -10}));

  PathData a = parse_path_data("M0 0 a5 5 30 1110 10");
  EXPECT_EQ(a.cmds[1].rx, 5);
  EXPECT_EQ(a.cmds[1].x_axis_rotation, 30);
  EXPECT_TRUE(a.cmds[1].large_arc);
  EXPECT_TRUE(a.cmds[1].sweep);
  EXPECT_EQ(a.cmds[1].pts[0], (Point{10, 10}));

  PathData z = parse_path_data("M5 5 L10 5 z l 1 1");
  EXPECT_EQ(z.cmds[3].pts[0], (Point{6, 6}));  // relative to the subpath start after z
}

TEST(PathData, Shapes) {
  EXPECT_EQ(types(rect_path(0, 0, 10, 10, 0, 0)), "MLLLZ");
  // A negative radius means unset and takes the other radius, so both are 20; each is then limited
  // to half the side, 10 / 2 = 5.
  PathData round = rect_path(0, 0, 10, 10, 20, -1);
  EXPECT_EQ(types(round), "MLALALALAZ");
  EXPECT_EQ(round.cmds[2].rx, 5);
  EXPECT_EQ(round.cmds[2].ry, 5);
  EXPECT_TRUE(rect_path(0, 0, 0, 10, -1, -1).empty());
  EXPECT_TRUE(ellipse_path(0, 0, 0, 0).empty());
  EXPECT_TRUE(ellipse_path(0, 0, -1, 5).empty());
  EXPECT_EQ(types(ellipse_path(0, 0, 1, 2)), "MAAZ");
  // A line of zero length keeps both commands, unlike a rect or ellipse without size, which gives
  // an empty path.
  EXPECT_EQ(types(line_path(1, 1, 1, 1)), "ML");
  EXPECT_EQ(types(poly_path({{1, 1}}, true)), "MZ");
  EXPECT_TRUE(poly_path({}, true).empty());

  struct Case {
    const char* svg;
    const char* types;
  };
  // Missing sizes count as 0, so a bare circle has no outline. A lone ry rounds a rect's corners
  // in both directions, while an image ignores rx.
  const Case cases[] = {
      {"<path d='M0 0L1 1'/>", "ML"},
      {"<rect width='4' height='3'/>", "MLLLZ"},
      {"<rect width='4' height='3' ry='1'/>", "MLALALALAZ"},
      {"<circle r='2'/>", "MAAZ"},
      {"<circle/>", ""},
      {"<ellipse rx='1' ry='2'/>", "MAAZ"},
      {"<line x2='5'/>", "ML"},
      {"<polyline points='0 0 1 1 2'/>", "ML"},
      {"<polygon points='0 0 1 1 2 0'/>", "MLLZ"},
      {"<image width='4' height='3' rx='1'/>", "MLLLZ"},
      {"<text x='1'>t</text>", ""},
      {"<g/>", ""},
  };
  for (const Case& c : cases) {
    ParseResult r = parse(c.svg);
    EXPECT_EQ(types(element_to_path(first_element(r))), c.types) << c.svg;
  }
  EXPECT_TRUE(element_to_path(parse("text").root.children[0]).empty());
}

TEST(PathData, Bounds) {
  const Rect b = parse_path_data("M0 0 C0 10 10 10 10 0").bounds();
  // The bounds follow the curve, not its control points at y = 10: at t = 0.5, y = 3 * 0.25 * 0.5
  // * 10 * 2 = 7.5.
  EXPECT_NEAR(b.y1, 7.5, 1e-12);
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.x1, 10);
  EXPECT_EQ(parse_path_data("M5 5").bounds(), (Rect{5, 5, 5, 5}));
  EXPECT_TRUE(PathData{}.bounds().is_empty());
  const Rect c = ellipse_path(10, 10, 5, 3).bounds();
  EXPECT_NEAR(c.x0, 5, 1e-9);
  EXPECT_NEAR(c.x1, 15, 1e-9);
  EXPECT_NEAR(c.y0, 7, 1e-9);
  EXPECT_NEAR(c.y1, 13, 1e-9);
  // An arc that ends where it starts adds only its end point.
  EXPECT_EQ(parse_path_data("M3 4 A5 5 0 0 1 3 4").bounds(), (Rect{3, 4, 3, 4}));
  // Zero radius: a straight segment.
  std::vector<Cubic> out;
  arc_to_cubics({0, 0}, 0, 5, 0, false, true, {10, 0}, out);
  ASSERT_EQ(out.size(), 1u);
  // The straight segment is still delivered as a cubic, with its control points at thirds of the
  // chord.
  EXPECT_NEAR(out[0].p1.x, 10.0 / 3, 1e-12);
  // Radii too small are scaled up; a half circle.
  out.clear();
  arc_to_cubics({0, 0}, 1, 1, 0, false, true, {10, 0}, out);
  // The chord is 10 long, so radius 1 grows to 5, the smallest that reaches both ends. The end
  // point is compared exactly, so it must be the given one, not one recomputed from angles.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out.back().p3, (Point{10, 0}));
  // Huge values fall back to a straight segment rather than poisoning the maths.
  out.clear();
  arc_to_cubics({0, 0}, 1e300, 1e-300, 0, true, true, {1e300, -1e300}, out);
  for (const Cubic& k : out) EXPECT_TRUE(std::isfinite(k.p1.x) && std::isfinite(k.p2.y));
}

TEST(PathData, Extrema) {
  std::vector<double> ts;
  // Results are appended to ts. The derivative is proportional to 10, 0, -10 and vanishes at 0.5;
  // for the evenly spaced 0, 1, 2, 3 it is constant, so there is no extremum.
  cubic_extrema(0, 10, 10, 0, ts);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_NEAR(ts[0], 0.5, 1e-12);
  ts.clear();
  cubic_extrema(0, 1, 2, 3, ts);
  EXPECT_TRUE(ts.empty());
}

TEST(PathData, Transform) {
  PathData p = parse_path_data("M0 0 A5 5 0 0 1 10 0 L 3 3 Z");
  PathData moved = p;
  moved.transform(Mat3::translate(1, 2));
  EXPECT_EQ(types(moved), "MALZ");
  EXPECT_EQ(moved.cmds[1].pts[0], (Point{11, 2}));
  // A pure translation keeps the arc as an arc and leaves its radii alone.
  EXPECT_EQ(moved.cmds[1].rx, 5);
  EXPECT_EQ(moved.cmds[1].pts[1], (Point{0, 0}));  // unused points stay 0
  PathData scaled = p;
  scaled.transform(Mat3::scale(2, 2));
  // Under other transforms an arc is replaced by cubics. This one is a half circle, chord 10 with
  // radius 5, so it becomes two, and the later commands move up one index.
  EXPECT_EQ(types(scaled), "MCCLZ");
  EXPECT_EQ(scaled.cmds[2].pts[2], (Point{20, 0}));
  // An arc with no extent becomes a line under a rotating transform.
  PathData degenerate = parse_path_data("M1 0 A5 5 0 0 1 1 0");
  degenerate.transform(Mat3{0, 1, -1, 0, 0, 0});
  EXPECT_EQ(types(degenerate), "ML");
  EXPECT_EQ(degenerate.cmds[1].pts[0], (Point{0, 1}));
}

TEST(PathData, Flatten) {
  const auto lines = parse_path_data("M0 0 L10 0 C10 10 0 10 0 0 M5 5 M6 6 L7 7 Z").flatten(0);
  // M5 5 is followed by another move and draws nothing, so it yields no polyline. Z closes the
  // second one by repeating its first point.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].front(), (Point{0, 0}));
  EXPECT_GT(lines[0].size(), 4u);
  EXPECT_EQ(lines[0].back(), (Point{0, 0}));
  EXPECT_EQ(lines[1], (std::vector<Point>{{6, 6}, {7, 7}, {6, 6}}));
  // Without a leading move the implied (0, 0) is missing.
  EXPECT_EQ(parse_path_data("L1 1 L2 2").flatten(1), (std::vector<std::vector<Point>>{{{1, 1}, {2, 2}}}));
}

TEST(PathData, FlattenHasAPointBudget) {
  // Control points at astronomic distances with a tiny tolerance would subdivide every
  // curve to the maximum depth.
  std::string d = "M0 0";
  // Such curves do not get flat within the tolerance, so it is the limits that end the
  // subdivision. The point budget covers the whole call, not each curve, which is why the total
  // over all lines is checked.
  for (int i = 0; i < 200; ++i) d += " C 1e300 -1e300 -1e300 1e300 1 1";
  const auto lines = parse_path_data(d).flatten(1e-9);
  size_t total = 0;
  for (const auto& l : lines) total += l.size();
  // Past the budget each pending half of a subdivision still ends at its end point.
  EXPECT_LE(total, limits::kMaxFlattenPoints + 201 * (limits::kMaxFlattenDepth + 2));
  // A NaN-free result that ends at the curve's end point.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().back(), (Point{1, 1}));
}
