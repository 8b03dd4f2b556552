// Typeface identity, vertical metrics and variable-font instances.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "gfx_test_util.h"
#include "platform/gfx/typeface.h"

using namespace gfx;

namespace {

using gfxtest::dejavu;

// The corpus's variable font (13 axes, wdth 25..151); null when the corpus is absent.
TypefacePtr roboto_flex() {
  const std::filesystem::path path = std::filesystem::path(VELO_CORPUS_DIR) / "resvg/fonts/RobotoFlex.subset.ttf";
  if (!std::filesystem::exists(path)) return nullptr;
  return Typeface::from_file(path.string());
}

double width_of(const TypefacePtr& tf, const char* text) {
  double w = 0;
  for (const char* p = text; *p; ++p) w += tf->advance(tf->glyph_for_char(std::uint8_t(*p)));
  return w;
}

}  // namespace

TEST(TypefaceIdentity, IdsAreUniqueAndNeverReused) {
  std::set<std::uint64_t> seen;
  std::uint64_t last = 0;
  for (int i = 0; i < 50; ++i) {
    // Each typeface is dropped before the next is made, so its address is likely reused.
    auto tf = dejavu();
    ASSERT_TRUE(tf);
    EXPECT_NE(tf->unique_id(), 0u);
    EXPECT_GT(tf->unique_id(), last);
    last = tf->unique_id();
    EXPECT_TRUE(seen.insert(tf->unique_id()).second);
  }
}

TEST(TypefaceMetrics, DejaVuSansMatchesItsTables) {
  // hhea ascender 1901, descender -483; post underline -40 / 90; OS/2 strike-out 102 at 530;
  // 2048 units per em.
  auto tf = dejavu();
  ASSERT_TRUE(tf);
  const FontMetrics m = tf->metrics(2048);
  EXPECT_DOUBLE_EQ(m.ascent, -1901);
  EXPECT_DOUBLE_EQ(m.descent, 483);
  EXPECT_TRUE(m.underline_valid);
  EXPECT_DOUBLE_EQ(m.underline_thickness, 90);
  EXPECT_DOUBLE_EQ(m.underline_position, 40);  // the post table's top edge, y down
  EXPECT_TRUE(m.strikeout_valid);
  EXPECT_DOUBLE_EQ(m.strikeout_thickness, 102);
  EXPECT_DOUBLE_EQ(m.strikeout_position, -530);
  const FontMetrics half = tf->metrics(1024);
  EXPECT_DOUBLE_EQ(half.ascent, -950.5);
  for (double bad : {0.0, -3.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(tf->metrics(bad), FontMetrics{}) << bad;
}

TEST(TypefaceVariations, StaticFontHasNoAxesAndNoClone) {
  auto tf = dejavu();
  ASSERT_TRUE(tf);
  EXPECT_TRUE(tf->variation_axes().empty());
  EXPECT_TRUE(tf->variations().empty());
  EXPECT_EQ(tf->with_variations({{font_tag('w', 'd', 't', 'h'), 75}}), nullptr);
}

TEST(TypefaceVariations, CloneAtDesignCoordinates) {
  auto tf = roboto_flex();
  if (!tf) GTEST_SKIP() << "the resvg font corpus is absent";
  const auto axes = tf->variation_axes();
  ASSERT_EQ(axes.size(), 13u);
  const std::uint32_t wdth = font_tag('w', 'd', 't', 'h'), wght = font_tag('w', 'g', 'h', 't');
  const VariationAxis* width_axis = nullptr;
  for (const auto& a : axes)
    if (a.tag == wdth) width_axis = &a;
  ASSERT_NE(width_axis, nullptr);
  EXPECT_DOUBLE_EQ(width_axis->min, 25);
  EXPECT_DOUBLE_EQ(width_axis->def, 100);
  EXPECT_DOUBLE_EQ(width_axis->max, 151);

  auto narrow = tf->with_variations({{wdth, 50}});
  ASSERT_TRUE(narrow);
  EXPECT_NE(narrow->unique_id(), tf->unique_id());
  EXPECT_EQ(narrow->bytes(), tf->bytes());  // the bytes are shared, not copied
  ASSERT_EQ(narrow->variations().size(), axes.size());
  // Advances and outlines follow the instance (hmtx sums of fontTools' instancer: 15596, 14359).
  EXPECT_DOUBLE_EQ(width_of(tf, "Hamburgefonstiv"), 15596);
  EXPECT_DOUBLE_EQ(width_of(narrow, "Hamburgefonstiv"), 14359);
  Path a, b;
  ASSERT_TRUE(tf->outline(tf->glyph_for_char('H'), &a));
  ASSERT_TRUE(narrow->outline(narrow->glyph_for_char('H'), &b));
  EXPECT_LT(b.bounds().width(), a.bounds().width());

  // Out of range clamps to the axis; a clone of a clone keeps the earlier axis.
  auto widest = tf->with_variations({{wdth, 1000}});
  ASSERT_TRUE(widest);
  auto value_of = [](const TypefacePtr& t, std::uint32_t tag) {
    for (const auto& v : t->variations())
      if (v.tag == tag) return v.value;
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(value_of(widest, wdth), 151);
  auto narrow_bold = narrow->with_variations({{wght, 900}});
  ASSERT_TRUE(narrow_bold);
  EXPECT_DOUBLE_EQ(value_of(narrow_bold, wdth), 50);
  EXPECT_DOUBLE_EQ(value_of(narrow_bold, wght), 900);
  // Unknown tags, non-finite values and empty requests give no clone.
  EXPECT_EQ(tf->with_variations({{font_tag('x', 'x', 'x', 'x'), 3}}), nullptr);
  EXPECT_EQ(tf->with_variations({{wdth, std::nan("")}}), nullptr);
  EXPECT_EQ(tf->with_variations({}), nullptr);
}
