// Line and page layout, the SVG page text, and the whole import in memory: its failures, its
// report and its page geometry.
#include <gtest/gtest.h>

#include <string>

#include "convert/docx-import/docx_import.h"
#include "convert/docx-import/docx_layout.h"
#include "convert/docx-import/stored_zip.h"
#include "scene/render/text/text_layout.h"

namespace {

using namespace velo::docx;

// Checks the layout stage by stage: a paragraph's tokens, then lines and pages, then the SVG text,
// and last the whole import of packages zipped in memory. The layout tests build runs and
// paragraphs by hand, so no XML is read before the import tests. They run on a fixture that skips
// without fonts, and they compare with widths from the same measurer or with numbers that no font
// changes. The default page is 612 by 792 points with margins of 72, which leaves 468 by 648 for
// text.
DocxRun text_run(const std::string& text, double size = 12) {
  DocxRun r = make_run(DocxRunProps{}, text);
  r.size = size;
  return r;
}

DocxParagraph paragraph_of(std::vector<DocxRun> runs) {
  DocxParagraph p;
  p.runs = std::move(runs);
  return p;
}

class DocxLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!layout_.ready()) GTEST_SKIP() << "no font manager or shaper";
  }
  LaidOutDocument lay_out(const std::vector<DocxParagraph>& ps, PageGeometry g = {}) {
    return layout_paragraphs(ps, g, measurer_);
  }
  // The width of a text in the default look, from the measurer that the layout uses, so
  // expectations hold with whatever font the machine has.
  double width(const std::string& text, double size = 12) { return measurer_.measure(text_run(text, size), text).width; }
  svgscene::TextLayout layout_;
  // Must stay below layout_: members are initialised in the order they are declared, and this one
  // is built from it.
  TextMeasurer measurer_{layout_};
};

TEST(DocxTokens, SplitRunsIntoWordsSpacesAndBreaks) {
  const DocxParagraph p = paragraph_of({text_run("  ab\rc  d\t"), text_run("e\nf\fg")});
  const auto tokens = tokenize_paragraph(p);
  std::string seen;
  for (const LayoutToken& t : tokens)
    seen += t.is_tab ? "T|" : t.is_line_break ? "L|" : t.is_page_break ? "P|" : (t.is_space ? "s:" : "w:") + t.text + "|";
  // Spaces that stand together make one token, and the end of a run ends a token as well. A
  // carriage return is neither space nor break here, so "ab\rc" stays one word.
  EXPECT_EQ(seen, "s:  |w:ab\rc|s:  |w:d|T|w:e|L|w:f|P|w:g|");
}

TEST(DocxTokens, XmlEscape) {
  // The control character and the line feed each become a space, a tab stays, and the two UTF-8
  // bytes of the accented letter pass through unchanged.
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f\tg\x01h\ni\xC3\xA9"), "a&amp;b&lt;c&gt;d&quot;e&apos;f\tg h i\xC3\xA9");
}

TEST_F(DocxLayout, TabsSnapToTheGridAndLeadingSpacesVanish) {
  // "a" ends before 36: the tab moves to 36; a tab at 36 moves on to 72.
  const LaidOutDocument d = lay_out({paragraph_of({text_run("\t\t   x\n  y a")})});
  ASSERT_EQ(d.pages.size(), 1u);
  ASSERT_EQ(d.pages[0].size(), 2u);
  ASSERT_EQ(d.pages[0][0].pieces.size(), 1u);
  // The first tab goes from 0 to 36 and the second from 36 to 72.
  EXPECT_EQ(d.pages[0][0].pieces[0].x, 72);  // spaces after the leading tabs vanished
  EXPECT_EQ(d.pages[0][1].pieces[0].text, "y");  // and after a line break
  EXPECT_EQ(d.pages[0][1].pieces[0].x, 0);
  // "y", the space and "a". Spaces vanish only at the start of a line, not between words.
  EXPECT_EQ(d.pages[0][1].pieces.size(), 3u);
  DocxParagraph hanging = paragraph_of({text_run("\tz")});
  hanging.text_indent = 36;
  hanging.first_indent = 18;
  const LaidOutDocument h = lay_out({hanging});
  // The line begins at the first indent of 18 and the tab carries it to the text indent of 36.
  EXPECT_EQ(h.pages[0][0].pieces[0].x, 36);  // a tab left of the line start goes to the line start
}

