// Real files whose pages once differed from both referees while the referees agreed with each
// other: each page drawn at 72 dpi by the interpreter, MuPDF ("mutool draw") and poppler
// ("pdftoppm"), scored by PSNR against MuPDF. The rule of tools/corpus_compare.py: ours may
// fall at most 3 dB below pdftoppm's agreement with MuPDF, or stay at 30 dB or more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/corpus.h"
#include "mupdf_compare.h"

namespace {

using namespace mupdf_compare;

constexpr int kCorpusDpi = 72;

double page_psnr(const Rgb& a, const Rgb& b) {
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.at(x, y)[c]) - double(b.at(x, y)[c]);
        sum += d * d;
      }
  const double mse = sum / (3.0 * w * h);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One page 1 of the pdfjs corpus drawn by us and by both referees, held to the rule above.
void expect_referee_rule(const char* file, const char* cause, const std::string& dir) {
  SCOPED_TRACE(std::string(file) + ": " + cause);
  const std::string pdf = testcorpus::corpus_path("pdfjs/") + file;
  std::string bytes;
  ASSERT_TRUE(read_file(pdf, &bytes));
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  const Rgb ours = render_ours(*doc, 0, kCorpusDpi, nullptr, true, true);
  const Rgb mu = mutool_page(pdf, dir, 0, kCorpusDpi);
  const std::string cmd = "pdftoppm -r " + std::to_string(kCorpusDpi) + " -f 1 -l 1 -singlefile '" + pdf + "' '" + dir +
                          "/pp' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Rgb pp = read_ppm(dir + "/pp.ppm");
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  ASSERT_LE(std::abs(ours.width - mu.width), 1);
  ASSERT_LE(std::abs(ours.height - mu.height), 1);
  const double referees = page_psnr(pp, mu), score = page_psnr(ours, mu);
  EXPECT_TRUE(score >= 30 || score >= referees - 3) << "ours " << score << " dB, referees " << referees << " dB";
}

TEST(CorpusReferees, PagesThatDifferedFromBothRefereesNowAgree) {
  VELO_REQUIRE_CORPUS();
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  const std::string dir = temp_dir("velo-corpus-referees");
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char* file;  // of the pdfjs corpus, page 1
    const char* cause;
  };
  const Case cases[] = {
      {"issue6231_1.pdf", "lattice mesh with a function, a pattern inside a form"},
      {"issue17679.pdf", "non-isolated group with a blend mode"},
      {"issue17679_2.pdf", "non-isolated group with a blend mode"},
      {"annotation-ink-without-appearance.pdf", "ink without an appearance"},
      {"knockout_smask.pdf", "soft mask inside a knockout group"},
      {"knockout_nonisolated_sparse.pdf", "non-isolated knockout group"},
      {"nonisolated_blend_smask.pdf", "blend mode under a soft mask"},
      {"pr7352.pdf", "open popup without an appearance"},
  };
  for (const Case& c : cases) expect_referee_rule(c.file, c.cause, dir);
  remove_dir(dir);
}

// Pages whose colours go through tint transforms per image sample or shading cell, where the
// conversions are resolved once and reused: they keep to the referees.
TEST(CorpusReferees, TintedImagesAndShadingsKeepToTheReferees) {
  VELO_REQUIRE_CORPUS();
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  const std::string dir = temp_dir("velo-corpus-tints");
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* file;
    const char* cause;
  } cases[] = {
      {"colorspace_atan.pdf", "DeviceN image, PostScript tint transform with atan"},
      {"colorspace_cos.pdf", "DeviceN image, PostScript tint transform with cos"},
      {"function_based_shading_cmyk.pdf", "function-based shading in CMYK"},
  };
  for (const auto& c : cases) expect_referee_rule(c.file, c.cause, dir);
  remove_dir(dir);
}

}  // namespace
