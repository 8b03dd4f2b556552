// Redaction marks: /Redact annotations naming areas of a page that a later redaction removes.
// Marking first lets the user review what will go before the irreversible step (redact.h).
// Marks live where any annotation does: in the file's /Annots (named by object id) or among the
// objects minted in this session (named by row). Page indices are page records.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "edit/annotations/annot_edit.h"
#include "scene/model/geometry.h"

namespace pdfm {

class Doc;

struct RedactMark {
  int source = 0;  // 0 annotation of the opened file, 1 minted in this session
  int object_number = 0;
  int row = -1;          // minted row; -1 for a file annotation
  QPDFObjGen object_id;  // file annotations only
  std::vector<svgscene::Rect> boxes;  // default user space, each with x0 < x1 and y0 < y1
  double r = 0, g = 0, b = 0;         // the fill of the applied area, each in 0..1
  std::string overlay;                // UTF-8; applying a mark does not draw it
};

// Whether the page's content can be rewritten; the reason is written only when one is asked
// for: "no such page", "the page is deleted", "a blank/duplicate/imported page has no pristine
// content stream to redact".
bool page_can_be_redacted(const Doc& doc, int page, std::string* reason);

// The page's marks, file annotations first (in /Annots order), then minted ones (in the page's
// list order). Never fails: what cannot be read is left out. Empty for a page out of range or
// deleted.
std::vector<RedactMark> redactmark(const Doc& doc, int page);

// Reads the boxes, fill and overlay of one /Redact annotation dictionary into `out` (source and
// numbers untouched); false when it names no area.
bool parse_redact_mark(QPDFObjectHandle annot, RedactMark* out);

struct RedactAnnotationTexts {
  std::string annotation;          // the annotation dictionary
  std::string appearance_dict;     // the appearance stream's dictionary
  std::string appearance_content;  // its content: a red outline inside each box
};

// The texts of a mark whose appearance stream will be object `appearance_number`; `rect` bounds
// the boxes. The fill is written as given.
RedactAnnotationTexts build_redact_annotation(int appearance_number, const svgscene::Rect& rect,
                                              const std::vector<svgscene::Rect>& boxes, double r, double g, double b,
                                              const std::string& overlay);

// One mark covering every usable box (finite, non-empty once normalised; the others are
// dropped), committed as one step "Mark for Redaction".
MarkupResult mark_for_redaction(Doc& doc, int page, const std::vector<svgscene::Rect>& boxes, double r, double g,
                                double b, const std::string& overlay);

// Removes the mark as an annotation, one step "Delete Annotation".
bool remove_redaction_mark(Doc& doc, int page, const RedactMark& mark, std::string* error);

}  // namespace pdfm
