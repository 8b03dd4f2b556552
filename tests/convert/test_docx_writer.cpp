// Page text as WordprocessingML: paragraphs, runs, headings, escaping and the page step.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/pdf_builder.h"
#include "convert/docx.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"

namespace {

// Input for one line of hand_model. The style is an index into the model's style table and may
// point outside it.
struct LineSpec {
  std::string text;
  double size = 10;
  std::uint32_t style = 0;
};

// One glyph per byte, set edge to edge, one run per line; lines 30 points apart, so that lines
// never continue each other.
velo::PageTextModel hand_model(const std::vector<LineSpec>& lines, const std::vector<std::pair<int, int>>& blocks,
                               std::vector<pdft::TextStyle> styles = {pdft::TextStyle{}}) {
  velo::PageTextModel m;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // Baselines run down the page: 700, 670, 640 and so on.
    const double y = 700 - 30.0 * double(l);
    velo::TextRun run;
    run.x = 20;
    run.y = y;
    run.size = lines[l].size;
    m.runs.push_back(run);
    velo::TextLine line;
    line.first = m.glyphs.size();
    for (std::size_t k = 0; k < lines[l].text.size(); ++k) {
      velo::TextGlyph g;
      // Half the size as both width and advance puts each glyph's left edge on the right edge of
      // the one before, so no gap suggests a space that the text does not have.
      g.width = g.advance = lines[l].size * 0.5;
      g.x = 20 + double(k) * g.width;
      g.y = y;
      g.size = lines[l].size;
      // A multi-byte character is spread over several glyphs, one byte each, so what the writer
      // does to such characters has to work on the joined text.
      g.text = std::string(1, lines[l].text[k]);
      // Line and run share an index because one run is pushed per line.
      g.run = l;
      g.style = lines[l].style;
      m.glyphs.push_back(g);
    }
    // The last index is inclusive, so a line needs at least one byte of text; a blank line is
    // given as spaces.
    line.last = m.glyphs.size() - 1;
    line.maxSize = lines[l].size;
    line.baseline = y;
    m.lines.push_back(line);
  }
  // Pairs are first and last line, both inclusive. They are not checked against the lines, which
  // lets a test name lines that do not exist.
  for (auto [a, b] : blocks) m.blocks.push_back({std::uint64_t(a), std::uint64_t(b)});
  m.styles = std::move(styles);
  return m;
}

// Body and stats are passed beside the writer, so the writer's own body and counts are not what
// these tests read. Without a stats argument the counts are dropped.
std::string paragraphs_of(const velo::PageTextModel& m, bool headings, velo::DocxStats* stats = nullptr) {
  velo::DocxWriter w;
  w.detectHeadings = headings;
  velo::DocxStats local;
  std::string body;
  velo::docx_write_paragraphs(m, w, body, stats ? *stats : local);
  return body;
}

std::size_t count_of(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The default fill is black, for which no colour is written; runs made without a colour therefore
// show no w:color element.
pdft::TextStyle style(const std::string& font, double r = 0, double g = 0, double b = 0) {
  pdft::TextStyle s;
  s.base_font = font;
  s.fill.kind = pdfc::CsSpace::DeviceRGB;
  s.fill.comps = {r, g, b};
  return s;
}

}  // namespace

