// Fonts that the file does not carry, drawn in installed faces: CJK composite fonts (the Noto
// CJK face of their collection) and the ZapfDingbats standard font. Each page is scored block
// by block against both referees, MuPDF ("mutool draw") and poppler ("pdftoppm"), over the
// region its text covers.
//
// The referees do not always choose the same design: poppler draws a Mincho or Song font in
// a sans face, MuPDF a Gothic one in a serif face, and poppler draws nothing of a ZapfDingbats
// that asks for WinAnsiEncoding. So against each referee ours must score at least as well as
// the other referee does (less a little for anti-aliasing), and above a fixed bar where the
// referees agree. The score is the mean PSNR of the 4 x 4 blocks that hold ink in either
// picture: a missing or wrong glyph is ink in one picture only, while the white blocks around
// it would lift a mean over every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "block_psnr.h"
#include "common/corpus.h"
#include "common/shell.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/text/platform_font_mgr.h"

namespace unembedded_fonts_test {

using block_psnr::Region;
using mupdf_compare::Rgb;

constexpr double kAgreeingBar = 20;  // dB, ink blocks of a page the referees draw alike
constexpr double kSameFaceBar = 24;  // dB, ink blocks against a referee drawing the same face
constexpr double kSlack = 1.5;       // dB below the other referee's score
constexpr double kWorstSlack = 3;    // dB below the referees' worst block against each other

// Mean PSNR of the blocks of the region with ink (a channel below 160) in either picture; 99
// when neither has any.
double ink_mean(const Rgb& a, const Rgb& b, Region r, int block = 4) {
  const int w = std::min({a.width, b.width, r.x1}), h = std::min({a.height, b.height, r.y1});
  auto inked = [&](const Rgb& img, int bx, int by) {
    for (int y = by; y < by + block; ++y)
      for (int x = bx; x < bx + block; ++x)
        for (int c = 0; c < 3; ++c)
          if (img.at(x, y)[c] < 160) return true;
    return false;
  };
  double total = 0;
  int n = 0;
  for (int by = std::max(0, r.y0); by + block <= h; by += block)
    for (int bx = std::max(0, r.x0); bx + block <= w; bx += block) {
      if (!inked(a, bx, by) && !inked(b, bx, by)) continue;
      total += block_psnr::score(a, b, Region{bx, by, bx + block, by + block}, block).mean;
      ++n;
    }
  return n ? total / n : 99.0;
}

// Ours against both referees over `region`, by the rule above.
void expect_like_referees(const Rgb& ours, const Rgb& poppler, const Rgb& mupdf, Region region) {
  ASSERT_TRUE(ours.ok());
  ASSERT_TRUE(poppler.ok());
  ASSERT_TRUE(mupdf.ok());
  const Rgb* refs[] = {&poppler, &mupdf};
  const char* names[] = {"pdftoppm", "mutool"};
  const double between = ink_mean(poppler, mupdf, region);
  const double worst_between = block_psnr::score(poppler, mupdf, region).worst;
  for (int k = 0; k < 2; ++k) {
    const Rgb& ref = *refs[k];
    const double ours_ink = ink_mean(ours, ref, region);
    const block_psnr::Score s = block_psnr::score(ours, ref, region);
    EXPECT_GE(ours_ink, std::min(kAgreeingBar, between - kSlack))
        << "against " << names[k] << ": ink blocks " << ours_ink << " dB, the referees against each other " << between
        << " dB";
    EXPECT_GE(s.worst, worst_between - kWorstSlack)
        << "against " << names[k] << ": worst block " << s.worst << " dB, the referees' " << worst_between << " dB";
  }
}

std::string fixture_path() { return std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/unembedded_fonts.pdf"; }

class UnembeddedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    VELO_REQUIRE_TOOLS("mutool", "pdftoppm");
    dir_ = testshell::temp_dir("velo-unembedded");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::unique_ptr<pdfm::Doc> open(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(testshell::read_file(path, &bytes)) << path;
    return interp_test::open_pdf(bytes);
  }
  std::string dir_;
};

// The committed fixture is what its script writes.
TEST(UnembeddedFontsFixture, ScriptWritesTheCommittedFile) {
  VELO_REQUIRE_TOOLS("python3");
  const std::string dir = testshell::temp_dir("velo-unembedded-script");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mupdf_compare::run_fixture_script("make_unembedded_fonts.py", dir + "/u.pdf"), 0);
  std::string written, committed;
  EXPECT_TRUE(testshell::read_file(dir + "/u.pdf", &written));
  EXPECT_TRUE(testshell::read_file(fixture_path(), &committed));
  EXPECT_TRUE(written == committed) << "run fixtures/make_unembedded_fonts.py and commit its output";
  testshell::remove_dir(dir);
}

