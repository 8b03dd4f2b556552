// Page selection, the page check and the commit of prepared entries the page marks share.
#include <algorithm>
#include <utility>

#include "edit/annotations/page_marks.h"
#include "pdf/model/doc.h"

namespace pdfm {

// The walk uses 64-bit page numbers from 1 and turns them into positions from 0 only when storing.
// On four pages, first 0, last 9 and parity 2 are clamped to 1..4, pages 2 and 4 pass, and the
// result is {1, 3}.
std::vector<int32_t> select_pages(const Doc& doc, int32_t first, int32_t last, int32_t parity) {
  std::vector<int32_t> out;
  const int64_t n = static_cast<int64_t>(doc.model.page_order.size());
  if (n == 0 || first > last) return out;
  const int64_t to = std::min<int64_t>(last, n);
  for (int64_t p = std::max<int64_t>(first, 1); p <= to; ++p) {
    // Parity goes by the page's place in the current order, not by its record index, so reordering
    // pages changes which ones count as odd.
    if ((parity == 1 && p % 2 == 0) || (parity == 2 && p % 2 == 1)) continue;
    out.push_back(static_cast<int32_t>(p - 1));
  }
  return out;
}

std::vector<int32_t> select_mark_pages(const Doc& doc, const PageSelection& selection) {
  // The page count is put in before the first > last test, so first 5 with last 0 on three pages
  // becomes 5..3 and selects nothing.
  const int32_t last = selection.last < 1 ? static_cast<int32_t>(doc.model.page_order.size()) : selection.last;
  return select_pages(doc, selection.first, last, selection.parity);
}

int mark_page_record(const Doc& doc, int32_t pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= doc.model.page_order.size()) return -1;
  // The order list holds record indices, so the value read needs its own range check before a
  // caller indexes pages with it.
  const int32_t page = doc.model.page_order[static_cast<size_t>(pos)];
  return page >= 0 && static_cast<size_t>(page) < doc.model.pages.size() ? page : -1;
}

bool check_stampable_page(const Doc& doc, int page, int number, std::string* message) {
  const char* ending = nullptr;
  // This range test has to come first, because the two branches after it index pages with the same
  // number.
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) {
    ending = " does not exist";
  } else if (doc.model.pages[static_cast<size_t>(page)].tombstone) {
    ending = " has been deleted";
  } else if (doc.model.pages[static_cast<size_t>(page)].added_since_open) {
    ending = " was added in this session and has no original content stream to stamp (save first, then reopen)";
  }
  if (!ending) return true;
  if (message) *message = "page " + std::to_string(number) + ending;
  return false;
}

StampResult stamp_failure(const std::string& text) {
  StampResult r;
  r.message = "pdf: " + text;
  return r;
}

StampResult commit_mark_entries(Doc& doc, const std::string& label, std::vector<JournalEntry>&& entries,
                                int64_t count) {
  // Refusing here keeps a step without entries out of the journal.
  if (entries.empty()) return stamp_failure("watermark: nothing to place");
  JournalStep step;
  step.label = label;
  step.entries = std::move(entries);
  doc.journal().commit(doc, std::move(step));
  StampResult r;
  r.ok = true;
  r.label = label;
  // The count is the caller's own tally, not the number of entries: remove_watermarks passes the
  // number of pages it cleared.
  r.count = count;
  return r;
}

}  // namespace pdfm
