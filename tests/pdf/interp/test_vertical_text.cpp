// Vertical writing (writing mode 1): fixtures/make_vertical_text.py (vertical_text.pdf) and a
// real CID-keyed CFF font of the corpus shown through Identity-V, drawn against MuPDF and poppler
// block by block on the text, with the page text placed where MuPDF places the glyphs and read
// down the columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "block_psnr.h"
#include "common/corpus.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/text/cid_cmap.h"
#include "pdf/text/page_text.h"
#include "pdf/text/page_text_model.h"

// A named namespace: the folder's tests compile in batches, so file-local names must differ.
namespace verttext {

using mupdf_compare::Rgb;

constexpr int kDpi = 144;
constexpr int kPages = 4;

std::string fixture_path() { return std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/vertical_text.pdf"; }

// The box of the ink (any channel below 160) of either picture, widened by `margin` pixels.
block_psnr::Region ink_region(const Rgb& a, const Rgb& b, int margin = 8) {
  block_psnr::Region r{1 << 30, 1 << 30, -1, -1};
  for (const Rgb* img : {&a, &b})
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        const unsigned char* p = img->at(x, y);
        if (std::min({p[0], p[1], p[2]}) >= 160) continue;
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x + 1);
        r.y1 = std::max(r.y1, y + 1);
      }
  if (r.x1 < 0) return block_psnr::Region{};
  // Blocks start at the region's corner: keep it on the 4-pixel grid of the whole page.
  r.x0 = std::max(0, r.x0 - margin) / 4 * 4;
  r.y0 = std::max(0, r.y0 - margin) / 4 * 4;
  r.x1 += margin;
  r.y1 += margin;
  return r;
}

// A character of MuPDF's structured text: its text and origin in page space (y up).
struct Char {
  std::string c;
  double x = 0, y = 0;
};

std::string attribute(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size(), to = line.find('"', from);
  return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

// The characters `mutool draw -F stext` gives page `page` (counted from 0) of `pdf`.
std::vector<Char> mutool_chars(const std::string& pdf, const std::string& dir, int page, double page_height) {
  const std::string out = dir + "/chars" + std::to_string(page) + ".xml";
  const std::string cmd = "mutool draw -q -F stext -o '" + out + "' '" + pdf + "' " + std::to_string(page + 1) +
                          " > /dev/null 2>&1";
  std::vector<Char> chars;
  if (std::system(cmd.c_str()) != 0) return chars;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<char ") == std::string::npos) continue;
    Char c;
    c.c = attribute(line, "c");
    c.x = std::atof(attribute(line, "x").c_str());
    c.y = page_height - std::atof(attribute(line, "y").c_str());
    chars.push_back(c);
  }
  return chars;
}

struct Drawn {
  block_psnr::Score mupdf, poppler, referees;
};

// Page `page` of the file at `path` (its bytes `bytes`) drawn by us and both referees, scored
// over the box of the ink.
Drawn draw(const std::string& path, const std::string& bytes, int page, const std::string& dir) {
  Drawn d;
  auto doc = interp_test::open_pdf(bytes);
  EXPECT_TRUE(doc);
  if (!doc) return d;
  const Rgb ours = mupdf_compare::render_ours(*doc, page, kDpi);
  const Rgb mu = mupdf_compare::mutool_page(path, dir, page, kDpi);
  const Rgb pp = block_psnr::pdftoppm_page(path, dir, page, kDpi);
  EXPECT_TRUE(ours.ok() && mu.ok() && pp.ok());
  if (!ours.ok() || !mu.ok() || !pp.ok()) return d;
  const block_psnr::Region r = ink_region(ours, mu);
  d.mupdf = block_psnr::score(ours, mu, r);
  d.poppler = block_psnr::score(ours, pp, r);
  d.referees = block_psnr::score(mu, pp, r);
  return d;
}

