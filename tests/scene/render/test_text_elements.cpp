// Text elements: chunks and positions, anchors, spacing, small capitals, scales, decorations,
// opacity layers, mixed scripts, and work that a second draw does not redo.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/model/scene.h"
#include "scene/render/text/text_element.h"
#include "scene/render/text/text_layout.h"
#include "test_text_util.h"

using namespace svgscene;
using texttest::RecordedDraw;
using texttest::text_svg_doc;

namespace {

// Expected positions are computed with the same layout that draws, so the tests hold for whatever
// version of the font is installed. A skip in SetUp keeps the test body from running.
class TextElements : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!text_layout_instance().ready()) GTEST_SKIP() << "no font manager";
  }
  // Advance of a text in DejaVu Sans at a size, as the layout measures it.
  static double advance(const std::string& text, double size = 20) {
    // The default size of 20 matches the size at which the test documents draw text, as the
    // small-capitals test confirms; a change to one needs the other.
    TextFontSpec s;
    s.family = "DejaVu Sans";
    s.size = size;
    return text_layout_instance().measure(text, s).advance;
  }
  static std::uint16_t glyph(char c) {
    TextFontSpec s;
    s.family = "DejaVu Sans";
    // The cast keeps a char above 127 from being sign-extended into a wrong code point.
    return text_layout_instance().typeface_for(s)->glyph_for_char(std::uint8_t(c));
  }
  // Device x of the first glyph of each filled run.
  static std::vector<double> run_starts(const RecordedDraw& d) {
    // Strokes are left out so that a run painted twice counts once. front() needs at least one
    // position in every filled run, and the draw matrix is applied because scaled chunks keep
    // their positions unscaled.
    std::vector<double> xs;
    for (const auto& g : d.device.glyphs)
      if (g.paint.style == gfx::PaintStyle::Fill) xs.push_back(g.m.map(g.run.positions.front()).x);
    return xs;
  }
};

}  // namespace

TEST_F(TextElements, ChunksAndPositions) {
  // No x: the chunk starts at 0; a tspan without x continues it; a tspan with x opens a chunk
  // at the new x and the current y, and the text after it continues that chunk.
  RecordedDraw d(text_svg_doc("<text y='50'>A<tspan>B</tspan><tspan x='100'>C</tspan>D</text>"));
  // Four runs come from A, B, C and D. B follows A by its advance, and D follows C from 100, not
  // from where B ended.
  const auto xs = run_starts(d);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_NEAR(xs[0], 0, 1e-9);
  EXPECT_NEAR(xs[1], advance("A"), 1e-6);
  EXPECT_NEAR(xs[2], 100, 1e-9);
  EXPECT_NEAR(xs[3], 100 + advance("C"), 1e-6);
  for (const auto& g : d.device.glyphs) EXPECT_NEAR(g.m.map(g.run.positions.front()).y, 50, 1e-9);
  EXPECT_EQ(d.stats.texts, 1);
  EXPECT_EQ(d.tag("text-advanced"), 0);
}

TEST_F(TextElements, AdvancedFeaturesAreCounted) {
  // `advanced` counts elements, not attributes: four such attributes on one text still give 1,
  // while a tspan with dx and a tref give 2. These features are counted but not applied to the
  // start: a list of x values uses its first, and dx='3' leaves it at 10. ' LR-TB ' is the normal
  // direction once trimmed and case-folded, and an unreadable x becomes 0.
  struct Case {
    const char* content;
    int advanced;
    double first_x;
  } cases[] = {
      {"<text x='10 20 30' y='50'>abc</text>", 1, 10},
      {"<text x='10' y='50' dx='3' dy='4' rotate='5' textLength='9'>abc</text>", 1, 10},
      {"<text x='10' y='50'>a<tspan dx='2'>b</tspan><tref href='#x'/></text>", 2, 10},
      {"<text x='10' y='50' writing-mode='tb'>abc</text>", 1, 10},
      {"<text x='10' y='50' writing-mode=' LR-TB '>abc</text>", 0, 10},
      {"<text x='bad' y='50'>abc</text>", 0, 0},
  };
  for (const auto& c : cases) {
    RecordedDraw d(text_svg_doc(c.content));
    EXPECT_EQ(d.tag("text-advanced"), c.advanced) << c.content;
    const auto xs = run_starts(d);
    // Stops here on an empty list, since xs[0] is read next.
    ASSERT_FALSE(xs.empty()) << c.content;
    EXPECT_NEAR(xs[0], c.first_x, 1e-9) << c.content;
  }
}