TEST_F(UnembeddedFonts, EveryPageLooksAsTheRefereesDrawIt) {
  if (!pdft::standard_installed_face("Noto Sans CJK JP", pdft::FontStyle{}))
    GTEST_SKIP() << "Noto CJK fonts are not installed (fonts-noto-cjk)";
  constexpr int kDpi = 144;
  // `same`: the referees that choose our face (P poppler, M MuPDF), held to kSameFaceBar.
  struct Case {
    const char* what;
    const char* same;
    int missing;  // glyphs with no face to draw them in
  } const kCases[] = {{"Japanese Mincho through a Shift-JIS CMap", "M", 0},
                      {"Japanese Mincho known by its name alone (poppler draws a sans face)", "M", 0},
                      {"Japanese Gothic through Identity-H", "P", 0},
                      {"Simplified Chinese Song through UniGB-UCS2-H", "M", 0},
                      {"Traditional Chinese Ming through UniCNS-UCS2-H", "M", 0},
                      {"Korean Gothic through UniKS-UCS2-H", "P", 0},
                      {"a descendant without a collection: its CIDs are no glyphs of any installed face", "PM", 6},
                      {"ZapfDingbats in its built-in encoding", "PM", 0},
                      {"ZapfDingbats through glyph names in /Differences", "PM", 0},
                      {"ZapfDingbats asking for WinAnsiEncoding (poppler draws nothing)", "M", 0},
                      {"ZapfDingbats brackets at 128-141 (poppler draws nothing)", "M", 0}};
  const auto doc = open(fixture_path());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page].what);
    pdfi::RenderInfo info;
    const Rgb ours = mupdf_compare::render_ours(*doc, page, kDpi, &info);
    EXPECT_EQ(info.glyphs_missing, kCases[page].missing);
    const Rgb poppler = block_psnr::pdftoppm_page(fixture_path(), dir_, page, kDpi);
    const Rgb mupdf = mupdf_compare::mutool_page(fixture_path(), dir_, page, kDpi);
    expect_like_referees(ours, poppler, mupdf, Region{});
    for (const char* r = kCases[page].same; *r; ++r) {
      const double same = ink_mean(ours, *r == 'P' ? poppler : mupdf, Region{});
      EXPECT_GE(same, kSameFaceBar) << "ink blocks against " << (*r == 'P' ? "pdftoppm" : "mutool");
    }
  }
}

// Non-whitespace characters of a page as pdftotext reads them; -1 when it fails.
int text_characters(const std::string& pdf, int page, const std::string& dir) {
  const std::string out = dir + "/text.txt";
  const std::string cmd = "pdftotext -enc UTF-8 -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
                          " '" + pdf + "' '" + out + "' > /dev/null 2>&1";
  std::string text;
  if (std::system(cmd.c_str()) != 0 || !testshell::read_file(out, &text)) return -1;
  int n = 0;
  for (unsigned char c : text)
    if (c > 0x20 && (c & 0xC0) != 0x80) ++n;  // one per UTF-8 lead byte
  return n;
}

