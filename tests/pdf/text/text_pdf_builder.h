// Small PDF files for the text tests: the shared builder and opening bytes as a document.
#pragma once

#include <string>

#include "common/pdf_builder.h"
#include "pdf/model/doc.h"

namespace texttest {

inline const char* const kHelv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

using testpdf::make_pdf;
using testpdf::one_page_pdf;
using testpdf::read_file;
using testpdf::stream_obj;

inline bool open_bytes(pdfm::Doc& doc, const std::string& bytes) {
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  return r.ok;
}

}  // namespace texttest
