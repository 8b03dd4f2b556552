// The facade's reports on the open document: signatures and the document report, read under the
// document mutex from the document as edited.
#include "document/document.h"
#include "document/doc_report.h"

namespace velo {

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
