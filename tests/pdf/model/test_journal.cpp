/*
 * Drives a document's undo journal through hand-made steps and compares the model after commit,
 * undo and redo. The helpers build entries and wrap them in a labelled step; commit applies the
 * step to the document and moves the cursor past it, undo and redo walk the cursor back and forth.
 * Most tests run on page records with no file behind them, and each kind of entry is checked for
 * what it changes and what its undo restores. The last tests open fixture files and check which
 * pages an override of a file object marks as changed, which depends on the pages having been
 * listed beforehand.
 */
#include <gtest/gtest.h>

#include "doc_test_util.h"
#include "pdf/model/doc.h"
#include "pdf/model/session_refs.h"

using pdfm::JournalEntry;
using pdfm::JournalStep;

namespace {

// A document with `n` live page records and no file behind it.
using velotest::make_pages;

// The entry carries the complete order for both directions, so the caller must give as `before`
// the order the document really has at that point.
JournalEntry order_entry(std::vector<int32_t> before, std::vector<int32_t> after) {
  JournalEntry e;
  e.kind = JournalEntry::PageOrder;
  e.order_before = std::move(before);
  e.order_after = std::move(after);
  return e;
}

// The serial is left at its default, since commit assigns it.
JournalStep step(const char* label, std::vector<JournalEntry> entries) { return JournalStep{label, std::move(entries)}; }

pdfc::Op op(const char* text) {
  pdfc::Op o;
  o.text = text;
  return o;
}

}  // namespace

// An entry fills in just the fields its kind uses, so the others need defaults that name nothing.
// That is -1 for an index or a position, because record 0 and position 0 are real ones.
TEST(Journal, DefaultsOfAnEntry) {
  JournalEntry e;
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.add_page, -1);
  EXPECT_EQ(e.unlist_position, -1);
  EXPECT_EQ(e.res_record_before.minted_index, -1);
  EXPECT_EQ(e.splice_first, 0);
  EXPECT_TRUE(e.security_after.allow_forms);
  EXPECT_FALSE(e.outline_before.loaded);
  EXPECT_TRUE(e.crop_after == (pdfm::Box{0, 0, 0, 0}));
}

// After A and B the cursor is 2. The undo moves it to 1 and keeps B as the step to redo;
// committing C there cuts B off, which leaves A and C with the cursor at 2 again.
TEST(Journal, CommitUndoCommitDropsRedo) {
  pdfm::Doc doc;
  make_pages(doc, 3);
  auto& j = doc.journal();
  j.commit(doc, step("A", {order_entry({0, 1, 2}, {1, 0, 2})}));
  j.commit(doc, step("B", {order_entry({1, 0, 2}, {2, 1, 0})}));
  std::string label;
  ASSERT_TRUE(j.undo(doc, &label));
  EXPECT_EQ(label, "B");
  // redo_step() shows the waiting step without carrying it out.
  EXPECT_EQ(j.redo_step().label, "B");
  // C starts from the order A left, {1, 0, 2}, because B has been undone.
  j.commit(doc, step("C", {order_entry({1, 0, 2}, {1, 2, 0})}));
  ASSERT_EQ(j.steps.size(), 2u);
  EXPECT_EQ(j.steps[1].label, "C");
  EXPECT_EQ(j.cursor, 2);
  EXPECT_FALSE(j.redo(doc, nullptr));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{1, 2, 0}));
}

// A document counts as unmodified while the cursor stands where the last save was made. Undoing
// past that point modifies it, and a commit that cuts off the saved step makes the saved state
// unreachable.
TEST(Journal, ModifiedStateAcrossSaveUndoAndLostSave) {
  pdfm::Doc doc;
  make_pages(doc, 2);
  EXPECT_FALSE(doc.is_modified());
  EXPECT_TRUE(doc.undo_empty());
  doc.journal().commit(doc, step("A", {order_entry({0, 1}, {1, 0})}));
  EXPECT_TRUE(doc.is_modified());
  EXPECT_FALSE(doc.undo_empty());
  doc.mark_saved();
  EXPECT_FALSE(doc.is_modified());
  doc.journal().undo(doc, nullptr);
  EXPECT_TRUE(doc.is_modified());
  doc.journal().commit(doc, step("C", {}));
  // The save was made at cursor 1 and C now ends at cursor 1 too. Without the -1 the document
  // would pass for saved although it holds C and not A.
  EXPECT_EQ(doc.journal().saved, -1);
  doc.journal().undo(doc, nullptr);
  // Cursor 0 is not the saved state either: the file was saved with A applied.
  EXPECT_TRUE(doc.is_modified());
  doc.journal().redo(doc, nullptr);
  EXPECT_TRUE(doc.is_modified());
}

