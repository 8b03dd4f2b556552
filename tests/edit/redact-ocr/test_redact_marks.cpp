// Redaction marks: the texts a mark is written as, the mark parser on stored annotations, and
// marking, listing and removing through the journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "edit/redact-ocr/redact_marks.h"
#include "pdf/model/doc.h"
#include "ocr_test_util.h"

namespace {

using svgscene::Rect;

using ocrtest::open_doc;

// The first argument, 57, is the object number of the appearance form and comes back as /AP /N 57
// 0 R. The three zeros are the fill, written as /IC, while the outline colour /C is red whatever
// the fill is. An empty overlay text leaves /OverlayText and /Repeat out altogether.
TEST(RedactMarkTexts, OneBox) {
  const pdfm::RedactAnnotationTexts t =
      pdfm::build_redact_annotation(57, Rect{10, 20, 110, 40}, {Rect{10, 20, 110, 40}}, 0, 0, 0, "");
  // /QuadPoints lists the corners as upper left, upper right, lower left, lower right. For the box
  // 10,20 to 110,40 that gives 10 40, 110 40, 10 20, 110 20.
  EXPECT_EQ(t.annotation,
            "<< /Type /Annot /Subtype /Redact /F 4 /Rect [ 10 20 110 40 ] /C [ 1 0 0 ] /IC [ 0 0 0 ] /QuadPoints [ 10 "
            "40 110 40 10 20 110 20 ] /AP << /N 57 0 R >> >>");
  // The path is inset by half the line width so that the one-unit stroke stays inside /BBox: 10 +
  // 0.5 = 10.5, and the width is 100 - 1 = 99.
  EXPECT_EQ(t.appearance_content, "q\n1 0 0 RG\n1 w\n10.5 20.5 99 19 re\nS\nQ\n");
  // /Length has to equal the byte count of the content above, so it is computed here and not
  // written as a literal.
  EXPECT_EQ(t.appearance_dict,
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 10 20 110 40 ] /Resources << /ProcSet [ /PDF ] >> "
            "/Length " +
                std::to_string(t.appearance_content.size()) + " >>");
}

TEST(RedactMarkTexts, OverlayIsATextString) {
  struct Case {
    const char* overlay;
    const char* written;
  } cases[] = {
      {"a(b)\\", " /OverlayText (a\\(b\\)\\\\) /Repeat false"},
      // Characters PDFDocEncoding has are its single bytes, not "?".
      {"Geschw\xC3\xA4rzt (\xC2\xA7 5)", " /OverlayText (Geschw\xE4rzt \\(\xA7 5\\)) /Repeat false"},
      // Others make the whole string UTF-16BE with its byte-order mark.
      {"\xE4\xB8\xAD", " /OverlayText <FEFF4E2D> /Repeat false"},
  };
  // The annotation text is searched for a substring, so these cases depend only on how the overlay
  // string is encoded and escaped.
  for (const Case& c : cases) {
    const std::string annot =
        pdfm::build_redact_annotation(9, Rect{0, 0, 1, 1}, {Rect{0, 0, 1, 1}}, 1, 0, 0, c.overlay).annotation;
    EXPECT_NE(annot.find(c.written), std::string::npos) << annot;
  }
}

// A page whose /Annots holds the given annotations as objects 5, 6, ... (one direct dictionary
// may be given as `direct`).
std::string annots_pdf(const std::vector<std::string>& annots, const std::string& direct = "") {
  // Objects 1 to 4 are the catalog, page tree, page and content stream, so the first annotation is
  // object 5. The order in which objs is filled must match these numbers.
  std::string refs;
  for (size_t i = 0; i < annots.size(); ++i) refs += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Resources << >> /Contents 4 0 R /Annots [ " + refs +
          direct + " ] >>",
      testpdf::stream_obj("", "")};
  objs.insert(objs.end(), annots.begin(), annots.end());
  return testpdf::make_pdf(objs);
}

