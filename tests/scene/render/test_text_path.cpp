// Text on a path: measured outlines, placement settings, lengths, and glyph placement.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_path.h"
#include "test_text_util.h"

using namespace svgscene;
using texttest::RecordedDraw;
using texttest::text_svg_doc;

namespace {

const Node* element_by_id(const Node& root, const std::string& id) {
  std::vector<const Node*> pending{&root};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    if (n->is_element() && attr_value(*n, "id") == id) return n;
    for (const Node& c : n->children) pending.push_back(&c);
  }
  return nullptr;
}

// Centre of a drawn glyph outline.
gfx::Point centre(const texttest::RecordingDevice::Shape& s) {
  const gfx::Rect b = s.m.map_rect(s.path.bounds());
  return gfx::Point{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
}

}  // namespace

TEST(TextPathGeometry, Measuring) {
  struct Case {
    const char* content;
    double length;
  } cases[] = {
      {"<path id='e' d='M10 10'/>", 0},
      {"<path id='e' d='M0 0 L100 0' transform='scale(2)'/>", 200},
      {"<g transform='scale(2)'><path id='e' d='M0 0 L100 0'/></g>", 100},
      {"<path id='e' d='M0 0 L30 0 M0 10 L0 50'/>", 70},
      {"<rect id='e' width='10' height='20'/>", 60},
      {"<g id='e'/>", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(text_svg_doc(c.content));
    const Node* e = element_by_id(parsed.root, "e");
    ASSERT_TRUE(e) << c.content;
    EXPECT_NEAR(text_path_geometry(*e).total_length, c.length, 1e-9) << c.content;
  }
  // Two subpaths: the second starts at the first one's length.
  const auto parsed = parse(text_svg_doc("<path id='e' d='M0 0 L30 0 M0 10 L0 50'/>"));
  const TextPathGeometry g = text_path_geometry(*element_by_id(parsed.root, "e"));
  ASSERT_EQ(g.segments.size(), 2u);
  EXPECT_EQ(g.segments[0].start, 0);
  EXPECT_EQ(g.segments[1].start, 30);
  // Positions and directions along it; nothing beyond its ends.
  const auto p = g.position_at(40);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 0, 1e-12);
  EXPECT_NEAR(p->y, 20, 1e-12);
  EXPECT_NEAR(p->angle, M_PI / 2, 1e-12);
  EXPECT_FALSE(g.position_at(-0.1));
  EXPECT_FALSE(g.position_at(70.1));
  EXPECT_FALSE(g.position_at(std::nan("")));
  EXPECT_TRUE(g.position_at(70));
  EXPECT_FALSE(TextPathGeometry().position_at(0));
}

TEST(TextPathSettings, Lengths) {
  struct Case {
    const char* text;
    double value;
    bool ok;
  } cases[] = {{"50%", 150, true}, {"1in", 96, true},     {"12pt", 16, true},  {"2pc", 32, true},
               {"10mm", 37.795, true}, {"1cm", 37.795, true}, {"5em", 5, true}, {"10  mm", 37.795, true},
               {" 7px ", 7, true},  {"-20", -20, true},    {"abc", 0, false}, {"", 0, false},
               {"  ", 0, false},    {"1e999", 0, false},   {"3 MM", 11.339, true}};
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_NEAR(parse_path_length(c.text, 300, ok), c.value, 1e-3) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  EXPECT_EQ(normalize_keyword(" \tAscender\r\n"), "ascender");
}