TEST(Journal, MergeLast) {
  pdfm::Doc doc;
  make_pages(doc, 3);
  auto& j = doc.journal();
  for (int p = 0; p < 3; ++p) {
    JournalEntry e;
    e.kind = JournalEntry::PageRotate;
    e.rot_page = p;
    e.rot_before = 0;
    e.rot_after = 90;
    e.rot_edited_after = true;
    j.commit(doc, step("Rotate Page", {e}));
  }
  // Refused counts: a merge of no steps, and one of more steps than the three that exist.
  EXPECT_FALSE(j.merge_last(0, "x"));
  EXPECT_FALSE(j.merge_last(4, "x"));
  // Set by hand to the end of the range to be merged. That state survives the merge, so the mark
  // has to move along with the cursor from 3 to 1.
  j.saved = 3;
  ASSERT_TRUE(j.merge_last(3, "Rotate Pages"));
  ASSERT_EQ(j.steps.size(), 1u);
  EXPECT_EQ(j.steps[0].entries.size(), 3u);
  EXPECT_EQ(j.cursor, 1);
  EXPECT_EQ(j.saved, 1);
  // The pages are 612 wide and 792 high; a quarter turn swaps the two, and the merge must leave
  // the turn in place.
  EXPECT_DOUBLE_EQ(doc.page(2).width, 792);
  // One undo now takes back three rotations, including the edited flag and the swapped size of
  // each page.
  ASSERT_TRUE(j.undo(doc, nullptr));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(doc.page(p).rotation, 0);
    EXPECT_FALSE(doc.page(p).rotation_edited);
    EXPECT_DOUBLE_EQ(doc.page(p).width, 612);
  }
  // With a redo tail nothing merges.
  j.commit(doc, step("X", {}));
  j.commit(doc, step("Y", {}));
  j.undo(doc, nullptr);
  // The cursor is 1 and one step lies before it, so the count alone would be acceptable; it is the
  // undone Y after the cursor that blocks the merge.
  EXPECT_FALSE(j.merge_last(1, "z"));
  EXPECT_EQ(j.steps.size(), 2u);
}

// Three steps have the states 0 to 3. Merging the last two joins the changes from state 1 to state
// 3, so state 2, where the save was, can no longer be reached by undo or redo and the mark becomes
// -1. The cursor goes from 3 to 2.
TEST(Journal, MergeInvalidatesSaveInsideTheRange) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  auto& j = doc.journal();
  for (int i = 0; i < 3; ++i) j.commit(doc, step("s", {}));
  j.saved = 2;
  ASSERT_TRUE(j.merge_last(2, "m"));
  EXPECT_EQ(j.saved, -1);
  EXPECT_EQ(j.cursor, 2);
}

// A serial belongs to one commit: a value set by the caller is overwritten, and undo and redo
// leave it alone. A merged step leaves the document as its newest part did and keeps that part's
// serial.
TEST(Journal, StepsKeepTheSerialTheirCommitGave) {
  pdfm::Doc doc, other;
  make_pages(doc, 1);
  make_pages(other, 1);
  auto& j = doc.journal();
  JournalStep given = step("a", {});
  given.serial = 12345;  // the commit decides
  j.commit(doc, std::move(given));
  j.commit(doc, step("b", {}));
  other.journal().commit(other, step("c", {}));
  const uint64_t a = j.steps[0].serial, b = j.steps[1].serial, c = other.journal().steps[0].serial;
  EXPECT_NE(a, 12345u);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(c, a);  // unique across documents too
  EXPECT_NE(c, b);
  ASSERT_TRUE(j.undo(doc, nullptr));
  ASSERT_TRUE(j.redo(doc, nullptr));
  EXPECT_EQ(j.steps[1].serial, b);
  ASSERT_TRUE(j.merge_last(2, "ab"));
  EXPECT_EQ(j.steps[0].serial, b);  // the newest merged step's
  ASSERT_TRUE(j.undo(doc, nullptr));
  j.commit(doc, step("d", {}));  // the undone step's serial is never given again
  // The merged step was undone, so "d" takes its place at index 0. The index is used again but the
  // serial is not, which lets the two be told apart.
  EXPECT_NE(j.steps[0].serial, b);
}

TEST(Journal, PageInsertRemoveRules) {
  pdfm::Doc doc;
  make_pages(doc, 2);
  // The new record gets index 2, behind the two made before it. It is not in the page order until
  // an entry inserts it.
  const int blank = doc.add_blank_page_record(100, 100);
  auto& j = doc.journal();
  JournalEntry add;
  add.kind = JournalEntry::PageInsert;
  add.add_page = blank;
  add.add_position = 99;  // past the end: appended
  j.commit(doc, step("Add Page", {add}));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(doc.page(blank).tombstone);
  j.undo(doc, nullptr);
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0, 1}));
  // Undo takes the page out of the order but keeps its record as a tombstone, so record indices
  // held by entries stay valid and the same record can be inserted again below.
  EXPECT_TRUE(doc.page(blank).tombstone);
  add.add_position = -5;  // negative: first
  j.commit(doc, step("Add Page", {add}));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{2, 0, 1}));

  // A removal whose position no longer holds the page removes its first occurrence; a page
  // not in the order still becomes a tombstone.
  JournalEntry rm;
  rm.kind = JournalEntry::PageRemove;
  rm.remove_page = 1;
  rm.remove_position = 0;
  // In {2, 0, 1} position 0 holds page 2, not page 1, so the entry must look for page 1 and take
  // it from position 2. Trusting the position would delete the wrong page.
  j.commit(doc, step("Delete", {rm}));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{2, 0}));
  EXPECT_TRUE(doc.page(1).tombstone);
  // Page 1 is already gone from the order; the commit still goes through and changes nothing
  // there.
  j.commit(doc, step("Delete again", {rm}));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{2, 0}));
  // Undoing a deletion recorded at a position past the end puts the page at the end.
  rm.remove_page = 2;
  rm.remove_position = 7;
  // Position 7 holds no page, so page 2 is searched for and {2, 0} becomes {0}. Undo goes by the
  // recorded position instead of the place where the page was found, so the 7 is cut to the end of
  // the list and the result is {0, 2}.
  j.commit(doc, step("Delete", {rm}));
  doc.model.page_order = {0};
  j.undo(doc, nullptr);
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0, 2}));
}

