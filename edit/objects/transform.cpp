/*
 * Applies a matrix to one page object by splicing operators around its range, so that the object's
 * CTM s becomes m * s. transform_object locates the object, author_transform builds the splice,
 * and verify_and_commit receives it. The splice either replaces the cm of a q/cm/Q bracket that
 * already holds just this object, or wraps the range in a new bracket and writes again, after Q,
 * the state that Q would discard. Failing steps return false with the reason in the shared result,
 * and the splice has meaning only on true.
 */
#include "edit/objects/transform.h"

#include <vector>

#include "edit/objects/authoring.h"
#include "edit/objects/colour_ops.h"
#include "edit/objects/placement.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"
#include "scene/model/geometry.h"

namespace pdfw {
namespace {

using pdfc::OpCode;

// The text-state operators whose values outlast ET, in the order they are written back.
constexpr OpCode kTextStateOps[] = {OpCode::Tc, OpCode::Tw, OpCode::Tz, OpCode::TL, OpCode::Ts, OpCode::Tr};
// Indexed in step with kTextStateOps, so both arrays must keep the same order and length.
constexpr const char* kTextStateNames[] = {"Tc", "Tw", "Tz", "TL", "Ts", "Tr"};

// Folds m into the existing cm, so repeated transforms do not nest brackets. If e scales by 2, x
// shifts by 10 and m shifts by 6, the new cm shifts by 13: on the page the object moves from 20 to
// 26.
bool rewrite_bracket(const Prepared& prep, const svgscene::Mat3& x, const svgscene::Mat3& m, TransformSplice* out,
                     WbResult& result) {
  const int32_t k = prep.target;
  const int32_t start = prep.segs.segments[static_cast<size_t>(k)].first_op;
  const svgscene::Mat3 s = state_at_range_start(prep, k).ctm;
  svgscene::Mat3 x_inv, e_inv;
  x.invert_absolute(&x_inv);  // the caller checked that it is invertible
  // s already includes the cm x, so dividing x out leaves the CTM in force before that cm.
  const svgscene::Mat3 e = s * x_inv;
  if (!e.invert_absolute(&e_inv)) {
    result = WbResult::refused(Refusal::singular_matrix, "enclosing CTM is not invertible");
    return false;
  }
  std::vector<pdfc::Op> ops;
  // Operator start - 2 is the q that the new cm will follow; only the cm at start - 1 is replaced.
  if (!parse_authored_after(cm_operator_text(e_inv * m * e * x), prep.page->content, start - 2, &ops) ||
      ops.size() != 1 || ops[0].code != OpCode::cm) {
    result = WbResult::refused(Refusal::verify_failed, "authored cm did not parse");
    return false;
  }
  *out = TransformSplice{start - 1, start, std::move(ops)};
  return true;
}

// Since s * (s_inv * m * s) equals m * s, m acts in the space outside the CTM. With s scaling by 2
// and m shifting by 6, the cm written shifts by 3.
bool new_bracket(const Prepared& prep, const svgscene::Mat3& m, TransformSplice* out, WbResult& result) {
  const int32_t k = prep.target;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(k)];
  const pdfc::ContentList& content = prep.page->content;
  auto refuse = [&](Refusal code, const char* detail) {
    result = WbResult::refused(code, detail);
    return false;
  };
  // The closing Q would drop a clip set inside the range, and later content would then paint
  // unclipped.
  if (seg.clips) return refuse(Refusal::clip_installer, "object arms a clip inherited by later content");
  const svgscene::Mat3 s = state_at_range_start(prep, k).ctm;
  svgscene::Mat3 s_inv;
  if (!s.invert_absolute(&s_inv)) return refuse(Refusal::singular_matrix, "CTM at range start is not invertible");
  std::vector<pdfc::Op> ops;
  if (!parse_authored_after("q\n" + cm_operator_text(s_inv * m * s), content, seg.first_op - 1, &ops) ||
      ops.size() != 2)
    return refuse(Refusal::verify_failed, "authored q/cm did not parse");
  ops.insert(ops.end(), content.ops.begin() + seg.first_op, content.ops.begin() + seg.end_op);
  // The restoring operators must come after Q, which would otherwise undo them as well.
  std::string closing = "Q\n" + restore_state_text(prep, k);
  // The closing text directly follows the last copied operator, so a line feed goes in where the
  // two would run together.
  if (needs_separator(ops.back().text, closing)) closing.insert(closing.begin(), '\n');
  std::vector<pdfc::Op> close_ops;
  if (!parse_authored(closing, &close_ops) || close_ops.front().code != OpCode::Q)
    return refuse(Refusal::verify_failed, "authored Q did not parse");
  ops.insert(ops.end(), std::make_move_iterator(close_ops.begin()), std::make_move_iterator(close_ops.end()));
  *out = TransformSplice{seg.first_op, seg.end_op, std::move(ops)};
  return true;
}

}  // namespace