TEST_F(DocxLayout, LongWordsOverflowAndWrappedLinesStartAtTheIndent) {
  // One word far wider than the 468 points of a line, with nowhere to break it.
  const std::string huge(200, 'W');
  PageGeometry g;
  DocxParagraph p = paragraph_of({text_run(huge + " next")});
  const LaidOutDocument d = lay_out({p}, g);
  ASSERT_EQ(d.pages[0].size(), 2u);
  // The word is neither cut nor moved down: it stays on the first line and runs past the content
  // width, and the next word begins a line of its own.
  EXPECT_GT(d.pages[0][0].width, g.content_width);
  EXPECT_EQ(d.pages[0][1].pieces[0].text, "next");
  // Many words wrap to lines no wider than the content.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  DocxParagraph indented = paragraph_of({text_run(words)});
  indented.text_indent = 20;
  indented.first_indent = 50;
  const LaidOutDocument w = lay_out({indented}, g);
  ASSERT_GT(w.pages[0].size(), 3u);
  // The first indent is measured from the content's left edge and is not added to the text indent,
  // which would give 70.
  EXPECT_EQ(w.pages[0][0].pieces[0].x, 50);
  for (std::size_t i = 1; i < w.pages[0].size(); ++i) {
    EXPECT_EQ(w.pages[0][i].pieces[0].x, 20);
    // A wrapped line's width still includes the space at its end, so one space is taken off before
    // comparing with the 468 - 20 = 448 points that are left beside the indent.
    EXPECT_LE(w.pages[0][i].width - width(" "), g.content_width - 20);
  }
}

TEST_F(DocxLayout, AlignmentCountsTrailingSpaces) {
  DocxParagraph c = paragraph_of({text_run("mid  ")});
  c.alignment = 1;
  DocxParagraph r = paragraph_of({text_run("end")});
  r.alignment = 2;
  DocxParagraph j = paragraph_of({text_run("just")});
  j.alignment = 3;
  const LaidOutDocument d = lay_out({c, r, j});
  // The two spaces at the end belong to the line, so "mid" sits a little left of the true centre.
  // Word and spaces are measured apart, as the tokens are, and then added.
  const double line = width("mid") + width("  ");
  EXPECT_NEAR(d.pages[0][0].pieces[0].x, (468 - line) / 2, 1e-9);
  // Positions count from the left margin, so a flush right line ends at 468 = 612 - 72 - 72.
  EXPECT_NEAR(d.pages[0][1].pieces[0].x, 468 - width("end"), 1e-9);
  EXPECT_EQ(d.pages[0][2].pieces[0].x, 0);  // justified text is set flush left
}

TEST_F(DocxLayout, PageBreaksEmptyLinesAndSpacing) {
  // A line without text is as high as an "M" in the paragraph's look; this is the measure for the
  // empty lines below.
  const TextMetrics m = measurer_.measure(text_run(""), "M");
  // The pages come out as "a", an empty line, "b", an empty line, and then "c" with the empty
  // paragraph below it.
  DocxParagraph breaks = paragraph_of({text_run("a\f\fb\f")});
  DocxParagraph empty;
  empty.before = 10;
  empty.after = 4;
  DocxParagraph after_break = paragraph_of({text_run("c")});
  after_break.page_break_before = true;
  const LaidOutDocument d = lay_out({breaks, after_break, empty});
  ASSERT_EQ(d.pages.size(), 5u);
  EXPECT_EQ(d.pages[1].size(), 1u);  // two breaks in a row leave a page of one empty line
  EXPECT_TRUE(d.pages[1][0].pieces.empty());
  EXPECT_NEAR(d.pages[1][0].ascent + d.pages[1][0].descent, m.ascent + m.descent, 1e-9);
  EXPECT_EQ(d.pages[2][0].pieces[0].text, "b");
  // The break ending "b\f" leaves an empty line atop page 4, so "c" breaks to page 5.
  ASSERT_EQ(d.pages[3].size(), 1u);
  EXPECT_TRUE(d.pages[3][0].pieces.empty());
  ASSERT_EQ(d.pages[4].size(), 2u);
  EXPECT_EQ(d.pages[4][0].pieces[0].text, "c");
  const LayoutLine& e = d.pages[4][1];  // the empty paragraph: its spacing, then one M
  // The bottom of the line above, plus the 10 of spacing before, plus the ascent gives the
  // baseline. The 4 of spacing after plays no part, since nothing follows.
  EXPECT_NEAR(e.baseline, d.pages[4][0].baseline + d.pages[4][0].descent + 10 + m.ascent, 1e-9);
  EXPECT_EQ(d.paragraphs, 3);
  EXPECT_EQ(d.runs, 2);
  // Breaks count as bytes of text: "a\f\fb\f" has 5 and "c" has 1.
  EXPECT_EQ(d.text_bytes, 6);
}