TEST_F(TextElements, Anchors) {
  // Anchors shift a chunk by its measured width, so the expected start is 200 minus none, half or
  // all of w.
  const double w = advance("Hello");
  struct Case {
    const char* content;
    double first_x;
  } cases[] = {
      {"<text x='200' y='50'>Hello</text>", 200},
      {"<text x='200' y='50' text-anchor='middle'>Hello</text>", 200 - w / 2},
      {"<text x='200' y='50' text-anchor='end'>Hello</text>", 200 - w},
      // A tspan's anchor applies only when it opens a chunk.
      {"<text x='200' y='50'><tspan text-anchor='end'>Hello</tspan></text>", 200},
      {"<text x='200' y='50'><tspan x='200' text-anchor='end'>Hello</tspan></text>", 200 - w},
  };
  for (const auto& c : cases) {
    RecordedDraw d(text_svg_doc(c.content));
    const auto xs = run_starts(d);
    ASSERT_EQ(xs.size(), 1u) << c.content;
    EXPECT_NEAR(xs[0], c.first_x, 1e-6) << c.content;
  }
}

TEST_F(TextElements, LetterAndWordSpacing) {
  // Letter spacing 2: the second glyph moves by 2 and the run advances by 4 more (the spacing
  // follows the last cluster too), which the end anchor shows.
  {
    RecordedDraw d(text_svg_doc("<text x='300' y='50' text-anchor='end' letter-spacing='2'>AB</text>"));
    ASSERT_EQ(d.device.glyphs.size(), 1u);
    const auto& run = d.device.glyphs[0].run;
    ASSERT_EQ(run.positions.size(), 2u);
    const double a = advance("A");
    const double start = 300 - (advance("AB") + 4);
    EXPECT_NEAR(run.positions[0].x, start, 1e-6);
    EXPECT_NEAR(run.positions[1].x - run.positions[0].x, a + 2, 1e-6);
  }
  // Word spacing adds after a cluster that starts with a space.
  {
    RecordedDraw d(text_svg_doc("<text x='10' y='50' word-spacing='5'>a b</text>"));
    ASSERT_EQ(d.device.glyphs.size(), 1u);
    const auto& p = d.device.glyphs[0].run.positions;
    ASSERT_EQ(p.size(), 3u);
    // The gap from a to the space is unchanged; only the space's own advance grows by 5, which
    // moves b.
    EXPECT_NEAR(p[1].x - p[0].x, advance("a"), 1e-6);
    EXPECT_NEAR(p[2].x - p[1].x, advance(" ") + 5, 1e-6);
  }
}

TEST_F(TextElements, SmallCapitals) {
  RecordedDraw d(text_svg_doc("<text x='10' y='50' font-variant='small-caps'>aB</text>"));
  // The text splits where the case changes. The lower-case a is drawn as a capital A at 0.7 of the
  // size, 20 * 0.7 = 14, while B keeps 20.
  ASSERT_EQ(d.device.glyphs.size(), 2u);
  EXPECT_EQ(d.device.glyphs[0].run.glyphs, std::vector<std::uint16_t>{glyph('A')});
  EXPECT_NEAR(d.device.glyphs[0].run.size, 14, 1e-5);
  EXPECT_EQ(d.device.glyphs[1].run.glyphs, std::vector<std::uint16_t>{glyph('B')});
  EXPECT_NEAR(d.device.glyphs[1].run.size, 20, 1e-9);
  // B starts where the reduced A ends, so the advance is measured at 14 and not at 20.
  EXPECT_NEAR(d.device.glyphs[1].run.positions[0].x - 10, advance("A", 14), 1e-5);
}

