/*
 * Cuts a list of PDF content operators into segments while replaying the graphics state. One
 * forward pass looks at each operator: path operators gather into a pending path, state operators
 * into a pending run, and the rest become segments of their own after closing whatever is pending.
 * Each segment copies the state current when it is emitted, so the order of flushing, emitting and
 * changing state decides what it records. Unless the pass is stopped, the segments cover every
 * operator once, in order. The free functions at the end start the pass and classify painting
 * operators.
 */
#include "pdf/model/segment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "pdf/model/content_limits.h"

namespace pdfc {
namespace {

using Mat3 = velo::Matrix;
using Rect = velo::Bounds;

// Do and sh take their name from the final operand, so stray operands before it do no harm. A last
// operand of another kind gives an empty name.
std::string last_name_operand(const Op& op) {
  if (op.operands.empty() || op.operands.back().kind != OperandKind::Name) return {};
  return op.operands.back().value;
}

// Marked-content operators put the tag first; BDC and DP have a property operand after it, which
// must not be taken for the name.
std::string first_name(const Op& op) {
  if (op.operands.empty() || op.operands.front().kind != OperandKind::Name) return {};
  return op.operands.front().value;
}

// Relies on the enum listing the painting operators contiguously from S to n; inserting another
// code in between would make it end paths.
bool is_painting(OpCode c) { return c >= OpCode::S && c <= OpCode::n; }

// Adds the exact extent of one axis of a cubic to [lo, hi].
void cubic_axis(double p0, double p1, double p2, double p3, double* lo, double* hi) {
  auto include = [&](double v) {
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
  };
  include(p0);
  include(p3);
  // A, B and C are the coefficients of the curve's derivative divided by 3, At² + Bt + C, whose
  // roots inside (0, 1) are the turning points. For 0, 1, 1, 0 they are 0, -2 and 1, so t = 0.5
  // and the extent is [0, 0.75], tighter than the control points' [0, 1].
  const double A = p3 - 3 * p2 + 3 * p1 - p0;
  const double B = 2 * (p2 - 2 * p1 + p0);
  const double C = p1 - p0;
  auto at = [&](double t) {
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    include(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
  };
  // With no square term the quadratic formula would divide by zero, so the linear root is used; if
  // B vanishes too, the end points are enough.
  if (std::fabs(A) < 1e-12) {
    if (std::fabs(B) > 1e-12) at(-C / B);
    return;
  }
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  at((-B + r) / (2 * A));
  at((-B - r) / (2 * A));
}

// Device-space extent of the path operators in [from, to) under `m`.
Rect path_extent(const std::vector<Op>& ops, int32_t from, int32_t to, const Mat3& m) {
  Rect box;
  bool have_current = false;
  velo::Point cur;  // in device space
  // Points are mapped before curves are measured: an affine map of the control points gives the
  // mapped curve, so the box stays exact under rotation, which mapping a finished user-space box
  // would not.
  auto map = [&](double x, double y) { return velo::map_point(m, velo::Point{x, y}); };
  auto cubic = [&](velo::Point p0, velo::Point p1, velo::Point p2, velo::Point p3) {
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    cubic_axis(p0.x, p1.x, p2.x, p3.x, &x0, &x1);
    cubic_axis(p0.y, p1.y, p2.y, p3.y, &y0, &y1);
    box.expand_to(x0, y0);
    box.expand_to(x1, y1);
  };
  double v[6];
  for (int32_t i = from; i < to; ++i) {
    const Op& op = ops[static_cast<size_t>(i)];
    switch (op.code) {
      case OpCode::m:
        // When the operands can't be read as numbers, the operator changes neither the box nor the
        // current point; the other cases do the same.
        if (!last_numbers(op, 2, v)) break;
        cur = map(v[0], v[1]);
        box.expand_to_point(cur);
        have_current = true;
        break;
      case OpCode::l:
        if (!last_numbers(op, 2, v)) break;
        if (have_current) box.expand_to_point(map(v[0], v[1]));
        cur = map(v[0], v[1]);
        have_current = true;
        break;
      case OpCode::c:
        if (!last_numbers(op, 6, v)) break;
        if (have_current) {
          cubic(cur, map(v[0], v[1]), map(v[2], v[3]), map(v[4], v[5]));
        }
        cur = map(v[4], v[5]);
        have_current = true;
        break;
      case OpCode::v:
        if (!last_numbers(op, 4, v)) break;
        if (have_current) {
          // v has no first control point of its own: the current point serves twice.
          cubic(cur, cur, map(v[0], v[1]), map(v[2], v[3]));
        }
        cur = map(v[2], v[3]);
        have_current = true;
        break;
      case OpCode::y:
        if (!last_numbers(op, 4, v)) break;
        if (have_current) {
          // y repeats its end point as the second control point.
          cubic(cur, map(v[0], v[1]), map(v[2], v[3]), map(v[2], v[3]));
        }
        cur = map(v[2], v[3]);
        have_current = true;
        break;
      case OpCode::re:
        if (!last_numbers(op, 4, v)) break;
        // All four corners are needed because a rotated or skewed rectangle can have its extremes
        // at any of them; negative widths and heights work as well.
        box.expand_to_point(map(v[0], v[1]));
        box.expand_to_point(map(v[0] + v[2], v[1]));
        box.expand_to_point(map(v[0], v[1] + v[3]));
        box.expand_to_point(map(v[0] + v[2], v[1] + v[3]));
        cur = map(v[0], v[1]);
        have_current = true;
        break;
      default:
        break;
    }
  }
  return box;
}

Box to_box(const Rect& r) { return Box{r.x0, r.y0, r.x1, r.y1}; }

// PDF images fill the unit square of user space, so the ctm alone places them: 200 0 0 100 50 60
// gives the box 50, 60, 250, 160.
Rect unit_square(const Matrix& ctm) { return velo::map_rect(Rect{0, 0, 1, 1}, ctm); }

class Segmenter {
 public:
  // The bound is raised to at least kSlack + 1, so the budget check in run() lets at least one
  // step through. The list and context are held by reference and must outlive the object.
  Segmenter(const ContentList& list, const SegmentContext& ctx, size_t max_segments)
      : ops_(list.ops), ctx_(ctx), max_segments_(std::max<size_t>(max_segments, kSlack + 1)), state_(ctx.initial) {
    n_ = static_cast<int32_t>(std::min<size_t>(ops_.size(), std::numeric_limits<int32_t>::max()));
  }

  Segmentation run() {
    // A page's objects mostly take two operators or more: room for a little over half as many
    // segments as operators spares most of the moves of growing the list (a segment carries a
    // whole state).
    const size_t ops = static_cast<size_t>(std::max(n_, 0));
    // For 1000 operators this asks for 500 + 125 + 16 = 641 segments, unless a bound is lower.
    out_.segments.reserve(std::min(ops / 2 + ops / 8 + 16, std::min(max_segments_, kReservedSegments)));
    for (int32_t i = 0; i < n_;) {
      // A step begins with at most max_segments_ - 5 segments and adds no more than three; the cut
      // path and final run below add at most two, so the total never passes max_segments_.
      if (out_.segments.size() + kSlack >= max_segments_) {
        // Budget nearly spent: close what is pending and fold the rest into one state run.
        if (path_start_ >= 0) end_path_cut(i);
        if (run_start_ < 0) run_start_ = i;
        break;
      }
      if (ctx_.safe_point && !ctx_.safe_point()) {
        out_.stopped = true;
        return std::move(out_);
      }
      std::vector<Segment>& segments = out_.segments;
      // Growing between steps leaves room for all that one step can emit, so the costly move of
      // the list happens inside let_go and not in the middle of emit(). A false result ends the
      // pass just as the safe point does.
      if (ctx_.let_go && segments.size() + kSlack >= segments.capacity()) {
        // Grown as the vector would grow itself, never past the bound.
        const size_t grown = std::min(std::max(segments.capacity() * 2, segments.size() + kSlack + 1), max_segments_ + kSlack);
        if (!ctx_.let_go([&] { segments.reserve(grown); })) {
          out_.stopped = true;
          return std::move(out_);
        }
      }
      i = step(i);
    }
    // At most one of these two has something to close, since a path and a run are never pending
    // together.
    if (path_start_ >= 0) end_path_cut(n_);
    flush_run(n_);
    if (!open_spans_.empty()) out_.mc_balanced = false;
    out_.op_count = n_;
    return std::move(out_);
  }

 private:
  // Handles operator i and returns the index of the next operator to look at.
  int32_t step(int32_t i) {
    const Op& op = ops_[static_cast<size_t>(i)];
    const OpCode code = op.code;
    // A path swallows every operator from m to W* in the enum up to and including the painting
    // one. The run is flushed first so that it precedes the path in the list.
    if (code >= OpCode::m && code <= OpCode::W_star) {
      flush_run(i);
      if (path_start_ < 0) path_start_ = i;
      if (code == OpCode::W) path_clip_ = true;
      if (code == OpCode::W_star) path_clip_ = path_even_odd_ = true;
      if (is_painting(code)) end_path_painted(i, code);
      return i + 1;
    }
    // Any other operator ends an unpainted path here, before its own effect on the state, so the
    // path keeps the ctm it was built under.
    if (path_start_ >= 0) end_path_cut(i);
    switch (code) {
      case OpCode::BT:
        return text_object(i);
      case OpCode::Do: {
        flush_run(i);
        Segment& s = emit(SegmentKind::FormRef, i, i + 1);
        s.name = last_name_operand(op);
        XObjInfo info;
        if (ctx_.xobject && !s.name.empty()) info = ctx_.xobject(s.name);
        // Kind 0 is an image and 1 a form. Anything else stays a FormRef but is counted as
        // unresolved.
        if (info.kind == 0) {
          s.kind = SegmentKind::ImageXObject;
          s.bbox = to_box(unit_square(state_.ctm));
          s.has_bbox = s.geometric = true;
        } else {
          if (info.kind != 1) ++out_.unresolved_xobjects;
          if (info.has_bbox) {
            // Form coordinates pass through the form's own matrix first and then the ctm.
            const Mat3 m = state_.ctm * info.matrix;
            s.bbox = to_box(velo::map_rect(Rect{info.bbox[0], info.bbox[1], info.bbox[2], info.bbox[3]}, m));
            s.has_bbox = s.geometric = true;
          }
        }
        return i + 1;
      }
      case OpCode::BI: {
        flush_run(i);
        // Without an EI the image takes all remaining operators. Those up to `end` are skipped by
        // the main loop and don't touch the state.
        int32_t end = n_;
        for (int32_t j = i; j < n_; ++j) {
          if (ops_[static_cast<size_t>(j)].code == OpCode::EI) {
            end = j + 1;
            break;
          }
        }
        Segment& s = emit(SegmentKind::InlineImage, i, end);
        s.bbox = to_box(unit_square(state_.ctm));
        s.has_bbox = s.geometric = true;
        return end;
      }
      case OpCode::MP:
      case OpCode::DP:
      case OpCode::BMC:
      case OpCode::BDC:
      case OpCode::EMC: {
        flush_run(i);
        Segment& s = emit(SegmentKind::MarkedContentBoundary, i, i + 1);
        s.name = first_name(op);
        span_step(op, i);
        return i + 1;
      }
      // The operator paints the whole current clip region and has no outline of its own, so the
      // segment gets no box.
      case OpCode::sh: {
        flush_run(i);
        Segment& s = emit(SegmentKind::Shading, i, i + 1);
        s.name = last_name_operand(op);
        return i + 1;
      }
      default:
        // The run is emitted only when something else follows, so its segment holds the state
        // after its last operator, not before its first.
        if (run_start_ < 0) run_start_ = i;
        if (code == OpCode::Unknown) ++out_.unknown_ops;
        apply_state_op(op, state_, saved_, &saved_overflow_, ctx_);
        return i + 1;
    }
  }

  // Consumes BT to ET as one segment. State operators inside are applied on the way, so the
  // segment records the state at the end of the text object. The box comes from the origins at the
  // show operators, as string widths are not measured.
  int32_t text_object(int32_t i) {
    flush_run(i);
    Mat3 tm, tlm;
    Rect extent;
    double size_estimate = 0;
    int32_t j = i;
    for (; j < n_ && ops_[static_cast<size_t>(j)].code != OpCode::ET; ++j) {
      const Op& op = ops_[static_cast<size_t>(j)];
      apply_state_op(op, state_, saved_, &saved_overflow_, ctx_);
      double v[6];
      switch (op.code) {
        case OpCode::Td:
        case OpCode::TD:
          // Td and TD move relative to the start of the line, not to the current text position,
          // hence both matrices are set from tlm.
          if (last_numbers(op, 2, v)) tm = tlm = tlm * Mat3::translate(v[0], v[1]);
          break;
        case OpCode::Tm:
          if (last_numbers(op, 6, v)) tm = tlm = Mat3{v[0], v[1], v[2], v[3], v[4], v[5]};
          break;
        case OpCode::Tj:
        case OpCode::TJ:
        case OpCode::quote:
        case OpCode::dquote: {
          const Mat3 ctm = state_.ctm;
          extent.expand_to(ctm.map_x(tm.e, tm.f), ctm.map_y(tm.e, tm.f));
          const double fs = std::fabs(state_.font_size);
          double size = max_scale(state_.ctm) * fs * std::max(std::fabs(tm.d), std::fabs(tm.a));
          // Written as a negated test so that NaN also falls back to the plain font size.
          if (!(size > 0)) size = fs;
          size_estimate = std::max(size_estimate, size);
          break;
        }
        case OpCode::BMC:
        case OpCode::BDC:
        case OpCode::EMC:
          span_step(op, j);
          break;
        default:
          break;
      }
    }
    const int32_t end = j < n_ ? j + 1 : n_;
    Segment& s = emit(SegmentKind::Text, i, end);
    if (!extent.is_empty() && std::isfinite(extent.x0) && std::isfinite(extent.x1) && std::isfinite(extent.y0) &&
        std::isfinite(extent.y1)) {
      // The largest glyph size pads all sides: size 12 under a ctm scale of 2 gives 24, so a lone
      // origin at (100, 200) yields 76, 176, 124, 224.
      const double pad = std::max(1.0, size_estimate);
      s.bbox = Box{extent.x0 - pad, extent.y0 - pad, extent.x1 + pad, extent.y1 + pad};
      s.has_bbox = true;
    }
    return end;
  }

  // Nesting is a stack: BDC BMC EMC EMC gives depths 0 and 1, and the first EMC closes the inner
  // span. An EMC with nothing open closes nothing and marks the content unbalanced.
  void span_step(const Op& op, int32_t index) {
    if (op.code == OpCode::BMC || op.code == OpCode::BDC) {
      out_.mc_spans.push_back(McSpan{index, -1, static_cast<int32_t>(open_spans_.size())});
      open_spans_.push_back(out_.mc_spans.size() - 1);
    } else if (op.code == OpCode::EMC) {
      if (open_spans_.empty()) {
        out_.mc_balanced = false;
      } else {
        out_.mc_spans[open_spans_.back()].end_op = index;
        open_spans_.pop_back();
      }
    }
  }

  // Every segment copies the state, so it is made in place from it: a page of ten thousand
  // objects is segmented several times by one edit.
  Segment& emit(SegmentKind kind, int32_t first, int32_t end) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, out_.segments.size());
    std::string oid;
    oid.reserve(ctx_.key.size() + 1 + static_cast<size_t>(r.ptr - digits));
    oid += ctx_.key;
    oid += '/';
    oid.append(digits, r.ptr);
    return out_.segments.emplace_back(kind, first, end, state_, std::move(oid));
  }

