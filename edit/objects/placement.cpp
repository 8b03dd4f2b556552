/*
 * Finds where a new object goes in a page's operator list and under which graphics state, computes
 * its matrix, then authors and commits it. Callers get an InsertionPoint from
 * resolve_insertion_anchor, test its clip with clip_allows, multiply its inverse by
 * upright_placement and pass the product to commit_placement. The drawing sits between q and Q, so
 * state resets and matrix end with it. Index, ambient state and inverse belong together and hold
 * only for the Prepared they were resolved from.
 */
#include "edit/objects/placement.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <qpdf/QPDF.hh>

#include "edit/objects/authoring.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"
#include "pdf/model/segment_context.h"
#include "scene/model/geometry.h"

namespace pdfw {
namespace {

svgscene::Mat3 linear(const Turn& t) { return svgscene::Mat3{t.a, t.b, t.c, t.d, 0, 0}; }

// Whether a soft mask is in force before operator `index`: the editing segmentation does not
// look soft masks up, so the page's state operators are walked again with a lookup that does.
bool soft_mask_in_force(pdfm::Doc& doc, const Prepared& prep, int32_t index) {
  // A copy, so the lookup added below does not reach the caller's context.
  pdfc::SegmentContext ctx = prep.ctx;
  pdfm::Doc* d = &doc;
  const int page = prep.page_id;
  // A page, name or object that cannot be found or read leaves the flag as it was, so the walk
  // goes on with the state known so far.
  ctx.soft_mask = [d, page](const std::string& name, bool* soft_mask) {
    if (page < 0 || static_cast<size_t>(page) >= d->model.pages.size()) return;
    const pdfi::ResMap& map = d->model.pages[static_cast<size_t>(page)].resources().extgstate;
    auto it = map.find(name);
    if (it == map.end()) return;
    try {
      pdfc::read_soft_mask(d->mapped_object(it->second.handle), soft_mask);
    } catch (const std::exception&) {
    }
  };
  pdfc::GStateSnapshot state = ctx.initial;
  std::vector<pdfc::GStateSnapshot> saved;
  size_t overflow = 0;
  const std::vector<pdfc::Op>& ops = prep.page->content->ops;
  // Clamps the index at both ends: a negative one walks nothing, and one past the end walks the
  // whole page.
  const size_t end = std::min(ops.size(), static_cast<size_t>(std::max(index, 0)));
  for (size_t i = 0; i < end; ++i) pdfc::apply_state_op(ops[i], state, saved, &overflow, ctx);
  return state.soft_mask;
}

// Matches only the initial black of a PDF page, one DeviceGray component of 0. Black in another
// colour space does not count and is reset.
bool is_default_paint(const pdfc::Paint& p) {
  return p.kind == pdfc::CsSpace::DeviceGray && p.cs_name.empty() && p.pattern.empty() && p.comps.size() == 1 &&
         p.comps[0] == 0;
}

}  // namespace

// Writes `point` only on success. The three cases are the page start with its initial state, the
// place right after a named object, and the end of the page.
bool resolve_insertion_anchor(const Prepared& prep, const std::string& after_oid, bool at_start, InsertionPoint* point,
                              WbResult* refusal) {
  const std::vector<pdfc::Segment>& segs = prep.segs.segments;
  InsertionPoint p;
  p.index = prep.page ? static_cast<int32_t>(prep.page->content->ops.size()) : 0;
  if (at_start) {
    if (!after_oid.empty()) {
      *refusal = WbResult::refused(Refusal::bad_geometry, "at_start and after_oid name two different anchors");
      return false;
    }
    p.index = 0;
    p.ambient = prep.ctx.initial;
  } else if (!after_oid.empty()) {
    size_t i = 0;
    while (i < segs.size() && segs[i].oid != after_oid) ++i;
    if (i == segs.size()) {
      *refusal = WbResult::refused(Refusal::oid_not_found, "no CObj '" + after_oid + "' on this page");
      return false;
    }
    if (!is_content_object_kind(segs[i].kind)) {
      *refusal = WbResult::refused(Refusal::not_selectable, std::string("filler CObj (") +
                                                                pdfc::segment_kind_name(segs[i].kind) +
                                                                ") is not an insertion anchor");
      return false;
    }
    // The new operators go in at the anchor's end_op. The state is asked for segment i + 1, so
    // that it includes what the anchor itself changed.
    p.index = segs[i].end_op;
    p.ambient = state_in_force(prep.segs, prep.ctx, static_cast<int32_t>(i) + 1);
  } else {
    p.ambient = state_in_force(prep.segs, prep.ctx, static_cast<int32_t>(segs.size()));
  }
  // Callers multiply by this inverse to cancel the ambient matrix, so a matrix that flattens the
  // page, such as a scale of 0, leaves no way to place anything.
  if (!p.ambient.ctm.invert_absolute(&p.inverse)) {
    *refusal = WbResult::refused(Refusal::singular_matrix, "ambient CTM at the insertion point is not invertible");
    return false;
  }
  *point = std::move(p);
  return true;
}

// Writes the six operands in the order a to f. A scale of 200 by 100 moved to 10, 20 has the
// operands 200, 0, 0, 100, 10 and 20.
std::string cm_operator_text(const svgscene::Mat3& m) {
  std::string out;
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    out += pdfc::format_number(v);
    out += ' ';
  }
  out += "cm\n";
  return out;
}

