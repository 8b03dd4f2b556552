// Redaction through the document: marks made from a dragged area or the text selection, applied
// or removed page by page, and immediate redaction. Every command leaves one journal step
// whatever the number of pages, and a command whose later page fails takes back what it did.
#include <algorithm>
#include <exception>

#include "document/document.h"
#include "edit/redact-ocr/redact.h"
#include "edit/redact-ocr/redact_marks.h"
#include "foundation/log.h"

namespace velo {
namespace {

// Command labels, passed to finishPageOperation and, when a command took several steps, given to
// the merged journal step. With one step fold_steps does nothing, so the journal keeps whatever
// label the engine gave it.
constexpr const char* kMarkLabel = "Mark for Redaction";
constexpr const char* kApplyLabel = "Apply Redactions";
constexpr const char* kRemoveMarksLabel = "Remove Redaction Marks";
constexpr const char* kRedactLabel = "Redact";

// The fixed second text promises an unchanged document, so a command may refuse through here only
// before it commits a step or after run_each_page has rolled its steps back. A null `error` is
// accepted, and an empty reason is replaced by a general one.
void redaction_error(Error* error, const std::string& reason) {
  if (error)
    *error = Error(12, reason.empty() ? "pdf: the redaction was refused." : reason,
                   "Nothing was removed \xE2\x80\x94 the document is unchanged.", std::string());
}

// Lets a command refuse in one return statement. T appears only in the return type, so each caller
// has to name it.
template <typename T>
std::optional<T> redaction_refused(Error* error, const std::string& reason) {
  redaction_error(error, reason);
  return std::nullopt;
}

// Copies the engine's counts into the public summary. The text comes from r.summary(), so for a
// command over several pages it is built from the added-up totals, not from one page.
RedactionSummary summary_of(const pdfm::RedactResult& r) {
  RedactionSummary s;
  s.boxes = r.boxes;
  s.glyphsRemoved = r.glyphs;
  s.textOperatorsRewritten = r.ops_rewritten;
  s.textOperatorsDropped = r.ops_dropped;
  s.pathsRemoved = r.paths;
  s.imagesRemoved = r.images;
  s.inlineImagesRemoved = r.inline_images;
  s.formXObjectsRemoved = r.forms;
  s.annotationsRemoved = r.annotations;
  s.pathsKept = r.paths_kept;
  s.annotationsKept = r.annotations_kept;
  s.shadingsKept = r.shadings_kept;
  s.summary = r.summary();
  s.notes = r.notes;
  return s;
}

// Takes back the `count` steps this command committed (so far) and forgets the redo tail they
// leave, so no half-done command can be redone.
void roll_back(pdfm::Doc& doc, int count) {
  pdfm::Journal& journal = doc.journal();
  // Undo works from the newest step back, so `count` must be exactly the steps committed since the
  // command began; a larger number would go on into the user's earlier edits. The loop ends early
  // when the journal has nothing more it can undo.
  for (int i = 0; i < count; ++i) {
    std::string label;
    if (!journal.undo(doc, &label)) break;
  }
  journal.drop_redo();
}

// Runs one engine step per page, in order, each committing its own journal step. On the first
// refusal the steps already committed are taken back, `reason` gets the refusal and no page
// counts. Caller holds the document mutex.
template <typename Step>
int run_each_page(pdfm::Doc& doc, std::size_t pages, std::string* reason, Step step) {
  int count = 0;
  for (std::size_t i = 0; i < pages; ++i) {
    std::string error;
    bool ok = false;
    // An exception is turned into an ordinary refusal. If it escaped from here, the steps of the
    // earlier pages would stay committed with nothing to take them back.
    try {
      ok = step(i, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!ok) {
      *reason = error;
      // The failing page is not in `count`: a refusal on the third page (i = 2) undoes two steps.
      // This relies on a refused step having committed nothing itself.
      roll_back(doc, count);
      return 0;
    }
    ++count;
  }
  // The result is all or nothing: either `pages` or 0. With no pages at all it is also 0, but
  // `reason` stays untouched, which is how callers tell "nothing to do" from a refusal.
  return count;
}

// Folds the command's steps into one labelled step when there are several.
void fold_steps(pdfm::Doc& doc, int count, const char* label) {
  // Must run under the same lock as the steps, before anything else can commit, because merge_last
  // takes the newest `count` steps whoever made them.
  if (count > 1) doc.journal().merge_last(std::size_t(count), label);
}

// The page records a command works on: every placement's for a negative position, else the one
// at it; false for a position past the placements.
bool command_pages(const std::vector<pdfp::PagePlacement>& placements, std::int64_t position,
                   std::vector<int>* records) {
  if (position < 0) {
    for (const pdfp::PagePlacement& p : placements) records->push_back(p.page);
    return true;
  }
  // The negative case has already returned, so the cast cannot wrap. On false, `records` is left
  // as it was.
  if (std::uint64_t(position) >= placements.size()) return false;
  records->push_back(placements[std::size_t(position)].page);
  return true;
}

// One selected page: its record and its glyph boxes in PDF page space.
struct SelectedPage {
  // A placeholder until selection_boxes fills in the record.
  int record = -1;
  std::vector<svgscene::Rect> boxes;
};

}  // namespace

// The canvas rectangle as a box in the page's PDF space; the refusal otherwise. Caller holds
// the document mutex.
static std::string canvas_box(const Document& d, const Rect& rect, std::int64_t page, svgscene::Rect* box,
                              int* record) {
  // `page` is a position among the placements, while `record` is the page number the engine wants.
  // An empty return string means success, and `box` and `record` are written only then.
  if (page < 0 || std::uint64_t(page) >= d.pagePlacements.size()) return "no such page";
  // All four corners are converted because a rotated or flipped placement changes which corner is
  // lowest or leftmost. If they land on (10,90), (60,90), (60,40) and (10,40), the box becomes
  // 10,40 to 60,90.
  const double xs[4] = {rect.x, rect.x + rect.width, rect.x + rect.width, rect.x};
  const double ys[4] = {rect.y, rect.y, rect.y + rect.height, rect.y + rect.height};
  svgscene::Rect out{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    double px = 0, py = 0;
    if (!d.canvasToPage(page, xs[i], ys[i], &px, &py)) return "the page's placement matrix is not invertible";
    if (i == 0) {
      // The first corner seeds the box. Growing from the zero rectangle instead would stretch
      // every box to the page origin.
      out = svgscene::Rect{px, py, px, py};
    } else {
      out.x0 = std::min(out.x0, px);
      out.y0 = std::min(out.y0, py);
      out.x1 = std::max(out.x1, px);
      out.y1 = std::max(out.y1, py);
    }
  }
  *box = out;
  *record = d.pagePlacements[std::size_t(page)].page;
  return {};
}

// The selection's pages with their glyph boxes; false (nothing selected) when the selection
// names no glyph. Takes the document mutex for the boxes.
static bool selection_boxes(Document& d, std::vector<SelectedPage>* pages) {
  const std::int64_t first = d.selectionStartPage(), last = d.selectionEndPage();
  // A negative first page or a reversed span counts as no selection.
  if (first < 0 || last < first) return false;
  std::vector<std::pair<std::int64_t, Range>> ranges;
  for (std::int64_t p = first; p <= last; ++p) {
    const Range r = d.selectionRangeOnPage(p);
    // Pages inside the span with an empty range are left out here, before the mutex is taken.
    if (r.count > 0) ranges.emplace_back(p, r);
  }
  if (ranges.empty()) return false;
  std::lock_guard lock(d.mutex());
  for (const auto& [position, range] : ranges) {
    // The ranges were read without the lock held here, so each position is checked against the
    // placements again. A page that is gone or has no glyphs is skipped and does not fail the
    // command.
    if (position < 0 || std::uint64_t(position) >= d.pagePlacements.size()) continue;
    const PageTextModel* model = d.glyphTable(int(position));
    if (!model || model->glyphs.empty()) continue;
    SelectedPage page;
    page.record = d.pagePlacements[std::size_t(position)].page;
    // The range is clipped to the glyph table. With start 8, count 10 and 12 glyphs, `end` is 12
    // and glyphs 8 to 11 are taken.
    const std::size_t end = std::min<std::size_t>(model->glyphs.size(), std::size_t(range.start + range.count));
    for (std::size_t g = std::size_t(std::max<std::int64_t>(range.start, 0)); g < end; ++g) {
      const auto b = model->glyphs[g].pageBox();
      // The glyph's corners may come in either order, so they are sorted before the size test
      // below, which would otherwise drop a flipped box as empty.
      const svgscene::Rect box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
      if (box.x1 - box.x0 > 0 && box.y1 - box.y0 > 0) page.boxes.push_back(box);
    }
    // Every page handed on has at least one box, so the engine is never asked to work on an empty
    // list.
    if (!page.boxes.empty()) pages->push_back(std::move(page));
  }
  // True even if no page yielded a box. The caller then runs over zero pages and gets a count of
  // 0.
  return true;
}

std::optional<RedactionMarkResult> Document::markAreaForRedaction(const Rect& rect, std::int64_t page, Error* error) {
  if (!pdfDoc || !documentMutex) return redaction_refused<RedactionMarkResult>(error, "no open document");
  pdfm::MarkupResult r;
  int record = -1;
  {
    // The lock covers the conversion and the engine call together, so the record found is still
    // the right one when it is marked. It is released before finishPageOperation.
    std::lock_guard lock(*documentMutex);
    svgscene::Rect box;
    const std::string bad = canvas_box(*this, rect, page, &box, &record);
    if (!bad.empty()) return redaction_refused<RedactionMarkResult>(error, bad);
    try {
      r = pdfm::mark_for_redaction(*pdfDoc, record, {box}, 0, 0, 0, std::string());
    } catch (const std::exception& e) {
      // Starting from a fresh result drops anything half filled in; the test below depends on its
      // `ok` being false by default.
      r = pdfm::MarkupResult();
      r.error = e.what();
    }
  }
  if (!r.ok) {
    log_line(string_printf("PDF CO-1203: mark refused \xE2\x80\x94 %s", r.error.c_str()));
    return redaction_refused<RedactionMarkResult>(error, r.error);
  }
  finishPageOperation(true, std::string(), r.label, {record});
  return RedactionMarkResult{r.object_number, page, 1};
}

std::optional<RedactionMarkResult> Document::markSelectedTextForRedaction(Error* error) {
  if (!pdfDoc || !documentMutex) return redaction_refused<RedactionMarkResult>(error, "no open document");
  std::vector<SelectedPage> pages;
  // Has to come before the lock below, since selection_boxes takes the document mutex itself.
  if (!selection_boxes(*this, &pages)) return redaction_refused<RedactionMarkResult>(error, "no text is selected");
  std::string reason;
  std::vector<int> touched;
  int count = 0;
  {
    std::lock_guard lock(*documentMutex);
    count = run_each_page(*pdfDoc, pages.size(), &reason, [&](std::size_t i, std::string* why) {
      const pdfm::MarkupResult r =
          pdfm::mark_for_redaction(*pdfDoc, pages[i].record, pages[i].boxes, 0, 0, 0, std::string());
      *why = r.error;
      return r.ok;
    });
    // A positive count means every page succeeded, so all the records were touched; after a
    // rollback the list stays empty.
    for (std::size_t i = 0; count > 0 && i < pages.size(); ++i) touched.push_back(pages[i].record);
    fold_steps(*pdfDoc, count, kMarkLabel);
  }
  if (count == 0) {
    if (reason.empty()) reason = "pdf: no text is selected";
    log_line(string_printf("PDF CO-1203: mark refused \xE2\x80\x94 %s", reason.c_str()));
    return redaction_refused<RedactionMarkResult>(error, reason);
  }
  finishPageOperation(true, std::string(), kMarkLabel, touched);
  // Several pages have no single object number or position, so both are -1. The count is one mark
  // per page, however many boxes that mark holds.
  return RedactionMarkResult{-1, -1, count};
}

std::optional<RedactionSummary> Document::applyRedactions(std::int64_t page, Error* error) {
  if (!pdfDoc || !documentMutex) return redaction_refused<RedactionSummary>(error, "no open document");
  pdfm::RedactResult total;
  std::string reason;
  std::vector<int> touched;
  int count = 0;
  {
    std::lock_guard lock(*documentMutex);
    std::vector<int> records;
    if (!command_pages(pagePlacements, page, &records)) return redaction_refused<RedactionSummary>(error, "no such page");
    std::vector<int> marked;
    // Pages without marks are filtered out first. Passing them to the engine could turn a plain
    // unmarked page into a refusal that rolls back the whole command.
    for (int record : records)
      if (!pdfm::redactmark(*pdfDoc, record).empty()) marked.push_back(record);
    count = run_each_page(*pdfDoc, marked.size(), &reason, [&](std::size_t i, std::string* why) {
      const pdfm::RedactResult r = pdfm::apply_redaction_marks(*pdfDoc, marked[i]);
      *why = r.error;
      // Totals grow as pages succeed and are not reduced by a rollback. That does no harm, because
      // a count of 0 returns below without using them.
      if (r.ok) total.add(r);
      return r.ok != 0;
    });
    if (count > 0) touched = marked;
    fold_steps(*pdfDoc, count, kApplyLabel);
  }
  if (count == 0) {
    if (reason.empty()) reason = "pdf: there are no redaction marks to apply";
    log_line(string_printf("PDF CO-1203: apply refused \xE2\x80\x94 %s", reason.c_str()));
    return redaction_refused<RedactionSummary>(error, reason);
  }
  // The text under the boxes is gone: glyph tables and the selection must not outlive it.
  invalidateCaches();
  finishPageOperation(true, std::string(), kApplyLabel, touched);
  return summary_of(total);
}

// Unlike the other commands this one keeps what succeeded: a mark that cannot be removed is logged
// and skipped. The return value counts marks, not pages, and is 0 for a bad position or no open
// document.
std::int64_t Document::removeRedactionMarks(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return 0;
  std::vector<int> touched;
  int removed = 0;
  {
    std::lock_guard lock(*documentMutex);
    std::vector<int> records;
    if (!command_pages(pagePlacements, page, &records)) return 0;
    for (int record : records) {
      bool any = false;
      for (const pdfm::RedactMark& mark : pdfm::redactmark(*pdfDoc, record)) {
        std::string why;
        bool ok = false;
        try {
          ok = pdfm::remove_redaction_mark(*pdfDoc, record, mark, &why);
        } catch (const std::exception& e) {
          why = e.what();
        }
        if (!ok) {
          log_line(string_printf("PDF CO-1203: could not remove a mark \xE2\x80\x94 %s", why.c_str()));
          continue;
        }
        // Each removal counts as one journal step, since fold_steps merges this many. Pages with
        // 2, 0 and 1 removable marks give 3 steps folded into one, and two touched records.
        ++removed;
        any = true;
      }
      if (any) touched.push_back(record);
    }
    fold_steps(*pdfDoc, removed, kRemoveMarksLabel);
  }
  if (removed > 0) {
    finishPageOperation(true, std::string(), kRemoveMarksLabel, touched);
  }
  return removed;
}

// Redacts at once, with no mark in between, but finds its box just as markAreaForRedaction does.
// The engine call makes a single step, so nothing is folded and its own label is used.
std::optional<RedactionSummary> Document::redactArea(const Rect& rect, std::int64_t page, double red, double green,
                                                     double blue, Error* error) {
  if (!pdfDoc || !documentMutex) return redaction_refused<RedactionSummary>(error, "no open document");
  pdfm::RedactResult r;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    svgscene::Rect box;
    const std::string bad = canvas_box(*this, rect, page, &box, &record);
    if (!bad.empty()) return redaction_refused<RedactionSummary>(error, bad);
    try {
      r = pdfm::redact_box(*pdfDoc, record, box, red, green, blue);
    } catch (const std::exception& e) {
      r = pdfm::RedactResult();
      r.error = e.what();
    }
  }
  if (!r.ok) {
    log_line(string_printf("PDF CO-961: redaction refused \xE2\x80\x94 %s", r.error.c_str()));
    return redaction_refused<RedactionSummary>(error, r.error);
  }
  // The glyph tables still describe the removed text, so they are dropped before the operation is
  // finished.
  invalidateCaches();
  finishPageOperation(true, std::string(), r.label, {record});
  return summary_of(r);
}

std::optional<RedactionSummary> Document::redactSelectedText(double red, double green, double blue, Error* error) {
  if (!pdfDoc || !documentMutex) return redaction_refused<RedactionSummary>(error, "no open document");
  std::vector<SelectedPage> pages;
  if (!selection_boxes(*this, &pages)) return redaction_refused<RedactionSummary>(error, "no text is selected");
  pdfm::RedactResult total;
  std::string reason;
  std::vector<int> touched;
  int count = 0;
  {
    std::lock_guard lock(*documentMutex);
    count = run_each_page(*pdfDoc, pages.size(), &reason, [&](std::size_t i, std::string* why) {
      const pdfm::RedactResult r = pdfm::redact(*pdfDoc, pages[i].record, pages[i].boxes, red, green, blue);
      *why = r.error;
      // Only successful pages are added, and the sum is reported only if all of them succeed.
      if (r.ok) total.add(r);
      return r.ok != 0;
    });
    for (std::size_t i = 0; count > 0 && i < pages.size(); ++i) touched.push_back(pages[i].record);
    fold_steps(*pdfDoc, count, kRedactLabel);
  }
  if (count == 0) {
    log_line(string_printf("PDF CO-961: redaction refused \xE2\x80\x94 %s", reason.c_str()));
    return redaction_refused<RedactionSummary>(error, reason);
  }
  invalidateCaches();
  finishPageOperation(true, std::string(), kRedactLabel, touched);
  return summary_of(total);
}

std::int64_t Document::redactionMarkCount() {
  if (!pdfDoc || !documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  // Reading every page's annotations: counted again only when the document changed.
  if (redactionMarkCountCache < 0 || !(redactionMarkCountKey == countKey())) {
    std::int64_t count = 0;
    for (const pdfp::PagePlacement& p : pagePlacements)
      if (const PageFacts* facts = pageMarkFacts(p.page)) count += facts->redactionMarks;
    redactionMarkCountCache = count;
    redactionMarkCountKey = countKey();
  }
  return redactionMarkCountCache;
}

bool Document::pageCanBeRedacted(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  // Checked under the lock, so the placement list cannot shrink between the test and the lookup. A
  // bad position answers false.
  if (page < 0 || std::uint64_t(page) >= pagePlacements.size()) return false;
  return pdfm::page_can_be_redacted(*pdfDoc, pagePlacements[std::size_t(page)].page, nullptr);
}

}  // namespace velo
