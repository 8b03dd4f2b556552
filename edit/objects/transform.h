// Moving, scaling or turning one content object by an affine matrix given in the page's user
// space: the cm of a q/cm/Q bracket that encloses exactly the object is rewritten, or the object
// is wrapped in a new bracket followed by the operators that bring back the state later content
// expects. Verified and committed as one step "Transform Object".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/wb_result.h"
#include "pdf/model/doc.h"
#include "scene/model/geometry.h"

namespace pdfw {

WbResult transform_object(pdfm::Doc& doc, int page, const std::string& oid, const svgscene::Mat3& m);

// The operators [begin, end) of the page that a transform replaces, and their replacement.
struct TransformSplice {
  int32_t begin = 0;
  int32_t end = 0;
  std::vector<pdfc::Op> ops;
};
// The splice that transforms the located object prep.target by `m`, not yet verified; false with
// the refusal in `result` when the object cannot be transformed.
bool author_transform(const Prepared& prep, const svgscene::Mat3& m, TransformSplice* out, WbResult& result);

// Operators that, written right after a Q closing a bracket opened where segment `index`
// begins, bring every state parameter to its value after the segment's last operator: matrix,
// paints, ExtGState, line style, dash, font, and the text state the segment itself set last.
// Empty when nothing differs.
std::string restore_state_text(const Prepared& prep, int32_t index);

// Operators, one per line, that take the state `from` to `to`: the matrix (when `from`'s is
// invertible), paints, ExtGState (when `to` names one), line style and dash, and with `font` the
// font `to` names. Empty when none of these differ; the text state is the caller's.
std::string state_change_text(const pdfc::GStateSnapshot& from, const pdfc::GStateSnapshot& to, bool font);

}  // namespace pdfw
