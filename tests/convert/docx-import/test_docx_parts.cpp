// The Word import's XML reader, style part and numbering part, read from small parts written
// here: property readings, style chains and list labels, and the reader's limits.
#include <gtest/gtest.h>

#include <string>

#include "convert/docx-import/docx_numbering.h"
#include "convert/docx-import/docx_styles.h"
#include "convert/docx-import/docx_xml.h"

namespace {

using namespace velo::docx;

// Each helper that builds a part puts this declaration in the root element, so the w: prefix used
// by the fragments below is bound.
const char* kWordNamespace = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Wraps the given children in a w:styles root and hands back the filled table by value. The parse
// reports nothing here: a body that is not well formed shows up as an empty table, as
// BadOrTooDeepPartsLeaveTheTableEmpty checks, and not as an error.
DocxStyles styles_of(const std::string& body) {
  DocxStyles s;
  parse_styles(std::string("<w:styles ") + kWordNamespace + ">" + body + "</w:styles>", s);
  return s;
}

// The run properties of style "S" made of the given rPr children.
DocxRunProps run_props_of(const std::string& rpr) {
  // The table is a temporary, so the properties are returned as a copy and not as a reference into
  // it.
  return styles_of("<w:style w:styleId=\"S\"><w:rPr>" + rpr + "</w:rPr></w:style>").styles["S"].run;
}
// The same path as run_props_of, but through w:pPr into the para member of style "S".
DocxParaProps para_of(const std::string& ppr) {
  return styles_of("<w:style w:styleId=\"S\"><w:pPr>" + ppr + "</w:pPr></w:style>").styles["S"].para;
}

// Well-formed XML exactly depth elements deep: nested(2) gives "<a><a></a></a>". A depth of 0
// gives an empty string, which the reader refuses as malformed.
std::string nested(int depth) {
  std::string x;
  for (int i = 0; i < depth; ++i) x += "<a>";
  for (int i = 0; i < depth; ++i) x += "</a>";
  return x;
}

TEST(DocxXml, LocalNamesAttributesAndJoinedText) {
  XmlTree t;
  // The text of the first t mixes plain characters, an entity reference and a CDATA section. The
  // tree has to join them into one text node, "a&b<c>d", so callers need not collect pieces.
  ASSERT_EQ(t.parse("<x:doc xmlns:x=\"u\" xmlns:y=\"v\"><x:t y:val=\"1\" val=\"2\">a&amp;b<![CDATA[<c>]]>d</x:t><t/>"
                    "</x:doc>"),
            XmlStatus::ok);
  const auto first = t.first_child(t.root());
  EXPECT_EQ(t.name(t.root()), "doc");
  EXPECT_EQ(t.name(first), "t");
  EXPECT_EQ(xml_attr(t, first, "val").value_or(""), "1");  // the first of two with one local name
  const auto text = t.first_child(first);
  // An ASSERT, because the checks below only mean something if this child is a text node.
  ASSERT_FALSE(t.is_element(text));
  EXPECT_EQ(t.text(text), "a&b<c>d");
  EXPECT_EQ(t.next_sibling(text), XmlTree::kNone);
  EXPECT_EQ(t.name(t.next_sibling(first)), "t");
}

// One tree is used for all these parses, so a parse that follows a refused one has to start
// afresh. The "xy" check at the end would show anything left over.
TEST(DocxXml, RefusesDeepNestingBadXmlAndEntityBombs) {
  XmlTree t;
  // The limit is inclusive: a document of kMaxXmlDepth levels is read, and one level more is
  // refused.
  EXPECT_EQ(t.parse(nested(kMaxXmlDepth)), XmlStatus::ok);
  EXPECT_EQ(t.parse(nested(kMaxXmlDepth + 1)), XmlStatus::too_deep);
  EXPECT_EQ(t.parse(nested(100000)), XmlStatus::too_deep);
  EXPECT_EQ(t.parse("<a><b></a>"), XmlStatus::malformed);
  EXPECT_EQ(t.parse(""), XmlStatus::malformed);
  EXPECT_EQ(t.parse("not xml"), XmlStatus::malformed);
  // Entity l0 is a short text and each of l1 to l9 is ten references to the one before, so
  // expanding l9 in full would give 10^9 copies of l0 from a few hundred bytes of input.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i < 10; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
                std::string r;
                // For i = 1 this yields "&l0;" ten times, for i = 9 "&l8;" ten times.
                for (int k = 0; k < 10; ++k) r += "&l" + std::to_string(i - 1) + ";";
                return r;
              }() +
              "\">";
  laughs += "]><d>&l9;</d>";
  EXPECT_EQ(t.parse(laughs), XmlStatus::malformed);
  // An external entity is never fetched: its reference reads as nothing.
  ASSERT_EQ(t.parse("<!DOCTYPE d [<!ENTITY e SYSTEM \"/etc/passwd\">]><d>x&e;y</d>"), XmlStatus::ok);
  std::string all;
  // The text may be split into several nodes around the reference, so the root's children are
  // joined before the comparison.
  for (auto n = t.first_child(t.root()); n != XmlTree::kNone; n = t.next_sibling(n)) all += t.text(n);
  EXPECT_EQ(all, "xy");
}

