// Separation plates through a synthetic plate renderer, and the composed preview.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/colour/separation.h"
#include "pdf_fixture.h"

namespace {

using velotest::PdfBuilder;

// Paints, per plate: cyan on the left half, black on the top row, the first spot ink on the
// bottom-right pixel; magenta and yellow nothing.
bool synthetic(pdfm::Doc&, std::int32_t, float, const pdfm::PlateSelector& sel, std::int32_t w, std::int32_t h,
               std::uint8_t* px, pdfm::PlateRenderStats* stats) {
  // EXPECT and not ASSERT, because a fatal assertion cannot return from a function with a bool
  // result.
  EXPECT_NE(sel.inks, nullptr);
  // These counters let a test see how often the renderer ran, in total and for each plate.
  stats->counters["draws"] += 1;
  stats->counters["plate" + std::to_string(sel.plate)] += 1;
  // White in the three colour channels stands for full ink and reads back as coverage 255. Alpha
  // is left alone.
  auto set = [&](int x, int y) {
    std::uint8_t* p = px + (static_cast<std::size_t>(y) * w + x) * 4;
    p[0] = p[1] = p[2] = 255;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer halving: at a width of 31 the cyan covers columns 0 to 14.
      if (sel.plate == 0 && x < w / 2) set(x, y);
      if (sel.plate == 3 && y == 0) set(x, y);
      if (sel.plate == 4 && x == w - 1 && y == h - 1) set(x, y);
    }
  return true;
}

// The plate renderer is a global hook, so the fixture installs the synthetic one before each test
// and clears it afterwards, also when a test has failed or swapped in its own.
class Separations : public ::testing::Test {
 protected:
  void SetUp() override { pdfm::set_plate_renderer(synthetic); }
  void TearDown() override { pdfm::set_plate_renderer(nullptr); }

