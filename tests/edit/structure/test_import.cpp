/*
 * Inserts pages of one PDF into another open document and checks the copied objects, the scaling,
 * the journal and the refusals. The path under test runs from the source bytes through a scratch
 * QPDF, the document's import target, and a copy plan to minted objects, which are kept as text
 * with numbers after the file's own. The document's own QPDF keeps its object count throughout.
 * Page records reach their minted dictionary through import_index, and undo clears the alive flag
 * of minted objects instead of erasing them. The fixture inserts into three US Letter pages; other
 * tests call the inspection and planning steps directly. Source pages count from 1 and insertion
 * points from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "edit/structure/deep_copy.h"
#include "edit/structure/extract.h"
#include "edit/structure/import.h"
#include "edit/structure/page_ops.h"
#include "structure_util.h"

namespace {

// The object named by length_object must hold the byte count of data, without the line break
// before endstream. For the Beta text below that is 35, stored in object 13.
std::string indirect_length_stream(const std::string& data, int length_object) {
  return "<< /Length " + std::to_string(length_object) + " 0 R >>\nstream\n" + data + "\nendstream";
}

// Three A4 pages. Page 1 (object 3) inherits /MediaBox and /Resources from the root, has a
// link (back to the page through /P, odd /QuadPoints), a widget and a square (non-numeric
// /QuadPoints), and reaches a cycle of two objects (14 and 15). Page 2 (object 4) is US Letter
// (not turned) with its content length in an object of its own; page 3 (object 5) inherits
// /Rotate 90 from an intermediate /Pages node.
std::string source_pdf() {
  // Object numbers follow the order of this list, so a new entry belongs at the end, or the
  // references to those after it must be renumbered.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 12 0 R] /Count 3 /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [8 0 R 9 0 R 10 0 R] /PieceInfo 14 0 R >>",
      "<< /Type /Page /Parent 12 0 R /MediaBox [0 0 612 792] /Rotate 0 /Contents 11 0 R >>",
      "<< /Type /Page /Parent 12 0 R /Contents 11 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      testpdf::stream_obj("", "BT /F1 12 Tf 72 700 Td (Alpha) Tj ET"),
      "<< /Type /Annot /Subtype /Link /P 3 0 R /Rect [100 100 200 120] /QuadPoints [1 2 3] /Border [0 0 0] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 50 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /QuadPoints [0 0 1 (x)] >>",
      indirect_length_stream("BT /F1 12 Tf 72 700 Td (Beta) Tj ET", 13),
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 90 >>",
      "35",
      "<< /Next 15 0 R >>",
      "<< /Next 14 0 R >>",
  });
}

double num(QPDFObjectHandle a, int i) { return a.getArrayItem(i).getNumericValue(); }

// insert reads the source member at the time of the call, so a test can replace it first to import
// from another file with the same helpers.
class Import : public ::testing::Test {
 protected:
  pdfm::Doc doc;
  std::string source = source_pdf();
  void SetUp() override { ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(3))); }
  // An empty page list means every page of the source. The insertion point may be 0 to the page
  // count, where the count itself appends at the end.
  pdfm::ImportResult insert(std::vector<int32_t> pages, int32_t at, bool scale = true) {
    return pdfm::import(doc, source, "", pages, at, scale);
  }
  // page_order maps a shown position to a record index, and the two differ once pages are inserted
  // ahead of others. A position past the end throws.
  pdfm::PageRec& shown(size_t position) { return doc.page(doc.model.page_order.at(position)); }
};

}  // namespace

TEST_F(Import, ScalesAnA4PageToItsLetterNeighbourAndMovesItsAnnotations) {
  // Counted before the insertion, to show that the copied objects go to the import target and the
  // minted list instead.
  const int before = doc.qpdf->getObjectCount();
  pdfm::ImportResult r = insert({1}, 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Insert Page");
  EXPECT_EQ(r.pages_inserted, 1);
  EXPECT_EQ(r.page_count, 4);
  EXPECT_EQ(r.widgets, 1);
  // Objects 14 and 15 refer to each other; pinning the number of one of them is enough to write
  // both.
  EXPECT_EQ(r.cycle_objects, 1);
  EXPECT_EQ(doc.qpdf->getObjectCount(), before);  // the file's QPDF is never touched

  pdfm::PageRec& p = shown(0);
  EXPECT_TRUE(p.added_since_open);
  // The page is neither a duplicate of another record nor an object of the opened file; its
  // dictionary is found through import_index alone.
  EXPECT_EQ(p.duplicate_of, -1);
  EXPECT_EQ(p.object, QPDFObjGen());
  ASSERT_GE(p.import_index, 0);
  EXPECT_TRUE(doc.model.minted[p.import_index].alive);
  EXPECT_TRUE(p.media_box == (pdfm::Box{0, 0, 612, 792}));
  EXPECT_FALSE(p.has_crop_box);
  EXPECT_EQ(p.resources().font.count("/F1"), 1u);  // inherited resources came along

  // The smaller ratio wins so that the whole page fits: 612 / 595 is above 1 and 792 / 842 is
  // 0.9406. The scaled width is 559.67, and half of the remaining 52.33 points, 26.166, centers
  // the page. The height is filled, so y gets no shift.
  const double s = 792.0 / 842.0, tx = (612 - s * 595) / 2;
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_EQ(r.notes[0], "page 1: scaled by 0.941 to match the 612x792 pt page it was inserted next to");
  EXPECT_NE(r.notes[1].find("1 form field widget(s) came with the imported pages"), std::string::npos);

  QPDFObjectHandle annots = p.handle.getKey("/Annots");
  ASSERT_EQ(annots.getArrayNItems(), 3);
  QPDFObjectHandle rect = annots.getArrayItem(0).getKey("/Rect");
  // 100 x 0.9406 + 26.166 is about 120.23. The y values below are scaled without a shift.
  EXPECT_NEAR(num(rect, 0), 100 * s + tx, 1e-4);
  EXPECT_NEAR(num(rect, 1), 100 * s, 1e-4);
  EXPECT_NEAR(num(rect, 3), 120 * s, 1e-4);
  // Quads come as eight numbers each, so a list of three cannot be moved as points and is kept,
  // while the /Rect of the same annotation still moves.
  EXPECT_EQ(annots.getArrayItem(0).getKey("/QuadPoints").getArrayNItems(), 3);  // odd: unchanged
  EXPECT_EQ(num(annots.getArrayItem(0).getKey("/QuadPoints"), 0), 1);
  // The list holds a string; its numbers are left alone too, so it is never half converted.
  EXPECT_EQ(num(annots.getArrayItem(2).getKey("/QuadPoints"), 2), 1);  // not all numbers
  EXPECT_NEAR(num(annots.getArrayItem(2).getKey("/Rect"), 2), 10 * s + tx, 1e-4);
  QPDFObjectHandle contents = p.handle.getKey("/Contents");
  // The single content stream became an array of three, so the original operators stay as they are
  // and the scaling sits in a stream of its own in front.
  ASSERT_EQ(contents.getArrayNItems(), 3);
  std::shared_ptr<Buffer> prefix = contents.getArrayItem(0).getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefix->getBuffer()), prefix->getSize()),
            "q 0.940618 0 0 0.940618 26.1663 0.0000 cm\n");

  // The saved page: the minted dictionary names its minted annotations, and the link's /P
  // names the page's own number.
  const pdfm::MintedObject& dict = doc.model.minted[p.import_index];
  // A /Parent kept in the text would tie the page to the page tree of the source.
  EXPECT_EQ(dict.text.find("/Parent"), std::string::npos);
  EXPECT_NE(dict.text.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
  const std::string self = "/P " + std::to_string(dict.number) + " 0 R";
  // Each match adds 1. The blank after the number in the searched text keeps a longer number with
  // the same first digits from matching.
  int naming = 0;
  for (const pdfm::MintedObject& m : doc.model.minted) naming += m.text.find(self) != std::string::npos;
  EXPECT_EQ(naming, 2);  // the link and the widget
  // The document's /AcroForm is unchanged.
  EXPECT_FALSE(doc.qpdf->getRoot().hasKey("/AcroForm"));
}

TEST_F(Import, InheritedRotationSwapsTheTargetAndUnscaledPagesGetNoNote) {
  // Inserted at the end in the order listed, so source page 3 is shown at position 3 and source
  // page 2 at position 4.
  pdfm::ImportResult r = insert({3, 2}, 3);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Insert Pages");
  EXPECT_EQ(structtest::order(doc).size(), 5u);
  pdfm::PageRec& rotated = shown(3);
  EXPECT_EQ(rotated.rotation, 90);
  // The box is given before rotation, so the 612 x 792 target is swapped to 792 x 612. The scale
  // is then the smaller of 792 / 595 and 612 / 842, which is 0.727.
  EXPECT_TRUE(rotated.media_box == (pdfm::Box{0, 0, 792, 612}));  // displays at the neighbour's size
  EXPECT_EQ(rotated.width, 612);
  EXPECT_EQ(rotated.height, 792);
  pdfm::PageRec& letter = shown(4);
  EXPECT_TRUE(letter.media_box == (pdfm::Box{0, 0, 612, 792}));
  EXPECT_FALSE(letter.handle.getKey("/Contents").isArray());  // not scaled
  // Page 2 already has the neighbour's size and neither page has a widget, so the scaling of page
  // 3 is the only thing to report.
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0], "page 3: scaled by 0.727 to match the 612x792 pt page it was inserted next to");

  // Undo takes the pages out and kills the objects; redo brings back the same pages.
  const std::vector<int32_t> after = structtest::order(doc);
  // The minted entries stay in the list after the undo, only no longer alive; that is what lets
  // the redo bring back the same record indices.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(structtest::order(doc), (std::vector<int32_t>{0, 1, 2}));
  for (const pdfm::MintedObject& m : doc.model.minted) EXPECT_FALSE(m.alive);
  ASSERT_TRUE(doc.journal().redo(doc, nullptr));
  EXPECT_EQ(structtest::order(doc), after);
}

TEST_F(Import, WithoutScalingPagesKeepTheirBoxes) {
  // With scaling off, the A4 page keeps its size beside Letter pages, and page 3 still gets the
  // rotation inherited in the source.
  pdfm::ImportResult r = insert({}, 1, false);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pages_inserted, 3);
  EXPECT_TRUE(shown(1).media_box == (pdfm::Box{0, 0, 595, 842}));
  EXPECT_EQ(shown(3).rotation, 90);
  EXPECT_EQ(r.notes.size(), 1u);  // the widget note only
}

TEST_F(Import, APageListedTwiceGetsTwoPagesWithTheirOwnAnnotations) {
  pdfm::ImportResult r = insert({1, 1}, 3);
  ASSERT_TRUE(r.ok) << r.message;
  pdfm::PageRec& a = shown(3);
  pdfm::PageRec& b = shown(4);
  // Both the handle in the import target and the minted dictionary must differ, or an edit of one
  // copy would show on the other.
  EXPECT_FALSE(a.handle.isSameObjectAs(b.handle));
  EXPECT_NE(a.import_index, b.import_index);
  std::set<QPDFObjGen> seen;
  for (pdfm::PageRec* p : {&a, &b}) {
    QPDFObjectHandle annots = p->handle.getKey("/Annots");
    // insert().second is false for an object already seen, on the same page or on the other one.
    for (int i = 0; i < annots.getArrayNItems(); ++i) EXPECT_TRUE(seen.insert(annots.getArrayItem(i).getObjGen()).second);
  }
  // In the saved objects too: each annotation number is listed by one page only.
  std::set<std::string> refs;
  for (pdfm::PageRec* p : {&a, &b}) {
    // A scratch document only to parse the minted text. The references in it are compared as
    // written and are not resolved, since their objects do not exist here.
    QPDF q;
    q.emptyPDF();
    QPDFObjectHandle dict = pdfm::parse_keeping_refs(q, doc.model.minted[p->import_index].text, "test");
    QPDFObjectHandle annots = dict.getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(refs.insert(annots.getArrayItem(i).unparse()).second);
  }
  // The font, contents and resources are shared.
  EXPECT_GE(r.objects_shared, 3);
}

TEST_F(Import, ASecondInsertionSharesWhatIsEqual) {
  // Source page 2 has Letter size and no annotations, so no scaling stream or annotation copy
  // blurs the counts below.
  ASSERT_TRUE(insert({2}, 0).ok);
  const size_t minted = doc.model.minted.size();
  pdfm::ImportResult again = insert({2}, 0);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.objects_minted, 1);  // the page object: pages are never shared
  EXPECT_EQ(doc.model.minted.size(), minted + 1);
  EXPECT_EQ(again.objects_shared, 3);  // resources, font and contents
  // Once the first insertion is undone its objects are not shared.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  pdfm::ImportResult third = insert({2}, 0);
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(third.objects_shared, 0);
}

TEST_F(Import, Refusals) {
  // Pages 2 and 1 exist, but the one page number out of range refuses the whole insertion.
  pdfm::ImportResult r = insert({2, 4, 1}, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "pdf: insert pages: page 4 does not exist in that file (it has 3)");
  EXPECT_EQ(insert({0}, 0).message, "pdf: insert pages: page 0 does not exist in that file (it has 3)");
  // With three pages the insertion points are 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(insert({1}, 4).message, "pdf: insert pages: the insertion point is out of range");
  EXPECT_EQ(insert({1}, -1).message, "pdf: insert pages: the insertion point is out of range");
  EXPECT_EQ(pdfm::import(doc, "", "", {}, 0, true).message, "pdf: insert pages: the file is empty");
  // rfind from position 0 tests for a prefix; the text after it depends on what QPDF reports.
  EXPECT_EQ(pdfm::import(doc, "not a pdf at all", "", {}, 0, true).message.rfind("pdf: insert pages: the file does not open: ", 0),
            0u);
  EXPECT_EQ(pdfm::import(doc, testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
                         "", {}, 0, true)
                .message,
            "pdf: insert pages: the file has no pages");
  // None of the refusals above may leave a step, a page record or a minted object behind.
  EXPECT_TRUE(doc.undo_empty());
  EXPECT_EQ(doc.model.pages.size(), 3u);
  EXPECT_TRUE(doc.model.minted.empty());
  pdfm::Doc closed;
  EXPECT_EQ(pdfm::import(closed, source, "", {}, 0, true).message, "pdf: insert pages: the document is not open");
}

TEST_F(Import, EncryptedSourceNeedsItsPassword) {
  const std::string path = structtest::corpus("qpdf/enc-XI-R6,V5,U=wwwww,O=wwwww.pdf");
  STRUCT_NEED_CORPUS_FILE(path);
  source = testpdf::read_file(path);
  // insert passes an empty password, which does not open this file.
  pdfm::ImportResult r = insert({}, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.needs_password);
  EXPECT_EQ(r.message, "pdf: insert pages: the file is encrypted and needs a password to open");
  r = pdfm::import(doc, source, "wrong", {}, 0, true);
  // A wrong password is reported like an absent one, so a caller can ask again.
  EXPECT_TRUE(r.needs_password);
  r = pdfm::import(doc, source, "wwwww", {}, 0, true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.needs_password);
  EXPECT_EQ(r.notes.at(0), "the source file was encrypted; its pages arrive decrypted, as the password allowed");

  pdfm::SourceInfo info = pdfm::inspect_source(source, "");
  EXPECT_FALSE(info.ok);
  EXPECT_TRUE(info.needs_password);
  // The encryption is reported even though the file could not be opened; the page count stays 0
  // until it can.
  EXPECT_TRUE(info.encrypted);
  EXPECT_EQ(info.page_count, 0);
  info = pdfm::inspect_source(source, "wwwww");
  EXPECT_TRUE(info.ok);
  EXPECT_TRUE(info.encrypted);
  EXPECT_GT(info.page_count, 0);
}

TEST(InspectSource, PlainDamagedEmptyAndUnreadable) {
  pdfm::SourceInfo info = pdfm::inspect_source(source_pdf(), "");
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.page_count, 3);
  EXPECT_FALSE(info.encrypted);
  EXPECT_FALSE(info.damaged);
  // A broken cross-reference offset: QPDF repairs it and warns.
  std::string broken = source_pdf();
  // Skips the ten characters of "startxref\n" to reach the offset itself. It follows the objects
  // and the table, so replacing it with a shorter number moves none of them.
  const size_t at = broken.rfind("startxref\n") + 10;
  broken.replace(at, broken.find('\n', at) - at, "12");
  info = pdfm::inspect_source(broken, "");
  EXPECT_TRUE(info.ok) << info.message;
  EXPECT_TRUE(info.damaged);
  EXPECT_EQ(info.page_count, 3);
  // The inspection has its own wording, without the "insert pages:" that the same refusal carries
  // on import.
  EXPECT_EQ(pdfm::inspect_source("", "").message, "pdf: the file is empty");
  info = pdfm::inspect_source("garbage", "");
  EXPECT_FALSE(info.ok);
  EXPECT_EQ(info.message.rfind("pdf: the file does not open: ", 0), 0u);
}

TEST(DeepCopy, CapsNumberingAndHash) {
  pdfm::Doc doc;
  ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(1)));
  const std::string src_bytes = source_pdf();
  QPDF src;
  // QPDF reads from this buffer without copying it, so src_bytes must outlive src; being declared
  // first, it is destroyed last.
  src.processMemoryFile("src", src_bytes.data(), src_bytes.size());
  QPDF& target = doc.import_target();
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(src).getAllPages();
  // Copied straight from the page object, without the import's own preparation: inherited
  // /Resources stay behind, which is why the font is not among the objects counted below.
  QPDFObjectHandle page = target.copyForeignObject(pages[0].getObjectHandle());
  QPDFObjectHandle page2 = target.copyForeignObject(pages[1].getObjectHandle());
  // With /Parent in place the plan would follow it up into the copied page tree and count and copy
  // those nodes too.
  page.removeKey("/Parent");
  page2.removeKey("/Parent");
  // Page 1 reaches 6 objects besides itself: 3 annotations, its contents, the cycle's two.
  pdfm::CopyPlan small = pdfm::plan_deep_copy(doc, {page}, {}, 6);
  // The page itself counts toward the cap: 6 objects reached plus the page make 7, so a cap of 6
  // fails and 7 passes.
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.error, "insert pages: the source subtree exceeds the declared object cap");
  EXPECT_TRUE(pdfm::plan_deep_copy(doc, {page}, {}, 7).ok);
  pdfm::CopyPlan plan = pdfm::plan_deep_copy(doc, {page, page2}, {});
  ASSERT_TRUE(plan.ok) << plan.error;
  const int32_t first = plan.first_number;
  // Nothing has been minted yet, so numbering starts right after the objects of the opened file.
  EXPECT_EQ(first, doc.base_object_count + 1);
  // The roots take the first slots in the order given, so the pages become objects first and first
  // + 1.
  EXPECT_EQ(plan.root_slots, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(plan.cycle_objects, 1);
  // The pages, then the cycle's pinned object, are numbered first; the pinned object refers to
  // its partner, which refers back to it.
  EXPECT_NE(plan.planned[0].dict_text.find("/Type /Page"), std::string::npos);
  // Slot 2 has the number first + 2. Its partner can be written only because that number is known
  // before either text exists.
  ASSERT_EQ(plan.planned[2].dict_text.rfind("<< /Next ", 0), 0u);
  bool back = false, raw_length = false;
  // The order of the remaining objects is not fixed by this test, so the whole plan is searched
  // for the partner and the stream.
  for (const pdfm::PlannedObject& p : plan.planned) {
    back = back || p.dict_text == "<< /Next " + std::to_string(first + 2) + " 0 R >>";
    // The stream whose /Length was an object of its own carries its raw length (QPDF's copy
    // already holds it directly).
    raw_length = raw_length || (p.is_stream && p.dict_text == "<< /Length 35 >>" && p.stream_bytes.size() == 35);
  }
  EXPECT_TRUE(back);
  EXPECT_TRUE(raw_length);
  // The link's /P names the first page's number.
  int naming = 0;
  // The matches are the link and the widget of page 1; the square has no /P.
  for (const pdfm::PlannedObject& p : plan.planned) naming += p.dict_text.find("/P " + std::to_string(first) + " 0 R") != std::string::npos;
  EXPECT_EQ(naming, 2);

  // Numbering moved between planning and minting: nothing is minted.
  doc.mint_object("<< >>", "", false);
  std::vector<pdfm::JournalEntry> entries;
  // The texts of the plan already contain their numbers, and the object minted above has taken the
  // first of them. Minting the plan now would make its references point to the wrong objects.
  EXPECT_EQ(pdfm::mint_plan(doc, plan, entries), -1);
  EXPECT_TRUE(entries.empty());
  // The one entry is the object minted by hand, not a part of the plan.
  EXPECT_EQ(doc.model.minted.size(), 1u);

  // Pins the hash of an empty object that is not a stream, so a change to the hash function shows
  // up here.
  EXPECT_EQ(pdfm::object_hash("", "", false), 0x14650fb0739d0383ULL);
  // The same byte in the dictionary text and in stream data must not hash alike, since equal
  // objects are shared.
  EXPECT_NE(pdfm::object_hash("a", "", false), pdfm::object_hash("", "a", true));
}

TEST(ImportCorpus, BasicApiPagesIntoElevenPages) {
  const std::string eleven = structtest::corpus("qpdf/11-pages.pdf"), basic = structtest::corpus("pdfjs/basicapi.pdf");
  STRUCT_NEED_CORPUS_FILE(eleven);
  STRUCT_NEED_CORPUS_FILE(basic);
  pdfm::Doc doc;
  ASSERT_TRUE(structtest::open(doc, testpdf::read_file(eleven)));
  const int objects = doc.qpdf->getObjectCount();
  // Source page 3, listed first, lands at position 5 and page 1 after it, which makes 11 + 2
  // pages.
  pdfm::ImportResult r = pdfm::import(doc, testpdf::read_file(basic), "", {3, 1}, 5, true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.page_count, 13);
  EXPECT_EQ(doc.qpdf->getObjectCount(), objects);
  const pdfm::PageRec& p6 = doc.page(doc.model.page_order[5]);
  EXPECT_NEAR(p6.width, 612, 1e-9);
  EXPECT_NEAR(p6.height, 792, 1e-9);
  // QPDF repairs this source and warns once; the insertion goes ahead and reports it as the first
  // note.
  EXPECT_EQ(r.notes.at(0), "the source file was damaged and qpdf repaired it to read it (1 warning(s))");
}

TEST_F(Import, DuplicateOfAnInsertedPageHasItsOwnObjects) {
  ASSERT_TRUE(insert({1}, 0).ok);
  const size_t minted = doc.model.minted.size();
  // The page copied here exists only as minted objects, so the duplicate gets new minted objects
  // and a duplicate_of of -1 instead of pointing to a page of the file.
  ASSERT_TRUE(pdfm::page_duplicate(doc, {0}).ok);
  const pdfm::PageRec& source = shown(0);
  const pdfm::PageRec& copy = shown(1);
  EXPECT_EQ(copy.duplicate_of, -1);
  EXPECT_NE(copy.import_index, source.import_index);
  // The contents, font and resources are not minted again; the duplicate refers to the same ones
  // as the page it copies.
  EXPECT_EQ(doc.model.minted.size(), minted + 4);  // the page and its three annotations
  const pdfm::JournalStep& step = doc.journal().undo_step();
  // Four entries for the minted objects and, last, one for the page, so that a redo has the
  // objects alive before the page that uses them.
  ASSERT_EQ(step.entries.size(), 5u);
  EXPECT_EQ(step.entries[0].kind, pdfm::JournalEntry::MintedLive);
  EXPECT_EQ(step.entries[4].kind, pdfm::JournalEntry::PageDuplicate);
  for (size_t m = minted; m < doc.model.minted.size(); ++m) EXPECT_TRUE(doc.model.minted[m].alive);
  // The annotations of the copy must name the copy as their page, so only the objects minted by
  // the duplication are searched.
  const std::string self = "/P " + std::to_string(doc.model.minted[copy.import_index].number) + " 0 R";
  int naming = 0;
  for (size_t m = minted; m < doc.model.minted.size(); ++m) naming += doc.model.minted[m].text.find(self) != std::string::npos;
  EXPECT_EQ(naming, 2);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  // Undoing the duplication touches only its own four objects; the insertion before it is a
  // separate step.
  for (size_t m = minted; m < doc.model.minted.size(); ++m) EXPECT_FALSE(doc.model.minted[m].alive);
}

TEST_F(Import, HostileSourcesAreRefusedCleanly) {
  // A page value nested deeper than the writer goes.
  std::string deep = std::string(300, '[') + "1" + std::string(300, ']');
  source = testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /X " + deep + " >>"});
  pdfm::ImportResult r = insert({1}, 0);
  EXPECT_EQ(r.message, "pdf: insert pages: the copied object nests deeper than the declared limit");
  // A /Parent loop above the page and a page without contents or boxes.
  source = testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>",
                              "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>"});
  // Must return at all: looking for an inherited /MediaBox follows 3 to 2 to 4 and back to 2.
  r = insert({1}, 0);
  ASSERT_TRUE(r.ok) << r.message;
  // This note counts the source pages from 0, unlike the scaling note.
  EXPECT_EQ(r.notes.at(1), "page 0: missing/malformed /MediaBox, defaulted to US Letter");
  // The page shows on US Letter, and its saved dictionary says so.
  EXPECT_NE(doc.model.minted[shown(0).import_index].text.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
  // A self-referencing chain of objects long enough to need the explicit stack.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /X 4 0 R >>"};
  // Three objects come before the loop, so entry i becomes object i and refers to the one after
  // it, 20000 links in all. A copy that recursed once per link would risk overflowing the call
  // stack.
  for (int i = 4; i < 20004; ++i) objs.push_back("<< /Next " + std::to_string(i + 1) + " 0 R >>");
  objs.push_back("<< /Next 3 0 R >>");
  source = testpdf::make_pdf(objs);
  r = insert({1}, 0);
  ASSERT_TRUE(r.ok) << r.message;
  // The page, the 20000 links and the last object, which refers back to the page, make 20002.
  EXPECT_EQ(r.objects_minted, 20002);
}
