// Bookmark edits on the model: places, refusals, labels, ids and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/structure/bookmarks.h"
#include "edit/structure/outline_read.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

// Top level: 0 "A" (kids 1 "A1", 2 "A2", 3 "A3"), 4 "B" (kid 5 "B1").
std::string tree_pdf() {
  // The outline root is object 5 and the items are 6 to 11. Ids follow the walk, each parent
  // before its children and these before the next sibling: "B" is object 10 and gets id 4 because
  // A1 to A3 come first.
  return outlinetest::doc_pdf(2, "/Outlines 5 0 R",
                              {"<< /First 6 0 R /Last 10 0 R >>",
                               "<< /Title (A) /First 7 0 R /Last 9 0 R /Next 10 0 R /Count 3 >>",
                               "<< /Title (A1) /Next 8 0 R >>",
                               "<< /Title (A2) /Prev 7 0 R /Next 9 0 R >>",
                               "<< /Title (A3) /Prev 8 0 R >>",
                               "<< /Title (B) /Prev 6 0 R /First 11 0 R /Last 11 0 R >>",
                               "<< /Title (B1) >>"});
}

// Each test gets its own document with the tree above, so ids start from the same state and new
// ones begin at 6.
class BookmarkEdit : public ::testing::Test {
 protected:
  pdfm::Doc doc;
  void SetUp() override { ASSERT_TRUE(outlinetest::open(doc, tree_pdf())); }
  // A reference to the live model: it shows later edits, and a test that wants the state before an
  // edit has to copy it.
  const pdfm::Outline& model() const { return doc.model.outline; }
  // The id is the index into the bookmarks, also for deleted ones, which keep their slot.
  std::vector<int32_t> kids(int id) const { return model().bookmarks[static_cast<size_t>(id)].kids; }
};

TEST_F(BookmarkEdit, AddPlaces) {
  // A place is a parent and the sibling to insert after. A parent of -1 means the top level, and
  // an "after" of -1 means in front of all the others.
  pdfo::BookmarkResult r = pdfo::bookmark_add(doc, "New", {-1, -1}, {});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.id, 6);
  EXPECT_EQ(r.label, "Add Bookmark");
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(model().roots, (std::vector<int32_t>{6, 0, 4}));
  EXPECT_TRUE(model().edited);
  r = pdfo::bookmark_add(doc, "Last", {-1, 4}, {});
  EXPECT_EQ(model().roots, (std::vector<int32_t>{6, 0, 4, 7}));
  // Under parent 0 after 1, so id 8 lands between 1 and 2.
  r = pdfo::bookmark_add(doc, "Mid", {0, 1}, {});
  EXPECT_EQ(kids(0), (std::vector<int32_t>{1, 8, 2, 3}));
  EXPECT_EQ(pdfo::read_outline(doc).roots[0].destination.refusal, "this bookmark has no destination");
}

TEST_F(BookmarkEdit, AddRefusals) {
  // The title and the parent are both wrong here; the title is checked first, and the next call
  // shows the parent's turn.
  EXPECT_EQ(pdfo::bookmark_add(doc, "", {42, -1}, {}).message, "pdf: bookmark_add: a bookmark needs a title");
  EXPECT_EQ(pdfo::bookmark_add(doc, "x", {42, -1}, {}).message,
            "pdf: bookmark_add: the parent bookmark is not in this document");
  EXPECT_EQ(pdfo::bookmark_add(doc, "x", {-1, 77}, {}).message,
            "pdf: bookmark_add: the bookmark to insert after is not in this document");
  // Only -1 stands for the front; other negative ids are refused like unknown ones.
  EXPECT_EQ(pdfo::bookmark_add(doc, "x", {-1, -5}, {}).message,
            "pdf: bookmark_add: the bookmark to insert after is not in this document");
  // Bookmark 5 exists but is a child of 4, so the place contradicts itself.
  EXPECT_EQ(pdfo::bookmark_add(doc, "x", {0, 5}, {}).message,
            "pdf: bookmark_add: the bookmark to insert after is not a child of that parent");
  pdfo::DestRequest far;
  // The document has two pages, indexes 0 and 1, so 2 is the first one out of range.
  far.page = 2;
  const pdfo::BookmarkResult r = pdfo::bookmark_add(doc, "x", {}, far);
  EXPECT_EQ(r.message, "pdf: bookmark_add: the destination names no page of this document");
  // A refusal carries no id and no count, and it must leave nothing in the journal, or the user
  // could undo an edit that never happened.
  EXPECT_EQ(r.id, -1);
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(doc.undo_empty());
}

TEST_F(BookmarkEdit, Delete) {
  // 1 is inside 0: only 0 counts as asked, and 0 with its three kids is marked.
  pdfo::BookmarkResult r = pdfo::bookmark_delete(doc, {1, 0, 99, -1});
  ASSERT_TRUE(r.ok);
  // The label goes by what was marked, four bookmarks, though only one of them counts as asked.
  EXPECT_EQ(r.label, "Delete Bookmarks");
  EXPECT_EQ(r.id, -1);
  // The count is what remains: 6 - 4 = 2. The unknown ids 99 and -1 are passed over without
  // refusing the rest.
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(model().roots, (std::vector<int32_t>{4}));
  EXPECT_EQ(kids(0), (std::vector<int32_t>{1, 2, 3}));  // kept, all marked
  // The same id twice is one deletion, so the label is in the singular.
  r = pdfo::bookmark_delete(doc, {5, 5});
  EXPECT_EQ(r.label, "Delete Bookmark");
  // 0 and 5 are already marked and 100 does not exist. With nothing left to delete the call is
  // refused and not recorded as an empty step.
  EXPECT_EQ(pdfo::bookmark_delete(doc, {0, 5, 100}).message, "pdf: bookmark_delete: no bookmark to delete");
}

