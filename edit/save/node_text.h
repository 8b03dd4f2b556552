// A /Pages node of the opened file read from its text in the bytes, not parsed: a long
// document's root lists its thousands of pages, and QPDF parsing it costs a save more than the
// whole rest of a small edit's update.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

#include "pdf/model/doc.h"
#include "pdf/model/page_scan.h"

namespace pdfm {

struct NodeText {
  ScannedDict dict;
  std::vector<QPDFObjGen> kids;  // the /Kids references in their order
};

// Object `og` written at `offset` of `bytes` as a dictionary whose /Kids is an array of
// references only, as QPDF would read it. False for anything else (the caller parses it).
bool read_node_text(std::string_view bytes, size_t offset, QPDFObjGen og, NodeText* out);
bool read_node_text(std::string&& bytes, size_t offset, QPDFObjGen og, NodeText* out) = delete;

// The same for object `og` of the opened document, read where the document found it; false
// when the document cannot say where that is.
bool read_node_text(const Doc& doc, QPDFObjGen og, NodeText* out);

}  // namespace pdfm