TEST_F(DocxLayout, PageBreakBeforeOnAnEmptyPageAddsNone) {
  DocxParagraph first = paragraph_of({text_run("x\f")});
  DocxParagraph second = paragraph_of({text_run("y")});
  second.page_break_before = true;
  const LaidOutDocument d = lay_out({first, second});
  // "x\f" ends with an empty line on page 2, so "y" goes to page 3.
  EXPECT_EQ(d.pages.size(), 3u);
  DocxParagraph lone = paragraph_of({text_run("z")});
  lone.page_break_before = true;
  // Nothing is on the page yet when the first paragraph asks for its break, so no blank page is
  // left in front.
  EXPECT_EQ(lay_out({lone}).pages.size(), 1u);
}

TEST_F(DocxLayout, LinesFillPages) {
  std::vector<DocxParagraph> ps;
  // The page holds 648 points, so 80 lines need only 8.1 points each to overflow it, and 5 of
  // those are spacing.
  for (int i = 0; i < 80; ++i) {
    ps.push_back(paragraph_of({text_run("line")}));
    ps.back().before = 5;
  }
  const LaidOutDocument d = lay_out(ps);
  ASSERT_GT(d.pages.size(), 1u);
  const LayoutLine& top = d.pages[1][0];
  // The top margin plus the ascent, without the 5 points before the paragraph.
  EXPECT_NEAR(top.baseline, 72 + top.ascent, 1e-9);  // a line moved on by the page bottom keeps no spacing
  // The bottom margin begins at 792 - 72 = 720. Descents must stay above it too, not just
  // baselines, and the 1e-9 allows for rounding.
  for (const auto& page : d.pages)
    for (const LayoutLine& l : page) EXPECT_LE(l.baseline + l.descent, 720 + 1e-9);
}

TEST_F(DocxLayout, LabelsTakeTheFirstRunsFontAndTheMarksLook) {
  DocxParagraph p = paragraph_of({text_run("item", 20)});
  p.runs[0].family = "Arial";
  p.label = "1.";
  // A value on the mark comes with its has_ flag, which says that the property was set; both are
  // set here.
  p.mark.has_bold = p.mark.bold = true;
  p.mark.has_colour = true;
  p.mark.colour = "#ff0000";
  p.text_indent = 36;
  p.first_indent = 18;
  const LaidOutDocument d = lay_out({p});
  const auto& pieces = d.pages[0][0].pieces;
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].x, 18);
  // Family and size come from the paragraph's first run, bold and colour from its mark, so the
  // label matches the text beside it and still carries the mark's own look.
  EXPECT_EQ(pieces[0].run->family, "Arial");
  EXPECT_EQ(pieces[0].run->size, 20);
  EXPECT_TRUE(pieces[0].run->bold);
  EXPECT_EQ(pieces[0].run->colour, "#ff0000");
  EXPECT_EQ(pieces[1].x, 36);  // the label ends before the text indent
}

