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

struct ExtractResult {
  bool ok = false;
  std::string message;  // "pdf: " and the reason on failure
  std::string bytes;    // the new file
  int32_t page_count = 0;
};

// What the new file is for: a file of the user's carries the encryption a save would write
// and needs the permission to assemble and copy; pages handed to printing stay plaintext and
// need the permission to print. Both are free to a document opened with its owner password.
enum class ExtractUse { file, print };

// A new PDF of the pages at `positions` (from 0, in that order, repeats allowed) of the
// document as saving would write it now; only its page tree comes along. Changes nothing.
ExtractResult extract_src(Doc& doc, const std::vector<int32_t>& positions, bool keep_annotations,
                          ExtractUse use = ExtractUse::file);

}  // namespace pdfm