  // Opens a one-page document into `doc`, with Gold in the page's colour spaces or with no spaces
  // at all. The separation object is added before the page, since the page's resources need its
  // number.
  void open(bool with_spot) {
    PdfBuilder b;
    const std::string cs = with_spot ? "<< /ColorSpace << /S " +
                                           PdfBuilder::ref(b.add("[/Separation /Gold /DeviceCMYK << /FunctionType 2 "
                                                                 "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 1 0] >>]")) +
                                           " >> >>"
                                     : "<< >>";
    b.add_page(cs, "");
    ASSERT_TRUE(velotest::open_bytes(doc, b.build()));
  }
  // Expected colours go through the same converter as the preview, so the tests do not depend on
  // particular RGB values.
  static std::uint32_t convert(const colr::ColorSpec& s) {
    std::uint32_t v = 0;
    pdfm::preview_converter().convert(s, &v);
    return v;
  }
  // Packs a pixel with red in the low byte, as `convert` returns it. The casts to unsigned matter:
  // a negative char would spread its sign over the higher channels, and alpha shifted by 24 would
  // not fit an int.
  static std::uint32_t pixel(const std::string& rgba, int w, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
    return static_cast<std::uint8_t>(rgba[i]) | (static_cast<std::uint8_t>(rgba[i + 1]) << 8) |
           (static_cast<std::uint8_t>(rgba[i + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(rgba[i + 3])) << 24);
  }
  pdfm::Doc doc;
};

colr::ColorSpec cmyk(double c, double m, double y, double k) {
  colr::ColorSpec s;
  s.family = colr::SpecFamily::Cmyk;
  s.comps = {c, m, y, k};
  return s;
}

TEST_F(Separations, PlatesAndSizes) {
  open(true);
  pdfm::SeparationRender r = pdfm::render_separation_plates(doc, 0, 0.5f, nullptr);
  ASSERT_EQ(r.inks.size(), 1u);
  ASSERT_EQ(r.plates.size(), 5u);
  EXPECT_EQ(r.plates[0].name, "Cyan");
  EXPECT_EQ(r.plates[3].name, "Black");
  EXPECT_EQ(r.plates[4].name, "Gold");
  EXPECT_TRUE(r.plates[4].spot);
  EXPECT_FALSE(r.plates[2].spot);
  // The page measures 612 x 792 points, so scale 0.5 gives 306 x 396.
  EXPECT_EQ(r.plates[0].width, 306);
  EXPECT_EQ(r.plates[0].height, 396);
  EXPECT_EQ(r.plates[0].coverage.size(), 306u * 396u);
  // Coverage is one byte per pixel, row by row: index 0 is the top left, inside the cyan half, and
  // 305 the top right, outside it.
  EXPECT_EQ(r.plates[0].coverage[0], 255);
  EXPECT_EQ(r.plates[0].coverage[305], 0);
  EXPECT_EQ(r.info.counters["draws"], 5);

  // 9 names no separation here and is skipped, while the repeated 3 is kept and drawn a second
  // time.
  const std::vector<std::int32_t> list = {3, 9, 3};
  pdfm::SeparationRender twice = pdfm::render_separation_plates(doc, 0, 0.5f, &list);
  ASSERT_EQ(twice.plates.size(), 2u);
  EXPECT_EQ(twice.plates[0].index, 3);
  EXPECT_EQ(twice.plates[1].index, 3);
  EXPECT_EQ(twice.info.counters["plate3"], 2);

  // Each refusal gives an empty plate list: a scale that leaves less than a pixel, one that is not
  // a number, sizes too large, and page indices on either side of the only page.
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 0, 0.0001f, nullptr).plates.empty());
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 0, std::nanf(""), nullptr).plates.empty());
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 0, 1e9f, nullptr).plates.empty());
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 0, 12.0f, nullptr).plates.empty());  // 7344 x 9504 px
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 1, 0.5f, nullptr).plates.empty());
  EXPECT_TRUE(pdfm::render_separation_plates(doc, -1, 0.5f, nullptr).plates.empty());
  pdfm::set_plate_renderer(nullptr);
  EXPECT_FALSE(pdfm::has_plate_renderer());
  EXPECT_TRUE(pdfm::render_separation_plates(doc, 0, 0.5f, nullptr).plates.empty());
}

TEST_F(Separations, PageWithoutSpotInksHasFourPlates) {
  open(false);
  pdfm::SeparationRender r = pdfm::render_separation_plates(doc, 0, 0.05f, nullptr);
  ASSERT_EQ(r.plates.size(), 4u);
  EXPECT_EQ(r.plates[0].width, 31);  // 30.6 rounds up
  // 792 * 0.05 = 39.6, which becomes 40.
  EXPECT_EQ(r.plates[0].height, 40);
}

TEST_F(Separations, ComposedPreview) {
  open(true);
  pdfm::SeparationRender r = pdfm::render_separation_plates(doc, 0, 0.05f, nullptr);
  std::string rgba;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(r.compose_preview(&rgba, &w, &h));
  ASSERT_EQ(w, 31);
  ASSERT_EQ(h, 40);
  ASSERT_EQ(rgba.size(), 31u * 40u * 4u);
  EXPECT_EQ(pixel(rgba, w, 0, 0), convert(cmyk(1, 0, 0, 1)));   // cyan and black
  EXPECT_EQ(pixel(rgba, w, 0, 5), convert(cmyk(1, 0, 0, 0)));   // cyan only
  EXPECT_EQ(pixel(rgba, w, 20, 5), convert(cmyk(0, 0, 0, 0)));  // paper
  // The gold pixel: paper filtered by the ink's colour at full tint.
  colr::ColorSpec gold;
  // Rebuilds Gold as a colour of its own from the ink's alternate and tint, to get its appearance
  // at full tint.
  gold.family = colr::SpecFamily::Separation;
  gold.comps = {1.0};
  gold.colorants = {"Gold"};
  gold.base = std::make_shared<colr::ColorSpec>(r.inks[0].alternate);
  gold.tint = r.inks[0].tint;
  const std::uint32_t paper = convert(cmyk(0, 0, 0, 0)), ink = convert(gold);
  // The last pixel of the 31 x 40 image. It lies outside the cyan half and the black row, so Gold
  // is the one ink there.
  const std::uint32_t got = pixel(rgba, w, 30, 39);
  for (int ch = 0; ch < 3; ++ch) {
    // The channels multiply as fractions of 255 and are rounded to nearest: paper 255 under ink
    // 128 stays 128.
    const double want = ((paper >> (8 * ch)) & 255) / 255.0 * (((ink >> (8 * ch)) & 255) / 255.0);
    EXPECT_EQ(static_cast<int>((got >> (8 * ch)) & 255), static_cast<int>(want * 255 + 0.5));
  }
  EXPECT_EQ(got >> 24, 255u);
  // Gold at full tint is clearly not paper white.
  EXPECT_NE(got, paper);
}

