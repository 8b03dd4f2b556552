// Shaping of scene text: run handlers, BiDi and script itemisation, font fallback, the
// shaped-run cache and measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "scene/render/text/run_handlers.h"
#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_limits.h"
#include "scene/render/text/text_shaper.h"
#include "test_text_util.h"

using namespace svgscene;

namespace {

// GoogleTest builds a new fixture object for each test, so cached runs and registered fonts in
// this layout don't carry over from one test to the next.
class Shaping : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, which is why the bodies use fonts
  // without asking ready() again.
  void SetUp() override {
    if (!layout.ready()) GTEST_SKIP() << "no font manager on this machine";
  }
  // The default size of 100 is written out as a factor in the expected widths below, so changing
  // it here breaks those sums.
  TextFont font(const std::string& family, double size = 100) {
    TextFontSpec s;
    s.family = family;
    s.size = size;
    return layout.font_for(s);
  }
  TextLayout layout;
};

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them. In
// "\xC3\xA9x" offsets 0 and 2 pass, while offset 1 (0xA9) fails. An offset equal to the text's
// size fails too, because no character starts there.
bool on_char_boundary(const std::string& text, std::uint32_t cluster) {
  return cluster < text.size() && (std::uint8_t(text[cluster]) & 0xC0) != 0x80;
}

}  // namespace

TEST_F(Shaping, EmptyTextGivesNoRun) {
  const TextFont f = font("DejaVu Sans");
  BaselineRunHandler base;
  CapturingRunHandler cap;
  CollectRunHandler col;
  // A pen that starts away from zero shows that an empty text leaves it alone; a reset to 0 would
  // go unnoticed otherwise.
  col.pen.x = 7;
  MeasuringRunHandler mea;
  // The element type is spelled out because the four pointers have different types, from which a
  // braced list can't deduce one.
  for (RunHandler* h : std::initializer_list<RunHandler*>{&base, &cap, &col, &mea}) layout.shape("", f, *h, true);
  EXPECT_TRUE(base.blob.empty());
  EXPECT_TRUE(cap.runs.empty());
  EXPECT_EQ(col.pen.x, 7);
  EXPECT_FALSE(mea.has_run);
  // Empty text yields a null pointer here, not an empty run, so a caller has to test the result
  // before using it.
  EXPECT_EQ(layout.cached_run(f, "", true), nullptr);
}

TEST_F(Shaping, FallbackFontRunsFollowOneAnother) {
  // Nimbus Sans has no Hebrew: the second character comes from a fallback face.
  const TextFont f = font("Nimbus Sans");
  ASSERT_TRUE(f.typeface);
  // Glyph 0 is the font's missing-character glyph. If the face maps alef itself, no fallback
  // happens and the two-run checks below would not apply.
  if (f.typeface->glyph_for_char(0x05D0) != 0) GTEST_SKIP() << "the requested face has Hebrew after all";
  const std::string text = "a\xD7\x90";  // a, alef
  BaselineRunHandler base;
  // The different starting pens separate absolute from relative positions: the baseline and
  // collecting handlers report x from their pen at 10, while the capturing handler's x has no such
  // offset.
  base.pen = {10, 20};
  CapturingRunHandler cap;
  CollectRunHandler col;
  col.pen.x = 10;
  MeasuringRunHandler mea;
  for (RunHandler* h : std::initializer_list<RunHandler*>{&base, &cap, &col, &mea}) layout.shape(text, f, *h, true);
  ASSERT_EQ(cap.runs.size(), 2u);
  EXPECT_EQ(cap.runs[0].font.typeface, f.typeface);
  EXPECT_NE(cap.runs[1].font.typeface, f.typeface);
  EXPECT_NE(cap.runs[1].font.typeface->glyph_for_char(0x05D0), 0);
  // Advances come in font units and are scaled by size over units per em: 556 units at 1000 per em
  // and size 100 give 55.6.
  const double first_advance = f.typeface->advance(cap.runs[0].glyphs[0]) * 100 / f.typeface->units_per_em();
  EXPECT_NEAR(cap.runs[1].positions[0].x, first_advance, 1e-6);
  ASSERT_EQ(base.blob.size(), 2u);
  EXPECT_NEAR(base.blob[1].positions[0].x, 10 + first_advance, 1e-6);
  EXPECT_EQ(base.blob[1].positions[0].y, 20);
  ASSERT_EQ(col.runs.size(), 2u);
  EXPECT_NEAR(col.runs[1].glyphs[0].x, 10 + first_advance, 1e-6);
  // Clusters are byte offsets into the whole text, not into the run, so alef, which follows the
  // one-byte "a", has cluster 1.
  EXPECT_EQ(col.runs[1].glyphs[0].cluster, 1u);
  ASSERT_EQ(mea.glyphs.size(), 2u);
  EXPECT_NEAR(mea.glyphs[0].advance, first_advance, 1e-6);
  EXPECT_NEAR(mea.glyphs[0].advance + mea.glyphs[1].advance, mea.pen.x, 1e-9);
  EXPECT_EQ(mea.last_font.typeface, cap.runs[1].font.typeface);
  EXPECT_NEAR(cap.advance.x, mea.pen.x, 1e-9);
  EXPECT_NEAR(base.pen.x - 10, mea.pen.x, 1e-9);
}

