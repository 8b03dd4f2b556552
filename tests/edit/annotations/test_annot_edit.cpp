/*
 * These tests add, move, resize and delete annotations on an open document and check the model,
 * the journal and the error texts. Annotations made in the session are rows in the minted list,
 * and edits change those rows. Stored ones keep their file object: a move puts replacement text in
 * the overrides, and a delete puts references on the page's removed list. Each accepted edit is
 * one journal step, so one undo takes back everything it touched. Refused edits return an error
 * and leave no step behind.
 */
#include <gtest/gtest.h>

#include <limits>

#include "annot_fixture.h"
#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_session.h"

using annotfix::mint_live;
using pdfm::Rect4;

namespace {

using annotfix::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every test gets its own document, so minted numbers, overrides and journal steps start afresh.
// The list member is shared by the helpers and the tests: it holds whatever the latest record()
// call read.
class EditAnnots : public ::testing::Test {
 protected:
  // If opening fails, the fatal failure keeps googletest from running the test body, so the tests
  // can use page 0 at once.
  void SetUp() override { annotfix::open_bytes(doc, annotfix::families_pdf()); }

  // Re-reads the page on each call, so the result reflects the edits made so far. The pointer goes
  // into list and is good only until the next call, which replaces that list; tests that need a
  // record for longer copy it. The result is null when no listed annotation has the number.
  const pdfm::AnnotRecord* record(int32_t number) {
    list = pdfm::list_annotations(doc, 0);
    for (const auto& r : list)
      if (r.object_number == number) return &r;
    return nullptr;
  }
  // Turns an object number into a row of the minted list. The number must belong to a minted
  // object, because the index is used without a check.
  const pdfm::MintedObject& minted_numbered(int64_t number) {
    return doc.model.minted[static_cast<size_t>(pdfm::minted_index_of(doc, number))];
  }

  pdfm::Doc doc;
  std::vector<pdfm::AnnotRecord> list;
};

}  // namespace

TEST_F(EditAnnots, AddSquareMintsTwoObjectsInOneStep) {
  // The appearance is minted first and takes n; the annotation takes n + 1, which is the number
  // reported back. This order lets the annotation's text name its appearance.
  const int n = annotfix::next_number(doc);
  const pdfm::MarkupResult r = pdfm::add_square(doc, 0, Rect4{10, 20, 110, 70}, 1, 0, 0, 2);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Draw Square");
  EXPECT_EQ(r.object_number, n + 1);
  ASSERT_EQ(doc.model.minted.size(), 2u);
  const pdfm::MintedObject& form = doc.model.minted[0];
  const pdfm::MintedObject& annot = doc.model.minted[1];
  EXPECT_TRUE(form.is_stream && form.alive && annot.alive && !annot.is_stream);
  // The path is inset by half the stroke width, so the 2 wide line stays inside /Rect: 10 + 1 =
  // 11, 20 + 1 = 21, 100 - 2 = 98 and 50 - 2 = 48.
  EXPECT_EQ(form.stream, "q\n1 0 0 RG\n2 w\n1 J\n1 j\n11 21 98 48 re\nS\nQ\n");
  EXPECT_EQ(annot.text, "<< /Type /Annot /Subtype /Square /F 4 /Rect [ 10 20 110 70 ] /C [ 1 0 0 ] /BS << /W 2 >> "
                        "/AP << /N " + std::to_string(n) + " 0 R >> >>");
  // /Length must be the byte count of the stream beside it, or a PDF reader would look for its end
  // in the wrong place.
  EXPECT_NE(form.text.find("/Length " + std::to_string(form.stream.size()) + " >>"), std::string::npos);
  // The page lists indexes into the minted list, not object numbers. Only the annotation, index 1,
  // is listed; the appearance is reached through /AP.
  EXPECT_EQ(doc.model.pages[0].added_annotations, (std::vector<int32_t>{1}));
  const pdfm::AnnotRecord* rec = record(static_cast<int32_t>(r.object_number));
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->minted);
  EXPECT_EQ(rec->minted_index, 1);
  EXPECT_EQ(rec->kind, pdfm::AnnotMarkup);

  // Undo takes both objects and the listing away; the next add numbers after them.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  // Undo switches the rows off but keeps them in the list, so their numbers are not handed out
  // again.
  EXPECT_FALSE(doc.model.minted[0].alive || doc.model.minted[1].alive);
  EXPECT_TRUE(doc.model.pages[0].added_annotations.empty());
  const pdfm::MarkupResult again = pdfm::add_circle(doc, 0, Rect4{0, 0, 10, 10}, 0, 0, 1, 0);
  // Rows n and n + 1 are still taken, so the circle's appearance gets n + 2 and the circle itself
  // n + 3.
  EXPECT_EQ(again.object_number, n + 3);
}

