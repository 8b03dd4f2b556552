// The seven parts of the Word package.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/shell.h"
#include "convert/docx.h"
#include "tests/convert/docx_zip_reader.h"

namespace {

// In archive order: the test below compares names index by index, so a change of order on either
// side fails it. The body part comes last.
const char* kParts[] = {"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                        "word/_rels/document.xml.rels", "word/styles.xml", "word/document.xml"};

}  // namespace

TEST(DocxPackage, AnEmptyExportIsAValidPackageOfSevenParts) {
  velo::DocxWriter w;
  const std::string zip = velo::docx_build_package(w);
  ASSERT_FALSE(zip.empty()) << w.stats.error;
  EXPECT_EQ(w.stats.bytes, std::int64_t(zip.size()));
  const std::vector<testdocx::Part> parts = testdocx::read_parts(zip);
  ASSERT_EQ(parts.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(parts[i].name, kParts[i]);
    // rfind with position 0 is a prefix test. The closing "<" in the pattern demands that markup
    // follows the declaration's line break directly.
    EXPECT_EQ(parts[i].data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<", 0), 0u)
        << parts[i].name;
  }
  const std::string& doc = testdocx::find_part(parts, "word/document.xml")->data;
  // An empty body still gets one empty paragraph before the section. An untouched writer gives US
  // Letter in twentieths of a point: 612 x 20 = 12240 and 792 x 20 = 15840.
  EXPECT_NE(doc.find("<w:body><w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1134\" "
                     "w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" w:footer=\"709\" "
                     "w:gutter=\"0\"/></w:sectPr></w:body></w:document>"),
            std::string::npos);
  const std::string& core = testdocx::find_part(parts, "docProps/core.xml")->data;
  // With no title set the element is left out, not written empty.
  EXPECT_EQ(core.find("dc:title"), std::string::npos);
  EXPECT_NE(core.find("<dc:creator>Velomark</dc:creator><cp:lastModifiedBy>Velomark</cp:lastModifiedBy>"),
            std::string::npos);

  // Every part is well-formed XML to an independent parser.
  if (testshell::tool_exists("xmllint")) {
    const std::string dir = testshell::temp_dir("velo-docx-parts");
    for (std::size_t i = 0; i < 7; ++i) {
      const std::string f = dir + "/part" + std::to_string(i) + ".xml";
      std::ofstream(f, std::ios::binary) << parts[i].data;
      // Starts as a failure, so a run that never sets the status cannot pass.
      int status = -1;
      testshell::capture("xmllint --noout '" + f + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << parts[i].name;
    }
    testshell::remove_dir(dir);
  }
}

TEST(DocxPackage, SectionSizeTitleAndCountsComeFromTheWriter) {
  velo::DocxWriter w;
  w.pageWidth = 595.3;
  w.pageHeight = 841.9;
  // The title goes in already escaped and the package copies it as it stands; a second escaping
  // would turn "&amp;" into "&amp;amp;" and fail the check below.
  w.title = velo::xml_escape("R&D <notes>");
  w.body = "<w:p><w:r><w:t xml:space=\"preserve\">x</w:t></w:r></w:p>";
  w.stats.pages = 3;
  // A negative count shows that the number is written signed and unclamped.
  w.stats.words = -1;
  w.stats.paragraphs = 12;
  const std::vector<testdocx::Part> parts = testdocx::read_parts(velo::docx_build_package(w));
  ASSERT_EQ(parts.size(), 7u);
  const std::string& doc = testdocx::find_part(parts, "word/document.xml")->data;
  // With a body present, no empty paragraph is put before it.
  EXPECT_NE(doc.find("<w:body><w:p><w:r>"), std::string::npos);
  // Points times twenty: 595.3 gives 11906 and 841.9 gives 16838, which is A4.
  EXPECT_NE(doc.find("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"), std::string::npos);
  EXPECT_NE(testdocx::find_part(parts, "docProps/core.xml")->data.find("<dc:title>R&amp;D &lt;notes&gt;</dc:title>"),
            std::string::npos);
  EXPECT_NE(testdocx::find_part(parts, "docProps/app.xml")
                ->data.find("<Pages>3</Pages><Words>-1</Words><Paragraphs>12</Paragraphs><Application>Velomark"
                            "</Application><DocSecurity>0</DocSecurity></Properties>"),
            std::string::npos);
}
