/*
 * Checks that a page can be edited, parses and segments it, and fills the Prepared frame that an
 * edit then reads. Both prepare_page overloads and locate_object run through prepare_page_with, so
 * insertions and edits of an existing object meet the same refusals in the same order.
 * segment_page parses and segments without a Prepared; its result can go to the second
 * prepare_page overload, which then skips its own segmenting.
 */
#include "edit/objects/prepare.h"

#include <utility>

namespace pdfw {

pdfc::SegmentContext Prepared::default_context() {
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  return ctx;
}

namespace {

bool prepare_page_with(pdfm::Doc& doc, int page, Prepared& prep, WbResult& result, pdfc::Segmentation* segments) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) {
    result = WbResult::refused(Refusal::page_invalid, "no such page id");
    return false;
  }
  pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  if (rec.tombstone) {
    result = WbResult::refused(Refusal::page_invalid, "page is tombstoned");
    return false;
  }
  // A page added since opening still passes when it is neither a duplicate nor an import, that is
  // when both indices are negative.
  if (rec.added_since_open && (rec.duplicate_of >= 0 || rec.import_index >= 0)) {
    result = WbResult::refused(Refusal::page_invalid, "minted page (duplicate/imported) has no editable pristine stream");
    return false;
  }
  std::string error;
  if (!doc.parse_page(page, &error)) {
    result = WbResult::refused(Refusal::page_invalid, "content parse failed: " + error);
    return false;
  }
  // parse_page may have trimmed other records but never moves this one.
  pdfm::PageRec& parsed = doc.model.pages[static_cast<size_t>(page)];
  prep.page = &parsed;
  prep.page_id = page;
  prep.ctx = make_segment_context(doc, page);
  // The caller's segmentation is moved out and left empty, but only once the checks and the parse
  // have succeeded; after a refusal the caller still holds it.
  if (segments) {
    prep.segs = std::move(*segments);
    *segments = pdfc::Segmentation();
  } else {
    prep.segs = pdfc::segment(parsed.content, prep.ctx);
  }
  prep.content_bytes = pdfc::concat_streams(parsed.content);
  prep.target = -1;
  return true;
}

}  // namespace

bool prepare_page(pdfm::Doc& doc, int page, Prepared& prep, WbResult& result) {
  return prepare_page_with(doc, page, prep, result, nullptr);
}

bool prepare_page(pdfm::Doc& doc, int page, Prepared& prep, WbResult& result, pdfc::Segmentation&& segments) {
  return prepare_page_with(doc, page, prep, result, &segments);
}

bool locate_object(pdfm::Doc& doc, int page, const std::string& oid, Prepared& prep, WbResult& result) {
  if (!prepare_page(doc, page, prep, result)) return false;
  // The first segment with the id decides. Filler that carries the id gets its own refusal, not
  // the not-found one; either way prep stays filled, with target at -1.
  for (size_t i = 0; i < prep.segs.segments.size(); ++i) {
    const pdfc::Segment& s = prep.segs.segments[i];
    if (s.oid != oid) continue;
    if (!is_content_object_kind(s.kind)) {
      result = WbResult::refused(Refusal::not_selectable, std::string("filler CObj (") +
                                                              pdfc::segment_kind_name(s.kind) +
                                                              ") is not a selectable object");
      return false;
    }
    prep.target = static_cast<int32_t>(i);
    return true;
  }
  result = WbResult::refused(Refusal::oid_not_found, "no CObj '" + oid + "' on this page");
  return false;
}

pdfc::Segmentation segment_page(pdfm::Doc& doc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return {};
  std::string error;
  if (!doc.parse_page(page, &error)) return {};
  return pdfc::segment(doc.model.pages[static_cast<size_t>(page)].content, make_segment_context(doc, page));
}

bool is_content_object_kind(int32_t kind) { return kind >= 0 && kind <= 5; }

bool is_content_or_clip_kind(int32_t kind) { return kind >= 0 && kind <= 6; }

pdfc::CsSpace cs_space_of_ref(int32_t kind) {
  if (kind < 0 || kind > 10) return pdfc::CsSpace::Unknown;
  return static_cast<pdfc::CsSpace>(kind);
}

const pdfc::GStateSnapshot& state_at_range_start(const pdfc::Segmentation& segs, const pdfc::GStateSnapshot& initial,
                                                 int32_t index) {
  // Index 3 reads segments[2].state, and an index equal to the segment count reads the state after
  // the last segment. The result is a reference into segs or to initial and must not outlive them.
  if (index <= 0 || static_cast<size_t>(index) > segs.segments.size()) return initial;
  return segs.segments[static_cast<size_t>(index) - 1].state;
}

}  // namespace pdfw