// Every glyph with text the page text extraction gives sits where MuPDF puts the same character
// (its origin, hanging from the pen by the position vector), and no glyph is left over.
void expect_origins_as_mupdf(const std::string& path, const std::string& bytes, int page, const std::string& dir) {
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  double w = 0, h = 0;
  pdfi::page_display_size(doc->page(page), &w, &h);
  std::vector<Char> theirs = mutool_chars(path, dir, page, h);
  ASSERT_FALSE(theirs.empty());
  // Characters off the page are MuPDF's when their boxes reach the page; only those on it count.
  auto off = [&](double x, double y) { return x < 0 || y < 0 || x > w || y > h; };
  theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                              [&](const Char& c) { return c.c == " " || c.c.empty() || off(c.x, c.y); }),
               theirs.end());
  const pdft::PageText text = pdft::extract_page_text(*doc, page, nullptr);
  std::size_t ours = 0;
  for (const pdft::RunGroup& g : text.groups)
    for (const pdft::Run& r : g.runs)
      for (const pdft::Glyph& gl : r.glyphs) {
        if (gl.text.empty() || gl.text == " " || off(gl.x, gl.y)) continue;
        ++ours;
        auto near = std::find_if(theirs.begin(), theirs.end(), [&](const Char& c) {
          return c.c == gl.text && std::fabs(c.x - gl.x) < 0.05 && std::fabs(c.y - gl.y) < 0.05;
        });
        EXPECT_TRUE(near != theirs.end()) << "'" << gl.text << "' at " << gl.x << ", " << gl.y;
        if (near != theirs.end()) theirs.erase(near);
      }
  EXPECT_GT(ours, 0u);
  EXPECT_TRUE(theirs.empty()) << theirs.size() << " of MuPDF's characters unmatched, the first '"
                              << (theirs.empty() ? "" : theirs[0].c) << "'";
}

// The share of the ink MuPDF draws on page `page` that the page text's glyph boxes cover, and
// the largest box across its column, in sizes.
struct Coverage {
  double covered = 0;
  double widest = 0;
};

Coverage box_coverage(const std::string& path, const velo::PageTextModel& m, int page, const std::string& dir,
                      double page_height) {
  Coverage c;
  const Rgb mu = mupdf_compare::mutool_page(path, dir, page, kDpi);
  EXPECT_TRUE(mu.ok());
  if (!mu.ok()) return c;
  const double k = kDpi / 72.0;
  std::vector<std::array<double, 4>> boxes;
  for (const velo::TextGlyph& g : m.glyphs) {
    boxes.push_back(g.pageBox());
    const auto& b = boxes.back();
    // Across a column (writing down) is x; a glyph's box spans about one size there.
    if (std::fabs(g.dx) < 1e-6 && g.size > 0) c.widest = std::max(c.widest, (b[2] - b[0]) / g.size);
  }
  long ink = 0, in = 0;
  for (int y = 0; y < mu.height; ++y)
    for (int x = 0; x < mu.width; ++x) {
      const unsigned char* p = mu.at(x, y);
      if (std::min({p[0], p[1], p[2]}) >= 128) continue;
      ++ink;
      const double ux = (x + 0.5) / k, uy = page_height - (y + 0.5) / k;
      for (const auto& b : boxes)
        if (ux >= b[0] && ux <= b[2] && uy >= b[1] && uy <= b[3]) {
          ++in;
          break;
        }
    }
  c.covered = ink ? double(in) / double(ink) : 0;
  return c;
}

class VerticalText : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
    if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
    if (!interp_test::have_fonts()) GTEST_SKIP() << "no font manager";
    // The last page names a predefined CMap, read from the installed CMap files (poppler-data).
    const std::string cmap = pdft::cmap_resource_dir() + "/cMap/Adobe-Japan1/UniJIS-UCS2-V";
    if (!std::filesystem::is_regular_file(cmap)) GTEST_SKIP() << "no predefined CMaps: " << cmap << " is missing";
    dir_ = mupdf_compare::temp_dir("velo-vertical");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(mupdf_compare::read_file(fixture_path(), &fixture_));
  }
  void TearDown() override { mupdf_compare::remove_dir(dir_); }

  // cid_cff.pdf of the corpus (an embedded CID-keyed CFF font shown through Identity-H) with its
  // encoding turned to Identity-V, the same length, so the cross-reference table still holds.
  bool turned_corpus_file(std::string* path, std::string* bytes) {
    if (!mupdf_compare::read_file(testcorpus::corpus_path("pdfjs/cid_cff.pdf"), bytes)) return false;
    const std::string h = "/Identity-H", v = "/Identity-V";
    std::size_t at = bytes->find(h), turned = 0;
    for (; at != std::string::npos; at = bytes->find(h, at + v.size()), ++turned) bytes->replace(at, h.size(), v);
    *path = dir_ + "/cid_cff_vertical.pdf";
    std::ofstream(*path, std::ios::binary) << *bytes;
    return turned > 0;
  }

  std::string dir_;
  std::string fixture_;
};

// Each page of the fixture: columns from Tj and TJ (adjustments both ways), character and word
// spacing, horizontal scaling, text rise, a turned text matrix, a text clip, /W2 in both forms
// and /DW2, a one-byte embedded CMap with /WMode 1, and a predefined vertical CMap by name. A
// glyph off its place leaves a block of one picture's ink on the other's white (0 dB); the
// referees' own sub-pixel placing costs a few blocks 5 to 8 dB against poppler.
TEST_F(VerticalText, ColumnsAsBothRefereesDrawThem) {
  for (int page = 0; page < kPages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const Drawn d = draw(fixture_path(), fixture_, page, dir_);
    EXPECT_GT(d.mupdf.blocks, 400);
    EXPECT_GE(d.mupdf.worst, 9.0) << "mean " << d.mupdf.mean << ", referees' worst " << d.referees.worst;
    EXPECT_GE(d.mupdf.mean, 40.0);
    EXPECT_GE(d.poppler.worst, 5.0) << "mean " << d.poppler.mean << ", referees' worst " << d.referees.worst;
    EXPECT_GE(d.poppler.mean, 40.0);
  }
}

