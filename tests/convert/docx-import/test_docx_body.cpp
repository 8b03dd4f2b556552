// The walk over the main part: runs with their final look, list labels and indents, sections,
// and the parts of a document the import leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/docx-import/docx_body.h"

namespace {

using namespace velo::docx;

// Feeds small WordprocessingML fragments to DocxBodyReader and checks the paragraphs, runs, labels
// and page geometry it leaves behind. Read does the work in its constructor: it parses the
// optional styles and numbering, wraps the fragment in a document element and walks it, so a test
// body only looks at results. para and run build the XML around a text, and the attribute strings
// in the tests carry Word's own units, which the expectations state in points.
const std::string kNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

struct Read {
  DocxStyles styles;
  DocxNumbering numbering;
  std::unique_ptr<DocxBodyReader> reader;

  // Styles and numbering are filled before the reader is made from them, and as earlier members
  // they are destroyed after it. The tree dies with the constructor, so whatever the tests read
  // later must not point into it.
  Read(const std::string& body, const std::string& styles_xml = "", const std::string& numbering_xml = "") {
    // An empty string skips the parse, so the reader then works with default-constructed tables.
    if (!styles_xml.empty()) parse_styles("<w:styles " + kNs + ">" + styles_xml + "</w:styles>", styles);
    if (!numbering_xml.empty()) parse_numbering("<w:numbering " + kNs + ">" + numbering_xml + "</w:numbering>", numbering);
    reader = std::make_unique<DocxBodyReader>(styles, numbering);
    XmlTree tree;
    // An EXPECT, because googletest's fatal assertions cannot be used in a constructor. A
    // malformed fragment is reported here, but the walk still runs.
    EXPECT_EQ(tree.parse("<w:document " + kNs + "><w:body>" + body + "</w:body></w:document>"), XmlStatus::ok);
    reader->walk(tree, tree.first_child(tree.root()), false, false, false);
  }
  const std::vector<DocxParagraph>& paragraphs() const { return reader->paragraphs; }
  // Joins the text of all the paragraph's runs, so the tests that use it do not depend on where
  // runs are split. A wrong index throws from at() instead of reading past the end.
  std::string text(std::size_t i) const {
    std::string s;
    for (const DocxRun& r : reader->paragraphs.at(i).runs) s += r.text;
    return s;
  }
};

std::string para(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
// The text goes into the XML unescaped, so callers must not pass "&" or "<". The xml:space
// attribute is there for spaces at the ends, such as the one in "kept ".
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

TEST(DocxBody, KeepsTextReadsBreaksAndLeavesOutWhatTheImportDoesNot) {
  const Read r(para(run("kept ") + "<w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:del><w:r><w:delText>gone</w:delText>"
                    "<w:t>gone</w:t></w:r></w:del>") +
               para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"column\"/><w:cr/>"
                    "<w:br w:type=\"page\"/></w:r>") +
               para("<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>PAGE</w:instrText><w:t>7</w:t>"
                    "<w:footnoteReference w:id=\"1\"/><w:commentReference w:id=\"1\"/></w:r>") +
               para("<w:r><w:sym w:font=\"Symbol\" w:char=\"F0B7\"/><w:sym w:char=\"2022\"/><w:sym w:char=\"D800\"/>"
                    "<w:sym w:char=\"DFFF\"/><w:sym w:char=\"41\"/><w:sym w:char=\"zz\"/></w:r>") +
               para("<w:r><w:drawing><wp:inline xmlns:wp=\"x\"><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p>"
                    "</w:txbxContent></wp:inline></w:drawing></w:r>") +
               para("<mc:AlternateContent xmlns:mc=\"m\"><mc:Choice><w:r><w:t>chosen</w:t></w:r></mc:Choice>"
                    "<mc:Fallback><w:r><w:t>fallback</w:t></w:r></mc:Fallback></mc:AlternateContent>") +
               para("<m:oMath xmlns:m=\"math\"><m:r><m:t>x=1</m:t></m:r></m:oMath>"));
  // One for each call of para: the paragraph inside the text box does not become an eighth.
  ASSERT_EQ(r.paragraphs().size(), 7u);
  EXPECT_EQ(r.text(0), "kept inserted");
  // The tab gives \t; the plain break, the column break and the carriage return give \n each; the
  // page break gives \f.
  EXPECT_EQ(r.text(1), "a\tb\nc\n\n\f");
  // The field instruction and the two reference marks add nothing, but the field's shown result
  // stays.
  EXPECT_EQ(r.text(2), "7");
  // The char attribute is hexadecimal: 2022 becomes the UTF-8 bytes E2 80 A2 and 41 becomes "A",
  // while "zz" is skipped. The literal is in two parts because "\xA2A" would be read as one longer
  // escape.
  EXPECT_EQ(r.text(3), "\xE2\x80\xA2" "A");  // symbol-font and surrogate code points add nothing
  EXPECT_EQ(r.text(4), "");
  EXPECT_EQ(r.text(5), "chosen");
  EXPECT_EQ(r.text(6), "x=1");
  EXPECT_TRUE(r.reader->saw_embedded);
  EXPECT_FALSE(r.reader->saw_table);
}

TEST(DocxBody, RunsTakeStylesThenCharacterStylesThenDirectProperties) {
  const std::string styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:rFonts w:ascii=\"Georgia\"/></w:rPr>"
      "</w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:jc w:val=\"center\"/>"
      "<w:spacing w:before=\"240\" w:after=\"120\"/></w:pPr><w:rPr><w:i/><w:color w:val=\"336699\"/></w:rPr></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr></w:style>";
  const Read r(para(run("plain")) +
                   para("<w:pPr><w:pStyle w:val=\"Quote\"/><w:rPr><w:b/><w:sz w:val=\"40\"/></w:rPr></w:pPr>" +
                        run("quoted") + "<w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:i w:val=\"0\"/><w:u/><w:strike/>"
                                        "</w:rPr><w:t>strong</w:t></w:r>"),
               styles);
  ASSERT_EQ(r.paragraphs().size(), 2u);
  const DocxRun& plain = r.paragraphs()[0].runs[0];
  EXPECT_EQ(plain.family, "Georgia");
  // w:sz counts half-points, so the 22 of the document defaults is 11 points.
  EXPECT_EQ(plain.size, 11);
  EXPECT_FALSE(plain.bold);
  const DocxParagraph& q = r.paragraphs()[1];
  EXPECT_EQ(q.alignment, 1);
  // Spacing is in twentieths of a point: 240 / 20 = 12 before and 120 / 20 = 6 after.
  EXPECT_EQ(q.before, 12);
  EXPECT_EQ(q.after, 6);
  const DocxRun& quoted = q.runs[0];
  EXPECT_TRUE(quoted.italic);
  EXPECT_FALSE(quoted.bold);  // the paragraph mark's bold formats the mark, not the runs
  // The mark's w:sz of 40 does not reach the run either; it shows up only in q.mark.size as 40 / 2
  // = 20.
  EXPECT_EQ(quoted.size, 11);
  EXPECT_EQ(quoted.colour, "#336699");
  const DocxRun& strong = q.runs[1];
  EXPECT_TRUE(strong.bold);
  // A direct w:i of 0 turns off the italic that the Quote style gave. Without it the run would be
  // italic like its neighbour.
  EXPECT_FALSE(strong.italic);
  EXPECT_TRUE(strong.underline);
  EXPECT_TRUE(strong.strike);
  EXPECT_TRUE(q.mark.bold);
  EXPECT_EQ(q.mark.size, 20);
}

TEST(DocxBody, ListParagraphsTakeLabelsAndIndents) {
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
      "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"o\"/>"
      "</w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>";
  const std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
      "</w:style>";
  // The same list reached directly; the ListNumber style reaches it too, so the tests below can
  // mix both ways in one count.
  const std::string num1 = "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>";
  const Read r(para(num1 + run("one")) + para("<w:pPr><w:pStyle w:val=\"ListNumber\"/></w:pPr>" + run("two")) +
                   para(num1) +
                   para("<w:pPr><w:pStyle w:val=\"ListNumber\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr>" +
                        run("not a list item")) +
                   para("<w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr><w:rPr><w:b/></w:rPr></w:pPr>" + run("bullet")) +
                   para("<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\" w:firstLine=\"100\"/></w:pPr>" + run("plain")),
               styles, numbering);
  const auto& p = r.paragraphs();
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].label, "1.");
  // The indents come from the list level: 720 / 20 = 36 for the text, and the hanging 360 / 20 =
  // 18 pulls the first line back to 36 - 18 = 18.
  EXPECT_EQ(p[0].text_indent, 36);
  EXPECT_EQ(p[0].first_indent, 18);
  EXPECT_EQ(p[1].label, "2.");   // the list comes from the style
  EXPECT_EQ(p[2].label, "3.");   // an empty list paragraph still counts
  EXPECT_EQ(p[3].label, "");     // numId 0 ends the style's list
  EXPECT_EQ(p[4].label, "o");
  // With no indent in the level or the paragraph, a list item gets a text indent of 18 and its
  // first line starts at 0, which leaves room for the label.
  EXPECT_EQ(p[4].text_indent, 18);  // no indents at all
  EXPECT_EQ(p[4].first_indent, 0);
  EXPECT_TRUE(p[4].mark.bold);
  EXPECT_FALSE(p[4].runs[0].bold);
  EXPECT_EQ(p[5].text_indent, 36);
  // hanging and firstLine both apply when both are given; neither replaces the other.
  EXPECT_EQ(p[5].first_indent, 23);  // 36 - 18 + 5
}

