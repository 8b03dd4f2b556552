/*
 * Extracts pages into a new PDF and reads the result back with qpdf, pdftotext and pdfinfo rather
 * than with the model that wrote it. The fixture's extract method calls pdfm::extract_src, checks
 * the page count and writes the bytes to a temporary file whose path the tests hand to the tools.
 * Refusals call extract_src directly, because that helper expects success. Positions given to the
 * extraction count from 0, while the messages and the tools count pages from 1. The last tests
 * cover which encryption the new file carries and which permissions stop an extraction.
 */
#include <gtest/gtest.h>

#include "edit/save/save_driver.h"
#include "edit/save/security.h"
#include "edit/structure/extract.h"
#include "edit/structure/page_ops.h"
#include "saved_util.h"

using structtest::page_text;

namespace {

// SavedTest skips the test when a tool is absent and supplies the document and the temporary
// folder.
class Extract : public structtest::SavedTest {
 protected:
  // Returns an empty path when the extraction fails, so callers assert on the path before running
  // a tool on it. A repeated position counts as a page of its own in page_count.
  std::string extract(std::vector<int32_t> positions, bool annotations = true,
                      pdfm::ExtractUse use = pdfm::ExtractUse::file) {
    const pdfm::ExtractResult r = pdfm::extract_src(doc, positions, annotations, use);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.page_count, static_cast<int32_t>(positions.size()));
    return r.ok ? dir.file("out.pdf", r.bytes) : "";
  }
  static std::string catalog_keys(const std::string& path) {
    std::string out;
    savetest::run("qpdf --show-object=trailer '" + path + "' 2>/dev/null", &out);
    // For "/Root 1 0 R", root + 6 is the first digit and the next blank ends the number, so id is
    // "1".
    const size_t root = out.find("/Root ");
    if (root == std::string::npos) return "";
    const std::string id = out.substr(root + 6, out.find(' ', root + 6) - root - 6);
    savetest::run("qpdf --show-object=" + id + " '" + path + "' 2>/dev/null", &out);
    return out;
  }
};

}  // namespace

TEST_F(Extract, ChosenPagesInOrderWithOnlyAPageTree) {
  if (!open_corpus("qpdf/11-pages.pdf")) GTEST_SKIP() << "corpus file absent: 11-pages.pdf";
  // Position 0 comes second in {2, 0}, so the rotation must turn up on page 2 of the new file.
  ASSERT_TRUE(pdfm::page_rotate(doc, {0}, 90).ok);  // the edits come along
  const std::string path = extract({2, 0});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(structtest::page_count(path), 2);
  EXPECT_EQ(page_text(path, 1), "Original page 3\n");
  EXPECT_EQ(page_text(path, 2), "Original page 1\n");
  EXPECT_EQ(structtest::pdfinfo_lines("-f 2 -l 2", path, "rot:"), "Page 2 rot: 90\n");
  const std::string catalog = catalog_keys(path);
  EXPECT_NE(catalog.find("/Pages"), std::string::npos);
  EXPECT_EQ(catalog.find("/Outlines"), std::string::npos);
  EXPECT_EQ(catalog.find("/AcroForm"), std::string::npos);
  std::string check;
  EXPECT_EQ(savetest::qpdf_check(path, &check), 0) << check;
  // The rotation is still unsaved: extracting neither saves the document nor clears its modified
  // state.
  EXPECT_TRUE(doc.is_modified());  // the document is as it was
}

TEST_F(Extract, RepeatsGetTheirOwnPagesAndAnnotationsCanBeLeftOut) {
  if (!open_corpus("pdfjs/basicapi.pdf")) GTEST_SKIP() << "corpus file absent: basicapi.pdf";
  std::string path = extract({2, 2});
  ASSERT_FALSE(path.empty());
  const std::vector<std::vector<std::string>> annots = structtest::page_annots(path);
  ASSERT_EQ(annots.size(), 2u);
  ASSERT_FALSE(annots[0].empty());
  // The same reference on both pages would mean one annotation object shared by two pages.
  EXPECT_NE(annots[0], annots[1]);
  // Compares lengths, not text: the two lines differ only in their page number, and both numbers
  // have one digit.
  EXPECT_EQ(structtest::pdfinfo_lines("-url", path, "http").size(), 2 * std::string("1 Annotation http://www.tcpdf.org\n").size());
  path = extract({2}, false);
  // at(0) throws when qpdf's output could not be read, so an empty list here means a page that was
  // read and has no annotations.
  EXPECT_TRUE(structtest::page_annots(path).at(0).empty());
}