TEST(Journal, ContentSpliceAtEndAndUndo) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  doc.page(0).content.edit().ops = {op("q "), op("Q")};
  JournalEntry e;
  e.kind = JournalEntry::ContentSplice;
  e.splice_page = 0;
  // The page has two operators, so position 2 is just past the last one and the splice appends.
  e.splice_first = 2;
  e.splice_inserted = {op(" 0 g"), op(" 1 g")};
  doc.journal().commit(doc, step("Edit", {e}));
  EXPECT_EQ(doc.page(0).content->ops.size(), 4u);
  EXPECT_EQ(doc.page(0).content->ops[3].text, " 1 g");
  EXPECT_TRUE(doc.page(0).content_edited);
  doc.journal().undo(doc, nullptr);
  ASSERT_EQ(doc.page(0).content->ops.size(), 2u);
  EXPECT_EQ(doc.page(0).content->ops[1].text, "Q");
  // The flag comes from splice_edited_before, which this entry leaves at false.
  EXPECT_FALSE(doc.page(0).content_edited);

  // Replacing one operator by two and back.
  JournalEntry r;
  r.kind = JournalEntry::ContentSplice;
  r.splice_page = 0;
  r.splice_first = 0;
  // The removed operators are kept in the entry because undo has to put them back.
  r.splice_removed = {op("q ")};
  r.splice_inserted = {op("q q "), op("0 g ")};
  r.splice_edited_before = false;
  doc.journal().commit(doc, step("Edit", {r}));
  // concat_streams joins the operator texts as they are, so each text must bring its own spacing:
  // "q q ", "0 g " and "Q".
  EXPECT_EQ(pdfc::concat_streams(doc.page(0).content), "q q 0 g Q");
  doc.journal().undo(doc, nullptr);
  EXPECT_EQ(pdfc::concat_streams(doc.page(0).content), "q Q");
}

