// Page edits saved and read back by the referee tools.
#include <gtest/gtest.h>

#include <set>

#include "edit/save/save_driver.h"
#include "edit/structure/crop.h"
#include "edit/structure/import.h"
#include "edit/structure/page_ops.h"
#include "saved_util.h"

using structtest::page_text;

namespace {

// Edits happen in memory, but the tools that check them read files. Each helper therefore writes
// the saved bytes into the test's directory and returns the path, or an empty string that a test
// can check before running a tool.
class Saved : public structtest::SavedTest {
 protected:
  // The document saved as an incremental update (validated), as a file; "" on failure.
  std::string save(const std::string& name) {
    const std::string bytes = savetest::save_checked(doc);
    return bytes.empty() ? "" : dir.file(name, bytes);
  }
  // Saved by the driver: the full rebuild when `full`, else as a plain save chooses.
  std::string save_by(const std::string& name, bool full) {
    pdfm::SaveOptions options;
    options.force_rewrite = full;
    const pdfm::SaveResult r = pdfm::save(doc, full ? pdfm::SaveMode::with_options : pdfm::SaveMode::save, options);
    EXPECT_TRUE(r.ok) << r.message;
    // Only the forced rebuild has a fixed tier to check. On a plain save the driver chooses, so
    // nothing is asserted about it.
    if (full) {
      EXPECT_EQ(r.stats.tier, 3);
    }
    return r.ok ? dir.file(name, r.bytes) : "";
  }
};

// Runs each of its tests twice, once per way of saving. The save below hides the one in Saved, so
// a test body calls save(name) without knowing which way it gets: true takes the driver's full
// rebuild, false the validated incremental update.
class SavedByTier : public Saved, public ::testing::WithParamInterface<bool> {
 protected:
  std::string save(const std::string& name) { return GetParam() ? save_by(name, true) : Saved::save(name); }
};

}  // namespace

