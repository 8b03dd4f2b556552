#include <gtest/gtest.h>

#include <string>

#include "pdf/text/page_text.h"
#include "pdf/text/page_text_model.h"
#include "tests/pdf/text/text_pdf_builder.h"

namespace {

using texttest::kHelv;
const char* kTimes = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Bold /Encoding /WinAnsiEncoding >>";
const char* kTwoFontsRes = "<< /Font << /F1 5 0 R /F2 6 0 R >> >>";

velo::PageTextModel model_of(const std::string& content) {
  pdfm::Doc doc;
  EXPECT_TRUE(texttest::open_bytes(doc, texttest::one_page_pdf(kTwoFontsRes, content, {kHelv, kTimes})));
  return velo::build_page_text_model(doc, 0);
}

std::string model_text(const velo::PageTextModel& m) {
  return m.glyphs.empty() ? std::string() : velo::text_of_range(m, 0, m.glyphs.size() - 1);
}

TEST(PageTextModel, BadIndexGivesEmptyModelWithTheIndex) {
  pdfm::Doc doc;
  ASSERT_TRUE(texttest::open_bytes(doc, texttest::one_page_pdf(kTwoFontsRes, "BT /F1 10 Tf (x) Tj ET", {kHelv, kTimes})));
  for (int page : {-1, 1, 42}) {
    const velo::PageTextModel m = velo::build_page_text_model(doc, page);
    EXPECT_EQ(m.page, page);
    EXPECT_TRUE(m.glyphs.empty());
    EXPECT_TRUE(m.runs.empty());
    EXPECT_EQ(m.lineOf(0), -1);
    EXPECT_EQ(velo::text_of_range(m, 0, 3), "");
    EXPECT_EQ(velo::word_range_at(m, 2), std::make_pair(size_t{0}, size_t{0}));
    EXPECT_FALSE(velo::text_block_at(m, 0).found);
  }
}

TEST(PageTextModel, WordsLinesAndRunText) {
  auto m = model_of("BT /F1 10 Tf 100 700 Td (AB CD) Tj ET");
  ASSERT_EQ(m.glyphs.size(), 5u);
  ASSERT_EQ(m.lines.size(), 1u);
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].text, "AB CD");
  EXPECT_EQ(m.runs[0].oid.rfind("p0/", 0), 0u);
  EXPECT_EQ(velo::word_range_at(m, 0), std::make_pair(size_t{0}, size_t{1}));
  EXPECT_EQ(velo::word_range_at(m, 2), std::make_pair(size_t{2}, size_t{2}));
  EXPECT_EQ(velo::word_range_at(m, 4), std::make_pair(size_t{3}, size_t{4}));
  EXPECT_EQ(velo::line_glyph_range(m, 3), std::make_pair(size_t{0}, size_t{4}));
  EXPECT_EQ(velo::glyph_text_at(m, 3), "C");
  EXPECT_EQ(m.glyphs[1].op, 3);  // the Tj
  EXPECT_EQ(m.glyphs[1].byte, 1);
  EXPECT_NEAR(m.glyphs[0].advance, 6.67, 1e-9);
  EXPECT_NEAR(m.glyphs[4].advance, m.glyphs[4].width, 1e-12);
}

TEST(PageTextModel, PositioningGapsBecomeSpaces) {
  auto m = model_of("BT /F1 10 Tf 100 700 Td [(Hello) -400 (world) -300 (again)] TJ ET");
  EXPECT_EQ(model_text(m), "Hello world again");
  EXPECT_EQ(m.runs.at(0).text, "Hello world again");
  // Tight kerning does not split words.
  m = model_of("BT /F1 10 Tf 100 700 Td [(W) 80 (ater)] TJ ET");
  EXPECT_EQ(model_text(m), "Water");
}

// The word gap of a line of more than three gaps splits them into letter and word gaps.
TEST(PageTextModel, WordGapOfALineSplitsItsGapsInTwo) {
  struct Case {
    const char* tj;
    double wordGap;
    const char* text;
  };
  const Case cases[] = {
      {"[(A) -200 (B) -200 (C) -800 (D) -200 (E)]", 5, "ABC DE"},    // (2 + 8) / 2
      {"[(A) -200 (B) -200 (C) -250 (D) -200 (E)]", 2.5, "ABCDE"},   // close gaps: 1.25 of the low one
      {"[(A) -100 (B) -100 (C) -600 (D) -100 (E)]", 0, "ABC DE"},    // letter gaps under 0.15 size
      {"[(A) -200 (B) -200 (C) -800 (D)]", 0, "A B C D"},            // three gaps: 0.15 size alone
  };
  for (const Case& c : cases) {
    const auto m = model_of(std::string("BT /F1 10 Tf 100 700 Td ") + c.tj + " TJ ET");
    ASSERT_EQ(m.lines.size(), 1u) << c.tj;
    EXPECT_NEAR(m.lines[0].wordGap, c.wordGap, 1e-9) << c.tj;
    EXPECT_EQ(model_text(m), c.text) << c.tj;
  }
}

