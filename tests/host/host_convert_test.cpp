// The host's conversions of files that are not PDF: they work without a document, start from
// their defaults, copy the converter's figures and fall back to fixed sentences.
#include "convert/docx-import/stored_zip.h"
#include "host_fixture.h"

namespace {

using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// The body text goes in verbatim between the w:body tags, so it has to be well-formed and may only
// use the w prefix declared here. The package holds this one part and nothing else, which is
// enough for the import in the last Word case to succeed.
std::string docx_package(const std::string& body) {
  return docxtest::stored_zip(
      {{"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
            "</w:body></w:document>"}});
}

std::string one_pixel_png() {
  // A 1 x 1 opaque red PNG.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
      0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
      0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length is passed explicitly because the array contains zero bytes. Built from the pointer
  // alone, the string would end at the first of them, after 8 bytes.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

TEST(HostConvert, ImagesAndDrawingsWithoutADocument) {
  VeloDocumentHost host;
  ASSERT_FALSE(host.has_document());

  // Empty input fails with a fixed sentence, and the other fields keep their defaults: a
  // resolution of 72 and a page width of 0.
  veloui::ConvertResult r = host.convert_to_pdf("", "png");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The file could not be read.");
  EXPECT_EQ(r.pdf, "");
  EXPECT_EQ(r.resolution_x, 72);
  EXPECT_EQ(r.page_width, 0);

  r = host.convert_to_pdf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                          "<rect width=\"200\" height=\"100\" fill=\"blue\"/></svg>",
                          "svg");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(r.page_count, 1);
  // These two counters stay at 0 although the conversion succeeded, so they do not tell success
  // from failure; only ok does.
  EXPECT_EQ(r.converted, 0);
  EXPECT_EQ(r.converted_bytes, 0);
  EXPECT_EQ(r.page_width, 200) << "the drawing's own size, a user unit a point";
  EXPECT_EQ(r.page_height, 100);
  EXPECT_EQ(r.error, "");

  r = host.convert_to_pdf(one_pixel_png(), "png");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(r.page_count, 0) << "the image path reports no page";
  EXPECT_EQ(r.page_width, 0);
  EXPECT_EQ(r.page_height, 0);
  EXPECT_EQ(r.resolution_x, 72);

  // The wording of this failure is not pinned, only that there is some, unlike the fixed sentence
  // for empty input.
  r = host.convert_to_pdf("not an image at all", "png");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

TEST(HostConvert, PhotoshopFilesSayWhyTheyAreRefused) {
  VeloDocumentHost host;
  std::string error;
  // Failure is signalled by the empty return value. The error string is optional, as the null
  // pointer below shows.
  EXPECT_EQ(host.psd_to_png("GIF89a not a psd", &error), "");
  EXPECT_EQ(error, "This is not a Photoshop file.");
  EXPECT_EQ(host.psd_to_png("", nullptr), "") << "no error string is asked for";
}

TEST(HostConvert, WordPackagesKeepTheirDefaultsOnFailure) {
  VeloDocumentHost host;
  // Two different failures that must leave the same defaults: no bytes at all, and a readable
  // package whose body holds only an empty section. The default page is 612 x 792 points, which is
  // 8.5 x 11 inches at 72 points each.
  const struct {
    std::string bytes;
    const char* error;
  } refusals[] = {
      {"", "The file could not be read."},
      {docx_package("<w:sectPr/>"), "The document contains no text or graphics to convert."},
  };
  for (const auto& c : refusals) {
    const DocumentHost::ImportOutcome r = host.import_docx(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.pdf, "");
    EXPECT_EQ(r.pages, 0);
    EXPECT_EQ(r.page_width, 612);
    EXPECT_EQ(r.page_height, 792);
    EXPECT_TRUE(r.approximations.empty());
  }

  const DocumentHost::ImportOutcome r = host.import_docx(docx_package(
      "<w:p><w:r><w:t>Hello there</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(r.pages, 1);
  // The table cell's paragraph counts too, hence 2. The text is "Hello there" (11 bytes) plus
  // "cell" (4), giving 15.
  EXPECT_EQ(r.paragraphs, 2);
  EXPECT_GE(r.runs, 2);
  EXPECT_EQ(r.text_bytes, 15);
  // The section gives its size in twentieths of a point: 11906 / 20 = 595.3 and 16838 / 20 =
  // 841.9.
  EXPECT_NEAR(r.page_width, 595.3, 0.1) << "A4 from the section";
  EXPECT_NEAR(r.page_height, 841.9, 0.1);
  EXPECT_EQ(r.approximations, (std::vector<std::string>{"tables"}));
  EXPECT_EQ(r.error, "");

  // What the shell does next: the PDF opens as a new, unsaved document.
  std::string err;
  ASSERT_TRUE(host.adopt_pdf_bytes(r.pdf, "Letter.docx", &err)) << err;
  EXPECT_EQ(host.page_count(), 1);
}

// As the shell would before opening a drawing: velotool host with no document, pdfinfo as referee.
TEST(HostConvert, VelotoolConvertsADrawingToAPageOfItsSize) {
  const std::string tool = std::string(VELO_BINARY_DIR) + "/tools/velotool/velotool";
  struct stat st {};
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << "velotool is not built";
  if (!testshell::tool_exists("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  const std::string dir = testshell::temp_dir("velo-host-convert");
  ASSERT_FALSE(dir.empty());
  const std::string svg = dir + "/d.svg", pdf = dir + "/d.pdf", script = dir + "/c.json";
  ASSERT_TRUE(hosttest::write_bytes(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"120\">"
                                         "<circle cx=\"60\" cy=\"60\" r=\"50\" fill=\"red\"/></svg>"));
  ASSERT_TRUE(hosttest::write_bytes(
      script, "{\"steps\":[{\"call\":\"convert_to_pdf\",\"bytes_file\":\"" + svg + "\",\"kind\":\"svg\",\"out\":\"" +
                  pdf + "\"}]}"));
  // Starting at -1 keeps a status that was never filled in from passing as a successful exit.
  int status = -1;
  // Standard error is dropped here so that the text searched below is only what the tool prints as
  // its answer.
  const std::string out = testshell::capture("'" + tool + "' host --new '" + script + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"page_count\":1"), std::string::npos) << out;
  const std::string info = testshell::capture("pdfinfo '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("300 x 120 pts"), std::string::npos) << info;
  // The checks after the script is written are EXPECTs, which do not return early, so the
  // directory is removed even when one of them fails.
  testshell::remove_dir(dir);
}

}  // namespace
