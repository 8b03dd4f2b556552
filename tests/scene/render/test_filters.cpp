// Filter elements: the graph (regions, subregions, results, colour spaces), the primitive
// readers, pixels computed from the formulas, the runtime effects and their parameters, and the
// statistics of filtered elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>
#include <string>
#include <tuple>

#include "common/shell.h"
#include "process_run.h"
#include "render_fixture.h"
#include "scene/render/image_compare.h"
#include "scene/render/filters.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

const svgscene::Node& filter_node(const std::string& svg) { return scenetest::first_element(svg); }

std::shared_ptr<svgscene::FilterGraph> graph_of(const std::string& filter, const svgscene::Rect& box) {
  return svgscene::build_filter(filter_node(filter), box, 200, 100);
}

int byte(double v) { return int(std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5)); }

TEST(FilterGraph, RegionsSubregionsAndResults) {
  const svgscene::Rect box{0, 0, 100, 100};
  auto g = graph_of("<filter><feGaussianBlur stdDeviation='3'/></filter>", box);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->region, (gfx::Rect{-10, -10, 110, 110}));
  ASSERT_EQ(g->ops.size(), 1u);
  EXPECT_EQ(g->ops[0].subregion, g->region);
  EXPECT_EQ(g->ops[0].space, 1);  // linearRGB unless said otherwise
  // Bounding-box primitive units: x = 0.25 of a 200 wide box; the rest from the region.
  g = graph_of("<filter primitiveUnits='objectBoundingBox'><feOffset x='0.25'/></filter>", svgscene::Rect{0, 0, 200, 100});
  EXPECT_EQ(g->ops[0].subregion, (gfx::Rect{50, -10, 50 + 240, 110}));
  // Two results of one name: the second is read. A name never defined reads the source graphic.
  g = graph_of("<filter><feFlood result='a'/><feOffset dx='1' result='a'/><feOffset in='a' dx='2'/>"
               "<feOffset in='nope' dx='3' x='5'/></filter>", box);
  ASSERT_EQ(g->ops.size(), 4u);
  EXPECT_EQ(g->ops[2].inputs[0].op, 1);
  EXPECT_EQ(g->ops[3].inputs[0].op, -1);
  EXPECT_EQ(g->ops[3].subregion, (gfx::Rect{5, -10, 125, 110}));
  // A result that names itself reads the one before it.
  g = graph_of("<filter><feFlood result='r'/><feOffset in='r' result='r'/><feOffset in='r' result='r'/></filter>", box);
  EXPECT_EQ(g->ops[1].inputs[0].op, 0);
  EXPECT_EQ(g->ops[2].inputs[0].op, 1);
  // feDisplacementMap takes the space of its "in".
  g = graph_of("<filter color-interpolation-filters='linearRGB'><feDisplacementMap in='SourceGraphic' scale='5'/></filter>", box);
  EXPECT_EQ(g->final.space, 0);
  // No primitives and no effect: no filter.
  EXPECT_FALSE(graph_of("<filter><desc/></filter>", box));
  EXPECT_TRUE(graph_of("<filter data-lumo-sksl='grain'/>", box));
  EXPECT_TRUE(graph_of("<filter><feImage/></filter>", box)->unsupported);
  EXPECT_TRUE(graph_of("<filter data-lumo-sksl='sepia'><feOffset/></filter>", box)->unsupported);
}

