// Gradients and patterns: the href walks, stop rules, shader kinds and their parameters, the
// PDF raster stand-in, pattern tiles, and pixels computed from the gradient formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdint>
#include <string>

#include "platform/gfx/image.h"
#include "render_fixture.h"
#include "scene/render/paint_servers.h"
#include "scene/render/seams.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

// A parsed document with its id index, for calling the paint-server functions directly.
struct Doc {
  explicit Doc(const std::string& body) : parsed(svgscene::parse(svg_doc(body))) {
    // Walks the whole tree with an explicit stack and records each element that has an id.
    // Siblings are taken last to first and emplace keeps the first entry, so test documents should
    // use each id once.
    std::vector<const svgscene::Node*> work{&parsed.root};
    while (!work.empty()) {
      const svgscene::Node* n = work.back();
      work.pop_back();
      if (const svgscene::Attr* id = svgscene::find_attr(*n, "id")) index.emplace(id->value, n);
      for (const auto& c : n->children) work.push_back(&c);
    }
    // The context points at this object's own members and the index points into its tree. A copied
    // Doc would still refer to the original, so keep each one in place and alive while its context
    // is in use.
    ctx.id_index = &index;
    ctx.stats = &stats;
  }
  const svgscene::Node& get(const std::string& id) const { return *index.at(id); }
  svgscene::ParseResult parsed;
  svgscene::IdIndex index;
  svgscene::DrawStats stats;
  svgscene::Ctx ctx;
};

// Width and height differ, so a mix-up of the two shows in the checks on bounding-box units.
const svgscene::Rect kBox{0, 0, 100, 50};

