// Colour specifications to RGBA and to ink coverage, without an output profile (the fixed
// formulas) unless a test says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

#include "pdf/colour/converter.h"
#include "pdf/colour/ink_types.h"

namespace {

using colr::ColorSpec;
using colr::Converter;
using colr::SpecFamily;

// Converts colour specifications to packed RGBA and to per-plate ink amounts, and compares both
// with values worked out by hand or taken from the profile. Tests start from spec, add colorants,
// a base, a tint or a profile index, then go through rgb_of or ink_coverage. A converter built
// with a null profile uses fixed formulas. It remembers earlier results and counts hits and
// fallbacks, so the order of calls inside a test decides the numbers that later lines expect.
ColorSpec spec(SpecFamily f, std::vector<double> comps) {
  ColorSpec s;
  s.family = f;
  s.comps = std::move(comps);
  return s;
}

// Channels are ints so that a failed comparison prints numbers, not characters. The stream
// operator sits in the same namespace because GoogleTest finds it through argument-dependent
// lookup.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Besides unpacking the channels, this checks on each call that convert returns the address it was
// given and that the alpha byte is 255.
Rgb rgb_of(Converter& conv, const ColorSpec& s, colr::OutputSpace space = colr::kOutputSrgb) {
  std::uint32_t v = 0;
  EXPECT_EQ(conv.convert(s, &v, space), &v);
  EXPECT_EQ(v >> 24, 255u);
  return {colr::rgba_r(v), colr::rgba_g(v), colr::rgba_b(v)};
}

TEST(Converter, PlainFamiliesWithoutProfile) {
  Converter conv(nullptr);
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Gray, {})), (Rgb{0, 0, 0}));
  // Components are clamped to 0..1 and then rounded: 1.2 becomes 255, -0.5 becomes 0, and 0.5 *
  // 255 = 127.5 becomes 128.
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Rgb, {1.2, -0.5, 0.5})), (Rgb{255, 0, 128}));
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Cmyk, {0, 0, 0, 0})), (Rgb{255, 255, 255}));
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Cmyk, {0, 0, 0, 1})), (Rgb{0, 0, 0}));
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Cmyk, {0.5, 0, 0, 0})), (Rgb{128, 255, 255}));
  // The three CMYK colours account for the count; Gray and RGB need no profile and add nothing.
  EXPECT_EQ(conv.stats().fallbacks, 3u);
  // Memoised: no new fallback.
  rgb_of(conv, spec(SpecFamily::Cmyk, {0.5, 0, 0, 0}));
  EXPECT_EQ(conv.stats().fallbacks, 3u);
  EXPECT_EQ(conv.stats().hits, 1u);
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Lab, {100, 0, 0})), (Rgb{255, 255, 255}));
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Lab, {0, 0, 0})), (Rgb{0, 0, 0}));
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Lab, {100, 0, 0}), colr::kOutputDisplayP3), (Rgb{255, 255, 255}));
  // A saturated Lab red is less saturated in Display P3 terms.
  const Rgb srgb_red = rgb_of(conv, spec(SpecFamily::Lab, {54, 80, 67}));
  // The same specification was just converted to sRGB, so the remembered results must be kept
  // apart by output space or this would return the sRGB value.
  const Rgb p3_red = rgb_of(conv, spec(SpecFamily::Lab, {54, 80, 67}), colr::kOutputDisplayP3);
  EXPECT_LT(p3_red.r, srgb_red.r);
}

TEST(Converter, SeparationWithoutTintIsGray) {
  Converter conv(nullptr);
  ColorSpec s = spec(SpecFamily::Separation, {0.25});
  s.colorants = {"Gold"};
  // A tint of 0.25 leaves 0.75 of white: 0.75 * 255 = 191.25, which rounds to 191.
  EXPECT_EQ(rgb_of(conv, s), (Rgb{191, 191, 191}));
  EXPECT_EQ(conv.stats().fallbacks, 1u);
}

TEST(Converter, SeparationThroughTintAndBase) {
  Converter conv(nullptr);
  ColorSpec s = spec(SpecFamily::Separation, {0.5});
  s.colorants = {"Orange"};
  // Only the family of the base matters here. It fixes the number of tint outputs at 3, and the
  // tint supplies the components that the base lacks.
  s.base = std::make_shared<ColorSpec>(spec(SpecFamily::Rgb, {}));
  s.tint = [](const double* in, int, double* out, int n) {
    ASSERT_EQ(n, 3);
    out[0] = 1;
    out[1] = 1 - 0.5 * in[0];
    out[2] = 1 - in[0];
  };
  // With an input of 0.5 the tint gives 1, 0.75 and 0.5, hence 255, 191 and 128.
  EXPECT_EQ(rgb_of(conv, s), (Rgb{255, 191, 128}));
  EXPECT_EQ(conv.stats().fallbacks, 0u);
}

