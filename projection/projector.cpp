// Page projection, the segment dispatcher and baked objects.
#include "projection/projector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "pdf/model/content_limits.h"
#include "projection/proxy.h"
#include "projection/svg_text.h"

namespace pdfp {
namespace {

// Relaxed order is enough for this flag: it stands alone and publishes no other data, so readers
// only need a whole value, not an order against other writes.
std::atomic<bool> g_live_text{true};
// One count per thread, so projections running on other threads do not disturb a difference taken
// before and after a call. project_page raises it before it parses, so a page whose parse fails is
// counted too.
thread_local uint64_t t_content_projections = 0;

// Kind tags of baked node ids.
const char* kind_tag(pdfc::SegmentKind kind) {
  // write_baked puts the tag into data-lumo-nid: an image with id p3/17 becomes
  // "pdfaux:image:p3/17". data-pdf-kind is separate and takes its text from segment_kind_name.
  switch (kind) {
    case pdfc::SegmentKind::Path: return "path";
    case pdfc::SegmentKind::Text: return "text";
    case pdfc::SegmentKind::ImageXObject: return "image";
    case pdfc::SegmentKind::FormRef: return "form";
    case pdfc::SegmentKind::InlineImage: return "inlineimage";
    case pdfc::SegmentKind::Shading: return "shading";
    default: return "object";
  }
}

// Index after the first "/" of an object id; -1 without one or without digits there.
int32_t segment_index_of(const std::string& oid) {
  // Reading stops at the first character that is not a digit, so "p3/17" and "p3/17/4" both give
  // 17, while "p3" and "p3/x" give -1.
  const size_t slash = oid.find('/');
  if (slash == std::string::npos) return -1;
  int64_t v = 0;
  size_t i = slash + 1;
  if (i >= oid.size() || oid[i] < '0' || oid[i] > '9') return -1;
  for (; i < oid.size() && oid[i] >= '0' && oid[i] <= '9'; ++i) {
    v = v * 10 + (oid[i] - '0');
    // Tested after each digit, so v is at most INT32_MAX before the next multiplication and a
    // digit run of any length stays well inside int64_t.
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(v);
}

// Corner box x0 y0 x1 y1 cut by another; NaN stays NaN (caught by the emptiness test).
void intersect(pdfc::Box& b, const pdfc::Box& o) {
  // The argument order matters: std::max and std::min return their first argument when a
  // comparison with NaN fails, so NaN in b survives and NaN in o leaves b's side as it was. Boxes
  // that do not meet come out inverted: 0 0 10 10 cut by 20 0 30 10 gives 20 0 10 10, which the
  // caller has to test for.
  b[0] = std::max(b[0], o[0]);
  b[1] = std::max(b[1], o[1]);
  b[2] = std::min(b[2], o[2]);
  b[3] = std::min(b[3], o[3]);
}

}  // namespace

bool in_excluded_range(const pdfc::ContentList& content, int32_t op) {
  const auto& ranges = content.opaque_ranges;
  // The search relies on the ranges being sorted by start and not overlapping: the range before
  // the first one that starts after op is then the only candidate. Ranges are half-open, so {5, 9}
  // holds 5 and 8 but not 9.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), op,
                             [](int32_t v, const std::pair<int32_t, int32_t>& r) { return v < r.first; });
  if (it == ranges.begin()) return false;
  --it;
  return op >= it->first && op < it->second;
}

// Ends with the closing tag of a group it did not open, so the caller must have written the
// opening tag just before. With preserveAspectRatio "none" the picture is stretched to fill r
// exactly.
void append_baked_image(std::string& out, int32_t renderer_id, const std::string& oid, const PageRect& r) {
  out += "      <image";
  append_attr(out, "data-pdf-baked", oid);
  append_attr(out, "data-idml-link", "pdfobj://" + std::to_string(renderer_id) + "/" + oid);
  append_number_attr(out, "x", r.x);
  append_number_attr(out, "y", r.y);
  append_number_attr(out, "width", r.width);
  append_number_attr(out, "height", r.height);
  append_attr(out, "preserveAspectRatio", "none");
  out += "/>\n    </g>\n";
}

void set_live_text_enabled(bool on) { g_live_text.store(on, std::memory_order_relaxed); }
bool live_text_enabled() { return g_live_text.load(std::memory_order_relaxed); }

// Keeps the address of the document, which therefore has to outlive the projector.
Projector::Projector(pdfm::Doc& d, int32_t renderer, int32_t mode, int32_t param)
    : doc(&d), renderer_id(renderer), layout_mode(mode), layout_param(param) {}

// Searching from the inside out lets a form's own resource shadow one of the same name further
// out. The result points into the scope's map, so it is good only as long as that scope and its
// entry. The hop limit ends the walk even if the parents form a loop; a name beyond it counts as
// not found.
const pdfm::ResourceRef* find_in_scopes(const ResScope& chain, ScopeMap which, const std::string& name) {
  size_t hops = 0;
  for (const ResScope* s = &chain; s && hops < pdfc::kMaxScopeChain; s = s->parent, ++hops) {
    const pdfi::ResMap* map = nullptr;
    // A new ScopeMap value needs its own case here, because the lookup below uses map without a
    // null test.
    switch (which) {
      case ScopeMap::XObjects: map = &s->xobjects; break;
      case ScopeMap::Fonts: map = &s->fonts; break;
      case ScopeMap::ExtGStates: map = &s->ext_gstates; break;
      case ScopeMap::ColorSpaces: map = &s->color_spaces; break;
      case ScopeMap::Shadings: map = &s->shadings; break;
      case ScopeMap::Patterns: map = &s->patterns; break;
      case ScopeMap::Properties: map = &s->properties; break;
    }
    auto it = map->find(name);
    if (it != map->end()) return &it->second;
  }
  return nullptr;
}

// All four corners are mapped because a rotation or skew can make any of them the extreme one.
// Under a map from (x, y) to (-y, x), the box 0 0 10 20 becomes -20 0 0 10, and a margin of 4
// makes it -24 -4 4 14. Coordinates that map to NaN are passed over; if none is usable the box is
// left inverted.
pdfc::Box transformed_box(const pdfc::Box& b, const svgscene::Mat3& m, double margin) {
  const double xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double x : xs) {
    for (double y : ys) {
      const double px = m.map_x(x, y), py = m.map_y(x, y);
      x0 = std::min(x0, px);
      x1 = std::max(x1, px);
      y0 = std::min(y0, py);
      y1 = std::max(y1, py);
    }
  }
  return pdfc::Box{x0 - margin, y0 - margin, x1 + margin, y1 + margin};
}