TEST(DocxWriter, BlocksBecomeParagraphsOfCollapsedText) {
  // Two lines of one block join with one space; leading, repeated and trailing spaces go.
  velo::DocxStats stats;
  const std::string body =
      paragraphs_of(hand_model({{"  Hello   world "}, {"next line"}, {"    "}, {"x"}}, {{0, 1}, {2, 2}, {3, 3}}), false,
                    &stats);
  EXPECT_EQ(body,
            std::string("<w:p><w:r><w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">Hello "
                "world next line</w:t></w:r></w:p><w:p><w:r><w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>"
                "<w:t xml:space=\"preserve\">x</w:t></w:r></w:p>"));
  // Three blocks give two paragraphs, since the one of spaces is dropped. The words are four in
  // the first and one in the second.
  EXPECT_EQ(stats.paragraphs, 2);
  EXPECT_EQ(stats.words, 5);

  // A page whose blocks are all blank writes nothing.
  std::string none;
  velo::DocxWriter w;
  EXPECT_FALSE(velo::docx_write_paragraphs(hand_model({{"   "}}, {{0, 0}}), w, none, stats));
  EXPECT_TRUE(none.empty());
  // Blocks naming lines or glyphs that do not exist are skipped.
  velo::PageTextModel broken = hand_model({{"ab"}}, {{0, 5}, {0, 0}});
  EXPECT_EQ(count_of(paragraphs_of(broken, false), "<w:p>"), 1u);
}

// The literals are split after some escapes because a hex escape runs on through hex digits:
// "\x83cult" would take the "c" into the number.
TEST(DocxWriter, LigaturesAreWrittenAsTheirLetters) {
  // U+FB00..U+FB06 as typeset; the runs carry the letters, so Word's search finds the words.
  const std::string typeset = "di\xEF\xAC\x83" "cult \xEF\xAC\x80 \xEF\xAC\x81 \xEF\xAC\x82 \xEF\xAC\x84 "
                              "\xEF\xAC\x85 \xEF\xAC\x86 \xEF\xAC\x87";
  const std::string body = paragraphs_of(hand_model({{typeset}}, {{0, 0}}), false);
  // U+FB05 and U+FB06 both become "st". U+FB07 lies just past the range and keeps its three bytes.
  EXPECT_NE(body.find(">difficult ff fi fl ffl st st \xEF\xAC\x87<"), std::string::npos) << body;
}

