// use elements, symbols and markers: references, viewports, depth and fan-out limits, marker
// vertices, orientation and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render_fixture.h"
#include "scene/model/outline.h"
#include "scene/render/use_markers.h"

namespace {

using scenetest::draw_svg;
using scenetest::svg_doc;

constexpr double kPi = 3.141592653589793;

using scenetest::alpha;

TEST(Use, ReferencesAndViewports) {
  const auto missing = draw_svg(svg_doc("<use href='#nope'/><use href=''/><use/>"));
  EXPECT_EQ(missing.stats.tags.at("use-unresolved"), 3);
  EXPECT_EQ(missing.stats.uses, 0);
  // A symbol with viewBox 0 0 10 10, use width 20 and no height anywhere: no clip, no fit.
  const std::string sym = "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='#f00'/>"
                          "<rect x='30' width='10' height='10' fill='#00f'/></symbol>";
  const auto nofit = draw_svg(svg_doc(sym + "<use href='#s' width='20'/>"));
  EXPECT_EQ(nofit.stats.uses, 1);
  EXPECT_EQ(alpha(nofit, 35, 5), 255u);
  EXPECT_EQ(alpha(nofit, 15, 5), 0u);
  // With height 40: scale 2, centred vertically (ty = 10), clipped to 20 x 40.
  const auto fit = draw_svg(svg_doc(sym + "<use href='#s' x='5' width='20' height='40'/>"));
  EXPECT_EQ(alpha(fit, 15, 20), 255u);
  EXPECT_EQ(alpha(fit, 15, 5), 0u);
  EXPECT_EQ(alpha(fit, 40, 20), 0u);  // the second rect lies outside the viewport
  const auto visible = draw_svg(svg_doc("<symbol id='s' viewBox='0 0 10 10' overflow='visible'><rect width='10' height='10' fill='#f00'/>"
                                        "<rect x='30' width='10' height='10' fill='#00f'/></symbol><use href='#s' x='5' width='20' height='40'/>"));
  EXPECT_EQ(alpha(visible, 70, 20), 255u);
  // The use's own opacity is not applied; its presentation properties reach the content.
  const auto opacity = draw_svg(svg_doc("<rect id='r' width='10' height='10'/><use href='#r' x='20' opacity='0.5' fill='#0f0'/>"));
  EXPECT_EQ(opacity.argb(25, 5), 0xFF00FF00u);
  // A symbol's own opacity opens a layer.
  const auto layer = draw_svg(svg_doc("<symbol id='s' opacity='0.5'><rect width='10' height='10'/></symbol><use href='#s'/>"));
  EXPECT_EQ(layer.stats.layers, 1);
  EXPECT_NEAR(double(alpha(layer, 5, 5)), 128, 1);
}

TEST(Use, DepthAndFanOut) {
  // A use of its own ancestor: 32 levels, then nothing more.
  const auto self = draw_svg(svg_doc("<g id='g'><rect width='1' height='1'/><use href='#g' x='1'/></g>"));
  EXPECT_EQ(self.stats.uses, 32);
  EXPECT_EQ(alpha(self, 32, 0), 255u);
  EXPECT_EQ(alpha(self, 33, 0), 0u);
  // Ten levels of ten uses: 10^10 rectangles without a budget.
  std::string body = "<defs><rect id='l0' width='1' height='1'/>";
  for (int level = 1; level <= 10; ++level) {
    body += "<g id='l" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) body += "<use href='#l" + std::to_string(level - 1) + "'/>";
    body += "</g>";
  }
  body += "</defs><use href='#l10'/>";
  const auto fan = draw_svg(svg_doc(body));
  EXPECT_LT(fan.draw_seconds, 1.0);  // ten times its cost alone
  EXPECT_EQ(fan.stats.tags.at("limit"), 1);
  EXPECT_LE(fan.stats.shapes, 100000);
  EXPECT_GT(fan.stats.shapes, 1000);
}

TEST(Markers, Vertices) {
  auto vertices = [](const char* d) { return svgscene::marker_vertices(svgscene::parse_path_data(d)); };
  const auto v = vertices("M 0 0 L 10 0 L 10 10");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FALSE(v[0].has_in);
  EXPECT_DOUBLE_EQ(v[0].out_angle, 0);
  using O = svgscene::MarkerVertex::Orient;
  EXPECT_DOUBLE_EQ(v[0].auto_angle(true, O::Auto, 0), 0);
  EXPECT_DOUBLE_EQ(v[1].auto_angle(false, O::Auto, 0), kPi / 4);
  EXPECT_DOUBLE_EQ(v[2].auto_angle(false, O::Auto, 0), kPi / 2);
  EXPECT_DOUBLE_EQ(v[0].auto_angle(true, O::AutoStartReverse, 0), kPi);
  EXPECT_DOUBLE_EQ(v[1].auto_angle(false, O::AutoStartReverse, 0), kPi / 4);
  // Opposite directions keep the incoming one.
  EXPECT_DOUBLE_EQ(vertices("M 0 0 L 10 0 L 0 0")[1].auto_angle(false, O::Auto, 0), 0);
  // A closed triangle: four vertices, the last back at the start with the closing direction.
  const auto t = vertices("M 0 0 L 10 0 L 10 10 Z");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[3].x, 0);
  EXPECT_DOUBLE_EQ(t[3].in_angle, std::atan2(-10, -10));
  EXPECT_FALSE(t[3].has_out);
  EXPECT_EQ(vertices("M 5 5").size(), 1u);
  // Curves take their control points' directions, falling back when they coincide.
  const auto c = vertices("M 0 0 C 0 0 10 0 10 10 Q 10 10 20 10");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_DOUBLE_EQ(c[0].out_angle, 0);       // c1 = start: towards c2
  EXPECT_DOUBLE_EQ(c[1].in_angle, kPi / 2);  // from c2 to the end
  EXPECT_DOUBLE_EQ(c[1].out_angle, 0);       // quad control = start: towards the end
  EXPECT_EQ(vertices("M 0 0 A 5 5 0 0 1 10 0").size(), 2u);
}