// Builds the chain from the inside out, each pass wrapping the previous level, so the result has
// exactly that many Indexed levels above the last specification. With links at 0 it returns a
// default specification, not the last one.
ColorSpec indexed_chain(int links, const ColorSpec& last) {
  std::shared_ptr<ColorSpec> base = std::make_shared<ColorSpec>(last);
  ColorSpec top;
  for (int i = 0; i < links; ++i) {
    top = spec(SpecFamily::Indexed, {0.5, 0.5, 0.5});
    top.base = base;
    base = std::make_shared<ColorSpec>(top);
  }
  return top;
}

// Eight Indexed levels still reach their base; a ninth gives black and counts as a fallback. An
// Indexed colour with no base ends the same way.
TEST(Converter, NestingDepth) {
  Converter conv(nullptr);
  const ColorSpec white = spec(SpecFamily::Rgb, {});
  EXPECT_EQ(rgb_of(conv, indexed_chain(8, white)), (Rgb{128, 128, 128}));
  EXPECT_EQ(conv.stats().fallbacks, 0u);
  EXPECT_EQ(rgb_of(conv, indexed_chain(9, white)), (Rgb{0, 0, 0}));
  EXPECT_EQ(conv.stats().fallbacks, 1u);
  ColorSpec no_base = spec(SpecFamily::Indexed, {0});
  EXPECT_EQ(rgb_of(conv, no_base), (Rgb{0, 0, 0}));
  EXPECT_EQ(conv.stats().fallbacks, 2u);
}

TEST(Converter, MemoEvictsLeastRecentlyUsed) {
  Converter conv(nullptr);
  // Grays above 1 all come out white, yet each must fill its own entry for the count to reach
  // 4096, so the lookup key is taken from the components before they are clamped to 0..1.
  auto gray = [](int i) { return spec(SpecFamily::Gray, {i / 1000.0}); };
  for (int i = 0; i < 4096; ++i) rgb_of(conv, gray(i));
  EXPECT_EQ(conv.stats().memo_size, 4096u);
  // Without this hit gray(0) would be the oldest entry. Touching it makes gray(1) the oldest, and
  // that is the one dropped when gray(4096) arrives.
  rgb_of(conv, gray(0));  // back to the front
  rgb_of(conv, gray(4096));
  EXPECT_EQ(conv.stats().memo_size, 4096u);
  EXPECT_TRUE(conv.memo_contains(gray(0)));
  EXPECT_FALSE(conv.memo_contains(gray(1)));
  EXPECT_TRUE(conv.memo_contains(gray(4096)));
  // Components closer than 1/1000 share an entry.
  EXPECT_TRUE(conv.memo_contains(spec(SpecFamily::Gray, {0.0000004})));
}

TEST(Converter, NonFiniteComponentsAreSafe) {
  Converter conv(nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // NaN counts as 0, and the infinities clamp to the ends of the range.
  EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Rgb, {nan, inf, -inf})), (Rgb{0, 255, 0}));
  // Finite values find the entry stored for the non-finite ones, so such components are replaced
  // before the key is made. A NaN left in a key would never compare equal to itself.
  EXPECT_TRUE(conv.memo_contains(spec(SpecFamily::Rgb, {0, 1e9, -1e9})));
  rgb_of(conv, spec(SpecFamily::Lab, {nan, inf, -inf}));
  rgb_of(conv, spec(SpecFamily::Cmyk, {nan, nan, inf, -inf}));
  ColorSpec s = spec(SpecFamily::Separation, {0.5});
  s.colorants = {"X"};
  s.base = std::make_shared<ColorSpec>(spec(SpecFamily::Lab, {}));
  s.tint = [=](const double*, int, double* out, int n) {
    // The tint itself returns infinity and NaN in turn, so its outputs need the same treatment as
    // the components of a specification.
    for (int i = 0; i < n; ++i) out[i] = i % 2 ? nan : inf;
  };
  rgb_of(conv, s);
  std::vector<pdfm::SpotInk> inks;
  for (double c : conv.ink_coverage(s, inks)) EXPECT_TRUE(std::isfinite(c));
  for (double c : conv.ink_coverage(spec(SpecFamily::Cmyk, {nan, inf, -inf, 0.5}), inks)) EXPECT_TRUE(std::isfinite(c));
}