TEST(FilterGraph, PrimitiveParameters) {
  const svgscene::Rect box{0, 0, 200, 100};
  auto only = [&](const std::string& primitive) -> svgscene::FilterOp {
    auto g = graph_of("<filter>" + primitive + "</filter>", box);
    return g && !g->ops.empty() ? g->ops.back() : svgscene::FilterOp{};
  };
  auto invalid = [&](const std::string& primitive) {
    auto g = graph_of("<filter>" + primitive + "</filter>", box);
    return g && g->ops.empty() && g->final.op == -1;
  };
  using Kind = svgscene::FilterOp::Kind;
  // Bounding-box units scale deviations by the box.
  auto g = graph_of("<filter primitiveUnits='objectBoundingBox'><feGaussianBlur stdDeviation='0.05'/></filter>", box);
  EXPECT_DOUBLE_EQ(g->ops[0].a, 10);
  EXPECT_DOUBLE_EQ(g->ops[0].b, 5);
  // A drop shadow without attributes: offset 2, 2, deviation 2, opaque black.
  svgscene::FilterOp op = only("<feDropShadow/>");
  EXPECT_EQ(op.kind, Kind::drop_shadow);
  EXPECT_EQ((std::array<double, 4>{op.a, op.b, op.c, op.d}), (std::array<double, 4>{2, 2, 2, 2}));
  EXPECT_EQ(op.colour.r + op.colour.g + op.colour.b, 0);
  EXPECT_EQ(op.colour.a, 255);
  // Flood colours: currentColor is black; a colour's own alpha gives way to flood-opacity.
  op = only("<feFlood flood-color='currentColor'/>");
  EXPECT_EQ(op.colour.r + op.colour.g + op.colour.b, 0);
  op = only("<feFlood flood-color='rgba(255, 0, 0, 0.2)' flood-opacity='0.5'/>");
  EXPECT_EQ(op.colour.r, 255);
  EXPECT_EQ(op.colour.a, 128);
  // Component transfer: a table 0, 1 is the identity; no functions pass the input, cropped.
  op = only("<feComponentTransfer><feFuncA type='table' tableValues='0 1'/></feComponentTransfer>");
  for (int i : {0, 77, 255}) EXPECT_EQ(op.tables[3].at(size_t(i)), i);
  EXPECT_TRUE(op.tables[0].empty());
  op = only("<feComponentTransfer/>");
  EXPECT_EQ(op.kind, Kind::transfer);
  EXPECT_TRUE(op.crop);
  // Convolution: the kernel must fit its order; divisors of 0 and kernels summing to 0 give 1;
  // the target defaults to the middle.
  EXPECT_TRUE(invalid("<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 1 1 1 1'/>"));
  EXPECT_TRUE(invalid("<feConvolveMatrix order='3' targetX='3' kernelMatrix='1 1 1 1 1 1 1 1 1'/>"));
  EXPECT_TRUE(invalid("<feConvolveMatrix order='0' kernelMatrix=''/>"));
  EXPECT_EQ(only("<feConvolveMatrix order='3' kernelMatrix='1 -1 0 0 0 0 0 0 0'/>").convolution.divisor, 1);
  EXPECT_EQ(only("<feConvolveMatrix order='3' divisor='0' kernelMatrix='1 1 1 1 1 1 1 1 1'/>").convolution.divisor, 1);
  EXPECT_EQ(only("<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 1 1 1 1 1'/>").convolution.divisor, 9);
  EXPECT_EQ(only("<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 1 1 1 1 1'/>").convolution.target_x, 1);
  EXPECT_EQ(only("<feConvolveMatrix order='4' kernelMatrix='1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1'/>").convolution.target_x, 2);
  // Morphology: a negative radius is invalid; the operator in any letter case.
  EXPECT_TRUE(invalid("<feMorphology radius='-1'/>"));
  EXPECT_TRUE(only("<feMorphology operator='DILATE' radius='1'/>").dilate);
  // Turbulence: a subregion under half a unit wide does not stitch; octaves stop at 24.
  EXPECT_FALSE(only("<feTurbulence stitchTiles='stitch' width='0.4' baseFrequency='0.1'/>").turbulence.stitch);
  EXPECT_TRUE(only("<feTurbulence stitchTiles='stitch' baseFrequency='0.1'/>").turbulence.stitch);
  EXPECT_EQ(only("<feTurbulence numOctaves='1e9'/>").turbulence.octaves, 24);
  EXPECT_TRUE(invalid("<feTurbulence baseFrequency='-0.1'/>"));
  // Lighting: the first child that is a light; none is invalid.
  op = only("<feDiffuseLighting><desc/><fePointLight x='5'/><feDistantLight/></feDiffuseLighting>");
  EXPECT_EQ(op.lighting.light.kind, gfx::effects::Light::Kind::Point);
  EXPECT_DOUBLE_EQ(op.lighting.light.x, 5);
  EXPECT_TRUE(invalid("<feSpecularLighting><desc/></feSpecularLighting>"));
}

TEST(FilterGraph, OnlyWhatTheResultNeedsRuns) {
  const svgscene::Rect box{0, 0, 100, 100};
  // A flood nobody reads is not run; the chain to the last primitive is, each buffer freed after
  // its last reader.
  auto g = graph_of("<filter><feFlood result='unused'/><feOffset in='SourceGraphic' dx='2' result='a'/>"
                    "<feGaussianBlur in='a' stdDeviation='1'/></filter>", box);
  ASSERT_EQ(g->ops.size(), 3u);
  EXPECT_EQ(g->ops[0].last_use, -1);
  EXPECT_EQ(g->ops[1].last_use, 2);
  EXPECT_EQ(g->ops[2].last_use, -2);
  // An invalid last primitive leaves the source graphic: nothing before it is needed.
  g = graph_of("<filter><feOffset dx='1'/><feMorphology radius='-1'/></filter>", box);
  EXPECT_EQ(g->final.op, -1);
  EXPECT_EQ(g->ops[0].last_use, -1);
}