TEST(DocxXml, NumbersReadLikeStrtodAndAtol) {
  XmlTree t;
  ASSERT_EQ(t.parse("<a v1=\"21\" v2=\"12.5pt\" v3=\"abc\" v4=\"\" v5=\" +3\" v6=\"nan\" v7=\"1e999\"/>"), XmlStatus::ok);
  const auto r = t.root();
  // The fallback -1 is none of the expected values, so an attribute that fails to read cannot pass
  // by accident.
  EXPECT_EQ(attr_number(t, r, "v1").value_or(-1), 21);
  // Text after the number is ignored, as strtod does: "12.5pt" reads as 12.5. With no number at
  // the start, as in v3 and v4, there is no value at all, not a 0.
  EXPECT_EQ(attr_number(t, r, "v2").value_or(-1), 12.5);
  EXPECT_FALSE(attr_number(t, r, "v3"));
  EXPECT_FALSE(attr_number(t, r, "v4"));
  EXPECT_EQ(attr_number(t, r, "v5").value_or(-1), 3);
  EXPECT_FALSE(attr_number(t, r, "v6"));  // non-finite values never reach the layout
  // 1e999 is beyond the range of a double and would become infinity.
  EXPECT_FALSE(attr_number(t, r, "v7"));
  EXPECT_FALSE(attr_number(t, r, "missing"));
  EXPECT_EQ(read_integer("12abc"), 12);
  // Unlike attr_number, read_integer has no empty result: text without digits gives 0, and a value
  // too large is held at INT64_MAX.
  EXPECT_EQ(read_integer("abc"), 0);
  EXPECT_EQ(read_integer(" -7"), -7);
  EXPECT_EQ(read_integer("99999999999999999999999"), INT64_MAX);
}

TEST(DocxStyles, RunPropertiesReadAsWordMeansThem) {
  // w:sz counts half-points, so 21 is 10.5 points.
  EXPECT_EQ(run_props_of("<w:sz w:val=\"21\"/>").size, 10.5);
  EXPECT_FALSE(run_props_of("<w:sz w:val=\"big\"/>").has_size);
  EXPECT_EQ(run_props_of("<w:color w:val=\"FF00aA\"/>").colour, "#ff00aa");
  // Only six hex digits count as a colour. "auto", a three-digit form and non-hex letters leave
  // the property unset.
  for (const char* v : {"auto", "F00", "GG0000"}) EXPECT_FALSE(run_props_of(std::string("<w:color w:val=\"") + v + "\"/>").has_colour) << v;
  // Off is not the same as absent: has_bold is set while bold is false, so a style can state that
  // its text is not bold. The same holds for the underline value "none" below.
  for (const char* v : {"false", "0", "off"}) {
    const DocxRunProps p = run_props_of(std::string("<w:b w:val=\"") + v + "\"/>");
    EXPECT_TRUE(p.has_bold && !p.bold) << v;
  }
  for (const char* b : {"<w:b/>", "<w:b w:val=\"true\"/>", "<w:b w:val=\"1\"/>", "<w:b w:val=\"on\"/>"})
    EXPECT_TRUE(run_props_of(b).bold) << b;
  EXPECT_FALSE(run_props_of("<w:u w:val=\"none\"/>").underline);
  EXPECT_TRUE(run_props_of("<w:u w:val=\"none\"/>").has_underline);
  EXPECT_TRUE(run_props_of("<w:u w:val=\"double\"/>").underline);
  EXPECT_TRUE(run_props_of("<w:i/><w:strike/>").italic);
  EXPECT_TRUE(run_props_of("<w:i/><w:strike/>").strike);
  // An ascii attribute that is present but empty still takes precedence, so hAnsi is not consulted
  // and no family is set. Only when ascii is missing does hAnsi supply the name.
  EXPECT_FALSE(run_props_of("<w:rFonts w:ascii=\"\" w:hAnsi=\"Arial\"/>").has_family);
  EXPECT_EQ(run_props_of("<w:rFonts w:hAnsi=\"Arial\"/>").family, "Arial");
  EXPECT_EQ(run_props_of("<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Arial\"/>").family, "Calibri");
}