TEST_F(DocxLayout, SvgTextOfTwoPages) {
  DocxRun r = text_run("a&b", 10.5);
  r.family = "A&B";
  r.bold = r.italic = r.underline = r.strike = true;
  const std::vector<DocxParagraph> paragraphs = {paragraph_of({r, text_run("\fz")})};  // lines point into them
  LaidOutDocument d = lay_out(paragraphs);
  std::string body;
  std::vector<svgexport::ExportPage> rects;
  write_svg_pages(d, PageGeometry{}, body, rects);
  ASSERT_EQ(rects.size(), 2u);
  // Pages stand below one another on one canvas with a gap of 16: 792 + 16 = 808.
  EXPECT_EQ(rects[1].y, 808);
  EXPECT_EQ(rects[1].height, 792);
  // The content starts at 0 in the layout; the left margin of 72 is added when the SVG is written.
  EXPECT_NE(body.find(" <text x=\"72\" y=\""), std::string::npos);
  // The family is escaped as an attribute and followed by fallbacks. A fractional size is written
  // with four decimals, while the whole 12 of the next run has none.
  EXPECT_NE(body.find("font-family=\"A&amp;B, Times New Roman, serif\" font-size=\"10.5000\" font-weight=\"bold\" "
                      "font-style=\"italic\" fill=\"#000000\" text-decoration=\"underline line-through\" "
                      "xml:space=\"preserve\">a&amp;b</text>\n"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("font-size=\"12\" fill=\"#000000\" xml:space=\"preserve\">z</text>"), std::string::npos);
  const std::size_t z = body.find(">z<");
  // Searches backwards from the text, so it finds the y of that same element. The 4 skipped below
  // is the length of the attribute's opening.
  const std::size_t y = body.rfind(" y=\"", z);
  ASSERT_NE(y, std::string::npos);
  // The second page's text lies below that page's top edge on the shared canvas, so y does not
  // start again at 0 for each page.
  EXPECT_GT(std::stod(body.substr(y + 4)), 808);
}

std::string package(const std::string& body_xml, const std::string& name = "word/document.xml",
                    std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.insert(extra.begin(), {name, "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                     "<w:body>" + body_xml + "</w:body></w:document>"});
  return docxtest::stored_zip(extra);
}

TEST(DocxImport, FailuresSayWhy) {
  const std::string not_docx = "The system Office reader could not read this document. It is not a Word (.docx) package.";
  std::string deep = "<w:p>";
  // These elements are never closed, yet the expected sentence is about nesting, so the depth has
  // to be noticed before the missing end tags are.
  for (int i = 0; i < 100000; ++i) deep += "<w:r>";
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "The file could not be read."},
      {"just text", not_docx},
      {docxtest::stored_zip({{"word/styles.xml", "<x/>"}}), not_docx},
      {docxtest::stored_zip({{"word/document.xml", ""}}), not_docx},
      {package("<w:p><w:r><w:t>open</w:r></w:p>"),
       "The system Office reader could not read this document. Its main part is not well-formed XML."},
      {package(deep), "The system Office reader could not read this document. Its main part nests deeper than this build reads."},
      {package("<w:sectPr/>"), "The document contains no text or graphics to convert."},
  };
  for (const auto& c : cases) {
    velo::DocxImportReport report;
    // A stale value that a failed import must clear. It has to come back as 0, and the page width
    // as its default of 612.
    report.pages = 99;
    EXPECT_TRUE(velo::docx_to_pdf(c.bytes, &report).empty());
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error, c.error);
    EXPECT_EQ(report.pages, 0);
    EXPECT_EQ(report.page_width, 612);
  }
}

TEST(DocxImport, ReportsGeometryCountsAndApproximations) {
  {
    velo::DocxImportReport report;
    // The part's name is found whatever its letter case.
    const std::string pdf = velo::docx_to_pdf(package("<w:p/>", "WORD/Document.XML"), &report);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    // A single empty paragraph is enough for a page, though it has no runs. Only a body without
    // paragraphs is refused.
    EXPECT_EQ(report.pages, 1);
    EXPECT_EQ(report.paragraphs, 1);
    EXPECT_EQ(report.runs, 0);
    EXPECT_EQ(report.page_width, 612);
    EXPECT_EQ(report.page_height, 792);
    EXPECT_EQ(report.margin_left, 72);
    EXPECT_TRUE(report.approximations.empty());
    EXPECT_TRUE(report.error.empty());
  }
  velo::DocxImportReport report;
  const std::string body =
      "<w:p><w:r><w:drawing/><w:t>a b</w:t><w:tab/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p>"
      "</w:tc></w:tr></w:tbl><w:sectPr><w:pgSz w:w=\"1000\" w:h=\"18000\"/><w:pgMar w:top=\"720\" w:right=\"2880\"/>"
      "</w:sectPr>";
  EXPECT_FALSE(velo::docx_to_pdf(package(body), &report).empty());
  ASSERT_TRUE(report.ok);
  // 1000 / 20 = 50 points is too narrow. The height of 18000 / 20 = 900 is kept all the same.
  EXPECT_EQ(report.page_width, 612);  // a width below 72 points falls back on its own
  EXPECT_EQ(report.page_height, 900);
  EXPECT_EQ(report.margin_top, 36);
  // 2880 / 20 = 144, and the top margin is 720 / 20 = 36 in the same way.
  EXPECT_EQ(report.margin_right, 144);
  EXPECT_EQ(report.paragraphs, 2);
  EXPECT_EQ(report.runs, 3);
  // "a b" gives 3 bytes, the tab 1 and "c" 1.
  EXPECT_EQ(report.text_bytes, 5);
  // Tables are named first although the drawing comes earlier in the document, so the list does
  // not follow the order of the content.
  EXPECT_EQ(report.approximations, (std::vector<std::string>{"tables", "embedded objects"}));
  // The report is optional: a null pointer must still give the PDF.
  EXPECT_FALSE(velo::docx_to_pdf(package(body), nullptr).empty());
}

}  // namespace