// Six annotations go in and three marks come out. The fourth is dropped because its /Rect has no
// width and it has no quadrilaterals, the fifth because it is a /Square, and the direct dictionary
// because it has no object number by which it could be named.
TEST(RedactMarkParser, StoredMarks) {
  pdfm::Doc doc;
  open_doc(doc, annots_pdf(
                    {
                        // 12 numbers: one quadrilateral, the last four ignored.
                        "<< /Type /Annot /Subtype /Redact /Rect [ 0 0 1 1 ] /QuadPoints [ 10 40 110 40 10 20 110 20 1 2 "
                        "3 4 ] /IC [ 2 -1 0.5 ] /OverlayText <FEFF00E9> >>",
                        // Every quadrilateral degenerate: /Rect (normalised) is the box.
                        "<< /Type /Annot /Subtype /Redact /Rect [ 50 60 30 40 ] /QuadPoints [ 1 1 1 1 1 1 1 1 ] "
                        "/IC [ 1 1 1 1 ] >>",
                        "<< /Type /Annot /Subtype /Redact /Rect [ 0 0 5 5 ] /IC [ 1 /Red 0 ] /OverlayText (caf\xE9) >>",
                        "<< /Type /Annot /Subtype /Redact /Rect [ 0 0 0 5 ] >>",
                        "<< /Type /Annot /Subtype /Square /Rect [ 0 0 5 5 ] >>",
                    },
                    "<< /Type /Annot /Subtype /Redact /Rect [ 0 0 5 5 ] >>"));
  const std::vector<pdfm::RedactMark> marks = pdfm::redactmark(doc, 0);
  ASSERT_EQ(marks.size(), 3u);
  // A mark stored in the file has source 0 and row -1, since no minted row stands behind it. Its
  // object number is that of the annotation.
  EXPECT_EQ(marks[0].source, 0);
  EXPECT_EQ(marks[0].object_number, 5);
  EXPECT_EQ(marks[0].row, -1);
  EXPECT_EQ(marks[0].object_id, QPDFObjGen(5, 0));
  ASSERT_EQ(marks[0].boxes.size(), 1u);
  EXPECT_EQ(marks[0].boxes[0], (Rect{10, 20, 110, 40}));
  // Components of /IC are clamped to 0..1, so 2 -1 0.5 is read as 1 0 0.5.
  EXPECT_EQ(marks[0].r, 1);
  EXPECT_EQ(marks[0].g, 0);
  EXPECT_EQ(marks[0].b, 0.5);
  // The UTF-16BE string FEFF 00E9 comes back as UTF-8, as does the single byte E9 in the third
  // mark.
  EXPECT_EQ(marks[0].overlay, "\xC3\xA9");
  EXPECT_EQ(marks[1].boxes[0], (Rect{30, 40, 50, 60}));
  // An /IC with four components, or with a name among its numbers as in the next mark, is not
  // taken as RGB and the fill falls back to black.
  EXPECT_EQ(marks[1].r + marks[1].g + marks[1].b, 0);
  EXPECT_EQ(marks[2].r + marks[2].g + marks[2].b, 0);
  EXPECT_EQ(marks[2].overlay, "caf\xC3\xA9");
}