TEST(FilterGraph, LargeGraphsStayWithinTheirBudgets) {
  // 100,000 chained primitives cost time in proportion: about a second of processor time to
  // draw, 17 s more when every op looked through all the others for the results it ends. A merge
  // of 100,000 nodes counts its nodes against the work budget (it ran for 16 s) and is refused as
  // "limit". The bound, ten times the chain's cost alone, is out of reach of a loaded machine.
  std::string chain, merge = "<feFlood flood-color='red' flood-opacity='0.1' result='r'/><feMerge>";
  for (int i = 0; i < 100000; ++i) {
    chain += "<feOffset dx='" + std::to_string(i % 3 - 1) + "' result='r" + std::to_string(i) + "'/>";
    merge += "<feMergeNode in='r'/>";
  }
  merge += "</feMerge>";
  for (const auto& [primitives, refused] : {std::pair{chain, false}, std::pair{merge, true}}) {
    const auto drawn = draw_svg(svg_doc("<filter id='f'>" + primitives + "</filter>"
                                        "<rect x='20' y='20' width='50' height='50' filter='url(#f)'/>"));
    EXPECT_LT(drawn.draw_seconds, 10.0) << primitives.substr(0, 40);
    const int limit = drawn.stats.tags.count("limit") ? drawn.stats.tags.at("limit") : 0;
    EXPECT_EQ(drawn.stats.filters + limit, 1);
    if (refused) {
      EXPECT_EQ(limit, 1);
    }
  }
}

TEST(FilterGraph, InterpolationAndInputs) {
  const svgscene::Node& f = filter_node("<filter color-interpolation-filters='sRGB'><feOffset/>"
                                        "<feOffset color-interpolation-filters='auto'/>"
                                        "<feOffset style='color-interpolation-filters: linearRGB'/>"
                                        "<feOffset color-interpolation-filters='inherit'/></filter>");
  std::vector<const svgscene::Node*> p;
  for (const auto& c : f.children)
    if (c.is_element()) p.push_back(&c);
  EXPECT_EQ(svgscene::interpolation_of(*p[0], f), 0);
  EXPECT_EQ(svgscene::interpolation_of(*p[1], f), 0);
  EXPECT_EQ(svgscene::interpolation_of(*p[2], f), 1);
  EXPECT_EQ(svgscene::interpolation_of(*p[3], f), 0);  // the filter decides
  EXPECT_EQ(svgscene::parse_filter_input(" SourceAlpha ").kind, svgscene::FilterInputKind::source_alpha);
  EXPECT_EQ(svgscene::parse_filter_input("sourcegraphic").kind, svgscene::FilterInputKind::named);
  EXPECT_EQ(svgscene::parse_filter_input("").kind, svgscene::FilterInputKind::previous);
  EXPECT_EQ(svgscene::primitive_inputs(filter_node("<feMerge><feMergeNode in='a'/><feMergeNode/><x/></feMerge>")).size(), 2u);
  EXPECT_TRUE(svgscene::primitive_inputs(filter_node("<feTurbulence in='x'/>")).empty());
}