TEST_F(BookmarkEdit, Move) {
  EXPECT_EQ(pdfo::bookmark_move(doc, 9, {}).message, "pdf: bookmark_move: no such bookmark");
  // Bookmark 1 is a child of 0; the move would cut both off from the top level and close a loop.
  // Naming itself as parent, below, is the same case.
  EXPECT_EQ(pdfo::bookmark_move(doc, 0, {1, -1}).message, "pdf: bookmark_move: a bookmark cannot be moved inside itself");
  EXPECT_EQ(pdfo::bookmark_move(doc, 0, {0, -1}).message, "pdf: bookmark_move: a bookmark cannot be moved inside itself");
  EXPECT_EQ(pdfo::bookmark_move(doc, 2, {0, 2}).message, "pdf: bookmark_move: a bookmark cannot be moved after itself");
  // Bookmark 1 is already the first child and 2 already follows 1, so these moves would change
  // nothing and are refused.
  EXPECT_EQ(pdfo::bookmark_move(doc, 1, {0, -1}).message, "pdf: bookmark_move: the bookmark is already there");
  EXPECT_EQ(pdfo::bookmark_move(doc, 2, {0, 1}).message, "pdf: bookmark_move: the bookmark is already there");
  EXPECT_EQ(pdfo::bookmark_move(doc, 2, {-1, 1}).message,
            "pdf: bookmark_move: the bookmark to insert after is not a child of that parent");

  pdfo::BookmarkResult r = pdfo::bookmark_move(doc, 2, {0, -1});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.label, "Move Bookmark");
  EXPECT_EQ(r.id, 2);
  EXPECT_EQ(kids(0), (std::vector<int32_t>{2, 1, 3}));
  // Bookmark 1 leaves the list before its new place is looked up: {2, 3} and then after 3. An
  // index taken before the removal would be one too high.
  ASSERT_TRUE(pdfo::bookmark_move(doc, 1, {0, 3}).ok);  // after its successor: swapped
  EXPECT_EQ(kids(0), (std::vector<int32_t>{2, 3, 1}));
  ASSERT_TRUE(pdfo::bookmark_move(doc, 4, {0, 3}).ok);  // another parent
  EXPECT_EQ(kids(0), (std::vector<int32_t>{2, 3, 4, 1}));
  EXPECT_EQ(model().roots, (std::vector<int32_t>{0}));
  // The link to the parent has to change together with both lists of children, since the ancestor
  // check relies on it.
  EXPECT_EQ(model().bookmarks[4].parent, 0);
}

TEST_F(BookmarkEdit, RenameAndUndo) {
  EXPECT_EQ(pdfo::bookmark_rename(doc, 0, "A").message, "pdf: bookmark_rename: the title is unchanged");
  EXPECT_EQ(pdfo::bookmark_rename(doc, 0, "").message, "pdf: bookmark_rename: a bookmark needs a title");
  EXPECT_EQ(pdfo::bookmark_rename(doc, 40, "x").message, "pdf: bookmark_rename: no such bookmark");
  // Copied before the first rename that succeeds, to show that an edit does not reach into earlier
  // copies of the model.
  const pdfm::Outline copy = model();
  ASSERT_TRUE(pdfo::bookmark_rename(doc, 0, "Line\r\none").ok);
  EXPECT_EQ(model().bookmarks[0].title, "Line\r\none");
  EXPECT_EQ(copy.bookmarks[0].title, "A");  // copies share the item dictionaries, not the titles
  std::string label;
  ASSERT_TRUE(doc.journal().undo(doc, &label));
  EXPECT_EQ(label, "Rename Bookmark");
  EXPECT_EQ(model().bookmarks[0].title, "A");
  // Undo also takes back the edited mark, while the outline stays loaded.
  EXPECT_FALSE(model().edited);
  EXPECT_TRUE(model().loaded);
  // The label is optional for redo; null is allowed.
  ASSERT_TRUE(doc.journal().redo(doc, nullptr));
  EXPECT_EQ(model().bookmarks[0].title, "Line\r\none");
}

TEST(OutlineModel, NotesAreCapped) {
  pdfm::Outline o;
  for (int i = 0; i < 40; ++i) o.add_note("n" + std::to_string(i));
  // The first 32 notes are kept and the later ones dropped, so the last is n31.
  EXPECT_EQ(o.notes.size(), 32u);
  EXPECT_EQ(o.notes.back(), "n31");
}

TEST(OutlineModel, PlaceHelpers) {
  pdfm::Outline o;
  // Built by hand without a document: 0 and 1 at the top level, 2 as a child of 0.
  o.bookmarks.resize(3);
  o.roots = {0, 1};
  o.bookmarks[2].parent = 0;
  o.bookmarks[0].kids = {2};
  pdfo::attach(o, 1, {0, 99});  // not in the list: appended
  EXPECT_EQ(o.bookmarks[0].kids, (std::vector<int32_t>{2, 1}));
  // The possible ancestor comes first and the bookmark second: 2 lies inside 0 but not the other
  // way round.
  EXPECT_TRUE(pdfo::is_within(o, 0, 2));
  EXPECT_FALSE(pdfo::is_within(o, 2, 0));
  int32_t marked = 0;
  // The third argument is the depth at which marking starts. Past 64 nothing is marked, which
  // bounds the recursion; from depth 1 the bookmark and its two children give 3.
  pdfo::mark_deleted(o, 0, 65, marked);
  EXPECT_EQ(marked, 0);
  pdfo::mark_deleted(o, 0, 1, marked);
  EXPECT_EQ(marked, 3);
}

}  // namespace
