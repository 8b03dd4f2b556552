// Annotations in the interpreter: which annotations of a page are drawn and how (their
// normal appearance stream placed into /Rect, or an appearance drawn for them), the state of
// the editing session (minted annotations and object overrides) they are drawn from, and the
// popup relations.
//
// Index space of a page's annotations: 0 .. n-1 are the entries of the page's /Annots array in
// order (n = pdfm::Doc::file_annotation_count); n onwards are the page's minted annotations in
// the order of its minted-annotation list.
//
// Every reader here returns its missing value (null object, empty string, 0, false) rather
// than throwing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/gfx/canvas.h"
#include "platform/gfx/geometry.h"

namespace pdfm {
class Doc;
struct MintedObject;
struct PageRec;
}  // namespace pdfm

namespace pdfi {

// What the classification learnt of one annotation.
struct AnnotInfo {
  bool drawable = false;                // an appearance will be placed or synthesized
  double rect[4] = {0, 0, 0, 0};        // normalized /Rect x0 y0 x1 y1 (zero when not read)
  bool no_zoom = false;                 // flag 8
  bool no_rotate = false;               // flag 16
  std::string subtype;                  // "/Text", "/Popup" ...; empty when not a name
  bool is_highlight = false;
  // An open popup without an appearance of its own: drawable alone, but left out of the page,
  // whose viewer shows it in a note window.
  bool note_window = false;
  // What the drawing covers: the rect, widened where a synthesized appearance passes it.
  double extent[4] = {0, 0, 0, 0};
};

// Outcome of the classification.
enum AnnotKind : int {
  kAnnotAppearance = 0,
  kAnnotHidden = 1,
  kAnnotPopupClosed = 2,
  kAnnotPopupWithoutAppearance = 3,
  kAnnotNoAppearance = 4,
  kAnnotSynthesize = 5,
};

// -- Readers
QPDFObjectHandle page_annots(const pdfm::PageRec& page);
std::string annotation_subtype(QPDFObjectHandle annot);
std::int64_t annotation_flags(QPDFObjectHandle annot);
bool annotation_rect(QPDFObjectHandle annot, double out[4]);
QPDFObjectHandle appearance_stream(QPDFObjectHandle annot);
bool appearance_placement(const double bbox[4], const double matrix[6], const double rect[4], gfx::Matrix* out);
bool can_synthesize(const std::string& subtype, QPDFObjectHandle popup_parent);
// Widens a normalized rect x0 y0 x1 y1 to what the synthesized appearance of the subtype draws
// (a highlight's ends bulge past its quadrilaterals).
void synthesized_extent(QPDFObjectHandle annot, const std::string& subtype, double rect[4]);

// True exactly when kind 0 was chosen (then `appearance` and `placement` are set); `kind` is
// always written.
bool classify_annotation(QPDFObjectHandle annot, AnnotInfo* info, QPDFObjectHandle* appearance,
                         gfx::Matrix* placement, int* kind, QPDFObjectHandle popup_parent);

// The kind of a file annotation that is a link without an appearance (hidden, or no
// appearance), read from the document's bytes without QPDF parsing it; -1 when it has to be
// classified from its parsed dictionary (any object re-authored, or not written plainly).
int unparsed_link_kind(const pdfm::Doc& doc, QPDFObjectHandle entry);

// The record of annotation `index` of page `page` for the projection; a default record for an
// index out of range or a minted annotation that cannot be materialized. Counting and indices
// come from pdfm::Doc::annotation_count / file_annotation_count (file annotations taken off the
// page in this session are not in the index space).
AnnotInfo annotation_info(pdfm::Doc& doc, int page, int index);

// -- Popups
QPDFObjectHandle popup_parent(QPDFObjectHandle popup, QPDFObjectHandle annots);
bool popup_is_open(QPDFObjectHandle popup, QPDFObjectHandle parent);

// -- Minted annotations (objects created in this session, not yet saved)
std::vector<const pdfm::MintedObject*> minted_annotations(const pdfm::Doc& doc, int page);
// The annotation parsed into the scratch document, its /AP /N stream materialized with the
// minted objects it refers to; the null object when it does not parse to a dictionary.
QPDFObjectHandle minted_annotation(const pdfm::Doc& doc, const pdfm::MintedObject& rec, QPDF& scratch);
QPDFObjectHandle resolve_minted(const pdfm::Doc& doc, int number, QPDF& scratch,
                                std::map<int, QPDFObjectHandle>& cache, int depth);
QPDFObjectHandle minted_popup_parent(const pdfm::Doc& doc, int page, const pdfm::MintedObject& popup,
                                     QPDF& scratch);

// -- Appearance synthesis helpers
double border_width(QPDFObjectHandle annot);
// True when the entry ("/C" or "/IC") gave a colour; `out` is untouched otherwise.
bool annotation_color(QPDFObjectHandle annot, const char* key, gfx::Color4f* out);

// Draws one annotation of a page (file annotations first, then minted ones) with no page
// content; nothing for a null canvas or an index out of range. The canvas is returned at the
// save count and matrix it had.
struct RenderOptions;
struct RenderInfo;
void draw_annotation(pdfm::Doc& doc, int page, int index, gfx::Canvas* canvas, const RenderOptions* options,
                     RenderInfo* info);

}  // namespace pdfi

namespace pdfm {
// The document model's name for the single-annotation entry.
inline void draw_annotation(Doc& doc, int page, int index, gfx::Canvas* canvas, const pdfi::RenderOptions* options,
                            pdfi::RenderInfo* info) {
  pdfi::draw_annotation(doc, page, index, canvas, options, info);
}
}  // namespace pdfm