TEST_F(Separations, BlankPageIsPaperEverywhere) {
  open(false);
  // Reports success without painting, so the plates exist but carry no coverage.
  pdfm::set_plate_renderer([](pdfm::Doc&, std::int32_t, float, const pdfm::PlateSelector&, std::int32_t,
                              std::int32_t, std::uint8_t*, pdfm::PlateRenderStats*) { return true; });
  pdfm::SeparationRender r = pdfm::render_separation_plates(doc, 0, 0.02f, nullptr);
  std::string rgba;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(r.compose_preview(&rgba, &w, &h));
  const std::uint32_t paper = convert(cmyk(0, 0, 0, 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(pixel(rgba, w, x, y), paper);
  EXPECT_GE(paper & 255, 240u);  // near white whatever the output profile
}

TEST_F(Separations, CompositionRefusals) {
  open(true);
  pdfm::SeparationRender r = pdfm::render_separation_plates(doc, 0, 0.05f, nullptr);
  // Sentinel values, to show that a refused composition leaves its outputs as they were.
  std::string rgba = "untouched";
  std::int32_t w = -1, h = -1;
  pdfm::SeparationRender no_magenta = r;
  // Removes magenta; the preview needs each of the four process plates.
  no_magenta.plates.erase(no_magenta.plates.begin() + 1);
  EXPECT_FALSE(no_magenta.compose_preview(&rgba, &w, &h));
  EXPECT_EQ(rgba, "untouched");
  EXPECT_EQ(w, -1);
  pdfm::SeparationRender odd = r;
  // One column narrower than the other plates: plates of unequal size are refused.
  odd.plates[4].width = 30;
  EXPECT_FALSE(odd.compose_preview(&rgba, &w, &h));
  // A spot plate beyond the ink list multiplies by white: the image equals the one without it.
  pdfm::SeparationRender extra = r;
  // Spot indices start at 4, so 9 asks for the sixth spot ink of a list that holds one.
  extra.plates[4].index = 9;
  pdfm::SeparationRender process_only = r;
  process_only.plates.pop_back();
  std::string a, b;
  ASSERT_TRUE(extra.compose_preview(&a, &w, &h));
  ASSERT_TRUE(process_only.compose_preview(&b, &w, &h));
  EXPECT_EQ(a, b);
  // A later plate with the same process index replaces the earlier one.
  pdfm::SeparationRender replaced = process_only;
  // The copy keeps process index 0, so once its coverage is cleared and it is appended, it
  // competes with the painted cyan plate.
  pdfm::SeparationPlate empty_cyan = replaced.plates[0];
  std::fill(empty_cyan.coverage.begin(), empty_cyan.coverage.end(), 0);
  replaced.plates.push_back(empty_cyan);
  ASSERT_TRUE(replaced.compose_preview(&a, &w, &h));
  // This pixel had cyan alone, so with the empty plate in force it shows bare paper. `w` holds the
  // real width again, set by the successful calls above.
  EXPECT_EQ(pixel(a, w, 0, 5), convert(cmyk(0, 0, 0, 0)));
}

}  // namespace