TEST_F(Shaping, MixedArabicHebrewLatinInVisualOrder) {
  const TextFont f = font("DejaVu Sans");
  // Latin, Hebrew (shalom), Arabic (marhaba), Latin: base direction left to right.
  const std::string text = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 def";
  // These are byte offsets: "abc " takes 0 to 3, the four Hebrew letters 4 to 11, a space 12, the
  // five Arabic letters 13 to 22, a space 23, and "def" starts at 24.
  const std::size_t hebrew = text.find("\xD7\xA9"), arabic = text.find("\xD9\x85"), def = text.find("def");
  CollectRunHandler col;
  layout.shape(text, f, col, true);
  ASSERT_GE(col.runs.size(), 3u);
  // Visual order: the Latin start, then the right-to-left stretch with Arabic to the left of
  // Hebrew, then the Latin end.
  auto first_cluster = [](const CollectedRun& r) {
    // A right-to-left run lists its highest cluster first, so the run's place in the text is its
    // smallest cluster, not that of its first glyph.
    std::uint32_t c = UINT32_MAX;
    for (const auto& g : r.glyphs) c = std::min(c, g.cluster);
    return c;
  };
  std::vector<std::uint32_t> starts;
  for (const auto& r : col.runs) starts.push_back(first_cluster(r));
  // Gives the visual index of the leftmost run whose lowest cluster lies in [lo, hi), or -1 if
  // there is none.
  auto pos_of = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (starts[i] >= lo && starts[i] < hi) return int(i);
    return -1;
  };
  // The Arabic range stops at 23, so a run that starts with the space before "def" isn't taken for
  // Arabic.
  const int latin_run = pos_of(0, hebrew), arabic_run = pos_of(arabic, def - 1), hebrew_run = pos_of(hebrew, arabic),
            def_run = pos_of(def, text.size());
  // These must be ASSERTs: a -1 would pass the order checks as a small index and later be used to
  // index col.runs.
  ASSERT_GE(latin_run, 0);
  ASSERT_GE(arabic_run, 0);
  ASSERT_GE(hebrew_run, 0);
  ASSERT_GE(def_run, 0);
  EXPECT_LT(latin_run, arabic_run);
  EXPECT_LT(arabic_run, hebrew_run);
  EXPECT_LT(hebrew_run, def_run);
  // Advances follow on: every glyph starts where the one before it ended, and right-to-left
  // runs list their characters from the last to the first.
  double expected_x = 0;
  for (const auto& r : col.runs) {
    for (std::size_t i = 0; i < r.glyphs.size(); ++i) {
      const auto& g = r.glyphs[i];
      EXPECT_NEAR(g.x, expected_x, 1e-6) << "glyph at cluster " << g.cluster;
      // The run's own font supplies the advance, since a fallback face may have another
      // units-per-em value. Starting again from g.x tests one gap at a time, so small rounding
      // errors don't add up.
      expected_x = g.x + r.font.typeface->advance(g.glyph) * r.font.size / r.font.typeface->units_per_em();
      EXPECT_TRUE(on_char_boundary(text, g.cluster)) << g.cluster;
    }
  }
  EXPECT_NEAR(col.pen.x, expected_x, 1e-6);
  const auto& ar = col.runs[std::size_t(arabic_run)].glyphs;
  EXPECT_GT(ar.front().cluster, ar.back().cluster);
}

TEST_F(Shaping, KerningCanBeTurnedOff) {
  const TextFont f = font("Liberation Sans");
  MeasuringRunHandler kerned, plain;
  layout.shape("AVAV", f, kerned, true);
  layout.shape("AVAV", f, plain, false);
  // Without kerning the width is the plain sum of the advances, here two A and two V.
  const double hmtx = 2 * (f.typeface->advance(f.typeface->glyph_for_char('A')) +
                           f.typeface->advance(f.typeface->glyph_for_char('V'))) *
                      100 / f.typeface->units_per_em();
  EXPECT_NEAR(plain.pen.x, hmtx, 1e-6);
  // The margin of 1 makes sure that real kerning, not rounding, causes the difference.
  EXPECT_LT(kerned.pen.x, plain.pen.x - 1);
}

