/*
 * Loads fonts from small PDF dictionaries and checks the per-code tables that come out: glyph
 * names, texts, widths and glyph ids. Fonts that need no streams are parsed straight from a
 * string, while those with a ToUnicode map or a font program are read from a one-page document
 * built in memory. Simple fonts go from code to glyph name to text and then to a width, and the
 * tests pin which source wins at each step. Composite fonts are checked for writing direction and
 * CID widths instead. The tests with real font programs read them from fixed system paths and fail
 * if those files are absent.
 */
#include <gtest/gtest.h>

#include <string>

#include <qpdf/QPDF.hh>

#include "pdf/text/text_font.h"
#include "pdf/text/text_limits.h"
#include "pdf/text/text_style.h"
#include "tests/pdf/text/text_pdf_builder.h"

namespace {

using pdft::TextFont;

// The parsed dictionary is a direct object with no object number, so fonts made here have an empty
// key. References to other objects need indirect() instead.
std::shared_ptr<TextFont> direct(const std::string& dict) {
  return pdft::load_text_font(QPDFObjectHandle::parse(dict));
}

// Loads object 5 of a one-page document whose extra objects are `objs` (5, 6, ...).
struct Loaded {
  // Declared before the font, so the font is destroyed first and the document is still there while
  // that happens.
  pdfm::Doc doc;
  std::shared_ptr<TextFont> font;
};

std::unique_ptr<Loaded> indirect(const std::vector<std::string>& objs) {
  auto l = std::make_unique<Loaded>();
  // The first string becomes object 5, so "6 0 R" and "7 0 R" inside the strings mean the second
  // and third entries; reordering the list breaks them. The check is EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  EXPECT_TRUE(texttest::open_bytes(l->doc, texttest::one_page_pdf("<< >>", "", objs)));
  l->font = pdft::load_text_font(l->doc.qpdf->getObjectByID(5, 0));
  return l;
}

TEST(TextFont, StandardHelveticaWithoutWidths) {
  auto f = direct("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(f->kind, TextFont::Simple);
  EXPECT_EQ(f->base_font, "Helvetica");
  EXPECT_TRUE(f->key.empty());
  EXPECT_EQ(f->glyph_names[39], "quoteright");  // StandardEncoding
  EXPECT_EQ(f->texts[39], "\xE2\x80\x99");
  EXPECT_EQ(f->texts[65], "A");
  EXPECT_FALSE(f->has_widths);
  EXPECT_EQ(f->widths[65], 667);
  EXPECT_EQ(f->widths[32], 278);
  // Without /Widths an unknown width is negative, so it can't be mistaken for a glyph of zero
  // width.
  EXPECT_LT(f->widths[0], 0);  // no text, no width
  EXPECT_TRUE(f->standard_metrics);
  // Asserted first because at() throws on an absent key.
  ASSERT_TRUE(f->unicode_to_code.count(65));
  EXPECT_EQ(f->unicode_to_code.at(65), 65);
}

TEST(TextFont, WidthProviderComesBeforeTheTables) {
  // The provider is shared state outside any font. It is consulted during loading, so it can be
  // removed right after the load and f still keeps 500; left in place, it would change the widths
  // in later tests. A negative answer means it declines.
  pdft::set_width_provider([](const std::string& name, unsigned cp) { return name == "Helvetica" && cp == 'A' ? 500.0 : -1.0; });
  auto f = direct("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdft::set_width_provider(nullptr);
  EXPECT_EQ(f->widths[65], 500);
  EXPECT_EQ(f->widths[66], 667);  // provider declined: table
  auto g = direct("<< /Type /Font /Subtype /Type1 /BaseFont /Calibri >>");
  EXPECT_LT(g->widths[65], 0);  // no provider, no table
  EXPECT_FALSE(g->standard_metrics);
}

TEST(TextFont, DifferencesOverBaseEncoding) {
  // The number sets the current code and each name then takes the next one: /Euro lands on 128,
  // /bullet on 129. Codes not listed keep their WinAnsi names, as 39 does.
  auto f = direct("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
                  "/WinAnsiEncoding /Differences [ 128 /Euro /bullet ] >> >>");
  EXPECT_EQ(f->glyph_names[128], "Euro");
  EXPECT_EQ(f->glyph_names[129], "bullet");
  EXPECT_EQ(f->texts[128], "\xE2\x82\xAC");
  EXPECT_EQ(f->texts[129], "\xE2\x80\xA2");
  EXPECT_EQ(f->glyph_names[39], "quotesingle");

  f = direct("<< /Subtype /Type1 /BaseFont /X /Encoding << /Differences [ /A 300 /B /C 66 /D ] >> >>");
  EXPECT_EQ(f->glyph_names[0], "A");  // a name before any number renames code 0
  EXPECT_EQ(f->glyph_names[1], "");
  EXPECT_EQ(f->glyph_names[66], "D");  // B and C at 300 were skipped without advancing
  EXPECT_EQ(f->glyph_names[67], "C");  // StandardEncoding's C stays
  EXPECT_EQ(f->texts[66], "D");
}

TEST(TextFont, WidthsFromFirstChar) {
  // Ten widths from 250 would run to code 259, but the tables end at 255, so the last four are
  // dropped. Code 250 gets 1 and code 255 gets 6.
  auto f = direct("<< /Subtype /TrueType /BaseFont /Foo /FirstChar 250 /Widths [1 2 3 4 5 6 7 8 9 10] >>");
  EXPECT_TRUE(f->has_widths);
  for (int c = 250; c <= 255; ++c) EXPECT_EQ(f->widths[c], c - 249);
  EXPECT_EQ(f->widths[65], 0);  // has_widths: the default is 0
  // An entry that is not a number still uses up its code: /x stands for 66, which falls back to
  // /MissingWidth, and 700 stays with 67.
  f = direct("<< /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /Widths [500 /x 700] "
             "/FontDescriptor << /MissingWidth 250 >> >>");
  EXPECT_EQ(f->widths[65], 500);
  EXPECT_EQ(f->widths[66], 250);
  EXPECT_EQ(f->widths[67], 700);
  EXPECT_EQ(f->widths[10], 250);
}

TEST(TextFont, ToUnicodeWinsEvenWhenEmpty) {
  auto l = indirect({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      texttest::stream_obj("", "beginbfchar <41> <0000> <42> <00660069> endbfchar"),
  });
  // Code 0x41 is mapped to U+0000, which leaves an empty text, and that replaces the "A" the
  // encoding would give. Code 67 is absent from the map, so it keeps the encoding's text.
  const TextFont& f = *l->font;
  EXPECT_EQ(f.key, "5_0");
  EXPECT_TRUE(f.to_unicode.ok);
  EXPECT_EQ(f.texts[65], "");
  EXPECT_EQ(f.texts[66], "fi");  // a ligature maps to two characters
  EXPECT_EQ(f.texts[67], "C");
  EXPECT_EQ(f.unicode_to_code.at('f'), 'f');  // "fi" (two code points) never enters the reverse map
}

TEST(TextFont, ControlCharacterTextsAreCleared) {
  // A uniXXXX name spells out its code point, so codes 1 and 2 would become U+0001 and U+007F,
  // both control characters.
  auto f = direct("<< /Subtype /Type1 /BaseFont /X /Encoding << /Differences [ 1 /uni0001 /uni007F /uni0041 ] >> >>");
  EXPECT_EQ(f->texts[1], "");
  EXPECT_EQ(f->texts[2], "");
  EXPECT_EQ(f->texts[3], "A");
}

TEST(TextFont, SymbolFontUsesItsBuiltInEncoding) {
  auto f = direct("<< /Subtype /Type1 /BaseFont /Symbol >>");
  EXPECT_EQ(f->texts[0x61], "\xCE\xB1");  // alpha
  EXPECT_FALSE(f->standard_metrics);
}

TEST(TextFont, CompositeEncodings) {
  // The encoding name alone decides both flags: the "-V" ending makes the font vertical, and only
  // the Identity names count as identity. The last case shows that this works without any
  // descendant font.
  auto f = direct("<< /Subtype /Type0 /BaseFont /F /Encoding /Identity-V /DescendantFonts [ << /DW 800 >> ] >>");
  EXPECT_EQ(f->kind, TextFont::Composite);
  EXPECT_TRUE(f->identity);
  EXPECT_TRUE(f->vertical);
  EXPECT_EQ(f->default_width, 800);
  f = direct("<< /Subtype /Type0 /BaseFont /F /Encoding /UniJIS-UCS2-H /DescendantFonts [ << >> ] >>");
  EXPECT_FALSE(f->identity);
  EXPECT_FALSE(f->vertical);
  f = direct("<< /Subtype /Type0 /BaseFont /F /Encoding /UniJIS-UCS2-V >>");
  EXPECT_FALSE(f->identity);
  EXPECT_TRUE(f->vertical);
  EXPECT_TRUE(f->glyph_names[65].empty());  // simple-font tables stay empty
}

TEST(TextFont, CidWidths) {
  // /W mixes two forms. "1 [ 500 600 ]" gives CIDs 1 and 2 a width each, and "10 20 250" gives one
  // width to the eleven CIDs from 10 to 20, so 13 entries in all.
  auto f = direct("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ << /W [ 1 [ 500 600 ] 10 20 250 ] >> ] >>");
  EXPECT_EQ(f->cid_widths.count(), 13u);
  EXPECT_EQ(f->cid_widths.width_or(1, -1), 500);
  EXPECT_EQ(f->cid_widths.width_or(2, -1), 600);
  EXPECT_EQ(f->cid_widths.width_or(10, -1), 250);
  EXPECT_EQ(f->cid_widths.width_or(20, -1), 250);
  // The range asks for CIDs up to 100000 but is cut at 65535, which leaves 65536 entries counting
  // CID 0.
  f = direct("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ << /W [ 0 100000 7 ] >> ] >>");
  EXPECT_EQ(f->cid_widths.count(), 65536u);
  EXPECT_EQ(f->cid_widths.last_cid(), 65535u);
  // Many ranges cannot grow the table past the font's total budget.
  std::string w;
  // Sixteen ranges of 65536 CIDs ask for 1048576 entries together, and the count must stop exactly
  // at the limit.
  for (int i = 0; i < 16; ++i) w += std::to_string(i * 65536) + " " + std::to_string(i * 65536 + 65535) + " 5 ";
  f = direct("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ << /W [ " + w + "] >> ] >>");
  EXPECT_EQ(f->cid_widths.count(), pdft::limits::kMaxCidWidthEntries);
  // A malformed entry stops the reading.
  f = direct("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [ << /W [ 1 [ 5 ] /x 3 [ 9 ] ] >> ] >>");
  // Only CID 1 is stored; the well-formed "3 [ 9 ]" after the bad entry is not picked up.
  EXPECT_EQ(f->cid_widths.count(), 1u);
}

TEST(TextFont, Type3AndUnclassified) {
  auto f = direct("<< /Subtype /Type3 /BaseFont /T3 /FirstChar 0 /Widths [ 1 ] >>");
  EXPECT_EQ(f->kind, TextFont::Type3);
  EXPECT_EQ(f->base_font, "T3");
  EXPECT_FALSE(f->has_widths);
  // Even an object that is not a dictionary yields a font object, so the result can be
  // dereferenced.
  f = pdft::load_text_font(QPDFObjectHandle::parse("[ 1 2 ]"));
  EXPECT_EQ(f->kind, TextFont::Unclassified);
  // An unknown subtype does not get its /Widths read: code 0 stays negative although the array
  // gives it 1.
  f = direct("<< /Subtype /OpenType /BaseFont /Odd /FirstChar 0 /Widths [ 1 ] >>");
  EXPECT_EQ(f->kind, TextFont::Unclassified);
  EXPECT_LT(f->widths[0], 0);
}

TEST(TextFont, EmbeddedTrueTypeGivesGlyphIds) {
  const std::string ttf = texttest::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(ttf.empty());
  auto l = indirect({
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 126 /Widths [] /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontFile2 7 0 R >>",
      texttest::stream_obj("/Length1 " + std::to_string(ttf.size()), ttf),
  });
  const TextFont& f = *l->font;
  EXPECT_TRUE(f.embedded);
  EXPECT_TRUE(f.program_usable);
  EXPECT_TRUE(f.program_parsed);
  EXPECT_NE(f.gids['A'], 0);
  // Code 128 is the Euro in WinAnsi, so the glyph must be found through its name or character, not
  // by using the code as a character.
  EXPECT_NE(f.gids[128], 0);  // Euro
  EXPECT_EQ(f.texts[128], "\xE2\x82\xAC");
  EXPECT_FALSE(f.standard_metrics);
}

// A font whose ToUnicode gives its capitals the lower-case letters (small capitals set from a
// full font): those codes share a text with the lower-case codes but draw other glyphs; codes
// whose text is theirs alone, or one glyph under two codes, are not marked.
TEST(TextFont, CodesSharingATextButNotAGlyphAreMarked) {
  const std::string ttf = texttest::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(ttf.empty());
  // 0x41 and 0x42 take the texts "a" and "b", which 0x61 and 0x62 already have from WinAnsi, and
  // 0xA0 takes the text of the space.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Caps def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "3 beginbfchar <41> <0061> <42> <0062> <A0> <0020> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  auto l = indirect({
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar 255 /Widths [] /FontDescriptor 6 0 R /ToUnicode 8 0 R >>",
      "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontFile2 7 0 R >>",
      texttest::stream_obj("/Length1 " + std::to_string(ttf.size()), ttf),
      texttest::stream_obj("", cmap),
  });
  const TextFont& f = *l->font;
  ASSERT_TRUE(f.program_usable);
  ASSERT_EQ(f.texts['A'], "a");
  // The marks below depend on this: codes with one text are marked only if their glyphs differ.
  ASSERT_NE(f.gids['A'], f.gids['a']);
  // Both sides of a clash are marked, the lower-case codes as well as the capitals. 'C' and 'c'
  // are not in the map, so their texts differ and neither is marked.
  for (int code : {'A', 'a', 'B', 'b'}) EXPECT_TRUE(f.text_shared[code]) << code;
  for (int code : {'C', 'c', 'z', ' '}) EXPECT_FALSE(f.text_shared[code]) << code;
  // No-break space: its own glyph in this font, or the space's; marked exactly when it differs.
  EXPECT_EQ(f.text_shared[0xA0], f.gids[0xA0] != f.gids[' ']);
}

TEST(TextFont, EmbeddedType1IsConvertedAndRead) {
  const std::string t1 = texttest::read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
  ASSERT_FALSE(t1.empty());
  auto l = indirect({
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile 7 0 R >>",
      texttest::stream_obj("", t1),
  });
  const TextFont& f = *l->font;
  EXPECT_TRUE(f.embedded);
  EXPECT_TRUE(f.program_parsed);
  EXPECT_TRUE(f.program_usable);
  EXPECT_NE(f.gids['A'], 0);
  EXPECT_NE(f.gids['a'], f.gids['A']);
  EXPECT_EQ(f.texts['a'], "a");
  // An embedded font is not measured from the standard tables.
  EXPECT_FALSE(f.standard_metrics);
}

TEST(TextFont, DamagedProgramIsNotUsable) {
  auto l = indirect({
      "<< /Type /Font /Subtype /Type1 /BaseFont /Broken /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /Broken /FontFile 7 0 R >>",
      texttest::stream_obj("", "%!PS-AdobeFont-1.0 garbage"),
  });
  // "Embedded" says only that a program is present. The text comes from the encoding, so it
  // survives a program that can't be read.
  EXPECT_TRUE(l->font->embedded);
  EXPECT_FALSE(l->font->program_usable);
  EXPECT_EQ(l->font->texts['A'], "A");
}

TEST(TextStyle, DefaultsAndCopies) {
  pdft::TextStyle s;
  EXPECT_EQ(s.weight, 400);
  EXPECT_FALSE(s.italic);
  EXPECT_FALSE(s.program_usable);
  EXPECT_EQ(s.fill.kind, pdfc::CsSpace::DeviceGray);
  ASSERT_EQ(s.fill.comps.size(), 1u);
  EXPECT_EQ(s.fill.comps[0], 0);
  // A copy must own its colour components: writing 9 into c leaves 0.2 in s, and the move then
  // carries that 9 on to m.
  s.fill.comps = {0.1, 0.2, 0.3};
  pdft::TextStyle c = s;
  c.fill.comps[1] = 9;
  EXPECT_EQ(s.fill.comps[1], 0.2);
  pdft::TextStyle m = std::move(c);
  EXPECT_EQ(m.fill.comps[1], 9);
}

}  // namespace

