// The render entry, the element dispatch with culling, groups and shapes, through their draw
// statistics; the caches across draws, changes and re-projected trees.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "render_fixture.h"
#include "scene/model/changes.h"
#include "scene/model/scene.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/text/text_content.h"
#include "scene/render/viewport.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

// The non-zero counters and the tags, e.g. "elements=2 shapes=1 tag_total=1 text:1".
std::string summary(const svgscene::DrawStats& s) {
  // Counters come out in the order of kDrawStatsCounters and zero ones are left out, so a draw
  // that did nothing gives the empty string. Tags follow, each with a blank in front; count()
  // raises tag_total too, so a counted tag has that counter before it and the string never starts
  // with a blank.
  std::string out;
  for (const auto& c : svgscene::kDrawStatsCounters)
    if (s.*c.field) out += std::string(out.empty() ? "" : " ") + c.name + "=" + std::to_string(s.*c.field);
  for (const auto& [tag, n] : s.tags) out += " " + tag + ":" + std::to_string(n);
  return out;
}

// The edges are left, top, right and bottom, not a width and height: further down, a rect at x 500
// with width 5 has the box {500, 0, 505, 5}.
const svgscene::Rect kArea{0, 0, 100, 100};

TEST(DrawStatsTable, EdgeCases) {
  struct Case {
    const char* name;
    std::string svg;
    svgscene::Rect area;
    const char* expected;
  };
  // An empty area turns culling off rather than culling everything. Rows with `none` therefore
  // test the dispatch alone, while rows with kArea also test the cull boxes.
  const svgscene::Rect none = scenetest::kNoArea;
  // Some rows need arithmetic. A knockout group with two members draws each member twice: 1 group
  // + 2 x 2 rects = 5 elements and 4 shapes. A single shape member leaves the group drawn plainly.
  // In the wide stroke rows the rect starts at 104, outside the area, but half of the stroke width
  // of 20 already brings its left edge to 94. A box that merely touches the edge, as at x = 100,
  // is kept.
  const Case cases[] = {
      {"no svg element", "<g><rect width='5' height='5'/></g>", kArea, ""},
      {"shape inside", svg_doc("<rect width='5' height='5'/>"), kArea, "elements=1 shapes=1"},
      {"empty area draws everything", svg_doc("<rect x='500' width='5' height='5'/>"), none, "elements=1 shapes=1"},
      {"outside the area", svg_doc("<rect x='500' width='5' height='5'/>"), kArea, "culled=1"},
      {"touching the area's edge", svg_doc("<rect x='100' y='10' width='5' height='5'/>"), kArea,
       "elements=1 shapes=1"},
      {"empty outline is culled", svg_doc("<rect x='10' width='0' height='5'/>"), kArea, "culled=1"},
      {"empty outline, no culling", svg_doc("<rect x='10' width='0' height='5'/>"), none, "elements=1"},
      {"group with text far away is kept", svg_doc("<g transform='translate(900 900)'><tref/><text/></g>"), kArea,
       "elements=3 groups=1 tag_total=1 text-advanced:1"},
      {"filter stops culling below", svg_doc("<g filter='url(#f)'><rect x='900' width='5' height='5'/></g>"), kArea,
       "elements=2 shapes=1 groups=1 tag_total=1 filter-unresolved:1"},
      {"display none, culling", svg_doc("<g display='none'><rect width='5' height='5'/></g>"), kArea, "culled=1"},
      {"display none, no culling", svg_doc("<g display='none'><rect width='5' height='5'/></g>"), none,
       "elements=1"},
      {"a is kept, its children culled one by one",
       svg_doc("<a transform='translate(900 0)'><rect width='5' height='5'/><rect width='6' height='6'/></a>"), kArea,
       "elements=1 culled=2 groups=1"},
      {"guides layer", svg_doc("<g id='lumo_guides_layer'><rect width='5' height='5'/></g>"), none, "elements=1"},
      {"guides layer attribute", svg_doc("<g data-lumo-guides-layer=''><rect width='5' height='5'/></g>"), none,
       "elements=1"},
      {"guides id in other case", svg_doc("<g id='LUMO_guides_layer'><rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1"},
      {"textPath in a group", svg_doc("<g><textPath>x</textPath></g>"), none,
       "elements=2 groups=1 tag_total=1 text-advanced:1"},
      {"switch draws both", svg_doc("<switch><rect width='5' height='5'/><rect width='5' height='5'/></switch>"), none,
       "elements=3 shapes=2 groups=1"},
      {"prefixed rect", svg_doc("<svg:rect width='5' height='5'/>"), none, "elements=1 shapes=1"},
      {"defs and references only", svg_doc("<defs><rect width='5' height='5'/></defs><linearGradient/><clipPath/>"),
       none, "elements=3"},
      {"Defs with a capital is a group", svg_doc("<Defs><rect width='5' height='5'/></Defs>"), none,
       "elements=2 shapes=1 groups=1"},
      {"hidden shape counts nothing", svg_doc("<rect width='5' height='5' visibility='hidden'/>"), none, "elements=1"},
      {"group opacity 0.5", svg_doc("<g opacity='0.5'><rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1 layers=1"},
      {"group opacity 50%", svg_doc("<g opacity='50%'><rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1 layers=1"},
      {"group opacity 1.5", svg_doc("<g opacity='1.5'><rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1"},
      {"group opacity -1", svg_doc("<g opacity='-1'><rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1 layers=1"},
      {"knockout TRUE", svg_doc("<g data-lumo-knockout=' TRUE '><rect width='5' height='5'/><rect width='5' height='5'/></g>"),
       none, "elements=5 shapes=4 groups=1 layers=5"},
      {"knockout yes", svg_doc("<g data-lumo-knockout='yes'><rect width='5' height='5'/><rect width='5' height='5'/></g>"),
       none, "elements=3 shapes=2 groups=1"},
      {"knockout 0 beats data-knockout 1",
       svg_doc("<g data-lumo-knockout='0' data-knockout='1'><rect width='5' height='5'/><rect width='5' height='5'/></g>"),
       none, "elements=3 shapes=2 groups=1"},
      {"knockout of one member", svg_doc("<g data-knockout='on'>text<rect width='5' height='5'/></g>"), none,
       "elements=2 shapes=1 groups=1"},
      {"clip-path naming a rect", svg_doc("<rect id='r' width='1' height='1'/><g clip-path='url(#r)'/>"), none,
       "elements=2 shapes=1 groups=1"},
      {"missing fill server", svg_doc("<rect width='5' height='5' fill='url(#nope)'/>"), none,
       "elements=1 shapes=1 tag_total=1 paint-unresolved:1"},
      {"missing stroke server", svg_doc("<rect width='5' height='5' fill='none' stroke='url(#nope)'/>"), none,
       "elements=1 shapes=1"},
      {"first id wins", svg_doc("<meshgradient id='m'/><rect id='m'/><rect width='5' height='5' fill='url(#m)'/>"), none,
       "elements=3 shapes=1 tag_total=1 mesh:1"},
      {"first id wins, other order", svg_doc("<rect id='m'/><meshgradient id='m'/><rect width='5' height='5' fill='url(#m)'/>"),
       none, "elements=3 shapes=1 tag_total=1 paint-unresolved:1"},
      {"inside stroke", svg_doc("<rect width='10' height='10' stroke='red' data-lumo-stroke-align=' Inside '/>"), none,
       "elements=1 shapes=1 aligned_strokes=1"},
      {"centred stroke", svg_doc("<rect width='10' height='10' stroke='red' data-lumo-stroke-align='center'/>"), none,
       "elements=1 shapes=1"},
      {"non-scaling stroke", svg_doc("<rect width='10' height='10' stroke='red' vector-effect='non-scaling-stroke'/>"),
       none, "elements=1 shapes=1 non_scaling_strokes=1"},
      {"image, use, mask without their code",
       svg_doc("<image width='5' height='5' href='a.png'/><use href='#x'/><rect width='5' height='5' mask='url(#m)'/>"),
       none, "elements=3 shapes=1 tag_total=3 image-unresolved:1 mask-unresolved:1 use-unresolved:1"},
      // Fixed: a stroke set in `style`, or inherited from a group, widens the cull box.
      {"wide stroke in style reaches the area",
       svg_doc("<rect x='104' y='10' width='5' height='5' style='stroke:red;stroke-width:20'/>"), kArea,
       "elements=1 shapes=1"},
      {"wide stroke from a group reaches the area",
       svg_doc("<g stroke='red' stroke-width='20'><rect x='104' y='10' width='5' height='5'/></g>"), kArea,
       "elements=2 shapes=1 groups=1"},
      {"stroke none in style does not", svg_doc("<rect x='104' y='10' width='5' height='5' stroke-width='20' "
                                                 "stroke='red' style='stroke:none'/>"),
       kArea, "culled=1"},
  };
  // The whole summary is compared as one string, so a row also fails when a counter or tag it does
  // not name becomes non-zero. A new counter in the table that these drawings raise has to be
  // added to the expected strings.
  for (const Case& c : cases) {
    DrawOptions o;
    o.area = c.area;
    EXPECT_EQ(summary(draw_svg(c.svg, o).stats), c.expected) << c.name;
  }
}

// The document holds a rect that would count as an element and a shape, so all-zero statistics
// show that draw() returns before walking the tree when it has no canvas.
TEST(RenderEntry, NullCanvasAndNoSvg) {
  const svgscene::ParseResult parsed = svgscene::parse(svg_doc("<rect width='5' height='5'/>"));
  svgscene::SceneRenderer r(parsed.root);
  EXPECT_EQ(r.draw(nullptr, kArea), svgscene::DrawStats{});
}

TEST(RenderEntry, RootAttributesAndViewport) {
  // The root's opacity, clip-path and x/y have no effect; its transform does.
  auto d = draw_svg("<svg xmlns='http://www.w3.org/2000/svg' opacity='0.1' x='50' y='50' clip-path='url(#c)' "
                    "transform='translate(10 0)'><clipPath id='c'/><rect width='5' height='5' fill='#00f'/></svg>");
  // The translation puts the rect at x 10 to 15, so pixel 12 is covered and pixel 2 is not. Full
  // alpha in the colour shows that opacity 0.1 was not applied, and x='50' would have moved the
  // rect away from both pixels.
  EXPECT_EQ(d.argb(12, 2), 0xFF0000FFu);
  EXPECT_EQ(d.argb(2, 2), 0u);
  EXPECT_EQ(d.stats.clips, 0);
}

// A tag is held twice, under its own name and in the total over the names, so both numbers must
// rise with each call.
TEST(RenderEntry, CountingTags) {
  svgscene::DrawStats s;
  s.count("mesh");
  s.count("mesh");
  EXPECT_EQ(s.tags["mesh"], 2);
  EXPECT_EQ(s.tag_total, 2);
}

TEST(Traversal, TextIsDispatchedAsText) {
  // A text element with no text draws nothing, but reaches the text code (tag 9 or any case).
  for (const char* body : {"<text/>", "<TEXT/>", "<Text></Text>"}) {
    // Elements with names the dispatch does not know are drawn as groups, so a group count of 0 is
    // what tells that each spelling was recognised as text.
    const auto d = draw_svg(svg_doc(body));
    EXPECT_EQ(d.stats.elements, 1) << body;
    EXPECT_EQ(d.stats.groups, 0) << body;
  }
}

TEST(Traversal, DeepNestingIsCutAndCounted) {
  std::string body;
  // The rect sits 50 groups below the limit and inside the area, so neither culling nor a lack of
  // depth in the tree can explain its absence: only the cut can.
  const int levels = svgscene::limits::kMaxDrawDepth + 50;
  for (int i = 0; i < levels; ++i) body += "<g>";
  body += "<rect width='5' height='5'/>";
  for (int i = 0; i < levels; ++i) body += "</g>";
  DrawOptions o;
  o.area = kArea;
  const auto d = draw_svg(svg_doc(body), o);
  // Each level up to the limit counts as a group. The chain has one branch, so it is cut at one
  // place and the tag "limit" is counted once, not once for each of the 50 levels left out.
  EXPECT_EQ(d.stats.groups, svgscene::limits::kMaxDrawDepth);
  EXPECT_EQ(d.stats.shapes, 0);
  EXPECT_EQ(d.stats.tags.at("limit"), 1);
}

TEST(Traversal, CullBoxesOfDeepTreesAreIterative) {
  // Far deeper than any stack would allow for a recursive walk.
  std::string body;
  // The rect lies outside the area, so the outermost group is culled as a whole, giving one cull
  // and no elements. To know that, its box must be worked out through all the levels, and the
  // depth limit on drawing is never reached.
  const int levels = 100000;
  for (int i = 0; i < levels; ++i) body += "<g>";
  body += "<rect x='500' width='5' height='5'/>";
  for (int i = 0; i < levels; ++i) body += "</g>";
  DrawOptions o;
  o.area = kArea;
  EXPECT_EQ(summary(draw_svg(svg_doc(body), o).stats), "culled=1");
  svgscene::ParseResult parsed = svgscene::parse(svg_doc(body));
  svgscene::Rect box;
  // The second call measures the box directly, from the document root with an identity matrix, so
  // the result is in the coordinates of the rect itself: 500 + 5 = 505 on the right.
  svgscene::subtree_geometry_bounds(parsed.root, svgscene::Mat3::identity(), box);
  EXPECT_EQ(box, (svgscene::Rect{500, 0, 505, 5}));
}

TEST(Traversal, StrokeOutset) {
  // The source has no svg element around the rect, so the rect is a direct child of the document
  // node.
  const svgscene::ParseResult parsed = svgscene::parse("<rect data-lumo-stroke-align='outside' vector-effect='non-scaling-stroke'/>");
  const svgscene::Node& rect = parsed.root.children.at(0);
  svgscene::Ctx ctx;
  svgscene::StrokeExtent e;
  e.none = false;
  e.width = 2;
  // Miter limit 4 gives 2 x width; outside alignment would give 1 x width.
  EXPECT_DOUBLE_EQ(svgscene::stroke_outset(ctx, rect, svgscene::Mat3::scale(2, 2), e), 2 * 2 * 2);
  // Under a shrinking transform a non-scaling stroke keeps its width in device pixels.
  ctx.pixel_size = 3;
  e.miter_limit = 1;
  // With miter limit 1 the alignment factor of 1 is the larger one, so the outset is pixel size 3
  // x 1 x width 2 = 6. The scale of 0.5 does not shrink it.
  EXPECT_DOUBLE_EQ(svgscene::stroke_outset(ctx, rect, svgscene::Mat3::scale(0.5, 0.5), e), 3 * 1 * 2);
  e.none = true;
  EXPECT_DOUBLE_EQ(svgscene::stroke_outset(ctx, rect, svgscene::Mat3::identity(), e), 0);
}

TEST(Groups, OpacityBlendKnockoutPredicates) {
  EXPECT_DOUBLE_EQ(svgscene::element_opacity(scenetest::first_element("<g opacity='0.8' style='opacity:0.2'/>")), 0.2);
  // Layer alpha is rounded to steps of 1/255: 0.5 x 255 = 127.5 becomes 128, and 0.999 x 255 =
  // 254.7 becomes 255, which is fully opaque.
  EXPECT_FLOAT_EQ(svgscene::layer_alpha(0.5), 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(svgscene::layer_alpha(0.999), 1.0f);
  gfx::BlendMode m = gfx::BlendMode::SrcOver;
  // These rows fix the precedence: the mix-blend-mode attribute beats data-lumo-blend, which beats
  // the style. Here src-over is taken from the data attribute, hides the multiply in the style and
  // counts as no blending, hence false.
  EXPECT_FALSE(svgscene::blend_mode_of(scenetest::first_element("<g data-lumo-blend='src-over' style='mix-blend-mode:multiply'/>"), m));
  EXPECT_TRUE(svgscene::blend_mode_of(scenetest::first_element("<g data-lumo-blend='multiply' mix-blend-mode='screen'/>"), m));
  EXPECT_EQ(m, gfx::BlendMode::Screen);
  EXPECT_TRUE(svgscene::blend_mode_of(scenetest::first_element("<g style='mix-blend-mode: Multiply'/>"), m));
  EXPECT_EQ(m, gfx::BlendMode::Multiply);
  // Names that are not accepted give false instead of a nearby mode. The mode is read back only
  // after a call that returned true, since m still holds the value of an earlier call here.
  EXPECT_FALSE(svgscene::blend_mode_of(scenetest::first_element("<g mix-blend-mode='plus-lighter'/>"), m));
  EXPECT_FALSE(svgscene::blend_mode_of(scenetest::first_element("<g mix-blend-mode='plus'/>"), m));
  EXPECT_TRUE(svgscene::blend_mode_of(scenetest::first_element("<g data-lumo-blend=' Modulate '/>"), m));
  EXPECT_EQ(m, gfx::BlendMode::Modulate);
  // The presence of the attribute decides, not its value, so '0' marks a guides layer as well.
  EXPECT_TRUE(svgscene::is_guides_layer(scenetest::first_element("<g data-lumo-guides-layer='0'/>")));
}

TEST(Groups, BlendLayerWrapsTheElement) {
  DrawOptions o;
  o.trace = true;
  const auto d = draw_svg(svg_doc("<rect width='5' height='5' style='mix-blend-mode:difference' opacity='0.5'/>"), o);
  // The trace lists operations in drawing order, so the smaller position is the outer layer: the
  // blend layer must open before the opacity layer. The alpha reads 0.502 because 0.5 is rounded
  // to 128/255.
  const size_t blend = d.trace.find("blend=difference");
  const size_t alpha = d.trace.find("alpha=0.502");
  ASSERT_NE(blend, std::string::npos) << d.trace;
  ASSERT_NE(alpha, std::string::npos) << d.trace;
  EXPECT_LT(blend, alpha);
}

TEST(Viewports, AspectRatioAndFit) {
  struct Case {
    const char* text;
    double x, y;
    bool none, slice;
  };
  // Min, Mid and Max become 0, 0.5 and 1. The alignment names are matched by exact case, so
  // "xminymin" falls back to the middle, while "none" and "slice" are accepted in any case. A
  // leading "defer" is skipped.
  const Case cases[] = {
      {"xMinYMax slice", 0, 1, false, true}, {"defer xMaxYMin", 1, 0, false, false}, {"NONE", 0.5, 0.5, true, false},
      {"xminymin", 0.5, 0.5, false, false}, {"xMidYMid Slice", 0.5, 0.5, false, true}, {"", 0.5, 0.5, false, false},
  };
  for (const Case& c : cases) {
    const svgscene::AspectRatio a = svgscene::parse_aspect_ratio(c.text);
    EXPECT_EQ(a.align_x, c.x) << c.text;
    EXPECT_EQ(a.align_y, c.y) << c.text;
    EXPECT_EQ(a.none, c.none) << c.text;
    EXPECT_EQ(a.slice, c.slice) << c.text;
  }
  auto vm = [](const std::string& svg) {
    const svgscene::ParseResult p = svgscene::parse(svg);
    return svgscene::viewport_matrix(p.root.children.at(0));
  };
  // The smaller of 200/100 and 100/100 is the scale, 1. That leaves 100 units of width, half of
  // them on each side, hence 50. With slice the larger scale, 2, is used: the content is 200 high
  // in a height of 100, so it moves up by 50.
  EXPECT_EQ(vm("<svg width='200' height='100' viewBox='0 0 100 100'/>"), (svgscene::Mat3{1, 0, 0, 1, 50, 0}));
  EXPECT_EQ(vm("<svg width='200' height='100' viewBox='0 0 100 100' preserveAspectRatio='xMidYMid slice'/>"),
            (svgscene::Mat3{2, 0, 0, 2, 0, -50}));
  // Without a width and height there is no box to fit the viewBox into, so only x and y count. In
  // the next row 1e999 is beyond the range of a double, and the mapping falls back to identity.
  EXPECT_EQ(vm("<svg x='3' y='4' viewBox='0 0 100 100'/>"), svgscene::Mat3::translate(3, 4));
  EXPECT_EQ(vm("<svg width='10' height='10' viewBox='0 0 1e999 10'/>"), svgscene::Mat3::identity());
}

TEST(Viewports, NestedSvgClipsOnlyWithASize) {
  // Width 0: no clip, the viewBox mapping still has nothing to fit (it needs a size).
  auto d = draw_svg(svg_doc("<svg x='10' y='10' width='20' height='20'><rect width='50' height='50' fill='#0f0'/></svg>"
                            "<svg x='50' y='50' width='0'><rect width='50' height='50' fill='#f00'/></svg>"));
  // The green rect would reach x 60, but its svg ends at 30, so pixel 35 stays empty. The red one
  // has no clip and spans 50 to 100, so pixel 95 is painted.
  EXPECT_EQ(d.argb(15, 15), 0xFF00FF00u);
  EXPECT_EQ(d.argb(35, 15), 0u);
  EXPECT_EQ(d.argb(95, 95), 0xFFFF0000u);
}

TEST(Viewports, DocumentView) {
  const svgscene::ParseResult p = svgscene::parse("<svg viewBox='0 0 200 100'/>");
  svgscene::DocumentView v;
  ASSERT_TRUE(svgscene::document_view(p.root.children.at(0), 1, 300, 32767, v));
  // The requested width of 300 sets the size, and the height follows the viewBox: 300 x 100 / 200
  // = 150. One pixel then covers 200 / 300 user units.
  EXPECT_EQ(v.width, 300);
  EXPECT_EQ(v.height, 150);
  EXPECT_DOUBLE_EQ(v.pixel_size, 200.0 / 300);
  EXPECT_EQ(v.area, (svgscene::Rect{0, 0, 200, 100}));
  const svgscene::ParseResult q = svgscene::parse("<svg width='10mm' height='33%'/>");
  ASSERT_TRUE(svgscene::document_view(q.root.children.at(0), 2, 0, 32767, v));
  EXPECT_EQ(v.width, 76);  // 37.8 x 2 rounded up
  // The percentage is not resolved to 33: the height is taken as 100, times scale 2. At scale 1e9
  // the size goes far beyond the 32767 passed in, and the call reports failure.
  EXPECT_EQ(v.height, 200);
  EXPECT_FALSE(svgscene::document_view(q.root.children.at(0), 1e9, 0, 32767, v));
}

// -- Caches

const char* kShapes =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
    "<rect width='10' height='10'/><circle cx='20' cy='20' r='5'/><path d='M0 0 L5 5'/>"
    "<g><rect id='r' data-lumo-nid='n-r' x='30' width='10' height='10' fill='red'/>"
    "<ellipse data-lumo-nid='n-e' cx='50' cy='50' rx='4' ry='2'/></g></svg>";

TEST(Caches, SecondDrawBuildsNothing) {
  const svgscene::ParseResult parsed = svgscene::parse(kShapes);
  svgscene::SceneRenderer r(parsed.root);
  auto surface = gfx::RasterSurface::make(100, 100);
  r.draw(&surface->canvas(), kArea);
  // One path for each of the five shapes, the two inside the group included. The built counters
  // belong to the latest draw, which is why they can be compared with 0 after the second one.
  EXPECT_EQ(r.built.paths, 5);
  EXPECT_GE(r.built.bounds, 5);
  r.draw(&surface->canvas(), kArea);
  EXPECT_EQ(r.built.paths, 0);
  EXPECT_EQ(r.built.bounds, 0);
}

TEST(Caches, ChangeToNodeSevenRebuildsOnlyItsPath) {
  svgscene::Scene scene(svgscene::parse(kShapes));
  svgscene::SceneRenderer r(scene.root);
  // The renderer must be observing before the change is committed, as that is how it learns which
  // cached entries are out of date.
  scene.add_observer(&r);
  auto surface = gfx::RasterSurface::make(100, 100);
  r.draw(&surface->canvas(), kArea);
  const svgscene::Node* rect = nullptr;
  for (const auto& c : scene.root.children.at(0).children.at(3).children)
    if (c.is_element()) {
      rect = &c;
      break;
    }
  ASSERT_NE(rect, nullptr);
  const uint64_t id = rect->id;
  ASSERT_EQ(id, 7u);  // document 1, svg 2, rect 3, circle 4, path 5, g 6, this rect 7
  svgscene::SceneTransaction tx = scene.begin_change("move");
  tx.set_attr(id, "x", std::string("60"));
  scene.commit_change(tx);
  // The surface keeps the first drawing. Without clearing it, the red at the old place would still
  // be there and the check of pixel 35 would fail.
  surface->canvas().clear(gfx::Color4f{0, 0, 0, 0});
  const auto d = r.draw(&surface->canvas(), kArea);
  EXPECT_EQ(r.built.paths, 1);
  EXPECT_EQ(r.built.bounds, 1);
  // All five shapes are drawn again, four of them from cached paths. The rect now spans x 60 to
  // 70, so pixel 65 is red and pixel 35 is empty.
  EXPECT_EQ(d.shapes, 5);
  EXPECT_EQ(surface->rgba_at(65, 5), 0xFF0000FFu);
  EXPECT_EQ(surface->rgba_at(35, 5), 0u);
  // The renderer is declared after the scene and so is destroyed first. Removing it here keeps the
  // scene from holding a pointer to a destroyed observer.
  scene.remove_observer(&r);
}

TEST(Caches, AdoptOnlyUnchangedNodes) {
  const svgscene::ParseResult old_tree = svgscene::parse(kShapes);
  svgscene::SceneRenderer previous(old_tree.root);
  auto surface = gfx::RasterSurface::make(100, 100);
  previous.draw(&surface->canvas(), kArea);
  std::unordered_map<std::string, uint64_t> ids;
  // A work list instead of recursion. The order of the visits does not matter, as the result is a
  // map from each data-lumo-nid value to the id its node has in the old tree.
  std::vector<const svgscene::Node*> work{&old_tree.root};
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    for (const auto& c : n->children) work.push_back(&c);
    const std::string nid = svgscene::attr_value(*n, "data-lumo-nid");
    if (!nid.empty()) ids[nid] = n->id;
  }
  ASSERT_EQ(ids.size(), 2u);

  // The re-projection: new ids (a node inserted in front), the rect moved, the ellipse the same.
  std::string moved = kShapes;
  moved.replace(moved.find("x='30'"), 6, "x='60'");
  // Replacing 0 characters inserts the text. The new element takes an id before the shapes, so the
  // ids of all five shift by one and entries cannot be carried over by id alone; they are matched
  // through data-lumo-nid.
  moved.replace(moved.find("<rect width"), 0, "<desc/>");
  const svgscene::ParseResult new_tree = svgscene::parse(moved);
  svgscene::SceneRenderer next(new_tree.root);
  // Three calls that must adopt nothing: from the renderer itself, with no old ids, and with no
  // attribute name to match by.
  next.adopt_caches(&next, ids, "data-lumo-nid");
  EXPECT_TRUE(next.path_cache->empty());
  next.adopt_caches(&previous, {}, "data-lumo-nid");
  EXPECT_TRUE(next.path_cache->empty());
  next.adopt_caches(&previous, ids, nullptr);
  EXPECT_TRUE(next.path_cache->empty());
  next.adopt_caches(&previous, ids, "data-lumo-nid");
  EXPECT_EQ(next.path_cache->size(), 1u);  // the ellipse only
  next.draw(&surface->canvas(), kArea);
  EXPECT_EQ(next.built.paths, 4);  // everything but the adopted ellipse, the moved rect rebuilt
  EXPECT_EQ(surface->rgba_at(65, 5), 0xFF0000FFu);
}

TEST(Caches, AdoptingDeepTreesIsIterative) {
  // Beside the adopted shape, groups nested far deeper than any stack would allow for a
  // recursive walk.
  std::string body = "<rect data-lumo-nid='n1' width='5' height='5'/>";
  const int levels = 100000;
  for (int i = 0; i < levels; ++i) body += "<g>";
  for (int i = 0; i < levels; ++i) body += "</g>";
  const svgscene::ParseResult old_tree = svgscene::parse(svg_doc(body));
  const svgscene::ParseResult new_tree = svgscene::parse(svg_doc(body));
  svgscene::SceneRenderer previous(old_tree.root), next(new_tree.root);
  auto surface = gfx::RasterSurface::make(100, 100);
  // Drawing is what fills the caches, so the old renderer has to draw before there is anything to
  // adopt.
  previous.draw(&surface->canvas(), kArea);
  const svgscene::Node& rect = old_tree.root.children.front().children.front();
  ASSERT_EQ(svgscene::attr_value(rect, "data-lumo-nid"), "n1");
  next.adopt_caches(&previous, {{"n1", rect.id}}, "data-lumo-nid");
  EXPECT_EQ(next.path_cache->size(), 1u);
}

TEST(Caches, NodesWithoutIdsDrawTheSame) {
  svgscene::ParseResult with = svgscene::parse(svg_doc("<path d='M10 10 h50 v30 z' fill='#123456' stroke='#f00'/>"));
  svgscene::ParseResult without = with;
  // The copy has the same ids as the original until they are cleared here, from the svg element
  // down. Its nodes then have nothing to be cached under, so the path is built without being kept,
  // and the pixels must still agree.
  svgscene::reset_ids(without.root.children.at(0));
  auto a = gfx::RasterSurface::make(100, 100);
  auto b = gfx::RasterSurface::make(100, 100);
  svgscene::SceneRenderer ra(with.root), rb(without.root);
  ra.draw(&a->canvas(), kArea);
  rb.draw(&b->canvas(), kArea);
  EXPECT_EQ(a->read_rgba(), b->read_rgba());
  EXPECT_TRUE(rb.path_cache->empty());
  EXPECT_EQ(ra.path_cache->size(), 1u);
}

}  // namespace

// What the caches hold is counted with the laid-out text in it: a renderer kept within a byte
// budget beside others holds megabytes of text layouts for a page of text, which no other bound
// sees. Each row: how many text elements, and how long each one's text is.
TEST(Caches, TheirBytesCountTheLaidOutText) {
  struct Case {
    int texts;
    std::size_t length;
  };
  // Neighbouring rows differ in one number, which the comparisons after the loop rely on. The row
  // without text shows that the rectangle alone already adds to the count.
  const Case cases[] = {{0, 2}, {10, 2}, {100, 2}, {100, 200}};
  std::vector<std::size_t> bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts);
    std::string body = "<rect width='5' height='5'/>";
    // The position runs from 1 to 90 and starts again, so all texts stay within the area and none
    // is culled; otherwise the chunk cache would hold fewer entries than there are texts.
    for (int i = 0; i < c.texts; ++i)
      body += "<text x='1' y='" + std::to_string(1 + i % 90) + "' font-size='2'>" + std::string(c.length, char('a' + i % 26)) +
              "</text>";
    const svgscene::ParseResult tree = svgscene::parse(svg_doc(body));
    svgscene::SceneRenderer renderer(tree.root);
    const std::size_t empty = renderer.cache_bytes();
    auto surface = gfx::RasterSurface::make(100, 100);
    renderer.draw(&surface->canvas(), kArea);
    ASSERT_EQ(renderer.text_chunk_cache->size(), std::size_t(c.texts));
    const std::size_t drawn = renderer.cache_bytes();
    // At least the path of the rectangle, and each text's run with its text when not held in place.
    EXPECT_GT(drawn, empty);
    // A lower bound, as the caches hold more than this. Texts of 2 characters fit inside the
    // string object and are covered by sizeof; those of 200 characters need storage of their own,
    // which is added.
    EXPECT_GE(drawn - empty, std::size_t(c.texts) * (sizeof(svgscene::TextRun) + (c.length > 15 ? c.length : 0)));
    bytes.push_back(drawn);
    // Drawn again from the caches: nothing more held.
    renderer.draw(&surface->canvas(), kArea);
    EXPECT_EQ(renderer.cache_bytes(), drawn);
  }
  // From 10 to 100 texts there are 90 more runs. The last two rows have 100 texts each, longer by
  // 200 - 2 = 198 characters, so at least 19800 bytes more must be counted.
  EXPECT_GE(bytes[2] - bytes[1], 90 * sizeof(svgscene::TextRun));
  EXPECT_GE(bytes[3] - bytes[2], 100 * 198u);
}
