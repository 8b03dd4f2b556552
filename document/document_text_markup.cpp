// Highlight, strike-out and underline as a toggle: text already fully marked with the same kind
// loses those marks instead of gaining a second one. One user action leaves one journal step,
// whatever the number of pages and markups it touched.
#include <algorithm>
#include <mutex>

#include "document/annotations.h"
#include "foundation/log.h"

namespace velo {

namespace {

constexpr const char* kMarkDash = " \xE2\x80\x94 ";

// Folds every value other than 1 and 2 to 0, so 7 or -1 counts as a highlight. removal_label
// relies on this to keep its array index between 0 and 2.
int markup_kind(int kind) { return kind == 1 || kind == 2 ? kind : 0; }

const char* removal_label(int kind) {
  static const char* const labels[] = {"Remove Highlight", "Remove Strikeout", "Remove Underline"};
  return labels[markup_kind(kind)];
}

void markup_refusal(const std::string& message) {
  if (!message.empty()) log_line("PDF CO-705: text markup refused" + std::string(kMarkDash) + message);
}

// Merges the last `count` journal steps into one under `label` (one step is relabelled: a
// deletion's own label would not say which mark went). Caller holds the mutex.
void merge_steps(pdfm::Doc& doc, std::int64_t count, const std::string& label) {
  pdfm::Journal& journal = doc.journal();
  // A count of 0 means that nothing was removed or added, and the journal is then left alone. The
  // cursor test keeps the merge from reaching back past the first step.
  if (count >= 1 && journal.cursor >= count) journal.merge_last(std::size_t(count), label);
}

}  // namespace

// Gives eight numbers per glyph that has an area, and an empty list for a bad page, an empty range
// or a page without glyphs. The callers here hold documentMutex while it reads the placements and
// the glyph table.
std::vector<double> Document::glyphQuads(std::int64_t page, Range range) {
  std::vector<double> quads;
  if (range.count <= 0 || range.start < 0 || page < 0 || std::uint64_t(page) >= pagePlacements.size()) return quads;
  const PageTextModel* m = glyphTable(int(page));
  if (!m || m->glyphs.empty()) return quads;
  // A range running past the table is cut short: start 8, count 5 on a page of 10 glyphs reads
  // glyphs 8 and 9.
  const std::size_t end = std::min(m->glyphs.size(), std::size_t(range.start) + std::size_t(range.count));
  for (std::size_t i = std::size_t(range.start); i < end; ++i) {
    const std::array<double, 4> b = m->glyphs[i].pageBox();
    const double x0 = std::min(b[0], b[2]), x1 = std::max(b[0], b[2]);
    const double y0 = std::min(b[1], b[3]), y1 = std::max(b[1], b[3]);
    // A box without width or height adds no quad. If the whole range is like that, the list stays
    // empty and addTextMarkupOnPage reports an error.
    if (x0 == x1 || y0 == y1) continue;
    // The corners go larger y first, and left before right within each pair: a box from (10, 20)
    // to (16, 32) becomes 10,32, 16,32, 10,20, 16,20.
    quads.insert(quads.end(), {x0, y1, x1, y1, x0, y0, x1, y0});
  }
  return quads;
}

// The caller holds documentMutex. The page record is handed out before the quads are measured, so
// it is set even when the mark is then refused; it stays -1 only if there is no document or the
// page is out of range.
pdfm::MarkupResult Document::addTextMarkupOnPage(int kind, std::int64_t page, Range range, double r, double g, double b,
                                                 int* pageRecord) {
  if (pageRecord) *pageRecord = -1;
  pdfm::MarkupResult result;
  if (!pdfDoc || page < 0 || std::uint64_t(page) >= pagePlacements.size()) {
    result.error = "pdf: text markup asked for a page this document does not show";
    return result;
  }
  const int record = pagePlacements[std::size_t(page)].page;
  if (pageRecord) *pageRecord = record;
  const std::vector<double> quads = glyphQuads(page, range);
  if (quads.empty()) {
    result.error =
        "pdf: the selected glyphs have no measurable area on the page, so there is nothing to draw the mark over";
    return result;
  }
  return pdfm::add_text_markup(*pdfDoc, record, markup_kind(kind), quads, r, g, b);
}

// Needs an open document and the mutex held by the caller. The result counts successful deletions
// only, because the callers pass it to merge_steps as the number of steps to join; counting a
// refused one would pull an earlier, unrelated step into the merge.
std::int64_t Document::removeTextMarkups(const std::vector<std::int32_t>& objNums, int pageRecord) {
  std::int64_t removed = 0;
  for (std::int32_t number : objNums) {
    // The list is read anew for each number, so no record from before an earlier deletion is used.
    const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, pageRecord);
    const auto it = std::find_if(records.begin(), records.end(), [&](const pdfm::AnnotRecord& a) {
      return a.kind == pdfm::AnnotTextMarkup && a.object_number == number;
    });
    if (it == records.end()) continue;
    std::string error;
    if (pdfm::delete_annotation(*pdfDoc, pageRecord, *it, &error))
      ++removed;
    else if (!error.empty())
      log_line("PDF CO-1351: text markup toggle-off refused" + std::string(kMarkDash) + error);
  }
  return removed;
}