TEST(FilterReaders, MatricesTablesAndKeywords) {
  using svgscene::color_matrix;
  const std::array<float, 20> id{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(color_matrix("saturate", {}), id);
  EXPECT_EQ(color_matrix("matrix", std::vector<double>(19, 2)), id);
  EXPECT_EQ(color_matrix("", std::vector<double>(20, 2))[7], 2.f);
  const auto hue = color_matrix(" hueRotate ", {180});
  EXPECT_NEAR(hue[0], 0.213 - 0.787, 1e-6);
  EXPECT_NEAR(hue[1], 0.715 + 0.715, 1e-6);
  EXPECT_NEAR(hue[12], 0.072 - 0.928, 1e-6);
  const auto sat = color_matrix("saturate", {-0.5});  // not clamped
  EXPECT_NEAR(sat[0], -0.5 + 0.213 * 1.5, 1e-6);
  const auto lum = color_matrix("luminanceToAlpha", {});
  EXPECT_FLOAT_EQ(lum[15], 0.2126f);
  EXPECT_EQ(lum[0], 0.f);
  EXPECT_EQ(color_matrix("HUEROTATE", {10}), lum);  // an unknown type with values

  auto table = [](const std::string& attrs) { return svgscene::transfer_table(filter_node("<feFuncR " + attrs + "/>")); };
  EXPECT_TRUE(table("type='identity'").empty());
  EXPECT_TRUE(table("type='table'").empty());
  EXPECT_EQ(table("type='table' tableValues='0 1'")[100], 100);
  EXPECT_EQ(table("type='table' tableValues='1 0 1'")[64], byte(1 - 2 * 64 / 255.0));
  EXPECT_EQ(table("type='discrete' tableValues='0 0.5 1'")[100], byte(0.5));
  EXPECT_EQ(table("type='linear' slope='0.5' intercept='0.25'")[200], byte(0.5 * 200 / 255.0 + 0.25));
  EXPECT_EQ(table("type='gamma' amplitude='2' exponent='3' offset='0.1'")[128], byte(2 * std::pow(128 / 255.0, 3) + 0.1));
  EXPECT_EQ(table("type='gamma' exponent='nan' amplitude='inf'")[128], 128);  // unreadable: the defaults
  EXPECT_EQ(svgscene::composite_operator(" ATOP"), gfx::effects::Composite::Atop);
  EXPECT_EQ(svgscene::composite_operator("lighter"), gfx::effects::Composite::Over);
  EXPECT_EQ(svgscene::channel_selector("R"), 0);
  EXPECT_EQ(svgscene::channel_selector("b"), 3);
}

TEST(FilterPixels, ColourSpacesAndPassThrough) {
  // A flood of #808080 in linearRGB leaves the graph converted to sRGB: lighter.
  const auto flood = draw_svg(svg_doc("<filter id='f'><feFlood flood-color='#808080'/></filter>"
                                      "<rect x='20' y='20' width='50' height='50' filter='url(#f)'/>"));
  EXPECT_EQ(flood.stats.filters, 1);
  const double lin = 128 / 255.0;
  EXPECT_NEAR(double(flood.argb(40, 40) & 0xFF), 255 * (1.055 * std::pow(lin, 1 / 2.4) - 0.055), 2);
  // In sRGB it stays as it is, over the filter region (10 % around the box).
  const auto srgb = draw_svg(svg_doc("<filter id='f' color-interpolation-filters='sRGB'><feFlood flood-color='#808080'/></filter>"
                                     "<rect x='20' y='20' width='50' height='50' filter='url(#f)'/>"));
  EXPECT_EQ(srgb.argb(16, 16), 0xFF808080u);
  EXPECT_EQ(srgb.argb(13, 13), 0u);
  // A filter of only feImage draws the element as it is and says so.
  const auto image = draw_svg(svg_doc("<filter id='f'><feImage href='#x'/></filter>"
                                      "<rect x='20' y='20' width='50' height='50' fill='#3366cc' filter='url(#f)'/>"));
  EXPECT_EQ(image.stats.tags.at("filter-primitive"), 1);
  EXPECT_NEAR(double(image.argb(40, 40) & 0xFF), 0xcc, 2);
  // Unresolved references and unknown kinds.
  const auto bad = draw_svg(svg_doc("<g id='g'/><rect width='5' height='5' filter='url(#g)'/><rect width='5' height='5' filter='url(#x)'/>"
                                    "<rect width='5' height='5' filter=' NONE '/>"));
  EXPECT_EQ(bad.stats.tags.at("filter-unresolved"), 2);
  EXPECT_EQ(bad.stats.filters, 0);
}

TEST(FilterPixels, BlurAndOffsetFollowTheMatrix) {
  // The same filtered shape at scale 1 and scale 2 (pixel size 0.5): offsets double in pixels.
  const std::string doc = svg_doc("<filter id='f' color-interpolation-filters='sRGB'><feOffset dx='10' dy='5'/></filter>"
                                  "<rect x='10' y='10' width='20' height='20' fill='#0a0' filter='url(#f)'/>");
  const auto one = draw_svg(doc);
  DrawOptions two;
  two.matrix = svgscene::Mat3::scale(2, 2);
  two.width = two.height = 200;
  const auto scaled = draw_svg(doc, two);
  for (int y = 10; y < 40; y += 3)
    for (int x = 10; x < 45; x += 3) EXPECT_EQ(one.argb(x, y) >> 24, scaled.argb(2 * x + 1, 2 * y + 1) >> 24) << x << "," << y;
}

TEST(FilterPixels, RotatedAndSkewedElementsFilterAlongTheirOwnAxes) {
  // An offset in the element's user space is the element moved there, whatever its transform
  // (turned, skewed, mirrored):
  // the filtered drawing matches the moved element drawn without a filter. Edges are resampled
  // into the element's space and back (up to about 90 apart); a pixel's shift would be 255.
  for (const char* transform : {"rotate(90 50 50)", "rotate(30 50 50)", "skewX(20)", "matrix(0.8 0.5 -0.9 0.7 60 5)",
                                "matrix(-1 0 0 1 100 0)", "matrix(1.5 0 0 -0.75 0 90)"}) {
    const std::string group = std::string("<g transform='") + transform + "'>";
    const auto filtered = draw_svg(svg_doc("<filter id='f' color-interpolation-filters='sRGB' x='-1' y='-1' width='3' "
                                           "height='3'><feOffset dx='12' dy='4'/></filter>" + group +
                                           "<rect x='20' y='25' width='30' height='20' fill='#0a0' filter='url(#f)'/></g>"));
    const auto moved = draw_svg(svg_doc(group + "<rect x='32' y='29' width='30' height='20' fill='#0a0'/></g>"));
    EXPECT_EQ(filtered.stats.filters, 1) << transform;
    const scenetest::Comparison c =
        scenetest::compare(scenetest::from_surface(*filtered.surface), scenetest::from_surface(*moved.surface), 100);
    EXPECT_TRUE(c.same_size && c.differing_percent < 0.5) << transform << ": " << c.summary();
  }
  // A blur along the element's x only: turned a quarter, it spreads along the device's y.
  // rotate(90 50 50) takes (x, y) to (100 - y, x): the rectangle covers x 45..65, y 30..60.
  const auto blurred = draw_svg(svg_doc("<filter id='f' color-interpolation-filters='sRGB' x='-1' y='-1' width='3' height='3'>"
                                        "<feGaussianBlur stdDeviation='6 0'/>"
                                        "</filter><rect x='30' y='35' width='30' height='20' fill='#000' "
                                        "transform='rotate(90 50 50)' filter='url(#f)'/>"));
  EXPECT_GT(blurred.argb(55, 26) >> 24, 40u);  // 4 pixels past the top edge: spread along y
  EXPECT_LT(blurred.argb(41, 45) >> 24, 8u);   // 4 pixels past the left edge: nothing
  EXPECT_GT(blurred.argb(55, 64) >> 24, 40u);
  EXPECT_LT(blurred.argb(69, 45) >> 24, 8u);
}

TEST(FilterPixels, MirroredElementsFilterAsTheirMirrorImage) {
  // Lights and kernels follow the element's axes: a mirrored (or half-turned) element filters
  // as the mirror image of the element filtered unmirrored; a distant light's azimuth and an
  // uneven kernel turn with the axes.
  const std::string defs = "<radialGradient id='b' cx='0.35' cy='0.4' r='0.5'><stop offset='0' stop-color='#fff'/>"
                           "<stop offset='1' stop-color='#fff' stop-opacity='0'/></radialGradient>";
  for (const char* primitive :
       {"<feDiffuseLighting surfaceScale='6'><feDistantLight azimuth='30' elevation='40'/></feDiffuseLighting>",
        "<feDiffuseLighting surfaceScale='6'><fePointLight x='30' y='35' z='25'/></feDiffuseLighting>",
        "<feSpecularLighting surfaceScale='6' specularExponent='4'><feSpotLight x='20' y='20' z='40' pointsAtX='60' "
        "pointsAtY='55' specularExponent='3'/></feSpecularLighting>",
        "<feConvolveMatrix order='3 2' kernelMatrix='3 0 1 0 0 -2' divisor='2' targetX='0' edgeMode='none'/>"}) {
    const std::string filter = std::string("<filter id='f' color-interpolation-filters='sRGB' x='0' y='0' width='1' "
                                           "height='1'>") + primitive + "</filter>";
    const std::string shape = "<rect x='10' y='15' width='70' height='60' fill='url(#b)' filter='url(#f)'/>";
    const auto plain = draw_svg(svg_doc(defs + filter + shape));
    for (const auto& [transform, mirror_x, mirror_y] :
         {std::tuple{"matrix(-1 0 0 1 100 0)", true, false}, std::tuple{"matrix(1 0 0 -1 0 100)", false, true},
          std::tuple{"matrix(-1 0 0 -1 100 100)", true, true}}) {
      const auto mirrored = draw_svg(svg_doc(defs + filter + "<g transform='" + transform + "'>" + shape + "</g>"));
      int worst = 0;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
          const uint32_t a = plain.argb(x, y), b = mirrored.argb(mirror_x ? 99 - x : x, mirror_y ? 99 - y : y);
          for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        }
      EXPECT_LE(worst, 2) << primitive << " " << transform;
    }
  }
}