  void flush_run(int32_t i) {
    if (run_start_ < 0) return;
    emit(SegmentKind::GStateRun, run_start_, i);
    run_start_ = -1;
  }

  void set_path_box(Segment& s, bool widen) {
    Rect r = path_extent(ops_, s.first_op, s.end_op, state_.ctm);
    // Set even for an empty extent, where has_bbox stays false; test has_bbox before using the
    // box.
    s.geometric = true;
    if (r.is_empty()) return;
    if (widen) {
      // A stroke reaches half its width to each side: width 4 under a scale of 2 widens the box by
      // 4 device units.
      const double pad = state_.line_width * 0.5 * max_scale(state_.ctm);
      if (std::isfinite(pad)) {
        r.x0 -= pad;
        r.y0 -= pad;
        r.x1 += pad;
        r.y1 += pad;
      }
    }
    s.bbox = to_box(r);
    s.has_bbox = true;
  }

  // W with n only clips and becomes a ClipChange; W with a visible paint stays a Path whose
  // `clips` is set.
  void end_path_painted(int32_t i, OpCode paint) {
    const bool clipping = path_clip_;
    Segment& s = emit(clipping && paint == OpCode::n ? SegmentKind::ClipChange : SegmentKind::Path, path_start_, i + 1);
    s.paint_op = paint;
    s.clips = path_clip_;
    s.even_odd_clip = path_even_odd_;
    set_path_box(s, paint_op_strokes(paint));
    if (clipping) {
      ClipRec rec;
      rec.id = static_cast<int32_t>(out_.clip_recs.size() + 1);
      rec.parent = state_.clip_id;
      rec.segment = static_cast<int32_t>(out_.segments.size() - 1);
      rec.even_odd = path_even_odd_;
      out_.clip_recs.push_back(rec);
      // Changed only after the segment is emitted, because a new clip affects what follows it: the
      // installing segment still shows the parent's id.
      state_.clip_id = rec.id;
    }
    clear_path();
  }

