// The document's text: queries of the glyph tables on the canvas, the selection and caret,
// replacing and inserting text with the typing merge, and restyling with the style report.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <tuple>

#include "doc_pdf.h"
#include "document/document.h"
#include "writeback/writeback.h"
#include "scene/model/node.h"
#include "scene/model/scene.h"

namespace {

using doctest_pdf::kHelvRes;
using doctest_pdf::open_pages;

// Page 0: "AB CD" (glyphs 0-4, one Tj) over "Text" (glyphs 5-8, [(Te) 50 (xt)] TJ); Helvetica 10
// at (100, 700) and (100, 600). Page 1 ends a line in "hyphen-"; page 2 has no text.
const std::vector<std::string> kPages = {
    "BT /F1 10 Tf 100 700 Td (AB CD) Tj ET BT /F1 10 Tf 100 600 Td [(Te) 50 (xt)] TJ ET",
    "BT /F1 10 Tf 72 700 Td (This is a hyphen-) Tj 0 -14 Td (ated word) Tj ET",
    "0 0 1 rg 100 100 200 300 re f",
    "BT /F1 10 Tf 72 700 Td (Last page) Tj ET",
};

// Canvas point of a user-space point of page `page` (612 x 792 pages in one column).
double cy(int page, double user_y) { return page * (792.0 + 180.0) + 792.0 - user_y; }

std::string text_or_none(const std::optional<std::string>& t) { return t ? *t : "<none>"; }

class DocumentText : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = open_pages(kPages);
    ASSERT_TRUE(doc);
  }
  std::string page_text(std::int64_t page) { return text_or_none(doc->pageText(page, nullptr)); }
  const velo::PageTextModel& table(int page) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return *doc->glyphTable(page);
  }
  std::unique_ptr<velo::Document> doc;
};

void expect_rect(const velo::Rect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x, x, 1e-6);
  EXPECT_NEAR(r.y, y, 1e-6);
  EXPECT_NEAR(r.width, w, 1e-6);
  EXPECT_NEAR(r.height, h, 1e-6);
}

// -- Glyph tables and text queries

TEST_F(DocumentText, CountsRectanglesAndRanges) {
  EXPECT_EQ(doc->glyphCount(0), 9);
  EXPECT_EQ(doc->glyphCount(2), 0);
  EXPECT_EQ(doc->glyphCount(4), 0);
  EXPECT_EQ(doc->glyphCount(-1), 0);
  expect_rect(doc->pageSlotRect(1), -612, 972 - 90, 1836, 972);
  expect_rect(doc->pageSlotRect(7), 0, 0, 0, 0);

  const auto rects = doc->textRangeRects(0, {0, 2});
  ASSERT_EQ(rects.size(), 1u);
  expect_rect(rects[0], 100, 792 - 708.5, 13.34, 11);
  EXPECT_EQ(doc->textRangeRects(0, {5, 4}).size(), 1u);
  EXPECT_EQ(doc->textRangeRects(0, {3, 4}).size(), 2u);  // two lines
  EXPECT_TRUE(doc->textRangeRects(0, {0, 0}).empty());
  EXPECT_TRUE(doc->textRangeRects(2, {0, 3}).empty());

  doc->setTextCaret(0, 1);
  expect_rect(doc->caretRect(), 106.67, 792 - 708.5, 0, 11);
  doc->setTextCaret(0, 9);  // after the last glyph: its right edge
  const auto last = table(0).glyphs[8].pageBox();
  expect_rect(doc->caretRect(), last[2], 792 - 608.5, 0, 11);
  doc->setTextCaret(0, -1);
  expect_rect(doc->caretRect(), 0, 0, 0, 0);
  doc->setTextCaret(2, 0);
  expect_rect(doc->caretRect(), 0, 0, 0, 0);

  const velo::Rect block = doc->textBlockRect(0, 0);
  EXPECT_NEAR(block.x, 100, 1e-6);
  EXPECT_NEAR(block.y, 792 - 708.5, 1e-6);
  EXPECT_NEAR(block.height, 11, 1e-6);  // the line below is too far to join it
  expect_rect(doc->textBlockRect(0, -1), 0, 0, 0, 0);

  auto range = [](velo::Range r) { return std::make_pair(r.start, r.count); };
  EXPECT_EQ(range(doc->wordRangeAt(0, 1)), std::make_pair(0L, 2L));
  EXPECT_EQ(range(doc->wordRangeAt(0, 2)), std::make_pair(2L, 1L));
  EXPECT_EQ(range(doc->wordRangeAt(0, -1)), std::make_pair(0L, 0L));
  EXPECT_EQ(range(doc->textObjectRangeAt(0, 3)), std::make_pair(0L, 5L));
  EXPECT_EQ(range(doc->textObjectRangeAt(0, 99)), std::make_pair(5L, 4L));
  EXPECT_EQ(range(doc->paragraphRangeAt(0, 7)), std::make_pair(0L, 9L));
  EXPECT_EQ(range(doc->paragraphRangeAt(2, 0)), std::make_pair(0L, 0L));
}

