/*
 * Lists a page's content segments as pickable hits and runs single-object edits on them. A command
 * checks its input, hands the object's oid to the matching content edit and, if that succeeds,
 * settles the label of the journal step. All but delete then list the page again to report the
 * object's new hit, which is found by position and kind, or by kind and bounds after a restack,
 * and not by oid. A successful command may therefore still come back without a hit.
 */
#include "edit/objects/object_commands.h"

#include <cmath>
#include <memory>

#include "edit/objects/arrange.h"
#include "edit/objects/prepare.h"
#include "edit/objects/transform.h"
#include "pdf/interp/probe.h"
#include "projection/layout.h"
#include "projection/projector.h"
#include "scene/model/geometry.h"

namespace pdfw {
namespace {

using pdfm::ObjectCommandResult;
using pdfm::ObjectHit;

bool valid_page(const pdfm::Doc& doc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return false;
  const pdfm::PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  // A page without a positive width and height counts as no page at all: the hit list is empty and
  // the commands refuse.
  return rec.width > 0 && rec.height > 0;
}

ObjectCommandResult refused(const std::string& message) {
  ObjectCommandResult r;
  r.message = message;
  return r;
}

// The translation, in user space, of a page-space offset; false when the page matrix is singular.
bool user_offset(pdfm::Doc& doc, int page, double dx, double dy, svgscene::Mat3* out) {
  const svgscene::Mat3 p = pdfp::page_matrix(doc, page);
  // Solves a*x + c*y = dx and b*x + d*y = dy for the user-space offset. The matrix's translation
  // plays no part, since an offset is not a point. With a = 1, d = -1 and b = c = 0, det is -1 and
  // the page offset (10, 5) becomes (10, -5).
  const double det = p.a * p.d - p.b * p.c;
  if (std::fabs(det) < 1e-12) return false;
  *out = svgscene::Mat3::translate((p.d * dx - p.c * dy) / det, (p.a * dy - p.b * dx) / det);
  return true;
}

// The hit at `ordinal` when it names `oid`; null otherwise.
const ObjectHit* hit_at(const std::vector<ObjectHit>& hits, int32_t ordinal, const std::string& oid) {
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= hits.size()) return nullptr;
  const ObjectHit& h = hits[static_cast<size_t>(ordinal)];
  // The oid check catches an ordinal from an outdated list. The pointer is into `hits`, so the
  // vector must outlive it.
  return h.oid == oid ? &h : nullptr;
}

// Relabels the step just committed; the delegated edit's label when the journal declines.
std::string relabel(pdfm::Doc& doc, size_t steps, const std::string& label, const std::string& fallback) {
  return doc.journal().merge_last(steps, label) ? label : fallback;
}

}  // namespace

// A path that neither fills nor strokes leaves no mark of its own, so it is neither listed as a
// hit nor used as a neighbour when restacking. Kinds not named here count as not stackable.
bool is_stackable_segment(const pdfc::Segment& seg) {
  switch (seg.kind) {
    case pdfc::SegmentKind::Path:
      return pdfc::paint_op_fills(seg.paint_op) || pdfc::paint_op_strokes(seg.paint_op);
    case pdfc::SegmentKind::Text:
    case pdfc::SegmentKind::ImageXObject:
    case pdfc::SegmentKind::FormRef:
    case pdfc::SegmentKind::InlineImage:
    case pdfc::SegmentKind::Shading:
      return true;
    default:
      return false;
  }
}

std::map<int, std::array<double, 4>> text_bounds_by_segment(pdfm::Doc& doc, int page, const pdfc::Segmentation& segs) {
  std::map<int, std::array<double, 4>> out;
  // Pages without text return before the probe is built.
  bool any_text = false;
  for (const pdfc::Segment& s : segs.segments) any_text = any_text || s.kind == pdfc::SegmentKind::Text;
  if (!any_text) return out;
  std::unique_ptr<pdfi::PageProbe> probe = pdfi::make_page_probe(doc, page);
  // Without a usable probe the map stays empty, and list_object_hits falls back to the segments'
  // own boxes.
  if (!pdfi::PageProbe::ready(probe)) return out;
  for (size_t i = 0; i < segs.segments.size(); ++i) {
    const pdfc::Segment& s = segs.segments[i];
    if (s.kind != pdfc::SegmentKind::Text) continue;
    const pdfi::OpsShape shape = pdfi::PageProbe::trace_ops(probe, s.first_op, s.end_op, pdfi::Trace::Bounds);
    if (!shape.ok || !shape.has_outline) continue;
    const gfx::Rect& b = shape.bounds;
    out[static_cast<int>(i)] = {b.x0, b.y0, b.x1, b.y1};
  }
  return out;
}

