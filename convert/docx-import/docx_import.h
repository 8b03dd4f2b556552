// Word (.docx) documents as new PDF documents: the text laid out with its fonts, sizes,
// weights, slants, underline and strike-through, colours, alignment, spacing, indents, list
// labels, page breaks, page size and margins. Drawings, pictures, objects, text boxes, notes,
// comments, headers, footers and deleted text are left out; tables are flattened into their
// paragraphs. Every package is untrusted: parts inflate within a bound, XML nests within a
// bound, and nothing is written to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velo {

struct DocxImportReport {
  bool ok = false;
  std::int32_t pages = 0;
  std::int32_t paragraphs = 0;  // table-cell paragraphs included
  std::int32_t runs = 0;        // each tab, line break and page break counts as one
  std::int32_t text_bytes = 0;
  double page_width = 612, page_height = 792;
  double margin_left = 72, margin_right = 72, margin_top = 72, margin_bottom = 72;
  std::vector<std::string> approximations;  // "tables", then "embedded objects"
  std::string error;
};

// The PDF bytes, empty on failure; `report` (optional) receives the report either way.
std::string docx_to_pdf(const std::string& package, DocxImportReport* report);

}  // namespace velo