TEST(TextPathSettings, AttributesOfTheTextPath) {
  struct Case {
    const char* attrs;
    double offset, end;
    int align;
    bool flip;
  } cases[] = {
      {"", 0, -1, 0, false},
      {"startOffset='50%'", 150, -1, 0, false},
      {"data-lumo-tp-end='-5'", 0, -1, 0, false},
      {"data-lumo-tp-end='0'", 0, 0, 0, false},
      {"data-lumo-tp-align='ascender' dominant-baseline='middle'", 0, -1, 1, false},
      {"data-lumo-tp-align='descender' dominant-baseline='text-before-edge'", 0, -1, 1, false},
      {"dominant-baseline='hanging'", 0, -1, 1, false},
      {"dominant-baseline='ideographic'", 0, -1, 2, false},
      {"data-lumo-tp-align='center'", 0, -1, 3, false},
      {"dominant-baseline='central'", 0, -1, 3, false},
      {"data-lumo-tp-align='Ascender '", 0, -1, 1, false},
      {"dominant-baseline='alphabetic'", 0, -1, 0, false},
      {"side='right' data-lumo-tp-flip='0'", 0, -1, 0, true},
      {"data-lumo-tp-flip='1'", 0, -1, 0, true},
      {"data-lumo-tp-flip='true'", 0, -1, 0, false},
      {"data-lumo-tp-flip='yes'", 0, -1, 0, false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(std::string("<textPath id='tp' ") + c.attrs + "/>");
    const TextPathSettings s = text_path_settings(*element_by_id(parsed.root, "tp"), 300);
    EXPECT_NEAR(s.start_offset, c.offset, 1e-9) << c.attrs;
    EXPECT_EQ(s.end_limit, c.end) << c.attrs;
    EXPECT_EQ(s.alignment, c.align) << c.attrs;
    EXPECT_EQ(s.flip, c.flip) << c.attrs;
  }
}

class TextOnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!text_layout_instance().ready()) GTEST_SKIP() << "no font manager";
    TextFontSpec s;
    s.family = "DejaVu Sans Mono";
    s.size = 20;
    em = text_layout_instance().measure("M", s).advance;
    ASSERT_GT(em, 0);
  }
  // A horizontal path from (100, 300) to (700, 300) and a text along it.
  static std::string doc(const std::string& tp_attrs, const std::string& text, const std::string& extra = "") {
    return text_svg_doc("<path id='p' d='M100 300 L700 300'/><text font-family='DejaVu Sans Mono' " + extra +
                   "><textPath " + tp_attrs + ">" + text + "</textPath></text>");
  }
  double em = 0;  // advance of one monospaced glyph
};

TEST_F(TextOnPath, ReferencesAndEmptyContent) {
  for (const char* href : {"href='#p'", "href='p'", "xlink:href='#p'"}) {
    RecordedDraw d(doc(href, "MM"));
    EXPECT_EQ(d.device.paths.size(), 3u) << href;  // the path itself and two glyphs
    EXPECT_TRUE(d.device.glyphs.empty()) << href;
    EXPECT_EQ(d.stats.texts, 1) << href;
  }
  // Empty content is handled: nothing drawn, no plain text either.
  RecordedDraw empty(doc("href='#p'", ""));
  EXPECT_EQ(empty.device.paths.size(), 1u);
  EXPECT_TRUE(empty.device.glyphs.empty());
  // An unusable reference leaves the element to plain text, which draws the text outside the
  // textPath and counts the textPath as a feature it does not draw.
  for (const char* href : {"href='#none'", "href=''", "href='#'"}) {
    RecordedDraw plain(text_svg_doc(std::string("<text x='5' y='20'>A<textPath ") + href + ">MM</textPath></text>"));
    EXPECT_EQ(plain.device.filled_glyph_ids().size(), 1u) << href;
    EXPECT_EQ(plain.tag("text-advanced"), 1) << href;
  }
  RecordedDraw zero(text_svg_doc("<path id='z' d='M5 5'/><text>A<textPath href='#z'>MM</textPath></text>"));
  EXPECT_EQ(zero.device.filled_glyph_ids().size(), 1u);
}