TEST_F(EditAnnots, ShapeAddsAndTheirRefusals) {
  // A negative width is stored as 0. The line is vertical, so its bounds have no width of their
  // own; a margin of 1 on each side gives 9 19 11 41.5.
  const pdfm::MarkupResult line = pdfm::add_line(doc, 0, 10, 20, 10, 40.5, 0, 0, 0, -3);
  ASSERT_TRUE(line.ok);
  EXPECT_NE(minted_numbered(line.object_number).text.find("/Rect [ 9 19 11 41.5 ] /C [ 0 0 0 ] /BS << /W 0 >> "
                                                          "/L [ 10 20 10 40.5 ] /AP"),
            std::string::npos);
  const pdfm::MarkupResult ink = pdfm::add_ink(doc, 0, {{10, 20}, {30, 40.5}}, 0, 1, 0, 4);
  ASSERT_TRUE(ink.ok);
  EXPECT_EQ(ink.label, "Draw Freehand");
  // With a width of 4 the margin here is 4: 10 - 4 = 6, 20 - 4 = 16, 30 + 4 = 34 and 40.5 + 4 =
  // 44.5.
  EXPECT_NE(minted_numbered(ink.object_number).text.find("/Rect [ 6 16 34 44.5 ]"), std::string::npos);
  EXPECT_NE(minted_numbered(ink.object_number).text.find("/InkList [ [ 10 20 30 40.5 ] ]"), std::string::npos);
  // A stroke wider than the box is accepted, not refused.
  const pdfm::MarkupResult wide = pdfm::add_circle(doc, 0, Rect4{0, 0, 10, 10}, 0, 0, 0, 50);
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.label, "Draw Circle");

  // The calls run while this table is being built; the loop further down only looks at their
  // results. The square has no width and the circle no height, so both axes are covered.
  struct Case {
    pdfm::MarkupResult result;
    const char* error;
  } cases[] = {
      {pdfm::add_square(doc, 1, Rect4{0, 0, 1, 1}, 0, 0, 0, 1), "pdf: markup added to a page that does not exist"},
      {pdfm::add_ink(doc, -1, {{0, 0}, {1, 1}}, 0, 0, 0, 1), "pdf: markup added to a page that does not exist"},
      {pdfm::add_square(doc, 0, Rect4{0, 0, 0, 1}, 0, 0, 0, 1), "pdf: square rectangle is degenerate"},
      {pdfm::add_circle(doc, 0, Rect4{0, 1, 1, 1}, 0, 0, 0, 1), "pdf: circle rectangle is degenerate"},
      {pdfm::add_line(doc, 0, 5, 5, 5, 5, 0, 0, 0, 1), "pdf: line has zero length"},
      {pdfm::add_ink(doc, 0, {{0, 0}}, 0, 0, 0, 1), "pdf: ink stroke needs at least two points"},
      {pdfm::add_line(doc, 0, kNaN, 5, 5, 5, 0, 0, 0, 1), "pdf: annotation coordinates are not finite numbers"},
      {pdfm::add_square(doc, 0, Rect4{0, 0, kInf, 1}, 0, 0, 0, 1), "pdf: annotation coordinates are not finite numbers"},
      {pdfm::add_circle(doc, 0, Rect4{0, 0, 1, 1}, 0, 0, 0, kNaN), "pdf: annotation coordinates are not finite numbers"},
      {pdfm::add_ink(doc, 0, {{0, 0}, {1, kInf}}, 0, 0, 0, 1), "pdf: annotation coordinates are not finite numbers"},
  };
  const size_t minted = doc.model.minted.size();
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.error, c.error);
    EXPECT_TRUE(c.result.label.empty());
    EXPECT_EQ(c.result.object_number, 0);
  }
  EXPECT_EQ(doc.model.minted.size(), minted);
  // The three steps are the line, the ink and the wide circle above, so none of the refused calls
  // reached the journal.
  EXPECT_EQ(doc.journal().steps.size(), 3u);

  // The flag is set straight on the model, without a journal step. The page still exists at index
  // 0, so the error differs from the one for a bad index.
  doc.model.pages[0].tombstone = true;
  EXPECT_EQ(pdfm::add_square(doc, 0, Rect4{0, 0, 1, 1}, 0, 0, 0, 1).error, "pdf: markup added to a deleted page");
}

