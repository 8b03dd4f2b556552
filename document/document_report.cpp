// The facade's reports on the open document: signatures and the document report, read under the
// document mutex from the document as edited.
#include <functional>
#include <limits>
#include <mutex>

#include "document/document.h"
#include "document/doc_report.h"

namespace velo {

namespace {

constexpr int kSignatureReportStarts = 3;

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
  const auto key_of = [](std::uint64_t edits) {
    return std::int64_t(edits & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  };
  if (generation) *generation = -1;
  if (!pdfDoc || !documentMutex) return "{}";
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  // After a few starts over it holds the document throughout, so that it always ends.
  for (int attempt = 0;; ++attempt) {
    if (!pdfDoc) return "{}";
    const std::uint64_t edits = pdfDoc->edit_generation();
    if (signaturesRead && signaturesRead->serial == pdfDoc->serial && signaturesRead->generation == edits) {
      if (generation) *generation = key_of(edits);
      return signaturesRead->json;
    }
    bool overtaken = false, stopped = false;
    std::function<bool()> step_aside;
    if (attempt < kSignatureReportStarts) step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken);
    const pdfd::Signatures read = pdfd::read_signatures(*pdfDoc, step_aside, &stopped);
    if (stopped || overtaken) continue;
    std::string json = pdfd::signatures_json(read);
    signaturesRead = SignaturesAsRead{pdfDoc->serial, edits, json};
    if (generation) *generation = key_of(edits);
    return json;
  }
}

void Document::readSignatures(ReadModel& model) {
  if (!model.doc) return;
  try {
    model.signatures = SignaturesAsRead{model.doc->serial, model.doc->edit_generation(),
                                        pdfd::signatures_json(pdfd::read_signatures(*model.doc))};
  } catch (...) {
    // Made again, with the document's own errors, when it is asked for.
    model.signatures.reset();
  }
}

std::string Document::documentInfoJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard lock(*documentMutex);
  return pdfd::report_json(pdfd::build_report(*pdfDoc, -1));
}

}  // namespace velo
