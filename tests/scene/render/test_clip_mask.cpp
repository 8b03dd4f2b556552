// Clip paths and masks: region readers, what a clip path collects, recursion through use, and
// mask pixels computed from luminance times alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render_fixture.h"
#include "scene/render/clip_mask.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

using scenetest::alpha;

TEST(Regions, LengthsAndRegions) {
  const svgscene::Node& n = scenetest::first_element("<mask x=' 10px ' y='50%' width='' height='nan'/>");
  const svgscene::LengthAttr x = svgscene::read_length(n, "x"), y = svgscene::read_length(n, "y");
  EXPECT_TRUE(x.present);
  EXPECT_FALSE(x.percent);
  EXPECT_EQ(x.value, 10);
  EXPECT_TRUE(y.percent);
  EXPECT_EQ(y.value, 50);
  EXPECT_TRUE(svgscene::read_length(n, "width").present);
  EXPECT_EQ(svgscene::read_length(n, "height").value, 0);
  EXPECT_FALSE(svgscene::read_length(n, "z").present);
  const svgscene::LengthAttr m10{-10, true, true}, p120{120, true, true};
  EXPECT_EQ(svgscene::resolve_region(m10, m10, p120, p120, true, svgscene::Rect{0, 0, 100, 50}, 0, 0),
            (gfx::Rect{-10, -5, 110, 55}));
  EXPECT_EQ(svgscene::resolve_region(m10, m10, p120, p120, false, svgscene::Rect{0, 0, 100, 50}, 200, 100),
            (gfx::Rect{-20, -10, 220, 110}));
  const svgscene::LengthAttr half{0.5, false, true};
  EXPECT_EQ(svgscene::resolve_region(half, half, half, half, true, svgscene::Rect{10, 10, 30, 50}, 0, 0),
            (gfx::Rect{20, 30, 30, 50}));
}

