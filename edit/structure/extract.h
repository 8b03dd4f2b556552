// Page exchange with other files: a file offered for Insert Pages inspected first, and chosen
// pages of the document (as it stands, with its edits) assembled into a new PDF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace pdfm {

struct SourceInfo {
  bool ok = false;
  std::string message;  // the failure text, empty on success
  bool needs_password = false;
  bool encrypted = false;
  bool damaged = false;  // QPDF repaired it to read it
  int32_t page_count = 0;
};

SourceInfo inspect_source(const std::string& bytes, const std::string& password);

}  // namespace pdfm