// Takes the best box at hand, cuts it by the object's clips and then by the page. On false *out is
// untouched, so callers can fill it with a default first.
bool object_box(const pdfc::Segmentation& segs, int32_t index, const svgscene::Mat3& pm, double page_width,
                double page_height, PageRect* out, const double* known_box) {
  if (index < 0 || static_cast<size_t>(index) >= segs.segments.size()) return false;
  const pdfc::Segment& seg = segs.segments[static_cast<size_t>(index)];
  const pdfc::GStateSnapshot& st = seg.state;
  double margin = 4.0;
  // Join 0 is the miter join, whose tip can lie miter_limit half widths from the corner; the part
  // beyond the first half width is added here. With scale 1, width 2 and limit 10 the margin is 4
  // + 9 * 0.5 * 2 = 13.
  if (seg.kind == pdfc::SegmentKind::Path && pdfc::paint_op_strokes(seg.paint_op) && st.line_join == 0 &&
      st.miter_limit > 1)
    margin += pdfc::max_scale(st.ctm) * (st.miter_limit - 1) * 0.5 * st.line_width;

  // Without a usable box the object may cover the page, but never more than its clips allow.
  pdfc::Box box{0, 0, page_width, page_height};
  // A known box wins over the segment's own. It is in page space already, so it is widened but not
  // mapped by pm.
  if (known_box)
    box = pdfc::Box{known_box[0] - margin, known_box[1] - margin, known_box[2] + margin, known_box[3] + margin};
  else if (seg.has_bbox && seg.geometric)
    box = transformed_box(seg.bbox, pm, margin);

  // The innermost clips only: each can but shrink the box, so stopping early is safe.
  int32_t clip = st.clip_id;
  // Clip ids count from 1 and 0 ends the chain: id 3 reads clip_recs[2]. Each record names the
  // segment whose path does the clipping. An id or segment out of range ends the walk and keeps
  // the box as cut so far.
  for (size_t walked = 0; clip > 0 && walked < kMaxClipChain; ++walked) {
    if (static_cast<size_t>(clip) > segs.clip_recs.size()) break;
    const pdfc::ClipRec& rec = segs.clip_recs[static_cast<size_t>(clip - 1)];
    if (rec.segment < 0 || static_cast<size_t>(rec.segment) >= segs.segments.size()) break;
    const pdfc::Segment& path = segs.segments[static_cast<size_t>(rec.segment)];
    // A clip path without a box cuts nothing, which leaves the result too large rather than too
    // small.
    if (path.has_bbox) intersect(box, transformed_box(path.bbox, pm, 4.0));
    if (rec.parent >= clip) break;  // parents come first; anything else is not a chain
    clip = rec.parent;
  }

  // With the page limit as first argument, a side that is NaN becomes the page edge.
  box[0] = std::max(0.0, box[0]);
  box[1] = std::max(0.0, box[1]);
  box[2] = std::min(page_width, box[2]);
  box[3] = std::min(page_height, box[3]);
  if (box[2] > box[0] && box[3] > box[1]) {
    *out = PageRect{box[0], box[1], box[2] - box[0], box[3] - box[1]};
  } else {
    // An empty result still gets a rectangle of size 1, moved back onto the page: on a page 600
    // wide, a box starting at x = 700 is placed at 599. The inner std::max keeps the position from
    // going negative on pages narrower than 1.
    const double x = std::isnan(box[0]) ? 0 : std::min(box[0], std::max(page_width - 1, 0.0));
    const double y = std::isnan(box[1]) ? 0 : std::min(box[1], std::max(page_height - 1, 0.0));
    *out = PageRect{x, y, 1, 1};
  }
  return true;
}