TEST_F(EditAnnots, TextMarkupAdds) {
  // Two quads, 10..50 by 20..30 and 60..80 by 40..60. Their joint bounds, 10 20 80 60, grown by 1
  // on each side, give the /Rect 9 19 81 61 checked below.
  const std::vector<double> two = {10, 30, 50, 30, 10, 20, 50, 20, 60, 60, 80, 60, 60, 40, 80, 40};
  // Kind 7 is not a known markup kind, and it is treated as a highlight in both the label and the
  // /Subtype.
  const pdfm::MarkupResult r = pdfm::add_text_markup(doc, 0, 7, two, 1, 1, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Highlight Text");
  const std::string& text = minted_numbered(r.object_number).text;
  EXPECT_NE(text.find("/Subtype /Highlight /F 4 /Rect [ 9 19 81 61 ]"), std::string::npos);
  EXPECT_EQ(pdfm::add_text_markup(doc, 0, pdfm::kStrikeOut, two, 1, 0, 0).label, "Strike Out Text");
  EXPECT_EQ(pdfm::add_text_markup(doc, 0, pdfm::kUnderline, two, 0, 0, 1).label, "Underline Text");
  // The three markups added here plus the highlight stored in the file as object 12.
  EXPECT_EQ(pdfm::read_text_markups(doc, 0).size(), 4u);

  // No quads, one and a half quads, a quad whose corners all have y = 20, and a NaN in an
  // otherwise good quad.
  struct Case {
    std::vector<double> quads;
    const char* error;
  } cases[] = {
      {{}, "pdf: text markup needs a whole number of quads (8 numbers each)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "pdf: text markup needs a whole number of quads (8 numbers each)"},
      {{10, 20, 50, 20, 10, 20, 50, 20}, "pdf: a text-markup quad is degenerate"},
      {{10, 30, 50, 30, 10, kNaN, 50, 20}, "pdf: annotation coordinates are not finite numbers"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfm::add_text_markup(doc, 0, 0, c.quads, 0, 0, 0).error, c.error);
  EXPECT_EQ(pdfm::add_text_markup(doc, 3, 0, two, 0, 0, 0).error, "pdf: text markup added to a page that does not exist");
  doc.model.pages[0].added_since_open = true;
  EXPECT_EQ(pdfm::add_text_markup(doc, 0, 0, two, 0, 0, 0).error,
            "pdf: text markup on session-added pages is not yet supported (save first, then reopen)");
  EXPECT_TRUE(pdfm::add_square(doc, 0, Rect4{0, 0, 1, 1}, 0, 0, 0, 1).ok);  // shapes accept such pages
  // The page is still flagged as added in the session, yet the error is the one for a deleted
  // page, so that check must come first.
  doc.model.pages[0].tombstone = true;
  EXPECT_EQ(pdfm::add_text_markup(doc, 0, 0, two, 0, 0, 0).error, "pdf: text markup added to a deleted page");
}

TEST_F(EditAnnots, DeleteStoredNoteTakesItsPopup) {
  std::string error;
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, *record(5), &error));
  EXPECT_EQ(doc.journal().steps.back().label, "Delete Note");
  // The note comes first and its popup second; the order matters to this comparison.
  EXPECT_EQ(doc.model.pages[0].removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(5, 0), QPDFObjGen(6, 0)}));
  EXPECT_EQ(record(5), nullptr);
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, *record(7), &error));  // no popup: one reference
  // Objects 5 and 6 from the first delete, plus 7 from this one.
  EXPECT_EQ(doc.model.pages[0].removed_annotations.size(), 3u);
  // Each delete is a single step, however many references it removed, so two undos empty the list.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.pages[0].removed_annotations.empty());
}

