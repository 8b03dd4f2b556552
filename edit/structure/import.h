// Insert Pages: pages of another PDF file become pages of the open document, as one undoable
// step. The copies are shown from the document's own import QPDF and saved from minted
// objects; the file's QPDF is never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace pdfm {

struct ImportResult {
  bool ok = false;
  std::string message;  // "pdf: " and the reason on failure
  bool needs_password = false;
  std::string label;
  int32_t pages_inserted = 0;
  int32_t page_count = 0;
  int32_t objects_minted = 0;
  int32_t objects_shared = 0;
  int32_t cycle_objects = 0;
  int32_t widgets = 0;
  std::vector<std::string> notes;
};

// Inserts source pages `pages` (from 1, in that order, repeats allowed; empty: all) before
// position `at` (the page count appends), each scaled to its neighbour when `scale`.
ImportResult import(Doc& doc, const std::string& bytes, const std::string& password,
                    const std::vector<int32_t>& pages, int32_t at, bool scale);

// Scales a page copy (in `target`) to the displayed size of the neighbour page, centred, and
// updates the copy's record. `notes` may be null; `source_page` counts from 0.
void scale_to_neighbour(QPDF& target, QPDFObjectHandle page, PageRec& rec, const PageRec& neighbour,
                        std::vector<std::string>* notes, size_t source_page);

}  // namespace pdfm