TEST(DocxStyles, ParagraphPropertiesReadAsWordMeansThem) {
  const struct {
    const char* jc;
    int alignment;
  } cases[] = {{"center", 1}, {"right", 2}, {"end", 2}, {"both", 3}, {"distribute", 3}, {"left", 0}, {"start", 0}};
  for (const auto& c : cases) EXPECT_EQ(para_of(std::string("<w:jc w:val=\"") + c.jc + "\"/>").alignment, c.alignment) << c.jc;
  // A w:jc without a value counts as a stated left alignment. ChainsDefaultsAndRepeatedIds relies
  // on this when it merges such a paragraph over a centred one.
  const DocxParaProps none = para_of("<w:jc/>");
  EXPECT_TRUE(none.has_alignment);
  EXPECT_EQ(none.alignment, 0);
  // Distances are twentieths of a point: before 240 is 12, start 720 is 36 and hanging 360 is 18.
  // The firstLine value "x" is no number and leaves that property unset. numId and ilvl stand
  // directly under pPr here.
  const DocxParaProps p = para_of("<w:spacing w:before=\"240\" w:line=\"360\"/><w:ind w:start=\"720\" w:hanging=\"360\" "
                                  "w:firstLine=\"x\"/><w:numId w:val=\"4\"/><w:ilvl w:val=\"2\"/><w:pageBreakBefore/>");
  EXPECT_EQ(p.before, 12);
  EXPECT_FALSE(p.has_after);
  EXPECT_EQ(p.left, 36);
  EXPECT_EQ(p.hanging, 18);
  EXPECT_FALSE(p.has_first_line);
  EXPECT_EQ(p.num_id, "4");
  EXPECT_EQ(p.level, 2);
  EXPECT_TRUE(p.page_break_before);
  EXPECT_FALSE(para_of("<w:pageBreakBefore w:val=\"0\"/>").page_break_before);
  // With both names present left wins: 1440 / 20 = 72, where start would have given 36.
  EXPECT_EQ(para_of("<w:ind w:left=\"1440\" w:start=\"720\"/>").left, 72);
}

TEST(DocxStyles, ChainsDefaultsAndRepeatedIds) {
  // The defaults give 11 point Georgia and 8 points after. Heading1 is based on Normal, A and B
  // are based on each other, and the id Twice occurs two times.
  DocxStyles s = styles_of(
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/><w:rFonts w:ascii=\"Georgia\"/></w:rPr></w:rPrDefault>"
      "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"true\" w:styleId=\"NotDefault\"/>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/><w:rPr><w:b/><w:sz w:val=\"32\"/>"
      "</w:rPr></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr></w:style>"
      "<w:style w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style><w:style w:styleId=\"B\"><w:basedOn w:val=\"A\"/></w:style>"
      "<w:style w:styleId=\"Twice\"><w:rPr><w:i/></w:rPr></w:style><w:style w:styleId=\"Twice\"><w:rPr><w:b/></w:rPr></w:style>");
  // Only the value "1" marks the default style here. NotDefault comes first but says "true", and
  // is passed over.
  EXPECT_EQ(s.default_paragraph_style, "Normal");
  const DocxParaProps h = resolve_paragraph_style(s, "Heading1");
  EXPECT_EQ(h.alignment, 1);  // from Normal, its base
  EXPECT_EQ(h.after, 8);      // from the document defaults
  EXPECT_EQ(h.mark.size, 16);  // the style's own size over the defaults' 11
  // mark holds the run properties resolved along the same chain. Neither Heading1 nor Normal names
  // a font, so the defaults' one remains.
  EXPECT_EQ(h.mark.family, "Georgia");
  const DocxRunProps strong = resolve_character_style(s, "Strong");
  EXPECT_TRUE(strong.bold);
  EXPECT_FALSE(strong.has_size);  // a character style alone carries no document defaults
  resolve_paragraph_style(s, "A");  // a cycle ends after twelve styles
  // The later style with a repeated id replaces the earlier one whole; the two are not merged, so
  // the italic is gone.
  EXPECT_FALSE(s.styles["Twice"].run.has_italic);
  EXPECT_TRUE(s.styles["Twice"].run.bold);
  // A direct jc without val still overrides a centred style.
  DocxParaProps merged = h;
  // h is centred through Normal. The merge goes by has_alignment, which a bare w:jc sets, so 0
  // replaces 1.
  merge_paragraph_props(merged, para_of("<w:jc/>"));
  EXPECT_EQ(merged.alignment, 0);
  // With no property set, make_run fills in the family and the size, while the colour stays an
  // empty string.
  const DocxRun plain = make_run(DocxRunProps{}, "x");
  EXPECT_EQ(plain.family, "Times New Roman");
  EXPECT_EQ(plain.size, 12);
  EXPECT_EQ(plain.colour, "");
}