TEST_F(TextOnPath, GlyphsSitAtTheirCentres) {
  RecordedDraw d(doc("href='#p' startOffset='10'", "M M"));
  // Two glyphs drawn (the space takes its advance and draws nothing), centred on the path.
  ASSERT_EQ(d.device.paths.size(), 3u);
  EXPECT_NEAR(centre(d.device.paths[1]).x, 100 + 10 + em / 2, 0.5);
  EXPECT_NEAR(centre(d.device.paths[2]).x, 100 + 10 + 2 * em + em / 2, 0.5);
  EXPECT_LT(centre(d.device.paths[1]).y, 300);  // baseline on the path: the glyph stands above it
  // Middle anchor: the text's centre lies at the start offset.
  RecordedDraw mid(doc("href='#p' startOffset='300' text-anchor='middle'", "MM"));
  ASSERT_EQ(mid.device.paths.size(), 3u);
  EXPECT_NEAR((centre(mid.device.paths[1]).x + centre(mid.device.paths[2]).x) / 2, 400, 0.5);
}

TEST_F(TextOnPath, EndLimitAndPathEnd) {
  auto count_glyphs = [&](const std::string& attrs) { return int(RecordedDraw(doc(attrs, "M")).device.paths.size()) - 1; };
  auto offset = [&](double centre_at) { return std::to_string(centre_at - em / 2); };
  EXPECT_EQ(count_glyphs("href='#p' data-lumo-tp-end='50' startOffset='" + offset(50) + "'"), 1);
  EXPECT_EQ(count_glyphs("href='#p' data-lumo-tp-end='50' startOffset='" + offset(50.5) + "'"), 0);
  EXPECT_EQ(count_glyphs("href='#p' startOffset='" + offset(600) + "'"), 1);
  EXPECT_EQ(count_glyphs("href='#p' startOffset='" + offset(600.5) + "'"), 0);  // past the end of the path
}

TEST_F(TextOnPath, FlipAndAlignment) {
  RecordedDraw flipped(doc("href='#p' side='right'", "MM"));
  ASSERT_EQ(flipped.device.paths.size(), 3u);
  // The first glyph is centred half its advance before the end, upside down (below the path).
  EXPECT_NEAR(centre(flipped.device.paths[1]).x, 700 - em / 2, 0.5);
  EXPECT_NEAR(centre(flipped.device.paths[2]).x, 700 - 1.5 * em, 0.5);
  EXPECT_GT(centre(flipped.device.paths[1]).y, 300);

  RecordedDraw hanging(doc("href='#p' data-lumo-tp-align='ascender'", "M"));
  RecordedDraw above(doc("href='#p' data-lumo-tp-align='descender'", "M"));
  ASSERT_EQ(hanging.device.paths.size(), 2u);
  ASSERT_EQ(above.device.paths.size(), 2u);
  EXPECT_GT(hanging.device.paths[1].m.map_rect(hanging.device.paths[1].path.bounds()).y0, 300);
  EXPECT_LT(above.device.paths[1].m.map_rect(above.device.paths[1].path.bounds()).y1, 300);
}

TEST_F(TextOnPath, HugeAndSelfReferencingPaths) {
  // A path of 10^6 segments, a textPath naming its own text, and one naming an empty path.
  std::string d = "M0 0";
  for (int i = 1; i <= 1000000; ++i) d += i % 2 ? " l1 0" : " l0 1";
  RecordedDraw big(text_svg_doc("<path id='p' d='" + d + "' fill='none'/><text><textPath href='#p'>Along</textPath></text>"));
  EXPECT_EQ(big.stats.texts, 1);
  // A text has no outline, nor has an empty path: both go to plain text drawing.
  RecordedDraw self(text_svg_doc("<text id='t'>A<textPath href='#t'>Self</textPath></text>"));
  EXPECT_EQ(self.device.filled_glyph_ids().size(), 1u);
  RecordedDraw empty(text_svg_doc("<path id='e' d=''/><text>A<textPath href='#e'>Empty</textPath></text>"));
  EXPECT_EQ(empty.device.filled_glyph_ids().size(), 1u);
}