TEST_F(Shaping, ClustersOfEachSegmentStartAtZero) {
  const TextFont f = font("DejaVu Sans");
  CollectRunHandler col;
  layout.shape("AB", f, col, true);
  const std::size_t first = col.runs.size();
  // The handler keeps the runs of the first call, so the new ones start at index first. The
  // e-acute takes two bytes, which puts x at cluster 2.
  layout.shape("\xC3\xA9x", f, col, true);  // e-acute, x
  ASSERT_GT(col.runs.size(), first);
  EXPECT_EQ(col.runs[first].glyphs[0].cluster, 0u);
  EXPECT_EQ(col.runs[first].glyphs.back().cluster, 2u);
  EXPECT_GT(col.runs[first].glyphs[0].x, 0);  // the pen carried on
}

TEST_F(Shaping, IllFormedTextShapesAsReplacementCharacters) {
  const TextFont f = font("DejaVu Sans");
  CollectRunHandler col;
  // ED A0 80 would encode a surrogate, which UTF-8 forbids, so its three bytes give three
  // replacement characters instead of one: 1 + 1 + 3 + 1 = 6 glyphs.
  layout.shape(std::string("a\xFF\xED\xA0\x80z", 6), f, col, true);
  std::size_t glyphs = 0;
  for (const auto& r : col.runs) glyphs += r.glyphs.size();
  EXPECT_EQ(glyphs, 6u);  // a, four U+FFFD, z
}