uint64_t content_projections_on_this_thread() { return t_content_projections; }

// Leaves the group open, so the caller must append the end tag.
std::string Projector::page_group_head(const PagePlacement& placement, bool with_content) const {
  const pdfm::PageRec& rec = doc->page(placement.page);
  // Page data is worked out from the record rather than read from page_matrix, so the head can be
  // written for a page other than the one being projected.
  const svgscene::Mat3 pm = page_matrix_for_box(rec, page_box(rec));
  std::string s = "  <g";
  append_attr(s, "class", "lumo-pdf-page");
  append_attr(s, "data-pdf-page", "p" + std::to_string(placement.page));
  std::string t = "translate(";
  append_svg_number(t, placement.x);
  t += ", ";
  append_svg_number(t, placement.y);
  t += ')';
  append_attr(s, "transform", t);
  std::string m;
  const double v[6] = {pm.a, pm.b, pm.c, pm.d, pm.e, pm.f};
  for (int i = 0; i < 6; ++i) {
    if (i) m += ' ';
    append_svg_number(m, v[i]);
  }
  append_attr(s, "data-pdf-pagem", m);
  if (with_content && pdfi::page_blends(rec)) append_attr(s, "data-lumo-isolate", "1");
  s += ">\n";
  return s;
}

// Drawn at 0, 0 because the group's translate already carries the placement.
void Projector::append_sheet(const PagePlacement& placement, std::string& out) {
  out += "    <rect";
  append_attr(out, "x", "0");
  append_attr(out, "y", "0");
  append_number_attr(out, "width", placement.width);
  append_number_attr(out, "height", placement.height);
  append_attr(out, "fill", "#ffffff");
  append_attr(out, "stroke", "none");
  append_attr(out, "data-lumo-locked", "true");
  out += "/>\n";
}

void Projector::append_sheet_group(const PagePlacement& placement, std::string& out) const {
  out += page_group_head(placement, false);
  append_sheet(placement, out);
  out += "  </g>\n";
}