TEST(PaintServerReaders, NumberListAndSpread) {
  // Repeated commas and blanks count as one separator. The first item that is not a finite number
  // ends the list: in the next line the 90 after "x" is lost.
  EXPECT_EQ(svgscene::number_list(" 1, 2 3,,4"), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(svgscene::number_list("0.5 0.5 x 90"), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(svgscene::number_list("1 nan 2"), (std::vector<double>{1}));
  EXPECT_TRUE(svgscene::number_list("").empty());
  // Blanks and letter case are ignored, and an unknown word falls back to Pad.
  EXPECT_EQ(svgscene::spread_mode(" Reflect "), gfx::Extend::Reflect);
  EXPECT_EQ(svgscene::spread_mode("REPEAT"), gfx::Extend::Repeat);
  EXPECT_EQ(svgscene::spread_mode("pad"), gfx::Extend::Pad);
  EXPECT_EQ(svgscene::spread_mode("mirror"), gfx::Extend::Pad);
}

TEST(Gradients, StopRules) {
  // The first gradient has its offsets out of order, the second has them out of range or
  // unreadable.
  Doc d(
      "<linearGradient id='a'><stop offset='0.6' stop-color='red'/><stop offset='20%' stop-color='lime'/>"
      "<stop offset='0.8' style='stop-color:blue; stop-opacity:0.5'/></linearGradient>"
      "<linearGradient id='b'><stop offset='150%' stop-color='currentColor'/><stop offset='-10'/>"
      "<stop offset='nan' stop-color='#00f' stop-opacity='inf'/></linearGradient>");
  const svgscene::GradientDef a = svgscene::collect_gradient(d.ctx, d.get("a"));
  ASSERT_EQ(a.stops.size(), 3u);
  // Collecting keeps the offset as written, 20% = 0.2, even though the stop before it is at 0.6;
  // the order is settled later, when the shader is built.
  EXPECT_DOUBLE_EQ(a.stops[1].offset, 0.2);
  EXPECT_EQ(a.stops[2].color, 0x800000FFu);  // 127.5 rounds away from zero
  const svgscene::GradientDef b = svgscene::collect_gradient(d.ctx, d.get("b"));
  ASSERT_EQ(b.stops.size(), 3u);
  // 150% is clamped to 1, and -10 below to 0.
  EXPECT_EQ(b.stops[0].offset, 1);
  EXPECT_EQ(b.stops[0].color, 0xFF000000u);  // currentColor is black
  EXPECT_EQ(b.stops[1].offset, 0);
  EXPECT_EQ(b.stops[2].offset, 0);            // not a number: the fallback
  EXPECT_EQ(b.stops[2].color, 0xFF0000FFu);  // nor is inf: opacity 1

  // Positions never decrease.
  const gfx::ShaderPtr s = svgscene::build_gradient_shader(d.ctx, d.get("a"), kBox, 1);
  ASSERT_TRUE(s);
  // The second stop is raised from 0.2 to the 0.6 before it, which gives a hard change of colour
  // at that point.
  EXPECT_EQ(s->stops().positions, (std::vector<float>{0.6f, 0.6f, 0.8f}));
}

TEST(Gradients, OneStopNoStopsAndChains) {
  std::string chain;
  // Builds g0 to g19, each referring to the next. Only g19 has a stop; its own reference leads to
  // an id that does not exist.
  for (int i = 0; i < 20; ++i)
    chain += "<linearGradient id='g" + std::to_string(i) + "' href='#g" + std::to_string(i + 1) + "'" +
             (i == 19 ? "><stop stop-color='red'/></linearGradient>" : "/>");
  Doc d("<linearGradient id='one'><stop offset='0.3' stop-color='red'/></linearGradient>"
              "<linearGradient id='none'/>"
              "<linearGradient id='c1' href='#c2' x2='0.5'/><linearGradient id='c2' href='#c1' x1='0.25'>"
              "<stop stop-color='red'/></linearGradient>"
              "<radialGradient id='ref' xlink:href='#stops' cx='0.2' spreadMethod='repeat'/>"
              "<linearGradient id='stops' cx='0.9' r='0.3'><stop stop-color='lime'/><stop offset='1'/></linearGradient>" +
              chain);
  const gfx::ShaderPtr one = svgscene::build_gradient_shader(d.ctx, d.get("one"), kBox, 1);
  ASSERT_TRUE(one);
  // A lone stop is repeated at position 1 in the same colour, since a shader needs two ends.
  EXPECT_EQ(one->stops().positions, (std::vector<float>{0.3f, 1.0f}));
  EXPECT_EQ(one->stops().colors[0], one->stops().colors[1]);
  EXPECT_FALSE(svgscene::build_gradient_shader(d.ctx, d.get("none"), kBox, 1));
  // Only the first 16 of a chain of 20 are consulted: the stops sit on the 20th.
  EXPECT_FALSE(svgscene::build_gradient_shader(d.ctx, d.get("g0"), kBox, 1));
  // From g4 the walk covers g4 .. g19, exactly 16 elements, so it just reaches the stop that the
  // walk from g0 misses.
  EXPECT_TRUE(svgscene::build_gradient_shader(d.ctx, d.get("g4"), kBox, 1));
  // A cycle ends at the limit; both members are consulted.
  const svgscene::GradientDef c = svgscene::collect_gradient(d.ctx, d.get("c1"));
  // c1 has no x1 and takes it from c2, but its own x2 stands: the nearest element with an
  // attribute wins.
  EXPECT_EQ(c.get("x1", ""), "0.25");
  EXPECT_EQ(c.get("x2", ""), "0.5");
  // The cycle passes c2 several times, yet its stop is taken once.
  EXPECT_EQ(c.stops.size(), 1u);
  // Stops from the referenced element, coordinates from the referring one.
  const svgscene::GradientDef r = svgscene::collect_gradient(d.ctx, d.get("ref"));
  // The kind comes from the element that is painted with, although the stops come from a linear
  // gradient.
  EXPECT_TRUE(r.radial);
  EXPECT_EQ(r.get("cx", ""), "0.2");
  EXPECT_EQ(r.get("r", ""), "0.3");
  EXPECT_EQ(r.stops.size(), 2u);
  // The reference itself is not inherited as an attribute.
  EXPECT_EQ(r.attributes.count("href"), 0u);
}

TEST(Gradients, ShaderKinds) {
  Doc d(
      "<linearGradient id='user' gradientUnits='userSpaceOnUse'><stop/><stop offset='1'/></linearGradient>"
      "<radialGradient id='zero' r='0'><stop/></radialGradient>"
      "<radialGradient id='plain' fx='0.5000000001'><stop/></radialGradient>"
      "<radialGradient id='focal' fx='0.2' fy='0.3'><stop/></radialGradient>"
      "<linearGradient id='conical' data-lumo-gradient-type=' Conical ' data-lumo-conical='0.2 0.5 0 0.8 0.5 0.4'><stop/></linearGradient>"
      "<linearGradient id='flat' data-lumo-gradient-type='conical' data-lumo-conical='0.5 0.5 -1 0.5 0.5 0'><stop/></linearGradient>"
      "<linearGradient id='sweep' data-lumo-gradient-type='sweep' data-lumo-sweep='0.5 0.5 90 45' spreadMethod='reflect'><stop/></linearGradient>");
  const gfx::ShaderPtr user = svgscene::build_gradient_shader(d.ctx, d.get("user"), kBox, 1);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->kind(), gfx::Shader::Kind::Linear);
  EXPECT_EQ(user->p1(), (gfx::Point{1, 0}));  // ends at x = 1 user unit
  // User-space units need no mapping from the box, and there is no gradientTransform.
  EXPECT_TRUE(user->local().is_identity());
  // A radius of zero gives no shader, even with a stop present.
  EXPECT_FALSE(svgscene::build_gradient_shader(d.ctx, d.get("zero"), kBox, 1));
  const gfx::ShaderPtr plain = svgscene::build_gradient_shader(d.ctx, d.get("plain"), kBox, 1);
  ASSERT_TRUE(plain);
  // The focal point is 1e-10 off the centre. So small a distance counts as none, and both circles
  // share one centre.
  EXPECT_EQ(plain->p0(), plain->p1());
  const gfx::ShaderPtr focal = svgscene::build_gradient_shader(d.ctx, d.get("focal"), kBox, 1);
  ASSERT_TRUE(focal);
  // A separate focal point becomes the start circle, with radius 0; the gradient's own circle is
  // the end.
  EXPECT_EQ(focal->p0(), (gfx::Point{0.2, 0.3}));
  EXPECT_EQ(focal->r0(), 0);
  EXPECT_EQ(focal->p1(), (gfx::Point{0.5, 0.5}));
  // Bounding-box units: the box's origin and size.
  EXPECT_EQ(focal->local(), (gfx::Matrix{100, 0, 0, 50, 0, 0}));
  // The six numbers are centre and radius of the start circle, then of the end circle. The type
  // name is matched without regard to blanks or case, and it overrides the linear element it
  // stands on.
  const gfx::ShaderPtr conical = svgscene::build_gradient_shader(d.ctx, d.get("conical"), kBox, 1);
  ASSERT_TRUE(conical);
  EXPECT_EQ(conical->kind(), gfx::Shader::Kind::Radial);
  EXPECT_EQ(conical->p0(), (gfx::Point{0.2, 0.5}));
  EXPECT_DOUBLE_EQ(conical->r1(), 0.4);
  // Both circles share a centre and neither has a positive radius, so no shader results.
  EXPECT_FALSE(svgscene::build_gradient_shader(d.ctx, d.get("flat"), kBox, 1));
  bool raster = false;
  const gfx::ShaderPtr sweep = svgscene::build_gradient_shader(d.ctx, d.get("sweep"), kBox, 1, &raster);
  ASSERT_TRUE(sweep);
  EXPECT_TRUE(raster);
  EXPECT_EQ(sweep->kind(), gfx::Shader::Kind::Sweep);
  EXPECT_DOUBLE_EQ(sweep->r0(), 90);
  // The sweep starts at the third number, 90, and ends a full turn later at 90 + 360 = 450, even
  // though the fourth number is 45.
  EXPECT_DOUBLE_EQ(sweep->r1(), 450);
  EXPECT_EQ(sweep->extend_start(), gfx::Extend::Reflect);
  // Preset to true, so the next check proves that the function also writes false and does not
  // leave the old value.
  raster = true;
  svgscene::build_gradient_shader(d.ctx, d.get("plain"), kBox, 1, &raster);
  EXPECT_FALSE(raster);
  // Folded opacity scales every stop's alpha.
  const gfx::ShaderPtr half = svgscene::build_gradient_shader(d.ctx, d.get("user"), kBox, 0.5);
  // The stop is opaque black, so half of it is 127.5, rounded to 128 in eight bits before it
  // becomes a fraction.
  EXPECT_NEAR(half->stops().colors[0].a, 128 / 255.0, 1e-6);
}

TEST(Gradients, PdfRasterOfReflectSpread) {
  Doc d("<linearGradient id='r' spreadMethod='reflect'><stop stop-color='red'/><stop offset='1'/></linearGradient>"
              "<linearGradient id='pad'><stop stop-color='red'/><stop offset='1'/></linearGradient>");
  // The copy shares the index and statistics with the original; only the output flag differs, so
  // d.ctx still stands for raster output below.
  svgscene::Ctx pdf = d.ctx;
  pdf.pdf_output = true;
  const gfx::ShaderPtr s = svgscene::gradient_paint_shader(pdf, d.get("r"), kBox, 1);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->kind(), gfx::Shader::Kind::Image);
  // (100 + 2 * 23) * 2 = 292 wide and (50 + 2 * 23) * 2 = 192 high.
  EXPECT_EQ(s->image_ref()->width(), 292);
  EXPECT_EQ(s->image_ref()->height(), 192);
  // Widened by 23 on every side at two pixels a unit.
  EXPECT_EQ(s->local(), gfx::Matrix::translate(-23, -23) * gfx::Matrix::scale(0.5, 0.5));
  // Pad gradients stay vector; raster output does not rasterise.
  EXPECT_EQ(svgscene::gradient_paint_shader(pdf, d.get("pad"), kBox, 1)->kind(), gfx::Shader::Kind::Linear);
  EXPECT_EQ(svgscene::gradient_paint_shader(d.ctx, d.get("r"), kBox, 1)->kind(),
            gfx::Shader::Kind::Linear);
  // A huge box is capped at 4096 pixels a side.
  const gfx::ShaderPtr big = svgscene::rasterize_shader(s, svgscene::Rect{0, 0, 1e5, 10});
  // At two pixels a unit, a width of 1e5 would need more than 200,000 pixels.
  EXPECT_EQ(big->image_ref()->width(), 4096);
}