TEST_F(Saved, ElevenPagesDeleteMoveAndUndoToTheSameBytes) {
  if (!open_corpus("qpdf/11-pages.pdf")) GTEST_SKIP() << "corpus file absent: qpdf/11-pages.pdf";
  // Positions count from 0, so this removes original pages 2 and 4. Nine pages remain, starting 1,
  // 3, 5, which is why page 3 of the saved file reads "Original page 5".
  ASSERT_TRUE(pdfm::page_delete(doc, {1, 3}).ok);
  const std::string deleted = save("deleted.pdf");
  ASSERT_FALSE(deleted.empty());
  EXPECT_EQ(structtest::page_count(deleted), 9);
  EXPECT_EQ(page_text(deleted, 3), "Original page 5\n");
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  // The undo has restored all eleven pages. Gap 5 lies between original pages 5 and 6, so pages 1
  // and 2 land behind 5 and page 6 stays sixth.
  ASSERT_TRUE(pdfm::page_move(doc, std::vector<int32_t>{0, 1}, 5).ok);
  const std::string moved = save("moved.pdf");
  ASSERT_FALSE(moved.empty());
  const int expect[] = {3, 4, 5, 1, 2, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(page_text(moved, i + 1), "Original page " + std::to_string(expect[i]) + "\n");
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_FALSE(doc.is_modified());  // nothing left to undo: the save is the opened bytes
}

TEST_F(Saved, RotationsAsPdfinfoReadsThem) {
  if (!open_corpus("qpdf/11-pages.pdf")) GTEST_SKIP() << "corpus file absent: qpdf/11-pages.pdf";
  ASSERT_TRUE(pdfm::page_rotate(doc, {0}, -90).ok);
  std::string path = save("minus90.pdf");
  EXPECT_EQ(structtest::pdfinfo_lines("-f 1 -l 1", path, "rot:"), "Page 1 rot: 270\n");

  pdfm::Doc inherited;
  const std::string bytes = testpdf::read_file(structtest::corpus("qpdf/inherited-rotate.pdf"));
  if (bytes.empty()) GTEST_SKIP() << "corpus file absent: inherited-rotate.pdf";
  ASSERT_TRUE(structtest::open(inherited, bytes));
  // This page already stands at 90 when opened. The turn below must add to that and save 180;
  // writing just the requested 90 would leave the page looking unchanged.
  ASSERT_EQ(inherited.page(0).rotation, 90);
  ASSERT_TRUE(pdfm::page_rotate(inherited, {0}, 90).ok);
  path = dir.file("plus90.pdf", savetest::save_checked(inherited));
  EXPECT_EQ(structtest::pdfinfo_lines("", path, "rot:"), "Page rot: 180\n");
}

TEST_F(Saved, CropOfATurnedPageAndUncropOfAnInheritedCrop) {
  if (!open_corpus("qpdf/11-pages.pdf")) GTEST_SKIP() << "corpus file absent: qpdf/11-pages.pdf";
  ASSERT_TRUE(pdfm::page_rotate(doc, {0}, 90).ok);
  // The box is written in the page's unturned coordinates: although the page is shown a quarter
  // turned, the file still spans 612 by 792, with 36 taken off at the low x side.
  ASSERT_TRUE(pdfm::crop(doc, {0}, {36, 0, 0, 0}).ok);
  const std::string path = save("crop.pdf");
  EXPECT_EQ(structtest::pdfinfo_lines("-box -f 1 -l 1", path, "CropBox"),
            "Page 1 CropBox: 36.00 0.00 612.00 792.00\n");

  // A page inheriting /CropBox from its /Pages node, uncropped.
  pdfm::Doc d;
  ASSERT_TRUE(structtest::open(d, testpdf::make_pdf({
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox [50 50 300 300] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Contents 4 0 R >>",
                                      testpdf::stream_obj("", "0 0 m 10 10 l S"),
                                  })));
  // Zero margins ask for the whole MediaBox. The page needs a /CropBox of its own for that,
  // because a page without one takes [50 50 300 300] from its parent.
  ASSERT_TRUE(pdfm::crop(d, {0}, {0, 0, 0, 0}).ok);
  const std::string uncropped = dir.file("uncrop.pdf", savetest::save_checked(d));
  EXPECT_EQ(structtest::pdfinfo_lines("-box", uncropped, "CropBox"), "CropBox: 0.00 0.00 400.00 500.00\n");
  EXPECT_EQ(structtest::pdfinfo_lines("-box", uncropped, "MediaBox"), "MediaBox: 0.00 0.00 400.00 500.00\n");
}

TEST_F(Saved, BasicApiPagesInsertedIntoElevenPages) {
  if (!open_corpus("qpdf/11-pages.pdf")) GTEST_SKIP() << "corpus file absent: qpdf/11-pages.pdf";
  const std::string source = structtest::corpus("pdfjs/basicapi.pdf");
  if (testpdf::read_file(source).empty()) GTEST_SKIP() << "corpus file absent: basicapi.pdf";
  // Unlike the positions of page_delete, the source pages here count from 1, and they keep the
  // order given. Source page 3 goes in right behind page 5 and becomes page 6, source page 1
  // becomes page 7, and 11 + 2 makes 13 pages.
  pdfm::ImportResult r = pdfm::import(doc, testpdf::read_file(source), "", {3, 1}, 5, true);
  ASSERT_TRUE(r.ok) << r.message;
  const std::string path = save("inserted.pdf");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(structtest::page_count(path), 13);
  std::string check;
  EXPECT_EQ(savetest::qpdf_check(path, &check), 0) << check;
  // Scaled pages lay their words out alike: compare the words, not the layout.
  auto words = [](std::string s) {
    std::string out;
    // Starting as if a blank had just been seen drops leading blanks. Later runs of blanks, line
    // ends and form feeds shrink to one space, and a trailing run leaves one too, so "Original
    // page 5\n" becomes "Original page 5 ".
    bool space = true;
    for (char c : s) {
      const bool blank = c == ' ' || c == '\n' || c == '\f';
      if (blank && !space) out += ' ';
      if (!blank) out += c;
      space = blank;
    }
    return out;
  };
  EXPECT_EQ(words(page_text(path, 6)), words(page_text(source, 3)));
  EXPECT_EQ(words(page_text(path, 7)), words(page_text(source, 1)));
  // The page in front of the insertion must be untouched, which also pins down where the new pages
  // went.
  EXPECT_EQ(words(page_text(path, 5)), "Original page 5 ");
  EXPECT_EQ(structtest::pdfinfo_lines("-box -f 6 -l 6", path, "MediaBox"),
            "Page 6 MediaBox: 0.00 0.00 612.00 792.00\n");
}

TEST_P(SavedByTier, DuplicatesSaveWithTheirOwnAnnotationsAndContent) {
  if (!open_corpus("pdfjs/basicapi.pdf")) GTEST_SKIP() << "corpus file absent: pdfjs/basicapi.pdf";
  // Position 2 is the third page and its copy becomes page 4. The import then adds page 4 of the
  // other file as page 5, and duplicating position 4 makes page 6.
  ASSERT_TRUE(pdfm::page_duplicate(doc, {2}).ok);
  // An inserted page, then its copy.
  ASSERT_TRUE(pdfm::import(doc, testpdf::read_file(structtest::corpus("qpdf/11-pages.pdf")), "", {4}, 4, true).ok);
  ASSERT_TRUE(pdfm::page_duplicate(doc, {4}).ok);
  const std::string path = save("dup.pdf");
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(structtest::page_count(path), 6);
  EXPECT_EQ(structtest::pdfinfo_lines("-url", path, "http://www.tcpdf.org"),
            "3 Annotation http://www.tcpdf.org\n4 Annotation http://www.tcpdf.org\n");
  EXPECT_EQ(page_text(path, 3), page_text(path, 4));
  EXPECT_EQ(page_text(path, 5), "Original page 4\n");
  EXPECT_EQ(page_text(path, 6), "Original page 4\n");
  // Disjoint /Annots: no annotation object is listed by two pages.
  const std::vector<std::vector<std::string>> annots = structtest::page_annots(path);
  ASSERT_EQ(annots.size(), 6u);
  // Were the list empty, the check for shared annotations below would pass without testing
  // anything. Indices 2 and 3 are the third page and its copy.
  ASSERT_FALSE(annots[2].empty());
  ASSERT_EQ(annots[2].size(), annots[3].size());
  std::set<std::string> seen;
  // insert reports false in `second` when the object was already listed, either by another page or
  // twice by the same one.
  for (const auto& page : annots)
    for (const std::string& a : page) EXPECT_TRUE(seen.insert(a).second) << a;
  std::string check;
  const int status = savetest::qpdf_check(path, &check);
  EXPECT_TRUE(status == 0 || status == 3) << check;  // 3: the source's own duplicated key
}

TEST_P(SavedByTier, DuplicateOfAnEditedPageShowsTheEdit) {
  ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(2)));
  // The edit comes before the duplication and exists only in memory at that point, so the copy has
  // to take the edited content and not just what the file holds.
  savetest::append_content(doc, 1, "BT /F1 24 Tf 72 600 Td (Edited) Tj ET");
  ASSERT_TRUE(pdfm::page_duplicate(doc, {1}).ok);
  const std::string path = save("edited-dup.pdf");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(page_text(path, 2), page_text(path, 3));
  // Equal text alone would also hold if both pages had lost the edit, so the added word is looked
  // for as well.
  EXPECT_NE(page_text(path, 3).find("Edited"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tiers, SavedByTier, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "full" : "incremental"; });

