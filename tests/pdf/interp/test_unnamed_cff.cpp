// Embedded bare CFF (Type 1C) fonts whose glyph names give no Unicode value (g1..gN, Cnn): the
// program must still load, every glyph being reached by name or by the program's own encoding.
// Each text region is scored block by block against MuPDF and poppler, so one line drawn in a
// substitute face or left out cannot hide in a page average, and every glyph the page text
// reads must be drawn from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "block_psnr.h"
#include "common/corpus.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/text/page_text.h"

// A named namespace: the folder's tests compile in batches, so file-local names must differ.
namespace unnamedcff {

using block_psnr::Region;
using block_psnr::Score;
using mupdf_compare::Rgb;

struct Scores {
  Score mupdf, poppler, referees;  // ours against each referee, and the referees against each other
};

std::string squeezed(const std::string& s) {
  std::string r;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) r += c;
  return r;
}

class UnnamedCff : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mupdf_compare::tool_exists("mutool") || !mupdf_compare::tool_exists("pdftoppm") ||
        !mupdf_compare::tool_exists("pdftotext"))
      GTEST_SKIP() << "needs mutool, pdftoppm and pdftotext";
    dir_ = mupdf_compare::temp_dir("velo_unnamed_cff");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) mupdf_compare::remove_dir(dir_);
  }

  // Opens `path`; the document stays open for the test.
  pdfm::Doc* open(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(mupdf_compare::read_file(path, &bytes)) << path;
    doc_ = interp_test::open_pdf(bytes);
    EXPECT_TRUE(doc_) << path;
    return doc_.get();
  }

  // Page `page` (from 0) of the open document drawn by us and both referees at `dpi`, scored
  // over `region`; `info` receives our drawing's counters.
  Scores score(const std::string& path, int page, int dpi, Region region, pdfi::RenderInfo* info) {
    Scores s;
    const Rgb ours = mupdf_compare::render_ours(*doc_, page, dpi, info);
    const Rgb mu = mupdf_compare::mutool_page(path, dir_, page, dpi);
    const Rgb pp = block_psnr::pdftoppm_page(path, dir_, page, dpi);
    EXPECT_TRUE(ours.ok() && mu.ok() && pp.ok());
    if (!ours.ok() || !mu.ok() || !pp.ok()) return s;
    EXPECT_EQ(ours.width, mu.width);
    EXPECT_EQ(ours.height, mu.height);
    s.mupdf = block_psnr::score(ours, mu, region);
    s.poppler = block_psnr::score(ours, pp, region);
    s.referees = block_psnr::score(mu, pp, region);
    return s;
  }

  // pdftotext's text of page `page` (from 0), without white space.
  std::string pdftotext(const std::string& path, int page) {
    const std::string out = dir_ + "/text" + std::to_string(page) + ".txt";
    const std::string n = std::to_string(page + 1);
    const std::string cmd = "pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + path + "' '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string t;
    mupdf_compare::read_file(out, &t);
    return squeezed(t);
  }

  std::string dir_;
  std::unique_ptr<pdfm::Doc> doc_;
};

// Ours is no further from each referee than the referees are from each other, give or take
// `slack` dB, in the worst block and on average.
void expect_as_close_as_referees(const Scores& s, double slack) {
  EXPECT_GT(s.mupdf.blocks, 0);
  for (const auto& [who, sc] : {std::pair<const char*, Score>{"mutool", s.mupdf}, {"pdftoppm", s.poppler}}) {
    EXPECT_GE(sc.worst, s.referees.worst - slack) << who << ": worst block " << sc.worst << " dB, referees "
                                                  << s.referees.worst << " dB";
    EXPECT_GE(sc.mean, s.referees.mean - slack) << who << ": mean " << sc.mean << " dB, referees " << s.referees.mean
                                                << " dB";
  }
}