TEST(FilterPixels, PixelKernelsReadBeyondTheClip) {
  // A convolution and a lighting read their neighbours: under a clip that ends inside the
  // element (a tile of the page), the pixels at the clip's edge come out as without the clip.
  for (const char* primitive : {"<feConvolveMatrix order='3' kernelMatrix='0 0 0 1 1 1 0 0 0'/>",
                                "<feDiffuseLighting surfaceScale='5'><fePointLight x='50' y='50' z='20'/></feDiffuseLighting>"}) {
    const std::string doc = svg_doc(std::string("<filter id='f' color-interpolation-filters='sRGB'>") + primitive +
                                    "</filter><g filter='url(#f)'><rect width='50' height='100' fill='#f00'/>"
                                    "<rect x='50' width='50' height='100' fill='#00f' fill-opacity='0.5'/></g>");
    const auto full = draw_svg(doc);
    scenetest::Drawn clipped;
    clipped.surface = gfx::RasterSurface::make(100, 100);
    clipped.surface->canvas().clip_rect(gfx::Rect{0, 0, 50, 100});
    const svgscene::ParseResult parsed = svgscene::parse(doc);
    svgscene::SceneRenderer renderer(parsed.root);
    renderer.draw(&clipped.surface->canvas(), scenetest::kNoArea);
    for (int y : {10, 50, 90}) {
      EXPECT_EQ(clipped.argb(49, y), full.argb(49, y)) << primitive << " y " << y;
      EXPECT_EQ(clipped.argb(50, y), 0u) << primitive << " y " << y;
    }
  }
}

