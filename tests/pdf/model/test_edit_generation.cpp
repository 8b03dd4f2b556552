/*
 * Checks that the values marking a document's state change when they must. One test compares the
 * serials of two documents and follows one across an open. The other collects edit_generation()
 * after each commit, undo, redo and merge, expecting a value not met before, and the same value
 * after a refused call.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "doc_test_util.h"
#include "pdf/model/doc.h"

namespace {

using velotest::make_pages;

pdfm::JournalStep order_step(std::vector<int32_t> before, std::vector<int32_t> after) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageOrder;
  e.order_before = std::move(before);
  e.order_after = std::move(after);
  pdfm::JournalStep s;
  s.label = "Move";
  s.entries.push_back(std::move(e));
  return s;
}

}  // namespace

TEST(EditGeneration, SerialsAreUniqueAndRenewedByOpen) {
  pdfm::Doc a, b;
  EXPECT_NE(a.serial, 0u);
  EXPECT_NE(a.serial, b.serial);
  const uint64_t before = a.serial;
  pdfm::OpenResult r;
  // The bytes are no PDF, so the serial has to change even on an open that cannot succeed.
  a.open(&r, std::string("not a pdf"), "");
  EXPECT_NE(a.serial, before);
  EXPECT_NE(a.serial, b.serial);
}

// The step count and cursor repeat after an undo followed by a new commit (2 steps, cursor 2
// both times); the generation does not.
TEST(EditGeneration, EveryHistoryChangeGivesANewValue) {
  pdfm::Doc doc;
  make_pages(doc, 3);
  pdfm::Journal& j = doc.journal();
  std::set<uint64_t> seen{doc.edit_generation()};
  // insert() tells whether the value was new, so a return to any earlier generation fails, not
  // just a value that stayed put.
  auto fresh = [&] { return seen.insert(doc.edit_generation()).second; };
  j.commit(doc, order_step({0, 1, 2}, {1, 0, 2}));
  EXPECT_TRUE(fresh());
  j.commit(doc, order_step({1, 0, 2}, {2, 1, 0}));
  EXPECT_TRUE(fresh());
  ASSERT_TRUE(j.undo(doc, nullptr));
  EXPECT_TRUE(fresh());
  ASSERT_TRUE(j.redo(doc, nullptr));
  EXPECT_TRUE(fresh());
  ASSERT_TRUE(j.undo(doc, nullptr));
  EXPECT_TRUE(fresh());
  j.commit(doc, order_step({1, 0, 2}, {0, 2, 1}));
  EXPECT_EQ(j.steps.size(), 2u);
  EXPECT_EQ(j.cursor, 2);
  EXPECT_TRUE(fresh());
  ASSERT_TRUE(j.merge_last(2, "Both"));
  EXPECT_TRUE(fresh());
  // Refused operations change nothing.
  const uint64_t now = doc.edit_generation();
  EXPECT_FALSE(j.redo(doc, nullptr));
  EXPECT_FALSE(j.merge_last(5, "x"));
  EXPECT_EQ(doc.edit_generation(), now);
}
