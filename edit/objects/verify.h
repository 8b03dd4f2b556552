// Candidate verification and commit: every page-object edit hands a window of the page's
// operators and its replacement to verify_and_commit, which proves the candidate content reads
// back byte for byte, adds no token errors, changes no object outside the edited neighbourhood
// and no graphics state of an untouched object, runs the edit's own family check, commits one
// journal step and probes that undo restores the exact bytes and redo lands on the candidate.
//
// Family verifiers: each edit builds a FamilyVerifier (a callable over the candidate's content
// list and segmentation) that proves the result is what the edit meant, and hands values back
// (the new object's id) through references it holds. Verifiers shared by several edits are
// factories here, beside verify_copy (an insert's, a rewrite's, a paint's, ...: each takes what
// it must remember, for example the target's position among the selectable objects and its
// state before, and returns the callable); an edit with a check of its own (reorder) keeps it
// beside the edit. To compare states, verifiers use same_state on SegmentSides, which also
// covers the text state that text objects rely on; the state where a segment begins is
// state_at_range_start (prepare.h). A verifier runs before the commit, on the candidate only:
// the page's own content is still the content the Prepared describes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/wb_result.h"
#include "pdf/model/content.h"
#include "pdf/model/journal.h"
#include "pdf/model/segment.h"

namespace pdfw {

// True to accept; false to refuse, normally after setting the result to a refusal (one left
// at code none becomes verify-failed "family-specific check failed").
using FamilyVerifier =
    std::function<bool(const pdfc::ContentList& candidate, const pdfc::Segmentation& segs, WbResult& result)>;

// Binds the names of the resource entries (kind PageResource) in the page's merged maps while a
// candidate is verified, so the segmenter's lookups see them; unbinds them on destruction unless
// released (after the commit, when the committed entries bind them).
class ResourceOverlay {
 public:
  ResourceOverlay(pdfm::Doc& doc, const std::vector<pdfm::JournalEntry>& entries);
  ~ResourceOverlay();
  ResourceOverlay(const ResourceOverlay&) = delete;
  ResourceOverlay& operator=(const ResourceOverlay&) = delete;
  void release() { released_ = true; }

 private:
  pdfm::Doc& doc_;
  const std::vector<pdfm::JournalEntry>& entries_;
  bool released_ = false;
};

// Replaces operators [begin, end) of the prepared page by `replacement` (begin == end inserts),
// verifies the candidate and commits one journal step labelled `label`: the `extra` entries (may
// be null: minted objects and added resource names) in order, then the operator splice. `skip`
// is the segment, in the page's segmentation before the edit, whose own state the drift check
// leaves alone (the object being edited), or -1. On refusal nothing of the edit remains.
WbResult verify_and_commit(pdfm::Doc& doc, int page, const Prepared& prep, int32_t begin, int32_t end,
                           std::vector<pdfc::Op> replacement, const std::string& label,
                           const FamilyVerifier& verifier = {}, int32_t skip = -1,
                           const std::vector<pdfm::JournalEntry>* extra = nullptr);

// The texts of operators [begin, end) joined (empty when begin >= end).
std::string ops_text(const pdfc::ContentList& list, int32_t begin, int32_t end);
std::string segment_text(const pdfc::ContentList& list, const pdfc::Segment& seg);
// The text with PDF white space trimmed from both ends.
std::string trim_pdf_space(std::string_view text);

// |a - b| <= 1e-9, or <= 1e-9 times the larger magnitude.
bool nearly_equal(double a, double b);
bool same_numbers(const std::vector<double>& a, const std::vector<double>& b);
bool same_matrix(const pdfc::Matrix& a, const pdfc::Matrix& b);
// Kind, colour-space name and pattern name exactly, components by nearly_equal.
bool same_paint(const pdfc::Paint& a, const pdfc::Paint& b);

// One side of a state comparison: a state and the content list and segmentation it belongs to
// (the clip chain its clip id names lives in the segmentation).
struct StateSide {
  const pdfc::ContentList& list;
  const pdfc::Segmentation& segs;
  const pdfc::GStateSnapshot& state;
};

// Whether the clip chains named by the two states are the same clips: same length and, from
// the innermost out, the same rule, installing operators of the same trimmed text and installing
// states of the same matrix.
bool same_clip_chain(const StateSide& a, const StateSide& b);
// Field by field: matrix, paints, alphas, blend mode and ExtGState name, line style, dash, font,
// clip chain (the soft mask is not compared); with `text_state` also Tc Tw Tz TL Ts Tr.
bool same_state(const StateSide& a, const StateSide& b, bool text_state = false);

// One segment of a segmentation, with the content list and the initial state it was segmented
// from.
struct SegmentSide {
  const pdfc::ContentList& list;
  const pdfc::Segmentation& segs;
  const pdfc::SegmentContext& ctx;
  int32_t index;
};
// Whether two segments render under the same state: their recorded states agree, and for Text
// objects so do the full states (text state included) at each of their show and line operators,
// walked from the state in force where each begins. So an object that relies on a Tc set by an
// earlier one differs once that one is gone, while one that sets its own Tc does not.
bool same_state(const SegmentSide& a, const SegmentSide& b);

// The state in force where segment `index` begins (at the end of the content when `index` is the
// segment count), the clip that a clip path just before it installs included.
pdfc::GStateSnapshot state_in_force(const pdfc::Segmentation& segs, const pdfc::SegmentContext& ctx, int32_t index);

// The family verifiers of the placements. Among the candidate's segments inside the inserted
// operators [at, at + count]: exactly one image (form) segment, drawing the XObject `name`; one
// selectable object more than `census`; for an image, its box within 0.01 of `rect` (x0 y0 x1
// y1). Its id goes to `*new_oid`.
FamilyVerifier verify_image_insert(int32_t at, int32_t count, int32_t census, const std::string& name,
                                   const pdfc::Box& rect, std::string* new_oid);
FamilyVerifier verify_form_insert(int32_t at, int32_t count, int32_t census, const std::string& name,
                                  std::string* new_oid);

// The shared family verifier of a duplicate: the source at `source_index`, of `kind`, is followed
// by a segment of the same kind under the same state, whose id goes to `*new_oid`.
FamilyVerifier verify_copy(int32_t source_index, pdfc::SegmentKind kind, const pdfc::SegmentContext& ctx,
                           std::string* new_oid);

}  // namespace pdfw