TEST(DocxStyles, BadOrTooDeepPartsLeaveTheTableEmpty) {
  DocxStyles s;
  parse_styles("<w:styles><w:style w:styleId=\"X\">", s);
  EXPECT_TRUE(s.styles.empty());
  // Style X is opened before the deep part begins, yet nothing of it may remain once the parse is
  // refused.
  parse_styles("<styles><style styleId=\"X\">" + nested(2000) + "</style></styles>", s);
  EXPECT_TRUE(s.styles.empty());
}

// A numbering part with abstract definition 1 (decimal "%1." / "%1.%2." / upperLetter),
// instances 1 and 2 on it, and the bullet definitions 2 (U+F0B7), 3 (U+F0A7), 4 (U+F06F), 5 ("-").
DocxNumbering numbering_of(const std::string& extra_levels = "") {
  DocxNumbering n;
  // Each level of definition 1 covers one reading: level 1 has no start, level 2 starts at 0,
  // level 3 has the format none, level 4 has no lvlText and level 5 a numFmt without a value.
  // extra_levels lands inside the same definition, so callers add levels from 6 up.
  std::string x = std::string("<w:numbering ") + kWordNamespace + ">" +
                  "<w:abstractNum w:abstractNumId=\"1\">"
                  "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
                  "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
                  "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.%2.\"/></w:lvl>"
                  "<w:lvl w:ilvl=\"2\"><w:start w:val=\"0\"/><w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"%3)\"/></w:lvl>"
                  "<w:lvl w:ilvl=\"3\"><w:numFmt w:val=\"none\"/><w:lvlText w:val=\"%4\"/></w:lvl>"
                  "<w:lvl w:ilvl=\"4\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
                  "<w:lvl w:ilvl=\"5\"><w:numFmt/><w:lvlText w:val=\"(%6)\"/></w:lvl>" +
                  extra_levels + "</w:abstractNum>";
  const char* bullets[] = {"\xEF\x82\xB7", "\xEF\x82\xA7", "\xEF\x81\xAF", "-"};
  // Bullet definition b0 is reached through instance 10, b1 through 11, b2 through 12 and b3
  // through 13.
  for (int i = 0; i < 4; ++i)
    x += "<w:abstractNum w:abstractNumId=\"b" + std::to_string(i) + "\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
         "<w:lvlText w:val=\"" + bullets[i] + "\"/></w:lvl></w:abstractNum>" +
         "<w:num w:numId=\"" + std::to_string(10 + i) + "\"><w:abstractNumId w:val=\"b" + std::to_string(i) +
         "\"/></w:num>";
  x += "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/>"
       "<w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"9\"/></w:lvl></w:lvlOverride></w:num>"
       "</w:numbering>";
  parse_numbering(x, n);
  return n;
}

