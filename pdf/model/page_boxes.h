// Page geometry and inherited resources, read from a page dictionary with safe defaults for
// malformed values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/doc.h"
#include "pdf/model/res_scope.h"

namespace pdfm {

// Fills rotation, declared_rotation, media_box, has_crop_box, crop_box, width and height from
// the page's (inherited) /Rotate, /MediaBox and /CropBox; null handles for missing ones. Notes
// go to `notes` as "page <page_index>: <message>" when a list is given.
void apply_page_boxes(QPDFObjectHandle rotate, QPDFObjectHandle media_box, QPDFObjectHandle crop_box,
                      PageRec& rec, std::vector<std::string>* notes, size_t page_index);

// Resources of the page and its ancestors (up to kMaxParentDepth levels); the nearest
// definition of a name wins.
void collect_inherited_resources(QPDFObjectHandle page, pdfi::ResScope& scope);
// The same from a page's own /Resources and /Parent values, for a page read without its handle.
void collect_resources_from(QPDFObjectHandle resources, QPDFObjectHandle parent, pdfi::ResScope& scope);
// The same from a page's own /Resources and its ancestors' /Resources values, nearest first (at
// most kMaxParentDepth - 1 of them, as collect_resources_from reads them).
void collect_resources_along(QPDFObjectHandle resources, const std::vector<QPDFObjectHandle>& ancestors,
                             pdfi::ResScope& scope);

// The same two services under the names the page operations use.
inline void read_page_boxes(QPDFObjectHandle rotate, QPDFObjectHandle media_box, QPDFObjectHandle crop_box,
                            PageRec& rec, std::vector<std::string>* notes, size_t page_index) {
  apply_page_boxes(rotate, media_box, crop_box, rec, notes, page_index);
}
inline void load_page_resources(QPDFObjectHandle page, pdfi::ResScope& scope) {
  collect_inherited_resources(page, scope);
}

// "page <index>: <message>", cut to kPageNoteMax characters.
std::string page_note(size_t page_index, const std::string& message);

}  // namespace pdfm
