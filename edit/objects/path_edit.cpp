// Outline and line width of a path (declared in paint_edit.h).
#include <cmath>

#include "edit/objects/authoring.h"
#include "edit/objects/paint_edit.h"
#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"
#include "scene/model/geometry.h"

namespace pdfw {
namespace {

// Depends on OpCode numbering the construction operators as one block from 0 to 6; renumbering the
// enum would break the run detection below.
bool is_construction(pdfc::OpCode c) { return static_cast<int32_t>(c) >= 0 && static_cast<int32_t>(c) <= 6; }

// A cubic uses all three point slots, a close none, and other verbs just the first.
int points_of(int32_t verb) { return verb == 2 ? 3 : verb == 3 ? 0 : 1; }

// Checks the geometry; false with the bad-geometry refusal.
bool geometry_ok(const PathGeometry& g, WbResult& result) {
  auto refuse = [&](const char* detail) {
    result = WbResult::refused(Refusal::bad_geometry, detail);
    return false;
  };
  if (g.empty()) return refuse("geometry is empty");
  if (g.front().verb != 0) return refuse("geometry must open with a Move");
  bool draws = false;
  // Only the slots a verb uses are checked, so leftover values in the others do no harm. A lone
  // move, or a move and a close, is refused because neither a line nor a cubic sets draws.
  for (const PathElement& e : g) {
    for (int k = 0; k < points_of(e.verb); ++k)
      if (!std::isfinite(e.x[k]) || !std::isfinite(e.y[k])) return refuse("geometry has non-finite points");
    draws = draws || e.verb == 1 || e.verb == 2;
  }
  if (!draws) return refuse("geometry draws nothing");
  return true;
}

// Writes each element as a PDF operator, mapping its points through inv from the page's user space
// into the path's own. Under a CTM that scales by 2, a move to (100, 50) becomes 50 25 m.
std::string geometry_text(const PathGeometry& g, const svgscene::Mat3& inv) {
  std::string out;
  auto point = [&](double x, double y) {
    out += pdfc::format_number(inv.map_x(x, y));
    out += ' ';
    out += pdfc::format_number(inv.map_y(x, y));
  };
  for (const PathElement& e : g) {
    switch (e.verb) {
      case 0: point(e.x[0], e.y[0]); out += " m\n"; break;
      case 1: point(e.x[0], e.y[0]); out += " l\n"; break;
      case 2:
        // All three points precede the operator, giving six numbers and then c, the operand order
        // PDF requires.
        for (int k = 0; k < 3; ++k) {
          point(e.x[k], e.y[k]);
          out += ' ';
        }
        out += "c\n";
        break;
      case 3: out += "h\n"; break;
      default: break;
    }
  }
  return out;
}

}  // namespace

// Replaces just the leading run of construction operators and leaves the painting operators after
// it untouched. The verifier then demands the same paint operator, the same painting text and the
// same graphics state.
WbResult set_path_geometry(pdfm::Doc& doc, int page, const std::string& oid, const PathGeometry& geometry) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const int32_t k = prep.target;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(k)];
  if (seg.kind != pdfc::SegmentKind::Path)
    return WbResult::refused(Refusal::not_a_path,
                             std::string(pdfc::segment_kind_name(seg.kind)) + " has no path construction ops");
  // Reshaping a path that also sets a clip would change what is visible of the content drawn after
  // it.
  if (seg.clips) return WbResult::refused(Refusal::clip_installer, "object arms a clip inherited by later content");
  if (!geometry_ok(geometry, result)) return result;
  // Coordinates in the content stream are read through the CTM in force at the path, so the new
  // points need its inverse; a degenerate matrix has none.
  const pdfc::Matrix& ctm = seg.state.ctm;
  svgscene::Mat3 inv;
  if (!ctm.invert_absolute(&inv))
    return WbResult::refused(Refusal::singular_matrix, "range CTM is not invertible");

  const pdfc::ContentList& content = prep.page->content;
  // After this scan, first_op up to but excluding run_end is the part to replace, and run_end up
  // to end_op is the part to keep.
  int32_t run_end = seg.first_op;
  while (run_end < seg.end_op && is_construction(content.ops[static_cast<size_t>(run_end)].code)) ++run_end;
  if (run_end == seg.first_op) return WbResult::refused(Refusal::not_a_path, "range holds no construction ops");
  // A construction operator after the run would survive the replacement and add old outline to the
  // new one, so such a range is refused.
  for (int32_t i = run_end; i < seg.end_op; ++i)
    if (is_construction(content.ops[static_cast<size_t>(i)].code))
      return WbResult::refused(Refusal::unbalanced_range, "construction ops are not contiguous in the range");

  std::vector<pdfc::Op> ops;
  // The index passed is that of the operator just before the path, which is -1 when the path opens
  // the content.
  if (!parse_authored_after(geometry_text(geometry, inv), content, seg.first_op - 1, &ops))
    return WbResult::refused(Refusal::verify_failed, "authored construction ops did not parse");

  const int32_t ordinal = selectable_ordinal(prep.segs.segments, k);
  const pdfc::OpCode paint = seg.paint_op;
  // Captured from the old content so the verifier can compare the painting operators as text.
  const std::string painting = ops_text(content, run_end, seg.end_op);
  // The verifier holds a pointer to the local prep, so prep has to stay alive until
  // verify_and_commit has finished with the check.
  const Prepared* before = &prep;
  FamilyVerifier check = [=](const pdfc::ContentList& list, const pdfc::Segmentation& segs, WbResult& r) {
    const pdfc::Segment* s = selectable_at(segs, ordinal);
    if (!s || s->kind != pdfc::SegmentKind::Path || s->paint_op != paint) {
      r = WbResult::refused(Refusal::verify_failed, "target did not re-segment as the same Path");
      return false;
    }
    // The run is measured again because the new outline may have a different number of operators:
    // four replaced by six moves the painting part by two.
    int32_t e = s->first_op;
    while (e < s->end_op && is_construction(list.ops[static_cast<size_t>(e)].code)) ++e;
    if (ops_text(list, e, s->end_op) != painting) {
      r = WbResult::refused(Refusal::verify_failed, "painting ops did not stay byte-identical");
      return false;
    }
    const pdfc::Segment& old = before->segs.segments[static_cast<size_t>(k)];
    // Each state is passed with its own content and segmentation, since the two sides belong to
    // different operator lists.
    if (!same_state(StateSide{before->page->content, before->segs, old.state}, StateSide{list, segs, s->state})) {
      r = WbResult::refused(Refusal::gstate_mismatch, "geometry rewrite would change the target's state");
      return false;
    }
    return true;
  };
  return verify_and_commit(doc, page, prep, seg.first_op, run_end, std::move(ops), "Edit Path", check, k);
}