TEST_F(EditAnnots, DeleteStoredAnnotationTakesItsPopupToo) {
  // A stored square whose /Popup is an indirect object: the popup leaves with it.
  const std::string popped =
      "<< /Type /Annot /Subtype /Square /Rect [ 100 100 200 150 ] /Popup 6 0 R >>";
  pdfm::JournalStep step;
  step.label = "override";
  // The square in the file has no popup, so its text is replaced first. The delete must therefore
  // read /Popup from the override and not from the file's own object.
  step.entries.push_back(pdfm::override_entry(doc, QPDFObjGen(8, 0), popped));
  doc.journal().commit(doc, std::move(step));
  std::string error;
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, *record(8), &error)) << error;
  EXPECT_EQ(doc.journal().steps.back().label, "Delete Annotation");
  EXPECT_EQ(doc.model.pages[0].removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(8, 0), QPDFObjGen(6, 0)}));
  // Without a popup, alone.
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, *record(12), &error));
  // Objects 8 and 6 from before, plus the highlight 12.
  EXPECT_EQ(doc.model.pages[0].removed_annotations.size(), 3u);
}

TEST_F(EditAnnots, DeleteMintedAndRefusals) {
  const pdfm::MarkupResult sq = pdfm::add_square(doc, 0, Rect4{0, 0, 10, 10}, 0, 0, 0, 1);
  pdfm::AnnotRecord rec = *record(static_cast<int32_t>(sq.object_number));
  rec.minted_index = -1;  // found again by its number
  std::string error;
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, rec, &error));
  EXPECT_EQ(doc.journal().steps.back().label, "Delete Annotation");
  // The first row is the appearance. It is switched off together with the annotation that used it,
  // and undo brings both back.
  EXPECT_FALSE(doc.model.minted[0].alive || doc.model.minted[1].alive);
  EXPECT_EQ(record(static_cast<int32_t>(sq.object_number)), nullptr);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.minted[0].alive && doc.model.minted[1].alive);
  EXPECT_NE(record(static_cast<int32_t>(sq.object_number)), nullptr);

  const size_t steps = doc.journal().steps.size();
  // This copy still has minted_index -1, so the object number alone decides which row is found.
  pdfm::AnnotRecord wrong = rec;
  wrong.object_number = doc.base_object_count + 1;  // names the appearance, not a listed annotation
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, wrong, &error));
  EXPECT_EQ(error, "pdf: the session annotation is not on this page's /Annots");
  // No minted row has this number, so the lookup itself fails, before the page's list matters.
  wrong.object_number = 99999;
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, wrong, &error));
  EXPECT_EQ(error, "pdf: the session annotation has no minted row to switch off");
  // Only the kind changes; the same failure is now worded for a note.
  wrong.kind = pdfm::AnnotNote;
  // A null error pointer is allowed: the refusal is then reported by the return value alone.
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, wrong, nullptr));
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, wrong, &error));
  EXPECT_EQ(error, "pdf: the session note has no minted row to switch off");
  const pdfm::AnnotRecord direct = list[6];  // the direct square of /Annots
  // A dictionary written directly inside /Annots has no object number of its own, so there is
  // nothing the removed list could refer to.
  ASSERT_EQ(direct.object_number, 0);
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, direct, &error));
  EXPECT_EQ(error, "pdf: the annotation has no on-disk object to delete");
  pdfm::AnnotRecord note = *record(7);
  // An empty object id puts the stored note in the same position as the direct entry above.
  note.object_id = QPDFObjGen();
  EXPECT_FALSE(pdfm::delete_annotation(doc, 0, note, &error));
  EXPECT_EQ(error, "pdf: the note has no on-disk object to delete");
  EXPECT_FALSE(pdfm::delete_note(doc, 2, pdfm::read_notes(doc, 0)[0], &error));
  EXPECT_EQ(error, "pdf: note deleted on a page that does not exist");
  EXPECT_FALSE(pdfm::delete_annotation(doc, 2, *record(8), &error));
  EXPECT_EQ(error, "pdf: annotation deleted on a page that does not exist");
  // None of the refusals since the count was taken has added a step.
  EXPECT_EQ(doc.journal().steps.size(), steps);
}

