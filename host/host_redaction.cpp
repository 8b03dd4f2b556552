// The redaction and recognition families of the working host: marks from the selection or an
// area, applying and removing them, redacting at once, and text recognition started on the
// document's job with its results handed back through the host's job token.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "host/velo_document_host.h"
#include "host/document_calls.h"
#include "document/document.h"
#include "foundation/translations.h"

namespace veloui {

namespace {


// Passes redaction and text recognition requests to the open document and turns its answers into
// the host's own structs. Each redaction call that can fail gives the document a local
// velo::Error, then hands the result and that error to a shared converter, which reads the error
// only when no result came back. Counts are clamped from 64 bits to 32, so 3,000,000,000 is
// reported as 2147483647 and does not wrap to a negative number. Recognition answers through
// callbacks instead, each gated by the job token.
std::int32_t redact_narrow(std::int64_t v) {
  return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// The fallback goes through tr here, so callers pass the untranslated English; text taken from the
// error is returned as error_text gave it.
std::string failure_text_or(const velo::Error& error, const char* fallback) {
  std::string text = error_text(error);
  return text.empty() ? std::string(tr(fallback)) : text;
}

// A missing result is the sole sign of failure: then only the message is set and the other fields
// keep their defaults.
DocumentHost::RedactMark to_redact_mark(const std::optional<velo::RedactionMarkResult>& result,
                                        const velo::Error& error) {
  DocumentHost::RedactMark out;
  if (!result) {
    out.message = failure_text_or(error, "Nothing was marked.");
    return out;
  }
  out.ok = true;
  out.object = result->objNum;
  out.page = redact_narrow(result->page);
  out.added = redact_narrow(result->count);
  return out;
}

// Takes the summary as an rvalue because its texts are moved out; the caller's copy is spent
// afterwards.
DocumentHost::RedactSummary to_redact_summary(velo::RedactionSummary&& s) {
  DocumentHost::RedactSummary out;
  out.boxes = redact_narrow(s.boxes);
  out.glyphs_removed = redact_narrow(s.glyphsRemoved);
  out.ops_rewritten = redact_narrow(s.textOperatorsRewritten);
  out.ops_dropped = redact_narrow(s.textOperatorsDropped);
  out.paths_removed = redact_narrow(s.pathsRemoved);
  out.images_removed = redact_narrow(s.imagesRemoved);
  out.inline_images_removed = redact_narrow(s.inlineImagesRemoved);
  out.forms_removed = redact_narrow(s.formXObjectsRemoved);
  out.annotations_removed = redact_narrow(s.annotationsRemoved);
  out.paths_kept = redact_narrow(s.pathsKept);
  out.annotations_kept = redact_narrow(s.annotationsKept);
  out.shadings_kept = redact_narrow(s.shadingsKept);
  out.summary = std::move(s.summary);
  out.notes = std::move(s.notes);
  return out;
}

// The outcome of a redacting call: the summary on success, else the document's failure text.
bool redact_outcome(std::optional<velo::RedactionSummary>&& result, const velo::Error& error,
                    DocumentHost::RedactSummary* out, std::string* err) {
  // Both out and err may be null. A failure leaves *out untouched and a success leaves *err
  // untouched, so the caller must go by the returned bool.
  if (!result) {
    if (err) *err = failure_text_or(error, "the model refused the redaction");
    return false;
  }
  if (out) *out = to_redact_summary(std::move(*result));
  return true;
}


}  // namespace

bool VeloDocumentHost::recognize_text(int first, int last, OcrProgress progress, OcrDone done) {
  // On false neither callback will ever be called, so a caller must not wait for done.
  if (!document) return false;
  // Revoked when another document is installed, this one closed or the host destroyed: a
  // result already queued then reaches no one.
  auto token = job_token;
  // The callbacks hold a copy of the token and not the host itself, so they can run after the host
  // is gone.
  auto on_progress = [token, progress = std::move(progress)](std::int64_t pages_done, std::int64_t pages,
                                                             std::int64_t lines) {
    if (token->load() && progress) progress(redact_narrow(pages_done), redact_narrow(pages), redact_narrow(lines));
  };
  auto on_done = [token, done = std::move(done)](const velo::OcrResult& result) {
    // The token is read when the result arrives, not when the job starts, so a revocation in
    // between still counts.
    if (!token->load() || !done) return;
    OcrResult converted;
    converted.ok = result.ok;
    converted.pages_with_text = redact_narrow(result.pagesWritten);
    converted.lines = redact_narrow(result.linesWritten);
    converted.words = redact_narrow(result.wordsRecognized);
    converted.lines_skipped = redact_narrow(result.linesSkipped);
    // The names cross over: pagesWithText fills pages_skipped, while pagesWritten fills
    // pages_with_text. Pairing them by name would swap the two counts.
    converted.pages_skipped = redact_narrow(result.pagesWithText);
    converted.words_on_first_skipped = redact_narrow(result.wordsOnFirstTextPage);
    converted.note = result.note.value_or(std::string());
    converted.error = result.error.value_or(std::string());
    done(converted);
  };
  document->recognizeTextOnPagesFrom(first, last, on_progress, on_done);
  // True means only that the request was passed on; whether recognition worked is told by ok and
  // error in the result given to done.
  return true;
}

DocumentHost::RedactMark VeloDocumentHost::mark_selection_for_redaction() {
  // The values are positional, so this line and its twin below depend on the order of RedactMark's
  // fields.
  if (!document) return RedactMark{false, -1, -1, 0, no_document_text()};
  velo::Error error;
  // The error is passed by reference, so the converter sees what the call wrote into it whichever
  // argument is evaluated first.
  return to_redact_mark(document->markSelectedTextForRedaction(&error), error);
}

DocumentHost::RedactMark VeloDocumentHost::mark_area_for_redaction(int page, double x, double y, double width,
                                                                   double height) {
  if (!document) return RedactMark{false, -1, -1, 0, no_document_text()};
  velo::Error error;
  return to_redact_mark(document->markAreaForRedaction(velo::Rect{x, y, width, height}, page, &error), error);
}

bool VeloDocumentHost::apply_redactions(int page, RedactSummary* out, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  // Any negative page becomes -1 before the document sees it: -7 arrives as -1, while 0 and above
  // pass unchanged.
  return redact_outcome(document->applyRedactions(page < 0 ? -1 : page, &error), error, out, err);
}

std::int64_t VeloDocumentHost::remove_redaction_marks(int page) {
  // Zero is also the answer when no document is open.
  return document ? document->removeRedactionMarks(page < 0 ? -1 : page) : 0;
}

bool VeloDocumentHost::redact_selection(double red, double green, double blue, RedactSummary* out,
                                        std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  return redact_outcome(document->redactSelectedText(red, green, blue, &error), error, out, err);
}

bool VeloDocumentHost::redact_area(int page, double x, double y, double width, double height, double red,
                                   double green, double blue, RedactSummary* out, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  return redact_outcome(document->redactArea(velo::Rect{x, y, width, height}, page, red, green, blue, &error), error,
                        out, err);
}

std::int64_t VeloDocumentHost::redaction_mark_count() { return document ? document->redactionMarkCount() : 0; }

// The document is tested first because the helper is given a dereferenced pointer.
bool VeloDocumentHost::page_can_be_redacted(int page) { return document && doccalls::page_can_be_redacted(*document, page); }

}  // namespace veloui
