// Typing on the document: a glyph range of one text object replaced by new text (which also
// inserts at a caret and deletes), a new text object added at a canvas point, and consecutive
// typing steps merged into one undo step.
#include <cstdio>
#include <mutex>
#include <tuple>

#include "document/document.h"
#include "document/json_text.h"
#include "edit/objects/text_insert.h"
#include "edit/objects/text_replace.h"
#include "foundation/log.h"
#include "writeback/writeback.h"

namespace velo {

namespace {

bool addressable(const TextGlyph& g) { return g.op >= 0 && g.byte >= 0; }

std::tuple<std::int32_t, std::int32_t, std::int32_t> content_position(const TextGlyph& g) {
  return {g.op, g.element, g.byte};
}

// The editor's reason without the code's name in front of it.
std::string refusal_detail(const pdfw::WbResult& r) {
  const std::string head = std::string(pdfw::refusal_name(r.code)) + ": ";
  return r.message.compare(0, head.size(), head) == 0 ? r.message.substr(head.size()) : r.message;
}

const std::string& oid_of_run(const PageTextModel& m, std::uint64_t run) {
  static const std::string kNone;
  return run < m.runs.size() ? m.runs[run].oid : kNone;
}

}  // namespace

EditTarget replace_target_for_range(const PageTextModel& model, std::int64_t start, std::int64_t end,
                                    bool caretAfterPrevious) {
  EditTarget t;
  const std::int64_t n = static_cast<std::int64_t>(model.glyphs.size());
  if (start < 0 || start > end || end > n) return t;
  if (start < end) {
    const TextGlyph& first = model.glyphs[std::size_t(start)];
    const TextGlyph& last = model.glyphs[std::size_t(end - 1)];
    for (std::int64_t k = start; k < end; ++k) {
      const TextGlyph& g = model.glyphs[std::size_t(k)];
      if (g.run != first.run || !addressable(g)) return t;
    }
    if (content_position(last) < content_position(first)) return t;
    t.oid = oid_of_run(model, first.run);
    if (t.oid.empty()) return t;
    t.ok = true;
    t.startOp = first.op;
    t.startElement = first.element;
    t.startByte = first.byte;
    t.endOp = last.op;
    t.endElement = last.element;
    t.endByte = last.byte + 1;
    return t;
  }
  if (n == 0) return t;
  // A caret: before the glyph after it, or after the glyph before it.
  const std::int64_t after = start >= n || (caretAfterPrevious && start > 0) ? 1 : 0;
  const TextGlyph& g = model.glyphs[std::size_t(start - after)];
  if (!addressable(g)) return t;
  t.oid = oid_of_run(model, g.run);
  if (t.oid.empty()) return t;
  t.ok = true;
  t.startOp = g.op;
  t.startElement = g.element;
  t.startByte = g.byte + std::int32_t(after);
  t.endByte = t.startByte;
  return t;
}

int Document::replaceSelectedText(std::int64_t page, Range range, const std::string& text, std::string* refusal,
                                  std::string* missing, std::string* detail) {
  if (refusal) refusal->clear();
  if (missing) missing->clear();
  if (detail) detail->clear();
  if (!pdfDoc || !documentMutex) return 0;
  EditTarget target;
  int page_id = -1;
  {
    std::lock_guard lock(*documentMutex);
    if (page < 0 || std::size_t(page) >= pagePlacements.size()) return 0;
    page_id = pagePlacements[std::size_t(page)].page;
    const PageTextModel* m = glyphTable(int(page));
    if (!m || m->glyphs.empty() || range.start < 0 || range.count < 0 ||
        range.start + range.count > static_cast<std::int64_t>(m->glyphs.size()))
      return 0;
    target = replace_target_for_range(*m, range.start, range.start + range.count, caretAfterPrevious);
  }
  if (!target.ok) {
    if (refusal) *refusal = "selection-not-editable";
    return 2;
  }
  // Only an empty range with no text changes nothing: a span whose first and last glyph sit at
  // the same byte of different strings (across TJ elements or operators) is still a span.
  if (text.empty() && range.count == 0) return 0;

  pdfw::TextReplace request;
  request.show_op = target.startOp;
  request.element = target.startElement;
  request.byte_begin = target.startByte;
  request.byte_end = target.endByte;
  request.end_op = target.endOp;
  request.end_element = target.endElement;
  request.text = text;
  pdfw::WbResult result;
  {
    PerfScope scope("text commit: replace_text");
    std::snprintf(scope.text, sizeof scope.text, "page %lld, %zu byte", static_cast<long long>(page), text.size());
    std::lock_guard lock(*documentMutex);
    result = pdfw::replace_text(*pdfDoc, page_id, target.oid, request);
  }
  if (!result.ok) {
    const char* name = pdfw::refusal_name(result.code);
    if (refusal) *refusal = name;
    if (missing) *missing = codepoint_in_message(result.message).value_or(std::string());
    if (detail) *detail = refusal_detail(result);
    log_line(string_printf("[pdf] replace_text refused: %s — %s", name, result.message.c_str()));
    return 2;
  }

  std::string label = result.label;
  {
    std::lock_guard lock(*documentMutex);
    pdfm::Journal& journal = pdfDoc->journal();
    // Typing folds into the step before only when that is the step the previous replacement
    // left: after an undo or any other edit the keystroke stands alone.
    if (mergeTyping && journal.cursor > 1 && typingStep != 0 &&
        journal.steps[std::size_t(journal.cursor) - 2].serial == typingStep) {
      const std::string merged = mergeLabel.empty() ? label : mergeLabel;
      if (journal.merge_last(2, merged)) label = merged;
    }
    typingStep = journal.cursor > 0 ? journal.steps[std::size_t(journal.cursor) - 1].serial : 0;
  }
  if (writeBack) {
    PerfScope scope("text commit: wb reconcile");
    reconcileLastStep();
  }
  {
    PerfScope scope("text commit: invalidate + reproject");
    invalidateCaches();
  }
  if (onModelChanged) {
    PerfScope scope("text commit: host resync (onModelChanged)");
    notifyModelChanged(label, false);
  }
  return 1;
}

int Document::insertTextOnPage(std::int64_t page, double x, double y, const std::string& text, double size,
                               std::string* refusal, std::string* missing, std::string* detail) {
  if (refusal) refusal->clear();
  if (missing) missing->clear();
  if (detail) detail->clear();
  if (!pdfDoc || !documentMutex || text.empty()) return 0;
  pdfw::WbResult result;
  {
    std::lock_guard lock(*documentMutex);
    double ux = 0, uy = 0;
    if (!canvasToPage(page, x, y, &ux, &uy)) return 0;
    pdfw::InsertTextSpec spec;
    spec.text = text;
    spec.size = size;
    spec.color.family = colr::SpecFamily::Gray;
    spec.color.comps = {0};
    spec.origin = {ux, uy};
    result = pdfw::insert_text_object(*pdfDoc, pagePlacements[std::size_t(page)].page, spec);
  }
  if (!result.ok) {
    if (refusal) *refusal = pdfw::refusal_name(result.code);
    if (missing) *missing = codepoint_in_message(result.message).value_or(std::string());
    if (detail) *detail = refusal_detail(result);
    return 2;
  }
  if (writeBack) reconcileLastStep();
  invalidateCaches();
  if (onModelChanged) notifyModelChanged(result.label, false);
  return 1;
}

void Document::reconcileLastStep() {
  // Only this thread commits, so the step stays put while the write-back re-projects the pages
  // it touched (taking the mutex itself).
  const pdfm::JournalStep* step = nullptr;
  {
    std::lock_guard lock(*documentMutex);
    step = &pdfDoc->journal().undo_step();
  }
  writeBack->reconcile_step(*step);
}

bool Document::mergeUndoSteps(std::int64_t count, const std::string& label) {
  if (!pdfDoc || !documentMutex || count < 1) return false;
  std::lock_guard lock(*documentMutex);
  pdfm::Journal& journal = pdfDoc->journal();
  // A merge regroups steps and touches no object, so shadows that described the PDF before it
  // still do. Left at the old generation, they would make the write-back refuse the next
  // gesture as planned against an older PDF.
  const bool current = writeBack && writeBack->shadow_generation == pdfDoc->edit_generation();
  if (journal.cursor < count) return false;
  // The merged step changed annotations alone when each of its steps did, on all their pages.
  std::vector<int> annotationPages;
  bool annotationsOnly = true;
  for (std::int64_t k = journal.cursor - count; k < journal.cursor && annotationsOnly; ++k) {
    const auto it = annotationSteps.find(journal.steps[std::size_t(k)].serial);
    annotationsOnly = it != annotationSteps.end();
    if (annotationsOnly) annotationPages.insert(annotationPages.end(), it->second.begin(), it->second.end());
  }
  if (!journal.merge_last(std::size_t(count), label)) return false;
  const std::uint64_t merged = journal.steps[std::size_t(journal.cursor) - 1].serial;
  if (annotationsOnly) annotationSteps[merged] = std::move(annotationPages);
  else annotationSteps.erase(merged);
  if (current) writeBack->shadow_generation = pdfDoc->edit_generation();
  publishJournalState();
  return true;
}

}  // namespace velo