TEST(PageTextModel, FakeBoldDuplicatesAreDropped) {
  auto m = model_of("BT /F1 10 Tf 100 700 Td (Bold) Tj ET BT /F1 10 Tf 100.3 700 Td (Bold) Tj ET "
                    "BT /F1 10 Tf 100 600 Td (Bold) Tj ET");
  EXPECT_EQ(m.glyphs.size(), 8u);
  EXPECT_EQ(model_text(m), "Bold\nBold");
}

// The duplicates are sought among the glyphs near each one, on the sheet and wherever else a page
// draws them: far off it, and spread so wide that its cells are too many to hold each.
TEST(PageTextModel, FakeBoldDuplicatesAreDroppedWhereverThePageDrawsThem) {
  struct Case {
    const char* name;
    const char* before;  // drawn first, elsewhere
    double x, y;
  } cases[] = {
      {"on the sheet", "", 100, 700},
      {"far off it", "", -3e7, 2e7},
      {"spread wide", "BT /F1 10 Tf -4e6 -4e6 Td (x) Tj ET ", 4e6, 4e6},
      {"a line across the sheet and a glyph far off", "BT /F1 10 Tf 9e5 30 Td (x) Tj ET ", 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = [&](double dx, double dy) {
      return std::to_string(c.x + dx) + " " + std::to_string(c.y + dy) + " Td";
    };
    auto m = model_of(std::string(c.before) + "BT /F1 10 Tf " + at(0, 0) + " (Bold) Tj ET BT /F1 10 Tf " +
                      at(0.3, 0) + " (Bold) Tj ET BT /F1 10 Tf " + at(0, -100) + " (Bold) Tj ET");
    const std::size_t others = *c.before ? 1 : 0;
    EXPECT_EQ(m.glyphs.size(), 8u + others);
    std::size_t bs = 0;
    for (const auto& g : m.glyphs) bs += g.text == "B";
    EXPECT_EQ(bs, 2u);
  }
}

TEST(PageTextModel, RotatedTextKeepsItsOwnLine) {
  auto m = model_of("BT /F1 10 Tf 100 700 Td (Across) Tj ET BT /F1 10 Tf 0 1 -1 0 300 700 Tm (Up) Tj ET");
  EXPECT_EQ(model_text(m), "Across\nUp");
  ASSERT_EQ(m.lines.size(), 2u);
  const auto d = velo::run_direction([] {
    pdft::Run r;
    r.has_matrix = true;
    r.matrix = {0.9999996, 1e-7, 0, 1, 0, 0};
    return r;
  }());
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 0.0);
}

TEST(PageTextModel, ColumnsAreReadOneAfterTheOther) {
  std::string c = "BT /F1 16 Tf 72 740 Td (Heading) Tj ET ";
  for (int i = 0; i < 5; ++i) {
    const std::string y = std::to_string(700 - 14 * i);
    c += "BT /F1 10 Tf 330 " + y + " Td (R" + std::to_string(i) + " right text here) Tj ET ";
    c += "BT /F1 10 Tf 72 " + y + " Td (L" + std::to_string(i) + " left text here) Tj ET ";
  }
  auto m = model_of(c);
  std::string order;
  for (const auto& r : m.runs) order += r.text.substr(0, 2) + " ";
  EXPECT_EQ(order, "He L0 L1 L2 L3 L4 R0 R1 R2 R3 R4 ");
}

TEST(PageTextModel, BlocksBreakAtWideGapsAndIndents) {
  std::string c;
  const int ys[] = {700, 686, 672, 658, 628, 614};
  for (int y : ys) c += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (Some words of a line) Tj ET ";
  c += "BT /F1 10 Tf 92 600 Td (Indented line) Tj ET ";
  auto m = model_of(c);
  ASSERT_EQ(m.lines.size(), 7u);
  ASSERT_EQ(m.blocks.size(), 3u);
  EXPECT_EQ(m.blocks[0].lastLine, 3u);
  EXPECT_EQ(m.blocks[1].firstLine, 4u);
  EXPECT_EQ(m.blocks[2].firstLine, 6u);
  const auto info = velo::text_block_at(m, 0);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.firstGlyph, 0u);
}

TEST(PageTextModel, StylesAreSharedPerFontAndFill) {
  auto m = model_of("BT /F1 10 Tf 72 700 Td (a) Tj (b) Tj /F2 10 Tf (c) Tj 1 0 0 rg (d) Tj ET");
  ASSERT_EQ(m.glyphs.size(), 4u);
  ASSERT_EQ(m.styles.size(), 3u);
  EXPECT_EQ(m.glyphs[0].style, m.glyphs[1].style);
  EXPECT_EQ(m.styleOf(m.glyphs[2]).base_font, "ABCDEF+Times-Bold");
  EXPECT_EQ(m.styleOf(m.glyphs[2]).weight, 700);
  EXPECT_EQ(m.styleOf(m.glyphs[3]).fill.kind, pdfc::CsSpace::DeviceRGB);
  EXPECT_EQ(m.styleOf(m.glyphs[0]).font_key, "5_0");
  velo::TextGlyph stray;
  stray.style = 99;
  EXPECT_EQ(m.styleOf(stray).weight, 400);
}

