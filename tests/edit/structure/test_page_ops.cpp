/*
 * Runs the page operations (add, delete, duplicate, move, rotate) on small generated documents and
 * checks the resulting page order, the page records and the journal step that undo and redo
 * replay. Two numberings meet here: operations take positions in the current order, while
 * doc.page(n) and the numbers listed by order(doc) name page records, whose numbers stay fixed. A
 * deleted page keeps its record, marked as a tombstone, and a new page takes the next unused
 * record number. Refusals are matched by their exact error text, so rewording a message breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit/structure/page_ops.h"
#include "structure_util.h"

using structtest::order;

namespace {

using Order = std::vector<int32_t>;

class PageOps : public ::testing::Test {
 protected:
  pdfm::Doc doc;
  // A failing ASSERT ends only the function it stands in, so a failed open ends this helper and
  // not the calling test.
  void open(int n) { ASSERT_TRUE(structtest::open(doc, structtest::numbered_pdf(n))); }
  bool undo() { return doc.journal().undo(doc, nullptr); }
  bool redo() { return doc.journal().redo(doc, nullptr); }
};

}  // namespace

TEST_F(PageOps, AddPutsABlankPageAnywhereAndRefusesBadArguments) {
  open(2);
  // The index names the page to insert after, so -1 means before the first. Records 0 and 1 exist,
  // so the blank page becomes record 2 and the order reads 2, 0, 1.
  pdfm::PageOpResult r = pdfm::page_add(doc, -1, 300, 400);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Add Page");
  EXPECT_EQ(r.page_count, 3);
  EXPECT_EQ(r.affected, 1);
  EXPECT_EQ(order(doc), (Order{2, 0, 1}));
  // This is record 2, which now sits at position 0.
  const pdfm::PageRec& blank = doc.page(2);
  EXPECT_TRUE(blank.added_since_open);
  EXPECT_FALSE(blank.tombstone);
  EXPECT_TRUE(blank.parsed);
  EXPECT_EQ(blank.width, 300);
  EXPECT_EQ(doc.journal().undo_step().entries.at(0).add_width, 300);
  ASSERT_TRUE(pdfm::page_add(doc, 2, 100, 100).ok);  // after the last page
  EXPECT_EQ(order(doc), (Order{2, 0, 1, 3}));

  // With four pages the accepted indices run from -1 to 3, so 4 and -2 are the nearest values
  // outside.
  EXPECT_EQ(pdfm::page_add(doc, 4, 100, 100).error, "pdf: page_add: index out of range");
  EXPECT_EQ(pdfm::page_add(doc, -2, 100, 100).error, "pdf: page_add: index out of range");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Index 0 is valid, so only the size can cause the refusal. NaN compares false with everything,
  // so a plain "size <= 0" test would let it through.
  for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, -1.0}, {nan, 10.0}, {10.0, nan}}) {
    pdfm::PageOpResult bad = pdfm::page_add(doc, 0, w, h);
    EXPECT_EQ(bad.error, "pdf: page_add: the new page needs a positive size");
    EXPECT_EQ(bad.page_count, 0);
  }
  EXPECT_EQ(doc.model.pages.size(), 4u);  // refusals append nothing
  pdfm::Doc closed;
  EXPECT_EQ(pdfm::page_add(closed, -1, 1, 1).error, "pdf: page_add: the document is not open");
}

TEST_F(PageOps, DeleteUndoRedoAndItsRefusals) {
  open(5);
  // The repeated 3 and the outside values 99 and -1 are dropped, which leaves positions 1 and 3
  // and an affected count of 2.
  pdfm::PageOpResult r = pdfm::page_delete(doc, {3, 1, 3, 99, -1});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Delete Pages");
  EXPECT_EQ(r.affected, 2);
  EXPECT_EQ(order(doc), (Order{0, 2, 4}));
  EXPECT_TRUE(doc.page(1).tombstone);
  EXPECT_TRUE(doc.page(3).tombstone);
  // Recorded from the highest position down.
  EXPECT_EQ(doc.journal().undo_step().entries.at(0).remove_position, 3);
  ASSERT_TRUE(undo());
  EXPECT_EQ(order(doc), (Order{0, 1, 2, 3, 4}));
  EXPECT_FALSE(doc.page(1).tombstone);
  ASSERT_TRUE(redo());
  EXPECT_EQ(order(doc), (Order{0, 2, 4}));

  EXPECT_EQ(pdfm::page_delete(doc, {0}).label, "Delete Page");
  // The deletion just above left two pages, so this request would remove both.
  EXPECT_EQ(pdfm::page_delete(doc, {0, 1}).error, "pdf: page_delete: a document keeps at least one page");
  EXPECT_EQ(pdfm::page_delete(doc, {5, -3}).error, "pdf: page_delete: no valid page index given");
  EXPECT_EQ(pdfm::page_delete(doc, {}).error, "pdf: page_delete: no valid page index given");
}

TEST_F(PageOps, DuplicatesLandAfterTheirSources) {
  open(3);
  // Sources are handled in ascending order whatever order they are given in: page 0 gets record 3
  // and page 2 gets record 4.
  pdfm::PageOpResult r = pdfm::page_duplicate(doc, {2, 0});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Duplicate Pages");
  EXPECT_EQ(r.page_count, 5);
  EXPECT_EQ(order(doc), (Order{0, 3, 1, 2, 4}));  // A A' B C C'
  EXPECT_EQ(doc.page(3).duplicate_of, 0);
  EXPECT_EQ(doc.page(4).duplicate_of, 2);
  EXPECT_TRUE(doc.page(4).added_since_open);
  const pdfm::JournalEntry& e = doc.journal().undo_step().entries.at(1);
  EXPECT_EQ(e.dup_source, 2);
  // Positions count the copies already placed: the first copy pushes page 2 to position 3, so its
  // own copy goes to 4.
  EXPECT_EQ(e.dup_position, 4);
  // A copy of a copy names the page first copied; a copy of a blank page names none.
  ASSERT_TRUE(pdfm::page_duplicate(doc, {1}).ok);
  // Position 1 holds record 3, itself a copy of 0, so the new record 5 names 0 and not 3.
  EXPECT_EQ(doc.page(5).duplicate_of, 0);
  ASSERT_TRUE(pdfm::page_add(doc, -1, 50, 50).ok);
  ASSERT_TRUE(pdfm::page_duplicate(doc, {0}).ok);
  // The blank page is record 6 at the front, and its copy is record 7.
  EXPECT_EQ(doc.page(7).duplicate_of, -1);
  EXPECT_EQ(doc.journal().undo_step().label, "Duplicate Page");
  ASSERT_TRUE(undo());
  EXPECT_TRUE(doc.page(7).tombstone);
  EXPECT_EQ(pdfm::page_duplicate(doc, {-1, 40}).error, "pdf: page_duplicate: no valid page index given");
}

TEST_F(PageOps, MoveOnePage) {
  open(4);
  pdfm::PageOpResult r = pdfm::page_move(doc, 0, 99);  // beyond the end: to the end
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Move Page");
  EXPECT_EQ(order(doc), (Order{1, 2, 3, 0}));
  // For a single page the target is its position in the resulting order: record 0 leaves position
  // 3 and ends up at position 1.
  ASSERT_TRUE(pdfm::page_move(doc, 3, 1).ok);
  EXPECT_EQ(order(doc), (Order{1, 0, 2, 3}));
  ASSERT_TRUE(undo());
  EXPECT_EQ(order(doc), (Order{1, 2, 3, 0}));
  EXPECT_EQ(pdfm::page_move(doc, 2, 2).error, "pdf: page_move: the move is a no-op");
  // The target 10 is clamped to the last position, 3, where the page already is. The source index
  // is not clamped, as the next two calls show.
  EXPECT_EQ(pdfm::page_move(doc, 3, 10).error, "pdf: page_move: the move is a no-op");
  EXPECT_EQ(pdfm::page_move(doc, 4, 0).error, "pdf: page_move: index out of range");
  EXPECT_EQ(pdfm::page_move(doc, -1, 0).error, "pdf: page_move: index out of range");
}

TEST_F(PageOps, MoveSeveralPages) {
  // With several pages, `to` is a gap in the order before the move: 0 lies before the first page
  // and 4 after the last of four. Moving {0, 1} to gap 2 therefore changes nothing. Targets
  // outside are clamped, and the moved pages keep their document order even when listed as {1, 0}.
  struct Case {
    Order positions;
    int32_t to;
    Order expect;  // empty: refused as a no-op
  };
  const Case cases[] = {
      {{0, 1}, 4, {2, 3, 0, 1}},
      {{0, 1}, 2, {}},
      {{1, 0}, 99, {2, 3, 0, 1}},
      {{3}, 0, {3, 0, 1, 2}},
      {{0, 2}, 4, {1, 3, 0, 2}},
      {{1, 3}, 0, {1, 3, 0, 2}},
      {{2, 3}, -5, {2, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    pdfm::Doc d;
    ASSERT_TRUE(structtest::open(d, structtest::numbered_pdf(4)));
    pdfm::PageOpResult r = pdfm::page_move(d, c.positions, c.to);
    if (c.expect.empty()) {
      EXPECT_EQ(r.error, "pdf: page_move: the move is a no-op");
      EXPECT_EQ(order(d), (Order{0, 1, 2, 3}));
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(order(d), c.expect) << "to " << c.to;
    EXPECT_EQ(r.label, c.positions.size() == 1 ? "Move Page" : "Move Pages");
    EXPECT_EQ(r.affected, static_cast<int32_t>(c.positions.size()));
  }
  open(2);
  // Order is spelled out to choose the overload for several pages, since a bare {7} also fits an
  // integer parameter.
  EXPECT_EQ(pdfm::page_move(doc, Order{7}, 0).error, "pdf: page_move: no valid page index given");
}

TEST_F(PageOps, RotateTurnsAndClearsTheEditBackAtTheFilesRotation) {
  open(2);
  pdfm::PageOpResult r = pdfm::page_rotate(doc, {0}, -90);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Rotate Page");
  // Rotations are kept within 0 to 270, so -90 from 0 reads 270. A quarter turn swaps the sides,
  // hence the width of 792 below.
  EXPECT_EQ(doc.page(0).rotation, 270);
  EXPECT_TRUE(doc.page(0).rotation_edited);
  EXPECT_EQ(doc.page(0).width, 792);
  // 450 counts as 90: page 0 goes from 270 to 360, which is 0, and page 1 from 0 to 90.
  ASSERT_TRUE(pdfm::page_rotate(doc, {0, 1}, 450).ok);
  EXPECT_EQ(doc.page(0).rotation, 0);
  EXPECT_FALSE(doc.page(0).rotation_edited);  // back to the file's: the save leaves /Rotate alone
  EXPECT_EQ(doc.page(1).rotation, 90);
  EXPECT_EQ(doc.journal().undo_step().label, "Rotate Pages");
  ASSERT_TRUE(undo());
  EXPECT_EQ(doc.page(0).rotation, 270);
  EXPECT_EQ(doc.page(0).width, 792);
  EXPECT_EQ(doc.page(1).rotation, 0);
  EXPECT_EQ(pdfm::page_rotate(doc, {0}, 360).error, "pdf: page_rotate: the rotation is a no-op");
  EXPECT_EQ(pdfm::page_rotate(doc, {0}, 0).error, "pdf: page_rotate: the rotation is a no-op");
  // Page 99 does not exist either, so this also fixes that the angle is checked before the pages.
  EXPECT_EQ(pdfm::page_rotate(doc, {99}, 45).error, "pdf: page_rotate: a rotation must be a multiple of 90 degrees");
  EXPECT_EQ(pdfm::page_rotate(doc, {99}, 90).error, "pdf: page_rotate: no valid page index given");
}

TEST(PageSet, DropsOutsideAndRepeats) {
  // Of four pages only 0 to 3 are valid, so -1 and 5 go, the second 3 goes, and the rest comes
  // back ascending.
  EXPECT_EQ(pdfm::valid_page_set({3, -1, 0, 3, 5, 2}, 4), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_TRUE(pdfm::valid_page_set({0}, 0).empty());
}