TEST_F(Extract, Refusals) {
  ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(3)));
  EXPECT_EQ(pdfm::extract_src(doc, {}, true).message, "pdf: extract pages: no page named");
  // One position out of range refuses the whole call, and the message names it plus one, so -1
  // reads as page 0.
  EXPECT_EQ(pdfm::extract_src(doc, {0, -1}, true).message, "pdf: extract pages: page 0 does not exist (the document has 3)");
  EXPECT_EQ(pdfm::extract_src(doc, {3}, true).message, "pdf: extract pages: page 4 does not exist (the document has 3)");
  pdfm::Doc closed;
  EXPECT_EQ(pdfm::extract_src(closed, {0}, true).message, "pdf: extract pages: the document is not open");
}

TEST_F(Extract, CarriesTheEncryptionASaveWouldWrite) {
  if (!open_corpus("pdfjs/issue9972-1.pdf")) GTEST_SKIP() << "corpus file absent: issue9972-1.pdf";
  std::string path = extract({0});
  ASSERT_FALSE(path.empty());
  std::string out;
  savetest::run("qpdf --show-encryption '" + path + "' 2>&1", &out);
  EXPECT_NE(out.find("R = 4"), std::string::npos) << out;
  EXPECT_NE(out.find("P = -12"), std::string::npos) << out;
  // Handed to printing, the pages stay plaintext.
  path = extract({0}, true, pdfm::ExtractUse::print);
  savetest::run("qpdf --show-encryption '" + path + "' 2>&1", &out);
  EXPECT_NE(out.find("File is not encrypted"), std::string::npos) << out;

  // Pending settings win: the new file opens with the new user password only.
  ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(2)));
  pdfm::SecurityRequest request;
  request.user_password = "u";
  request.owner_password = "o";
  request.allow_print = false;
  // These settings are never saved to the source document; extraction has to pick them up while
  // they are pending.
  ASSERT_TRUE(pdfm::set_security(doc, request).ok);
  path = extract({1});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(page_text(path, 1, "u"), "Page 2\n");
  // Without the password pdftotext prints no text, which page_text returns as an empty string.
  EXPECT_EQ(page_text(path, 1), "");
  savetest::run("qpdf --show-encryption --password=o '" + path + "' 2>&1", &out);
  EXPECT_NE(out.find("R = 6"), std::string::npos) << out;
  EXPECT_NE(out.find("print low resolution: not allowed"), std::string::npos) << out;
}

TEST_F(Extract, PermissionsOfTheFileWithoutItsOwnerPassword) {
  if (!open_corpus("pdfjs/issue17215.pdf")) GTEST_SKIP() << "corpus file absent: issue17215.pdf";
  const pdfm::ExtractResult r = pdfm::extract_src(doc, {0}, true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "pdf: extract pages: the document's permissions do not allow it");
  EXPECT_TRUE(r.bytes.empty());
  // Printing is allowed by that file.
  EXPECT_TRUE(pdfm::extract_src(doc, {0}, true, pdfm::ExtractUse::print).ok);

  // A file that forbids printing refuses the print hand-over.
  pdfm::Doc source;
  ASSERT_TRUE(structtest::open(source, structtest::numbered_pdf(1)));
  pdfm::SecurityRequest request;
  // With no user password the saved file opens for anyone, but with the restricted permissions.
  request.owner_password = "owner";
  request.allow_print = false;
  ASSERT_TRUE(pdfm::set_security(source, request).ok);
  const pdfm::SaveResult saved = pdfm::save(source, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  pdfm::Doc locked;
  // The same bytes are opened twice: here without a password, so the print restriction applies,
  // and below with the owner password, which lifts it.
  ASSERT_TRUE(structtest::open(locked, saved.bytes));
  EXPECT_EQ(pdfm::extract_src(locked, {0}, true, pdfm::ExtractUse::print).message,
            "pdf: extract pages: the document's permissions do not allow printing it");
  EXPECT_TRUE(pdfm::extract_src(locked, {0}, true).ok);  // assembly and copying are allowed
  pdfm::Doc owner;
  ASSERT_TRUE(structtest::open(owner, saved.bytes, "owner"));
  EXPECT_TRUE(pdfm::extract_src(owner, {0}, true, pdfm::ExtractUse::print).ok);
}