TEST(ClipPaths, WhatTheyCollect) {
  // A reference to a g or a mask clips nothing and counts nothing.
  for (const char* target : {"<g id='c'><rect width='10' height='10'/></g>", "<mask id='c'><rect width='10' height='10'/></mask>"}) {
    const auto d = draw_svg(svg_doc(std::string(target) + "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
    EXPECT_EQ(d.stats.clips, 0);
    EXPECT_EQ(alpha(d, 50, 50), 255u);
  }
  // One rule for all: evenodd on the rect makes the overlap with the circle a hole.
  const auto rule = draw_svg(svg_doc("<clipPath id='c'><rect width='60' height='60' clip-rule='evenodd'/>"
                                     "<circle cx='60' cy='60' r='20'/></clipPath>"
                                     "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
  EXPECT_EQ(rule.stats.clips, 1);
  EXPECT_EQ(alpha(rule, 10, 10), 255u);
  EXPECT_EQ(alpha(rule, 55, 55), 0u);
  EXPECT_EQ(alpha(rule, 70, 70), 255u);
  EXPECT_EQ(alpha(rule, 90, 10), 0u);
  // Text only: no outline, nothing clipped.
  const auto text = draw_svg(svg_doc("<clipPath id='c'><text>T</text></clipPath>"
                                     "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
  EXPECT_EQ(alpha(text, 90, 90), 255u);
  // use children, direct and inside a g, placed by their transform, x, y and the target's transform.
  const auto use = draw_svg(svg_doc("<defs><rect id='r' width='10' height='10' transform='translate(5 0)'/></defs>"
                                    "<clipPath id='c'><use href='#r' x='10'/><g><use href='#r' y='50' transform='scale(2)'/></g></clipPath>"
                                    "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
  EXPECT_EQ(alpha(use, 20, 5), 255u);   // 15..25 x 0..10
  EXPECT_EQ(alpha(use, 12, 5), 0u);
  EXPECT_EQ(alpha(use, 15, 105 / 2), 0u);
  const auto use2 = draw_svg(svg_doc("<defs><rect id='r' width='10' height='10' transform='translate(5 0)'/></defs>"
                                     "<clipPath id='c'><g><use href='#r' y='20' transform='scale(2)'/></g></clipPath>"
                                     "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
  EXPECT_EQ(alpha(use2, 15, 45), 255u);  // scale 2 of (5..15, 20..30): 10..30, 40..60
  EXPECT_EQ(alpha(use2, 5, 45), 0u);
  // Bounding-box units on a box of zero width: horizontal scale 1 from the box's left edge.
  const auto bbox = draw_svg(svg_doc("<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='30' height='0.5'/></clipPath>"
                                     "<line x1='40' y1='0' x2='40' y2='100' stroke='#f00' stroke-width='8' clip-path='url(#c)'/>"));
  EXPECT_EQ(alpha(bbox, 41, 20), 255u);
  EXPECT_EQ(alpha(bbox, 38, 20), 0u);  // left of the box's edge
  EXPECT_EQ(alpha(bbox, 41, 70), 0u);  // below half the height
}

TEST(ClipPaths, UseChainsReachingThemselvesStop) {
  const auto d = draw_svg(svg_doc("<clipPath id='c'><rect width='50' height='50'/><use href='#c'/>"
                                  "<g id='g'><use href='#g'/></g></clipPath>"
                                  "<rect width='100' height='100' fill='#f00' clip-path='url(#c)'/>"));
  EXPECT_EQ(d.stats.clips, 1);
  EXPECT_EQ(d.stats.tags.at("limit"), 2);
  EXPECT_EQ(alpha(d, 25, 25), 255u);
  EXPECT_EQ(alpha(d, 75, 75), 0u);
}

TEST(Masks, ReferencesAndRecursion) {
  for (const char* none : {"none", " NONE ", ""}) {
    DrawOptions o;
    o.trace = true;
    const auto d = draw_svg(svg_doc(std::string("<rect width='10' height='10' mask='") + none + "'/>"), o);
    EXPECT_EQ(d.stats.masks, 0);
    EXPECT_EQ(d.stats.tag_total, 0);
    EXPECT_EQ(d.trace.find("layer"), std::string::npos) << none;
  }
  const auto missing = draw_svg(svg_doc("<g id='g'/><rect width='10' height='10' mask='url(#g)'/><rect mask='url(#nope)' width='5' height='5'/>"));
  EXPECT_EQ(missing.stats.tags.at("mask-unresolved"), 2);
  EXPECT_EQ(alpha(missing, 8, 8), 255u);
  // Content that carries the same mask: the inner use is not applied, the outer one is.
  const auto rec = draw_svg(svg_doc("<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='50' height='100'>"
                                    "<rect width='100' height='100' fill='#fff' mask='url(#m)'/></mask>"
                                    "<rect width='100' height='100' fill='#00f' mask='url(#m)'/>"));
  EXPECT_EQ(rec.stats.tags.at("mask-recursive"), 1);
  EXPECT_EQ(rec.stats.masks, 1);
  EXPECT_EQ(alpha(rec, 25, 50), 255u);
  EXPECT_EQ(alpha(rec, 75, 50), 0u);
  // An empty region leaves the element unmasked.
  const auto flat = draw_svg(svg_doc("<mask id='m'><rect width='100' height='100' fill='#000'/></mask>"
                                     "<line x1='0' y1='50' x2='100' y2='50' stroke='#00f' stroke-width='10' mask='url(#m)'/>"));
  EXPECT_EQ(flat.stats.masks, 0);
  EXPECT_EQ(alpha(flat, 50, 50), 255u);
}

// Coverage is luminance (Rec. 709) times alpha.
TEST(MaskGoldens, LuminanceTimesAlpha) {
  auto masked = [](const std::string& content) {
    return draw_svg(svg_doc("<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>" + content +
                            "</mask><rect width='100' height='100' fill='#00f' mask='url(#m)'/>"));
  };
  const auto white = masked("<rect x='10' y='10' width='40' height='40' fill='#fff'/>");
  EXPECT_EQ(white.stats.masks, 1);
  EXPECT_EQ(white.argb(30, 30), 0xFF0000FFu);
  EXPECT_EQ(alpha(white, 70, 70), 0u);
  const auto green = masked("<rect width='100' height='100' fill='#0f0'/>");
  EXPECT_NEAR(double(alpha(green, 50, 50)), 0.7152 * 255, 1.5);
  // White content at fill-opacity 0.5 halves the element's alpha (not opaque white).
  const auto half = masked("<rect width='100' height='100' fill='#fff' fill-opacity='0.5'/>");
  EXPECT_NEAR(double(alpha(half, 50, 50)), 128, 1.5);
  const auto grey_half = masked("<rect width='100' height='100' fill='#808080' opacity='0.5'/>");
  EXPECT_NEAR(double(alpha(grey_half, 50, 50)), 128 * 128 / 255.0, 1.5);
  // The default region, -10 % to 120 % of the box, and content in bounding-box units.
  const auto bbox = draw_svg(svg_doc("<mask id='m' maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' fill='#fff'/></mask>"
                                     "<rect x='20' y='20' width='60' height='60' fill='#00f' mask='url(#m)'/>"));
  EXPECT_EQ(alpha(bbox, 30, 50), 255u);
  EXPECT_EQ(alpha(bbox, 70, 50), 0u);
}

}  // namespace