TEST_F(EditAnnots, MoveStoredSquareThroughOverrides) {
  // The text before any edit is kept so that the end of the test can show that undo restores it
  // exactly.
  const std::string file_text = pdfm::object_text(doc, QPDFObjGen(8, 0));
  ASSERT_NE(file_text.find("/Rect [ 100 100 200 150 ]"), std::string::npos);
  pdfm::MarkupResult r = pdfm::move_annotation(doc, 0, *record(8), 5, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Move Annotation");
  EXPECT_EQ(r.object_number, 8);
  // The second move starts from the first one's result, 100 + 5 + 5 = 110, and replaces the
  // override for object 8 instead of adding another.
  r = pdfm::move_annotation(doc, 0, *record(8), 5, 0);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(doc.model.overrides.size(), 1u);
  const std::string& text = doc.model.overrides.begin()->second.text;
  EXPECT_NE(text.find("/Rect [ 110 100 210 150 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/AP << /N 9 0 R >>"), std::string::npos) << text;  // the appearance stays the file's
  EXPECT_EQ(record(8)->rect, (pdfm::Rect{110, 100, 210, 150}));
  // The first undo puts back the earlier override text with 105; the second removes the override
  // altogether, and reading falls back to the file.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(record(8)->rect, (pdfm::Rect{105, 100, 205, 150}));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.model.overrides.empty());
  EXPECT_EQ(record(8)->rect, (pdfm::Rect{100, 100, 200, 150}));
  EXPECT_EQ(pdfm::object_text(doc, QPDFObjGen(8, 0)), file_text);
}

TEST_F(EditAnnots, MoveStoredNoteMovesItsPopup) {
  ASSERT_TRUE(pdfm::move_annotation(doc, 0, *record(5), 0, 10).ok);
  // One override for the note and one for its popup, whose /Rect goes from 30 30 130 90 to 30 40
  // 130 100.
  ASSERT_EQ(doc.model.overrides.size(), 2u);
  EXPECT_NE(pdfm::object_text(doc, QPDFObjGen(6, 0)).find("/Rect [ 30 40 130 100 ]"), std::string::npos);
  // A popup that cannot be read: the note moves alone.
  pdfm::AnnotRecord rec = *record(5);
  rec.popup_id = QPDFObjGen(4, 0);  // the content stream
  ASSERT_TRUE(pdfm::move_annotation(doc, 0, rec, 0, 10).ok);
  // The single entry is the note's own; an unreadable popup does not make the move fail.
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 1u);
}

TEST_F(EditAnnots, MoveRefusals) {
  struct Case {
    pdfm::AnnotRecord rec;
    double dx, dy;
    const char* error;
  };
  pdfm::AnnotRecord stream_rec = *record(8);
  // The id now names the page's content stream, which has no annotation dictionary to rewrite.
  stream_rec.object_id = QPDFObjGen(4, 0);
  // Entries are built from left to right and each record is copied in, so a later record() call
  // may replace list without harm. That call reads the same page again, so list[6] is still the
  // direct square.
  const std::vector<Case> cases = {
      {*record(12), 5, 0, "pdf: a text markup is anchored to its glyphs and cannot be moved"},
      {list[6], 5, 0, "pdf: the annotation is a direct /Annots entry with no object of its own to re-author"},
      {*record(8), 0, 0, "pdf: the annotation did not move"},
      {stream_rec, 1, 0, "pdf: the annotation's object could not be read"},
      {*record(16), 1, 0, "pdf: the annotation body could not be re-authored"},  // /Rect holds a string
      {*record(8), kNaN, 0, "pdf: annotation coordinates are not finite numbers"},
  };
  for (const Case& c : cases) {
    const pdfm::MarkupResult r = pdfm::move_annotation(doc, 0, c.rec, c.dx, c.dy);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.object_number, 0);
  }
  EXPECT_EQ(pdfm::move_annotation(doc, 1, *record(8), 1, 0).error, "pdf: annotation moved on a page that does not exist");
  // No refusal left an override or a step, not even the ones that failed late, while the body was
  // being rewritten.
  EXPECT_TRUE(doc.model.overrides.empty());
  EXPECT_TRUE(doc.undo_empty());
}

