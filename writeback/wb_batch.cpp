// Moves of many objects of one page checked as one candidate. Made one by one, every move
// splices its own operators and then parses, segments and compares the whole page again, so a
// drag of a hundred objects of a long page would read that page some five hundred times. When
// the moves touch neighbourhoods of the page that lie apart, the page with every splice made is
// verified once instead, by the same tests the single edits pass, and committed as one journal
// step holding the very splices the single edits would have made. Whenever that cannot be shown
// the caller makes the moves one by one, so refusals stay those of the single edits.
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "edit/objects/prepare.h"
#include "edit/objects/transform.h"
#include "edit/objects/verify.h"
#include "pdf/model/content.h"
#include "writeback/writeback.h"

namespace pdfp {
namespace {

// One move: the splice, the segment it moves and the segments its operators touch.
struct Window {
  pdfw::TransformSplice splice;
  int32_t target = -1;
  int32_t lo = -1, hi = -1;
};

// The segments whose operators meet [begin, end), by the verifier's rule (an insertion meets the
// segments around its point). False when none does.
bool touched_range(const std::vector<pdfc::Segment>& segs, int32_t begin, int32_t end, int32_t* lo, int32_t* hi) {
  // Segments run in operator order: start the scan at the first that ends at or after `begin`.
  const auto first = std::lower_bound(segs.begin(), segs.end(), begin,
                                      [](const pdfc::Segment& s, int32_t at) { return s.end_op < at; });
  *lo = *hi = -1;
  for (auto it = first; it != segs.end() && it->first_op <= std::max(begin, end); ++it) {
    const bool touched = begin == end ? (it->first_op <= begin && begin <= it->end_op)
                                      : (it->end_op > begin && it->first_op < end);
    if (!touched) continue;
    const int32_t i = static_cast<int32_t>(it - segs.begin());
    if (*lo < 0) *lo = i;
    *hi = i;
  }
  return *lo >= 0;
}

void put_back(pdfm::PageRec& rec, const std::string& bytes, bool edited) {
  pdfc::ContentList parsed = pdfc::parse_content(bytes);
  rec.content.edit().ops = std::move(parsed.ops);
  rec.content.edit().tail = std::move(parsed.tail);
  rec.content_edited = edited;
}

}  // namespace

bool transform_together(pdfm::Doc& doc, int page, const std::vector<std::pair<std::string, svgscene::Mat3>>& moves,
                        pdfc::Segmentation* segments) {
  if (moves.size() < 2) return false;
  pdfw::Prepared prep;
  pdfw::WbResult result;
  if (segments ? !pdfw::prepare_page(doc, page, prep, result, std::move(*segments))
               : !pdfw::prepare_page(doc, page, prep, result))
    return false;
  const pdfc::ContentList& current = prep.page->content;
  const std::vector<pdfc::Segment>& before = prep.segs.segments;
  // The windows are found by binary search over the segments' operator ranges.
  if (!std::is_sorted(before.begin(), before.end(),
                      [](const pdfc::Segment& a, const pdfc::Segment& b) { return a.end_op < b.end_op; }))
    return false;
  std::unordered_map<std::string, int32_t> segment_of;
  for (size_t i = 0; i < before.size(); ++i)
    if (pdfw::is_content_object_kind(before[i].kind)) segment_of.emplace(before[i].oid, static_cast<int32_t>(i));

  // The splices, each authored against the page as it stands: the moves run from the last
  // object down, so every one sees the operators before it as the single edit would.
  std::vector<Window> windows;
  windows.reserve(moves.size());
  std::vector<char> moved(before.size(), 0);  // a moved object's own state changes
  for (const auto& [oid, m] : moves) {
    const auto it = segment_of.find(oid);
    if (it == segment_of.end()) return false;
    Window w;
    w.target = prep.target = it->second;
    moved[static_cast<size_t>(w.target)] = 1;
    if (!pdfw::author_transform(prep, m, &w.splice, result)) return false;
    if (!touched_range(before, w.splice.begin, w.splice.end, &w.lo, &w.hi)) return false;
    // Neighbourhoods (the touched segments and one on each side) apart, in descending order.
    if (!windows.empty() && !(w.hi + 2 < windows.back().lo && w.splice.end < windows.back().splice.begin)) return false;
    windows.push_back(std::move(w));
  }
  std::reverse(windows.begin(), windows.end());  // ascending from here

  // The candidate, and the operators it must read back as.
  std::vector<const pdfc::Op*> expected;
  expected.reserve(current.ops.size() + windows.size() * 4);
  int32_t at = 0;
  for (const Window& w : windows) {
    for (int32_t i = at; i < w.splice.begin; ++i) expected.push_back(&current.ops[static_cast<size_t>(i)]);
    for (const pdfc::Op& op : w.splice.ops) expected.push_back(&op);
    at = w.splice.end;
  }
  for (size_t i = static_cast<size_t>(at); i < current.ops.size(); ++i) expected.push_back(&current.ops[i]);
  std::string bytes;
  for (const pdfc::Op* op : expected) bytes += op->text;
  bytes += current.tail;
  pdfc::ContentList cand;
  try {
    cand = pdfc::parse_content(bytes);
  } catch (const std::exception&) {
    return false;
  }
  if (cand.problems > current.problems || cand.ops.size() != expected.size() || cand.tail != current.tail) return false;
  for (size_t i = 0; i < expected.size(); ++i)
    if (cand.ops[i].text != expected[i]->text) return false;
  if (pdfc::concat_streams(cand) != bytes) return false;

  // Every segment outside the neighbourhoods is found again, same operators and kind, under the
  // same state; a neighbour may change its bytes but, when it did not, not its state.
  const pdfc::Segmentation segs = pdfc::segment(cand, prep.ctx);
  const std::vector<pdfc::Segment>& after = segs.segments;
  size_t w = 0, c = 0;
  int64_t shift = 0;
  for (size_t j = 0; j < before.size(); ++j) {
    const int32_t k = static_cast<int32_t>(j);
    while (w < windows.size() && windows[w].hi < k) {
      shift += static_cast<int64_t>(windows[w].splice.ops.size()) - (windows[w].splice.end - windows[w].splice.begin);
      ++w;
    }
    if (w < windows.size() && k >= windows[w].lo) continue;  // touched
    const bool near = (w < windows.size() && k + 1 >= windows[w].lo) || (w > 0 && k <= windows[w - 1].hi + 1);
    const int64_t first = before[j].first_op + shift, end = before[j].end_op + shift;
    while (c < after.size() && after[c].first_op < first) ++c;
    const bool found = c < after.size() && after[c].first_op == first && after[c].end_op == end &&
                       after[c].kind == before[j].kind;
    if (!found) {
      if (near) continue;
      return false;
    }
    if (!moved[j] && !pdfw::same_state(pdfw::SegmentSide{current, prep.segs, prep.ctx, k},
                          pdfw::SegmentSide{cand, segs, prep.ctx, static_cast<int32_t>(c)}))
      return false;
  }

  // One step holding the splices in the order the single edits would have made them.
  pdfm::PageRec& rec = *prep.page;
  const bool edited_before = rec.content_edited;
  pdfm::JournalStep step;
  step.label = "Transform Object";
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::ContentSplice;
    e.splice_page = page;
    e.splice_first = it->splice.begin;
    e.splice_removed.assign(current.ops.begin() + it->splice.begin, current.ops.begin() + it->splice.end);
    e.splice_inserted = std::move(it->splice.ops);
    e.splice_edited_before = step.entries.empty() ? edited_before : true;
    step.entries.push_back(std::move(e));
  }
  pdfm::Journal& journal = doc.journal();
  try {
    journal.commit(doc, std::move(step));
  } catch (const std::exception&) {
    return false;
  }

  // The step lands on the candidate, undoes to the page as it was and redoes to the candidate.
  bool sound = pdfc::concat_streams(rec.content) == bytes;
  bool applied = true;
  try {
    if (sound) {
      applied = !journal.undo(doc, nullptr);
      sound = !applied && pdfc::concat_streams(rec.content) == prep.content_bytes && rec.content_edited == edited_before;
    }
    if (sound) {
      applied = journal.redo(doc, nullptr);
      sound = applied && pdfc::concat_streams(rec.content) == bytes;
    }
    if (!sound && applied) applied = !journal.undo(doc, nullptr);
  } catch (const std::exception&) {
    sound = false;
  }
  if (sound) return true;
  if (applied || pdfc::concat_streams(rec.content) != prep.content_bytes) {
    put_back(rec, prep.content_bytes, edited_before);
    if (applied && journal.cursor > 0 && static_cast<size_t>(journal.cursor) == journal.steps.size()) {
      journal.steps.pop_back();
      journal.cursor = static_cast<int32_t>(journal.steps.size());
    }
  }
  journal.drop_redo();
  return false;
}

}  // namespace pdfp
