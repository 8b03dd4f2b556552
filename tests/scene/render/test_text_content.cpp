// Text content: character references, white space, run paints and the object box of text.
#include <gtest/gtest.h>

#include "scene/render/text/text_content.h"
#include "scene/render/text/text_layout.h"
#include "test_text_util.h"

using namespace svgscene;

TEST(TextReferences, Decoding) {
  // Only the five XML names are known, in lower case, and a malformed or unknown reference stays
  // as it was typed. Output is not scanned again. A well-formed number outside Unicode or in the
  // surrogate range gives U+FFFD. 4294967297 is 2^32 + 1, which would wrap to 1 in a 32-bit sum
  // and pass for a character. Stray bytes that are not UTF-8 are replaced too.
  struct Case {
    // Some inputs split their literals, as in "\xFF" "b", because a hex escape takes in every hex
    // digit after it and would swallow the b.
    std::string in, out;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&AMP;", "&AMP;"},
      {"&nbsp;", "&nbsp;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#12a;", "&#12a;"},
      {"&#0;", "&#0;"},
      {"AT&T", "AT&T"},
      {"a & b", "a & b"},
      {"&#0000000065;", "A"},               // ';' 12 bytes after '&'
      {"&#00000000065;", "&#00000000065;"},  // 13 bytes: not a reference
      {"&&amp;", "&&"},
      // Values that are no character become U+FFFD instead of ill-formed UTF-8.
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#xDFFF;", "\xEF\xBF\xBD"},
      {"&#4294967297;", "\xEF\xBF\xBD"},
      {"&#xFFFFFFFFF;", "\xEF\xBF\xBD"},
      {"&#9999999999;", "\xEF\xBF\xBD"},
      {std::string("a\xFF" "b"), "a\xEF\xBF\xBD" "b"},
      {std::string("\xC3"), "\xEF\xBF\xBD"},
      {std::string("&#233;\xE9"), "\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text_references(c.in), c.out) << c.in;
}

TEST(TextWhiteSpace, Processing) {
  auto run_of = [](const std::string& text) {
    TextRun r;
    r.text = text;
    return r;
  };
  // Without preserve, newlines are removed first, then tabs become spaces and runs of spaces
  // collapse to one; a carriage return is left alone, so "a\r\nb" gives "a\rb". With preserve,
  // newline and tab each turn into one space and nothing collapses.
  struct Case {
    std::vector<std::string> runs;
    bool preserve;
    std::vector<std::string> out;
  } cases[] = {
      {{"  Hello \n  world  "}, false, {"Hello world "}},
      {{"a\tb"}, false, {"a b"}},
      {{"Hello ", " world"}, false, {"Hello ", "world"}},
      {{"a\n\tb"}, true, {"a  b"}},
      {{"  a  b"}, true, {"  a  b"}},
      {{"a\r\nb"}, false, {"a\rb"}},
      {{"\n\n"}, false, {""}},
      {{"a ", "\n", " b"}, false, {"a ", "", "b"}},
  };
  for (const auto& c : cases) {
    // True means that the last character so far was a space. Starting with true drops leading
    // spaces. The call updates the flag, so it has to live across the runs of a case, taken in
    // order: "Hello " leaves it true and " world" loses its space. The run made only of a newline
    // yields nothing and leaves it true for " b".
    bool previous = true;
    for (std::size_t i = 0; i < c.runs.size(); ++i)
      EXPECT_EQ(process_white_space(run_of(c.runs[i]), c.preserve, previous), c.out[i]) << c.runs[i];
  }
}

TEST(TextRuns, PaintsFromStyle) {
  // fill-opacity 0.5 on a colour whose alpha is 0x80 gives 0x40; the stroke keeps its width,
  // caps, joins and dashes.
  texttest::RecordedDraw d(texttest::text_svg_doc(
      "<text x='10' y='50' fill='#ff8000' fill-opacity='0.5' style='fill:rgba(255,128,0,0.502)' stroke='blue' "
      "stroke-width='2' stroke-linecap='round' stroke-linejoin='bevel' stroke-dasharray='3 1'>Ab</text>"));
  // One run gives two draws, the fill first and the stroke over it.
  ASSERT_EQ(d.device.glyphs.size(), 2u);
  const auto& fill = d.device.glyphs[0].paint;
  EXPECT_EQ(fill.style, gfx::PaintStyle::Fill);
  // The style's colour beats the fill attribute, but fill-opacity still multiplies its alpha:
  // 0.502 * 255 rounds to 128, and half of that is 64.
  EXPECT_NEAR(fill.color.a * 255, 0x40, 0.01);
  // Colour channels are not premultiplied: red stays 1 at a quarter alpha.
  EXPECT_NEAR(fill.color.r, 1, 1e-6);
  EXPECT_NEAR(fill.color.g * 255, 128, 0.01);
  const auto& stroke = d.device.glyphs[1].paint;
  EXPECT_EQ(stroke.style, gfx::PaintStyle::Stroke);
  EXPECT_EQ(stroke.stroke.width, 2);
  EXPECT_EQ(stroke.stroke.cap, gfx::Cap::Round);
  EXPECT_EQ(stroke.stroke.join, gfx::Join::Bevel);
  EXPECT_EQ(stroke.stroke.dashes, (std::vector<double>{3, 1}));
}

TEST(TextRuns, NothingToPaint) {
  // The stroke has a colour but no width, so neither pass may reach the device.
  texttest::RecordedDraw d(texttest::text_svg_doc("<text x='10' y='50' fill='none' stroke='red' stroke-width='0'>Ab</text>"));
  EXPECT_TRUE(d.device.glyphs.empty());
}

TEST(TextRuns, PatternsPaintTheColourAndAreCounted) {
  texttest::RecordedDraw d(texttest::text_svg_doc(
      "<defs><pattern id='p' width='4' height='4'><rect width='2' height='2'/></pattern></defs>"
      "<text x='10' y='50' fill='url(#p) green'>A<tspan>B</tspan>C</text>"));
  EXPECT_EQ(d.tag("text-gradient"), 3);  // once per run; the box pass counts into a scratch record
  ASSERT_FALSE(d.device.glyphs.empty());
  // No shader is set: the pattern is not drawn into the glyphs, and the colour after the url is
  // used instead.
  EXPECT_EQ(d.device.glyphs[0].paint.shader, nullptr);
}

TEST(TextRuns, TspanPaintServerNeedsTheBox) {
  // No element here has the id g, so the answer depends on a server being named and not on whether
  // it can be found.
  const auto parsed = parse(texttest::text_svg_doc("<text id='t' fill='blue'>a<tspan fill='url(#g)'>b</tspan></text>"
                                              "<text id='u' fill='blue'>a<tspan fill='red'>b</tspan></text>"));
  const Node* svg = findSvgRoot(parsed.root);
  ASSERT_TRUE(svg);
  std::vector<const Node*> texts;
  for (const Node& c : svg->children)
    if (c.is_element()) texts.push_back(&c);
  ASSERT_EQ(texts.size(), 2u);
  const Style style;
  EXPECT_TRUE(text_needs_bbox(*texts[0], style));
  EXPECT_FALSE(text_needs_bbox(*texts[1], style));
  // The style passed in stands for the text's own resolved style. The element's fill='blue' is not
  // applied over it, so a server named there is enough.
  Style served;
  served.fill_server = "g";
  EXPECT_TRUE(text_needs_bbox(*texts[1], served));
}

TEST(TextRuns, GradientFillsUseTheTextBox) {
  // A horizontal gradient over the text's own box: the glyph fill carries a shader.
  texttest::RecordedDraw d(texttest::text_svg_doc(
      "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
      "</linearGradient></defs><text x='10' y='50' fill='url(#g)'>Gradient</text>"));
  ASSERT_FALSE(d.device.glyphs.empty());
  // The counter records runs whose paint server fell back to a colour; the pattern test above gets
  // 3, a gradient none.
  EXPECT_EQ(d.tag("text-gradient"), 0);
}

TEST(TextBox, AnchorsShiftTheBox) {
  TextLayout& layout = text_layout_instance();
  // Without a font manager the measurement is empty and there is nothing to compare.
  if (!layout.ready()) GTEST_SKIP() << "no font manager";
  TextRun run;
  run.text = "Hello";
  run.font.family = "DejaVu Sans";
  run.font.size = 20;
  const TextMeasurement m = layout.measure(run.text, run.font);
  // A zero advance would make the three anchors below coincide and the test prove nothing.
  ASSERT_GT(m.advance, 0);
  struct Case {
    int anchor;
    double x0;
  } cases[] = {{0, 100}, {1, 100 - m.advance / 2}, {2, 100 - m.advance}};
  // Anchors are 0 start, 1 middle and 2 end: the box moves left by none, half or all of the
  // advance.
  for (const auto& c : cases) {
    const Rect box = text_chunks_bbox(&layout, {TextChunk{100, 50, c.anchor, {run}}});
    EXPECT_NEAR(box.x0, c.x0, 1e-9);
    EXPECT_NEAR(box.x1, c.x0 + m.advance, 1e-9);
    // y grows downwards and ascent is negative, so the top edge is baseline plus ascent.
    EXPECT_NEAR(box.y0, 50 + m.ascent, 1e-9);
    EXPECT_NEAR(box.y1, 50 + m.descent, 1e-9);
  }
  // With no layout, or with a chunk that has no runs, the box is empty instead of a point at
  // 100,50, so joining it to other boxes adds nothing.
  EXPECT_TRUE(text_chunks_bbox(nullptr, {TextChunk{100, 50, 0, {run}}}).is_empty());
  EXPECT_TRUE(text_chunks_bbox(&layout, {TextChunk{100, 50, 0, {}}}).is_empty());
}