// A step holding many splices of one page (a gesture's moves) is carried out in one pass; it must
// end, undo and redo exactly as the same splices committed one step each, in every order of
// splices (the write-back's, last first; first first; overlapping) and with positions and counts
// beyond the page's end, and runs of one page broken by another page's splices. Undone, splices
// made inside the page give the page back.
TEST(Journal, SplicesOfOnePageInOneStepMatchOneByOne) {
  // A fixed seed makes every run produce the same splices, so a round named in a failure can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after a few values.
    return (seed >> 16) % n;
  };
  int inside_rounds = 0;
  for (int round = 0; round < 40; ++round) {
    pdfm::Doc together, single;
    make_pages(together, 2);
    make_pages(single, 2);
    std::vector<std::vector<pdfc::Op>> pages(2);
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < 30; ++i) pages[p].push_back(op(("p" + std::to_string(p) + "." + std::to_string(i) + " ").c_str()));
    for (pdfm::Doc* d : {&together, &single})
      for (int p = 0; p < 2; ++p) {
        d->page(p).content.edit().ops = pages[p];
        // Half of the rounds start with the flag set, so an undo that merely cleared it would be
        // noticed.
        d->page(p).content_edited = round % 2 == 0;
      }
    // Entries made against a simulation of the pages, as the editing layer makes them.
    std::vector<std::vector<pdfc::Op>> sim = pages;
    std::vector<bool> edited(2, round % 2 == 0);
    std::vector<JournalEntry> entries;
    bool inside = true;  // every splice starts inside its page
    // 2 to 13 splices a round.
    const int count = 2 + static_cast<int>(next(12));
    // Larger than any page here can grow, so the first splice is measured from the page's end.
    int32_t descending = 1000;
    for (int k = 0; k < count; ++k) {
      JournalEntry e;
      e.kind = JournalEntry::ContentSplice;
      // Every third round spreads its splices over both pages, which breaks up the runs for one
      // page.
      e.splice_page = round % 3 == 0 ? static_cast<int32_t>(next(2)) : 0;
      std::vector<pdfc::Op>& ops = sim[static_cast<size_t>(e.splice_page)];
      const int32_t size = static_cast<int32_t>(ops.size());
      if (round % 4 == 1) {  // the write-back's order: each splice before the one made before it
        // With 30 operators and a draw of 2 the first position is 30 - 1 - 2 = 27, and the next
        // splice starts below 27. Once 0 is reached it stays there.
        descending = std::max(0, std::min(descending, size) - 1 - static_cast<int32_t>(next(4)));
        e.splice_first = descending;
      } else if (round % 4 == 0) {
        // Gives -3 to 36, which on a page of 30 operators can fall before the start or past the
        // end.
        e.splice_first = static_cast<int32_t>(next(40)) - 3;
      } else {
        // The added 1 lets the position equal the size, which is an append and still counts as
        // inside.
        e.splice_first = static_cast<int32_t>(next(static_cast<uint32_t>(size) + 1));
      }
      if (e.splice_first < 0 || static_cast<size_t>(e.splice_first) > ops.size()) inside = false;
      // The simulation cuts a position to the page: below 0 means the start, past the end means an
      // append. What is recorded as removed below follows from this.
      const size_t start = e.splice_first < 0 ? 0 : std::min(static_cast<size_t>(e.splice_first), ops.size());
      // Up to four operators are removed, fewer where the page ends sooner.
      const size_t end = std::min(ops.size(), start + next(5));
      e.splice_removed.assign(ops.begin() + static_cast<long>(start), ops.begin() + static_cast<long>(end));
      // Adds none to three operators, each with a text that occurs once in the round, so that one
      // put in the wrong place shows in the joined text.
      for (uint32_t n = next(4); n > 0; --n) e.splice_inserted.push_back(op(("n" + std::to_string(k) + "." + std::to_string(n) + " ").c_str()));
      // Each entry records the flag as it was just before its own splice. The first splice of a
      // page therefore holds the starting value, and undoing last to first ends on it.
      e.splice_edited_before = edited[static_cast<size_t>(e.splice_page)];
      ops.erase(ops.begin() + static_cast<long>(start), ops.begin() + static_cast<long>(end));
      ops.insert(ops.begin() + static_cast<long>(start), e.splice_inserted.begin(), e.splice_inserted.end());
      edited[static_cast<size_t>(e.splice_page)] = true;
      entries.push_back(e);
    }
    inside_rounds += inside ? 1 : 0;
    together.journal().commit(together, step("Gesture", entries));
    // The same entries, one step each, are the reference for the single pass.
    for (const JournalEntry& e : entries) single.journal().commit(single, step("One", {e}));
    auto texts = [](pdfm::Doc& d, int p) { return pdfc::concat_streams(d.page(p).content); };
    for (int p = 0; p < 2; ++p) {
      ASSERT_EQ(texts(together, p), texts(single, p)) << "round " << round;
      EXPECT_EQ(together.page(p).content_edited, single.page(p).content_edited) << "round " << round;
    }
    together.journal().undo(together, nullptr);
    // One undo on the joined side stands against as many undos as there are entries on the other.
    for (size_t i = 0; i < entries.size(); ++i) single.journal().undo(single, nullptr);
    for (int p = 0; p < 2; ++p) {
      ASSERT_EQ(texts(together, p), texts(single, p)) << "round " << round;
      // With a position outside the page the two documents must still agree, but getting the
      // original page back is not asked for.
      if (inside) {
        pdfc::ContentList original;
        original.ops = pages[static_cast<size_t>(p)];
        EXPECT_EQ(texts(together, p), pdfc::concat_streams(original)) << "round " << round;
      }
      EXPECT_EQ(together.page(p).content_edited, round % 2 == 0) << "round " << round;
    }
    together.journal().redo(together, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) single.journal().redo(single, nullptr);
    for (int p = 0; p < 2; ++p) ASSERT_EQ(texts(together, p), texts(single, p)) << "round " << round;
  }
  // Three of every four rounds choose positions within the page, which makes at least 30 of the
  // 40; the check ensures the comparison with the original page really ran.
  EXPECT_GT(inside_rounds, 20);
}