TEST_F(TextElements, ChunkScaleAboutItsStart) {
  // The chunk's first run sets the scale for the whole chunk: the tspan's 200 is ignored and both
  // draws get 0.5. The scale is centred on the anchor, so x maps to 100 + 0.5 * (x - 100).
  RecordedDraw d(text_svg_doc("<text x='100' y='50' data-lumo-hscale='50'>Wide<tspan data-lumo-hscale='200'>r</tspan></text>"));
  ASSERT_EQ(d.device.glyphs.size(), 2u);
  for (const auto& g : d.device.glyphs) {
    EXPECT_NEAR(g.m.a, 0.5, 1e-9);
    EXPECT_NEAR(g.m.d, 1, 1e-9);
    EXPECT_NEAR(g.m.map(gfx::Point{100, 50}).x, 100, 1e-9);  // the start point stays put
  }
  // A chunk without runs has no scale to take and gives 1, 1.
  TextChunk chunk;
  EXPECT_EQ(chunk_scale(chunk), std::make_pair(1.0, 1.0));
  chunk.runs.resize(1);
  // Negative and NaN factors are both replaced by 1; let through, either would ruin the matrix of
  // the whole chunk.
  chunk.runs[0].font.hscale = -1;
  chunk.runs[0].font.vscale = std::nan("");
  EXPECT_EQ(chunk_scale(chunk), std::make_pair(1.0, 1.0));
}

TEST_F(TextElements, Decorations) {
  RecordedDraw d(text_svg_doc("<text x='10' y='50' fill='#00ff00' text-decoration='underline line-through overline'>Hi</text>"));
  ASSERT_EQ(d.device.paths.size(), 3u);
  TextFontSpec s;
  s.family = "DejaVu Sans";
  s.size = 20;
  const gfx::FontMetrics m = text_layout_instance().font_for(s).metrics();
  // The thickness and position fields mean nothing unless these flags are set, so the expected
  // bars need them.
  ASSERT_TRUE(m.underline_valid && m.strikeout_valid);
  const double w = advance("Hi");
  // Each bar is a filled rectangle given by its top edge. The underline starts at its position,
  // the line-through position is the bar's bottom so its thickness is taken off, and the overline
  // hangs from the ascent with the underline's thickness.
  struct Bar {
    double top, height;
  } want[] = {{50 + m.underline_position, m.underline_thickness},
              {50 + m.strikeout_position - m.strikeout_thickness, m.strikeout_thickness},
              {50 + m.ascent, m.underline_thickness}};
  for (int i = 0; i < 3; ++i) {
    const gfx::Rect r = d.device.paths[std::size_t(i)].path.bounds();
    EXPECT_NEAR(r.y0, want[i].top, 1e-6) << i;
    EXPECT_NEAR(r.height(), want[i].height, 1e-6) << i;
    EXPECT_NEAR(r.x0, 10, 1e-6) << i;
    // The bar is as wide as the text's advance, not its ink.
    EXPECT_NEAR(r.x1, 10 + w, 1e-6) << i;
    // Bars take the text's fill colour.
    EXPECT_EQ(d.device.paths[std::size_t(i)].paint.color, (gfx::Color4f{0, 1, 0, 1})) << i;
  }
}

TEST_F(TextElements, OpacityLayers) {
  // Full opacity must not open a layer at all, since a layer costs an extra surface for nothing.
  RecordedDraw opaque(text_svg_doc("<text x='10' y='50'>A</text>"));
  EXPECT_TRUE(opaque.device.layers.empty());
  RecordedDraw half(text_svg_doc("<text x='10' y='50' opacity='0.5'>A</text>"));
  ASSERT_EQ(half.device.layers.size(), 1u);
  // Opacity is rounded to 8 bits: 0.5 * 255 = 127.5 becomes 128, so the alpha is slightly above
  // one half.
  EXPECT_FLOAT_EQ(half.device.layers[0].alpha, 128.0f / 255.0f);
  EXPECT_EQ(half.stats.layers, 1);
}