std::vector<ObjectHit> list_object_hits(pdfm::Doc& doc, int page) {
  std::vector<ObjectHit> hits;
  if (!valid_page(doc, page)) return hits;
  const pdfc::Segmentation segs = segment_page(doc, page);
  if (segs.segments.empty()) return hits;
  const svgscene::Mat3 pm = pdfp::page_matrix(doc, page);
  const pdfm::PageRec& rec = doc.page(page);
  const auto [pw, ph] = pdfp::page_display_size(rec);
  const auto text_bounds = text_bounds_by_segment(doc, page, segs);

  // The stacking range covers every stackable segment, even those the next loop leaves out of the
  // list. restack_object looks for its neighbours with the same test, so can_forward and
  // can_backward agree with what it will do. With stackable segments 1, 3 and 4, segment 3 can go
  // both ways and segment 4 only backward.
  int32_t lowest = -1, highest = -1;
  for (size_t i = 0; i < segs.segments.size(); ++i) {
    if (!is_stackable_segment(segs.segments[i])) continue;
    if (lowest < 0) lowest = static_cast<int32_t>(i);
    highest = static_cast<int32_t>(i);
  }

  for (size_t i = 0; i < segs.segments.size(); ++i) {
    const pdfc::Segment& s = segs.segments[i];
    if (!is_stackable_segment(s) || s.clips) continue;
    const auto tb = text_bounds.find(static_cast<int>(i));
    const bool has_text = tb != text_bounds.end();
    const bool has_box = s.has_bbox && s.geometric;
    // An object with neither glyph bounds nor a usable box has no place on the page to click, so
    // it is left out.
    if (!has_text && !has_box) continue;
    pdfp::PageRect rect;
    if (!pdfp::object_box(segs, static_cast<int32_t>(i), pm, pw, ph, &rect, has_text ? tb->second.data() : nullptr))
      continue;
    ObjectHit hit;
    hit.page = page;
    hit.index = static_cast<int32_t>(i);
    // The ordinal counts listed hits only, while the index counts all segments, so the two drift
    // apart as soon as a segment is skipped.
    hit.ordinal = static_cast<int32_t>(hits.size());
    hit.oid = s.oid;
    hit.kind = pdfc::segment_kind_name(s.kind);
    hit.hit_x = rect.x;
    hit.hit_y = rect.y;
    hit.hit_w = rect.width;
    hit.hit_h = rect.height;
    hit.clipped = s.state.clip_id > 0;
    // Visual bounds: the glyph outlines of text, else the content box on the page.
    const std::array<double, 4> b = has_text ? tb->second : pdfp::transformed_box(s.bbox, pm, 0);
    hit.x = b[0];
    hit.y = b[1];
    hit.w = b[2] - b[0];
    hit.h = b[3] - b[1];
    // A box that is flat in one direction, such as that of a level line, has no extent there to
    // scale.
    hit.resizable = !hit.clipped && hit.w > 1e-6 && hit.h > 1e-6;
    hit.can_forward = hit.index < highest;
    hit.can_backward = lowest < hit.index;
    hits.push_back(std::move(hit));
  }
  return hits;
}

bool pick_object_at(pdfm::Doc& doc, int page, double x, double y, ObjectHit* out) {
  const std::vector<ObjectHit> hits = list_object_hits(doc, page);
  // Hits are in paint order, so the walk starts at the end to meet the topmost first. It tests the
  // hit rectangle, not the visual bounds, and leaves `out` unwritten on a miss.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    if (it->hit_x <= x && x <= it->hit_x + it->hit_w && it->hit_y <= y && y <= it->hit_y + it->hit_h) {
      if (out) *out = *it;
      return true;
    }
  }
  return false;
}

std::string refusal_text(const WbResult& result) {
  const std::string name = refusal_name(result.code);
  const std::string& m = result.message;
  if (m.empty()) return name;
  // A message shorter than the name compares unequal here and so gets the prefix.
  if (m.compare(0, name.size(), name) == 0) return m;
  return name + ": " + m;
}