TEST(DocxWriter, RunsMergeWhileTheirFormattingHolds) {
  const std::vector<pdft::TextStyle> styles = {style("ABCDEF+Helvetica-BoldOblique"), style("Times-Roman", 1, 0, 0)};
  velo::PageTextModel m = hand_model({{"ab", 10, 0}, {"cd", 10, 1}}, {{0, 1}}, styles);
  // The glyphs are a, b, c, d in one list, so index 3 is the second glyph of line two. The styles
  // now read 0, 0, 1, 0 and give three runs: the last has the formatting of the first but is not
  // next to it. The space joining the lines goes to the run that follows it, hence " c".
  m.glyphs[3].style = 0;  // "d" back in the first style
  EXPECT_EQ(paragraphs_of(m, false),
            "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\" w:cs=\"Helvetica\"/><w:b/><w:bCs/>"
            "<w:i/><w:iCs/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">ab"
            "</w:t></w:r><w:r><w:rPr><w:rFonts w:ascii=\"Times\" w:hAnsi=\"Times\" w:cs=\"Times\"/><w:sz w:val=\"20\"/>"
            "<w:szCs w:val=\"20\"/><w:color w:val=\"FF0000\"/></w:rPr><w:t xml:space=\"preserve\"> c</w:t></w:r><w:r>"
            "<w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\" w:cs=\"Helvetica\"/><w:b/><w:bCs/><w:i/>"
            "<w:iCs/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">d</w:t></w:r></w:p>");
}

TEST(DocxWriter, ShortLargeBlocksBecomeHeadingsAgainstThePagesBodySize) {
  std::vector<LineSpec> lines = {{"Title", 14}, {"Sub", 12}, {"a", 20}, {"b", 20}, {"c", 20}, {"d", 20}};
  std::vector<std::pair<int, int>> blocks = {{0, 0}, {1, 1}, {2, 5}};
  // Seven is just enough. The 13 line sizes sort to seven of 10, then 12, 14 and four of 20, and
  // the upper median at index 6 is 10. With six body lines there would be 12 sizes and index 6
  // would be 12.
  for (int i = 0; i < 7; ++i) {
    lines.push_back({"body text", 10});
    blocks.push_back({int(lines.size()) - 1, int(lines.size()) - 1});
  }
  const velo::PageTextModel m = hand_model(lines, blocks);
  EXPECT_EQ(velo::docx_body_text_size(m), 10);
  velo::DocxStats stats;
  const std::string body = paragraphs_of(m, true, &stats);
  EXPECT_NE(body.find("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r>"), std::string::npos);
  // Together these three comparisons pin the order Heading1, Title, Heading2, Sub: 14 against a
  // body size of 10 gives level 1, and 12 gives level 2.
  EXPECT_LT(body.find("Heading1"), body.find("Title"));
  EXPECT_LT(body.find("Heading2"), body.find(">Sub<"));
  EXPECT_GT(body.find("Heading2"), body.find("Title"));
  EXPECT_EQ(stats.headings, 2);
  // At 20 points that block is twice the body size, so its length alone keeps it from being a
  // heading.
  EXPECT_EQ(count_of(body, "pStyle"), 2u);  // the four-line block stays a paragraph

  velo::DocxStats off;
  EXPECT_EQ(paragraphs_of(m, false, &off).find("pStyle"), std::string::npos);
  EXPECT_EQ(off.headings, 0);
}

TEST(DocxWriter, BodyTextSizeIsTheUpperMedianOfPositiveLineSizes) {
  velo::PageTextModel m;
  EXPECT_EQ(velo::docx_body_text_size(m), 0);
  for (double s : {12.0, 10.0, 0.0, -3.0}) {
    velo::TextLine l;
    l.maxSize = s;
    m.lines.push_back(l);
  }
  // The positive sizes sort to 10, 12 and the upper of the two middle ones is 12. Had 0 and -3
  // counted, the list -3, 0, 10, 12 would give 10.
  EXPECT_EQ(velo::docx_body_text_size(m), 12);
}

TEST(DocxWriter, RunStyleFromFontNameWeightAndSize) {
  // The family is the name without its subset prefix and without the style after a hyphen or
  // comma. A prefix needs capitals and a name after it, so "abcdef+" and a bare "ABCDEF+" stay,
  // and a leading hyphen does not cut because nothing would be left. Bold comes from the name or
  // the weight: "Minion-Regular" at 700 is bold. "It" alone does not make italic.
  struct Case {
    std::string font;
    std::int32_t weight;
    double size;
    const char* family;
    bool bold, italic;
    // Twice the size, rounded: 10.25 gives 20.5 and so 21. A huge size stops at 3276, while 0.4
    // gives 0 and not the 1 that rounding 0.8 would.
    std::int32_t half_points;
  } cases[] = {
      {"ABCDEF+Helvetica-BoldOblique", 400, 10, "Helvetica", true, true, 20},
      {"Arial,Black", 400, 10.25, "Arial", true, false, 21},
      {"MyriadPro-SemiboldIt", 400, 0.4, "MyriadPro", true, false, 0},
      {"Minion-Regular", 700, 2000, "Minion", true, false, 3276},
      {"-Dash", 400, 9, "-Dash", false, false, 18},
      {"ABCDEF+", 400, 9, "ABCDEF+", false, false, 18},
      {"abcdef+Times-Oblique", 400, 9, "abcdef+Times", false, true, 18},
  };
  for (const Case& c : cases) {
    velo::PageTextModel m = hand_model({{"x", c.size}}, {{0, 0}}, {style(c.font)});
    m.styles[0].weight = c.weight;
    const velo::DocxRun run = velo::docx_run_style(m, 0);
    EXPECT_EQ(run.font, c.family) << c.font;
    EXPECT_EQ(run.bold, c.bold) << c.font;
    EXPECT_EQ(run.italic, c.italic) << c.font;
    EXPECT_EQ(run.size, c.half_points) << c.font;
    EXPECT_TRUE(run.text.empty());
  }
  // A style index outside the table reads as the default style.
  velo::PageTextModel m = hand_model({{"x"}}, {{0, 0}}, {});
  // The empty braces replace the helper's default table of one style, so even index 0 is outside
  // it.
  EXPECT_EQ(velo::docx_run_style(m, 0).font, "");
  EXPECT_FALSE(velo::docx_run_style(m, 0).bold);
}

TEST(DocxWriter, PaintColoursAsHexOrNone) {
  using K = pdfc::CsSpace;
  // An empty hex means no colour is written, which covers black, a component count that does not
  // fit and the spaces not converted. Components are clamped to 0..1. For CMYK, black is added to
  // each ink: {0.5, 0, 0, 0.25} gives red 1 - 0.75 = 0.25, or 40, where multiplying would give 60.
  // ICCBased goes by its count: three as RGB, one as grey.
  struct Case {
    K kind;
    std::vector<double> comps;
    const char* hex;
  } cases[] = {
      {K::DeviceGray, {0.5}, "808080"}, {K::DeviceGray, {-0.5}, ""},     {K::CalGray, {1}, "FFFFFF"},
      {K::DeviceRGB, {0, 0, 0}, ""},   {K::DeviceRGB, {1.5, 0.5, 0}, "FF8000"}, {K::DeviceRGB, {1, 0}, ""},
      {K::DeviceCMYK, {0, 0, 0, 1}, ""}, {K::DeviceCMYK, {1, 0, 0, 0}, "00FFFF"}, {K::DeviceCMYK, {0.5, 0, 0, 0.25}, "40BFBF"},
      {K::ICCBased, {0, 0, 1}, "0000FF"}, {K::ICCBased, {0.2}, "333333"}, {K::ICCBased, {0, 0}, ""},
      {K::Lab, {50, 20, 20}, ""},        {K::Separation, {1}, ""},          {K::DeviceN, {1, 1}, ""},
  };
  for (const Case& c : cases) {
    pdfc::Paint p;
    p.kind = c.kind;
    p.comps = c.comps;
    EXPECT_EQ(velo::docx_paint_hex(p), c.hex) << int(c.kind) << " " << c.comps.size();
  }
}

TEST(DocxWriter, RunPropertiesOnlyWhenThereAreAny) {
  std::string out;
  velo::docx_run_properties(out, velo::DocxRun{});
  EXPECT_EQ(out, "");
  velo::DocxRun negative;
  negative.size = -4;
  velo::docx_run_properties(out, negative);
  EXPECT_EQ(out, "<w:rPr></w:rPr>");  // a size, though not one to write
  // Cleared so that the next comparison sees the output of one call.
  out.clear();
  negative.italic = true;
  velo::docx_run_properties(out, negative);
  EXPECT_EQ(out, "<w:rPr><w:i/><w:iCs/></w:rPr>");
  out.clear();
  velo::DocxRun named;
  // The name lands inside a quoted attribute, so a bare quote would end the value early.
  named.font = "A&B \"Sans\"";
  velo::docx_run_properties(out, named);
  EXPECT_EQ(out, "<w:rPr><w:rFonts w:ascii=\"A&amp;B &quot;Sans&quot;\" w:hAnsi=\"A&amp;B &quot;Sans&quot;\" "
                 "w:cs=\"A&amp;B &quot;Sans&quot;\"/></w:rPr>");
}

TEST(DocxWriter, XmlEscapeKeepsEveryPartWellFormed) {
  // Characters that XML forbids are dropped, while malformed bytes each become U+FFFD: the cut
  // two-byte sequence yields two of them, and the "(" after a lone lead byte survives. The
  // control-character case passes its length of 10 because the text holds a zero byte, at which a
  // plain literal would stop.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
      {std::string("a\fb\x01\0c\td\r\n", 10), "abc\td\r\n"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},             // U+FFFE and U+FFFF
      {"x\xED\xA0\x80y\xED\xBF\xBFz", "xyz"},             // encoded surrogates
      {"\xC3(", "\xEF\xBF\xBD("},                         // lead byte without its continuation
      {"a\x80" "b\xFF", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // stray bytes
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                   // a real U+FFFD stays one
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // a cut sequence at the end
  };
  for (const Case& c : cases) EXPECT_EQ(velo::xml_escape(c.in), c.out) << c.in;
}

TEST(DocxWriter, WordsNeedALetterDigitOrNonAsciiByte) {
  // Text splits at whitespace, and a piece counts if it holds one such byte. "3.14 %" has two
  // pieces but "%" does not qualify, so the count is 1; "a-b" is a single piece.
  struct Case {
    const char* text;
    std::int32_t words;
  } cases[] = {{"", 0}, {"hello world", 2}, {"-- !! ...", 0}, {"a-b", 1}, {"\xC3\xA9t\xC3\xA9", 1},
               {"  x\t y\r\nz ", 3}, {"3.14 %", 1}};
  for (const Case& c : cases) EXPECT_EQ(velo::docx_word_count(c.text), c.words) << c.text;
}

namespace {

std::string with_info(std::string pdf, const std::string& info_object_ref) {
  // The text searched for must be present, as nothing checks the result. It is 11 characters long,
  // so the entry goes in directly after it; rfind takes the last occurrence.
  const std::size_t at = pdf.rfind("/Root 1 0 R");
  pdf.insert(at + 11, " /Info " + info_object_ref);
  return pdf;
}

const char* kHelv = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

}  // namespace

TEST(DocxWriter, PageStepBreaksBetweenPagesAndCountsWhatItSkips) {
  const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream";
  // Objects 3 to 8 are the pages and their contents: the information dictionary is object 9,
  // the image object 10.
  std::string pdf = testpdf::pages_pdf({kHelv, "<< /XObject << /Im1 10 0 R >> >>", kHelv},
                           {"BT /F1 12 Tf 72 700 Td (First page) Tj ET",
                            "q 10 0 0 10 0 0 cm /Im1 Do Q q BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q",
                            "BT /F1 12 Tf 72 700 Td (Third page) Tj ET"},
                           {"<< /Title (Tom & Jerry <3>) >>", image});
  pdf = with_info(pdf, "9 0 R");
  pdfm::Doc doc;
  pdfm::OpenResult opened;
  doc.open(&opened, pdf, "");
  ASSERT_TRUE(opened.ok) << opened.message;

  velo::DocxWriter w;
  // Indexes outside the document are ignored without using up the first-page state, so the first
  // real page still gets no break before it.
  velo::docx_write_page(w, doc, -1);
  velo::docx_write_page(w, doc, 99);
  EXPECT_EQ(w.stats.pages, 0);
  EXPECT_TRUE(w.firstPage);
  // The writer takes a page's index in the model, and page_order turns a position in the document
  // into that index.
  for (int p = 0; p < 3; ++p) velo::docx_write_page(w, doc, doc.model.page_order[std::size_t(p)]);
  EXPECT_EQ(w.stats.pages, 3);
  // The second page has images but no text. It counts as a page and as an empty one, and its two
  // images are the XObject and the inline one.
  EXPECT_EQ(w.stats.emptyPages, 1);
  EXPECT_EQ(w.stats.paragraphs, 2);
  EXPECT_EQ(w.stats.words, 4);
  EXPECT_EQ(w.stats.images, 2);
  // Taken from the information dictionary and stored escaped, the form in which the package
  // expects it.
  EXPECT_EQ(w.title, "Tom &amp; Jerry &lt;3&gt;");
  EXPECT_TRUE(w.pageSizeKnown);
  EXPECT_EQ(w.pageWidth, 612);
  const std::string brk = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  EXPECT_EQ(w.body.find("<w:p>"), 0u);  // no break before the first page
  // Three pages need two breaks; a third would mean one before the first page or after the last.
  EXPECT_EQ(count_of(w.body, brk), 2u);
  // The page without text leaves an empty paragraph between its two breaks, so it keeps its place
  // in the output.
  EXPECT_NE(w.body.find(brk + "<w:p/>" + brk), std::string::npos);
  EXPECT_LT(w.body.find("First page"), w.body.find("Third page"));
}