// Three journal steps are made here: one mark and two removals. The undos at the end take them
// back in reverse order, so the counts go from 0 to 2 and then to the single mark the file came
// with.
TEST(RedactMarks, MarkListRemoveAndUndo) {
  pdfm::Doc doc;
  open_doc(doc, annots_pdf({"<< /Type /Annot /Subtype /Redact /Rect [ 0 0 5 5 ] >>"}));
  // A box with corners reversed is normalised; one without width is dropped.
  const pdfm::MarkupResult r = pdfm::mark_for_redaction(doc, 0, {Rect{110, 40, 10, 20}, Rect{5, 5, 5, 9}}, 0, 0.5, 1,
                                                        "Geschw\xC3\xA4rzt (\xC2\xA7 5)");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Mark for Redaction");
  EXPECT_EQ(doc.journal().steps.size(), 1u);
  std::vector<pdfm::RedactMark> marks = pdfm::redactmark(doc, 0);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].source, 0);
  const pdfm::RedactMark minted = marks[1];
  EXPECT_EQ(minted.source, 1);
  // The object number returned by the marking call is the one the listing reports, so a caller can
  // find its new mark again.
  EXPECT_EQ(minted.object_number, r.object_number);
  EXPECT_GE(minted.row, 0);
  ASSERT_EQ(minted.boxes.size(), 1u);
  EXPECT_EQ(minted.boxes[0], (Rect{10, 20, 110, 40}));
  EXPECT_EQ(minted.b, 1);
  EXPECT_EQ(minted.overlay, "Geschw\xC3\xA4rzt (\xC2\xA7 5)");

  std::string error;
  ASSERT_TRUE(pdfm::remove_redaction_mark(doc, 0, marks[0], &error)) << error;
  // Removal takes the mark as it was listed, and works the same for one stored in the file and one
  // made in this session.
  ASSERT_TRUE(pdfm::remove_redaction_mark(doc, 0, minted, &error)) << error;
  EXPECT_EQ(doc.journal().undo_step().label, "Delete Annotation");
  EXPECT_TRUE(pdfm::redactmark(doc, 0).empty());
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::redactmark(doc, 0).size(), 2u);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::redactmark(doc, 0).size(), 1u);
}

// Pages are counted from 0 here, so index 3 lies past the end of this one-page document.
TEST(RedactMarks, Refusals) {
  pdfm::Doc doc;
  open_doc(doc, annots_pdf({}));
  EXPECT_EQ(pdfm::mark_for_redaction(doc, 0, {Rect{0, 0, 0, 10}}, 0, 0, 0, "").error,
            "pdf: a redaction mark needs at least one non-empty box");
  EXPECT_EQ(pdfm::mark_for_redaction(doc, 3, {Rect{0, 0, 5, 10}}, 0, 0, 0, "").error, "no such page");
  std::string reason;
  EXPECT_TRUE(pdfm::page_can_be_redacted(doc, 0, &reason));
  EXPECT_TRUE(reason.empty());
  doc.model.pages[0].tombstone = true;
  EXPECT_FALSE(pdfm::page_can_be_redacted(doc, 0, &reason));
  EXPECT_EQ(reason, "the page is deleted");
  // The flag is cleared first, so that the next refusal can come only from added_since_open.
  doc.model.pages[0].tombstone = false;
  doc.model.pages[0].added_since_open = true;
  // The reason pointer may be null when the caller wants just the yes or no.
  EXPECT_FALSE(pdfm::page_can_be_redacted(doc, 0, nullptr));
  EXPECT_EQ(pdfm::mark_for_redaction(doc, 0, {Rect{0, 0, 5, 10}}, 0, 0, 0, "").error,
            "a blank/duplicate/imported page has no pristine content stream to redact");
  // Refused calls must leave neither an undo step nor a minted object behind.
  EXPECT_TRUE(doc.journal().steps.empty());
  EXPECT_TRUE(doc.model.minted.empty());
}

TEST(RedactMarks, UnparsableMintedRowIsSkipped) {
  pdfm::Doc doc;
  open_doc(doc, annots_pdf({}));
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{0, 0, 5, 5}}, 0, 0, 0, "").ok);
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{0, 0, 6, 6}}, 0, 0, 0, "").ok);
  // added_annotations holds indices into doc.model.minted, and entry 0 is the mark made first. Its
  // text is cut off in the middle of the /Rect array, so that it no longer parses.
  const int32_t first = doc.model.pages[0].added_annotations.at(0);
  doc.model.minted[static_cast<size_t>(first)].text = "<< /Subtype /Redact /Rect [ 0 0";
  const std::vector<pdfm::RedactMark> marks = pdfm::redactmark(doc, 0);
  // The damaged row is passed over and the listing goes on to the second mark, known by its 6 by 6
  // box.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].boxes[0], (Rect{0, 0, 6, 6}));
}

}  // namespace