ObjectCommandResult apply_object_matrix(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal,
                                        const svgscene::Mat3& m, const std::string& label) {
  ObjectCommandResult r;
  std::string kind;
  // The kind is noted before the edit, to recognise the object afterwards. An ordinal that does
  // not match the oid only gives up the refreshed hit; the edit itself goes by oid and still runs.
  if (ordinal >= 0) {
    const std::vector<ObjectHit> hits = list_object_hits(doc, page);  // outlives the pointer into it
    const ObjectHit* h = hit_at(hits, ordinal, oid);
    if (h)
      kind = h->kind;
    else
      ordinal = -1;
  }
  const WbResult t = transform_object(doc, page, oid, m);
  if (!t.ok) {
    r.message = refusal_text(t);
    return r;
  }
  r.label = relabel(doc, 1, label, t.label);
  r.ok = true;
  // The object is expected at its old position in the new list; if another kind of object sits
  // there, no hit is reported, but the command still counts as done.
  if (ordinal >= 0) {
    const std::vector<ObjectHit> hits = list_object_hits(doc, page);
    if (static_cast<size_t>(ordinal) < hits.size() && hits[static_cast<size_t>(ordinal)].kind == kind) {
      r.hit = hits[static_cast<size_t>(ordinal)];
      r.has_hit = true;
    }
  }
  return r;
}

ObjectCommandResult move_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal, double dx,
                                double dy) {
  if (!valid_page(doc, page)) return refused("no such page");
  // user_offset checks only the matrix, so a NaN or infinite delta would pass through it into the
  // translation.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return refused("non-finite delta");
  svgscene::Mat3 m;
  if (!user_offset(doc, page, dx, dy, &m)) return refused("page matrix is not invertible");
  return apply_object_matrix(doc, page, oid, ordinal, m, "Move Object");
}

ObjectCommandResult resize_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal, double sx,
                                  double sy, double ax, double ay) {
  if (!valid_page(doc, page)) return refused("no such page");
  if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(ax) || !std::isfinite(ay))
    return refused("non-finite resize");
  // A factor near zero would flatten the object beyond recovery. Negative factors pass and mirror
  // it.
  if (std::fabs(sx) < 1e-6 || std::fabs(sy) < 1e-6) return refused("degenerate scale");
  // Refused before any edit, so that an unchanged object adds no undo step.
  if (sx == 1 && sy == 1) return refused("nothing to resize");
  const svgscene::Mat3 p = pdfp::page_matrix(doc, page);
  svgscene::Mat3 p_inv;
  if (std::fabs(p.a * p.d - p.b * p.c) <= 1e-12 || !p.invert_absolute(&p_inv))
    return refused("page matrix is not invertible");
  // Scales about the anchor in page space: with sx = 2 and ax = 100 the offset is -100, so x = 100
  // stays at 100 and x = 150 goes to 200. The product below takes a user-space point to the page,
  // scales it there and brings it back, so the order of the three matrices matters.
  const svgscene::Mat3 s{sx, 0, 0, sy, (1 - sx) * ax, (1 - sy) * ay};
  return apply_object_matrix(doc, page, oid, ordinal, p_inv * s * p, "Resize Object");
}

ObjectCommandResult duplicate_object_command(pdfm::Doc& doc, int page, const std::string& oid, int32_t ordinal,
                                             double dx, double dy) {
  if (!valid_page(doc, page)) return refused("no such page");
  if (!std::isfinite(dx) || !std::isfinite(dy)) return refused("non-finite offset");
  ObjectCommandResult r;
  size_t count_before = 0;
  std::string kind;
  // The hit count is taken along with the kind, as the copy is later recognised by the list having
  // grown by exactly one.
  if (ordinal >= 0) {
    const std::vector<ObjectHit> hits = list_object_hits(doc, page);
    count_before = hits.size();
    const ObjectHit* h = hit_at(hits, ordinal, oid);
    if (h)
      kind = h->kind;
    else
      ordinal = -1;
  }
  const WbResult dup = duplicate_object(doc, page, oid);
  if (!dup.ok) {
    r.message = refusal_text(dup);
    return r;
  }
  size_t steps = 1;
  // With no real offset the copy stays on top of the original, and the duplication is the only
  // step.
  if (std::fabs(dx) > 1e-9 || std::fabs(dy) > 1e-9) {
    svgscene::Mat3 m;
    const WbResult moved = user_offset(doc, page, dx, dy, &m)
                               ? transform_object(doc, page, dup.new_oid, m)
                               : WbResult::refused(Refusal::singular_matrix, "page matrix is not invertible");
    // The copy is already committed at this point, so a failed move, or a page matrix that cannot
    // be inverted, has to take it back.
    if (!moved.ok) {
      r.message = refusal_text(moved);
      // No half-done duplicate stays behind, not even as a redo.
      if (doc.journal().undo(doc, nullptr)) doc.journal().drop_redo();
      return r;
    }
    // The duplication and the move are two journal steps; relabel merges them so that one undo
    // removes both.
    steps = 2;
  }
  r.label = relabel(doc, steps, "Duplicate Object", dup.label);
  r.ok = true;
  if (ordinal >= 0) {
    const std::vector<ObjectHit> hits = list_object_hits(doc, page);
    // The copy is expected right above the original: for ordinal 2 in a list of 5, the new list
    // must have 6 hits and the copy is hit 3. If the count or the kind differs, no hit is
    // reported.
    const size_t copy = static_cast<size_t>(ordinal) + 1;
    if (hits.size() == count_before + 1 && copy < hits.size() && hits[copy].kind == kind) {
      r.hit = hits[copy];
      r.has_hit = true;
    }
  }
  return r;
}