// A Japanese form whose Ryumin-Light has no program: every character is drawn, in the Noto CJK
// face of its collection.
TEST_F(UnembeddedFonts, CorpusJapaneseFontWithoutItsProgram) {
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("pdftotext");
  const std::string pdf = testcorpus::corpus_path("pdfjs/issue13343.pdf");
  constexpr int kPage = 1, kDpi = 144;
  const auto doc = open(pdf);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const Rgb ours = mupdf_compare::render_ours(*doc, kPage, kDpi, &info);
  EXPECT_EQ(info.glyphs_missing, 0);
  const int chars = text_characters(pdf, kPage, dir_);
  ASSERT_GT(chars, 0);
  EXPECT_GE(info.glyphs_drawn + info.glyphs_fallback, chars);
  expect_like_referees(ours, block_psnr::pdftoppm_page(pdf, dir_, kPage, kDpi),
                       mupdf_compare::mutool_page(pdf, dir_, kPage, kDpi), Region{});
}

// The ZapfDingbats test page of the XSL suite: its three columns of dingbats, each against
// both referees (the names beside them are Helvetica and Courier, scored elsewhere).
TEST_F(UnembeddedFonts, CorpusZapfDingbatsColumns) {
  VELO_REQUIRE_CORPUS();
  const std::string pdf = testcorpus::corpus_path("pdfjs/ZapfDingbats.pdf");
  constexpr int kDpi = 144, s = kDpi / 72;
  const auto doc = open(pdf);
  ASSERT_TRUE(doc);
  for (int page = 0; page < 2; ++page) {
    pdfi::RenderInfo info;
    const Rgb ours = mupdf_compare::render_ours(*doc, page, kDpi, &info);
    EXPECT_EQ(info.glyphs_missing, 0);
    const Rgb poppler = block_psnr::pdftoppm_page(pdf, dir_, page, kDpi);
    const Rgb mupdf = mupdf_compare::mutool_page(pdf, dir_, page, kDpi);
    // In points: the dingbat of each entry sits left of its name.
    for (const Region column : {Region{58, 50, 78, 665}, Region{218, 50, 238, 665}, Region{380, 50, 402, 665}}) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + " column at " + std::to_string(column.x0) + " pt");
      expect_like_referees(ours, poppler, mupdf,
                           Region{column.x0 * s, column.y0 * s, column.x1 * s, column.y1 * s});
    }
    if (page == 1) {
      // The ornamental brackets a85 ... a96 at codes 128-141, which poppler leaves out.
      const Region brackets{218 * s, 52 * s, 238 * s, 140 * s};
      EXPECT_GE(ink_mean(ours, mupdf, brackets), kSameFaceBar);
    }
  }
}

}  // namespace unembedded_fonts_test

namespace unembedded_fonts_test {

// A standard font without /Widths whose /Differences send a code to /.notdef: the code advances
// by the descriptor's /MissingWidth and every other code by its own glyph, as poppler places
// them. MuPDF draws the code's standard glyph (B) at its own width instead, so it is a referee
// only for the text before the code. Before, every code advanced by the missing width.
TEST(UnembeddedStandardFont, NotdefCodeAdvancesByTheMissingWidth) {
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  interp_test::PdfSpec spec;
  spec.media_box = "[0 0 160 30]";
  spec.resources = "<< /Font << /F 5 0 R >> >>";
  spec.content = "BT /F 14 Tf 5 10 Td (ABCDAB) Tj ET";
  spec.objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [66 /.notdef] >> "
                  "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /MissingWidth 500 "
                  "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >> >>"};
  const std::string bytes = interp_test::make_pdf(spec);
  const std::string dir = mupdf_compare::temp_dir("velo-notdef-width");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/notdef.pdf";
  {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  constexpr int kDpi = 144;
  const Rgb ours = mupdf_compare::render_ours(*doc, 0, kDpi);
  const Rgb poppler = block_psnr::pdftoppm_page(path, dir, 0, kDpi);
  const Rgb mupdf = mupdf_compare::mutool_page(path, dir, 0, kDpi);
  ASSERT_TRUE(ours.ok() && poppler.ok() && mupdf.ok());
  // The line, and the "A" before the /.notdef code.
  EXPECT_GT(ink_mean(ours, poppler, Region{0, 0, 320, 60}), kSameFaceBar);
  EXPECT_GT(ink_mean(ours, mupdf, Region{0, 0, 36, 60}), kSameFaceBar);
  mupdf_compare::remove_dir(dir);
}

}  // namespace unembedded_fonts_test
