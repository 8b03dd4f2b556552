// Style resolution, value readers and element predicates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fixture.h"
#include "scene/model/parser.h"
#include "scene/render/style.h"
#include "scene/render/values.h"

namespace {

using svgscene::Style;

// Parses `svg` and resolves the style of each element along the first-child chain, starting
// from a default style: "<g fill='red'><rect/></g>" gives the rect's style.
struct Chain {
  // Owns the tree that `nodes` points into, so those pointers are good only while this Chain
  // lives, and a copied Chain would still point into the tree of the one it was copied from.
  svgscene::ParseResult parsed;
  std::vector<const svgscene::Node*> nodes;
  // At each level the first child that is an element is taken; text nodes before it and siblings
  // after it are passed over. The document root itself is not stored: "<g><rect/></g>" gives g,
  // then rect. Markup without elements leaves `nodes` empty.
  explicit Chain(const std::string& svg) : parsed(svgscene::parse(svg)) {
    const svgscene::Node* n = &parsed.root;
    while (true) {
      const svgscene::Node* next = nullptr;
      for (const auto& c : n->children)
        if (c.is_element()) {
          next = &c;
          break;
        }
      if (!next) break;
      nodes.push_back(next);
      n = next;
    }
  }
  // Each result becomes the parent style of the next node, so the order must stay outermost first.
  // An empty chain gives the default style.
  Style leaf() const {
    Style s;
    for (const auto* n : nodes) s = svgscene::resolve_style(s, *n);
    return s;
  }
  const svgscene::Node& last() const { return *nodes.back(); }
};

// The Chain is a temporary whose tree is gone on return; the Style comes out by value.
Style style_of(const std::string& svg) { return Chain(svg).leaf(); }

TEST(StyleAttribute, Parsing) {
  // The text splits at semicolons and each piece at its first colon, which is why "url(a:b)"
  // survives whole. Names are trimmed and lower-cased, and the later of two equal names wins. "x"
  // has no colon and ":y" no name, so both are dropped, while "empty:" is kept with an empty
  // value.
  const auto d = svgscene::parse_style_attribute(" fill : red ; FILL:blue;;x;:y; stroke: url(a:b) ;empty:");
  EXPECT_EQ(d.at("fill"), "blue");
  EXPECT_EQ(d.at("stroke"), "url(a:b)");
  EXPECT_EQ(d.at("empty"), "");
  EXPECT_EQ(d.count("x"), 0u);
  EXPECT_EQ(d.count(""), 0u);
  std::string v;
  // The single-name lookup reads the raw text but must give the same answer as the map: last
  // match, any case, spaces ignored.
  EXPECT_TRUE(svgscene::find_style_declaration("fill:red; FILL : blue", "fill", &v));
  EXPECT_EQ(v, "blue");
  // The whole name has to match; "fill" as a mere prefix of "fillx" is not enough.
  EXPECT_FALSE(svgscene::find_style_declaration("fillx:red", "fill", &v));
}

TEST(ResolveStyle, Precedence) {
  // Colours are packed as 0xAARRGGBB, so opaque blue is 0xFF0000FF and opaque red 0xFFFF0000.
  EXPECT_EQ(style_of("<rect style='fill:red;FILL:blue'/>").fill_color, 0xFF0000FFu);
  EXPECT_EQ(style_of("<rect fill='blue' style='fill:red'/>").fill_color, 0xFFFF0000u);
  // A declaration wins even when it gives no value the rule accepts.
  EXPECT_EQ(style_of("<g fill='lime'><rect fill='blue' style='fill:'/></g>").fill_color, 0xFF00FF00u);
  // Attributes by local name; only the first counts.
  EXPECT_EQ(style_of("<rect x:fill='red' fill='blue'/>").fill_color, 0xFFFF0000u);
}

TEST(ResolveStyle, CurrentColourAndInherit) {
  // currentColor takes the element's own `color`, so that property has to be settled before the
  // paints are.
  const Style s = style_of("<rect color='#00f' fill='CurrentColor'/>");
  EXPECT_EQ(s.fill_color, 0xFF0000FFu);
  // On `color` itself the keyword can only mean the inherited value, here the parent's red.
  EXPECT_EQ(style_of("<g color='red'><rect color='currentColor'/></g>").color, 0xFFFF0000u);
  // The parent's 'none' is not carried over by 'inherit': the rect ends with a fill in opaque
  // black.
  const Style inh = style_of("<g fill='none'><rect fill='inherit'/></g>");
  EXPECT_FALSE(inh.fill_none);
  EXPECT_EQ(inh.fill_color, 0xFF000000u);
  // A server reference is stored as its id without '#', next to its fallback. A fallback colour
  // goes into the ordinary colour field. A fallback of 'none' has its own flag, so that
  // stroke_none stays false while a server is still named.
  const Style srv = style_of("<rect fill='url(#g) #0f0' stroke='url(#h) none'/>");
  EXPECT_EQ(srv.fill_server, "g");
  EXPECT_EQ(srv.fill_color, 0xFF00FF00u);
  EXPECT_FALSE(srv.fill_fallback_none);
  EXPECT_EQ(srv.stroke_server, "h");
  EXPECT_FALSE(srv.stroke_none);
  EXPECT_TRUE(srv.stroke_fallback_none);
  // A plain paint on the child must also clear the inherited server, or the g's gradient reference
  // would outlive the 'none'.
  const Style none = style_of("<g fill='url(#g)'><rect fill='none'/></g>");
  EXPECT_TRUE(none.fill_none);
  EXPECT_TRUE(none.fill_server.empty());
}

TEST(ResolveStyle, DashArrays) {
  struct Case {
    const char* value;
    std::vector<float> dashes;
  };
  // A list of odd length is repeated to make it even: 5 becomes 5 5, and 1 2 3 becomes six values.
  // One negative entry, or nothing but zeros, empties the whole array, yet a zero beside a
  // positive value stays. Entries that are not finite are skipped first, so "1e999 2" leaves 2,
  // which then doubles to 2 2.
  const Case cases[] = {
      {"5", {5, 5}},           {"5px, 3px", {5, 3}},    {"0 0", {}},         {"5 -1", {}},
      {"5 0", {5, 0}},         {"1 2 3", {1, 2, 3, 1, 2, 3}}, {"none", {}},   {"", {}},
      {"1e999 2", {2, 2}},     {"inf 4", {4, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(style_of(std::string("<rect stroke-dasharray='") + c.value + "'/>").dash_array, c.dashes) << c.value;
}

TEST(ResolveStyle, FontWeightSizeSpacingShift) {
  // bolder and lighter step from the inherited weight, 800 to 900 here and 300 to 100 on the next
  // line.
  EXPECT_EQ(style_of("<g font-weight='800'><text font-weight='bolder'/></g>").font_weight, 900);
  EXPECT_EQ(style_of("<g font-weight='300'><text font-weight='lighter'/></g>").font_weight, 100);
  // Weights above 1000 are clamped to it, 0 is rejected and leaves the inherited 700, and
  // fractions round: 550.5 gives 551.
  EXPECT_EQ(style_of("<text font-weight='1200'/>").font_weight, 1000);
  EXPECT_EQ(style_of("<g font-weight='700'><text font-weight='0'/></g>").font_weight, 700);
  EXPECT_EQ(style_of("<text font-weight='550.5'/>").font_weight, 551);
  // An em on font-size is not multiplied by the inherited size; the bare number 2 is kept. Letter
  // spacing does use the font size: 0.1em at 20 is 2.
  EXPECT_EQ(style_of("<text font-size='2em'/>").font_size, 2);
  EXPECT_DOUBLE_EQ(style_of("<g font-size='20'><text letter-spacing='0.1em'/></g>").letter_spacing, 2);
  // Points convert at 96 units per inch: 12 * 96 / 72 = 16.
  EXPECT_DOUBLE_EQ(style_of("<text letter-spacing='12pt'/>").letter_spacing, 16);
  const Style shift = style_of("<text font-size='24' baseline-shift='50%'/>");
  // Kind 3 marks a shift that came from a percentage, already turned into a length: 50% of font
  // size 24 is 12.
  EXPECT_EQ(shift.baseline_shift_kind, 3);
  EXPECT_DOUBLE_EQ(shift.baseline_shift, 12);
  // baseline-shift is not inherited, so a tspan inside a shifted g starts again at kind 0.
  EXPECT_EQ(style_of("<g baseline-shift='super'><tspan/></g>").baseline_shift_kind, 0);
  EXPECT_EQ(style_of("<tspan baseline-shift='super'/>").baseline_shift_kind, 1);
}

TEST(ResolveStyle, StretchVariationsScales) {
  // The class is that of the nearest standard width: 80 lies closer to 75 (class 3) than to 87.5
  // (class 4). 56.25 is halfway between 50 and 62.5 and goes to the narrower class 1. The exact
  // percentage is kept beside the class.
  Style s = style_of("<text font-stretch='80%'/>");
  EXPECT_EQ(s.stretch_class, 3);
  EXPECT_DOUBLE_EQ(s.stretch_percent, 80);
  EXPECT_EQ(style_of("<text font-stretch='56.25%'/>").stretch_class, 1);
  // With a space instead of the hyphen it is no keyword, so the normal class 5 stays.
  EXPECT_EQ(style_of("<text font-stretch='semi condensed'/>").stretch_class, 5);
  EXPECT_EQ(style_of("<text font-stretch='Semi-Condensed'/>").stretch_class, 4);
  // A repeated tag overwrites the value in place: wght keeps its first position but ends at 650,
  // leaving two entries. Tags pack four ASCII bytes, first letter highest.
  s = style_of("<text font-variation-settings=\"'wght' 700, 'wdth' 80, 'wght' 650\"/>");
  ASSERT_EQ(s.font_variations.size(), 2u);
  EXPECT_EQ(s.font_variations[0].tag, 0x77676874u);  // wght
  EXPECT_FLOAT_EQ(s.font_variations[0].value, 650);
  EXPECT_EQ(s.font_variations[1].tag, 0x77647468u);  // wdth
  EXPECT_DOUBLE_EQ(style_of("<text data-lumo-hscale='80'/>").hscale, 0.8);
  // Zero, negative and unreadable scales are ignored and the parent's 50% stays; text scaled by 0
  // would vanish and by a negative factor would be mirrored.
  for (const char* v : {"0", "-5", "abc"})
    EXPECT_DOUBLE_EQ(style_of(std::string("<g data-lumo-hscale='50'><text data-lumo-hscale='") + v + "'/></g>").hscale,
                     0.5)
        << v;
}

TEST(ResolveStyle, OpacityAndKeywords) {
  EXPECT_DOUBLE_EQ(style_of("<rect fill-opacity='150%'/>").fill_opacity, 1);
  EXPECT_DOUBLE_EQ(style_of("<rect fill-opacity='-2'/>").fill_opacity, 0);
  EXPECT_DOUBLE_EQ(style_of("<rect fill-opacity='50%'/>").fill_opacity, 0.5);
  // A value that is not a number leaves the inherited opacity, whereas out-of-range numbers are
  // clamped to 0..1.
  EXPECT_DOUBLE_EQ(style_of("<g fill-opacity='0.3'><rect fill-opacity='nan'/></g>").fill_opacity, 0.3);
  EXPECT_TRUE(style_of("<rect fill-rule=' EvenOdd '/>").fill_evenodd);
  // An unknown fill-rule does not fall back to the parent's evenodd; it resets the flag.
  EXPECT_FALSE(style_of("<g fill-rule='evenodd'><rect fill-rule='x'/></g>").fill_evenodd);
  EXPECT_EQ(style_of("<rect stroke-linejoin='BEVEL' stroke-linecap='square'/>").line_join, 2);
  EXPECT_FALSE(style_of("<g visibility='hidden'><rect/></g>").visible);
  // A child can turn visibility back on, so a hidden group does not settle what its children do.
  EXPECT_TRUE(style_of("<g visibility='hidden'><rect visibility='visible'/></g>").visible);
  EXPECT_TRUE(style_of("<text xml:space='preserve'/>").preserve_space);
  // The value is a set of bits: 5 has two set, one for each keyword given.
  EXPECT_EQ(style_of("<text text-decoration='underline line-through'/>").text_decoration, 5);
  // data-lumo-kerning is stronger than font-kerning when both are present.
  EXPECT_TRUE(style_of("<text font-kerning='none' data-lumo-kerning='auto'/>").kerning);
  // Locale-free, overflow-free numbers.
  EXPECT_DOUBLE_EQ(style_of("<g stroke-width='3'><rect stroke-width='1e999'/></g>").stroke_width, 3);
  EXPECT_DOUBLE_EQ(style_of("<g stroke-width='3'><rect stroke-width='inf'/></g>").stroke_width, 3);
  // Reading stops at the 'x', so this is 0 and not 16.
  EXPECT_DOUBLE_EQ(style_of("<rect stroke-width='0x10'/>").stroke_width, 0);
}

TEST(ResolveStyle, Markers) {
  // The shorthand sets all three markers, and the longhand then overrides the middle one with
  // none, stored as an empty id.
  Style s = style_of("<path marker='url(#m)' marker-mid='none'/>");
  EXPECT_EQ(s.marker_start, "m");
  EXPECT_EQ(s.marker_mid, "");
  EXPECT_EQ(s.marker_end, "m");
}

TEST(StrokeExtent, FollowsStyleAndInheritance) {
  // Stroke data sits on two levels, one in a style and one in an attribute, so the extent must be
  // carried down the chain as the full style is. The last two checks hold both resolvers to the
  // same result.
  Chain c("<g style='stroke:red;stroke-width:20'><g stroke-miterlimit='1'><rect/></g></g>");
  svgscene::StrokeExtent e;
  for (const auto* n : c.nodes) e = svgscene::resolve_stroke_extent(e, *n);
  EXPECT_FALSE(e.none);
  EXPECT_DOUBLE_EQ(e.width, 20);
  EXPECT_DOUBLE_EQ(e.miter_limit, 1);
  const Style s = c.leaf();
  EXPECT_EQ(s.stroke_none, e.none);
  EXPECT_EQ(s.stroke_width, e.width);
}

TEST(Values, Readers) {
  // The second argument is the fallback. Leading space and a trailing unit are tolerated; nan, inf
  // and overflow give the fallback.
  EXPECT_DOUBLE_EQ(svgscene::parse_number(" 12px", 7), 12);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("nan", 7), 7);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("inf", 7), 7);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("1e999", 7), 7);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("0x10", 7), 0);
  EXPECT_DOUBLE_EQ(svgscene::parse_number("\v5", 7), 5);
  EXPECT_DOUBLE_EQ(svgscene::parse_length("1in", 10, 0), 96);
  // parse_length takes the font size and then the fallback. Units match in any case and with
  // spaces inside them, so this is 2 * 10.
  EXPECT_DOUBLE_EQ(svgscene::parse_length("2 E M", 10, 0), 20);
  EXPECT_DOUBLE_EQ(svgscene::parse_length("25.4mm", 10, 0), 96);
  // A percentage has no reference length here and gives the fallback, as does 1e308in, whose
  // product with 96 overflows a double.
  EXPECT_DOUBLE_EQ(svgscene::parse_length("50%", 10, -1), -1);
  EXPECT_DOUBLE_EQ(svgscene::parse_length("1e308in", 10, -1), -1);
  // Anything that cannot be part of a number separates: "px" is skipped, '-' starts -4e1 = -40,
  // and 'x' ends it before .5.
  EXPECT_EQ(svgscene::lenient_number_list("1,2 3px-4e1x.5"), (std::vector<double>{1, 2, 3, -40, 0.5}));
  // The overflowing entry is dropped, nan and inf are passed over, and "0x10" reads as two
  // numbers, 0 and 10.
  EXPECT_EQ(svgscene::lenient_number_list("1e999 2 nan inf 0x10"), (std::vector<double>{2, 0, 10}));
  EXPECT_EQ(svgscene::trim("\v\t a b \r\n"), "a b");
  EXPECT_DOUBLE_EQ(svgscene::number_or_percent(" 50% ", 1), 0.5);
  EXPECT_DOUBLE_EQ(svgscene::number_or_percent("x", 1), 1);
}