ObjectCommandResult delete_object_command(pdfm::Doc& doc, int page, const std::string& oid) {
  if (!valid_page(doc, page)) return refused("no such page");
  ObjectCommandResult r;
  const WbResult del = delete_object(doc, page, oid);
  if (!del.ok) {
    r.message = refusal_text(del);
    return r;
  }
  r.ok = true;
  // The step keeps the label delete_object gave it, and no hit is set because the object is gone.
  r.label = del.label;
  return r;
}

ObjectCommandResult restack_object(pdfm::Doc& doc, int page, const std::string& oid, int32_t placement) {
  if (!valid_page(doc, page)) return refused("no such page");
  ObjectHit before;
  bool found = false;
  // Keeps the object's old look, since restacking changes its ordinal and only kind and bounds can
  // identify it afterwards. An object that is not in the hit list can still be restacked, but gets
  // no hit back.
  for (const ObjectHit& h : list_object_hits(doc, page)) {
    if (h.oid != oid) continue;
    before = h;
    found = true;
    break;
  }
  const pdfc::Segmentation segs = segment_page(doc, page);
  int32_t i = -1;
  for (size_t k = 0; k < segs.segments.size(); ++k)
    if (segs.segments[k].oid == oid) i = static_cast<int32_t>(k);
  if (i < 0) return refused("oid-not-found");

  // The anchor is the segment to land next to, and each search stops at its first match. With
  // stackable segments 0, 2, 4, 6 and 8 and the object at 4, placements 0 to 3 give anchors 8, 6,
  // 2 and 0. Other placement values act as send to back, and the label index below follows suit.
  int32_t anchor = -1;
  const int32_t n = static_cast<int32_t>(segs.segments.size());
  auto stackable = [&](int32_t k) { return is_stackable_segment(segs.segments[static_cast<size_t>(k)]); };
  switch (placement) {
    case 0:
      for (int32_t k = n - 1; k > i && anchor < 0; --k)
        if (stackable(k)) anchor = k;
      break;
    case 1:
      for (int32_t k = i + 1; k < n && anchor < 0; ++k)
        if (stackable(k)) anchor = k;
      break;
    case 2:
      for (int32_t k = i - 1; k >= 0 && anchor < 0; --k)
        if (stackable(k)) anchor = k;
      break;
    default:
      for (int32_t k = 0; k < i && anchor < 0; ++k)
        if (stackable(k)) anchor = k;
      break;
  }
  const bool up = placement == 0 || placement == 1;
  // No stackable segment lies on that side, so the page is left unedited.
  if (anchor < 0) return refused(up ? "already at the front" : "already at the back");
  static const char* const kLabels[] = {"Bring to Front", "Bring Forward", "Send Backward", "Send to Back"};
  const std::string label = kLabels[placement >= 0 && placement <= 3 ? placement : 3];

  ObjectCommandResult r;
  const WbResult moved = reorder_object(doc, page, oid, segs.segments[static_cast<size_t>(anchor)].oid,
                                        up ? ZPlace::Above : ZPlace::Below);
  if (!moved.ok) {
    r.message = refusal_text(moved);
    return r;
  }
  r.label = relabel(doc, 1, label, moved.label);
  r.ok = true;
  if (found) {
    int matches = 0;
    for (const ObjectHit& h : list_object_hits(doc, page)) {
      if (h.kind != before.kind || std::fabs(h.x - before.x) > 1e-6 || std::fabs(h.y - before.y) > 1e-6 ||
          std::fabs(h.w - before.w) > 1e-6 || std::fabs(h.h - before.h) > 1e-6)
        continue;
      if (++matches == 1) r.hit = h;
    }
    // Only a single match is trusted: two objects of the same kind with the same bounds cannot be
    // told apart, so the first match stored above is cleared again.
    r.has_hit = matches == 1;
    if (!r.has_hit) r.hit = ObjectHit();
  }
  return r;
}

}  // namespace pdfw
