// The document's inks: every colorant of a Separation or DeviceN space in the file or among
// the colour spaces the editor minted, the spot inks of the separation preview and the
// separations it offers. Nothing is cached: every call walks the document afresh, so the lists
// follow edits, undo and redo. The caller holds the document for the whole call.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/colour/ink_types.h"
#include "pdf/model/doc.h"

namespace pdfm {

// Inks in the order first met; `diagnostics` (may be null) gets one line per problem.
std::vector<DocInk> document_inks(Doc& doc, std::vector<std::string>* diagnostics);
// The inks whose `process` is false, in the same order.
std::vector<SpotInk> spot_inks(Doc& doc);
// Cyan, Magenta, Yellow, Black (0..3), then one entry per spot ink (4 + i).
std::vector<SeparationEntry> separations(Doc& doc);

// The walk behind document_inks: minted objects, page colour-space resources in page order,
// every object of the file, then the minted colour spaces.
void collect_document_inks(Doc& doc, std::vector<DocInk>& out, std::vector<std::string>* diagnostics);
// The same, `safe_point` asked before each page and every few hundred objects; false (and `out`
// partial) when it answered false.
bool collect_document_inks(Doc& doc, std::vector<DocInk>& out, std::vector<std::string>* diagnostics,
                           const std::function<bool()>& safe_point, const std::vector<QPDFObjGen>* object_ids = nullptr);
// The ids of the file's objects the walk reads (its cross-reference table's entries, in order),
// for a caller to keep while the document stays as it is: QPDF copies its whole table to list
// them, tens of milliseconds in one piece on a file of a hundred thousand objects.
std::vector<QPDFObjGen> file_object_ids(Doc& doc);
// Whether object `id` of the file, as QPDF reads it, is written as a dictionary or a stream
// ("N G obj <<"): never an array, so the walk need not have QPDF parse it. A file's structure
// tree or page of tens of thousands of entries would cost QPDF tens of milliseconds in one piece.
// False whenever the text says anything else, or the object is not plainly in the bytes.
bool written_as_dictionary(const Doc& doc, QPDFObjGen id);
// The walk's first step: the names of the inks the editor's own colour spaces name, and those
// spaces parsed, in the order they were made.
void minted_ink_spaces(Doc& doc, std::set<std::string>& minted_names, std::vector<QPDFObjectHandle>& minted_arrays,
                       std::vector<std::string>* diagnostics);
// Work allowed to one walk: evaluations of tint transforms at full tint.
struct InkWalkBudget {
  std::size_t tint_evaluations_left = 0;
  bool reported = false;
};

// Appends the inks of one Separation or DeviceN array not collected before. With a budget,
// inks met after it is spent keep their tint but get no full-tint components.
void collect_from_array(Doc& doc, QPDFObjectHandle cs, QPDFObjGen identity, const std::set<std::string>& minted_names,
                        std::vector<DocInk>* out, std::set<std::string>* collected,
                        std::vector<std::string>* diagnostics, InkWalkBudget* budget = nullptr);

// Whether an object the walk meets is of the file itself (read by the document's QPDF, or by the
// walk reader over the same bytes) rather than of the document that pages inserted from other
// files keep theirs in, numbered from 1 as the file's are: the walk tells objects apart by this
// beside their number and generation.
bool of_the_file(const Doc& doc, const QPDFObjectHandle& object);

// A PDF name's text without its leading slash; any other text unchanged.
std::string pdf_name_text(const std::string& name);

}  // namespace pdfm