// The page text extraction places each glyph at its origin hanging from the pen, as MuPDF's
// structured text does, with every adjustment of the drawing.
TEST_F(VerticalText, GlyphOriginsAsMupdfGivesThem) {
  for (int page = 0; page < kPages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    expect_origins_as_mupdf(fixture_path(), fixture_, page, dir_);
  }
}

// The page's text model reads each column as one line, the columns from right to left, and
// its glyph boxes (what selection and search highlight) cover the drawn glyphs, each about one
// size across its column. They are em boxes: what the fixture's glyphs reach beyond them (a
// descender longer than the font's descent, glyphs widened by horizontal scaling, glyphs drawn
// into each other by character spacing) is the few per cent left out.
TEST_F(VerticalText, PageTextReadsDownTheColumns) {
  auto doc = interp_test::open_pdf(fixture_);
  ASSERT_TRUE(doc);
  struct Case {
    int page;
    const char* text;
  };
  // Page 1 ends with the text clip's column ("TT") below the first column; page 3 shows its
  // spaces and a TJ gap as spaces; page 4's right column is two strings, the second moved by Td.
  const std::vector<Case> cases = {
      {0, "LTF\nFILT\nTFIL\nLTFIL\nL TF I\nLTFI TT"},
      {1, "FFLI\nLTFIL\nIFTL\nLTFIL"},
      {2, "L T F I\nLT FI L\nLT FI"},
      {3, "TLFI\nIFTL\nLTFI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page + 1));
    const velo::PageTextModel m = velo::build_page_text_model(*doc, c.page);
    ASSERT_FALSE(m.glyphs.empty());
    EXPECT_EQ(velo::text_of_range(m, 0, m.glyphs.size() - 1), c.text);
    const Coverage cov = box_coverage(fixture_path(), m, c.page, dir_, 300);
    EXPECT_GE(cov.covered, 0.95);
    EXPECT_LE(cov.widest, 1.2);
    // Selecting an upright column highlights one rectangle from its first glyph to its last.
    for (const velo::TextLine& l : m.lines) {
      if (std::fabs(l.dx) > 1e-6) continue;
      const auto boxes = velo::glyph_range_boxes(m, l.first, l.last);
      ASSERT_EQ(boxes.size(), 1u) << "line from glyph " << l.first;
      const auto top = m.glyphs[l.first].pageBox(), bottom = m.glyphs[l.last].pageBox();
      EXPECT_NEAR(boxes[0][3], top[3], 1e-9);
      EXPECT_NEAR(boxes[0][1], bottom[1], 1e-9);
    }
  }
}

// A real embedded CID-keyed CFF font shown down the page: drawn as both referees draw it, its
// glyph origins where MuPDF puts them, and the column read as one line.
TEST_F(VerticalText, CorpusCidFontTurnedVertical) {
  VELO_REQUIRE_CORPUS();
  std::string path, bytes;
  ASSERT_TRUE(turned_corpus_file(&path, &bytes));
  const Drawn d = draw(path, bytes, 0, dir_);
  EXPECT_GT(d.mupdf.blocks, 400);
  EXPECT_GE(d.mupdf.worst, 9.0) << "mean " << d.mupdf.mean << ", referees' worst " << d.referees.worst;
  EXPECT_GE(d.mupdf.mean, 40.0);
  EXPECT_GE(d.poppler.worst, 5.0) << "mean " << d.poppler.mean << ", referees' worst " << d.referees.worst;
  EXPECT_GE(d.poppler.mean, 40.0);
  expect_origins_as_mupdf(path, bytes, 0, dir_);
  auto doc = interp_test::open_pdf(bytes);
  ASSERT_TRUE(doc);
  const velo::PageTextModel m = velo::build_page_text_model(*doc, 0);
  ASSERT_FALSE(m.glyphs.empty());
  EXPECT_EQ(m.lines.size(), 1u);
  double w = 0, h = 0;
  pdfi::page_display_size(doc->page(0), &w, &h);
  const Coverage cov = box_coverage(path, m, 0, dir_, h);
  EXPECT_GE(cov.covered, 0.98);
  EXPECT_LE(cov.widest, 1.2);
}

}  // namespace verttext
