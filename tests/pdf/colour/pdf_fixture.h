// PDF files written object by object, opened as documents.
#pragma once

#include <string>

#include "pdf/model/doc.h"
#include "pdf_writer.h"

namespace velotest {

inline bool open_bytes(pdfm::Doc& doc, const std::string& bytes) {
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  return r.ok;
}

}  // namespace velotest