TEST(Patterns, TilesAndContent) {
  Doc d(
      "<pattern id='bb' width='0.25' height='0.5'><rect width='5' height='5'/></pattern>"
      "<pattern id='w0' width='0' height='10' patternUnits='userSpaceOnUse'><rect width='5' height='5'/></pattern>"
      "<pattern id='empty' href='#alsoempty' width='1' height='1'/><pattern id='alsoempty'/>"
      "<pattern id='user' x='50%' width='10' height='10' patternUnits='userSpaceOnUse' patternTransform='scale(2)'>"
      "<rect width='5' height='5'/></pattern>");
  svgscene::Ctx& ctx = d.ctx;
  // 200 x 100 units, away from the origin, so that both the offset and the scaling of bounding-box
  // units show.
  const svgscene::Rect box{10, 20, 210, 120};
  const gfx::ShaderPtr bb = svgscene::build_pattern_shader(ctx, d.get("bb"), box);
  ASSERT_TRUE(bb);
  EXPECT_EQ(bb->kind(), gfx::Shader::Kind::Picture);
  // 0.25 of 200 and 0.5 of 100 are both 50, so the tile runs from (10, 20) to (60, 70).
  EXPECT_EQ(bb->tile(), (gfx::Rect{10, 20, 60, 70}));  // 50 wide from the box's left edge
  // A tile without width cannot repeat, so there is no shader.
  EXPECT_FALSE(svgscene::build_pattern_shader(ctx, d.get("w0"), box));
  // Neither the pattern nor the one it refers to has content, so there is nothing to repeat.
  EXPECT_FALSE(svgscene::build_pattern_shader(ctx, d.get("empty"), box));
  const gfx::ShaderPtr user = svgscene::build_pattern_shader(ctx, d.get("user"), box);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->tile(), (gfx::Rect{50, 0, 60, 10}));  // 50% reads as 50
  // The pattern's transform goes into the shader's matrix; the tile above stays in untransformed
  // units.
  EXPECT_EQ(user->local(), gfx::Matrix::scale(2, 2));
}