TEST(Markers, OrientAndDrawing) {
  const svgscene::MarkerVertex v;
  EXPECT_DOUBLE_EQ(svgscene::marker_orient_angle(scenetest::first_element("<marker orient='90deg'/>"), v, false), kPi / 2);
  EXPECT_DOUBLE_EQ(svgscene::marker_orient_angle(scenetest::first_element("<marker orient='1rad'/>"), v, false), kPi / 180);
  EXPECT_DOUBLE_EQ(svgscene::marker_orient_angle(scenetest::first_element("<marker orient='x'/>"), v, false), 0);
  // Start, mid and end on a polyline; a 2 x 2 marker scaled by the stroke width 4.
  const std::string marker = "<marker id='m' markerWidth='2' markerHeight='2' refX='1' refY='1'><rect width='2' height='2' fill='#00f'/></marker>";
  const auto d = draw_svg(svg_doc(marker + "<polyline points='20,20 50,20 50,60' fill='none' stroke='#f00' stroke-width='4' marker='url(#m)'/>"));
  EXPECT_EQ(d.stats.markers, 3);
  EXPECT_EQ(d.argb(17, 17), 0xFF0000FFu);  // 8 x 8 around (20, 20)
  EXPECT_EQ(d.argb(50, 63), 0xFF0000FFu);
  EXPECT_EQ(d.argb(35, 20), 0xFFFF0000u);
  const auto user = draw_svg(svg_doc("<marker id='m' markerUnits='userSpaceOnUse' markerWidth='2' markerHeight='2' refX='1' refY='1'>"
                                     "<rect width='2' height='2' fill='#00f'/></marker>"
                                     "<line x1='20' y1='20' x2='80' y2='20' stroke='#f00' stroke-width='4' marker-start='url(#m)'/>"));
  EXPECT_EQ(user.argb(19, 19), 0xFF0000FFu);  // not scaled: only 2 x 2
  EXPECT_EQ(alpha(user, 17, 17), 0u);
  // markerWidth 0 draws nothing but is counted; markers only on paths, lines and polys; a
  // marker id naming something else is ignored.
  const auto zero = draw_svg(svg_doc("<marker id='m' markerWidth='0'><rect width='9' height='9' fill='#00f'/></marker><g id='g'/>"
                                     "<path d='M 10 10 L 50 10' marker-end='url(#m)' marker-start='url(#g)'/>"
                                     "<rect width='5' height='5' marker-start='url(#m)'/>"));
  EXPECT_EQ(zero.stats.markers, 1);
  EXPECT_EQ(alpha(zero, 52, 12), 0u);
  // Clipped to the marker's viewport unless overflow is visible.
  const auto clip = draw_svg(svg_doc("<marker id='m' markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4'><rect width='20' height='20' fill='#00f'/></marker>"
                                     "<marker id='v' style='overflow: visible' markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4'><rect width='20' height='20' fill='#00f'/></marker>"
                                     "<path d='M 10 10 L 11 10' marker-start='url(#m)'/><path d='M 50 50 L 51 50' marker-start='url(#v)'/>"));
  EXPECT_EQ(alpha(clip, 12, 12), 255u);
  EXPECT_EQ(alpha(clip, 20, 20), 0u);
  EXPECT_EQ(alpha(clip, 65, 65), 255u);
}

TEST(Markers, ContentCarryingItsOwnMarkerStops) {
  const auto d = draw_svg(svg_doc("<marker id='m' markerUnits='userSpaceOnUse' markerWidth='10' markerHeight='10'>"
                                  "<path d='M 0 0 L 5 5 L 5 0' stroke='#00f' marker='url(#m)'/></marker>"
                                  "<path d='M 10 10 L 50 10 L 50 50' stroke='#f00' marker='url(#m)'/>"));
  EXPECT_EQ(d.stats.markers, 3);
  EXPECT_EQ(d.stats.tags.at("limit"), 9);  // each placed marker's own three vertices stop
}

}  // namespace