TEST(Converter, RegisteredProfiles) {
  Converter conv(nullptr);
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  // With a null buffer the call only reports the size needed; the second call, into a buffer of
  // that size, writes the profile.
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<std::uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  EXPECT_EQ(conv.register_profile(bytes.data(), 0), 0u);
  EXPECT_EQ(conv.register_profile(nullptr, 5), 0u);
  const std::uint32_t idx = conv.register_profile(bytes.data(), bytes.size());
  EXPECT_EQ(idx, 1u);
  // The same bytes give the same index again, so registering a profile repeatedly does not use up
  // indices.
  EXPECT_EQ(conv.register_profile(bytes.data(), bytes.size()), 1u);
  const std::uint8_t junk[4] = {1, 2, 3, 4};
  // Bytes that do not parse still take an index, so a nonzero index does not prove that the
  // profile is usable. Only index 0 stands for no profile.
  EXPECT_EQ(conv.register_profile(junk, 4), 2u);
  ASSERT_NE(conv.profile(1), nullptr);
  // ICC colour-space signatures have four characters, hence the trailing space.
  EXPECT_EQ(conv.profile(1)->data_space(), "RGB ");
  EXPECT_EQ(conv.profile(2), nullptr);  // refused bytes stay null
  EXPECT_EQ(conv.profile(0), nullptr);
  EXPECT_EQ(conv.profile(3), nullptr);

  ColorSpec red = spec(SpecFamily::IccProfile, {1, 0, 0});
  red.profile = idx;
  const Rgb r = rgb_of(conv, red);
  EXPECT_EQ(r, (Rgb{255, 0, 0}));
  EXPECT_EQ(conv.stats().fallbacks, 0u);
  // An unparsable profile falls back by component count.
  ColorSpec bad = spec(SpecFamily::IccProfile, {0.5, 0, 0, 0});
  bad.profile = 2;
  // Four components are read as CMYK and a single one as gray: 0.5 cyan gives 128, 255, 255, and
  // 0.2 gives 51. An index that was never registered, such as 7, is handled like a refused
  // profile.
  EXPECT_EQ(rgb_of(conv, bad), (Rgb{128, 255, 255}));
  ColorSpec gray = spec(SpecFamily::IccProfile, {0.2});
  gray.profile = 7;
  EXPECT_EQ(rgb_of(conv, gray), (Rgb{51, 51, 51}));
  EXPECT_EQ(conv.stats().fallbacks, 2u);

  const std::uint8_t px[3] = {10, 20, 30};
  std::uint8_t out[4];
  EXPECT_TRUE(conv.transform_profile(idx, colr::kPixelRgb8, colr::kPixelRgba8, 1, px, out));
  EXPECT_FALSE(conv.transform_profile(2, colr::kPixelRgb8, colr::kPixelRgba8, 1, px, out));
  EXPECT_FALSE(conv.transform_profile(9, colr::kPixelRgb8, colr::kPixelRgba8, 1, px, out));
}

// -- Ink coverage

std::vector<pdfm::SpotInk> inks(std::initializer_list<const char*> names) {
  std::vector<pdfm::SpotInk> v;
  for (const char* n : names) {
    pdfm::SpotInk i;
    i.name = n;
    v.push_back(i);
  }
  return v;
}

void expect_cov(const std::vector<double>& got, const std::vector<double>& want) {
  // A fatal assertion leaves only this helper, not the calling test, but it does stop the loop
  // from indexing past the shorter list. Plates are ordered cyan, magenta, yellow, black, then the
  // spot inks.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "plate " << i;
}

TEST(InkCoverage, ProcessAndGray) {
  Converter conv(nullptr);
  const auto none = inks({});
  // Gray is additive and ink is not, so 0.25 gray needs 0.75 black. A missing component reads as 0
  // and gives full black.
  expect_cov(conv.ink_coverage(spec(SpecFamily::Gray, {0.25}), none), {0, 0, 0, 0.75});
  expect_cov(conv.ink_coverage(spec(SpecFamily::Gray, {}), none), {0, 0, 0, 1});
  expect_cov(conv.ink_coverage(spec(SpecFamily::Cmyk, {0.5, 1.5, -1, 0}), none), {0.5, 1, 0, 0});
  // Without a profile RGB goes through the naive formula.
  expect_cov(conv.ink_coverage(spec(SpecFamily::Rgb, {1, 0, 0}), none), {0, 1, 1, 0});
  expect_cov(conv.ink_coverage(spec(SpecFamily::Rgb, {0, 0, 0}), none), {0, 0, 0, 1});
}