// Writes a w operator for the target through apply_state_ops. The number goes out as given,
// without being scaled by the CTM, so it is in the path's own units.
WbResult set_stroke_width(pdfm::Doc& doc, int page, const std::string& oid, double width) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  if (seg.kind == pdfc::SegmentKind::Text)
    return WbResult::refused(Refusal::unsupported_paint,
                             "the outline width of text cannot be changed here: its line width sits inside the text "
                             "object");
  if (seg.kind != pdfc::SegmentKind::Path)
    return WbResult::refused(Refusal::unsupported_paint,
                             std::string(pdfc::segment_kind_name(seg.kind)) + " has no stroke to edit");
  if (!pdfc::paint_op_strokes(seg.paint_op)) return WbResult::refused(Refusal::unsupported_paint, "object does not stroke");
  // Zero is accepted: in PDF it means the thinnest line the device can draw, not an absent stroke.
  if (!std::isfinite(width) || width < 0)
    return WbResult::refused(Refusal::unsupported_paint, "stroke width must be finite and non-negative");

  const int32_t ordinal = selectable_ordinal(prep.segs.segments, prep.target);
  FamilyVerifier check = [=](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& r) {
    const pdfc::Segment* s = selectable_at(segs, ordinal);
    if (!s || s->kind != pdfc::SegmentKind::Path) {
      r = WbResult::refused(Refusal::verify_failed, "target did not re-segment as the same Path");
      return false;
    }
    // Compared with a tolerance, because the width has been formatted as decimal text and parsed
    // back.
    if (!nearly_equal(s->state.line_width, width)) {
      r = WbResult::refused(Refusal::verify_failed, "target's resolved line width is not the requested one");
      return false;
    }
    return true;
  };
  return apply_state_ops(doc, page, prep, pdfc::format_number(width) + " w\n", StateKind::line_width,
                         "Set Stroke Width", check);
}

}  // namespace pdfw