// A page whose parse throws or returns false still gives a complete group, holding just its sheet.
// clip_defs and clip_ids are not cleared here: the caller does that for each page and collects the
// definitions afterwards, as project_document does.
void Projector::project_page(const PagePlacement& placement, std::string& out, bool with_content) {
  pdfm::PageRec& rec = doc->page(placement.page);
  // Cleared on entry only, so that after the return the caller can still see whether this page was
  // cut short.
  stopped = false;
  page_index = placement.page;
  page_key = "p" + std::to_string(placement.page);
  std::tie(page_width, page_height) = page_display_size(rec);
  page_matrix = page_matrix_for_box(rec, page_box(rec));
  // A stopped page returns without closing its clip groups, so names left from it must go before
  // new output starts.
  open_clips.clear();

  out += page_group_head(placement, with_content);
  append_sheet(placement, out);

  bool parsed = false;
  if (with_content) {
    ++t_content_projections;
    try {
      parsed = doc->parse_page(placement.page, nullptr);
    } catch (const std::exception&) {
      parsed = false;
    }
  }
  if (parsed) {
    // The records may move while a page parses; take the page again.
    const pdfm::PageRec& page = doc->page(placement.page);
    const ResScope page_res = page_scope(page.resources());
    const pdfc::SegmentContext ctx = make_ctx(*doc, page_key, &page_res);
    const pdfc::Segmentation segs = pdfc::segment(page.content, ctx);
    // scope and, further down, page_uses_ point at locals of this block. Both are set back to null
    // before those locals end.
    scope = &page_res;
    // Has to exist before the text pass and the segments: without it hidden_operators and
    // hidden_object report everything as visible.
    optional_content_ = std::make_unique<pdfi::OptionalContent>(doc->qpdf.get());
    // Must run before project_segments, which takes a text object without a record as one that
    // shows nothing.
    trace_text_objects(page.content, segs, hidden_operators(page.content, page_res));
    if (!stopped) {
      FormUses uses;
      OpenForms open_forms;
      // The census covers the whole page before the first object is written, since how a form is
      // drawn can depend on uses that come later on the page.
      count_form_uses(page.content, page_res, uses, open_forms, 0);
      page_uses_ = &uses;
      project_segments(page.content, segs, page_res, uses, {}, 0, open_forms, out);
      page_uses_ = nullptr;
    }
    if (!stopped) {
      // Closes the clip groups still open, so that the annotations are not clipped by the last
      // object's clips.
      sync_clip_groups({}, out);
      write_annotations(placement.page, out);
    }
    scope = nullptr;
    text_records.clear();
    optional_content_.reset();
  }
  out += "  </g>\n";
}

// Sets the same key, size and matrix as project_page, because write_annotations is handed nothing
// but the page index.
void Projector::project_page_annotations(const PagePlacement& placement, std::string& out) {
  const pdfm::PageRec& rec = doc->page(placement.page);
  page_index = placement.page;
  page_key = "p" + std::to_string(placement.page);
  std::tie(page_width, page_height) = page_display_size(rec);
  page_matrix = page_matrix_for_box(rec, page_box(rec));
  write_annotations(placement.page, out);
}

// Text is judged at depth 0 only: the text pass traces the page's own content, so text inside a
// form has no record and must not be taken for empty. A path ended by n may still clip, but it
// paints nothing.
bool Projector::writes_nothing(const pdfc::Segment& seg, int32_t depth) const {
  if (seg.kind == pdfc::SegmentKind::Path)
    return seg.paint_op == pdfc::OpCode::n ||
           !(pdfc::paint_op_fills(seg.paint_op) || pdfc::paint_op_strokes(seg.paint_op));
  if (seg.kind == pdfc::SegmentKind::Text && depth == 0) {
    auto it = text_records.find(seg.oid);
    return it == text_records.end() || it->second.outline_empty;
  }
  return false;
}