TEST(InkCoverage, SeparationAndDeviceN) {
  Converter conv(nullptr);
  const auto spots = inks({"Gold", "Varnish"});
  ColorSpec cyan = spec(SpecFamily::Separation, {0.4});
  cyan.colorants = {"Cyan"};
  cyan.base = std::make_shared<ColorSpec>(spec(SpecFamily::Gray, {}));
  // The colour has a usable base and tint, so it is this failing tint that shows a colorant with
  // its own plate goes straight to it.
  cyan.tint = [](const double*, int, double*, int) { FAIL() << "the alternate must not be used"; };
  expect_cov(conv.ink_coverage(cyan, spots), {0.4, 0, 0, 0, 0, 0});

  // The name All puts the tint on the process plates and the spot plates alike, while None marks
  // no plate.
  ColorSpec all = spec(SpecFamily::Separation, {0.3});
  all.colorants = {"All"};
  expect_cov(conv.ink_coverage(all, spots), {0.3, 0.3, 0.3, 0.3, 0.3, 0.3});
  ColorSpec none = spec(SpecFamily::Separation, {0.3});
  none.colorants = {"None"};
  expect_cov(conv.ink_coverage(none, spots), {0, 0, 0, 0, 0, 0});
  ColorSpec varnish = spec(SpecFamily::Separation, {0.6});
  varnish.colorants = {"Varnish"};
  expect_cov(conv.ink_coverage(varnish, spots), {0, 0, 0, 0, 0, 0.6});

  ColorSpec cm = spec(SpecFamily::DeviceN, {0.2, 0.7});
  cm.colorants = {"Cyan", "Magenta"};
  expect_cov(conv.ink_coverage(cm, spots), {0.2, 0.7, 0, 0, 0, 0});

  // One colorant without a plate sends the whole colour through its alternate space.
  ColorSpec mixed = spec(SpecFamily::DeviceN, {0.2, 0.9});
  mixed.colorants = {"Cyan", "Unknown"};
  mixed.base = std::make_shared<ColorSpec>(spec(SpecFamily::Cmyk, {}));
  mixed.tint = [](const double* in, int, double* out, int n) {
    ASSERT_EQ(n, 4);
    out[0] = in[0];
    out[1] = 0;
    out[2] = in[1];
    out[3] = 0.1;
  };
  expect_cov(conv.ink_coverage(mixed, spots), {0.2, 0, 0.9, 0.1, 0, 0});

  // Earlier colours may have added to the counter, so only the difference is checked. An unknown
  // colorant without a tint falls to the black plate, with 1.7 clamped to 1.
  const std::uint64_t before = conv.stats().fallbacks;
  ColorSpec orphan = spec(SpecFamily::Separation, {1.7});
  orphan.colorants = {"Nowhere"};
  expect_cov(conv.ink_coverage(orphan, spots), {0, 0, 0, 1, 0, 0});
  EXPECT_EQ(conv.stats().fallbacks, before + 1);
}

TEST(InkCoverage, IndexOfNames) {
  // Spot plates follow the four process plates, so the list occupies 4 to 6. The repeated name
  // finds its first entry, plate 4, and the match is case-sensitive.
  const auto spots = inks({"Gold", "Varnish", "Gold"});
  EXPECT_EQ(Converter::ink_index(spots, "Cyan"), 0);
  EXPECT_EQ(Converter::ink_index(spots, "Black"), 3);
  EXPECT_EQ(Converter::ink_index(spots, "black"), -1);
  EXPECT_EQ(Converter::ink_index(spots, "Gold"), 4);
  EXPECT_EQ(Converter::ink_index(spots, "Varnish"), 5);
  EXPECT_EQ(Converter::ink_index(spots, "Silver"), -1);
}

TEST(InkCoverage, DeepChainsAddNothingAtTheBottom) {
  Converter conv(nullptr);
  const auto none = inks({});
  // Nine Indexed levels: the gray at depth 9 is beyond the limit.
  expect_cov(conv.ink_coverage(indexed_chain(9, spec(SpecFamily::Gray, {})), none), {0, 0, 0, 0});
  ColorSpec eight = indexed_chain(8, spec(SpecFamily::Gray, {}));
  // The lower levels keep their 0.5, which would give 0.5 black, so the expected 0.75 can only
  // come from the components set here at the top.
  eight.comps = {0.25};
  // The top's components pass down the chain: the last base reads 0.25 as its gray.
  expect_cov(conv.ink_coverage(eight, none), {0, 0, 0, 0.75});
}

}  // namespace