  // A path that another operator cut off before any painting operator.
  void end_path_cut(int32_t i) {
    // No clip record is made even if W was seen, since a clip takes effect only with the painting
    // operator.
    Segment& s = emit(SegmentKind::Path, path_start_, i);
    s.paint_op = OpCode::n;
    set_path_box(s, false);
    clear_path();
  }

  // Has to follow every ended path, or a W from one path would make the next one clip.
  void clear_path() {
    path_start_ = -1;
    path_clip_ = path_even_odd_ = false;
  }

  // One step emits at most three segments (a flushed run, a cut-off path, its own).
  static constexpr size_t kSlack = 4;
  // At most this many segments are reserved up front (some twenty megabytes); longer pages grow.
  static constexpr size_t kReservedSegments = size_t{1} << 15;

  const std::vector<Op>& ops_;
  const SegmentContext& ctx_;
  const size_t max_segments_;
  int32_t n_ = 0;
  GStateSnapshot state_;
  std::vector<GStateSnapshot> saved_;
  size_t saved_overflow_ = 0;
  // Positions in out_.mc_spans of the spans still open, innermost last; positions stay valid when
  // that vector grows.
  std::vector<size_t> open_spans_;
  // First operator of the pending run, and below of the pending path; -1 means none.
  int32_t run_start_ = -1;
  int32_t path_start_ = -1;
  bool path_clip_ = false;
  bool path_even_odd_ = false;
  Segmentation out_;
};

}  // namespace