void Projector::project_segments(const pdfc::ContentList& content, const pdfc::Segmentation& segs,
                                 const ResScope& chain, const FormUses& uses,
                                 const std::vector<std::string>& clip_stack, int32_t depth, OpenForms& open_forms,
                                 std::string& out) {
  // Remembered and put back at the end, so a call made for a form's content returns with the
  // caller's scope in force.
  const ResScope* const outer = scope;
  scope = &chain;
  // Inside a form no box is looked up: the null source makes write_baked cover the whole page.
  const pdfc::Segmentation* box_source = depth == 0 ? &segs : nullptr;
  const std::vector<uint8_t> hidden = hidden_operators(content, chain);
  for (size_t i = 0; i < segs.segments.size(); ++i) {
    // Within forms too: a page of nested forms is otherwise one stretch, however long.
    if (stopped || (safe_point && !safe_point())) {
      stopped = true;
      break;
    }
    const pdfc::Segment& seg = segs.segments[i];
    if (in_excluded_range(content, seg.first_op)) continue;
    using K = pdfc::SegmentKind;
    // These segments only change state. Their effect reaches later objects through each segment's
    // own state and clip id.
    if (seg.kind == K::ClipChange || seg.kind == K::GStateRun || seg.kind == K::MarkedContentBoundary) continue;
    // What the page hides has no element: the scene shows the page, and the object stays in the
    // content untouched (edits address objects through the content's own segmentation). Its
    // clips still reach later objects through their clip chains.
    if (hidden_object(seg, hidden, chain)) {
      if (report) report_object(segs, i, "hidden");
      continue;
    }
    bool too_deep = false;
    std::vector<std::string> ids = clip_stack;
    // clip_stack holds the clips around this content, and the object's own chain goes after it,
    // which keeps the list outermost first.
    for (std::string& id : clip_chain(segs, content, seg.state.clip_id, &too_deep)) ids.push_back(std::move(id));
    if (too_deep || ids.size() > kMaxClipChain) {
      if (!writes_nothing(seg, depth)) {
        write_baked(seg, {}, out, box_source);
        if (report) report_object(segs, i, "baked");
      }
      continue;
    }
    const char* element = "none";
    switch (seg.kind) {
      case K::Path: {
        if (writes_nothing(seg, depth)) break;
        const bool fills = pdfc::paint_op_fills(seg.paint_op), strokes = pdfc::paint_op_strokes(seg.paint_op);
        // A soft mask or pattern paint is left to the picture. A pattern counts only if the
        // operator uses it: a path that is only stroked stays live even when its current fill is a
        // pattern.
        if (seg.state.soft_mask || (fills && seg.state.fill.kind == pdfc::CsSpace::Pattern) ||
            (strokes && seg.state.stroke.kind == pdfc::CsSpace::Pattern)) {
          write_baked(seg, ids, out, box_source);
          element = "baked";
          break;
        }
        write_path(seg, content, ids, out);
        element = "path";
        break;
      }
      case K::Text: {
        if (depth > 0) {
          write_baked(seg, ids, out, nullptr);
          element = "baked";
          break;
        }
        if (writes_nothing(seg, depth)) break;
        // writes_nothing has just ruled out a missing record, so the iterator can be used without
        // a test.
        auto it = text_records.find(seg.oid);
        // Live text is preferred to outlines, and outlines to a picture. Text that has neither but
        // is not known to be empty is baked, so it still shows.
        if (!it->second.tspans.empty()) {
          write_live_text(*this, seg, it->second, ids, out);
          element = "text";
        } else if (!it->second.outline_data.empty()) {
          write_text_outline(seg, it->second.outline_data, ids, out);
          element = "outline";
        } else {
          write_baked(seg, ids, out, &segs);
          element = "baked";
        }
        break;
      }
      case K::FormRef:
        element = project_form(content, segs, i, chain, uses, ids, depth, open_forms, out);
        break;
      default:
        write_baked(seg, ids, out, box_source);
        element = "baked";
        break;
    }
    // project_form returns null for a form it has already reported itself; reporting it here again
    // would give two entries.
    if (report && element) report_object(segs, i, element);
  }
  scope = outer;
}

// Flags are set after each operator has taken effect. For a hiding BDC, a BMC, f, EMC, EMC, the
// first four are flagged and the last EMC is not; the inner BMC hides nothing itself but stays
// hidden because depth is still 1. A section left open hides everything to the end of the content.
std::vector<uint8_t> Projector::hidden_operators(const pdfc::ContentList& content, const ResScope& chain) {
  std::vector<uint8_t> out;
  if (!optional_content_) return out;
  std::vector<uint8_t> sections;  // one per open marked-content section: whether it hides
  size_t depth = 0;               // sections open that hide
  for (size_t i = 0; i < content.ops.size(); ++i) {
    const pdfc::Op& op = content.ops[i];
    if (op.code == pdfc::OpCode::BMC) {
      sections.push_back(0);
    } else if (op.code == pdfc::OpCode::BDC) {
      bool hides = false;
      const size_t n = op.operands.size();
      // Only the form with two names, such as /OC /MC0 BDC, is looked up. Counting from the end
      // ignores surplus operands in front.
      if (n >= 2 && op.operands[n - 2].kind == pdfc::OperandKind::Name && op.operands[n - 1].kind == pdfc::OperandKind::Name) {
        const pdfm::ResourceRef* r = find_in_scopes(chain, ScopeMap::Properties, op.operands[n - 1].value);
        if (r) hides = optional_content_->hides_marked_content(op.operands[n - 2].value, r->handle);
      }
      sections.push_back(hides ? 1 : 0);
      depth += hides ? 1 : 0;
    } else if (op.code == pdfc::OpCode::EMC && !sections.empty()) {
      // The popped entry is 1 exactly when its section raised depth, so depth cannot fall below
      // zero. An EMC with no open section is ignored.
      depth -= sections.back();
      sections.pop_back();
    }
    if (depth > 0) {
      // Allocated at the first hidden operator, so content that hides nothing returns an empty
      // vector, which the `at` test in hidden_object reads as all visible.
      if (out.empty()) out.assign(content.ops.size(), 0);
      out[i] = 1;
    }
  }
  return out;
}