TEST(Journal, ResourceAnnotationAndOverrideKinds) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  // The last argument is false, so the object exists but is not alive until a MintedLive entry in
  // the step turns it on.
  const int m = doc.mint_object("<< /Type /Annot >>", "", false);
  auto& j = doc.journal();

  JournalEntry res;
  res.kind = JournalEntry::PageResource;
  res.res_page = 0;
  res.res_category = pdfm::kResXObject;
  res.res_name = "/LM_Im1";
  res.res_after.ref = QPDFObjGen(50, 0);
  res.res_minted_after = m;
  JournalEntry live;
  live.kind = JournalEntry::MintedLive;
  live.mint_index = m;
  JournalEntry annot;
  annot.kind = JournalEntry::AnnotListAdd;
  annot.annot_page = 0;
  annot.annot_minted = m;
  // The same kind as above with the opposite effect: with annot_on_disk set, the annotation is one
  // of the file's own and the entry adds it to the page's removed_annotations.
  JournalEntry disk;
  disk.kind = JournalEntry::AnnotListAdd;
  disk.annot_page = 0;
  disk.annot_on_disk = true;
  disk.annot_object = QPDFObjGen(7, 0);
  JournalEntry ovr;
  ovr.kind = JournalEntry::OverrideSet;
  ovr.ovr_object = 7;
  ovr.ovr_after.text = "<< /Subtype /Text >>";
  // The override holds its value both as text and as a parsed object, and this test fills in both
  // from the same string.
  ovr.ovr_after.parsed = QPDFObjectHandle::parse(ovr.ovr_after.text);
  j.commit(doc, step("Add", {res, live, annot, disk, ovr}));

  const pdfm::PageRec& p = doc.page(0);
  // A page resource is recorded twice, in the map used for lookup by name and in the page's
  // added_resources list, so commit and undo have to keep both in step.
  ASSERT_EQ(p.resources().xobject.count("/LM_Im1"), 1u);
  ASSERT_EQ(p.added_resources.size(), 1u);
  EXPECT_EQ(p.added_resources[0].minted_index, m);
  EXPECT_EQ(p.added_annotations, (std::vector<int32_t>{m}));
  EXPECT_EQ(p.removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(7, 0)}));
  EXPECT_TRUE(doc.model.minted[m].alive);
  EXPECT_EQ(doc.model.overrides.size(), 1u);
  // mapped_object sees the override of an indirect object.
  j.undo(doc, nullptr);
  EXPECT_TRUE(p.resources().xobject.empty());
  EXPECT_TRUE(p.added_resources.empty());
  EXPECT_TRUE(p.added_annotations.empty());
  EXPECT_TRUE(p.removed_annotations.empty());
  EXPECT_FALSE(doc.model.minted[m].alive);
  EXPECT_TRUE(doc.model.overrides.empty());

  // AnnotListRemove reverted with position -1 appends.
  j.redo(doc, nullptr);
  JournalEntry un;
  un.kind = JournalEntry::AnnotListRemove;
  un.unlist_page = 0;
  un.unlist_minted = m;
  // Without a recorded position, undo cannot tell where the annotation stood and puts it at the
  // end of the list.
  un.unlist_position = -1;
  j.commit(doc, step("Delete Annotation", {un}));
  EXPECT_TRUE(p.added_annotations.empty());
  j.undo(doc, nullptr);
  EXPECT_EQ(p.added_annotations, (std::vector<int32_t>{m}));

  // Reverting a resource change whose record is gone restores only the map.
  j.undo(doc, nullptr);  // back to nothing
  j.redo(doc, nullptr);
  // Emptied by hand behind the journal's back: the undo must cope with finding no record to remove
  // and still clear the name from the map.
  doc.page(0).added_resources.clear();
  j.undo(doc, nullptr);
  EXPECT_TRUE(p.resources().xobject.empty());
  EXPECT_TRUE(p.added_resources.empty());
}

TEST(Journal, MintedTextCropSecurityOutline) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  const int m = doc.mint_object("<< /A 1 >>", "old", true);
  // This entry and the next change the same object in turn, 1 to 2 and then 2 to 3. Undo must go
  // from last to first to end at 1; reverting in commit order would end at 2, the text before the
  // second entry.
  JournalEntry t;
  t.kind = JournalEntry::MintedDict;
  t.text_index = m;
  t.text_before = "<< /A 1 >>";
  t.text_after = "<< /A 2 >>";
  JournalEntry b;
  b.kind = JournalEntry::MintedDictStream;
  b.body_index = m;
  b.body_text_before = "<< /A 2 >>";
  b.body_text_after = "<< /A 3 >>";
  b.body_stream_before = "old";
  b.body_stream_after = "new";
  JournalEntry c;
  c.kind = JournalEntry::PageCrop;
  c.crop_page = 0;
  c.crop_had_after = true;
  c.crop_edited_after = true;
  c.crop_after = {10, 10, 100, 100};
  JournalEntry s;
  s.kind = JournalEntry::SecurityReplace;
  s.security_after.changed = true;
  s.security_after.encrypt = true;
  s.security_after.allow_print = false;
  JournalEntry o;
  o.kind = JournalEntry::OutlineReplace;
  o.outline_after.loaded = true;
  o.outline_after.edited = true;
  o.outline_after.bookmarks.push_back(pdfm::Bookmark{});
  o.outline_after.bookmarks[0].title = "Chapter";
  o.outline_after.roots = {0};
  // The object is alive from the start and is changed by earlier entries of the same step before
  // this one marks it dead; undo has to bring it back along with its old text.
  JournalEntry dead;
  dead.kind = JournalEntry::MintedDead;
  dead.mint_index = m;
  JournalEntry odd;
  // A kind outside the known range is skipped without its fields being looked at: record 999 does
  // not exist and would make a real rotation throw. The negative kind below is skipped too.
  odd.kind = 17;
  odd.rot_page = 999;  // ignored with its kind
  JournalEntry neg;
  neg.kind = -3;
  doc.journal().commit(doc, step("Many", {t, b, c, s, o, dead, odd, neg}));
  EXPECT_EQ(doc.model.minted[m].text, "<< /A 3 >>");
  EXPECT_EQ(doc.model.minted[m].stream, "new");
  EXPECT_TRUE(doc.page(0).has_crop_box);
  EXPECT_TRUE(doc.page(0).crop_edited);
  EXPECT_FALSE(doc.model.security.allow_print);
  ASSERT_EQ(doc.model.outline.bookmarks.size(), 1u);
  EXPECT_EQ(doc.model.outline.bookmarks[0].title, "Chapter");
  doc.journal().undo(doc, nullptr);
  EXPECT_EQ(doc.model.minted[m].text, "<< /A 1 >>");
  EXPECT_EQ(doc.model.minted[m].stream, "old");
  EXPECT_FALSE(doc.page(0).has_crop_box);
  EXPECT_TRUE(doc.model.security.allow_print);
  EXPECT_TRUE(doc.model.outline.bookmarks.empty());
  EXPECT_TRUE(doc.model.minted[m].alive);  // the dead entry was reverted
}