// The sign of the result tells what happened: -2 means two marks were removed, a positive value is
// the object number of the new mark, and 0 means no change.
std::int64_t Document::toggleTextMarkup(int kind, std::int64_t page, Range range, double r, double g, double b) {
  if (!pdfDoc || !documentMutex || range.count == 0) return 0;
  kind = markup_kind(kind);
  std::int64_t removed = 0;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    if (page >= 0 && std::uint64_t(page) < pagePlacements.size()) {
      record = pagePlacements[std::size_t(page)].page;
      const std::vector<std::int32_t> covering =
          pdfm::text_markups_covering(*pdfDoc, record, kind, glyphQuads(page, range));
      if (!covering.empty()) {
        removed = removeTextMarkups(covering, record);
        merge_steps(*pdfDoc, removed, removal_label(kind));
      }
    }
  }
  // The lock's scope has ended here. documentMutex is a std::mutex, which one thread must not lock
  // twice, so keep the follow-up work outside the locked blocks.
  if (removed > 0) {
    finishPageChange(removal_label(kind), record);
    return -removed;
  }
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    result = addTextMarkupOnPage(kind, page, range, r, g, b, &record);
  }
  if (!result.ok) {
    markup_refusal(result.error);
    return 0;
  }
  finishPageChange(result.label, record);
  return result.object_number;
}

// Returns minus the number of marks removed, or the number of pages that gained a mark, unlike
// toggleTextMarkup, which returns an object number. The error is filled only when the result is 0.
std::int64_t Document::markSelectedText(int kind, double r, double g, double b, std::optional<std::string>* error) {
  if (error) error->reset();
  if (!pdfDoc || !documentMutex) {
    if (error) *error = "There is no PDF open to mark.";
    return 0;
  }
  kind = markup_kind(kind);
  const std::int64_t first = selectionStartPage(), last = selectionEndPage();
  if (first < 0 || last < first) {
    if (error) *error = "No text is selected, so there is nothing to mark.";
    return 0;
  }
  std::vector<std::pair<std::int64_t, Range>> kept;
  for (std::int64_t page = first; page <= last; ++page) {
    const Range range = selectionRangeOnPage(page);
    // Pages where the selection covers no glyph are dropped, so a blank page in the middle does
    // not count as unmarked text.
    if (range.count > 0) kept.emplace_back(page, range);
  }
  if (kept.empty()) {
    if (error) *error = "The selection does not cover any of this page's text, so there is nothing to mark.";
    return 0;
  }
  std::int64_t removed = 0;
  std::vector<int> touched;
  {
    std::lock_guard lock(*documentMutex);
    std::vector<std::pair<int, std::vector<std::int32_t>>> covered;
    for (const auto& [page, range] : kept) {
      if (page < 0 || std::uint64_t(page) >= pagePlacements.size()) break;
      const int record = pagePlacements[std::size_t(page)].page;
      std::vector<std::int32_t> numbers = pdfm::text_markups_covering(*pdfDoc, record, kind, glyphQuads(page, range));
      // One page without a covering mark settles the matter: with three pages and the second
      // unmarked, covered holds 1 entry against 3 in kept, so nothing is removed and marks are
      // added instead. Deletion waits until every page has been checked.
      if (numbers.empty()) break;
      covered.emplace_back(record, std::move(numbers));
    }
    if (covered.size() == kept.size()) {
      for (const auto& [record, numbers] : covered) {
        const std::int64_t n = removeTextMarkups(numbers, record);
        removed += n;
        // Two placements can show the same page record, so each record is listed once.
        if (n > 0 && std::find(touched.begin(), touched.end(), record) == touched.end()) touched.push_back(record);
      }
      merge_steps(*pdfDoc, removed, removal_label(kind));
    }
  }
  if (removed > 0) {
    finishPageChanges(removal_label(kind), touched);
    return -removed;
  }
  std::int64_t added = 0;
  std::string label;
  std::optional<std::string> firstRefusal;
  {
    std::lock_guard lock(*documentMutex);
    for (const auto& [page, range] : kept) {
      int record = -1;
      const pdfm::MarkupResult result = addTextMarkupOnPage(kind, page, range, r, g, b, &record);
      if (result.ok) {
        ++added;
        label = result.label;
        if (std::find(touched.begin(), touched.end(), record) == touched.end()) touched.push_back(record);
      } else if (!result.error.empty()) {
        markup_refusal(result.error);
        // Every refusal with a message is logged, but only the first is kept for the caller, and
        // it is used only if no page took a mark.
        if (!firstRefusal) firstRefusal = result.error;
      }
    }
    // The joined step takes the label of the last mark added. With none added, the count is 0 and
    // the empty label is never used.
    merge_steps(*pdfDoc, added, label);
  }
  if (added > 0) {
    finishPageChanges(label, touched);
    return added;
  }
  if (error) *error = firstRefusal.value_or("This text cannot be marked.");
  return 0;
}

}  // namespace velo
