/*
 * Turns requests given as page positions into journal entries, which commit hands to the journal
 * as one labelled step, so a request for many pages is undone as a whole. Arguments are checked
 * first, and a refusal commits nothing. Entries carry both positions in page_order and the page
 * records found there, because a position changes with the order while a record index stays.
 * page_add and page_duplicate create their new records before the commit; the other operations
 * only read the model until then.
 */
#include "edit/structure/page_ops.h"

#include <algorithm>
#include <exception>
#include <set>

namespace pdfm {
namespace {

// The label is copied to the result before the step is moved into the journal, and the page count
// is read after the commit so that it includes the change.
PageOpResult commit(Doc& doc, std::string label, std::vector<JournalEntry> entries, int32_t affected) {
  JournalStep step;
  step.label = std::move(label);
  step.entries = std::move(entries);
  PageOpResult r;
  r.label = step.label;
  doc.journal().commit(doc, std::move(step));
  r.ok = true;
  r.page_count = static_cast<int32_t>(doc.model.page_order.size());
  r.affected = affected;
  return r;
}

const char* one_or_many(size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

PageOpResult page_op_refused(const std::string& message) {
  PageOpResult r;
  r.error = "pdf: " + message;
  return r;
}

// The set both sorts and drops repeats: {3, 1, 3, -1, 9} with n = 5 gives {1, 3}. The operations
// below rely on the ascending order for their position arithmetic.
std::vector<int32_t> valid_page_set(const std::vector<int32_t>& positions, size_t n) {
  std::set<int32_t> set;
  for (int32_t p : positions)
    if (p >= 0 && static_cast<size_t>(p) < n) set.insert(p);
  return {set.begin(), set.end()};
}

PageOpResult page_add(Doc& doc, int32_t after, double width, double height) {
  const int64_t n = static_cast<int64_t>(doc.model.page_order.size());
  if (n == 0) return page_op_refused("page_add: the document is not open");
  if (after < -1 || after > n - 1) return page_op_refused("page_add: index out of range");
  // Written as a negated comparison so that NaN is refused too; `width <= 0` would let it through.
  if (!(width > 0) || !(height > 0)) return page_op_refused("page_add: the new page needs a positive size");
  JournalEntry e;
  e.kind = JournalEntry::PageInsert;
  e.add_page = doc.add_blank_page_record(width, height);
  // An `after` of -1 gives position 0, and the last index n - 1 gives n, behind every page.
  e.add_position = after + 1;
  e.add_width = width;
  e.add_height = height;
  return commit(doc, "Add Page", {e}, 1);
}

PageOpResult page_delete(Doc& doc, const std::vector<int32_t>& positions) {
  const size_t n = doc.model.page_order.size();
  if (n == 0) return page_op_refused("page_delete: the document is not open");
  const std::vector<int32_t> set = valid_page_set(positions, n);
  if (set.empty()) return page_op_refused("page_delete: no valid page index given");
  if (set.size() >= n) return page_op_refused("page_delete: a document keeps at least one page");
  // Highest first: undo puts the lowest back first, so every page returns to its place.
  std::vector<JournalEntry> entries;
  // Going down also keeps the positions still to come valid: for {1, 3}, removing 3 first leaves
  // the other page at 1.
  for (auto it = set.rbegin(); it != set.rend(); ++it) {
    JournalEntry e;
    e.kind = JournalEntry::PageRemove;
    e.remove_page = doc.model.page_order[*it];
    e.remove_position = *it;
    entries.push_back(std::move(e));
  }
  return commit(doc, one_or_many(set.size(), "Delete Page", "Delete Pages"), std::move(entries),
                static_cast<int32_t>(set.size()));
}

PageOpResult page_duplicate(Doc& doc, const std::vector<int32_t>& positions) {
  const size_t n = doc.model.page_order.size();
  if (n == 0) return page_op_refused("page_duplicate: the document is not open");
  const std::vector<int32_t> set = valid_page_set(positions, n);
  if (set.empty()) return page_op_refused("page_duplicate: no valid page index given");
  // Remembered so that a failure halfway can cut both lists back. One page that cannot be copied
  // refuses the whole request, with the copies made before it dropped.
  const size_t pages_before = doc.model.pages.size(), minted_before = doc.model.minted.size();
  std::vector<JournalEntry> entries;
  try {
    for (size_t k = 0; k < set.size(); ++k) {
      const int32_t p = set[k];
      std::vector<int32_t> minted;
      int32_t source = -1;
      const int copy = doc.duplicate_page_record(doc.model.page_order[p], &source, &minted);
      // The copy's own objects come alive before the page that refers to them.
      for (int32_t m : minted) {
        JournalEntry live;
        live.kind = JournalEntry::MintedLive;
        live.mint_index = m;
        entries.push_back(std::move(live));
      }
      JournalEntry e;
      e.kind = JournalEntry::PageDuplicate;
      e.dup_page = copy;
      e.dup_source = source;
      // Each earlier copy has pushed this page one place back, and k counts them. Duplicating 1
      // and 3 puts the copies at 1 + 0 + 1 = 2 and 3 + 1 + 1 = 5.
      e.dup_position = p + static_cast<int32_t>(k) + 1;
      entries.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    // Nothing refers to what this call appended yet.
    doc.model.pages.resize(pages_before);
    doc.model.minted.resize(minted_before);
    return page_op_refused(std::string("page_duplicate: the page cannot be copied: ") + e.what());
  }
  return commit(doc, one_or_many(set.size(), "Duplicate Page", "Duplicate Pages"), std::move(entries),
                static_cast<int32_t>(set.size()));
}

// `to` is the index the page has after the move. A `to` out of range is clamped to the nearest
// end, while a bad `from` is refused.
PageOpResult page_move(Doc& doc, int32_t from, int32_t to) {
  const int64_t n = static_cast<int64_t>(doc.model.page_order.size());
  if (n == 0) return page_op_refused("page_move: the document is not open");
  if (from < 0 || from >= n) return page_op_refused("page_move: index out of range");
  const int64_t target = std::clamp<int64_t>(to, 0, n - 1);
  if (target == from) return page_op_refused("page_move: the move is a no-op");
  std::vector<int32_t> order = doc.model.page_order;
  const int32_t moved = order[from];
  // Erasing first makes `target` an index into the shortened list: in A B C D, moving 0 to 2
  // leaves B C D and then gives B C A D.
  order.erase(order.begin() + from);
  order.insert(order.begin() + target, moved);
  JournalEntry e;
  e.kind = JournalEntry::PageOrder;
  e.order_before = doc.model.page_order;
  e.order_after = std::move(order);
  return commit(doc, "Move Page", {e}, 1);
}

// Here `to` names a gap in the old order, from 0 to n, and not a final index as in the overload
// for one page. The selected pages end up side by side even if they were apart.
PageOpResult page_move(Doc& doc, const std::vector<int32_t>& positions, int32_t to) {
  const size_t n = doc.model.page_order.size();
  if (n == 0) return page_op_refused("page_move: the document is not open");
  const std::vector<int32_t> set = valid_page_set(positions, n);
  if (set.empty()) return page_op_refused("page_move: no valid page index given");
  const int64_t target = std::clamp<int64_t>(to, 0, static_cast<int64_t>(n));
  const std::vector<int32_t>& old = doc.model.page_order;
  std::vector<int32_t> rest, moved;
  int64_t below = 0;
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    // One cursor is enough because the set is ascending. `below` counts the moved pages that lay
    // before the gap.
    if (next < set.size() && set[next] == static_cast<int32_t>(i)) {
      moved.push_back(old[i]);
      if (static_cast<int64_t>(i) < target) ++below;
      ++next;
    } else {
      rest.push_back(old[i]);
    }
  }
  // Taking those pages out shifts the gap left by `below`. In A B C D E, moving {0, 3} to 3 leaves
  // B C E with one page below, so the block goes in at 2: B C A D E.
  const int64_t at = std::min<int64_t>(std::max<int64_t>(target - below, 0), static_cast<int64_t>(rest.size()));
  std::vector<int32_t> order(rest.begin(), rest.begin() + at);
  order.insert(order.end(), moved.begin(), moved.end());
  order.insert(order.end(), rest.begin() + at, rest.end());
  // Compared by result, since different requests can leave the order as it was, such as moving
  // page 2 to gap 2 or gap 3.
  if (order == old) return page_op_refused("page_move: the move is a no-op");
  JournalEntry e;
  e.kind = JournalEntry::PageOrder;
  e.order_before = old;
  e.order_after = std::move(order);
  return commit(doc, one_or_many(set.size(), "Move Page", "Move Pages"), {e}, static_cast<int32_t>(set.size()));
}

PageOpResult page_rotate(Doc& doc, const std::vector<int32_t>& positions, int32_t degrees) {
  const size_t n = doc.model.page_order.size();
  if (n == 0) return page_op_refused("page_rotate: the document is not open");
  if (degrees % 90 != 0) return page_op_refused("page_rotate: a rotation must be a multiple of 90 degrees");
  // The remainder keeps the sign of its operand in C++, so -90 stays -90 and becomes 270 here,
  // while 450 becomes 90. Full turns end as 0 and are refused.
  int32_t r = degrees % 360;
  if (r < 0) r += 360;
  if (r == 0) return page_op_refused("page_rotate: the rotation is a no-op");
  const std::vector<int32_t> set = valid_page_set(positions, n);
  if (set.empty()) return page_op_refused("page_rotate: no valid page index given");
  std::vector<JournalEntry> entries;
  for (int32_t p : set) {
    const int32_t record = doc.model.page_order[p];
    const PageRec& rec = doc.page(record);
    JournalEntry e;
    e.kind = JournalEntry::PageRotate;
    e.rot_page = record;
    e.rot_before = rec.rotation;
    // The turn adds to the page's present rotation: 270 turned by 180 gives 450, stored as 90.
    e.rot_after = (r + rec.rotation) % 360;
    e.rot_edited_before = rec.rotation_edited;
    // Compared with the declared rotation and not the previous one, so turning a page back clears
    // the mark: declared 90, now 180, turned by 270 gives 90 and false.
    e.rot_edited_after = e.rot_after != rec.declared_rotation;
    entries.push_back(std::move(e));
  }
  return commit(doc, one_or_many(set.size(), "Rotate Page", "Rotate Pages"), std::move(entries),
                static_cast<int32_t>(set.size()));
}

}  // namespace pdfm
