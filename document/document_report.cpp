// The facade's reports on the open document: signatures and the document report, read under the
// document mutex from the document as edited.
#include <atomic>
#include <functional>
#include <optional>
#include <limits>
#include <mutex>

#include <cstdio>

#include "document/document.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "foundation/allocator.h"
#include "document/doc_report.h"

namespace velo {

namespace {

std::int64_t generation_key(std::uint64_t edits) {
  return std::int64_t(edits & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

std::string Document::signaturesJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard lock(*documentMutex);
  return currentSignaturesJSON();
}

std::string Document::currentSignaturesJSON() {
  if (signaturesRead && signaturesRead->serial == pdfDoc->serial && signaturesRead->generation == pdfDoc->edit_generation())
    return signaturesRead->json;
  signaturesRead.reset();
  return pdfd::signatures_json(pdfd::read_signatures(*pdfDoc));
}

std::string Document::signaturesJSONLettingLockersIn(std::int64_t* generation) {
  const auto key_of = generation_key;
  if (generation) *generation = -1;
  if (!pdfDoc || !documentMutex) return "{}";
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  // Never held throughout: the walk reads the form's fields, no page's parsed content, so only an
  // edit let in starts it over.
  for (;;) {
    if (!pdfDoc) return "{}";
    const std::uint64_t edits = pdfDoc->edit_generation();
    if (signaturesRead && signaturesRead->serial == pdfDoc->serial && signaturesRead->generation == edits) {
      if (generation) *generation = key_of(edits);
      return signaturesRead->json;
    }
    bool overtaken = false, stopped = false;
    const std::function<bool()> step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    const pdfd::Signatures read = pdfd::read_signatures(*pdfDoc, step_aside, &stopped);
    if (stopped || overtaken) continue;
    std::string json = pdfd::signatures_json(read);
    signaturesRead = SignaturesAsRead{pdfDoc->serial, edits, json};
    if (generation) *generation = key_of(edits);
    return json;
  }
}

namespace {

std::mutex& signature_walk_hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& signature_walk_hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void Document::setSignatureWalkHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(signature_walk_hook_mutex());
  signature_walk_hook() = std::move(hook);
}

void Document::readSignatures(ReadModel& model, const std::atomic<bool>* give_up) {
  if (!model.doc) return;
  try {
    std::function<void()> hook;
    if (give_up) {
      std::lock_guard<std::mutex> lock(signature_walk_hook_mutex());
      hook = signature_walk_hook();
    }
    const auto safe_point = [give_up, &hook] {
      if (hook) hook();
      return !give_up->load(std::memory_order_acquire);
    };
    bool stopped = false;
    const pdfd::Signatures read =
        give_up ? pdfd::read_signatures(*model.doc, safe_point, &stopped) : pdfd::read_signatures(*model.doc);
    if (stopped) {
      model.signatures.reset();
      return;
    }
    model.signatures = SignaturesAsRead{model.doc->serial, model.doc->edit_generation(), pdfd::signatures_json(read)};
  } catch (...) {
    // Made again, with the document's own errors, when it is asked for.
    model.signatures.reset();
  }
}

bool Document::signaturesWorthReadingAhead(ReadModel& model) {
  if (!model.doc) return false;
  try {
    return pdfd::signatures_worth_reading_ahead(*model.doc);
  } catch (...) {
    return false;
  }
}

std::string Document::documentInfoJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::string out;
  {
    std::lock_guard lock(*documentMutex);
    if (!infoReport_) infoReport_ = std::make_unique<pdfd::ReportPageCache>();
    pdfd::ReportPageCache* cache = infoReportInUse_ ? nullptr : infoReport_.get();
    out = pdfd::report_json(pdfd::build_report(*pdfDoc, -1, {}, nullptr, cache));
    pdfDoc->end_walk_reads();
  }
  velo::trim_heaps_aside();
  return out;
}

std::int64_t Document::infoPagesRead() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return infoReport_ ? infoReport_->pages_read : 0;
}

std::size_t Document::infoReportBytes() {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  return infoReport_ ? infoReport_->pages.page_bytes() + infoReport_->pages.sets().bytes() : 0;
}

std::optional<std::string> Document::documentInfoJSONLettingLockersIn(const std::atomic<bool>& stop,
                                                                     std::int64_t* generation) {
  if (generation) *generation = -1;
  if (!pdfDoc || !documentMutex) return std::string("{}");
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  for (;;) {
    if (stop.load()) return std::nullopt;
    if (!pdfDoc) return std::string("{}");
    const std::uint64_t edits = pdfDoc->edit_generation();
    bool overtaken = false, stopped = false;
    std::function<bool()> aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    const std::function<bool()> step_aside = [&stop, aside = std::move(aside)] { return !stop.load() && aside(); };
    // A page of tens of thousands of links would be read by QPDF in one piece by the page walk.
    if (!readEveryPageLettingGo(lock, step_aside)) {
      if (stop.load()) return std::nullopt;
      continue;
    }
    if (!infoReport_) infoReport_ = std::make_unique<pdfd::ReportPageCache>();
    // The lock is let go within the walk: a report made meanwhile must not change what this one
    // counts from.
    pdfd::ReportPageCache* cache = infoReportInUse_ ? nullptr : infoReport_.get();
    if (cache) infoReportInUse_ = true;
    const std::int64_t began = perf_begin();
    const std::int64_t read = cache ? cache->pages_read : 0;
    pdfd::DocReport report;
    try {
      report = pdfd::build_report(*pdfDoc, -1, step_aside, &stopped, cache);
    } catch (...) {
      if (cache) infoReportInUse_ = false;
      throw;
    }
    if (cache) infoReportInUse_ = false;
    if (cache && !stopped && !overtaken) {
      char detail[limits::kTraceDetailBytes];
      std::snprintf(detail, sizeof detail, "%lld of %zu pages read", static_cast<long long>(cache->pages_read - read),
                    pdfDoc->model.pages.size());
      perf_end(began, "document report (bg)", detail);
    }
    // The pages were read through the walk reader: it goes with the report, and what the reads
    // took, spread over the arenas of the threads that read, is handed back.
    if (pdfDoc) pdfDoc->end_walk_reads();
    velo::trim_heaps_aside();
    if (stop.load()) return std::nullopt;
    if (stopped || overtaken) continue;
    if (generation) *generation = generation_key(edits);
    return pdfd::report_json(report);
  }
}

}  // namespace velo