TEST(PageTextModel, GroupsWithoutTextAreSkipped) {
  auto m = model_of("BT /F9 10 Tf (x) Tj ET BT /F1 10 Tf 72 700 Td (y) Tj ET");
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_EQ(m.runs[0].text, "y");
}

TEST(PageTextModel, SubsetPrefix) {
  EXPECT_EQ(velo::strip_subset_prefix("ABCDEF+Times-Roman"), "Times-Roman");
  EXPECT_EQ(velo::strip_subset_prefix("abcdef+Times"), "abcdef+Times");
  EXPECT_EQ(velo::strip_subset_prefix("ABCDEF+"), "ABCDEF+");
  EXPECT_EQ(velo::strip_subset_prefix("ABCDE1+X"), "ABCDE1+X");
  EXPECT_EQ(velo::strip_subset_prefix("Helvetica"), "Helvetica");
}

}  // namespace

namespace {

TEST(PageTextModel, BackwardJumpsSeparateWordsButAccentsDoNot) {
  // A label drawn at the right margin before the text it labels, in one text object.
  auto m = model_of("BT /F1 10 Tf 500 700 Td ([Function]) Tj -400 0 Td (void f) Tj ET");
  EXPECT_EQ(model_text(m), "[Function] void f");
  // An accent placed back over the letter before it stays in the word.
  m = model_of("BT /F1 10 Tf 100 700 Td (caf) Tj 13.34 0 Td (e) Tj 0.5 1 Td (\\264) Tj ET");
  EXPECT_EQ(model_text(m), "cafe\xC2\xB4");
}

}  // namespace

namespace {

TEST(PageTextModel, GlyphsStackedOnOneSpotAreAllKept) {
  // Horizontal scale 0 stacks every glyph on one point; their boxes have no width, so none is
  // a duplicate, and the duplicate search stays bounded however many share the cell.
  std::string s;
  for (int i = 0; i < 40000; ++i) s.push_back(static_cast<char>('a' + i % 26));
  auto m = model_of("BT /F1 10 Tf 0 Tz 100 700 Td (" + s + ") Tj ET");
  EXPECT_EQ(m.glyphs.size(), 40000u);
}

}  // namespace

namespace {

// Helvetica 10 at (100, 700): A and B 6.67 wide, the space 2.78, C and D 7.22; each glyph's band
// runs from 697.5 to 708.5.
TEST(PageTextModel, GlyphAndCaretGlyphUnderAPoint) {
  auto m = model_of("BT /F1 10 Tf 100 700 Td (AB CD) Tj 0 -40 Td (EF) Tj ET");
  ASSERT_EQ(m.lines.size(), 2u);
  struct Case {
    double x, y;
    bool nearest;
    std::int64_t glyph, caretGlyph;
  } cases[] = {
      {101, 702, false, 0, 0},     // on A
      {108, 702, false, 1, 1},     // on B
      {135, 702, false, -1, 4},    // just past the line's end: the caret takes its last glyph
      {145, 702, false, -1, -1},   // more than one size past it
      {145, 702, true, 4, -1},     // nearest: the line's nearest glyph
      {101, 712, false, -1, 0},    // just above the band, within 0.6 of the size
      {101, 720, false, -1, -1},
      {101, 685, true, 0, -1},     // nearest line across: 12.5 below the first, 16.5 above the second
      {101, 675, true, 5, -1},
      {101, 590, true, 5, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.glyphAt(c.x, c.y, c.nearest), c.glyph) << c.x << "," << c.y;
    if (!c.nearest) {
      EXPECT_EQ(m.caretGlyphAt(c.x, c.y), c.caretGlyph) << c.x << "," << c.y;
    }
  }
  // Without lines, a glyph's page box decides, and nearest weighs the vertical distance 1000 times.
  velo::PageTextModel loose = m;
  loose.lines.clear();
  EXPECT_EQ(loose.glyphAt(108, 702, false), 1);
  EXPECT_EQ(loose.glyphAt(300, 702, false), -1);
  EXPECT_EQ(loose.glyphAt(300, 702, true), 4);
  EXPECT_EQ(loose.caretGlyphAt(300, 702), -1);
  EXPECT_EQ(velo::PageTextModel().glyphAt(0, 0, true), -1);
  EXPECT_EQ(velo::PageTextModel().caretGlyphAt(0, 0), -1);
}

}  // namespace
