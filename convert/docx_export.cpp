// Word export as a document job: the document mutex held one page at a time, each page's XML
// written into the file before the next is read, progress and the result handed to the
// user-interface thread.
#include <algorithm>
#include <limits>

#include "convert/docx.h"
#include "document/document.h"
#include "foundation/allocator.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/doc.h"

namespace velo {
namespace {

DocxResult docx_refusal(const std::string& message) {
  DocxResult r;
  r.error = message;
  return r;
}

// a - b + 1 without overflow, held to int64's range.
std::int64_t docx_span(std::int64_t first, std::int64_t last) {
  std::int64_t span = 0;
  if (__builtin_sub_overflow(last, first, &span) || span == std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  return span + 1;
}

// A step for the user-interface thread that does nothing once the document that started the
// job has been closed: the callbacks belong to whoever held that document.
void docx_post(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> step) {
  veloui::post_to_main_thread([alive, step = std::move(step)] {
    if (alive->load(std::memory_order_acquire)) step();
  });
}

// A page the export parsed only for itself is unparsed again once written, as a trim would
// unload it: the parse cache's budget is for the pages the user works on, and a walk over every
// page would otherwise fill it with pages nobody shows and push those out.
void docx_let_go_of_page(pdfm::Doc& doc, int record) {
  if (record < 0 || std::size_t(record) >= doc.model.pages.size()) return;
  pdfm::PageRec& r = doc.page(record);
  // Whether the handle is null is asked without resolving it: a page dictionary resolved here
  // would stay with the document's QPDF.
  if (!r.parsed || r.content_edited || r.added_since_open || !r.handle.isInitialized() ||
      (!r.handle.isIndirect() && QPDFObjectHandle(r.handle).isNull()))
    return;
  r.content = pdfc::ContentList();
  r.parsed = false;
  ++doc.trim_generation;
}

}  // namespace

void Document::exportDocxToURL(const std::string& destination, Range range, bool detectHeadings,
                               const std::function<void(std::int64_t, std::int64_t)>& progress,
                               const std::function<void(const DocxResult&)>& done) {
  if (!done) return;
  // Without the mutex: the engine document is replaced only on this thread, and a document
  // that never opened has no mutex.
  if (!engineDocument()) return done(docx_refusal("no document"));
  if (destination.empty()) return done(docx_refusal("the destination is not a file URL"));
  const std::int64_t pages = std::int64_t(pageCount());
  if (pages <= 0) return done(docx_refusal("the document has no page"));

  std::int64_t first = std::min(range.start == 0 ? 1 : range.start, pages);
  std::int64_t last = pages;
  if (range.count != 0) {
    std::int64_t end = 0;
    if (__builtin_add_overflow(range.start, range.count - 1, &end))
      end = range.count > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    last = std::min(end, pages);
  }
  last = std::max(last, first);
  startWorker([this, destination, first, last, detectHeadings, progress, done, alive = jobsAlive] {
    exportDocxWorker(destination, first, last, detectHeadings, progress, done, alive);
  });
}

void Document::exportDocxWorker(const std::string& destination, std::int64_t first, std::int64_t last,
                                bool detectHeadings, const std::function<void(std::int64_t, std::int64_t)>& progress,
                                const std::function<void(const DocxResult&)>& done,
                                const std::shared_ptr<std::atomic<bool>>& alive) {
  DocxWriter writer;
  writer.detectHeadings = detectHeadings;
  const std::int64_t total = docx_span(first, last);
  std::int64_t written = 0;
  std::size_t held_peak = 0;
  const auto write_pages = [&](DocxPackageStream& stream) {
    // Positions before the first page name no page: they are neither written nor counted.
    for (std::int64_t p = std::max<std::int64_t>(first, 1); p <= last; ++p) {
      if (stopping.load(std::memory_order_acquire)) break;
      {
        std::lock_guard<std::mutex> lock(mutex());
        pdfm::Doc* doc = engineDocument();
        if (!doc) break;
        const std::vector<std::int32_t>& order = doc->model.page_order;
        if (std::uint64_t(p - 1) >= order.size() || order[std::size_t(p - 1)] < 0) continue;
        const int record = order[std::size_t(p - 1)];
        const bool was_parsed = std::size_t(record) < doc->model.pages.size() && doc->page(record).parsed;
        // Every page is read once: what its reading resolves is not kept with the document.
        const pdfm::WalkRead walking(*doc);
        docx_write_page(writer, *doc, record);
        if (!was_parsed) docx_let_go_of_page(*doc, record);
        trimParsedPages();
      }
      ++written;
      if (progress) docx_post(alive, [progress, written, total] { progress(written, total); });
      // Into the file without the document's mutex; the page's XML is let go of.
      const bool taken = stream.append(writer.body);
      writer.body.clear();
      if (!taken) break;
    }
    const bool ok = stream.finish(writer);
    held_peak = stream.heldPeak();
    {
      std::lock_guard<std::mutex> lock(mutex());
      if (const pdfm::Doc* doc = engineDocument()) doc->end_walk_reads();
    }
    // What the pages' reads took is free now: handed back, so that the process's resident
    // memory comes back to the document's own.
    trim_heaps_aside();
    return ok;
  };
  bool filled = false;
  bool ok = write_file_by(
      [&](int fd) {
        filled = true;
        DocxPackageStream stream(fd);
        return write_pages(stream);
      },
      destination, &writer.stats);
  if (!filled) {
    // The file could not be made: the pages are still read, so that the counts describe the
    // package that was not saved.
    const std::string why = writer.stats.error;
    DocxPackageStream counted(-1);
    write_pages(counted);
    writer.stats.error = why;
    ok = false;
  }
  writer.stats.heldPeak = std::int64_t(held_peak);
  DocxResult result;
  result.ok = ok;
  result.pages = writer.stats.pages;
  result.paragraphs = writer.stats.paragraphs;
  result.words = writer.stats.words;
  result.headings = writer.stats.headings;
  result.glyphsWithoutText = writer.stats.glyphsWithoutText;
  result.images = writer.stats.images;
  result.emptyPages = writer.stats.emptyPages;
  result.bytes = writer.stats.bytes;
  result.heldPeak = writer.stats.heldPeak;
  if (!ok) result.error = writer.stats.error.empty() ? "the .docx could not be written" : writer.stats.error;
  docx_post(alive, [done, result] { done(result); });
}

}  // namespace velo