bool Projector::hidden_object(const pdfc::Segment& seg, const std::vector<uint8_t>& hidden, const ResScope& chain) {
  if (!optional_content_) return false;
  using K = pdfc::SegmentKind;
  auto at = [&](int32_t op) { return op >= 0 && static_cast<size_t>(op) < hidden.size() && hidden[static_cast<size_t>(op)]; };
  switch (seg.kind) {
    // end_op is one past the last operator. A path built before a hidden section but painted
    // inside it is therefore hidden.
    case K::Path: return at(seg.end_op - 1);  // the painting operator decides
    case K::InlineImage:
    case K::Shading: return at(seg.first_op);
    case K::ImageXObject:
    case K::FormRef: {
      // Two separate ways to be hidden: the section around the Do operator, or the XObject's own
      // /OC entry.
      if (at(seg.first_op)) return true;
      if (seg.name.empty()) return false;
      const pdfm::ResourceRef* r = find_in_scopes(chain, ScopeMap::XObjects, seg.name);
      if (!r) return false;
      try {
        QPDFObjectHandle xobject = r->handle;
        if (!xobject.isStream()) return false;
        return optional_content_->hidden(xobject.getDict().getKey("/OC"));
      } catch (const std::exception&) {
        // An XObject that cannot be read counts as visible, so it still goes on to be drawn or
        // baked.
        return false;
      }
    }
    default: return false;  // text: by its show operators, in the text pass
  }
}

void Projector::write_baked(const pdfc::Segment& seg, const std::vector<std::string>& chain, std::string& out,
                            const pdfc::Segmentation* box_source, const std::string* blend) {
  // Comes first because it opens and closes the groups around this element; the tag written below
  // must land inside them.
  sync_clip_groups(chain, out);
  // The whole page is the fallback when there is no box source or the id gives no valid index.
  PageRect r{0, 0, page_width, page_height};
  if (box_source) {
    const double* known = nullptr;
    auto it = text_records.find(seg.oid);
    // Bounds traced from the glyphs take precedence over the box of the segment.
    if (it != text_records.end() && it->second.has_bounds) known = it->second.bounds;
    PageRect found;
    if (object_box(*box_source, segment_index_of(seg.oid), page_matrix, page_width, page_height, &found, known))
      r = found;
  }
  out += "    <g";
  append_attr(out, "class", "lumo-pdf-baked");
  append_attr(out, "data-pdf-kind", pdfc::segment_kind_name(seg.kind));
  append_attr(out, "data-pdf-oid", seg.oid);
  append_attr(out, "data-lumo-nid", std::string("pdfaux:") + kind_tag(seg.kind) + ":" + seg.oid);
  append_attr(out, "data-lumo-locked", "true");
  // The picture holds the object alone, so it must meet the page below with its blend mode.
  append_blend_style(out, blend ? *blend : seg.state.blend_mode);
  out += ">\n";
  append_baked_image(out, renderer_id, seg.oid, r);
}

// Callers test `report` before calling. The box starts as the whole page and is replaced by the
// one object_box finds.
void Projector::report_object(const pdfc::Segmentation& segs, size_t index, const char* element) {
  const pdfc::Segment& seg = segs.segments[index];
  ProjectedObject o;
  o.oid = seg.oid;
  o.kind = pdfc::segment_kind_name(seg.kind);
  o.element = element;
  o.box = PageRect{0, 0, page_width, page_height};
  const double* known = nullptr;
  auto it = text_records.find(seg.oid);
  if (it != text_records.end() && it->second.has_bounds) known = it->second.bounds;
  object_box(segs, static_cast<int32_t>(index), page_matrix, page_width, page_height, &o.box, known);
  report->push_back(std::move(o));
}

void Projector::project_document(std::string& out, const std::set<int32_t>* pages) {
  const std::vector<PagePlacement> placements = layout_pages(*doc, layout_mode, layout_param);
  std::string body, defs;
  for (const PagePlacement& p : placements) {
    // Definitions are gathered page by page: the ids already defined are forgotten before each
    // page, and its clip_defs are moved to the shared list right after it.
    clip_defs.clear();
    clip_ids.clear();
    // A null set selects every page; a page not in a given set still gets its group, with the
    // sheet alone.
    project_page(p, body, !pages || pages->count(p.page));
    defs += clip_defs;
  }
  clip_defs.clear();
  clip_ids.clear();
  write_document_svg(placements, defs, body, out);
}

}  // namespace pdfp
