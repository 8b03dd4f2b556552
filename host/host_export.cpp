/*
 * Writes the open document out as PDF, page images, page extracts and Word files, and measures
 * what an export setting yields before a file is written. A measurement starts from a byte copy of
 * the document taken on the calling thread; a worker thread re-opens that copy privately,
 * assembles and renders it, and posts the result back through the main-thread queue. A shared
 * generation counter decides which result counts: a new measurement or a cancel raises it, and a
 * job whose token no longer matches ends early or has its result dropped.
 */
#include <cmath>
#include <utility>

#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "convert/docx.h"
#include "convert/page_images.h"
#include "foundation/threads.h"
#include "document/document.h"
#include "edit/save/save_types.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"

namespace veloui {

// What one measurement thread owns.
struct VeloDocumentHost::MeasureJob {
  // The stop flag and generation counter, held by shared pointer so that the worker and a queued
  // result can still read them once the host has let go of its own pointer.
  std::shared_ptr<MeasureShared> shared;
  // The host keeps the same flag beside the thread, so a finished worker can be told from a
  // running one without waiting for it.
  std::shared_ptr<std::atomic<bool>> done_flag;
  std::int32_t token = 0;
  // The job's own copy of the document's bytes: edits made while the worker runs do not reach the
  // measurement.
  std::string baseline;
  pdfm::SaveOptions options;
  std::string settings_text;
  int page = 0;
  MeasureCallback done;
};

// The outcome is handed over on failure too. When only the write fails it still carries the
// assembled bytes and report, but ok is turned to false and the message is the writer's reason.
bool VeloDocumentHost::export_to(const std::string& target, const ExportSettings& settings, AssembleOutcome* out) {
  // An export may be written over the document's own file: a save in progress lands first.
  settle_save_job(true);
  AssembleOutcome outcome = assemble_with(settings);
  if (!outcome.ok) {
    if (out) *out = std::move(outcome);
    return false;
  }
  struct stat written {};
  if (!write_file_atomically(target, outcome.bytes, &outcome.message, &written)) {
    outcome.ok = false;
    if (out) *out = std::move(outcome);
    return false;
  }
  // Over the document's own file: the next save finds what this wrote, not another's change.
  note_written(target, outcome.bytes, written);
  velo::log_line(velo::string_printf("PDF P5: exported %zu bytes to %s (%s)", outcome.bytes.size(),
                                     file_name_of(target).c_str(), outcome.report.c_str()));
  // Moved out last, because the log line above still reads the bytes and the report.
  if (out) *out = std::move(outcome);
  return true;
}

// Keeps the last plain assembly, keyed by the document's structure generation, so repeated
// measurements of an unchanged document assemble it once. Either output may be null; the cache is
// filled all the same.
bool VeloDocumentHost::assembled_bytes_for_measure(std::string* bytes, std::string* error) {
  if (!document) {
    if (error) *error = tr("No document is open.");
    return false;
  }
  const std::int64_t key = doccalls::structure_generation(*document);
  // The key alone is not enough: it could match before anything was assembled, so empty bytes
  // count as no cache.
  if (key == assembled_bytes_key && !assembled_bytes.empty()) {
    if (bytes) *bytes = assembled_bytes;
    return true;
  }
  doccalls::Bytes assembled = doccalls::assemble(*document, pdfm::SaveMode::save, nullptr);
  if (!assembled.ok) {
    if (error) {
      *error = error_text(assembled.error);
      if (error->empty()) *error = tr("The document could not be re-opened for measurement.");
    }
    return false;
  }
  // Bytes and key change together and only after success, so a failed assembly leaves the earlier
  // pair intact.
  assembled_bytes = std::move(assembled.bytes);
  assembled_bytes_key = key;
  if (bytes) *bytes = assembled_bytes;
  return true;
}

// Zero stands both for no document and for a failed assembly. The first call after a structural
// change does the whole assembly on the calling thread.
std::int64_t VeloDocumentHost::export_measure_status() {
  if (!document) return 0;
  // The size is that of the cached bytes: no copy is needed to tell it.
  if (!assembled_bytes_for_measure(nullptr, nullptr)) return 0;
  return std::int64_t(assembled_bytes.size());
}

// False means no worker was started and the callback will not come. True does not promise a
// callback either: a job that is superseded or cancelled ends silently.
bool VeloDocumentHost::export_measure(const ExportSettings& settings, int page, MeasureCallback done) {
  if (!document || !done) return false;
  reap_export_measures();
  auto job = std::make_shared<MeasureJob>();
  if (!assembled_bytes_for_measure(&job->baseline, nullptr)) return false;
  if (!measure_shared) measure_shared = std::make_shared<MeasureShared>();
  job->shared = measure_shared;
  // The addition returns the old value, so one is added to get this job's token. From a counter at
  // 4 the job gets token 5 and the counter stands at 5, which makes a running job with token 4
  // stale.
  job->token = measure_shared->generation.fetch_add(1) + 1;
  CompressionChoice choice;
  job->options = settings_to_save_options(settings, &choice);
  // Made from the choice as applied, after presets and limits, so the text agrees with the options
  // the worker uses.
  job->settings_text = compression_text(choice);
  job->page = page;
  job->done = std::move(done);
  job->done_flag = std::make_shared<std::atomic<bool>>(false);
  // Taken before the next line moves the job into the thread; afterwards the local pointer is
  // empty.
  auto flag = job->done_flag;
  std::thread worker(&VeloDocumentHost::export_measure_worker, std::move(job));
  measure_threads.emplace_back(std::move(worker), std::move(flag));
  return true;
}

// Works from the job alone, not from the host or its live document. Checks between the costly
// steps let a stale job stop early, and each return path sets the done flag, through either
// give_up or deliver.
void VeloDocumentHost::export_measure_worker(std::shared_ptr<MeasureJob> job) {
  velo::name_this_thread("velo-measure");
  const auto current = [&job] { return !job->shared->stop.load() && job->shared->generation.load() == job->token; };
  const auto give_up = [&job] { job->done_flag->store(true); };
  ExportMeasurement result;
  result.settings_text = job->settings_text;
  result.page = job->page;
  const auto deliver = [&job, &result] {
    // The closure copies what it needs because it can run after the worker has ended. The token is
    // tested again there, since the job may be superseded while its result waits in the queue.
    post_to_main_thread([shared = job->shared, token = job->token, measured = result, done = job->done] {
      if (!shared->stop.load() && shared->generation.load() == token && done) done(measured);
    });
    job->done_flag->store(true);
  };
  if (!current()) return give_up();
  velo::Error error;
  std::unique_ptr<velo::Document> privateDoc = velo::Document::initWithBytes(job->baseline, &error);
  if (!privateDoc) {
    result.error = error.message.empty() ? tr("The document could not be re-opened for measurement.") : error.message;
    return deliver();
  }
  if (!current()) return give_up();
  doccalls::Bytes measured = doccalls::assemble(*privateDoc, pdfm::SaveMode::with_options, &job->options);
  if (!measured.ok) {
    result.error = measured.error.message.empty() ? tr("The document could not be assembled.") : measured.error.message;
    return deliver();
  }
  result.bytes = std::move(measured.bytes);
  result.report = measured.facts.report;
  result.image_stats = read_image_stats(result.report);
  if (!current()) return give_up();
  // Both renders use the same resolution so that their pixels can be compared. At 144 dots an
  // inch, a page 612 points wide comes out 1224 pixels wide.
  if (auto png = privateDoc->renderPagePNG(job->page, 144)) result.before_png = std::move(*png);
  if (!current()) return give_up();
  {
    // From here on a failure concerns only the preview: it becomes a note, and the measured bytes
    // and report are still delivered as a success.
    velo::Error reopenError;
    std::unique_ptr<velo::Document> after = velo::Document::initWithBytes(result.bytes, &reopenError);
    if (after) {
      if (auto png = after->renderPagePNG(job->page, 144)) {
        result.after_png = std::move(*png);
      } else {
        result.note = "this page could not be rendered from the new file";
      }
    } else {
      result.note = "the new file could not be re-opened for the preview: " +
                    (reopenError.message.empty() ? std::string("unknown reason") : reopenError.message);
    }
  }
  // A note about the new file takes precedence over this one, as only one note is kept.
  if (result.before_png.empty() && result.note.empty()) {
    result.note = "this page could not be rendered from the current document";
  }
  if (!current()) return give_up();
  if (!result.before_png.empty() && !result.after_png.empty()) {
    if (velo::compare_page_images(result.before_png, result.after_png, &result.mean_difference,
                                  &result.changed_share)) {
      result.compared = true;
    } else if (result.note.empty()) {
      result.note = "the two renders have different sizes \xE2\x80\x94 no comparison was made";
    }
  }
  result.ok = true;
  deliver();
}

// Does not interrupt the worker; raising the counter makes its token stale, so it stops at its
// next check or its queued result is dropped.
void VeloDocumentHost::cancel_export_measure() {
  if (measure_shared) measure_shared->generation.fetch_add(1);
  reap_export_measures();
}

bool VeloDocumentHost::write_measured(const std::string& target, const std::string& bytes, std::string* error) {
  settle_save_job(true);
  if (bytes.empty()) {
    if (error) *error = tr("The document assembled to zero bytes, so nothing was written.");
    return false;
  }
  struct stat written {};
  if (!write_file_atomically(target, bytes, error, &written)) return false;
  note_written(target, bytes, written);
  velo::log_line(velo::string_printf("PDF P5: wrote the %zu MEASURED bytes to %s (no second assembly)", bytes.size(),
                                     file_name_of(target).c_str()));
  return true;
}

std::string VeloDocumentHost::render_page_png(int page, double dpi) {
  if (!document) return {};
  std::optional<std::string> png = document->renderPagePNG(page, dpi);
  return png ? std::move(*png) : std::string();
}

// A page's pixels as a PNG of it would decode, without making and reading the PNG: an exported
// JPEG or TIFF page spent most of its time compressing and inflating one.
static bool host_page_rgba(velo::Document* document, int page, double dpi, velo::RgbaImage& image) {
  if (!document) return false;
  const std::unique_ptr<gfx::RasterSurface> raster = document->renderPageRaster(page, dpi);
  return raster && velo::surface_rgba(*raster, image);
}

std::string VeloDocumentHost::render_page_jpeg(int page, double dpi, double quality) {
  velo::RgbaImage image;
  if (!host_page_rgba(document.get(), page, dpi, image)) return {};
  // The density recorded in the JPEG is a whole number, while the render used the exact value:
  // 149.6 is recorded as 150.
  return velo::flatten_rgba_to_jpeg(image, quality, std::int32_t(std::lround(dpi)));
}

// One TIFF for each requested page, in the given order. It is all or nothing: if one page fails,
// those already made are discarded and the list is empty.
std::vector<std::string> VeloDocumentHost::render_pages_tiff(const std::vector<int>& pages, double dpi) {
  if (!document || pages.empty()) return {};
  std::vector<std::string> files;
  for (int page : pages) {
    velo::RgbaImage image;
    if (!host_page_rgba(document.get(), page, dpi, image)) return {};
    std::string tiff = velo::rgba_to_tiff(image, dpi);
    if (tiff.empty()) return {};
    files.push_back(std::move(tiff));
  }
  return files;
}

bool VeloDocumentHost::pages_as_pdf(const std::vector<int>& pages, int keep_annotations, std::string* bytes,
                                    std::string* error) {
  if (!document) {
    if (error) *error = tr("No document is open.");
    return false;
  }
  const std::vector<std::int64_t> wide(pages.begin(), pages.end());
  doccalls::Bytes extracted = doccalls::extract_pages_for_print(*document, wide, keep_annotations != 0);
  if (!extracted.ok) {
    if (error) *error = error_text(extracted.error);
    return false;
  }
  if (bytes) *bytes = std::move(extracted.bytes);
  return true;
}

// Pages count from 1 and the last is included: first 3 and last 7 give start 3 and count 5. A last
// of 0 or less gives count 0. True means only that the export was handed over; its success or
// failure arrives through done.
bool VeloDocumentHost::export_docx(const std::string& target, int first, int last, bool detect_headings,
                                   DocxProgress progress, DocxDone done) {
  if (!document) return false;
  const std::int64_t start = first < 1 ? 1 : first;
  const std::int64_t count = last > 0 ? std::int64_t(last) - start + 1 : 0;
  // The token is revoked when another document is installed, this one closed or the host
  // destroyed: a result already queued then reaches no one.
  auto token = job_token;
  auto onProgress = [token, progress = std::move(progress)](std::int64_t done_pages, std::int64_t total) {
    if (token->load() && progress) progress(int(done_pages), int(total));
  };
  auto onDone = [token, done = std::move(done)](const velo::DocxResult& result) {
    if (!token->load() || !done) return;
    DocxResult converted;
    converted.ok = result.ok;
    converted.pages = std::int32_t(result.pages);
    converted.paragraphs = std::int32_t(result.paragraphs);
    converted.words = std::int32_t(result.words);
    converted.headings = std::int32_t(result.headings);
    converted.missing_glyphs = std::int32_t(result.glyphsWithoutText);
    // The writer exports no pictures: every image it found is one not exported. Its eighth
    // figure is the file's size, not an image count, so it is not copied.
    converted.images_not_exported = std::int32_t(result.images);
    converted.empty_pages = std::int32_t(result.emptyPages);
    converted.images_found = result.images;
    converted.error = result.error.value_or("");
    done(converted);
  };
  document->exportDocxToURL(target, velo::Range{start, count < 0 ? 0 : count}, detect_headings, onProgress, onDone);
  return true;
}

}  // namespace veloui