namespace {

TEST(TextFont, BuiltInEncodingOfTheProgramNamesItsGlyphs) {
  // A symbol program embedded without /Encoding: StandardEncoding names "a" at 0x61, which the
  // program lacks; its own encoding draws alpha there, and the text follows the glyph drawn.
  const std::string t1 = texttest::read_file("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
  ASSERT_FALSE(t1.empty());
  auto l = indirect({
      "<< /Type /Font /Subtype /Type1 /BaseFont /StandardSymbolsPS /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /StandardSymbolsPS /Flags 4 /FontFile 7 0 R >>",
      texttest::stream_obj("", t1),
  });
  const TextFont& f = *l->font;
  ASSERT_TRUE(f.program_parsed);
  // Glyph id, name and text must change together. If only the glyph followed the program, the page
  // would draw alpha while the extracted text said "a".
  EXPECT_NE(f.gids[0x61], 0);
  EXPECT_EQ(f.glyph_names[0x61], "alpha");
  EXPECT_EQ(f.texts[0x61], "\xCE\xB1");
  EXPECT_EQ(f.texts[0x20], " ");  // names the program has keep their text
}

TEST(TextFont, StandardFontWidthsOutsideTheWidthsArray) {
  // /Widths covers 32..126 only; the bullet at 149 is measured from the Times-Roman metrics.
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "500 ";
  // Code 149 lies past the array, so its width is looked up by character, while a code inside the
  // array keeps the font's own 500 even though the name is a standard one.
  auto f = direct("<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths [ " + widths + "] >>");
  EXPECT_EQ(f->widths[65], 500);
  EXPECT_EQ(f->widths[149], 350);
  EXPECT_EQ(f->widths[0], 0);  // nothing known: the /Widths default stays
  // An explicit /MissingWidth is the font's own answer.
  f = direct("<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FirstChar 32 "
             "/Widths [ 500 ] /FontDescriptor << /MissingWidth 111 >> >>");
  EXPECT_EQ(f->widths[149], 111);
}

}  // namespace