// Pixels of a rasterised gradient, unpremultiplied, against the gradient formula.
TEST(GradientGoldens, SweepConicalAndFocal) {
  // From black to white, so a pixel's grey value divided by 255 is the gradient position t itself.
  const std::string stops = "<stop stop-color='#000'/><stop offset='1' stop-color='#fff'/>";
  // Sweep from 90 to 450 degrees around the centre (y down): t = (angle - 90) / 360 with the
  // angle in [0, 360), padded below 0.
  const auto sweep = draw_svg(svg_doc("<linearGradient id='s' data-lumo-gradient-type='sweep' "
                                      "data-lumo-sweep='0.5 0.5 90 45'>" + stops +
                                      "</linearGradient><rect width='100' height='100' fill='url(#s)'/>"));
  // Reads the lowest byte, blue, which stands for all three channels as long as the colour is
  // grey.
  auto grey = [](const scenetest::Drawn& d, int x, int y) { return int(d.argb(x, y) & 0xFF); };
  // The points surround the centre and include both sides of the wrap at 0 degrees. For (10, 50)
  // the angle is about 179, so t is near 0.25 and grey near 63. For (90, 60) it is about 15, which
  // lies before the start and is padded to black.
  for (const auto& [x, y] : {std::pair{50, 90}, {10, 50}, {50, 10}, {90, 40}, {90, 60}, {20, 80}}) {
    // The formula is taken at the pixel's centre, hence the 0.5. atan2 gives -180 .. 180, so
    // negative angles are moved up by a full turn.
    double angle = std::atan2(y + 0.5 - 50, x + 0.5 - 50) * 180 / M_PI;
    if (angle < 0) angle += 360;
    const double t = std::clamp((angle - 90) / 360, 0.0, 1.0);
    EXPECT_NEAR(grey(sweep, x, y), 255 * t, 6) << x << "," << y;
  }
  // Conical from the circle (20, 50) r 0 to (80, 50) r 40 in user space: on the axis a point is
  // on the circle of t when |x - (20 + 60t)| = 40t; the larger t wins, so t = (x - 20) / 20.
  const auto conical = draw_svg(svg_doc("<linearGradient id='c' gradientUnits='userSpaceOnUse' "
                                        "data-lumo-gradient-type='conical' data-lumo-conical='20 50 0 80 50 40'>" +
                                        stops + "</linearGradient><rect width='100' height='100' fill='url(#c)'/>"));
  // x = 22 gives 2.5 / 20 = 0.125, a grey of about 32. x = 60 gives more than 2 and is held at 1,
  // as the end colour pads outwards.
  for (int x : {22, 25, 30, 35, 60}) {
    const double t = std::min((x + 0.5 - 20) / 20, 1.0);
    EXPECT_NEAR(grey(conical, x, 50), 255 * t, 6) << x;
  }
  // Focal point (0.25, 0.5) of the circle at the centre with radius 0.5: along the axis to the
  // right t = (x - fx) / (cx + r - fx).
  const auto focal = draw_svg(svg_doc("<radialGradient id='f' fx='0.25'>" + stops +
                                      "</radialGradient><rect width='100' height='100' fill='url(#f)'/>"));
  for (int x : {25, 50, 75, 95}) {
    // In pixels the focal point is at 25 and the circle's right edge at 100, so 75 separates them.
    // x = 50 gives 25.5 / 75 = 0.34, a grey of about 87.
    const double t = (x + 0.5 - 25) / 75.0;
    EXPECT_NEAR(grey(focal, x, 50), 255 * std::min(t, 1.0), 6) << x;
  }
}