// `state_text` comes before the matrix but inside q, so the closing Q undoes both. `name` is
// inserted as given and must carry its slash.
bool author_place_ops(const pdfc::ContentList& list, int32_t at, const svgscene::Mat3& m, const std::string& name,
                      std::vector<pdfc::Op>* out, std::string_view state_text) {
  std::string text = "q\n";
  text.append(state_text);
  text += cm_operator_text(m);
  text += name;
  text += " Do\nQ\n";
  return parse_authored_after(text, list, at - 1, out);
}

// Turns clockwise, as /Rotate does. For 90, the point (0, 1) goes to (1, 0), so a top edge ends up
// on the right.
Turn page_turn(int rotation) {
  // The double remainder brings negative and large angles into 0 to 359: -90 becomes 270 and 450
  // becomes 90. Angles between the quarter turns fall to the default.
  switch (((rotation % 360) + 360) % 360) {
    case 90: return Turn{0, -1, 1, 0};
    case 180: return Turn{-1, 0, 0, -1};
    case 270: return Turn{0, 1, -1, 0};
    default: return Turn{};
  }
}

// Even a mirrored result may land at negative coordinates, as orientation 2 does by mapping x to
// -x; upright_placement moves the result back into place.
Turn exif_turn(int orientation) {
  switch (orientation) {
    case 2: return Turn{-1, 0, 0, 1};
    case 3: return page_turn(180);
    case 4: return Turn{1, 0, 0, -1};
    case 5: return Turn{0, -1, -1, 0};
    case 6: return page_turn(90);
    case 7: return Turn{0, 1, 1, 0};
    case 8: return page_turn(270);
    default: return Turn{};
  }
}