TEST_F(DocumentText, CaretMovesByWord) {
  // A0 B1 space2 C3 D4 T5 e6 x7 t8: only space glyphs separate words here.
  struct Case {
    std::int64_t caret, direction, expected;
  } cases[] = {{1, -1, 0}, {1, 1, 2}, {2, 1, 9}, {3, -1, 0}, {5, -1, 3}, {0, -1, 0},
               {9, 1, 9},  {-4, 1, 2}, {40, -1, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(doc->moveCaretByWord(0, c.caret, c.direction), c.expected) << c.caret << " " << c.direction;
  EXPECT_EQ(doc->moveCaretByWord(2, 5, 1), 0);  // no glyphs: the index clamped
}

// Two columns whose lines share baselines: a point in the blank beside a short line of the left
// column ends a drag at that line's nearest character, also where the right column's text is
// nearer along the baseline; a point nearer the right column's edge than the left one's takes
// the right column's line.
TEST(DocumentTextColumns, APointBesideALineTakesThatLinesNearestCharacter) {
  auto doc = open_pages({"BT /F1 10 Tf 72 700 Td (alpha beta gamma delta epsilon) Tj 0 -12 Td (zeta) Tj "
                         "0 -12 Td (eta theta iota kappa lambda) Tj ET "
                         "BT /F1 10 Tf 320 700 Td (one two three four) Tj 0 -12 Td (five six seven) Tj "
                         "0 -12 Td (eight nine ten) Tj ET"});
  ASSERT_TRUE(doc);
  std::int64_t missing = 0;
  const std::string text = doc->pageText(0, &missing).value_or("");
  ASSERT_NE(text.find("zeta"), std::string::npos) << text;
  const struct {
    double x;            // user space, on the baseline of "zeta" and "five six seven"
    const char* word;    // the word of the glyph found
    const char* letter;  // and the glyph
  } cases[] = {
      {230, "zeta", "a"},  // the blank right of "zeta", inside the left column's width
      {250, "zeta", "a"},  // past the left column's widest line, still nearer it than the right one
      {300, "five", "f"},  // nearer the right column
      {60, "zeta", "z"},   // left of the line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    std::int64_t page = -1, glyph = -1;
    ASSERT_TRUE(doc->glyphAtCanvasPoint(c.x, 792.0 - 690, &page, &glyph, true));
    EXPECT_EQ(page, 0);
    EXPECT_EQ(doc->textOfRange(0, doc->wordRangeAt(0, glyph), &missing).value_or(""), c.word);
    EXPECT_EQ(doc->textOfRange(0, velo::Range{glyph, 1}, &missing).value_or(""), c.letter);
  }
}

TEST_F(DocumentText, HitTestsFindPagesGlyphsAndCaretSides) {
  std::int64_t page = -9, glyph = -9, caret = -9;
  ASSERT_TRUE(doc->caretAtPoint(101, cy(0, 702), &page, &caret));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(caret, 0);  // left half of A
  ASSERT_TRUE(doc->caretAtPoint(105, cy(0, 702), &page, &caret));
  EXPECT_EQ(caret, 1);  // right half
  ASSERT_TRUE(doc->caretAtPoint(101, cy(3, 702), &page, &caret));
  EXPECT_EQ(page, 3);
  // A point in the gap below page 0 belongs to page 0's cell; far outside every cell, to none.
  ASSERT_TRUE(doc->caretAtPoint(101, 792 + 60, &page, &caret));
  EXPECT_EQ(page, 0);
  EXPECT_FALSE(doc->caretAtPoint(5000, 90, &page, &caret));
  EXPECT_FALSE(doc->caretAtPoint(101, cy(2, 702), &page, &caret));  // no text on the page
  EXPECT_FALSE(doc->glyphAtCanvasPoint(5000, cy(0, 702), &page, &glyph, false));
  ASSERT_TRUE(doc->glyphAtCanvasPoint(5000, cy(0, 702), &page, &glyph, true));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(glyph, 4);
  ASSERT_TRUE(doc->glyphAtCanvasPoint(108, cy(0, 702), nullptr, &glyph, false));
  EXPECT_EQ(glyph, 1);

  // Beside the end of the line: the caret glyph is its last glyph, the caret after it.
  ASSERT_TRUE(doc->selectionAnchorAtPoint(135, cy(0, 702), &page, &glyph, &caret));
  EXPECT_EQ(glyph, 4);
  EXPECT_EQ(caret, 5);
  EXPECT_FALSE(doc->selectionAnchorAtPoint(300, cy(0, 702), &page, &glyph, &caret));
  ASSERT_TRUE(doc->caretGlyphAtPoint(135, cy(0, 702), &page, &glyph));
  EXPECT_EQ(glyph, 4);

  EXPECT_TRUE(doc->isTextAtPoint(101, cy(0, 702), 0, 0));
  EXPECT_FALSE(doc->isTextAtPoint(300, cy(0, 702), 0, 0));
  EXPECT_TRUE(doc->isTextAtPoint(300, cy(0, 702), 400, 0));

  double ux = 0, uy = 0;
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    ASSERT_TRUE(doc->canvasToPage(1, 100, cy(1, 700), &ux, &uy));
    EXPECT_FALSE(doc->canvasToPage(9, 100, 100, &ux, &uy));
  }
  EXPECT_NEAR(ux, 100, 1e-9);
  EXPECT_NEAR(uy, 700, 1e-9);
}

TEST(DocumentTextRotated, RectanglesAndHitTestsAgreeOnTurnedPages) {
  // The same text on pages turned by 0, 90, 180 and 270 degrees: the centre of each glyph's
  // rectangle finds that glyph again.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int rotations[] = {0, 90, 180, 270};
  for (int i = 0; i < 4; ++i) {
    kids += " " + std::to_string(3 + 2 * i) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate " + std::to_string(rotations[i]) +
                   " /Resources " + kHelvRes + " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    objs.push_back(testpdf::stream_obj("", "BT /F1 20 Tf 50 150 Td (Turned text) Tj ET"));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>";
  velo::Error err;
  auto doc = velo::Document::initWithBytes(testpdf::make_pdf(objs), &err);
  ASSERT_TRUE(doc) << err.hint;
  for (int page = 0; page < 4; ++page) {
    ASSERT_EQ(doc->glyphCount(page), 11) << page;
    for (std::int64_t g : {0, 4, 10}) {
      const auto rects = doc->textRangeRects(page, {g, 1});
      ASSERT_EQ(rects.size(), 1u);
      std::int64_t at_page = -1, at_glyph = -1;
      ASSERT_TRUE(doc->glyphAtCanvasPoint(rects[0].x + rects[0].width / 2, rects[0].y + rects[0].height / 2, &at_page,
                                          &at_glyph, false))
          << page << " " << g;
      EXPECT_EQ(at_page, page);
      EXPECT_EQ(at_glyph, g) << "rotation " << rotations[page];
    }
  }
}

TEST_F(DocumentText, TextOfRangesPagesAndObjects) {
  std::int64_t missing = -1;
  EXPECT_EQ(text_or_none(doc->textOfRange(0, {0, 9}, &missing)), "AB CD\nText");
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(text_or_none(doc->textOfRange(0, {3, 3}, nullptr)), "CD\nT");
  EXPECT_FALSE(doc->textOfRange(0, {0, 0}, nullptr));
  EXPECT_FALSE(doc->textOfRange(2, {0, 4}, nullptr));
  EXPECT_EQ(page_text(0), "AB CD\nText");
  EXPECT_EQ(page_text(2), "<none>");
  EXPECT_EQ(page_text(4), "<none>");
  EXPECT_EQ(text_or_none(doc->textOfPages({0, 2, 3, 99}, {}, nullptr)), "AB CD\nText\nLast page");

  const std::string text_oid = table(0).runs.at(1).oid;
  EXPECT_EQ(text_or_none(doc->textOfPages({0}, {text_oid}, nullptr)), "Text");
  EXPECT_EQ(text_or_none(velo::text_of_objects(*doc, {text_oid, "q0/1", "p", "x"}, nullptr)), "Text");
  EXPECT_FALSE(velo::text_of_objects(*doc, {"q0/1", "p0", "pp"}, nullptr));

  // The page objects selected in the scene.
  EXPECT_FALSE(doc->copySelectedObjects(nullptr));
  svgscene::Scene* scene = doc->currentScene();
  ASSERT_TRUE(scene);
  std::vector<const svgscene::Node*> work{&scene->root};
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    if (n->is_element() && svgscene::attr_value(*n, "data-pdf-oid") == text_oid) scene->selection.push_back(n->id);
    for (const svgscene::Node& c : n->children) work.push_back(&c);
  }
  ASSERT_FALSE(scene->selection.empty());
  EXPECT_EQ(text_or_none(doc->copySelectedObjects(nullptr)), "Text");

  EXPECT_EQ(velo::label_key("Sign Here: 1st_Page!"), "signhere1stpage");
  EXPECT_EQ(velo::label_key("\xC3\xA9t\xC3\xA9"), "t");
}

// -- Selection and caret

TEST_F(DocumentText, SelectionIsOrderedAndClearedByNegatives) {
  doc->setTextSelection(3, 5, 1, 3);
  EXPECT_EQ(doc->selectionStartPage(), 1);
  EXPECT_EQ(doc->textSelection.startGlyph, 3);
  EXPECT_EQ(doc->selectionEndPage(), 3);
  EXPECT_EQ(doc->textSelection.endGlyph, 5);
  EXPECT_EQ(doc->selectionFirstPage(), 1);
  doc->setTextSelection(0, 1, 0, -1);
  EXPECT_FALSE(doc->hasTextSelection());
  EXPECT_EQ(doc->selectionEndPage(), -1);
  EXPECT_EQ(doc->selectionFirstPage(), 0);
  EXPECT_EQ(doc->textSelection.startGlyph, 0);

  doc->selectTextRange(0, {5, -2});  // backwards from 5
  EXPECT_EQ(doc->textSelection.startGlyph, 2);
  EXPECT_EQ(doc->textSelection.endGlyph, 5);
  doc->selectTextRange(0, {1, 0});
  EXPECT_FALSE(doc->hasTextSelection());
  EXPECT_EQ(doc->textSelection.startGlyph, 2);  // kept
  EXPECT_EQ(doc->textSelection.endGlyph, 5);
  doc->selectTextRange(0, {0, -3});
  EXPECT_FALSE(doc->hasTextSelection());
  EXPECT_EQ(doc->textSelection.endGlyph, 0);
}

TEST(DocumentTextSelection, RangesAcrossPagesAndTheirText) {
  auto doc = open_pages({"BT /F1 10 Tf 72 700 Td (first page words) Tj ET",
                         "BT /F1 10 Tf 72 700 Td (second page has more words) Tj ET", "",
                         "BT /F1 10 Tf 72 700 Td (fourth page) Tj ET", "BT /F1 10 Tf 72 700 Td (fifth) Tj ET"});
  ASSERT_TRUE(doc);
  const std::int64_t n1 = doc->glyphCount(1);
  doc->setTextSelection(1, 12, 3, 3);
  auto range = [&](std::int64_t page) {
    const velo::Range r = doc->selectionRangeOnPage(page);
    return std::make_pair(r.start, r.count);
  };
  EXPECT_EQ(range(1), std::make_pair(std::int64_t{12}, n1 - 12));
  EXPECT_EQ(range(2), std::make_pair(0L, 0L));  // no text
  EXPECT_EQ(range(3), std::make_pair(0L, 4L));
  EXPECT_EQ(range(0), std::make_pair(0L, 0L));
  EXPECT_EQ(range(4), std::make_pair(0L, 0L));
  EXPECT_EQ(doc->selectionRangeOnStartPage().start, 12);
  // The empty middle page adds no line feed.
  EXPECT_EQ(text_or_none(doc->selectedText(nullptr)), "has more words\nfour");
  doc->setTextSelection(0, 0, 0, 4);
  EXPECT_EQ(text_or_none(doc->copyText(nullptr)), "first");
  doc->selectTextRange(0, {0, 0});
  EXPECT_FALSE(doc->selectedText(nullptr));
}

TEST_F(DocumentText, CopyingJoinsWordsHyphenatedAtLineEnds) {
  doc->selectTextRange(1, {0, doc->glyphCount(1)});
  EXPECT_EQ(text_or_none(doc->selectedText(nullptr)), "This is a hyphen-\nated word");
  EXPECT_EQ(text_or_none(doc->copyText(nullptr)), "This is a hyphenated word");
  const std::pair<const char*, const char*> cases[] = {
      {"hyphen-\nated", "hyphenated"},
      {"soft\xC2\xAD\nware", "software"},
      {"caf-\n\xC3\xA9", "caf\xC3\xA9"},
      {"page 3-\n4", "page 3-\n4"},      // a digit before the hyphen
      {"item a-\n1", "item a-\n1"},      // a digit after the line feed
      {"-\nstart", "-\nstart"},          // nothing before the hyphen
      {"end-\n", "end-\n"},              // nothing after the line feed
      {"a - \nb", "a - \nb"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(velo::join_hyphenated_lines(in), out) << in;
}

TEST_F(DocumentText, CaretWordIsTheWordBeforeACaretThatFollowsOne) {
  auto word = [&](std::int64_t page, std::int64_t glyph) {
    doc->setTextCaret(page, glyph);
    const velo::Range r = doc->caretWordRange();
    return std::make_pair(r.start, r.count);
  };
  EXPECT_EQ(word(0, 2), std::make_pair(0L, 2L));  // after "AB", before the space
  EXPECT_EQ(word(0, 4), std::make_pair(3L, 2L));
  EXPECT_EQ(word(0, 9), std::make_pair(5L, 4L));  // after the last glyph
  EXPECT_EQ(word(0, 99), std::make_pair(5L, 4L));
  EXPECT_EQ(word(0, -1), std::make_pair(0L, 0L));
  EXPECT_EQ(word(2, 0), std::make_pair(0L, 0L));
  EXPECT_EQ(word(8, 0), std::make_pair(0L, 0L));
}

// -- Replacement and insertion

TEST_F(DocumentText, EditTargetsOfSpansAndCarets) {
  const velo::PageTextModel& m = table(0);
  const std::int32_t tj = m.glyphs[0].op, tj_array = m.glyphs[5].op;
  velo::EditTarget t = velo::replace_target_for_range(m, 0, 2, false);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.oid, m.runs[0].oid);
  EXPECT_EQ(std::make_tuple(t.startOp, t.startElement, t.startByte, t.endByte, t.endOp, t.endElement),
            std::make_tuple(tj, 0, 0, 2, tj, 0));
  // "ex" across the TJ's two strings: start and end bytes are both 1.
  t = velo::replace_target_for_range(m, 6, 8, false);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(std::make_tuple(t.startOp, t.startElement, t.startByte, t.endByte, t.endOp, t.endElement),
            std::make_tuple(tj_array, 0, 1, 1, tj_array, 2));
  EXPECT_FALSE(velo::replace_target_for_range(m, 3, 6, false).ok);  // two text objects
  EXPECT_FALSE(velo::replace_target_for_range(m, 2, 1, false).ok);
  EXPECT_FALSE(velo::replace_target_for_range(m, 0, 10, false).ok);
  EXPECT_FALSE(velo::replace_target_for_range(m, -1, 0, false).ok);
  EXPECT_FALSE(velo::replace_target_for_range(velo::PageTextModel(), 0, 0, false).ok);

  // A caret at glyph 5: before "T", or with caretAfterPrevious after "D" of the other object.
  t = velo::replace_target_for_range(m, 5, 5, false);
  EXPECT_EQ(std::make_tuple(t.oid, t.startOp, t.startByte, t.endByte, t.endOp, t.endElement),
            std::make_tuple(m.runs[1].oid, tj_array, 0, 0, -1, -1));
  t = velo::replace_target_for_range(m, 5, 5, true);
  EXPECT_EQ(std::make_tuple(t.oid, t.startOp, t.startByte, t.endByte), std::make_tuple(m.runs[0].oid, tj, 5, 5));
  t = velo::replace_target_for_range(m, 0, 0, true);  // nothing before: still before glyph 0
  EXPECT_EQ(std::make_tuple(t.startOp, t.startByte), std::make_tuple(tj, 0));
  t = velo::replace_target_for_range(m, 9, 9, false);  // at the end: after the last glyph
  EXPECT_EQ(std::make_tuple(t.startOp, t.startElement, t.startByte), std::make_tuple(tj_array, 2, 2));

  velo::PageTextModel unaddressable = m;
  unaddressable.glyphs[1].op = -1;
  EXPECT_FALSE(velo::replace_target_for_range(unaddressable, 0, 2, false).ok);
  EXPECT_FALSE(velo::replace_target_for_range(unaddressable, 1, 1, false).ok);
  unaddressable.runs[0].oid.clear();
  EXPECT_FALSE(velo::replace_target_for_range(unaddressable, 3, 4, false).ok);

  // A restyle takes the same spans, but never a caret.
  const velo::RestyleTarget r = velo::restyle_target_for_range(m, 6, 8);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::make_tuple(r.oid, r.startOp, r.startElement, r.startByte, r.endByte, r.endOp, r.endElement),
            std::make_tuple(m.runs[1].oid, tj_array, 0, 1, 1, tj_array, 2));
  EXPECT_FALSE(velo::restyle_target_for_range(m, 5, 5).ok);
  EXPECT_FALSE(velo::restyle_target_for_range(m, 3, 6).ok);
}

TEST_F(DocumentText, ReplacingInsertingAndDeleting) {
  std::vector<std::string> notices;
  doc->onModelChanged = [&](const std::string& label, bool refusedOnly) {
    EXPECT_FALSE(refusedOnly);
    notices.push_back(label);
  };
  std::string refusal = "stale", missing = "stale";
  EXPECT_EQ(doc->replaceSelectedText(0, {3, 3}, "x", &refusal, &missing), 2);
  EXPECT_EQ(refusal, "selection-not-editable");
  EXPECT_EQ(missing, "");
  EXPECT_EQ(doc->replaceSelectedText(0, {1, 0}, "", &refusal, &missing), 0);
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(doc->replaceSelectedText(0, {5, 5}, "x", &refusal, &missing), 0);  // past the glyphs
  EXPECT_EQ(doc->replaceSelectedText(2, {0, 0}, "x", &refusal, &missing), 0);  // no text
  EXPECT_EQ(doc->replaceSelectedText(9, {0, 0}, "x", &refusal, &missing), 0);
  EXPECT_TRUE(notices.empty());

  // Deleting "ex" of [(Te) 50 (xt)]: the span's ends share byte 1 of two strings.
  EXPECT_EQ(doc->replaceSelectedText(0, {6, 2}, "", &refusal, &missing), 1);
  EXPECT_EQ(page_text(0), "AB CD\nTt");
  EXPECT_EQ(notices, std::vector<std::string>{"Replace Text"});
  EXPECT_EQ(doc->textCaretIndex(), -1);  // the caches and the caret went with the edit

  // Inserting at carets: before the glyph after it, after the one before it, at the page end.
  EXPECT_EQ(doc->replaceSelectedText(0, {1, 0}, "x", &refusal, &missing), 1);
  EXPECT_EQ(page_text(0), "AxB CD\nTt");
  doc->caretAfterPrevious = true;
  EXPECT_EQ(doc->replaceSelectedText(0, {6, 0}, "y", &refusal, &missing), 1);  // after "D", not before "T"
  EXPECT_EQ(page_text(0), "AxB CDy\nTt");
  doc->caretAfterPrevious = false;
  EXPECT_EQ(doc->replaceSelectedText(0, {9, 0}, "!", &refusal, &missing), 1);
  EXPECT_EQ(page_text(0), "AxB CDy\nTt!");

  EXPECT_EQ(doc->insertTextOnPage(2, 100, cy(2, 50), "", 12, &refusal, &missing), 0);
  EXPECT_EQ(doc->insertTextOnPage(2, 100, cy(2, 50), "Hi there", 12, &refusal, &missing), 1);
  EXPECT_EQ(page_text(2), "Hi there");
  EXPECT_EQ(notices.back(), "Insert Text");
  EXPECT_EQ(doc->insertTextOnPage(2, 100, cy(2, 50), "Bad", -3, &refusal, &missing), 2);
  EXPECT_FALSE(refusal.empty());
  EXPECT_EQ(doc->insertTextOnPage(7, 100, 100, "Nowhere", 12, &refusal, &missing), 0);

  EXPECT_FALSE(doc->mergeUndoSteps(0, "None"));
  EXPECT_FALSE(doc->mergeUndoSteps(9, "Too many"));
  ASSERT_TRUE(doc->mergeUndoSteps(2, "Both"));
  std::lock_guard<std::mutex> lock(doc->mutex());
  const pdfm::Journal& j = doc->engineDocument()->journal();
  EXPECT_EQ(j.cursor, 4);
  EXPECT_EQ(j.steps.back().label, "Both");
}

TEST_F(DocumentText, RefusedReplacementIsLoggedAndKeepsTheSelection) {
  auto quoted = open_pages({"BT /F1 10 Tf 14 TL 100 700 Td (Quoted) ' ET"});
  ASSERT_TRUE(quoted);
  quoted->selectTextRange(0, {0, 3});
  std::string refusal, missing;
  testing::internal::CaptureStderr();
  EXPECT_EQ(quoted->replaceSelectedText(0, {0, 3}, "New", &refusal, &missing), 2);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refusal, "text-unsupported");
  EXPECT_EQ(log.rfind("[pdf] replace_text refused: text-unsupported \xE2\x80\x94 ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_TRUE(quoted->hasTextSelection());
  EXPECT_EQ(quoted->textSelection.endGlyph, 2);
}

class TypingSteps : public DocumentText {
 protected:
  int steps() {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->engineDocument()->journal().cursor;
  }
  std::string last_label() {
    std::lock_guard<std::mutex> lock(doc->mutex());
    return doc->engineDocument()->journal().undo_step().label;
  }
  bool undo() {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      done = doc->engineDocument()->journal().undo(*doc->engineDocument(), nullptr);
    }
    doc->invalidateCaches();
    return done;
  }
  // One keystroke at the end of "AB CD", as the canvas types: the first of a burst unmerged.
  void key(const std::string& text, bool burst) {
    doc->mergeTyping = burst;
    doc->mergeLabel = "Typing";
    std::string refusal, missing;
    const std::int64_t end = doc->wordRangeAt(0, 3).start + doc->wordRangeAt(0, 3).count;
    doc->caretAfterPrevious = true;
    ASSERT_EQ(doc->replaceSelectedText(0, {end, 0}, text, &refusal, &missing), 1) << refusal;
  }
  void other_edit() {
    std::string refusal, missing;
    ASSERT_EQ(doc->insertTextOnPage(2, 100, cy(2, 50), "Other", 12, &refusal, &missing), 1) << refusal;
  }
};

TEST_F(TypingSteps, ABurstOfKeystrokesIsOneUndoStep) {
  key("1", false);
  key("2", true);
  key("3", true);
  EXPECT_EQ(steps(), 1);
  EXPECT_EQ(last_label(), "Typing");
  EXPECT_EQ(page_text(0), "AB CD123\nText");
  ASSERT_TRUE(undo());
  EXPECT_EQ(page_text(0), "AB CD\nText");
}

TEST_F(TypingSteps, AKeystrokeAfterAnUndoOrAnotherEditStandsAlone) {
  other_edit();
  key("1", false);
  key("2", true);
  ASSERT_EQ(steps(), 2);
  ASSERT_TRUE(undo());  // the typing
  key("3", true);       // within the burst's time, but the step before is the other edit
  EXPECT_EQ(steps(), 2);
  EXPECT_EQ(last_label(), "Replace Text");
  ASSERT_TRUE(undo());
  EXPECT_EQ(page_text(0), "AB CD\nText");
  EXPECT_EQ(page_text(2), "Other");  // the other edit survived both undos

  key("4", false);
  other_edit();
  key("5", true);
  EXPECT_EQ(steps(), 4);
  EXPECT_EQ(last_label(), "Replace Text");
}

// -- Restyling and the style report

TEST_F(DocumentText, RestylingTheCaretWordOrTheSelection) {
  std::string message = "stale";
  EXPECT_EQ(doc->restyleMarkedTextWith(0, 0, false, 0, 0, 0, &message), 0);  // nothing asked
  EXPECT_EQ(message, "");
  doc->setTextCaret(0, -1);
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 14, false, 0, 0, 0, &message), 0);
  EXPECT_EQ(message, "no-text-marked");

  // The caret inside "CD": that word grows and the caret comes back.
  doc->setTextCaret(0, 4);
  ASSERT_EQ(doc->restyleMarkedTextWith(1, 14, false, 0, 0, 0, &message), 1) << message;
  EXPECT_EQ(std::make_pair(doc->textCaretPage(), doc->textCaretIndex()), std::make_pair(0L, 4L));
  EXPECT_NEAR(table(0).glyphs[3].size, 14, 0.01);
  EXPECT_NEAR(table(0).glyphs[0].size, 10, 0.01);
  // The caret after "AB", before the space: "AB" is the word.
  doc->setTextCaret(0, 2);
  ASSERT_EQ(doc->restyleMarkedTextWith(1, 12, false, 0, 0, 0, &message), 1) << message;
  EXPECT_NEAR(table(0).glyphs[1].size, 12, 0.01);
  EXPECT_NEAR(table(0).glyphs[3].size, 14, 0.01);

  // A coloured selection stays selected, and the report reads its colour.
  doc->selectTextRange(0, {5, 4});
  ASSERT_EQ(doc->restyleMarkedTextWith(0, 0, true, 1, 0, 0, &message), 1) << message;
  ASSERT_TRUE(doc->hasTextSelection());
  EXPECT_EQ(std::make_pair(doc->textSelection.startGlyph, doc->textSelection.endGlyph), std::make_pair(5L, 8L));
  const auto style = doc->caretTextStyle();
  ASSERT_TRUE(style);
  EXPECT_TRUE(style->hasColor);
  EXPECT_EQ(std::make_tuple(style->red, style->green, style->blue), std::make_tuple(1.0, 0.0, 0.0));
  EXPECT_EQ(page_text(0), "AB CD\nText");

  doc->setTextSelection(0, 0, 1, 2);
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 9, false, 0, 0, 0, &message), 2);
  EXPECT_EQ(message, "selection-not-editable");
  doc->setTextSelection(0, 3, 0, 6);  // across two text objects
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 9, false, 0, 0, 0, &message), 2);
  EXPECT_EQ(message, "selection-not-editable");
  doc->setTextSelection(0, 40, 0, 44);
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 9, false, 0, 0, 0, &message), 0);
  EXPECT_EQ(message, "stale-selection");
  doc->setTextSelection(2, 0, 2, 1);
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 9, false, 0, 0, 0, &message), 0);
  EXPECT_EQ(message, "page-has-no-text");
  doc->setTextSelection(8, 0, 8, 1);
  EXPECT_EQ(doc->restyleMarkedTextWith(1, 9, false, 0, 0, 0, &message), 0);
  EXPECT_EQ(message, "no-text-marked");
}