TEST(PaintServers, PaintingAndStatistics) {
  // Five rectangles side by side, 20 wide, so the pixels read below, from x = 10 to x = 90, each
  // show the result of one kind of fill.
  const auto d = draw_svg(svg_doc(
      "<linearGradient id='g'><stop stop-color='#f00'/></linearGradient><linearGradient id='none'/>"
      "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><rect width='10' height='10' fill='#00f'/></pattern>"
      "<rect width='20' height='20' fill='url(#g)'/>"
      "<rect x='20' width='20' height='20' fill='url(#none) #0f0'/>"
      "<rect x='40' width='20' height='20' fill='url(#p)'/>"
      "<rect x='60' width='20' height='20' fill='url(#missing)'/>"
      "<rect x='80' width='20' height='20' fill='url(#none) none'/>"));
  // The gradient without stops yields no shader and is not counted, though two fills refer to it.
  EXPECT_EQ(d.stats.gradients, 1);
  EXPECT_EQ(d.stats.patterns, 1);
  // Only the id that does not exist is tagged. A server that exists but gives no shader is not.
  EXPECT_EQ(d.stats.tags.at("paint-unresolved"), 1);
  EXPECT_EQ(d.argb(10, 10), 0xFFFF0000u);
  EXPECT_EQ(d.argb(30, 10), 0xFF00FF00u);  // no shader: the fallback colour
  EXPECT_EQ(d.argb(50, 10), 0xFF0000FFu);
  // A reference to a missing id without a fallback paints black rather than nothing.
  EXPECT_EQ(d.argb(70, 10), 0xFF000000u);
  // Here the fallback is "none", so the rectangle is left unpainted.
  EXPECT_EQ(d.argb(90, 10), 0u);
}

TEST(PaintServers, PatternPaintingWithItselfStops) {
  // The tile's own content paints with the pattern: the inner paint gets no shader.
  const auto d = draw_svg(svg_doc(
      "<pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse'>"
      "<rect width='10' height='10' fill='url(#p) #0f0'/><rect x='10' y='10' width='10' height='10' fill='url(#q)'/></pattern>"
      "<pattern id='q' width='5' height='5' patternUnits='userSpaceOnUse'><rect width='5' height='5' fill='url(#p) #00f'/></pattern>"
      "<rect width='100' height='100' fill='url(#p)'/>"));
  // One refusal for p used directly inside itself, and one for p reached again through q.
  EXPECT_GE(d.stats.tags.at("limit"), 2);
  // The inner rectangle falls back to the colour written after its reference.
  EXPECT_EQ(d.argb(5, 5), 0xFF00FF00u);
  // q is not yet being drawn at this point, so it may paint; only the reference back to p inside
  // it is refused, and its blue fallback fills the tile.
  EXPECT_EQ(d.argb(12, 12), 0xFF0000FFu);
}

}  // namespace
