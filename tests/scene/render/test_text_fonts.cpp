// Font requests of scene text: the generic-family table, family lists, style normalisation,
// width variations, the typeface cache and the per-thread last font.
#include <gtest/gtest.h>

#include <thread>

#include "scene/render/text/font_manager.h"
#include "scene/render/text/font_registry.h"
#include "test_text_util.h"

using svgscene::TextFontSpec;
using svgscene::TextLayout;

namespace {

pdft::FontStyle plain() { return pdft::FontStyle{}; }

// The face the platform gives for a family name (the font manager's match-or-default).
gfx::TypefacePtr platform_face(const TextLayout& layout, const std::string& family) {
  return layout.font_manager()->match_or_legacy(family, plain());
}

TextFontSpec family(const std::string& f) {
  TextFontSpec s;
  s.family = f;
  return s;
}

}  // namespace

TEST(TextFontSpec, Defaults) {
  const TextFontSpec s;
  EXPECT_EQ(s.family, "Sans");
  EXPECT_EQ(s.size, 24);
  EXPECT_EQ(s.weight, 400);
  EXPECT_EQ(s.slant, 0);
  EXPECT_EQ(s.letter_spacing, 0);
  EXPECT_EQ(s.word_spacing, 0);
  EXPECT_TRUE(s.kerning);
  // Class 5 and 100 percent both stand for normal width. The two fields are separate, so code that
  // changes one has to keep the other in step.
  EXPECT_EQ(s.width_class, 5);
  EXPECT_EQ(s.stretch_percent, 100);
  EXPECT_TRUE(s.variations.empty());
  EXPECT_EQ(s.hscale, 1);
  EXPECT_EQ(s.vscale, 1);
}

TEST(GenericFamilies, Table) {
  // Any name outside the table, the empty one included, gives Times and never null. The result
  // alone therefore cannot tell whether a name is generic: "arial" and "serif" answer alike.
  struct Case {
    const char* name;
    const char* target;
  } cases[] = {{"sans-serif", "Helvetica"}, {"monospace", "Courier"},      {"cursive", "Apple Chancery"},
               {"fantasy", "Papyrus"},      {"system-ui", "Helvetica Neue"}, {"serif", "Times"},
               {"", "Times"},               {"arial", "Times"}};
  for (const auto& c : cases) EXPECT_STREQ(lumofont::generic_family_target(c.name), c.target) << c.name;
}

class TextFontResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered fonts are reached through free functions and not held by one layout, so they
    // would outlive the fixture. Clearing them before and after keeps one test's fonts out of the
    // next.
    svgscene::remove_font_families("");
    if (!layout.ready()) GTEST_SKIP() << "no font manager on this machine";
  }
  void TearDown() override { svgscene::remove_font_families(""); }
  // gtest builds a new fixture for each test, so each starts with a newly made layout.
  TextLayout layout;
};

TEST_F(TextFontResolution, FamilyListsAndGenericFamilies) {
  const auto times = platform_face(layout, "Times");
  ASSERT_TRUE(times);
  // A list is tried from left to right, with spaces and quotes stripped and generic names matched
  // in any case. A family that is not installed is passed over, and a list that runs out, or holds
  // only commas, ends at Times.
  struct Case {
    const char* family;
    const char* asks_for;  // the family whose face the request must get
  } cases[] = {
      {"sans-serif", "Helvetica"},
      {"SANS-SERIF", "Helvetica"},
      {"Fantasy", "Papyrus"},
      {"monospace", "Courier"},
      {"  'My Font' , serif", "Times"},  // no My Font here
      {"serif, Arial", "Times"},         // the generic family ends the list
      {"", "Times"},
      {",,", "Times"},
      {"No Such Family, Nor This", "Times"},
      {"\"DejaVu Sans Mono\", serif", "DejaVu Sans Mono"},
      {"Arial, serif", "Arial"},
  };
  for (const auto& c : cases) {
    auto got = layout.typeface_for(family(c.family));
    auto want = platform_face(layout, c.asks_for);
    // The failure message below dereferences `got`, so a null face has to stop the test first.
    ASSERT_TRUE(got) << c.family;
    EXPECT_EQ(got, want) << "'" << c.family << "' gave " << got->family_name() << ", " << c.asks_for << " is "
                         << want->family_name();
  }
  // Arial is not Times here: the case above really tells the two apart.
  EXPECT_NE(platform_face(layout, "Arial")->family_name(), times->family_name());
}

