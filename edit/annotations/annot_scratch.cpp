#include "edit/annotations/annot_scratch.h"

#include <exception>

namespace pdfm {

ScratchPdf::ScratchPdf() {
  qpdf_.setSuppressWarnings(true);
  qpdf_.emptyPDF();
}

QPDFObjectHandle ScratchPdf::parse(const std::string& text, const char* context) {
  try {
    return QPDFObjectHandle::parse(&qpdf_, text, context);
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

}  // namespace pdfm