// The fixture's pages: names g1..g26 through /Differences; names C65..C90 through /Differences
// and through the program's own encoding; g-names beside a standard one; g-names in a Type 1
// program, whose converted CFF takes the same route.
TEST_F(UnnamedCff, GlyphsWithoutUnicodeNamesAreDrawnAsTheRefereesDrawThem) {
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/unnamed_cff.pdf";
  ASSERT_TRUE(open(path));
  ASSERT_EQ(doc_->live_page_count(), 4u);
  // Both lines of text: glyph tops 14 pixels above baselines at 50 and 100 pixels down.
  const Region text{0, 32, 400, 104};
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    pdfi::RenderInfo info;
    const Scores s = score(path, page, 72, text, &info);
    // Every edge falls on a whole pixel: the referees agree almost exactly, and so must we.
    EXPECT_GE(s.referees.worst, 30.0);
    expect_as_close_as_referees(s, 3.0);
    EXPECT_EQ(info.fonts_program_unusable, 0);
    EXPECT_EQ(info.fonts_substituted, 0);
    const pdft::PageText t = pdft::extract_page_text(*doc_, page, nullptr);
    EXPECT_EQ(t.glyphs_without_glyph, 0);
    EXPECT_EQ(info.glyphs_drawn, t.glyphs);
    EXPECT_EQ(info.glyphs_missing, 0);
  }
  // The ToUnicode map of the first page gives the page text its letters, as poppler reads them.
  const std::string ours = squeezed(pdft::extract_page_text(*doc_, 0, nullptr).plain_text());
  EXPECT_EQ(ours, "VELOMARKQUIZJOBSWAXPHYNFT");
  EXPECT_EQ(ours, pdftotext(path, 0));
}

// The same pages with each bare CFF program under /FontFile, the key of Type 1 programs: the
// program is read by its bytes, as both referees read it; a Type 1 reading refused it and a
// substitute face was drawn.
TEST_F(UnnamedCff, CffProgramUnderTheType1KeyIsReadByItsBytes) {
  std::string bytes;
  ASSERT_TRUE(mupdf_compare::read_file(std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/unnamed_cff.pdf",
                                       &bytes));
  int renamed = 0;
  for (std::size_t at = bytes.find("/FontFile3"); at != std::string::npos; at = bytes.find("/FontFile3", at)) {
    bytes[at + 9] = ' ';  // same length: the cross-reference table holds
    ++renamed;
  }
  ASSERT_EQ(renamed, 3);
  const std::string path = dir_ + "/fontfile.pdf";
  {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    ASSERT_TRUE(f.good());
  }
  ASSERT_TRUE(open(path));
  const Region text{0, 32, 400, 104};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    pdfi::RenderInfo info;
    const Scores s = score(path, page, 72, text, &info);
    expect_as_close_as_referees(s, 3.0);
    EXPECT_EQ(info.fonts_program_unusable, 0);
    EXPECT_EQ(info.fonts_substituted, 0);
  }
}

// fixtures/make_truetype_cff.py: a symbolic /TrueType font whose program has CFF outlines, its
// codes named through /Differences; the names find their glyphs in the program's charset before
// its character map, as both referees read it. Before, code 72 (named "o") drew the map's H.
TEST_F(UnnamedCff, TrueTypeFontWithCffOutlinesFindsItsGlyphsByName) {
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/truetype_cff.pdf";
  ASSERT_TRUE(open(path));
  pdfi::RenderInfo info;
  // Both lines, 20 pt glyphs on baselines 30 and 60 points down, at 144 dpi.
  const Scores s = score(path, 0, 144, Region{0, 20, 320, 136}, &info);
  expect_as_close_as_referees(s, 3.0);
  EXPECT_EQ(info.fonts_substituted, 0);
  EXPECT_EQ(info.glyphs_missing, 0);
}

// issue4550.pdf page 2: a subset whose glyphs are all named C<code>, reached through
// /Differences; a line of text that the referees draw.
TEST_F(UnnamedCff, Issue4550SecondPageDrawsItsLine) {
  VELO_REQUIRE_CORPUS();
  const std::string path = testcorpus::corpus_path("pdfjs/issue4550.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not in the corpus";
  ASSERT_TRUE(open(path));
  ASSERT_GE(doc_->live_page_count(), 2u);
  pdfi::RenderInfo info;
  // The line "Gary Y Okiiro" on the 200 x 50 page.
  const Scores s = score(path, 1, 72, Region{8, 4, 144, 40}, &info);
  // pdftoppm places one glyph a pixel off MuPDF: its worst block is only about 15 dB from MuPDF's,
  // while a missing line scores below 5 dB in its worst block and some 15 dB lower on average.
  expect_as_close_as_referees(s, 3.0);
  EXPECT_GE(std::max(s.mupdf.worst, s.poppler.worst), 30.0);
  EXPECT_EQ(info.fonts_program_unusable, 0);
  EXPECT_EQ(info.fonts_embedded, 1);
  const pdft::PageText t = pdft::extract_page_text(*doc_, 1, nullptr);
  EXPECT_GT(t.glyphs, 0);
  EXPECT_EQ(info.glyphs_drawn, t.glyphs);
  EXPECT_EQ(info.glyphs_missing, 0);
}

}  // namespace unnamedcff