// label() advances the counter of its level, so the calls below form one sequence: moving, adding
// or dropping one changes the labels expected after it.
TEST(DocxNumbering, LabelsCountPerInstanceAndRestartDeeperLevels) {
  DocxNumbering n = numbering_of();
  ASSERT_NE(n.level("1", 0), nullptr);
  EXPECT_EQ(n.level("1", 0)->left, 36);
  EXPECT_EQ(n.level("1", 0)->hanging, 18);
  // Showing level 0's start does not count it, so the next label at level 0 is still "1." and not
  // "2.".
  EXPECT_EQ(n.label("1", 1), "1.1.");  // level 0 has no counter yet: its start shows
  EXPECT_EQ(n.label("1", 0), "1.");
  EXPECT_EQ(n.label("1", 0), "2.");
  EXPECT_EQ(n.label("1", 1), "2.1.");
  EXPECT_EQ(n.label("1", 1), "2.2.");
  EXPECT_EQ(n.label("1", 0), "3.");
  EXPECT_EQ(n.label("1", 1), "3.1.");  // the level-0 paragraph restarted level 1
  EXPECT_EQ(n.label("2", 0), "1.");    // a second instance counts alone; its override is not read
  EXPECT_EQ(n.label("1", 2), "A)");    // start 0 in letters gives A
  EXPECT_EQ(n.label("1", 3), "");      // numFmt none
  EXPECT_EQ(n.label("1", 4), "\xE2\x80\xA2");  // no lvlText: the text a level starts with
  EXPECT_EQ(n.label("1", 5), "(1)");   // numFmt without val is decimal
  EXPECT_EQ(n.label("1", 7), "\xE2\x80\xA2");   // an undefined level
  EXPECT_EQ(n.label("99", 0), "\xE2\x80\xA2");  // an undefined instance
  EXPECT_EQ(n.label("10", 0), "\xE2\x80\xA2");
  EXPECT_EQ(n.label("11", 0), "\xE2\x96\xAA");
  EXPECT_EQ(n.label("12", 0), "\xE2\x97\xA6");
  EXPECT_EQ(n.label("13", 0), "-");
}

TEST(DocxNumbering, ValueFormats) {
  // Letters repeat instead of carrying: value n gives (n - 1) / 26 + 1 copies, so 27 is "aa" and
  // 53 is "aaa". Zero is treated as one in letters and Roman numerals, an unknown format falls
  // back to digits, and from 32768 up both styles print digits.
  const struct {
    std::int64_t n;
    const char* format;
    const char* text;
  } cases[] = {{1, "lowerLetter", "a"},     {26, "lowerLetter", "z"},    {27, "lowerLetter", "aa"},
               {28, "upperLetter", "BB"},   {53, "lowerLetter", "aaa"},  {1994, "upperRoman", "MCMXCIV"},
               {4, "lowerRoman", "iv"},     {0, "upperRoman", "I"},      {4000, "upperRoman", "MMMM"},
               {-3, "decimal", "-3"},       {7, "ordinal", "7"},         {0, "upperLetter", "A"},
               {32767, "upperRoman", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMDCCLXVII"},
               {32768, "upperRoman", "32768"}, {2000000000, "lowerLetter", "2000000000"}};
  for (const auto& c : cases) EXPECT_EQ(format_list_value(c.n, c.format), c.text) << c.n << " " << c.format;
  // (32767 - 1) / 26 is 1260, plus one makes 1261 letters, the longest a single value can get.
  EXPECT_EQ(format_list_value(32767, "lowerLetter").size(), 1261u);
  EXPECT_EQ(roman_numeral(1), "I");
  EXPECT_EQ(bullet_glyph(""), "\xE2\x80\xA2");
  EXPECT_EQ(bullet_glyph("\xEF\x82"), "\xE2\x80\xA2");  // shorter than its sequence
  EXPECT_EQ(bullet_glyph("o "), "o ");
}

TEST(DocxNumbering, LabelBombsStayBounded) {
  // Counting from 2,000,000,000 in letters, and far past the 32-bit range, in a pattern that
  // repeats its placeholder: labels stay short and counters never wrap.
  std::string pattern;
  // The value 32000 takes 1231 letters, so 5000 placeholders would come to over six million bytes
  // if the label were not cut at kMaxLabelBytes.
  for (int i = 0; i < 5000; ++i) pattern += "%8";
  DocxNumbering n = numbering_of(
      "<w:lvl w:ilvl=\"6\"><w:start w:val=\"2000000000\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%7.\"/></w:lvl>"
      "<w:lvl w:ilvl=\"7\"><w:start w:val=\"32000\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"" + pattern +
      "\"/></w:lvl>"
      "<w:lvl w:ilvl=\"8\"><w:start w:val=\"9223372036854775807\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%9\"/></w:lvl>");
  // These calls use up 2000000000 to 2000001999, so the next label shows 2000002000, in digits
  // because it is past 32767.
  for (int i = 0; i < 2000; ++i) n.label("1", 6);
  EXPECT_EQ(n.label("1", 6), "2000002000.");
  EXPECT_EQ(n.label("1", 7).size(), kMaxLabelBytes);
  EXPECT_EQ(n.label("1", 8), "9223372036854775807");
  // The counter already stands at the largest 64-bit value and stays there instead of overflowing.
  EXPECT_EQ(n.label("1", 8), "9223372036854775807");
}

}  // namespace