TEST(DocxBody, SectionsTablesAndPageBreaks) {
  const Read r("<w:p><w:pPr><w:pageBreakBefore/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1000\" "
               "w:left=\"500\" w:bottom=\"800\" w:right=\"600\"/></w:sectPr></w:pPr><w:r><w:t>first</w:t></w:r></w:p>"
               "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p>"
               "</w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>A2</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B2</w:t>"
               "</w:r></w:p></w:tc></w:tr></w:tbl>"
               "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>"
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"abc\"/><w:pgMar w:top=\"2880\" w:left=\"x\"/></w:sectPr>");
  const auto& p = r.paragraphs();
  ASSERT_EQ(p.size(), 6u);
  EXPECT_FALSE(p[0].page_break_before);  // the first paragraph never breaks
  // Table cells come out as ordinary paragraphs, row by row, between the paragraphs before and
  // after the table.
  EXPECT_EQ(r.text(1) + r.text(2) + r.text(3) + r.text(4), "A1B1A2B2");
  EXPECT_TRUE(p[5].page_break_before);
  EXPECT_TRUE(r.reader->saw_table);
  EXPECT_TRUE(r.reader->has_page_size);  // the first pgSz; the last one did not read
  // 11906 / 20 = 595.3. The later w:pgSz has an unreadable height, so it is dropped whole and its
  // width of 612 is not taken.
  EXPECT_NEAR(r.reader->page_width, 595.3, 0.01);
  EXPECT_EQ(r.reader->margin_top, 144);  // the last pgMar: only its top
  // The last w:pgMar replaces the earlier one as a whole. The first section's 500 would be 25
  // points, but an unreadable left and the missing bottom and right all become 72.
  EXPECT_EQ(r.reader->margin_left, 72);
  EXPECT_EQ(r.reader->margin_bottom, 72);
  EXPECT_EQ(r.reader->margin_right, 72);
}

}  // namespace