TEST_F(Saved, DeletedPageLeavesNothingBehind) {
  // Page 2 holds the marker and is the target of an outline item, a link on page 1 (by /Dest)
  // and a named destination.
  ASSERT_TRUE(structtest::open(
      doc, testpdf::make_pdf({
               "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /Names << /Dests << /Names [(there) [5 0 R /Fit]] >> >> "
               ">>",
               "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
               "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [9 0 R] /Resources << /Font << /F1 10 0 R >> >> >>",
               testpdf::stream_obj("", "BT /F1 24 Tf 72 700 Td (Keep me) Tj ET"),
               "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 10 0 R >> >> >>",
               testpdf::stream_obj("", "BT /F1 24 Tf 72 700 Td (ZQXMARKERWV) Tj ET"),
               "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
               "<< /Title (Second) /Parent 7 0 R /Dest [5 0 R /XYZ 0 792 0] >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Dest [5 0 R /Fit] >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
           })));
  // Position 1 is the second page, object 5, which the outline item, the link and the named
  // destination all point to.
  ASSERT_TRUE(pdfm::page_delete(doc, {1}).ok);
  // Goes through the driver's plain save, which picks its own way of writing, and not through the
  // incremental helper.
  const std::string path = save_by("deleted.pdf", false);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(structtest::page_count(path), 1);
  std::string qdf;
  // In this form qpdf writes streams uncompressed, so a text search can see page content. It
  // writes the objects it can still reach, so one remaining reference to the deleted page would
  // bring the marker back.
  ASSERT_EQ(savetest::run("qpdf --qdf --object-streams=disable '" + path + "' - 2>/dev/null", &qdf), 0);
  EXPECT_EQ(qdf.find("ZQXMARKERWV"), std::string::npos);
  // Finding the kept page's text proves that content is readable in this output, without which the
  // missing marker would mean little.
  EXPECT_NE(qdf.find("Keep me"), std::string::npos);
  std::string check;
  EXPECT_EQ(savetest::qpdf_check(path, &check), 0) << check;
}