// Boundaries are byte offsets that include both 0 and the end of the text, so empty text gives a
// single 0. The literal after \xFF is split because the "a" would otherwise be read as another hex
// digit.
TEST(GraphemeBoundaries, Cases) {
  struct Case {
    std::string text;
    std::vector<std::size_t> want;
  } cases[] = {
      {"", {0}},
      {"ab", {0, 1, 2}},
      {"e\xCC\x81x", {0, 3, 4}},                                              // e + combining acute, x
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xAC!", {0, 11, 12}},         // woman ZWJ microscope, !
      {"\r\n", {0, 2}},
      {std::string("\xFF" "a", 2), {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(grapheme_boundaries(c.text), c.want) << c.text;
}

TEST_F(Shaping, MeasureSpacingScalesAndLigatures) {
  TextFontSpec s;
  s.family = "DejaVu Sans";
  s.size = 100;
  const TextFont f = layout.font_for(s);
  const gfx::FontMetrics fm = f.metrics();

  // Empty text still reports the font's ascent and descent, so an empty line keeps its height.
  const auto empty = layout.measure("", s);
  EXPECT_TRUE(empty.graphemes.empty());
  EXPECT_EQ(empty.advance, 0);
  EXPECT_DOUBLE_EQ(empty.ascent, fm.ascent);
  EXPECT_DOUBLE_EQ(empty.descent, fm.descent);

  const auto ab = layout.measure("ab", s);
  struct Case {
    const char* name;
    std::function<void(TextFontSpec&)> set;
    std::function<void(const TextMeasurement&)> check;
  } cases[] = {
      {"letter spacing 2", [](TextFontSpec& r) { r.letter_spacing = 2; },
       [&](const TextMeasurement& m) {
         ASSERT_EQ(m.graphemes.size(), 2u);
         // Spacing follows each grapheme, the last one included: at spacing 2 the second grapheme
         // moves by 2 and the total grows by 4.
         EXPECT_NEAR(m.graphemes[0].x1, ab.graphemes[0].x1 + 2, 1e-9);
         EXPECT_NEAR(m.graphemes[1].x0, ab.graphemes[1].x0 + 2, 1e-9);
         EXPECT_NEAR(m.graphemes[1].x1, ab.advance + 4, 1e-9);
         EXPECT_NEAR(m.advance, ab.advance + 4, 1e-9);
       }},
      {"horizontal scale 0.5", [](TextFontSpec& r) { r.hscale = 0.5; },
       [&](const TextMeasurement& m) {
         EXPECT_NEAR(m.advance, ab.advance / 2, 1e-9);
         EXPECT_NEAR(m.graphemes[1].x0, ab.graphemes[1].x0 / 2, 1e-9);
       }},
      {"vertical scale 2", [](TextFontSpec& r) { r.vscale = 2; },
       [&](const TextMeasurement& m) {
         EXPECT_NEAR(m.ascent, 2 * ab.ascent, 1e-9);
         EXPECT_NEAR(m.descent, 2 * ab.descent, 1e-9);
         EXPECT_NEAR(m.advance, ab.advance, 1e-9);
       }},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so settings don't pile up from case to case.
    TextFontSpec r = s;
    c.set(r);
    SCOPED_TRACE(c.name);
    c.check(layout.measure("ab", r));
  }

  const auto plain = layout.measure("a b", s);
  TextFontSpec w = s;
  w.word_spacing = 5;
  const auto spaced = layout.measure("a b", w);
  ASSERT_EQ(spaced.graphemes.size(), 3u);
  EXPECT_NEAR(spaced.graphemes[0].x1, plain.graphemes[0].x1, 1e-9);
  // Word spacing widens the space's own box: its start stays put, and its end and whatever follows
  // move by 5.
  EXPECT_NEAR(spaced.graphemes[1].x0, plain.graphemes[1].x0, 1e-9);
  EXPECT_NEAR(spaced.graphemes[1].x1, plain.graphemes[1].x1 + 5, 1e-9);
  EXPECT_NEAR(spaced.graphemes[2].x0, plain.graphemes[2].x0 + 5, 1e-9);
  EXPECT_NEAR(spaced.advance, plain.advance + 5, 1e-9);

  // DejaVu Sans ligates "fi": the boundary inside the ligature lies halfway across it.
  CapturingRunHandler cap;
  layout.shape("fi", f, cap, true);
  ASSERT_EQ(cap.runs.size(), 1u);
  // This check comes last because a skip leaves the test here; the measurements above have already
  // run.
  if (cap.runs[0].glyphs.size() != 1) GTEST_SKIP() << "no fi ligature in this DejaVu Sans";
  const auto fi = layout.measure("fi", s);
  ASSERT_EQ(fi.graphemes.size(), 2u);
  EXPECT_NEAR(fi.graphemes[0].x1, fi.advance / 2, 1e-9);
  EXPECT_NEAR(fi.graphemes[1].x0, fi.advance / 2, 1e-9);
}

TEST_F(Shaping, ShapedRunCacheShapesOnceAndStaysBounded) {
  TextLayout own;  // a fresh cache
  TextFontSpec s;
  s.family = "DejaVu Sans";
  const TextFont f = own.font_for(s);
  // The counter runs on for the whole thread, so only the difference between two readings counts.
  const auto before = TextShaper::calls_on_this_thread();
  const auto a = own.cached_run(f, "Hello", true);
  const auto b = own.cached_run(f, "Hello", true);
  ASSERT_TRUE(a);
  // Equal pointers mean that the second call returned the stored run itself, not an equal copy.
  EXPECT_EQ(a, b);
  EXPECT_EQ(TextShaper::calls_on_this_thread() - before, 1u);
  // Kerning, edging, size and face are all part of the key.
  TextFont aliased = f;
  aliased.antialias = false;
  EXPECT_NE(own.cached_run(f, "Hello", false), a);
  EXPECT_NE(own.cached_run(aliased, "Hello", true), a);
  // Three entries: the first run, the one without kerning and the aliased one. The repeated
  // request added none.
  EXPECT_EQ(own.caches().shaped.size(), 3u);

  // The 8193rd distinct text empties the cache before it is stored; an entry held by a caller
  // outlives the clearing.
  for (std::size_t i = own.caches().shaped.size(); i < text_limits::kShapedRunEntries; ++i)
    own.cached_run(f, "t" + std::to_string(i), true);
  EXPECT_EQ(own.caches().shaped.size(), text_limits::kShapedRunEntries);
  own.cached_run(f, "one more", true);
  EXPECT_EQ(own.caches().shaped.size(), 1u);
  EXPECT_GT(a->runs[0].glyphs.size(), 0u);

  // A text longer than the cache takes is shaped every time and never stored.
  const std::string long_text(text_limits::kShapedRunMaxText + 1, 'x');
  const auto calls = TextShaper::calls_on_this_thread();
  const auto l1 = own.cached_run(f, long_text, true);
  const auto l2 = own.cached_run(f, long_text, true);
  ASSERT_TRUE(l1 && l2);
  EXPECT_NE(l1, l2);
  EXPECT_EQ(TextShaper::calls_on_this_thread() - calls, 2u);
  EXPECT_EQ(own.caches().shaped.size(), 1u);

  // Bytes bound the cache too: texts just under the length limit fill it long before 8192.
  std::size_t max_size = 0;
  for (int i = 0; i < 72; ++i) {
    // The number in front makes each text a new key. With one or two digits the length is 7 or 6
    // below the limit, so these texts can still be stored.
    own.cached_run(f, std::to_string(i) + std::string(text_limits::kShapedRunMaxText - 8, 'y'), true);
    max_size = std::max(max_size, own.caches().shaped.size());
    EXPECT_LE(own.caches().shaped_bytes, text_limits::kShapedRunBytes);
  }
  // One entry was there already, so without clearing the count would reach 73. A peak below 72
  // shows that the byte limit removed entries.
  EXPECT_LT(max_size, 72u);
}