namespace {

// CMYK through the output profile: lattice points are the profile's own answer, and between
// them the simplex blends its corners, whatever colours were converted before.
TEST(Converter, CmykLatticePointsAreTheProfilesAnswer) {
  const colr::CmykProfile& profile = colr::cmyk_profile();
  if (!profile.loaded) GTEST_SKIP() << "no CMYK output profile is installed";
  auto direct = [&](std::vector<double> cmyk) {
    double rgb[3];
    EXPECT_TRUE(colr::icc_cmyk_to_rgb(profile, cmyk.data(), colr::kOutputSrgb, rgb));
    return std::vector<double>{static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
  };
  auto bytes = [](const std::vector<double>& rgb) {
    return Rgb{static_cast<int>(std::lround(std::clamp(rgb[0], 0.0, 1.0) * 255)),
               static_cast<int>(std::lround(std::clamp(rgb[1], 0.0, 1.0) * 255)),
               static_cast<int>(std::lround(std::clamp(rgb[2], 0.0, 1.0) * 255))};
  };
  // Each coordinate is a multiple of 1/16, the lattice step, so these points fall on the lattice
  // and need no blending.
  const std::vector<std::vector<double>> points = {
      {0, 0, 0, 0}, {1, 1, 1, 1}, {3 / 16.0, 0, 15 / 16.0, 0.5}, {0.25, 0.75, 0, 1 / 16.0}, {1, 0, 0, 0}};
  // Each order starts with a new converter, so a result that depended on which lattice points were
  // filled earlier would differ between the two passes.
  for (int order = 0; order < 2; ++order) {
    Converter conv;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[order == 0 ? i : points.size() - 1 - i];
      EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Cmyk, p)), bytes(direct(p))) << p[0] << " " << p[1] << " " << p[2];
      // Halfway along cyan to the next lattice point: the mean of the two corners.
      if (p[0] >= 1) continue;
      // For cyan at 3/16 the neighbour is at 4/16 and the midpoint at 7/32. Only one coordinate
      // moves, so two corners share the weight equally.
      std::vector<double> next = p, half = p;
      next[0] += 1 / 16.0;
      half[0] += 1 / 32.0;
      const auto a = direct(p), b = direct(next);
      EXPECT_EQ(rgb_of(conv, spec(SpecFamily::Cmyk, half)), bytes({0.5 * a[0] + 0.5 * b[0], 0.5 * a[1] + 0.5 * b[1],
                                                                   0.5 * a[2] + 0.5 * b[2]}));
    }
    EXPECT_EQ(conv.stats().fallbacks, 0u);
  }
}

// Colours converted together are those converted one by one, whatever lattice points either
// converter had computed before, with and without an output profile.
TEST(Converter, CmykManyAsOneByOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> cmyk = {0, 0, 0, 0, 1, 1, 1, 1, 0.3, 0.7, 0.1, 0.05, -0.5, 2, nan, inf,
                              1 / 16.0, 0.5, 15 / 16.0, 0, 0.999, 0.001, 0.5, 0.25, 1e300, -1e300, 0.2, 0.8};
  // The remainders 0 to 100 become 0.00 to 1.00; for i = 1 and c = 2, 37 + 22 = 59 gives 0.59.
  for (int i = 0; i < 200; ++i)
    for (int c = 0; c < 4; ++c) cmyk.push_back(((i * 37 + c * 11) % 101) / 100.0);
  const std::size_t count = cmyk.size() / 4;
  for (const bool with_profile : {false, true}) {
    if (with_profile && !colr::cmyk_profile().loaded) continue;
    const colr::CmykProfile* profile = with_profile ? &colr::cmyk_profile() : nullptr;
    Converter together(profile), alone(profile);
    // The extra last element holds a marker that shows whether the batch call writes beyond its
    // count.
    std::vector<std::uint32_t> got(count + 1, 0xDEADBEEFu);
    together.convert_cmyk_many(cmyk.data(), count, got.data());
    EXPECT_EQ(got[count], 0xDEADBEEFu) << "wrote past the colours";
    for (std::size_t i = count; i-- > 0;)  // the other order, so the lattices fill differently
      EXPECT_EQ(got[i], alone.convert_cmyk(&cmyk[4 * i])) << "colour " << i << (with_profile ? " with" : " without")
                                                          << " a profile";
    // A null input with a nonzero count, and a zero count with a null output, must both return
    // without touching the null pointer.
    together.convert_cmyk_many(nullptr, count, got.data());
    together.convert_cmyk_many(cmyk.data(), 0, nullptr);
  }
}

}  // namespace