TEST_F(TextElements, MixedScriptsFollowOnWithAndWithoutTheCaches) {
  const std::string text = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 def";
  RecordedDraw d(text_svg_doc("<text x='10' y='50'>" + text + "</text>"));
  // Every glyph must start where the one before it ended, across run borders as well. An advance
  // is in font units, hence times size over units per em. `expected` restarts from the actual
  // position each time, so rounding does not build up along the line.
  auto check = [&](const RecordedDraw& r) {
    ASSERT_GE(r.device.glyphs.size(), 3u);
    double expected = 10;
    for (const auto& g : r.device.glyphs) {
      const auto& run = g.run;
      for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        EXPECT_NEAR(run.positions[i].x, expected, 1e-6);
        expected = run.positions[i].x + run.typeface->advance(run.glyphs[i]) * run.size / run.typeface->units_per_em();
      }
    }
  };
  check(d);
  // This has to be a copy: draw() records afresh, as the equal count below shows, and a reference
  // would compare the new glyphs with themselves.
  const auto first = d.device.glyphs;
  d.draw();  // from the chunk cache and the shaped-run cache
  check(d);
  ASSERT_EQ(d.device.glyphs.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(d.device.glyphs[i].run, first[i].run);
  // The full path (letter spacing) lays the same runs out the same way, spacing aside.
  RecordedDraw spaced(text_svg_doc("<text x='10' y='50' letter-spacing='0.0'>" + text + "</text>"));
  ASSERT_EQ(spaced.device.glyphs.size(), first.size());
}

TEST_F(TextElements, SecondDrawRedoesNothingUntilAChange) {
  std::string content;
  // Spacing cycles through 0, 1 and 2 and every other text is underlined, so plain, spaced and
  // decorated texts all have to come from the caches.
  for (int i = 0; i < 20; ++i)
    content += "<text id='t" + std::to_string(i) + "' x='10' y='" + std::to_string(20 + i * 20) +
               "' letter-spacing='" + std::to_string(i % 3) + "' text-decoration='" + (i % 2 ? "underline" : "none") +
               "'>Line " + std::to_string(i) + " <tspan fill='red'>of text</tspan></text>";
  content += "<path id='p' d='M10 500 L900 500'/><text><textPath href='#p'>Along the path</textPath></text>";
  Scene scene(parse(text_svg_doc(content)));
  SceneRenderer renderer(scene.root);
  // The renderer learns of commits as an observer; unregistered, it would go on drawing its cached
  // layouts after the change below.
  scene.add_observer(&renderer);
  texttest::RecordingDevice device;
  gfx::Canvas canvas(&device, gfx::IRect{0, 0, 1000, 1000});
  const Rect area{0, 0, 1000, 1000};
  renderer.draw(&canvas, area);
  // Twenty lines plus the text on a path.
  EXPECT_EQ(renderer.built.texts, 21);
  const auto first_glyphs = device.glyphs.size();
  renderer.draw(&canvas, area);
  // The counters in `built` cover the latest draw only, so 0 means that everything came from the
  // caches.
  EXPECT_EQ(renderer.built.texts, 0);
  EXPECT_EQ(renderer.built.shaped, 0);
  // This device accumulates over draws. Twice the glyphs shows that the second draw skipped the
  // layout but not the painting.
  EXPECT_EQ(device.glyphs.size(), 2 * first_glyphs);
  // After a committed change every text is laid out again.
  const Node* t3 = nullptr;
  for (const Node& c : findSvgRoot(scene.root)->children)
    if (attr_value(c, "id") == "t3") t3 = &c;
  ASSERT_TRUE(t3);
  // The edit names its node by id and is gathered in the transaction; commit_change applies it and
  // notifies the renderer.
  SceneTransaction tx = scene.begin_change("fill");
  tx.set_attr(t3->id, "fill", std::string("blue"));
  scene.commit_change(tx);
  renderer.draw(&canvas, area);
  EXPECT_EQ(renderer.built.texts, 21);
  // The renderer is declared after the scene and so is destroyed first; left registered, it would
  // leave the scene with a dangling observer pointer.
  scene.remove_observer(&renderer);
}