TEST_F(EditAnnots, MoveAndResizeSessionAnnotations) {
  const pdfm::MarkupResult hl =
      pdfm::add_text_markup(doc, 0, pdfm::kHighlight, {10, 30, 50, 30, 10, 20, 50, 20}, 1, 1, 0);
  // A highlight made in this session can be moved, unlike the stored one in MoveRefusals. Its
  // /Rect and /QuadPoints shift together: 9 + 1 = 10 and 19 + 2 = 21 for the box, 10 + 1 = 11 and
  // 30 + 2 = 32 for the first corner.
  ASSERT_TRUE(pdfm::move_annotation(doc, 0, *record(static_cast<int32_t>(hl.object_number)), 1, 2).ok);
  EXPECT_NE(minted_numbered(hl.object_number).text.find("/Rect [ 10 21 52 33 ] /C [ 1 1 0 ] /QuadPoints [ 11 32 51 32 11 22 "
                                                        "51 22 ]"),
            std::string::npos);
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, *record(static_cast<int32_t>(hl.object_number)), 0, 0, 9, 9).error,
            "pdf: a note icon or a text markup has no free size");

  const pdfm::MarkupResult sq = pdfm::add_square(doc, 0, Rect4{0, 0, 10, 10}, 0, 0, 0, 1);
  const int32_t number = static_cast<int32_t>(sq.object_number);
  // The corners are passed in reverse order and come back sorted, with the smaller x and y first.
  pdfm::MarkupResult r = pdfm::resize_annotation(doc, 0, *record(number), 110, 220, 10, 20);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Resize Annotation");
  EXPECT_EQ(record(number)->rect, (pdfm::Rect{10, 20, 110, 220}));
  EXPECT_NE(minted_numbered(number).text.find("/Rect [ 10 20 110 220 ]"), std::string::npos);
  // This is the box it already has, so no step is made for a resize that changes nothing.
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, *record(number), 10, 20, 110, 220).error,
            "pdf: the annotation did not change size");
  // The width of 0.5 is under the limit of 1. A box of exactly 1 by 1, tried next, is still
  // accepted.
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, *record(number), 0, 0, 0.5, 10).error,
            "pdf: the annotation box would be smaller than a point");
  EXPECT_TRUE(pdfm::resize_annotation(doc, 0, *record(number), 0, 0, 1, 1).ok);
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, *record(8), 0, 0, 9, 9).error,
            "pdf: only an annotation added in this session can be resized");
  // Record 8 is a stored annotation and would be refused anyway; the page error shows that the
  // page is checked first.
  EXPECT_EQ(pdfm::resize_annotation(doc, 2, *record(8), 0, 0, 9, 9).error,
            "pdf: annotation resized on a page that does not exist");
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, *record(number), 0, 0, kInf, 9).error,
            "pdf: annotation coordinates are not finite numbers");

  // A session annotation whose /Rect is only nested.
  const int nested = mint_live(doc, "<< /Type /Annot /Subtype /Square /BS << /Rect [ 0 0 1 1 ] >> >>", true);
  // The record is filled in by hand, with only the fields needed to lead to the minted row.
  pdfm::AnnotRecord rec;
  rec.kind = pdfm::AnnotMarkup;
  rec.minted = true;
  rec.minted_index = nested;
  // The /Rect inside /BS does not count, since keys are matched only at the top level; otherwise a
  // nested value would be changed by mistake.
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, rec, 0, 0, 9, 9).error, "pdf: the session annotation body carries no /Rect");
  EXPECT_EQ(pdfm::move_annotation(doc, 0, rec, 1, 1).error, "pdf: the session annotation body could not be re-authored");
  // Without an index the number is looked up, and 5 is an object of the file, not a minted one.
  rec.minted_index = -1;
  rec.object_number = 5;
  EXPECT_EQ(pdfm::move_annotation(doc, 0, rec, 1, 1).error, "pdf: the session annotation has no minted object to move");
  EXPECT_EQ(pdfm::resize_annotation(doc, 0, rec, 0, 0, 9, 9).error,
            "pdf: the session annotation has no minted object to resize");
}