// A step whose entry names a record that does not exist must throw and leave no trace in the
// model, the step list, the cursor or the redo tail.
TEST(Journal, CommitIsAllOrNothing) {
  pdfm::Doc doc;
  make_pages(doc, 2);
  const int m = doc.mint_object("<< >>", "", false);
  auto& j = doc.journal();
  j.commit(doc, step("A", {order_entry({0, 1}, {1, 0})}));
  j.commit(doc, step("B", {order_entry({1, 0}, {0, 1})}));
  j.undo(doc, nullptr);  // a redo tail that a failed commit must not discard

  JournalEntry live;
  live.kind = JournalEntry::MintedLive;
  live.mint_index = m;
  JournalEntry rm;
  rm.kind = JournalEntry::PageRemove;
  // After the undo the order is {1, 0}, so page 0 really is at position 1 and this entry is a
  // valid one.
  rm.remove_page = 0;
  rm.remove_position = 1;
  JournalEntry bad;
  bad.kind = JournalEntry::PageRotate;
  bad.rot_page = 5;  // no such record
  // The bad entry comes last on purpose: the two valid ones before it would already have taken
  // effect if commit applied entries without making sure of the rest.
  EXPECT_THROW(j.commit(doc, step("Broken", {live, rm, bad})), std::out_of_range);
  EXPECT_FALSE(doc.model.minted[m].alive);
  EXPECT_FALSE(doc.page(0).tombstone);
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(j.steps.size(), 2u);
  EXPECT_EQ(j.cursor, 1);
  EXPECT_EQ(j.redo_step().label, "B");

  JournalEntry bad_mint;
  bad_mint.kind = JournalEntry::MintedLive;
  // One object has been minted, so index 3 is out of range.
  bad_mint.mint_index = 3;
  EXPECT_THROW(j.commit(doc, step("Broken", {bad_mint})), std::out_of_range);
  EXPECT_EQ(j.steps.size(), 2u);
}

// With nothing to undo or redo the accessors give an empty step, so a caller may read its label
// without testing for one first.
TEST(Journal, EmptyStepAccessors) {
  pdfm::Journal j;
  EXPECT_EQ(j.undo_step().label, "");
  EXPECT_TRUE(j.redo_step().entries.empty());
  pdfm::Doc doc;
  EXPECT_FALSE(j.undo(doc, nullptr));
  EXPECT_FALSE(j.redo(doc, nullptr));
}

// Copying an entry copies its operators, but a QPDFObjectHandle refers to a shared object.
// Changing the parsed dictionary through one copy changes it for the other, so give an entry a new
// handle instead of editing a parsed value in place.
TEST(Journal, EntryCopiesAreDeepButShareHandles) {
  JournalEntry a;
  a.kind = JournalEntry::ContentSplice;
  a.splice_inserted = {op("q ")};
  a.ovr_after.parsed = QPDFObjectHandle::parse("<< /K 1 >>");
  JournalEntry b = a;
  b.splice_inserted[0].text = "Q";
  b.ovr_after.parsed.replaceKey("/K", QPDFObjectHandle::newInteger(2));
  EXPECT_EQ(a.splice_inserted[0].text, "q ");
  EXPECT_EQ(a.ovr_after.parsed.getKey("/K").getIntValue(), 2);
}

TEST(Journal, MappedObjectFollowsOverrides) {
  pdfm::Doc doc;
  ASSERT_TRUE(velotest::open_fixture(doc, "three_pages.pdf").ok);
  QPDFObjectHandle font = doc.qpdf->getObjectByID(12, 0);
  // With no override set, the object itself comes back and not a copy.
  EXPECT_TRUE(doc.mapped_object(font).isSameObjectAs(font));
  JournalEntry e;
  e.kind = JournalEntry::OverrideSet;
  e.ovr_object = 12;
  e.ovr_after.text = "<< /BaseFont /Courier >>";
  e.ovr_after.parsed = QPDFObjectHandle::parse(e.ovr_after.text);
  doc.journal().commit(doc, step("Set", {e}));
  EXPECT_EQ(doc.mapped_object(font).getKey("/BaseFont").getName(), "/Courier");
  doc.journal().undo(doc, nullptr);
  // The handle taken before the commit still gives the file's own font, so the override was laid
  // over the object and did not alter it.
  EXPECT_EQ(doc.mapped_object(font).getKey("/BaseFont").getName(), "/Helvetica");
}