TEST(DocumentTextStyle, ReportOfSizesColoursAndMixes) {
  auto doc = open_pages({"BT 0.5 g /F1 11.96 Tf 100 700 Td (Gray) Tj ET "
                         "BT 0 0 0 1 k /F1 10 Tf 100 650 Td (Cmyk) Tj ET "
                         "BT /F1 10 Tf 100 600 Td (Ab) Tj /F1 10.04 Tf (c) Tj /F1 10.06 Tf (d) Tj ET"});
  ASSERT_TRUE(doc);
  doc->setTextCaret(0, 1);
  auto s = doc->caretTextStyle();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 12.0);
  EXPECT_TRUE(s->hasColor);
  EXPECT_EQ(std::make_tuple(s->red, s->green, s->blue), std::make_tuple(0.5, 0.5, 0.5));
  EXPECT_FALSE(s->mixedSize);
  EXPECT_FALSE(s->mixedFont);
  doc->setTextCaret(0, 5);
  ASSERT_TRUE(s = doc->caretTextStyle());
  EXPECT_FALSE(s->hasColor);
  doc->selectTextRange(0, {8, 3});  // "Abc": 10 and 10.04
  ASSERT_TRUE(s = doc->caretTextStyle());
  EXPECT_FALSE(s->mixedSize);
  doc->selectTextRange(0, {8, 4});  // and 10.06
  ASSERT_TRUE(s = doc->caretTextStyle());
  EXPECT_TRUE(s->mixedSize);
  EXPECT_EQ(s->size, 10.0);
  doc->setTextSelection(0, 0, 1, 0);  // over pages: the first glyph alone
  ASSERT_TRUE(s = doc->caretTextStyle());
  EXPECT_FALSE(s->mixedSize);
  doc->setTextSelection(-1, 0, 0, 0);
  doc->setTextCaret(0, -1);
  EXPECT_FALSE(doc->caretTextStyle());
}

