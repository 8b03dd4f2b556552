/*
 * Keeps an empty in-memory QPDF to parse into and turns a parse exception into the null object, so
 * callers test the result's type.
 */
#include "edit/annotations/annot_scratch.h"

#include <exception>

#include "pdf/model/object_text.h"

namespace pdfm {

ScratchPdf::ScratchPdf() {
  qpdf_.setSuppressWarnings(true);
  qpdf_.emptyPDF();
}

QPDFObjectHandle ScratchPdf::parse(const std::string& text, const char* context) {
  try {
    return parse_keeping_refs(qpdf_, text, context);
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

}  // namespace pdfm