// Every known category has its own map, and an unknown number, here 7 and -1, falls back to the
// color spaces. Undo must choose the map by the same rule, or the name would stay behind.
TEST(Journal, ResourceCategoriesPickTheirMap) {
  struct Case {
    int32_t category;
    pdfi::ResMap pdfi::ResScope::*map;
  };
  const Case cases[] = {{pdfm::kResColorSpace, &pdfi::ResScope::colorspace},
                        {pdfm::kResExtGState, &pdfi::ResScope::extgstate},
                        {pdfm::kResFont, &pdfi::ResScope::font},
                        {pdfm::kResXObject, &pdfi::ResScope::xobject},
                        {7, &pdfi::ResScope::colorspace},
                        {-1, &pdfi::ResScope::colorspace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    pdfm::Doc doc;
    make_pages(doc, 1);
    JournalEntry e;
    e.kind = JournalEntry::PageResource;
    e.res_page = 0;
    e.res_category = c.category;
    e.res_name = "/LM_X";
    doc.journal().commit(doc, step("Add", {e}));
    EXPECT_EQ((doc.page(0).resources().*c.map).count("/LM_X"), 1u);
    doc.journal().undo(doc, nullptr);
    EXPECT_TRUE((doc.page(0).resources().*c.map).empty());
  }
}

TEST(Journal, FileAnnotationUndoneOnlyByMatchingGeneration) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  // Same object number, another generation. An undo that compared numbers alone would meet this
  // one first and remove it in place of (7, 0).
  doc.page(0).removed_annotations = {QPDFObjGen(7, 1)};
  JournalEntry e;
  e.kind = JournalEntry::AnnotListAdd;
  e.annot_page = 0;
  e.annot_on_disk = true;
  e.annot_object = QPDFObjGen(7, 0);
  doc.journal().commit(doc, step("Delete Annotation", {e}));
  EXPECT_EQ(doc.page(0).removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(7, 1), QPDFObjGen(7, 0)}));
  doc.journal().undo(doc, nullptr);
  EXPECT_EQ(doc.page(0).removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(7, 1)}));
}

TEST(Journal, InsertPagesStepUndoesPagesBeforeObjects) {
  pdfm::Doc doc;
  make_pages(doc, 1);
  const int m = doc.mint_object("<< /Type /Page >>", "", false);
  const int rec = doc.add_blank_page_record(200, 200);
  JournalEntry live;
  live.kind = JournalEntry::MintedLive;
  live.mint_index = m;
  JournalEntry insert;
  insert.kind = JournalEntry::PageInsert;
  insert.add_page = rec;
  insert.add_position = 1;
  // Entries are reverted last to first, so the object comes alive before the page is inserted and
  // the page leaves the order before the object dies.
  doc.journal().commit(doc, step("Insert Pages", {live, insert}));
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0, rec}));
  EXPECT_TRUE(doc.model.minted[m].alive);
  doc.journal().undo(doc, nullptr);
  EXPECT_EQ(doc.model.page_order, (std::vector<int32_t>{0}));
  EXPECT_FALSE(doc.model.minted[m].alive);
  EXPECT_TRUE(doc.page(rec).tombstone);
  doc.journal().redo(doc, nullptr);
  EXPECT_EQ(doc.live_page_count(), 2u);
  EXPECT_TRUE(doc.model.minted[m].alive);
}

namespace {

// Every page's listing read, as the page counts read it.
void list_every_page(pdfm::Doc& doc) {
  const pdfm::WalkRead walking(doc);
  for (size_t i = 0; i < doc.model.pages.size(); ++i) pdfm::list_shown_objects(doc, static_cast<int32_t>(i));
}

// The stamps are listed by record index, not by position in the page order.
std::vector<uint64_t> page_stamps(const pdfm::Doc& doc) {
  std::vector<uint64_t> out;
  for (const pdfm::PageRec& rec : doc.model.pages) out.push_back(rec.change_stamp);
  return out;
}

// A page counts as stamped when its value differs from the earlier one. The result is in rising
// order and can be compared directly with the lists in the tests.
std::vector<int> stamped_since(const pdfm::Doc& doc, const std::vector<uint64_t>& before) {
  std::vector<int> out;
  for (size_t i = 0; i < before.size(); ++i)
    if (doc.model.pages[i].change_stamp != before[i]) out.push_back(static_cast<int>(i));
  return out;
}

// An override of object `number` by `text`, committed as a step of its own.
void override_object(pdfm::Doc& doc, int number, const std::string& text) {
  doc.journal().commit(doc, step("Override", {pdfm::override_set_entry(doc, QPDFObjGen(number, 0), text, "test")}));
}

// shown_objects.pdf has five pages; the test below checks that before relying on this list.
const std::vector<int> kEveryPage{0, 1, 2, 3, 4};

}  // namespace

