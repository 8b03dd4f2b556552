// Object streams unpacked into plain objects. QPDF parses every object of an object stream the
// first time any one of them is read: a file that packs 65,000 annotations and structure
// elements in one stream costs it a second and 300 MB to show one page that needs a few of them.
// Written out as plain objects, each is parsed only when it is read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "pdf/model/xref_table.h"

namespace pdfm {

// `bytes` followed by the objects of every object stream of `q` holding at least `min_objects`
// objects, each as "n 0 obj ... endobj", and a cross-reference section naming them whose /Prev
// is the file's own, so that the objects read the same and every other object stays where it
// was. `table` is `q`'s cross-reference table. Empty when no stream qualifies, when the file is
// too large to hold twice, or when anything would read differently so: an encrypted file
// (strings inside object streams are not encrypted one by one), a header not at the start, a
// stream that does not decode, an offset table that is malformed or points outside the data,
// an object whose text does not read alone as one object (a cut token, an open bracket, a
// "stream" or "endobj" keyword).
std::string unpack_object_streams(QPDF& q, std::string_view bytes, const XrefTable& table,
                                  size_t min_objects);

// Whether a file of `file_bytes` whose cross-reference table is `table` is worth unpacking: one
// of its object streams holds at least `min_objects` objects, and more than the file's bytes
// would cost held twice, at a few kilobytes for each object QPDF would parse at once.
bool worth_unpacking(const XrefTable& table, size_t file_bytes, size_t min_objects);

}  // namespace pdfm