// `box` must have a width and height above zero, since both end up in a divisor. The picture is
// stretched to fill the rectangle, without keeping its proportions.
svgscene::Mat3 upright_placement(const pdfc::Box& box, const Turn& shown, double x, double y, double w, double h,
                                 int page_rotation) {
  const double bw = box[2] - box[0], bh = box[3] - box[1];
  // The picture's size as it is shown, and the rectangle's size as the page shows it.
  const double sw = std::fabs(shown.a) * bw + std::fabs(shown.c) * bh;
  // For a 612 by 792 box with a quarter turn the shown size is 792 by 612. A 396 by 306 rectangle
  // on an unturned page then scales by 0.5 both ways.
  const double sh = std::fabs(shown.b) * bw + std::fabs(shown.d) * bh;
  const int turn = ((page_rotation % 360) + 360) % 360;
  const bool across = turn == 90 || turn == 270;
  const double dw = across ? h : w, dh = across ? w : h;
  // The page's own turn undone: its transpose.
  const Turn page = page_turn(page_rotation);
  const Turn back{page.a, page.c, page.b, page.d};
  // Applied from right to left: box corner to the origin, the picture's own turn, scaling in the
  // shown view, then the page's turn undone. Scaling has to sit between the turns because its two
  // factors are measured along the shown axes.
  const svgscene::Mat3 lin = linear(back) * svgscene::Mat3::scale(dw / sw, dh / sh) * linear(shown) *
                             svgscene::Mat3::translate(-box[0], -box[1]);
  // Turns can carry the box to negative coordinates, so the lowest mapped corner is found and
  // shifted to x, y. In the 396 by 306 example y runs from -306 to 0, so the shift is y + 306.
  double min_x = 0, min_y = 0;
  bool first = true;
  for (double cx : {box[0], box[2]}) {
    for (double cy : {box[1], box[3]}) {
      const double px = lin.map_x(cx, cy), py = lin.map_y(cx, cy);
      min_x = first ? px : std::min(min_x, px);
      min_y = first ? py : std::min(min_y, py);
      first = false;
    }
  }
  return svgscene::Mat3::translate(x - min_x, y - min_y) * lin;
}

// Walks from the innermost clip outwards, as nested clips intersect and every one has to contain
// the rectangle.
bool clip_allows(const Prepared& prep, const InsertionPoint& point, const pdfc::Box& rect, WbResult* refusal) {
  const std::vector<pdfc::ClipRec>& recs = prep.segs.clip_recs;
  int32_t id = point.ambient.clip_id;
  // Ids are one-based, so id 1 is recs[0], and 0 means no clip. The hop count ends the walk even
  // if parent links form a loop.
  for (size_t hops = recs.size() + 1; id >= 1 && static_cast<size_t>(id) <= recs.size() && hops > 0; --hops) {
    const pdfc::ClipRec& rec = recs[static_cast<size_t>(id) - 1];
    const bool known = rec.segment >= 0 && static_cast<size_t>(rec.segment) < prep.segs.segments.size();
    const pdfc::Segment* seg = known ? &prep.segs.segments[static_cast<size_t>(rec.segment)] : nullptr;
    // The margin absorbs rounding: a clip starting at 100.005 still holds a rectangle starting at
    // 100. A clip without a known box is refused.
    const bool holds = seg && seg->has_bbox && seg->bbox[0] <= rect[0] + 0.01 && seg->bbox[1] <= rect[1] + 0.01 &&
                       seg->bbox[2] >= rect[2] - 0.01 && seg->bbox[3] >= rect[3] - 0.01;
    if (!holds) {
      *refusal = WbResult::refused(Refusal::bad_geometry,
                                   "the clip in force at the insertion point does not contain the destination rect");
      return false;
    }
    id = rec.parent;
  }
  return true;
}