// An override of a file object, committed and undone, stamps the pages that show the object:
// those listing it (an annotation, a popup, a widget, a field), none for an object no page shows,
// and every page where finding the pages would take a walk of every page's resources (a form
// XObject, a font, an array, the catalog's form, an object nothing names).
TEST(Journal, AnOverrideStampsThePagesShowingTheObject) {
  struct Case {
    const char* name;
    int object;
    const char* text;
    std::vector<int> pages;
  };
  // The two catalog rows replace the same object but expect different pages: a new language
  // concerns none, a changed form concerns all five. The outcome thus depends on what differs
  // between the old and the new value, not just on the object's number.
  const Case cases[] = {
      {"an annotation moved", 20, "<< /Type /Annot /Subtype /Square /Rect [110 100 160 150] /C [1 0 0] >>", {0}},
      {"a note's popup", 23, "<< /Type /Annot /Subtype /Popup /Rect [0 0 70 50] /Parent 22 0 R >>", {1}},
      {"a widget", 31, "<< /Type /Annot /Subtype /Widget /Rect [20 150 180 180] /Parent 30 0 R >>", {1}},
      {"a field with widgets on two pages", 30, "<< /FT /Tx /T (name) /V (two) /Kids [31 0 R 32 0 R] >>", {1, 2}},
      {"an annotation list, which may serve elsewhere too", 25, "[22 0 R 23 0 R]", kEveryPage},
      {"a structure element", 41, "<< /Type /StructElem /S /P /P 40 0 R /Alt (a square) >>", {}},
      {"the document information", 60, "<< /Title (Another title) >>", {}},
      {"the viewer preferences", 42, "<< /DisplayDocTitle true >>", {}},
      {"the catalog's language",
       1,
       "<< /Type /Catalog /Pages 2 0 R /Lang (de) /StructTreeRoot 40 0 R /ViewerPreferences 42 0 R"
       " /AcroForm << /Fields [30 0 R] >> >>",
       {}},
      {"the catalog's form",
       1,
       "<< /Type /Catalog /Pages 2 0 R /Lang (en) /StructTreeRoot 40 0 R /ViewerPreferences 42 0 R"
       " /AcroForm << /Fields [30 0 R] /NeedAppearances true >> >>",
       kEveryPage},
      {"a form XObject drawn by two pages", 50, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", kEveryPage},
      {"a font", 51, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", kEveryPage},
      {"an object nothing names", 61, "<< /Unused false >>", kEveryPage},
      {"the page tree, an annotation's parent too",
       2,
       "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R 16 0 R 18 0 R] /Count 5 /Rotate 90 >>",
       kEveryPage},
      {"the malformed square", 26, "<< /Type /Annot /Subtype /Square /Rect [0 0 40 40] /Parent 2 0 R >>", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdfm::Doc doc;
    // A new document for each case, so that no override or stamp is carried over from the case
    // before.
    ASSERT_TRUE(velotest::open_fixture(doc, "shown_objects.pdf").ok);
    ASSERT_EQ(doc.model.pages.size(), 5u);
    // Without this every page would count as unread and be stamped whatever the object, which
    // would hide the choice being tested.
    list_every_page(doc);
    std::vector<uint64_t> before = page_stamps(doc);
    override_object(doc, c.object, c.text);
    EXPECT_EQ(stamped_since(doc, before), c.pages) << "committed";
    // The pages stamped are read again before the undo, as the counts would.
    list_every_page(doc);
    before = page_stamps(doc);
    ASSERT_TRUE(doc.journal().undo(doc, nullptr));
    EXPECT_EQ(stamped_since(doc, before), c.pages) << "undone";
    // The pages stamped by the undo are left unread. They are stamped again as possible users, and
    // the others were read before and do not list the object, so the result has to be the same
    // set.
    before = page_stamps(doc);
    ASSERT_TRUE(doc.journal().redo(doc, nullptr));
    EXPECT_EQ(stamped_since(doc, before), c.pages) << "redone, the pages not read again";
  }
}

// A page not read since it was last stamped may list anything: every override of an object some
// page lists stamps it, and a page never read makes an object no read page lists one that may be
// anywhere.
TEST(Journal, AnOverrideStampsThePagesNotReadSinceTheirLastStamp) {
  pdfm::Doc doc;
  ASSERT_TRUE(velotest::open_fixture(doc, "shown_objects.pdf").ok);
  std::vector<uint64_t> before = page_stamps(doc);
  // Object 20 is shown by page 0 alone, yet no page has been listed so far and none can be ruled
  // out.
  override_object(doc, 20, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
  EXPECT_EQ(stamped_since(doc, before), kEveryPage) << "no page read";

  list_every_page(doc);
  before = page_stamps(doc);
  override_object(doc, 20, "<< /Type /Annot /Subtype /Square /Rect [0 0 20 20] >>");
  EXPECT_EQ(stamped_since(doc, before), (std::vector<int>{0}));
  before = page_stamps(doc);
  override_object(doc, 31, "<< /Type /Annot /Subtype /Widget /Rect [0 0 20 20] /Parent 30 0 R >>");
  // Page 1 shows widget 31. Page 0 was stamped by the override of object 20 and has not been read
  // since, so it may show anything and is stamped as well.
  EXPECT_EQ(stamped_since(doc, before), (std::vector<int>{0, 1})) << "page 0 not read since";

  // Page 1 read again after its widget moved to another field: an override of the new field
  // finds it.
  list_every_page(doc);
  override_object(doc, 31, "<< /Type /Annot /Subtype /Widget /Rect [0 0 20 20] /Parent 61 0 R >>");
  // The move stamped page 1, so it has to be listed again before its link to object 61 is known.
  list_every_page(doc);
  before = page_stamps(doc);
  // In the table above nothing named object 61 and its override stamped every page. Now the widget
  // on page 1 has it as parent, and that page alone is stamped.
  override_object(doc, 61, "<< /FT /Tx /T (other) >>");
  EXPECT_EQ(stamped_since(doc, before), (std::vector<int>{1}));
}