const char* segment_kind_name(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Path: return "Path";
    case SegmentKind::Text: return "Text";
    case SegmentKind::ImageXObject: return "ImageXObject";
    case SegmentKind::FormRef: return "FormRef";
    case SegmentKind::InlineImage: return "InlineImage";
    case SegmentKind::Shading: return "Shading";
    case SegmentKind::ClipChange: return "ClipChange";
    case SegmentKind::GStateRun: return "GStateRun";
    case SegmentKind::MarkedContentBoundary: return "MarkedContentBoundary";
  }
  // Reached only by a value outside the enum.
  return "?";
}

Segmentation segment(const ContentList& list, const SegmentContext& ctx, size_t max_segments) {
  return Segmenter(list, ctx, max_segments).run();
}

Segmentation segment(const ContentList& list, const SegmentContext& ctx) { return segment(list, ctx, kMaxSegments); }

unsigned count_kind(const std::vector<Segment>& segments, SegmentKind kind) {
  return static_cast<unsigned>(std::count_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.kind == kind; }));
}

bool paint_op_fills(OpCode c) {
  return c == OpCode::f || c == OpCode::F || c == OpCode::f_star || c == OpCode::B || c == OpCode::B_star ||
         c == OpCode::b || c == OpCode::b_star;
}

// Also decides whether a path's box is widened by the line width.
bool paint_op_strokes(OpCode c) {
  return c == OpCode::S || c == OpCode::s || c == OpCode::B || c == OpCode::B_star || c == OpCode::b ||
         c == OpCode::b_star;
}

bool paint_op_closes(OpCode c) { return c == OpCode::s || c == OpCode::b || c == OpCode::b_star; }

// Concerns the fill rule only; the rule of a clip comes from W or W* and is kept in even_odd_clip.
bool paint_op_even_odd(OpCode c) { return c == OpCode::f_star || c == OpCode::B_star || c == OpCode::b_star; }

}  // namespace pdfc
