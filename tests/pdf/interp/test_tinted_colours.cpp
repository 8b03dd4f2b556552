// Colours that go through a tint transform or an embedded profile many times on one page: the
// shadings of fixtures/tinted_shadings.pdf (fixtures/make_tinted_shadings.py) scored block by
// block against poppler and MuPDF, and CMYK images that share one ICC profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_psnr.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/colour/icc.h"
#include "pdf/interp/colour.h"

namespace {

using mupdf_compare::Rgb;

const std::string kShadings = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/tinted_shadings.pdf";

class TintedShadings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    ASSERT_TRUE(mupdf_compare::read_file(kShadings, &bytes)) << kShadings;
    doc_ = interp_test::open_pdf(bytes);
    ASSERT_TRUE(doc_);
    dir_ = mupdf_compare::temp_dir("velo-tinted");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { mupdf_compare::remove_dir(dir_); }

  std::unique_ptr<pdfm::Doc> doc_;
  std::string dir_;
};

}  // namespace

// Every point of these shadings is a tint transform's result in its alternate space. Scored on
// 4 x 4 blocks, so that one wrong triangle or a band of the grid shows however smooth the rest is.
// MuPDF scores only the DeviceN mesh: it draws the Separation axial from white, not from the
// transform's red at t = 0, and (without its colour management) CMYK by other formulas.
TEST_F(TintedShadings, EveryPointMatchesTheReferees) {
  if (!mupdf_compare::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const struct {
    int page;
    const char* what;
    bool mutool;
    double worst, mean;  // the least the blocks must score against each referee, in dB
  } cases[] = {{1, "function-based over DeviceN to RGB", true, 30, 40},
               {2, "axial over Separation to RGB", false, 30, 40},
               {3, "triangle mesh over DeviceN to RGB", true, 25, 35},
               // Our CMYK goes through the output profile, poppler's through its formulas: only a
               // colour far off (a grey fallback scores 9 dB) fails.
               {4, "function-based over DeviceN to CMYK, beside fills", false, 12, 24}};
  // The shadings' own edges are left out: renderers place a mesh's outline a pixel apart.
  const block_psnr::Region inner{12, 12, 288, 288};
  const bool have_mutool = mupdf_compare::tool_exists("mutool");
  for (const auto& c : cases) {
    pdfi::RenderInfo info;
    const Rgb ours = mupdf_compare::render_ours(*doc_, c.page - 1, 72, &info);
    ASSERT_TRUE(ours.ok()) << c.what;
    EXPECT_EQ(info.tint_fallbacks, 0) << c.what;
    EXPECT_EQ(info.errors, 0) << c.what;
    const Rgb poppler = block_psnr::pdftoppm_page(kShadings, dir_, c.page - 1, 72);
    ASSERT_TRUE(poppler.ok()) << c.what;
    const block_psnr::Score p = block_psnr::score(ours, poppler, inner);
    EXPECT_GT(p.worst, c.worst) << c.what << " against poppler";
    EXPECT_GT(p.mean, c.mean) << c.what << " against poppler";
    if (!c.mutool || !have_mutool) continue;
    const Rgb mu = mupdf_compare::mutool_page(kShadings, dir_, c.page - 1, 72);
    ASSERT_TRUE(mu.ok()) << c.what;
    const block_psnr::Score m = block_psnr::score(ours, mu, inner);
    EXPECT_GT(m.worst, c.worst) << c.what << " against MuPDF";
    EXPECT_GT(m.mean, c.mean) << c.what << " against MuPDF";
  }
}

// A process-colour grid converts its colours together; the same colours through an identity
// tint convert one by one (each kept by its components): the two pages are the same pixels.
TEST_F(TintedShadings, ProcessGridTogetherAsThroughATint) {
  pdfi::RenderInfo process_info, tinted_info;
  const Rgb process = mupdf_compare::render_ours(*doc_, 4, 72, &process_info);
  const Rgb tinted = mupdf_compare::render_ours(*doc_, 5, 72, &tinted_info);
  ASSERT_TRUE(process.ok());
  ASSERT_TRUE(tinted.ok());
  ASSERT_EQ(process.width, tinted.width);
  ASSERT_EQ(process.height, tinted.height);
  EXPECT_EQ(process_info.shadings_function_based, 1);
  EXPECT_EQ(tinted_info.tint_other, process_info.cmyk_converted);
  EXPECT_EQ(tinted_info.tint_fallbacks, 0);
  int worst = 0, grey = 0;
  for (int y = 0; y < process.height; ++y)
    for (int x = 0; x < process.width; ++x) {
      const unsigned char* a = process.at(x, y);
      const unsigned char* b = tinted.at(x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      if (a[0] == a[1] && a[1] == a[2]) ++grey;
    }
  EXPECT_LE(worst, 1);
  EXPECT_LT(grey, process.width * process.height / 10) << "the grid fell back to grey";
}

// Three CMYK images of one profile object and one of another object holding the same bytes:
// every pixel is the profile's own conversion of its sample bytes, image after image.
TEST(TintedImages, CmykImagesSharingAProfileConvertEachPixelThroughIt) {
  const char* path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::ifstream in(path, std::ios::binary);
  const std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (profile.empty()) GTEST_SKIP() << "no CMYK profile at " << path;
  // Four 4 x 1 images, each its own samples.
  std::vector<std::string> samples;
  for (int i = 0; i < 4; ++i) {
    std::string s;
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) s.push_back(static_cast<char>((37 * i + 61 * x + 97 * c) % 256));
    samples.push_back(s);
  }
  interp_test::PdfSpec spec;
  spec.resources =
      "<< /XObject << /I0 7 0 R /I1 8 0 R /I2 9 0 R /I3 10 0 R >> >>";
  spec.objects = {interp_test::stream_object("/N 4", profile), interp_test::stream_object("/N 4", profile)};
  for (int i = 0; i < 4; ++i)
    spec.objects.push_back(interp_test::stream_object(
        "/Type /XObject /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased " +
            std::to_string(i == 3 ? 6 : 5) + " 0 R]",
        samples[static_cast<std::size_t>(i)]));
  // Each sample 100 units wide, so that the smoothing of a scaled image leaves its centre alone.
  spec.content = "q 400 0 0 100 0 0 cm /I0 Do Q q 400 0 0 100 0 100 cm /I1 Do Q q 400 0 0 100 0 200 cm /I2 Do Q "
                 "q 400 0 0 100 0 300 cm /I3 Do Q";
  spec.media_box = "[0 0 400 400]";
  const std::string bytes = interp_test::make_pdf(spec);
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const Rgb ours = mupdf_compare::render_ours(*doc, 0, 72, &info);
  ASSERT_TRUE(ours.ok());
  EXPECT_EQ(info.images_drawn, 4);
  auto parsed = colr::parse_icc_profile(reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size());
  ASSERT_TRUE(parsed);
  for (int i = 0; i < 4; ++i) {
    std::array<std::uint8_t, 16> want{};
    ASSERT_TRUE(colr::icc_transform_pixels(parsed.get(), colr::kPixelCmyk8, colr::kPixelRgba8, 4,
                                           samples[static_cast<std::size_t>(i)].data(), want.data()));
    const int row = 349 - 100 * i;  // image i sits 100 i units from the bottom
    for (int x = 0; x < 4; ++x) {
      const unsigned char* got = ours.at(100 * x + 50, row);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[static_cast<std::size_t>(4 * x + c)], 1) << "image " << i << " pixel " << x;
    }
  }
}