// Writes operators only for the fields that differ, so equal states give an empty string. The cm
// solves from * cm = to: going from scale 2 to scale 6 writes a scale of 3.
std::string state_change_text(const pdfc::GStateSnapshot& from, const pdfc::GStateSnapshot& to, bool font) {
  std::string out;
  auto number_line = [&](double v, const char* op) { out += pdfc::format_number(v) + " " + op + "\n"; };
  svgscene::Mat3 from_inv;
  if (!same_matrix(from.ctm, to.ctm) && from.ctm.invert_absolute(&from_inv))
    out += cm_operator_text(from_inv * to.ctm);
  if (!same_paint(from.fill, to.fill)) paint_operator_text(to.fill, true, out);
  if (!same_paint(from.stroke, to.stroke)) paint_operator_text(to.stroke, false, out);
  // Comes before the line parameters because a graphics state dictionary can set those too, and
  // the later operator wins.
  if (from.gs_name != to.gs_name && !to.gs_name.empty()) out += to.gs_name + " gs\n";
  if (!nearly_equal(from.line_width, to.line_width)) number_line(to.line_width, "w");
  if (from.line_cap != to.line_cap) out += std::to_string(to.line_cap) + " J\n";
  if (from.line_join != to.line_join) out += std::to_string(to.line_join) + " j\n";
  if (!nearly_equal(from.miter_limit, to.miter_limit)) number_line(to.miter_limit, "M");
  // One d operator carries both array and phase, so a change in either writes both; an empty array
  // is written as "[]", a solid line.
  if (!same_numbers(from.dash, to.dash) || !nearly_equal(from.dash_phase, to.dash_phase)) {
    out += '[';
    for (size_t i = 0; i < to.dash.size(); ++i) {
      if (i) out += ' ';
      out += pdfc::format_number(to.dash[i]);
    }
    out += "] ";
    number_line(to.dash_phase, "d");
  }
  // Tf needs a name and a size together, so a change in either writes both, and without a name
  // none can be written.
  if (font && !to.font_name.empty() && (from.font_name != to.font_name || !nearly_equal(from.font_size, to.font_size)))
    out += to.font_name + " " + pdfc::format_number(to.font_size) + " Tf\n";
  return out;
}

// Carries the changes made within the segment past a Q. Most come from comparing snapshots; the
// text-state values are read from the segment's own operators. An index out of range gives an
// empty string.
std::string restore_state_text(const Prepared& prep, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= prep.segs.segments.size()) return {};
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(index)];
  std::string out = state_change_text(state_at_range_start(prep, index), seg.state, true);
  auto number_line = [&](double v, const char* op) { out += pdfc::format_number(v) + " " + op + "\n"; };

  const pdfc::ContentList& content = prep.page->content;
  for (size_t t = 0; t < std::size(kTextStateOps); ++t) {
    // Scanning backwards finds the last setting of each operator, the one later text would
    // inherit: 2 Tc followed by 0 Tc writes only the 0. If that last one has no trailing number,
    // nothing is written and earlier ones are not tried.
    for (int32_t i = seg.end_op - 1; i >= seg.first_op; --i) {
      const pdfc::Op& op = content.ops[static_cast<size_t>(i)];
      if (op.code != kTextStateOps[t]) continue;
      if (!op.operands.empty() && op.operands.back().kind == pdfc::OperandKind::Number)
        number_line(op.operands.back().number, kTextStateNames[t]);
      break;
    }
  }
  return out;
}

bool author_transform(const Prepared& prep, const svgscene::Mat3& m, TransformSplice* out, WbResult& result) {
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  const pdfc::ContentList& content = prep.page->content;
  const int32_t start = seg.first_op, end = seg.end_op;
  if (!range_is_separable(content, prep.segs, start, end, result)) return false;

  const int32_t n = static_cast<int32_t>(content.ops.size());
  // The bounds come first because operators start - 2 and `end` are read here; `end` is one past
  // the object. With q and cm directly before it and Q directly after, changing the cm moves
  // nothing else.
  if (start >= 2 && end < n && content.ops[static_cast<size_t>(start) - 2].code == OpCode::q &&
      content.ops[static_cast<size_t>(end)].code == OpCode::Q) {
    const pdfc::Op& cm = content.ops[static_cast<size_t>(start) - 1];
    double v[6];
    svgscene::Mat3 x, x_inv;
    if (cm.code == OpCode::cm && cm.operands.size() > 5 && pdfc::last_numbers(cm, 6, v)) {
      x = svgscene::Mat3{v[0], v[1], v[2], v[3], v[4], v[5]};
      // A cm that is malformed or cannot be inverted falls through to a new bracket, since
      // rewrite_bracket needs the inverse of x.
      if (x.invert_absolute(&x_inv)) return rewrite_bracket(prep, x, m, out, result);
    }
  }
  return new_bracket(prep, m, out, result);
}

WbResult transform_object(pdfm::Doc& doc, int page, const std::string& oid, const svgscene::Mat3& m) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  TransformSplice splice;
  if (!author_transform(prep, m, &splice, result)) return result;
  return verify_and_commit(doc, page, prep, splice.begin, splice.end, std::move(splice.ops), "Transform Object", {},
                           prep.target);
}

}  // namespace pdfw