TEST_F(TextFontResolution, RegisteredFontsWinAndSkipTheCaches) {
  auto mono = gfx::Typeface::from_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_TRUE(mono);
  // Until the name is registered the list falls through to serif. This call and the next also fill
  // the typeface cache and the last font with that answer, which the registration must then
  // override.
  const auto before = layout.typeface_for(family("pdf:1/F1, serif"));
  EXPECT_NE(before, mono);
  const auto last_font = layout.font_for(family("pdf:1/F1, serif"));  // now in this thread's last font
  layout.register_font("pdf:1/F1", mono);
  EXPECT_EQ(layout.typeface_for(family("pdf:1/F1")), mono);
  EXPECT_EQ(layout.typeface_for(family("pdf:1/F1, serif")), mono);
  EXPECT_EQ(layout.typeface_for(family("\"pdf:1/F1\", serif")), mono);
  // A registration after the last font was made is seen at once.
  EXPECT_EQ(layout.font_for(family("pdf:1/F1, serif")).typeface, mono);
  // The font taken earlier is a value with its own face; registering does not alter it.
  EXPECT_NE(last_font.typeface, mono);
  // Fonts are removed by name prefix, so all those of one document can go together. The same
  // request then gives the serif face again.
  layout.unregister_fonts("pdf:1/");
  EXPECT_EQ(layout.typeface_for(family("pdf:1/F1, serif")), before);
}

TEST_F(TextFontResolution, StyleIsNormalised) {
  auto with = [&](int weight, int width, int slant) {
    TextFontSpec s = family("DejaVu Sans");
    s.weight = weight;
    s.width_class = width;
    s.slant = slant;
    return layout.typeface_for(s);
  };
  // Each odd value must land on the same face as its normal form: weight 0 counts as 400, 1200 is
  // cut to 1000, width 0 is raised to 1, and the unknown slant 7 is treated as upright.
  EXPECT_EQ(with(0, 5, 0), with(400, 5, 0));
  EXPECT_EQ(with(1200, 5, 0), with(1000, 5, 0));
  EXPECT_EQ(with(400, 0, 0), with(400, 1, 0));
  EXPECT_EQ(with(400, 5, 7), with(400, 5, 0));
  EXPECT_NE(with(700, 5, 0), with(400, 5, 0));  // DejaVu Sans Bold
  EXPECT_NE(with(400, 5, 1), with(400, 5, 0));  // DejaVu Sans Oblique

  TextFontSpec s = family("F");
  // The key is the family, then weight, width, slant and stretch, then one part for each
  // variation, parted by \x1f. The style numbers come from the arguments, already normalised, and
  // not from the spec. The literal is split because "\x1f400" would be read as one long hex
  // escape.
  EXPECT_EQ(svgscene::typeface_cache_key(s, 400, 5, 0), std::string("F\x1f") + "400,5,0,100");
  s.stretch_percent = 87.5;
  // Zero bytes in a tag are left out of the key, so this one is written "ab".
  s.variations = {{gfx::font_tag('w', 'g', 'h', 't'), 650.5f}, {gfx::font_tag('a', 'b', 0, 0), 1}};
  EXPECT_EQ(svgscene::typeface_cache_key(s, 700, 3, 1), std::string("F\x1f") + "700,3,1,87.5\x1fwght=650.5\x1f" + "ab=1");
}

TEST_F(TextFontResolution, TypefaceCacheKeepsTheMostRecent128) {
  auto& caches = layout.caches();
  // One more name than the cache holds: 0 is evicted and 1 to 128 remain, with 1 the oldest.
  for (int i = 0; i < 129; ++i) layout.typeface_for(family("Cache Family " + std::to_string(i)));
  EXPECT_EQ(caches.typefaces.size(), 128u);
  gfx::TypefacePtr out;
  EXPECT_FALSE(caches.find_typeface(svgscene::typeface_cache_key(family("Cache Family 0"), 400, 5, 0), out));
  // A hit moves its entry to the front, so the next eviction takes another.
  const std::string key1 = svgscene::typeface_cache_key(family("Cache Family 1"), 400, 5, 0);
  // The lookup itself changes the order. Without this hit, adding family 129 would evict 1 instead
  // of 2.
  EXPECT_TRUE(caches.find_typeface(key1, out));
  // Names that match no installed family are cached as well, with the face they fell back to.
  EXPECT_TRUE(out);
  EXPECT_EQ(caches.typefaces.front().first, key1);
  layout.typeface_for(family("Cache Family 129"));
  EXPECT_TRUE(caches.find_typeface(key1, out));
  EXPECT_FALSE(caches.find_typeface(svgscene::typeface_cache_key(family("Cache Family 2"), 400, 5, 0), out));
}

TEST_F(TextFontResolution, FontsCarryTheirRequestAndEdging) {
  TextFontSpec s = family("DejaVu Sans");
  s.size = 13.3;
  const auto aa = layout.font_for(s, true);
  const auto aliased = layout.font_for(s, false);
  EXPECT_TRUE(aa.antialias);
  EXPECT_FALSE(aliased.antialias);
  EXPECT_EQ(aa.typeface, aliased.typeface);
  // The size passes through a float, and 13.3f is not 13.3, so the comparison has to make the same
  // conversion to be exact.
  EXPECT_EQ(aa.size, double(13.3f));
  // Spacing, kerning and scales play no part in the font.
  TextFontSpec spaced = s;
  // These fields act later, when glyphs are placed, so requests that differ only in them must give
  // equal fonts.
  spaced.letter_spacing = 3;
  spaced.kerning = false;
  spaced.hscale = 2;
  EXPECT_EQ(layout.font_for(spaced, true), aa);
}