TEST(Predicates, DisplayVectorEffectFilters) {
  // The attribute is compared exactly, so ' none' with a space does not hide. The style
  // declaration is trimmed and case-folded, and when present it decides alone, even against
  // display='none'.
  EXPECT_TRUE(svgscene::is_display_none(scenetest::first_element("<g display='none'/>")));
  EXPECT_FALSE(svgscene::is_display_none(scenetest::first_element("<g display=' none'/>")));
  EXPECT_TRUE(svgscene::is_display_none(scenetest::first_element("<g style='display:  NONE '/>")));
  EXPECT_FALSE(svgscene::is_display_none(scenetest::first_element("<g display='none' style='display:inline'/>")));
  EXPECT_TRUE(svgscene::has_non_scaling_stroke(scenetest::first_element("<path vector-effect='Non-Scaling-Stroke'/>")));
  EXPECT_TRUE(svgscene::has_non_scaling_stroke(scenetest::first_element("<path style='vector-effect:non-scaling-stroke'/>")));
  EXPECT_FALSE(svgscene::has_non_scaling_stroke(scenetest::first_element("<path style='vector-effect:none' vector-effect='non-scaling-stroke'/>")));
  EXPECT_TRUE(svgscene::has_filter_or_markers(scenetest::first_element("<g filter='url(#f)'/>")));
  EXPECT_FALSE(svgscene::has_filter_or_markers(scenetest::first_element("<g filter=' None '/>")));
  // A marker declaration counts by its presence, even with the value none, unlike filter, where
  // none means no filter.
  EXPECT_TRUE(svgscene::has_filter_or_markers(scenetest::first_element("<g style='marker-start:none'/>")));
  EXPECT_TRUE(svgscene::is_basic_shape(svgscene::TagCode::polygon));
  EXPECT_FALSE(svgscene::is_basic_shape(svgscene::TagCode::text));
}

}  // namespace