TEST(FilterPixels, NarrowTilesDrawAsTheWhole) {
  // A page drawn in tiles 20 pixels wide: a blur and an offset reach 75 units beyond each tile,
  // and every tile comes out as that part of the page drawn whole.
  const std::string doc = svg_doc("<filter id='f' x='-1' y='-1' width='3' height='3' color-interpolation-filters='sRGB'>"
                                  "<feGaussianBlur stdDeviation='15'/><feOffset dx='30'/></filter>"
                                  "<g filter='url(#f)'><rect x='5' y='30' width='30' height='40' fill='#c00'/>"
                                  "<circle cx='60' cy='50' r='12' fill='#00c'/></g>");
  const auto full = draw_svg(doc);
  const svgscene::ParseResult parsed = svgscene::parse(doc);
  int worst = 0;
  for (int x0 = 0; x0 < 100; x0 += 20) {
    scenetest::Drawn tile;
    tile.surface = gfx::RasterSurface::make(100, 100);
    tile.surface->canvas().clip_rect(gfx::Rect{double(x0), 0, double(x0 + 20), 100});
    svgscene::SceneRenderer renderer(parsed.root);
    renderer.draw(&tile.surface->canvas(), scenetest::kNoArea);
    for (int y = 0; y < 100; ++y)
      for (int x = x0; x < x0 + 20; ++x)
        for (int s = 0; s < 32; s += 8)
          worst = std::max(worst, std::abs(int((tile.argb(x, y) >> s) & 0xFF) - int((full.argb(x, y) >> s) & 0xFF)));
  }
  EXPECT_LE(worst, 1);
}

TEST(FilterPixels, PastTheLayerBudgetTheElementIsUnfiltered) {
  // 20000 x 20000 pixels of filter region within the clip: more than a drawing layer may hold.
  DrawOptions big;
  big.trace = true;
  big.width = big.height = 20000;
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'><filter id='f'>"
                          "<feGaussianBlur stdDeviation='2'/></filter><rect width='20000' height='20000' filter='url(#f)'/></svg>";
  const auto over = draw_svg(doc, big);
  EXPECT_EQ(over.stats.tags.count("limit") ? over.stats.tags.at("limit") : 0, 1);
  EXPECT_EQ(over.stats.filters, 0);
  // Zoomed into a corner, the clip cuts the region to what fits.
  big.width = big.height = 1000;
  const auto corner = draw_svg(doc, big);
  EXPECT_EQ(corner.stats.tags.count("limit"), 0u);
  EXPECT_EQ(corner.stats.filters, 1);
}

TEST(RuntimeEffects, Parameters) {
  auto params = [](const std::string& attrs) { return svgscene::read_effect_params(filter_node("<filter " + attrs + "/>")); };
  EXPECT_EQ(params("data-lumo-sksl=' DuoTone '").kind, svgscene::EffectKind::duotone);
  EXPECT_EQ(params("data-lumo-sksl=''").kind, svgscene::EffectKind::none);
  EXPECT_TRUE(params("data-lumo-sksl='blur'").unknown_name);
  EXPECT_EQ(params("data-lumo-sksl='grain' data-lumo-sksl-amount='2'").amount, 1);
  EXPECT_EQ(params("data-lumo-sksl='grain' data-lumo-sksl-amount='-1'").amount, 0);
  EXPECT_EQ(params("data-lumo-sksl='grain'").amount, 0.35);
  // Not numbers to the scene's reader (strtod would read them): the defaults.
  EXPECT_EQ(params("data-lumo-sksl='grain' data-lumo-sksl-amount='nan'").amount, 0.35);
  EXPECT_EQ(params("data-lumo-sksl='grain' data-lumo-sksl-seed='inf'").seed, 0);
  EXPECT_EQ(params("data-lumo-sksl='grain' data-lumo-sksl-seed='0x10'").seed, 0);
  EXPECT_EQ(params("data-lumo-sksl='halftone' data-lumo-sksl-cell='0.5'").cell, 1);
  EXPECT_EQ(params("data-lumo-sksl='halftone' data-lumo-sksl-angle='30deg'").angle, 30);
  EXPECT_EQ(params("data-lumo-sksl='duotone' data-lumo-sksl-shadow='#123' data-lumo-sksl-ink='bogus'").shadow, 0xFF112233u);
  EXPECT_EQ(params("data-lumo-sksl='duotone' data-lumo-sksl-ink='bogus'").ink, 0xFF000000u);
}