TEST(DocumentTextStyle, FontNamesDescribedFromTheirParts) {
  EXPECT_EQ(velo::base_family_name("ABCDEF+Arial-BoldMT"), "Arial");
  EXPECT_EQ(velo::base_family_name("Times,Bold"), "Times");
  EXPECT_EQ(velo::base_family_name("-Odd"), "-Odd");
  pdft::TextStyle tagged;
  tagged.base_font = "ABCDEF+Arial-BoldMT";
  EXPECT_EQ(velo::strip_subset_tag(tagged), "Arial-BoldMT");
  const std::pair<const char*, const char*> words[] = {
      {"BoldMT", "Bold MT"},      {"BdIt", "Bold Italic"},       {"SemiboldCond", "Semibold Condensed"},
      {"LtObl", "Light Oblique"}, {"Roman_SC", "Roman SC"},      {"BLKIta", "Black Italic"},
      {"Md-Rg", "Medium Regular"}, {"Bold2Italic", "Bold2 Italic"}, {"", ""},
  };
  for (const auto& [in, out] : words) EXPECT_EQ(velo::expand_style_words(in), out) << in;
  EXPECT_TRUE(velo::is_bold_face_name("Foo-extrabold"));
  EXPECT_TRUE(velo::is_bold_face_name("HeavyType"));
  EXPECT_FALSE(velo::is_bold_face_name("Regular"));
  EXPECT_TRUE(velo::is_italic_face_name("x-OBLIQUE"));
  EXPECT_FALSE(velo::is_italic_face_name("Roman"));

  // Names no installed font answers to are described from their words.
  velo::FaceInfo f = velo::describe_face("ABCDEF+Qzxvkwq-BoldMT");
  EXPECT_FALSE(f.resolved);
  EXPECT_EQ(f.family, "Qzxvkwq");
  EXPECT_EQ(f.style, "Bold MT");
  EXPECT_EQ(f.source, "ABCDEF+Qzxvkwq-BoldMT");
  EXPECT_TRUE(f.bold);
  EXPECT_FALSE(f.italic);
  f = velo::describe_face("Qzxvkwq-BdIt");
  EXPECT_EQ(f.style, "Bold Italic");
  EXPECT_TRUE(f.bold && f.italic);
  f = velo::describe_face("Qzxvkwq-");
  EXPECT_EQ(f.family, "Qzxvkwq");
  EXPECT_EQ(f.style, "");
  EXPECT_EQ(velo::describe_face("").family, "");
  // An installed family resolves, with its own style and source names.
  f = velo::describe_face("DejaVu Sans");
  if (f.resolved) {
    EXPECT_EQ(f.family, "DejaVu Sans");
    EXPECT_FALSE(f.style.empty());
    EXPECT_FALSE(f.source.empty());
  }
}

}  // namespace
