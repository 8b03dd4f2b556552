// The facade's reports on the open document: signatures and the document report, read under the
// document mutex from the document as edited.
#include "document/document.h"
#include "document/doc_report.h"

namespace velo {

std::string Document::signaturesJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard<std::mutex> lock(*documentMutex);
  return pdfd::signatures_json(pdfd::read_signatures(*pdfDoc));
}

std::string Document::documentInfoJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard<std::mutex> lock(*documentMutex);
  return pdfd::report_json(pdfd::build_report(*pdfDoc, -1));
}

}  // namespace velo
