/*
 * Checks how the annotations of a page are read, first from stored bytes and then with the edits
 * of a session on top. The list functions give the fields common to all kinds, and the family
 * readers add what belongs to one family, so both views are checked against the same object
 * numbers. Journal entries and minted objects are added before reading again, to show which source
 * wins. Later tests call the parsing helpers directly, feed in a malformed document, and compare
 * the lists with QPDF's own reading of real files.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include <set>

#include "annot_fixture.h"
#include "common/corpus.h"
#include "common/qpdf_pages.h"
#include "common/shell.h"
#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_read.h"

using annotfix::mint_live;

namespace {

// gtest builds a new fixture object for each test, so a journal commit, a minted object or a
// tombstone set in one test can't reach the next.
class ReadAnnots : public ::testing::Test {
 protected:
  void SetUp() override { annotfix::open_bytes(doc, annotfix::families_pdf()); }
  pdfm::Doc doc;
};

// Reduces each record to "kind:number", so one comparison covers family, object and order
// together. An annotation written directly in /Annots has no number and shows as 0, as in
// "markup:0".
std::vector<std::string> kinds_and_numbers(const std::vector<pdfm::AnnotRecord>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(std::string(pdfm::annot_kind_name(r.kind)) + ":" + std::to_string(r.object_number));
  return out;
}

}  // namespace

TEST_F(ReadAnnots, ListsFamiliesInReaderOrder) {
  // Records come grouped by family, not by number: sound 14 and stamp 16 stand before markup 8.
  // The indexed checks below rely on this order.
  const auto list = pdfm::list_annotations(doc, 0);
  EXPECT_EQ(kinds_and_numbers(list),
            (std::vector<std::string>{"note:5", "note:7", "sound:14", "stamp:16", "markup:8", "markup:13", "markup:0",
                                      "textBox:10", "textBox:18", "textMarkup:12"}));
  const pdfm::AnnotRecord& note = list[0];
  EXPECT_EQ(note.subtype, "/Text");
  EXPECT_EQ(note.author, "Alice");
  EXPECT_EQ(note.contents, "Hi");
  EXPECT_EQ(note.date, "D:20200101");
  EXPECT_EQ(note.popup_id, QPDFObjGen(6, 0));
  EXPECT_EQ(note.object_id, QPDFObjGen(5, 0));
  EXPECT_FALSE(note.has_color);
  // -1 marks a record that comes from the file; minted records carry their position in
  // doc.model.minted.
  EXPECT_EQ(note.minted_index, -1);
  EXPECT_EQ(list[2].author, "Bob");
  EXPECT_TRUE(list[2].contents.empty());
  EXPECT_EQ(list[3].contents, "ok");
  EXPECT_EQ(list[3].rect, (pdfm::Rect{0, 0, 0, 10}));  // a string element leaves its slot 0
  EXPECT_EQ(list[4].subtype, "/Square");
  EXPECT_TRUE(list[4].has_color);
  EXPECT_EQ(list[4].color, (pdfm::Rgb{1, 0, 0}));
  // The flag is what tells a stated black from no colour, because a record without a usable /C
  // also holds 0 0 0.
  EXPECT_TRUE(list[5].has_color);
  EXPECT_EQ(list[5].color, (pdfm::Rgb{0, 0, 0}));
  // The direct square: no object of its own, and its 5-number /Rect is not read.
  EXPECT_EQ(list[6].object_id, QPDFObjGen(0, 0));
  EXPECT_EQ(list[6].rect, (pdfm::Rect{0, 0, 0, 0}));
  EXPECT_EQ(list[7].contents, "hello");
  EXPECT_EQ(list[9].subtype, "/Highlight");
  EXPECT_EQ(list[9].color, (pdfm::Rgb{1, 1, 0}));
}

TEST_F(ReadAnnots, FamilyRows) {
  const auto notes = pdfm::read_notes(doc, 0);
  // ASSERT, not EXPECT: the rows are indexed next, and a shorter list would be read past its end.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].open);
  EXPECT_FALSE(notes[1].open);  // /Open 1 is not a boolean
  EXPECT_EQ(notes[1].popup_id, QPDFObjGen(0, 0));

  const auto sounds = pdfm::read_sounds(doc, 0);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].rate, 8000);
  EXPECT_EQ(sounds[0].channels, 2);
  EXPECT_EQ(sounds[0].bits, 16);
  // PDF names keep their slash here and in the stamp name, while the font family of a text box is
  // a plain word.
  EXPECT_EQ(sounds[0].encoding, "/Signed");
  EXPECT_EQ(sounds[0].sample_bytes, 100);
  EXPECT_EQ(sounds[0].appearance_id, QPDFObjGen(15, 0));

  const auto stamps = pdfm::read_stamps(doc, 0);
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].name, "/Approved");

  const auto markups = pdfm::read_markups(doc, 0);
  ASSERT_EQ(markups.size(), 3u);
  EXPECT_EQ(markups[0].shape, pdfm::ShapeSquare);
  EXPECT_EQ(markups[0].width, 3);
  EXPECT_EQ(markups[0].dash, (std::vector<double>{3, 2}));
  EXPECT_TRUE(markups[0].has_interior);
  EXPECT_EQ(markups[0].interior, (pdfm::Rgb{0, 1, 0}));
  EXPECT_EQ(markups[0].opacity, 0.5);
  EXPECT_EQ(markups[0].appearance_id, QPDFObjGen(9, 0));
  EXPECT_EQ(markups[1].shape, pdfm::ShapeInk);
  ASSERT_EQ(markups[1].strokes.size(), 1u);  // the odd and the non-numeric strokes are dropped
  EXPECT_EQ(markups[1].strokes[0], (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(markups[1].width, 1);

  const auto boxes = pdfm::read_text_boxes(doc, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].font_size, 12);  // 0 Tf keeps the default
  EXPECT_EQ(boxes[0].color, (pdfm::Rgb{1, 0, 0}));
  EXPECT_EQ(boxes[0].align, 2);
  EXPECT_EQ(boxes[0].family, "Helvetica");
  EXPECT_TRUE(boxes[0].has_outline);
  EXPECT_EQ(boxes[0].outline, (pdfm::Rgb{0, 0, 1}));
  EXPECT_EQ(boxes[1].font_size, 9);
  EXPECT_EQ(boxes[1].color, (pdfm::Rgb{0, 0, 0}));  // "g" is not read
  EXPECT_EQ(boxes[1].align, 0);
  EXPECT_FALSE(boxes[1].has_outline);

  const auto marks = pdfm::read_text_markups(doc, 0);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].markup, pdfm::kHighlight);
  // Eight numbers are one quad: four corners with an x and a y each.
  EXPECT_EQ(marks[0].quad_points.size(), 8u);
}

// Three edits meet in one document: stored note 5 is taken off the page, stored square 8 gets new
// text, and a new note is minted.
TEST_F(ReadAnnots, RemovedSessionAndOverriddenAnnotations) {
  pdfm::JournalStep step;
  step.label = "remove";
  pdfm::JournalEntry e;
  // Despite its kind, this entry takes an annotation away: with annot_on_disk set and object 5
  // named, the reader no longer returns note 5.
  e.kind = pdfm::JournalEntry::AnnotListAdd;
  e.annot_page = 0;
  e.annot_on_disk = true;
  e.annot_object = QPDFObjGen(5, 0);
  step.entries.push_back(e);
  // The override replaces the whole dictionary and is not merged with the stored one, so a key
  // left out here, such as /AP, is gone for the reader.
  step.entries.push_back(pdfm::override_entry(doc, QPDFObjGen(8, 0),
                                              "<< /Type /Annot /Subtype /Square /Rect [ 110 100 210 150 ] >>"));
  doc.journal().commit(doc, std::move(step));
  // Must be asked before minting: it is the number that the next minted object will get. mint_live
  // returns something else, the index into doc.model.minted.
  const int number = annotfix::next_number(doc);
  const int index = mint_live(doc, "<< /Type /Annot /Subtype /Text /Rect [ 0 0 20 20 ] /Contents <FEFF0041> >>", true);
  // A dead minted note stays out.
  mint_live(doc, "<< /Type /Annot /Subtype /Text /Rect [ 0 0 1 1 ] >>", false);

  const auto notes = pdfm::read_notes(doc, 0);
  ASSERT_EQ(notes.size(), 2u);
  // With note 5 gone, the stored note 7 moves to the front and the minted one follows it.
  EXPECT_EQ(notes[0].object_number, 7);
  EXPECT_TRUE(notes[1].minted);
  EXPECT_EQ(notes[1].object_number, number);
  EXPECT_EQ(notes[1].minted_index, index);
  // A minted note has an object number but a zero object_id, just like a direct annotation. Use
  // minted and minted_index to tell the two apart.
  EXPECT_EQ(notes[1].object_id, QPDFObjGen(0, 0));
  // <FEFF0041> is UTF-16 with a big-endian byte order mark, and 0041 is "A".
  EXPECT_EQ(notes[1].contents, "A");
  // The minted text has no /C, so the colour falls back to yellow.
  EXPECT_EQ(pdfm::read_note_color(doc.model.minted[static_cast<size_t>(index)].text), (pdfm::Rgb{1, 1, 0}));

  const auto markups = pdfm::read_markups(doc, 0);
  EXPECT_EQ(markups[0].object_number, 8);
  EXPECT_EQ(markups[0].rect, (pdfm::Rect{110, 100, 210, 150}));
  EXPECT_EQ(markups[0].appearance_id, QPDFObjGen(0, 0));  // the override has no /AP
}

TEST_F(ReadAnnots, PageIndicesAndMintedNumbers) {
  // An index without a page gives an empty list, not a failure.
  EXPECT_TRUE(pdfm::list_annotations(doc, 1).empty());
  EXPECT_TRUE(pdfm::list_annotations(doc, -1).empty());
  // Reading ignores the tombstone, so the annotations of a deleted page can still be listed.
  // Adding markup to such a page is refused by check_markup_page.
  doc.model.pages[0].tombstone = true;
  EXPECT_EQ(pdfm::list_annotations(doc, 0).size(), 10u);

  // Minted numbers start right after base_object_count. With a count of 20, number 20 is not
  // minted, 21 is the first minted object, and 22 gives -1 until a second one exists.
  EXPECT_EQ(pdfm::minted_index_of(doc, doc.base_object_count), -1);
  EXPECT_EQ(pdfm::minted_index_of(doc, doc.base_object_count + 1), -1);
  const int i = doc.mint_object("<< >>", "", false);
  EXPECT_EQ(pdfm::minted_index_of(doc, doc.base_object_count + 1), i);
  EXPECT_EQ(pdfm::minted_index_of(doc, doc.base_object_count + 2), -1);
}

TEST(AnnotHelpers, NumberArraysDaOutlineAndTextParts) {
  // Starts with a value in it to show the difference between a non-array, which leaves the vector
  // alone, and an empty array, which clears it.
  std::vector<double> v = {9};
  EXPECT_FALSE(pdfm::read_number_array(QPDFObjectHandle::parse("5"), &v));
  EXPECT_EQ(v.size(), 1u);
  EXPECT_TRUE(pdfm::read_number_array(QPDFObjectHandle::parse("[ ]"), &v));
  EXPECT_TRUE(v.empty());
  // Reading stops at the first element that is not a number: 1 is kept and 2 is never reached.
  // After a false result the vector may therefore hold a partial list.
  EXPECT_FALSE(pdfm::read_number_array(QPDFObjectHandle::parse("[ 1 /x 2 ]"), &v));
  EXPECT_EQ(v, (std::vector<double>{1}));

  // size and c are input and output at once: what the string doesn't usably set keeps the caller's
  // value, so "0 Tf" leaves 12.
  double size = 12;
  pdfm::Rgb c{};
  pdfm::parse_da("/Helv 0 Tf 1 0 0 rg", &size, &c);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(c, (pdfm::Rgb{1, 0, 0}));
  // The first rg has a word among its operands. The colour that counts comes from the later,
  // complete "0 0 1 rg".
  pdfm::parse_da("0.5 x 1 rg /F 7 Tf 0 0 1 rg", &size, &c);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(c, (pdfm::Rgb{0, 0, 1}));

  bool has = false;
  pdfm::probe_outline_color("1 0 0 RG", &has, &c);  // no "2 Tr"
  EXPECT_FALSE(has);
  // Text rendering mode 2 fills and strokes, which makes the stroke colour the outline. The RG
  // straight after Tr has no operands and is passed over; the next one supplies 0.5 0 1.
  pdfm::probe_outline_color("2 Tr RG 0.5 0 1 RG", &has, &c);
  EXPECT_TRUE(has);
  EXPECT_EQ(c, (pdfm::Rgb{0.5, 0, 1}));

  // Both start at -1, a number no object has, so the checks prove that the call wrote them.
  int32_t popup = -1, ap = -1;
  EXPECT_TRUE(pdfm::note_parts("<< /Popup 12 0 R /AP << /N 11 0 R >> >>", &popup, &ap));
  EXPECT_EQ(popup, 12);
  EXPECT_EQ(ap, 11);
  // Both parts must be references. Here /N is a direct dictionary without an object number, so the
  // call fails although /Popup is fine.
  EXPECT_FALSE(pdfm::note_parts("<< /Popup 12 0 R /AP << /N << >> >> >>", &popup, &ap));
  EXPECT_FALSE(pdfm::note_parts("<< /Popup (", &popup, &ap));
  EXPECT_EQ(pdfm::text_box_appearance_number("<< /AP << /N 44 0 R >> >>"), 44);
  // 0 means no number. Here 44 is the object of the whole /AP dictionary, not of the /N
  // appearance, so it must not be returned.
  EXPECT_EQ(pdfm::text_box_appearance_number("<< /AP 44 0 R >>"), 0);
  EXPECT_EQ(pdfm::read_note_color("<< /C [ 0 0.5 1 ] >>"), (pdfm::Rgb{0, 0.5, 1}));
  // Two components are not an RGB colour, so the result is the same yellow as for a missing /C.
  EXPECT_EQ(pdfm::read_note_color("<< /C [ 0 0.5 ] >>"), (pdfm::Rgb{1, 1, 0}));

  // The length 4 is needed because the text holds a zero byte, where a plain C string would end.
  // The literal is split because A is a hex digit and would be taken into the \xFE escape. FF FE
  // marks little-endian UTF-16, so 41 00 is "A".
  EXPECT_EQ(pdfm::text_value(QPDFObjectHandle::newString(std::string("\xFF\xFE" "A\0", 4))), "A");
  EXPECT_EQ(pdfm::text_value(QPDFObjectHandle::newString("\xEF\xBB\xBF\xC3\xA9")), "\xC3\xA9");
  EXPECT_EQ(pdfm::text_value(QPDFObjectHandle::newString("\xE9")), "\xC3\xA9");  // PDFDocEncoding
  // A name is not a string, so it gives empty text and not "/A".
  EXPECT_EQ(pdfm::text_value(QPDFObjectHandle::newName("/A")), "");
}

TEST_F(ReadAnnots, TextMarkupsCovering) {
  // The stored highlight covers x 100..200, y 500..520.
  const auto quad = [](double x0, double x1) { return std::vector<double>{x0, 520, x1, 520, x0, 500, x1, 500}; };
  // Partial cover is enough: the quad 150..250 shares 50 of its 100 units with the stored mark and
  // counts. One unit further, 151..251 shares 49 and does not.
  EXPECT_EQ(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, quad(150, 250)), (std::vector<int32_t>{12}));
  EXPECT_TRUE(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, quad(151, 251)).empty());
  // The position matches exactly, but a mark of another kind never counts.
  EXPECT_TRUE(pdfm::text_markups_covering(doc, 0, pdfm::kUnderline, quad(100, 200)).empty());
  std::vector<double> two = quad(100, 150);
  const std::vector<double> second = quad(150, 200);
  two.insert(two.end(), second.begin(), second.end());
  // Both quads lie on the same highlight, and its number is returned once, not once for each quad.
  EXPECT_EQ(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, two), (std::vector<int32_t>{12}));
  // One uncovered quad cancels the whole search.
  const std::vector<double> far = quad(400, 500);
  two.insert(two.end(), far.begin(), far.end());
  EXPECT_TRUE(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, two).empty());
  // Three numbers don't make up a quad, so there is nothing to cover and the result is empty.
  EXPECT_TRUE(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, {1, 2, 3}).empty());
}

TEST(ReadAnnotsHostile, MalformedEntriesKeepDefaults) {
  pdfm::Doc doc;
  // References follow the order of this list, counted from 1: 5 is the ink, 6 the free text, 8 the
  // sound, 10 the highlight. In /Annots, 99 names no object, and null, the string and the array
  // are not dictionaries, so these four give no record.
  annotfix::open_bytes(
      doc, testpdf::make_pdf({
               "<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 4 0 R "
               "/Annots [ 5 0 R 99 0 R null (x) [ 1 2 ] 6 0 R 8 0 R 5 0 R 10 0 R ] >>",
               testpdf::stream_obj("", ""),
               "<< /Subtype /Ink /BS 3 /IC [ (a) 1 2 ] /InkList 5 /CA /x /L [ 1 2 3 ] /C [ 1 2 ] /Rect 7 >>",
               "<< /Subtype /FreeText /DA 5 /Q 1e300 /AP << /N 7 0 R >> >>",
               testpdf::stream_obj("/Filter /FlateDecode", "not deflate data"),
               "<< /Subtype /Sound /Sound 9 0 R /Popup 8 0 R >>",
               testpdf::stream_obj("/Filter /NoSuchFilter /C 1.5 /B (x)", "abc"),
               "<< /Subtype /Highlight /QuadPoints [ 1 2 (x) 4 5 6 7 8 9 10 11 12 ] >>",
           }));
  const auto markups = pdfm::read_markups(doc, 0);
  ASSERT_EQ(markups.size(), 2u);  // object 5, listed twice in /Annots
  // Each value of the wrong type falls back on its own and the record stays: /BS 3 gives width 1,
  // /CA /x gives opacity 1, and /L with three numbers gives no line.
  EXPECT_EQ(markups[0].width, 1);
  EXPECT_FALSE(markups[0].has_interior);
  EXPECT_TRUE(markups[0].strokes.empty());
  EXPECT_EQ(markups[0].opacity, 1);
  EXPECT_FALSE(markups[0].has_line);
  EXPECT_EQ(markups[0].color, (pdfm::Rgb{0, 0, 0}));
  const auto boxes = pdfm::read_text_boxes(doc, 0);
  ASSERT_EQ(boxes.size(), 1u);
  // /Q 1e300 fits no integer type, and converting such a double to int is undefined in C++. The
  // reader gives 0 instead.
  EXPECT_EQ(boxes[0].align, 0);
  EXPECT_FALSE(boxes[0].has_outline);
  const auto sounds = pdfm::read_sounds(doc, 0);
  ASSERT_EQ(sounds.size(), 1u);
  // The stream holds three raw bytes, but its filter is unknown, so no samples are counted. /C 1.5
  // and /B (x) are not integers and give 1 channel and 8 bits.
  EXPECT_EQ(sounds[0].sample_bytes, 0);
  EXPECT_EQ(sounds[0].channels, 1);
  EXPECT_EQ(sounds[0].bits, 8);
  const auto marks = pdfm::read_text_markups(doc, 0);
  ASSERT_EQ(marks.size(), 1u);
  // Twelve elements less the string leave 11. Reading goes on past the bad element here, whereas
  // read_number_array stops at it.
  EXPECT_EQ(marks[0].quad_points.size(), 11u);  // the string is skipped
  // Only the first complete quad of a highlight takes part in the covering test.
  EXPECT_TRUE(pdfm::text_markups_covering(doc, 0, pdfm::kHighlight, {9, 10, 11, 12, 13, 14, 15, 16}).empty());
  // Object 5 counts twice, then 6, 8 and 10 once each.
  EXPECT_EQ(pdfm::list_annotations(doc, 0).size(), 5u);
}

// What none of the six families reads is listed on its own: the popup and the link of the
// fixture, then a watermark added in this session; a dictionary without a /Subtype name is none.
TEST_F(ReadAnnots, OtherSubtypesAreListedApart) {
  const int index = mint_live(doc, "<< /Type /Annot /Subtype /Watermark /F 4 /Rect [ 1 2 3 4 ] /LMBatch (CO-966) "
                                   "/Contents (DRAFT) >>",
                              true);
  mint_live(doc, "<< /Type /Annot /Rect [ 1 2 3 4 ] >>", true);
  const auto others = pdfm::list_other_annotations(doc, 0);
  // These subtypes share the kind name "annotation", so only the subtype field tells them apart.
  // The minted number is looked up through the index that mint_live returned.
  EXPECT_EQ(kinds_and_numbers(others),
            (std::vector<std::string>{"annotation:6", "annotation:17",
                                      "annotation:" + std::to_string(doc.model.minted[size_t(index)].number)}));
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[0].subtype, "/Popup");
  EXPECT_EQ(others[0].object_id, QPDFObjGen(6, 0));
  EXPECT_EQ(others[1].subtype, "/Link");
  EXPECT_EQ(others[2].subtype, "/Watermark");
  EXPECT_TRUE(others[2].minted);
  EXPECT_EQ(others[2].minted_index, index);
  EXPECT_EQ(others[2].contents, "DRAFT");
  EXPECT_EQ(others[2].rect, (pdfm::Rect{1, 2, 3, 4}));
  EXPECT_FALSE(others[2].has_color);
  // The editor's list is unchanged.
  EXPECT_EQ(pdfm::list_annotations(doc, 0).size(), 10u);
  EXPECT_TRUE(pdfm::list_other_annotations(doc, 1).empty());
}

// Real files holding widgets, links, popups, file attachments and text boxes: the editor's list
// and the other subtypes together name every entry of every page's /Annots once, by subtype and
// object, as QPDF reads the file.
TEST(ReadAnnotsCorpus, EveryAnnotationOfAPageIsListedOnce) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : {"qpdf/annotations-no-acroform-with-p.pdf", "qpdf/need-appearances.pdf",
                           "qpdf/other-file-first.pdf", "pdfjs/annotation-fileattachment.pdf",
                           "pdfjs/annotation-border-styles.pdf", "pdfjs/annotation-polyline-polygon.pdf"}) {
    // Adds the file name to each failure message inside the loop.
    SCOPED_TRACE(name);
    const std::string path = testcorpus::corpus_path(name);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(path, &bytes));
    pdfm::Doc doc;
    annotfix::open_bytes(doc, bytes);
    // A second, separate reading of the same file serves as the reference.
    QPDF q;
    std::vector<QPDFPageObjectHelper> pages;
    ASSERT_TRUE(testcorpus::open_pages(path, q, &pages));
    // p indexes both page lists below, so their lengths must agree first.
    ASSERT_EQ(pages.size(), doc.model.page_order.size());
    int seen = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
      // Multisets keep duplicates; with plain sets an annotation listed twice would go unnoticed.
      std::multiset<std::string> expected, listed;
      for (QPDFAnnotationObjectHelper a : pages[p].getAnnotations()) {
        QPDFObjectHandle h = a.getObjectHandle();
        // Only indirect annotations are expected, but the listed side has no such filter. A file
        // added to this test must have no direct ones, since they would be listed with number 0.
        if (h.isIndirect() && h.getKey("/Subtype").isName())
          expected.insert(h.getKey("/Subtype").getName() + " " + std::to_string(h.getObjectID()));
      }
      // The list functions take the index of a page record, not the position of the page in the
      // document; page_order maps one to the other.
      const int record = doc.model.page_order[p];
      std::vector<pdfm::AnnotRecord> all = pdfm::list_annotations(doc, record);
      for (pdfm::AnnotRecord& r : pdfm::list_other_annotations(doc, record)) all.push_back(std::move(r));
      for (const pdfm::AnnotRecord& r : all) listed.insert(r.subtype + " " + std::to_string(r.object_number));
      EXPECT_EQ(listed, expected) << "page " << p + 1;
      seen += int(expected.size());
    }
    // Two empty multisets are equal, so without this check a file in which no annotation was found
    // would pass.
    EXPECT_GT(seen, 0);
  }
}