TEST_F(TextFontResolution, LastFontIsKeptPerThread) {
  // Two threads alternate requests and edging on one layout; each must get its own answer.
  TextFontSpec a = family("DejaVu Sans"), b = family("DejaVu Sans Mono");
  const auto fa = layout.font_for(a), fb = layout.font_for(b);
  // If both families gave one face, an answer leaked from the other thread would go unnoticed.
  ASSERT_NE(fa.typeface, fb.typeface);
  // Each thread repeats one request and counts wrong answers through its own pointer, so the
  // counters need no lock. A last font shared by both threads would show up as a wrong face or
  // edging.
  auto worker = [&](const TextFontSpec& spec, const gfx::TypefacePtr& want, bool aa, int* bad) {
    for (int i = 0; i < 20000; ++i) {
      const auto f = layout.font_for(spec, aa);
      if (f.typeface != want || f.antialias != aa) ++*bad;
    }
  };
  int bad_a = 0, bad_b = 0;
  // std::thread copies its arguments, so the spec is passed through std::cref; it has to outlive
  // the thread, which the joins ensure.
  std::thread t1(worker, std::cref(a), fa.typeface, true, &bad_a);
  std::thread t2(worker, std::cref(b), fb.typeface, false, &bad_b);
  // The counters may be read only after both joins.
  t1.join();
  t2.join();
  EXPECT_EQ(bad_a, 0);
  EXPECT_EQ(bad_b, 0);
}

TEST(TextFontWidth, StretchAddsAWidthCoordinate) {
  auto mgr = texttest::resvg_font_mgr();
  if (!mgr) GTEST_SKIP() << "the resvg font corpus is absent";
  TextLayout layout(mgr);
  ASSERT_TRUE(layout.ready());
  const std::uint32_t wdth = gfx::font_tag('w', 'd', 't', 'h');
  // Returns -1 when the face has no width coordinate, a value no real width takes.
  auto wdth_of = [&](const gfx::TypefacePtr& tf) {
    for (const auto& v : tf->variations())
      if (v.tag == wdth) return v.value;
    return -1.0;
  };
  TextFontSpec s = family("Roboto Flex");
  auto base = layout.typeface_for(s);
  ASSERT_TRUE(base);
  ASSERT_TRUE(svgscene::has_width_axis(base.get()));
  // At 100 percent nothing is added, and the plain face is used without a variation instance.
  EXPECT_TRUE(base->variations().empty());
  // The percentage goes unchanged into the wdth axis.
  s.stretch_percent = 75;
  EXPECT_DOUBLE_EQ(wdth_of(layout.typeface_for(s)), 75);
  s.variations = {{wdth, 120}};  // an explicit coordinate wins
  EXPECT_DOUBLE_EQ(wdth_of(layout.typeface_for(s)), 120);
  s.stretch_percent = 100;
  // Once another axis is set, the face reports its width too, at the default of 100; the weight
  // must not disturb it.
  s.variations = {{gfx::font_tag('w', 'g', 'h', 't'), 800}};
  EXPECT_DOUBLE_EQ(wdth_of(layout.typeface_for(s)), 100);  // default width kept
  // A font without a width axis is left as it is.
  TextFontSpec serif = family("Noto Serif");
  serif.stretch_percent = 75;
  auto noto = layout.typeface_for(serif);
  ASSERT_TRUE(noto);
  EXPECT_FALSE(svgscene::has_width_axis(noto.get()));
  EXPECT_TRUE(noto->variations().empty());
  // A null face is accepted and simply has no axis.
  EXPECT_FALSE(svgscene::has_width_axis(nullptr));
}

// A layout without a font manager must answer each call with an empty result instead of failing:
// null faces, a measurement of zeros and no cached run.
TEST(TextLayoutReadiness, WithoutFontManager) {
  TextLayout layout(nullptr);
  EXPECT_FALSE(layout.ready());
  EXPECT_EQ(layout.typeface_for(TextFontSpec{}), nullptr);
  EXPECT_EQ(layout.font_for(TextFontSpec{}).typeface, nullptr);
  const auto m = layout.measure("abc", TextFontSpec{});
  EXPECT_TRUE(m.graphemes.empty());
  EXPECT_EQ(m.advance, 0);
  EXPECT_EQ(m.ascent, 0);
  EXPECT_EQ(layout.cached_run(svgscene::TextFont{}, "abc", true), nullptr);
  // The registry works regardless.
  auto tf = gfx::Typeface::from_file(texttest::dejavu_sans());
  // Registration does not need ready(), and the free lookup finds the font without going through
  // this layout.
  layout.register_font("pdf:9/F", tf);
  EXPECT_EQ(svgscene::find_registered_typeface("pdf:9/F"), tf);
  // Returns how many fonts were removed. No fixture clears up here, so this call also keeps the
  // font from reaching later tests.
  EXPECT_EQ(layout.unregister_fonts("pdf:9/"), 1);
}