TEST(RuntimeEffects, Pixels) {
  // Duotone: white becomes the highlight, black the shadow, at the source's alpha.
  const auto duo = draw_svg(svg_doc("<filter id='f' data-lumo-sksl='duotone' data-lumo-sksl-shadow='#204060' data-lumo-sksl-highlight='#f0e0d0'/>"
                                    "<rect width='50' height='100' fill='#fff' filter='url(#f)'/>"
                                    "<rect x='50' width='50' height='100' fill='#000' fill-opacity='0.5' filter='url(#f)'/>"));
  EXPECT_EQ(duo.argb(25, 50), 0xFFF0E0D0u);
  const uint32_t half = duo.argb(75, 50);
  EXPECT_NEAR(double(half >> 24), 128, 1);
  EXPECT_NEAR(double((half >> 16) & 0xFF), 0x20, 2);
  EXPECT_NEAR(double(half & 0xFF), 0x60, 2);
  // Grain: amount 0 changes nothing; equal seeds give equal pixels, other seeds others.
  const std::string shape = "<rect width='100' height='100' fill='#808080' filter='url(#f)'/>";
  const auto none = draw_svg(svg_doc("<filter id='f' data-lumo-sksl='grain' data-lumo-sksl-amount='0'/>" + shape));
  const auto plain = draw_svg(svg_doc(shape.substr(0, shape.find(" filter")) + "/>"));
  EXPECT_EQ(scenetest::from_surface(*none.surface).px, scenetest::from_surface(*plain.surface).px);
  const auto g1 = draw_svg(svg_doc("<filter id='f' data-lumo-sksl='grain' data-lumo-sksl-seed='7' data-lumo-sksl-amount='1'/>" + shape));
  const auto g2 = draw_svg(svg_doc("<filter id='f' data-lumo-sksl='grain' data-lumo-sksl-seed='7' data-lumo-sksl-amount='1'/>" + shape));
  const auto g3 = draw_svg(svg_doc("<filter id='f' data-lumo-sksl='grain' data-lumo-sksl-seed='8' data-lumo-sksl-amount='1'/>" + shape));
  EXPECT_EQ(scenetest::from_surface(*g1.surface).px, scenetest::from_surface(*g2.surface).px);
  EXPECT_NE(scenetest::from_surface(*g1.surface).px, scenetest::from_surface(*g3.surface).px);
}

// Halftone: coverage 1 - smoothstep(r - 0.12, r + 0.12, d), r = sqrt(1 - luminance), d twice
// the distance from the cell's centre over the cell size, at each pixel centre in user space.
// Black covers each cell out to d = 0.88 and nothing beyond 1.12; white only near the centre.
// The cells stay in user space: at scale 2 the same pattern, twice the size.
double halftone_alpha(double x, double y, double cell, double luminance) {
  const double gx = x / cell - std::floor(x / cell) - 0.5, gy = y / cell - std::floor(y / cell) - 0.5;
  const double d = 2 * std::sqrt(gx * gx + gy * gy), r = std::sqrt(1 - luminance);
  const double t = std::clamp((d - (r - 0.12)) / 0.24, 0.0, 1.0);
  return 255 * (1 - t * t * (3 - 2 * t));
}

