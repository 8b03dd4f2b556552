// Text recognition through the document: a job that gives scanned pages an invisible text layer
// page by page, holding the document only while it inspects, rasterises or writes a page, and
// reports through the main-thread queue.
#include <algorithm>
#include <memory>

#include "document/document.h"
#include "document/job_steps.h"
#include "edit/redact-ocr/ocr_layer.h"
#include "edit/redact-ocr/ocr_recognize.h"
#include "foundation/main_thread_queue.h"

namespace velo {
namespace {

using OcrProgress = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;
using OcrDone = std::function<void(const OcrResult&)>;

constexpr int kSteppingAsideInspections = 3;

OcrResult ocr_refusal(const std::string& message) {
  OcrResult r;
  r.error = message;
  return r;
}

// Queues a step for the user-interface thread that runs only while the document that started
// the job is open: closing it revokes the token.
void ocr_post(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> step) {
  veloui::post_to_main_thread([alive, step = std::move(step)] {
    if (alive->load(std::memory_order_acquire)) step();
  });
}

// The closing step, on the user-interface thread: the written pages are rebuilt and the host
// told before `done` hears the result.
void finishRecognition(Document& d, const std::vector<int>& pages, const OcrDone& done, const OcrResult& result) {
  // New text on the pages: their glyph tables are rebuilt on the next query.
  if (!pages.empty()) d.invalidateCaches();
  if (!pages.empty()) d.finishPageOperation(true, std::string(), pdfm::kRecognizeTextLabel, pages);
  done(result);
}

// The job body (see recognizeTextOnPagesFrom).
void recognizeTextWorker(Document& d, std::int64_t first, std::int64_t last, const OcrProgress& progress,
                         const OcrDone& done, const std::shared_ptr<std::atomic<bool>>& alive) {
  OcrResult result;
  std::optional<std::string> firstError;
  std::vector<int> written;
  std::vector<std::uint64_t> serials;  // of the steps the run committed, in order
  std::unique_ptr<ocr::Engine> engine;
  bool engineTried = false;
  const std::int64_t total = last - first + 1;
  int inspections = 0;  // of this page, ended by an edit let in
  auto keep_error = [&firstError](const std::string& message) {
    if (!firstError) firstError = message;
  };
  auto report = [&](std::int64_t p) {
    if (!progress) return;
    const std::int64_t place = p - first + 1, lines = result.linesWritten;
    ocr_post(alive, [progress, place, total, lines] { progress(place, total, lines); });
  };

  for (std::int64_t p = first; p <= last; ++p) {
    if (d.stopping.load(std::memory_order_acquire)) break;
    pdfm::OcrOptions options;
    options.resolution = pdfm::kOcrDefaultResolution;
    options.pixel_budget = pdfm::kOcrDefaultPixelBudget;
    pdfm::PagePlan plan;
    int record = -1;
    {
      d.mutex().lock();
      std::unique_lock<std::mutex> lock(d.mutex(), std::adopt_lock);
      pdfm::Doc* doc = d.engineDocument();
      if (!doc) break;
      const std::vector<std::int32_t>& order = doc->model.page_order;
      if (std::uint64_t(p - 1) >= order.size() || order[std::size_t(p - 1)] < 0) continue;
      record = order[std::size_t(p - 1)];
      std::string reason;
      if (!pdfm::check_pristine_page(*doc, record, &reason)) {
        keep_error(reason);
        continue;
      }
      // The page's text check and raster plan let a waiting locker in between operators; an
      // edit meanwhile makes them again over the new state, and after a few such they hold the
      // document throughout.
      bool overtaken = false;
      std::function<bool()> step_aside;
      if (inspections < kSteppingAsideInspections) {
        // The page's parse, the longest stretch, is made with the document let go.
        if (!Document::parsePageLettingGo(d.link, doc, record, lock, &d.mutex())) {
          ++inspections;
          --p;
          continue;
        }
        step_aside = Document::steppingAsidePoint(d.link, d.mutex(), lock, overtaken);
      }
      int words = 0;
      const bool has_text = pdfm::page_has_text(*doc, record, &words, step_aside);
      if (!overtaken && has_text) {
        inspections = 0;
        ++result.pagesWithText;
        if (result.wordsOnFirstTextPage == 0) result.wordsOnFirstTextPage = words;
        d.trimParsedPages();
        report(p);
        continue;
      }
      const bool planned = !overtaken && pdfm::plan_page_raster(*doc, record, options, &plan, &reason, step_aside);
      if (overtaken) {
        plan = pdfm::PagePlan();
        ++inspections;
        --p;
        continue;
      }
      inspections = 0;
      if (planned) d.trimParsedPages();
      if (!planned) {
        keep_error(reason);
        continue;
      }
    }
    if (!engineTried) {
      engineTried = true;
      std::string ignored;
      engine = pdfm::create_ocr_engine(options, &ignored);
    }
    std::vector<pdfm::OcrLine> lines;
    std::string reason;
    const bool recognised = pdfm::recognize_page(plan, options, &lines, &reason, engine.get());
    plan = pdfm::PagePlan();
    if (!recognised) {
      keep_error(reason);
      continue;
    }
    if (lines.empty()) {
      report(p);
      continue;
    }
    pdfm::OcrLayerResult layer;
    {
      std::lock_guard lock(d.mutex());
      pdfm::Doc* doc = d.engineDocument();
      if (!doc) break;
      layer = pdfm::add_ocr_text_layer(*doc, record, lines);
      if (layer.ok && !layer.label.empty()) serials.push_back(doc->journal().undo_step().serial);
    }
    if (!layer.ok) {
      keep_error(layer.error);
      continue;
    }
    if (layer.lines_written > 0) {
      ++result.pagesWritten;
      written.push_back(record);
    }
    result.linesWritten += layer.lines_written;
    result.linesSkipped += layer.lines_skipped;
    for (const pdfm::OcrLine& line : lines) result.wordsRecognized += pdfm::text_word_count(line.text);
    if (!result.note && !layer.first_skip_reason.empty()) result.note = layer.first_skip_reason;
    report(p);
  }

  if (serials.size() > 1) {
    std::lock_guard lock(d.mutex());
    if (pdfm::Doc* doc = d.engineDocument()) fold_job_steps(doc->journal(), serials, pdfm::kRecognizeTextLabel);
  }
  result.ok = result.pagesWritten > 0 || !firstError;
  if (!result.ok) result.error = firstError;
  if (d.stopping.load(std::memory_order_acquire)) return;
  Document* doc = &d;
  ocr_post(alive, [doc, written = std::move(written), done, result] { finishRecognition(*doc, written, done, result); });
}

}  // namespace

void Document::recognizeTextOnPagesFrom(std::int64_t first, std::int64_t last, const OcrProgress& progress,
                                        const OcrDone& done) {
  if (!done) return;
  // Without the mutex: the engine document is replaced only on this thread.
  if (!engineDocument() || !documentMutex) return done(ocr_refusal("no document"));
  std::int64_t pages = 0;
  {
    std::lock_guard lock(*documentMutex);
    pages = std::int64_t(pdfDoc->model.page_order.size());
  }
  first = std::max<std::int64_t>(first, 1);
  if (last <= 0 || last > pages) last = pages;
  if (first > last || pages == 0) return done(ocr_refusal("no page in range"));
  startWorker([this, first, last, progress, done, alive = jobsAlive] {
    recognizeTextWorker(*this, first, last, progress, done, alive);
  });
}

}  // namespace velo