TEST_F(EditAnnots, MoveSessionNoteMovesItsPopup) {
  // Numbers run on from n in minting order: appearance n, popup n + 1, note n + 2. The note's text
  // can therefore name the other two, and the mint order below must not change.
  const int n = annotfix::next_number(doc);
  mint_live(doc, "<< /Type /XObject /Subtype /Form /BBox [ 0 0 20 20 ] /Length 0 >>", false, 0, "", true);
  const int popup = mint_live(doc, "<< /Type /Annot /Subtype /Popup /Rect [ 20 20 120 80 ] >>", true);
  const int note = mint_live(doc,
                             "<< /Type /Annot /Subtype /Text /Rect [ 0 0 20 20 ] /Popup " + std::to_string(n + 1) +
                                 " 0 R /AP << /N " + std::to_string(n) + " 0 R >> >>",
                             true);
  const std::string appearance = doc.model.minted[0].text;
  const pdfm::MarkupResult r = pdfm::move_annotation(doc, 0, *record(n + 2), 3, 0);
  ASSERT_TRUE(r.ok) << r.error;
  // One entry for the note and one for the popup. The appearance needs none, because a PDF viewer
  // fits its /BBox to the annotation's /Rect.
  EXPECT_EQ(doc.journal().steps.back().entries.size(), 2u);
  EXPECT_NE(doc.model.minted[static_cast<size_t>(note)].text.find("/Rect [ 3 0 23 20 ]"), std::string::npos);
  EXPECT_NE(doc.model.minted[static_cast<size_t>(popup)].text.find("/Rect [ 23 20 123 80 ]"), std::string::npos);
  EXPECT_EQ(doc.model.minted[0].text, appearance);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(doc.model.minted[static_cast<size_t>(popup)].text, "<< /Type /Annot /Subtype /Popup /Rect [ 20 20 120 80 ] >>");

  // Deleting the session note switches off the note, its popup and its appearance; one undo
  // brings all three back.
  std::string error;
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, *record(n + 2), &error)) << error;
  EXPECT_EQ(doc.journal().steps.back().label, "Delete Note");
  // The document holds just these three minted rows, so the loop covers the note, the popup and
  // the appearance.
  for (const auto& m : doc.model.minted) EXPECT_FALSE(m.alive);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  for (const auto& m : doc.model.minted) EXPECT_TRUE(m.alive);
  // The listing comes back in its old order, popup before note, and without the appearance, which
  // was never listed.
  EXPECT_EQ(doc.model.pages[0].added_annotations, (std::vector<int32_t>{popup, note}));
}

TEST_F(EditAnnots, StoredEditsStayOffPagesFromOtherFiles) {
  // A page inserted from another file: its annotations are objects of the import QPDF, whose
  // numbers name other objects in the opened file (object 8 here is the file's square).
  QPDF& import = doc.import_target();
  // The square is made indirect so that it has a number of its own in the import file. Without
  // that, it would be refused for being a direct entry instead.
  QPDFObjectHandle square = import.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [ 0 0 10 10 ] >>"));
  QPDFObjectHandle page = import.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Annots", QPDFObjectHandle::newArray({square}));
  pdfm::PageRec rec;
  rec.handle = page;
  // This flag marks the page as not belonging to the opened file.
  rec.added_since_open = true;
  rec.media_box = {0, 0, 100, 100};
  rec.update_size();
  // The page is added straight to the model, without a journal step, so the empty undo check below
  // speaks only about the refused edits.
  doc.model.pages.push_back(rec);
  const int p = static_cast<int>(doc.model.pages.size() - 1);

  const std::vector<pdfm::AnnotRecord> listed = pdfm::list_annotations(doc, p);
  // The annotation is still listed; only editing it is refused.
  ASSERT_EQ(listed.size(), 1u);
  std::string error;
  // Looking up its number in the opened file could find an unrelated object, and an override or a
  // removal would then hit that one.
  EXPECT_EQ(pdfm::move_annotation(doc, p, listed[0], 5, 0).error, "pdf: the annotation's object could not be read");
  EXPECT_FALSE(pdfm::delete_annotation(doc, p, listed[0], &error));
  EXPECT_EQ(error, "pdf: the annotation has no on-disk object to delete");
  EXPECT_TRUE(doc.model.overrides.empty());
  EXPECT_TRUE(doc.undo_empty());
  // Shapes may still be added there.
  EXPECT_TRUE(pdfm::add_square(doc, p, Rect4{0, 0, 5, 5}, 0, 0, 0, 1).ok);
}