TEST(RuntimeEffects, HalftoneProfileAndScale) {
  auto doc = [](const char* fill) {
    return svg_doc(std::string("<filter id='f' x='0' y='0' width='1' height='1' data-lumo-sksl='halftone' "
                               "data-lumo-sksl-cell='20' data-lumo-sksl-angle='0'/>"
                               "<rect width='100' height='100' fill='") + fill + "' filter='url(#f)'/>");
  };
  auto alpha = [](const scenetest::Drawn& d, int x, int y) { return int(d.argb(x, y) >> 24); };
  const auto black = draw_svg(doc("#000")), white = draw_svg(doc("#fff"));
  for (const auto& [x, y] : {std::pair{10, 10}, {17, 10}, {18, 12}, {19, 10}, {0, 0}, {5, 5}, {14, 10}}) {
    EXPECT_NEAR(alpha(black, x, y), halftone_alpha(x + 0.5, y + 0.5, 20, 0), 2) << x << "," << y;
    EXPECT_NEAR(alpha(white, x, y), halftone_alpha(x + 0.5, y + 0.5, 20, 1), 2) << x << "," << y;
  }
  EXPECT_EQ(alpha(black, 10, 10), 255);
  EXPECT_EQ(alpha(black, 0, 0), 0);
  EXPECT_EQ(alpha(white, 14, 10), 0);
  DrawOptions two;
  two.matrix = svgscene::Mat3::scale(2, 2);
  two.width = two.height = 200;
  const auto scaled = draw_svg(doc("#000"), two);
  for (int y = 0; y < 100; y += 3)
    for (int x = 0; x < 100; x += 3)
      EXPECT_NEAR(alpha(scaled, 2 * x + 1, 2 * y + 1), halftone_alpha(x + 0.75, y + 0.75, 20, 0), 2) << x << "," << y;
}

// The same through velotool scene-render at --scale 1 and 2, a whole process writing its PNG,
// and in its PDF: the pattern stays in user units.
TEST(RuntimeEffects, SceneRenderHalftoneAtTwoScales) {
  const std::string dir = testshell::temp_dir("filters-halftone");
  ASSERT_FALSE(dir.empty());
  {
    std::ofstream f(dir + "/h.svg");
    f << svg_doc("<filter id='f' x='0' y='0' width='1' height='1' data-lumo-sksl='halftone' data-lumo-sksl-cell='20' "
                 "data-lumo-sksl-angle='0'/><rect width='100' height='100' fill='#000' filter='url(#f)'/>");
  }
  scenetest::Rgba img[2];
  for (int k = 0; k < 2; ++k) {
    const std::string png = dir + "/h" + std::to_string(k + 1) + ".png";
    ASSERT_EQ(scenetest::run({VELOTOOL_PATH, "scene-render", dir + "/h.svg", "-o", png, "--scale", std::to_string(k + 1)}).exit_code, 0);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(png, &bytes));
    ASSERT_TRUE(scenetest::decode_image(bytes, img[k]));
    ASSERT_EQ(img[k].width, 100 * (k + 1));
  }
  auto alpha = [](const scenetest::Rgba& im, int x, int y) { return int(im.px[(size_t(y) * im.width + x) * 4 + 3]); };
  for (int y = 0; y < 100; y += 3) {
    for (int x = 0; x < 100; x += 3) {
      EXPECT_NEAR(alpha(img[0], x, y), halftone_alpha(x + 0.5, y + 0.5, 20, 0), 2) << x << "," << y;
      EXPECT_NEAR(alpha(img[1], 2 * x + 1, 2 * y + 1), halftone_alpha(x + 0.75, y + 0.75, 20, 0), 2) << x << "," << y;
    }
  }
  // In PDF output the layer is rasterised at the PDF's own density (300 dpi, 3.125 pixels a unit
  // for this 75-point page) and the cells keep their place: mutool draws the page back at that
  // density, each pixel the profile at its centre on white. (pdftoppm resamples the picture
  // half a pixel apart.)
  if (testshell::tool_exists("qpdf") && testshell::tool_exists("mutool")) {
    const std::string pdf = dir + "/h.pdf", back = dir + "/m.png";
    ASSERT_EQ(scenetest::run({VELOTOOL_PATH, "scene-render", dir + "/h.svg", "-o", dir + "/p.png", "--pdf", pdf}).exit_code, 0);
    EXPECT_EQ(scenetest::run({"qpdf", "--check", pdf}).exit_code, 0);
    ASSERT_EQ(scenetest::run({"mutool", "draw", "-q", "-r", "300", "-o", back, pdf}).exit_code, 0);
    std::string bytes;
    scenetest::Rgba page;
    ASSERT_TRUE(testshell::read_file(back, &bytes));
    ASSERT_TRUE(scenetest::decode_image(bytes, page));
    ASSERT_EQ(page.width, 313);
    for (int y = 0; y < 312; y += 5)
      for (int x = 0; x < 312; x += 5) {
        const double ink = halftone_alpha((x + 0.5) / 3.125, (y + 0.5) / 3.125, 20, 0);
        EXPECT_NEAR(page.px[(size_t(y) * page.width + x) * 4], 255 - ink, 2) << x << "," << y;
      }
  }
  testshell::remove_dir(dir);
}

}  // namespace
