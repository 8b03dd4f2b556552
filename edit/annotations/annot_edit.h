// Annotation edits, each one undoable journal step: adding shapes, ink and text markup,
// deleting, moving and resizing. Every refusal leaves the document and its journal unchanged.
// Stored annotations (those of the opened file) are never edited in place: a deletion lists
// them as removed from the page, a move installs an object override with the re-authored
// dictionary, which every reader, the drawing code and the save then see.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

#include "edit/annotations/annot_dicts.h"
#include "edit/annotations/annot_read.h"
#include "pdf/model/journal.h"

namespace pdfm {

class Doc;

struct MarkupResult {
  bool ok = false;
  std::string error;  // the refusal, empty on success
  std::string label;  // the committed step's label, empty on refusal
  int64_t object_number = 0;
};

// Rectangles are (x0, y0, x1, y1) in page user space with x0 < x1 and y0 < y1; colours are
// DeviceRGB; widths not above 0 count as 0. Page indices are page records.
MarkupResult add_circle(Doc& doc, int page, const Rect4& rect, double r, double g, double b, double width);
MarkupResult add_square(Doc& doc, int page, const Rect4& rect, double r, double g, double b, double width);
MarkupResult add_line(Doc& doc, int page, double x1, double y1, double x2, double y2, double r, double g, double b,
                      double width);
MarkupResult add_ink(Doc& doc, int page, const std::vector<std::pair<double, double>>& points, double r, double g,
                     double b, double width);
// Mints the appearance (content `content`) and the annotation, and commits one step.
MarkupResult add_shape_annotation(Doc& doc, int page, const std::string& subtype, const std::string& label,
                                  const Rect4& rect, const std::string& extra, const std::string& content, double r,
                                  double g, double b, double width);
// Quads are 8 numbers each, in /QuadPoints order.
MarkupResult add_text_markup(Doc& doc, int page, TextMarkupKind kind, const std::vector<double>& quads, double r,
                             double g, double b);

bool delete_annotation(Doc& doc, int page, const AnnotRecord& record, std::string* error);
bool delete_note(Doc& doc, int page, const NoteRow& note, std::string* error);
bool remove_minted_annotation(Doc& doc, int page, int32_t minted, const std::string& label, std::string* error);

MarkupResult move_annotation(Doc& doc, int page, const AnnotRecord& record, double dx, double dy);
// Two opposite corners in any order; only annotations added in this session.
MarkupResult resize_annotation(Doc& doc, int page, const AnnotRecord& record, double x0, double y0, double x1,
                               double y1);
// The current dictionary text of a stored object (its override when set); empty when the
// object is not a dictionary or cannot be read.
std::string object_text(const Doc& doc, QPDFObjGen id);
// An entry that sets the override of `id` to `text` (parsed against the document).
JournalEntry override_entry(const Doc& doc, QPDFObjGen id, const std::string& text);

}  // namespace pdfm
