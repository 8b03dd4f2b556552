// The frame every page-object edit stands on: a page prepared for editing (its current content
// segmented with the editing context), the object an id names on it, and the segment-kind and
// colour-family tests the edits share.
//
// Calling order of an edit of an existing object: locate_object, the range checks and authoring
// of authoring.h, then verify_and_commit (verify.h). Insertions call prepare_page instead.
#pragma once

#include <cstdint>
#include <string>

#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"
#include "pdf/model/gstate.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"

namespace pdfw {

// A page prepared for one edit. It borrows the page record: nothing else may change the
// document while it lives. After a commit it still describes the content before the edit.
struct Prepared {
  pdfm::PageRec* page = nullptr;
  int page_id = -1;
  pdfc::SegmentContext ctx = default_context();  // the editing context of the page
  pdfc::Segmentation segs;                       // the page's current content under ctx
  std::string content_bytes;                     // that content joined, when prepared
  int32_t target = -1;                           // the located segment, -1 until located

  // Key "p0", the default state, no lookups.
  static pdfc::SegmentContext default_context();
};

// Prepares `page` (an index among the page records) for editing; false with `result` set to a
// page-invalid refusal when the page cannot be edited. Parses the content on first use.
bool prepare_page(pdfm::Doc& doc, int page, Prepared& prep, WbResult& result);
// The same, taking `segments` (segment_page's result for the page as it stands now) instead of
// segmenting the page again; `segments` is taken when the page can be edited.
bool prepare_page(pdfm::Doc& doc, int page, Prepared& prep, WbResult& result, pdfc::Segmentation&& segments);

// Prepares the page and sets prep.target to the selectable object `oid` names; false with the
// refusal in `result` otherwise.
bool locate_object(pdfm::Doc& doc, int page, const std::string& oid, Prepared& prep, WbResult& result);

// The segmentation of the page's current content under the editing context; empty for a page
// index naming no record or content that does not parse.
pdfc::Segmentation segment_page(pdfm::Doc& doc, int page);

// Kinds 0 to 5: the selectable content objects.
bool is_content_object_kind(int32_t kind);
inline bool is_content_object_kind(pdfc::SegmentKind kind) { return is_content_object_kind(static_cast<int32_t>(kind)); }
// Kinds 0 to 6: content objects and clip changes.
bool is_content_or_clip_kind(int32_t kind);
inline bool is_content_or_clip_kind(pdfc::SegmentKind kind) { return is_content_or_clip_kind(static_cast<int32_t>(kind)); }

// The content-side family of a parsed colour space's kind: 0 to 10 keep their number, any other
// value is Unknown.
pdfc::CsSpace cs_space_of_ref(int32_t kind);

// The state in force where segment `index` begins: the state its predecessor recorded (a
// segment records the state after its last operator), or `initial` for the first segment.
const pdfc::GStateSnapshot& state_at_range_start(const pdfc::Segmentation& segs, const pdfc::GStateSnapshot& initial,
                                                 int32_t index);
inline const pdfc::GStateSnapshot& state_at_range_start(const Prepared& prep, int32_t index) {
  return state_at_range_start(prep.segs, prep.ctx.initial, index);
}

}  // namespace pdfw
