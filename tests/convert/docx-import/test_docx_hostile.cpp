// Fuzz-style runs of the whole import: a small package with styles, lists, a table and breaks,
// its bytes and its parts' XML mutated at random (fixed seeds), and crafted bombs. Every run
// must end with PDF bytes and an ok report, or with no bytes and a sentence.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/docx-import/docx_import.h"
#include "convert/docx-import/docx_numbering.h"
#include "convert/docx-import/stored_zip.h"

namespace {

// Feeds damaged and oversized Word packages to docx_to_pdf in the test's own process, where a
// crash would end the run. package_of zips three parts, mutate damages a string, and
// expect_consistent checks that the returned bytes and the report agree. The random test first
// damages one part at a time before zipping, so the checksums match and the damage gets as far as
// the XML, and then damages the zipped bytes. The other two tests build extreme but fixed input.
const std::string kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// This and the two parts below use kW while they are initialised, so they must stay after it in
// this file.
const std::string kDocument =
    "<w:document " + kW + "><w:body><w:p><w:pPr><w:pStyle w:val=\"H\"/><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/>"
    "</w:numPr></w:pPr><w:r><w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr><w:t>Title words</w:t><w:tab/><w:br/>"
    "<w:sym w:char=\"2022\"/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>item</w:t>"
    "<w:br w:type=\"page\"/></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"720\"/></w:sectPr>"
    "</w:body></w:document>";
const std::string kStyles =
    "<w:styles " + kW + "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"/><w:style w:styleId=\"H\"><w:basedOn w:val=\"N\"/>"
    "<w:pPr><w:jc w:val=\"center\"/><w:spacing w:before=\"240\"/></w:pPr><w:rPr><w:i/></w:rPr></w:style></w:styles>";
const std::string kNumbering =
    "<w:numbering " + kW + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/>"
    "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/>"
    "<w:lvlText w:val=\"%1.%2)\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "</w:numbering>";

std::string package_of(const std::string& document, const std::string& styles, const std::string& numbering) {
  return docxtest::stored_zip(
      {{"word/document.xml", document}, {"word/styles.xml", styles}, {"word/numbering.xml", numbering}});
}

// Works on its own copy of the string but on the caller's generator, so each call goes on where
// the last one stopped. One more or one fewer draw here changes all the later cases.
std::string mutate(std::string s, std::mt19937& rng) {
  // Between 1 and 8 edits.
  const int edits = 1 + static_cast<int>(rng() % 8);
  static const char* kPieces[] = {"<", ">", "/", "\"", "&", "w:", "<w:p>", "</w:p>", "<w:r>", "<w:t>", "%1", "%9",
                                  "999999999999", "-", "\xF0\x9F", "\xFF", "<!DOCTYPE x [<!ENTITY a \"b\">]>", "&a;"};
  // An erase can empty the string. The loop must stop then, because the position below is taken
  // modulo the size.
  for (int i = 0; i < edits && !s.empty(); ++i) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 3) {
      case 0: s[at] = static_cast<char>(rng()); break;
      // Removes 1 to 16 bytes; erase stops by itself at the end of the string.
      case 1: s.erase(at, 1 + rng() % 16); break;
      default: s.insert(at, kPieces[rng() % (sizeof kPieces / sizeof *kPieces)]);
    }
  }
  return s;
}

// Asks for no particular outcome, only that PDF bytes, the ok flag and an empty error go together.
// "seed" is the loop's index, which together with "what" names the failing case.
void expect_consistent(const std::string& package, const char* what, int seed) {
  velo::DocxImportReport report;
  const std::string pdf = velo::docx_to_pdf(package, &report);
  EXPECT_EQ(pdf.empty(), !report.ok) << what << " " << seed;
  EXPECT_EQ(report.ok, report.error.empty()) << what << " " << seed << ": " << report.error;
  if (report.ok) {
    EXPECT_GE(report.pages, 1) << what << " " << seed;
  }
}

TEST(DocxHostile, MutatedPartsAndBytesNeverCrash) {
  expect_consistent(package_of(kDocument, kStyles, kNumbering), "original", 0);
  std::mt19937 rng(20261217);
  for (int i = 0; i < 240; ++i) {
    const int part = i % 3;
    // Only one of the three arguments draws from the generator in a round, so the order in which a
    // compiler evaluates them cannot change the sequence.
    expect_consistent(package_of(part == 0 ? mutate(kDocument, rng) : kDocument, part == 1 ? mutate(kStyles, rng) : kStyles,
                                 part == 2 ? mutate(kNumbering, rng) : kNumbering),
                      "part", i);
  }
  const std::string original = package_of(kDocument, kStyles, kNumbering);
  // Goes on with the same generator, so these cases also depend on the draws made in the loop
  // above.
  for (int i = 0; i < 240; ++i) expect_consistent(mutate(original, rng), "bytes", i);
}

TEST(DocxHostile, DeepStylesAndNumberingCountAsEmpty) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<w:rPr>";
  velo::DocxImportReport report;
  // Styles and numbering hold 100,000 nested elements that are never closed, yet the document must
  // still convert. Only trouble in the main part may refuse it.
  EXPECT_FALSE(velo::docx_to_pdf(package_of(kDocument, "<w:styles " + kW + ">" + deep, "<w:numbering " + kW + ">" + deep),
                                 &report)
                   .empty());
  EXPECT_TRUE(report.ok) << report.error;
}

TEST(DocxHostile, ListsCountingPastTheIntegerRangeConvert) {
  std::string items;
  for (int i = 0; i < 300; ++i)
    items += "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  std::string pattern;
  // 3,000 places for the number in one level text, so each of the 300 items asks for its number
  // 3,000 times over.
  for (int i = 0; i < 3000; ++i) pattern += "%1";
  // The start is 7 below the largest signed 64-bit value, 9223372036854775807. The eighth item
  // would reach that value and the ninth would pass it, so the remaining items all count beyond
  // the range.
  const std::string numbering =
      "<w:numbering " + kW + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"9223372036854775800\"/>"
      "<w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"" + pattern + "\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  velo::DocxImportReport report;
  EXPECT_FALSE(velo::docx_to_pdf(package_of("<w:document " + kW + "><w:body>" + items + "</w:body></w:document>", "",
                                            numbering),
                                 &report)
                   .empty());
  EXPECT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.paragraphs, 300);
}

}  // namespace