// Writes only the operators whose values differ from the defaults: with an ambient line width of 2
// and the rest default, the text is just 1 w. `out` is set only on success.
bool reset_ambient_state(pdfm::Doc& doc, const Prepared& prep, const InsertionPoint& point, bool device_state,
                         StateReset* out, WbResult* refusal) {
  const pdfc::GStateSnapshot& s = point.ambient;
  StateReset reset;
  const bool normal_blend = s.blend_mode == "/Normal" || s.blend_mode == "/Compatible";
  // The soft-mask test comes last because it walks the page's operators again, which the cheaper
  // comparisons can spare.
  if (s.fill_alpha != 1 || s.stroke_alpha != 1 || !normal_blend || soft_mask_in_force(doc, prep, point.index)) {
    static const std::string kText = "<< /BM /Normal /CA 1 /SMask /None /Type /ExtGState /ca 1 >>";
    const std::string name = free_resource_name(prep.page->resources().extgstate, kExtGStateNamePrefix);
    pdfm::ResourceRef binding;
    try {
      binding.handle = doc.import_target().makeIndirectObject(QPDFObjectHandle::parse(kText, "pdfw::placement"));
      binding.ref = binding.handle.getObjGen();
    } catch (const std::exception& e) {
      *refusal = WbResult::refused(Refusal::verify_failed, std::string("session graphics state failed: ") + e.what());
      return false;
    }
    // Minted from the same text as the session object, so the saved and the open document reset
    // the same four settings.
    const int32_t index = doc.mint_object(kText, "", false);
    reset.entries.push_back(minted_live_entry(index));
    reset.entries.push_back(
        resource_entry(*prep.page, prep.page_id, pdfm::kResExtGState, name, binding, index));
    reset.text += name + " gs\n";
  }
  if (device_state) {
    if (!is_default_paint(s.fill)) reset.text += "0 g\n";
    if (!is_default_paint(s.stroke)) reset.text += "0 G\n";
    if (s.line_width != 1) reset.text += "1 w\n";
    if (s.line_cap != 0) reset.text += "0 J\n";
    if (s.line_join != 0) reset.text += "0 j\n";
    if (s.miter_limit != 10) reset.text += "10 M\n";
    if (!s.dash.empty() || s.dash_phase != 0) reset.text += "[] 0 d\n";
    if (s.char_spacing != 0) reset.text += "0 Tc\n";
    if (s.word_spacing != 0) reset.text += "0 Tw\n";
    if (s.horiz_scale != 100) reset.text += "100 Tz\n";
    if (s.leading != 0) reset.text += "0 TL\n";
    if (s.text_rise != 0) reset.text += "0 Ts\n";
    if (s.render_mode != 0) reset.text += "0 Tr\n";
  }
  *out = std::move(reset);
  return true;
}

WbResult commit_placement(pdfm::Doc& doc, const Prepared& prep, const InsertionPoint& point, const svgscene::Mat3& m,
                          const std::string& name, bool device_state, std::vector<pdfm::JournalEntry> entries,
                          const std::string& label, const PlacementVerifier& verifier) {
  StateReset reset;
  WbResult refusal;
  if (!reset_ambient_state(doc, prep, point, device_state, &reset, &refusal)) return refusal;
  // The reset's objects join the caller's entries, so that everything the authored text names is
  // committed together.
  for (pdfm::JournalEntry& e : reset.entries) entries.push_back(std::move(e));
  std::vector<pdfc::Op> ops;
  if (!author_place_ops(prep.page->content, point.index, m, name, &ops, reset.text))
    return WbResult::refused(Refusal::verify_failed, "authored place ops did not parse");
  // Counted before the operators are moved into the commit call.
  const int32_t count = static_cast<int32_t>(ops.size());
  std::string new_oid;
  // Equal start and end indices replace no operators, so this is a pure insertion. `new_oid` is
  // filled through a pointer and so has to outlive the call.
  WbResult r = verify_and_commit(doc, prep.page_id, prep, point.index, point.index, std::move(ops), label,
                                 verifier(point.index, count, selectable_count(prep.segs), &new_oid), -1, &entries);
  // The id is passed on only after a successful commit; a refusal does not carry one.
  if (r.ok) r.new_oid = new_oid;
  return r;
}

// Filler segments are left out. commit_placement passes this count, taken before the insertion, to
// the verifier as its census.
int32_t selectable_count(const pdfc::Segmentation& segs) {
  int32_t n = 0;
  for (const pdfc::Segment& s : segs.segments)
    if (is_content_object_kind(s.kind)) ++n;
  return n;
}

// The finite tests catch infinities as well as NaN; an infinite width would pass w > 0 and spoil
// the matrix.
bool destination_ok(double x, double y, double w, double h, WbResult* refusal) {
  if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) return true;
  *refusal = WbResult::refused(Refusal::bad_geometry, "destination rect must be finite with w,h > 0");
  return false;
}

}  // namespace pdfw
