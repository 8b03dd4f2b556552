// The run loops and the operator dispatch: one switch over the operator code; each family's
// work lives in its own file.
#include <algorithm>
#include <exception>

#include "pdf/interp/font_ref.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/operands.h"
#include "pdf/interp/probe.h"

namespace pdfi {

using pdfc::OpCode;
using pdfc::OperandKind;

namespace {

// Runs ops [first, end) skipping the excluded ranges; shared by both loops.
void run_ops(Interp& in, const pdfc::ContentList& list, const Resources& scope, std::size_t first, std::size_t end,
             int depth) {
  // This relies on the ranges being sorted and not overlapping: the cursor r only moves forward,
  // so each range is passed once however long the list is. Starting at a later op works too, as
  // ranges that end at or before it are stepped over first. Ranges are half open: with {3, 6}, ops
  // 3, 4 and 5 are skipped and op 6 runs.
  const auto& ranges = list.opaque_ranges;
  std::size_t r = 0;
  std::int64_t skipped = 0;
  for (std::size_t j = first; j < end; ++j) {
    // Polled before each op, skipped ones included. A refusal is latched in the interpreter rather
    // than in this loop, so a nested run and the loop that started it both end at their next op.
    if (!in.stopped && in.options.safe_point && !in.options.safe_point()) in.stopped = true;
    if (in.stopped) {
      // Op j has not run yet, so it belongs to the remainder: with end 10 and j 7, three ops are
      // counted.
      bump(in.stats.operators_not_run, static_cast<std::int64_t>(end - j));
      break;
    }
    const auto jj = static_cast<std::int64_t>(j);
    while (r < ranges.size() && ranges[r].second <= jj) ++r;
    if (r < ranges.size() && ranges[r].first <= jj && jj < ranges[r].second) {
      // Skipped ops use up no operator budget and are not counted as executed.
      ++skipped;
      continue;
    }
    // The counter belongs to the interpreter, so nested content draws on the same budget. It is
    // raised before the test: with a budget of 100, op 101 trips it and is itself counted as not
    // run. The fixed limit caps whatever budget was set.
    if (++in.ops_total > std::min(in.op_budget, limits::kMaxOpsPerRender)) {
      in.stop(in.stats.budget_operators);
      bump(in.stats.operators_not_run, static_cast<std::int64_t>(end - j));
      break;
    }
    // An exception ends only the operator that threw it. State it changed before throwing stays
    // changed, and the op still counts as executed below.
    try {
      in.exec_op(list.ops[j], scope, depth);
    } catch (const std::exception&) {
      bump(in.stats.errors);
    }
    bump(in.stats.ops_executed);
  }
  // Added once after the loop, so both early exits report their skipped ops as well.
  bump(in.stats.ops_skipped, skipped);
}

// Depends on the colour operators being contiguous in OpCode, from CS to k. An enumerator placed
// between them would be treated as a colour operator and dropped while colours are locked.
bool is_colour_op(OpCode c) { return c >= OpCode::CS && c <= OpCode::k; }

}  // namespace

void Interp::run(const pdfc::ContentList& list, const Resources& scope, int depth) {
  run_ops(*this, list, scope, 0, list.ops.size(), depth);
}

// Runs the half-open range [first, last) at depth 0, with both bounds clamped to the list. For 10
// ops, (-2, 50) runs ops 0 to 9, while (5, 5) runs nothing.
void Interp::run_range(const pdfc::ContentList& list, const Resources& scope, int first, int last) {
  const std::size_t n = list.ops.size();
  const std::size_t a = first < 0 ? 0 : static_cast<std::size_t>(first);
  const std::size_t b = last < 0 ? 0 : std::min(n, static_cast<std::size_t>(last));
  if (a >= b) return;
  run_ops(*this, list, scope, a, b, 0);
}

void Interp::exec_op(const pdfc::Op& op, const Resources& scope, int depth) {
  // Comes before any operand check, so a locked colour operator is dropped silently, even a
  // malformed one.
  if (color_locked && is_colour_op(op.code)) return;
  // -- Page probe: a traced range that paints something other than glyphs has no outline.
  if (capture && !capture->unsupported &&
      (op.code == OpCode::Do || op.code == OpCode::ID || op.code == OpCode::sh)) {
    // Only the first such operator is recorded, and it is still carried out below.
    capture->unsupported = true;
    capture->reason = "text-outline";
  }
  // Six is the most any case asks for (c, cm and Tm). The array starts uninitialised, so a case
  // may read it only after last_numbers has succeeded.
  double v[6];
  auto bad = [&] { bump(stats.errors); };
  GState& g = gstate;
  switch (op.code) {
    // -- Path construction
    case OpCode::m:
      if (!last_numbers(op, 2, v)) return bad();
      // A path is begun lazily by m or re. The segment operators l, c, v and y do nothing without
      // one, and that is not counted as an error.
      if (!path_open) begin_path();
      path.move_to(v[0], v[1]);
      current_point[0] = static_cast<float>(v[0]);
      current_point[1] = static_cast<float>(v[1]);
      return;
    case OpCode::l:
      if (!last_numbers(op, 2, v)) return bad();
      if (!path_open) return;
      path.line_to(v[0], v[1]);
      current_point[0] = static_cast<float>(v[0]);
      current_point[1] = static_cast<float>(v[1]);
      return;
    case OpCode::c:
      if (!last_numbers(op, 6, v)) return bad();
      if (!path_open) return;
      path.cubic_to(v[0], v[1], v[2], v[3], v[4], v[5]);
      current_point[0] = static_cast<float>(v[4]);
      current_point[1] = static_cast<float>(v[5]);
      return;
    case OpCode::v:
      if (!last_numbers(op, 4, v)) return bad();
      if (!path_open) return;
      // The first control point of v is the current point, which is why every segment operator has
      // to keep current_point up to date.
      path.cubic_to(current_point[0], current_point[1], v[0], v[1], v[2], v[3]);
      current_point[0] = static_cast<float>(v[2]);
      current_point[1] = static_cast<float>(v[3]);
      return;
    case OpCode::y:
      if (!last_numbers(op, 4, v)) return bad();
      if (!path_open) return;
      // The second control point of y coincides with the end point.
      path.cubic_to(v[0], v[1], v[2], v[3], v[2], v[3]);
      current_point[0] = static_cast<float>(v[2]);
      current_point[1] = static_cast<float>(v[3]);
      return;
    case OpCode::re:
      if (!last_numbers(op, 4, v)) return bad();
      if (!path_open) begin_path();
      {
        // For 10 20 30 40 the corners are (10,20), (40,20), (40,60) and (10,60). The current point
        // goes back to the starting corner, where a following v would begin.
        const float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]);
        const float w = static_cast<float>(v[2]), h = static_cast<float>(v[3]);
        path.move_to(x, y);
        path.line_to(x + w, y);
        path.line_to(x + w, y + h);
        path.line_to(x, y + h);
        path.close();
        current_point[0] = x;
        current_point[1] = y;
      }
      return;
    case OpCode::h:
      if (path_open) path.close();
      return;

    // -- Painting and clipping
    case OpCode::S: case OpCode::s: case OpCode::f: case OpCode::F: case OpCode::f_star: case OpCode::B:
    case OpCode::B_star: case OpCode::b: case OpCode::b_star: case OpCode::n:
      paint_path(op.code);
      return;
    // Only noted here: in PDF a clip takes effect with the operator that ends the path, so
    // painting that path is not clipped by it.
    case OpCode::W: pending_clip = 1; return;
    case OpCode::W_star: pending_clip = 2; return;

    // -- General graphics state
    case OpCode::q: push_state(); return;
    case OpCode::Q: pop_state(); return;
    case OpCode::cm:
      if (!last_numbers(op, 6, v)) return bad();
      // The new matrix goes on the right, so points pass through it before the old one. With a CTM
      // that doubles, a cm moving by 10 puts the new origin at 20.
      g.ctm = g.ctm * gfx::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
      return;
    case OpCode::w:
      if (!last_numbers(op, 1, v)) return bad();
      g.line_width = static_cast<float>(v[0]);
      return;
    case OpCode::J:
      if (!last_numbers(op, 1, v)) return bad();
      g.line_cap = to_int32(v[0]);
      return;
    case OpCode::j:
      if (!last_numbers(op, 1, v)) return bad();
      g.line_join = to_int32(v[0]);
      return;
    case OpCode::M:
      if (!last_numbers(op, 1, v)) return bad();
      g.miter_limit = static_cast<float>(v[0]);
      return;
    case OpCode::d: {
      const std::size_t n = op.operands.size();
      // Both operands are checked before the old dash is cleared, so a malformed d leaves it
      // intact. Elements of the array that are not numbers are dropped.
      if (n < 2 || op.operands[n - 2].kind != OperandKind::Array || op.operands[n - 1].kind != OperandKind::Number)
        return bad();
      g.dash.clear();
      for (const pdfc::Operand& e : op.operands[n - 2].children) {
        if (e.kind == OperandKind::Number) g.dash.push_back(static_cast<float>(e.number));
      }
      g.dash_phase = static_cast<float>(op.operands[n - 1].number);
      return;
    }
    case OpCode::ri: case OpCode::i: return;
    case OpCode::gs: {
      const pdfc::Operand* name = last_of(op, OperandKind::Name);
      if (!name) return bad();
      set_gstate(name->value, scope);
      return;
    }

    // -- Colour
    case OpCode::CS: set_color_space(g.stroke, op, scope); return;
    case OpCode::cs: set_color_space(g.fill, op, scope); return;
    case OpCode::SC: case OpCode::SCN: set_color(g.stroke, op, scope); return;
    case OpCode::sc: case OpCode::scn: set_color(g.fill, op, scope); return;
    case OpCode::G: case OpCode::g:
      if (!last_numbers(op, 1, v)) return bad();
      // The index picks the device space: 0 for gray, 1 for RGB, 2 for CMYK, matching the one,
      // three or four numbers read.
      set_device_color(op.code == OpCode::G ? g.stroke : g.fill, 0, v);
      return;
    case OpCode::RG: case OpCode::rg:
      if (!last_numbers(op, 3, v)) return bad();
      set_device_color(op.code == OpCode::RG ? g.stroke : g.fill, 1, v);
      return;
    case OpCode::K: case OpCode::k:
      if (!last_numbers(op, 4, v)) return bad();
      set_device_color(op.code == OpCode::K ? g.stroke : g.fill, 2, v);
      return;

    // -- Text objects, state and positioning
    case OpCode::BT:
      in_text = true;
      text_matrix = line_matrix = gfx::Matrix{};
      text_clip.clear();
      text_clip_pending = false;
      return;
    case OpCode::ET:
      in_text = false;
      if (text_clip_pending) {
        // The gathered outlines are clipped under the identity matrix, so whatever adds to
        // text_clip must already have applied its own matrices. The pending flag decides whether
        // to clip, not whether the path has content.
        set_canvas_matrix(gfx::Matrix{});
        if (canvas) canvas->clip_path(text_clip, gfx::ClipOp::Intersect, true);
        text_clip.clear();
        text_clip_pending = false;
      }
      return;
    case OpCode::Tc:
      if (!last_numbers(op, 1, v)) return bad();
      g.char_spacing = static_cast<float>(v[0]);
      return;
    case OpCode::Tw:
      if (!last_numbers(op, 1, v)) return bad();
      g.word_spacing = static_cast<float>(v[0]);
      return;
    case OpCode::Tz:
      if (!last_numbers(op, 1, v)) return bad();
      g.horiz_scale = static_cast<float>(v[0]);
      return;
    case OpCode::TL:
      if (!last_numbers(op, 1, v)) return bad();
      g.leading = static_cast<float>(v[0]);
      return;
    case OpCode::Tf: {
      const std::size_t n = op.operands.size();
      if (n < 2 || op.operands[n - 2].kind != OperandKind::Name || op.operands[n - 1].kind != OperandKind::Number)
        return bad();
      set_font(op.operands[n - 2].value, static_cast<float>(op.operands[n - 1].number), scope);
      return;
    }
    case OpCode::Tr:
      if (!last_numbers(op, 1, v)) return bad();
      g.render_mode = to_int32(v[0]);
      return;
    case OpCode::Ts:
      if (!last_numbers(op, 1, v)) return bad();
      g.rise = static_cast<float>(v[0]);
      return;
    case OpCode::Td: case OpCode::TD:
      if (!last_numbers(op, 2, v)) return bad();
      // 0 -14 TD sets a leading of 14, so a later T* moves down by the same 14.
      if (op.code == OpCode::TD) g.leading = static_cast<float>(-v[1]);
      // Offsets count from the start of the current line, not from where the shown text ended,
      // hence line_matrix is moved and then copied.
      line_matrix = line_matrix * gfx::Matrix::translate(v[0], v[1]);
      text_matrix = line_matrix;
      return;
    case OpCode::Tm:
      if (!last_numbers(op, 6, v)) return bad();
      text_matrix = line_matrix = gfx::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
      return;
    case OpCode::T_star:
      line_matrix = line_matrix * gfx::Matrix::translate(0, -g.leading);
      text_matrix = line_matrix;
      return;
    case OpCode::Tj: {
      const pdfc::Operand* s = last_of(op, OperandKind::String);
      if (!s) return bad();
      show_text(s->value, scope, depth);
      return;
    }
    case OpCode::TJ: {
      const pdfc::Operand* a = last_of(op, OperandKind::Array);
      if (!a) return bad();
      for (const pdfc::Operand& e : a->children) {
        if (e.kind == OperandKind::String) {
          show_text(e.value, scope, depth);
        } else if (e.kind == OperandKind::Number) {
          // Positive numbers move back against the writing direction. At size 10, -120 gives 1.2;
          // a horizontal scale of 50 percent halves that to 0.6, while vertical text ignores the
          // scale.
          const double d = -e.number / 1000.0 * gstate.font_size;
          if (gstate.font && gstate.font->vertical) text_matrix = text_matrix * gfx::Matrix::translate(0, d);
          else text_matrix = text_matrix * gfx::Matrix::translate(d * gstate.horiz_scale / 100.0, 0);
        }
      }
      return;
    }
    case OpCode::quote: {
      line_matrix = line_matrix * gfx::Matrix::translate(0, -g.leading);
      text_matrix = line_matrix;
      const pdfc::Operand* s = last_of(op, OperandKind::String);
      if (!s) return bad();
      show_text(s->value, scope, depth);
      return;
    }
    case OpCode::dquote: {
      const std::size_t n = op.operands.size();
      if (n < 3 || op.operands[n - 3].kind != OperandKind::Number || op.operands[n - 2].kind != OperandKind::Number ||
          op.operands[n - 1].kind != OperandKind::String)
        return bad();
      // Both spacings stay in force for later text.
      g.word_spacing = static_cast<float>(op.operands[n - 3].number);
      g.char_spacing = static_cast<float>(op.operands[n - 2].number);
      line_matrix = line_matrix * gfx::Matrix::translate(0, -g.leading);
      text_matrix = line_matrix;
      show_text(op.operands[n - 1].value, scope, depth);
      return;
    }

    // -- XObjects and inline images
    case OpCode::Do: {
      const pdfc::Operand* name = last_of(op, OperandKind::Name);
      if (!name) return bad();
      do_xobject(name->value, scope, depth);
      return;
    }
    case OpCode::BI: case OpCode::EI: return;
    case OpCode::ID: draw_inline_image(op, scope); return;

    // -- Marked content
    case OpCode::MP: case OpCode::DP: return;
    // Every section pushes an entry, hidden or not, so that each EMC undoes its own opener.
    case OpCode::BMC: mc_stack.push_back(false); return;
    case OpCode::BDC: {
      bool hide = false;
      const std::size_t n = op.operands.size();
      if (n >= 2 && op.operands[n - 2].kind == OperandKind::Name && op.operands[n - 2].value == "/OC" &&
          op.operands[n - 1].kind == OperandKind::Name) {
        if (const pdfm::ResourceRef* r = lookup_resource(&scope, kResProperties, op.operands[n - 1].value)) {
          QPDFObjectHandle h = r->handle;
          if (h.isDictionary()) hide = oc_hidden(h);
        }
      }
      mc_stack.push_back(hide);
      if (hide) {
        // Counts the open hidden sections, so a visible section inside a hidden one changes
        // nothing: closing the inner leaves the count at 1, closing the outer brings it to 0.
        ++hidden_depth;
        bump(stats.hidden_marked_content);
      }
      return;
    }
    case OpCode::EMC:
      // A stray EMC is ignored, which keeps hidden_depth from going negative.
      if (mc_stack.empty()) return;
      if (mc_stack.back()) --hidden_depth;
      mc_stack.pop_back();
      return;

    // -- Shading, Type 3 glyphs, compatibility
    case OpCode::sh: {
      const pdfc::Operand* name = last_of(op, OperandKind::Name);
      if (!name) return bad();
      shade(name->value, scope);
      return;
    }
    case OpCode::d0: return;
    // The lock set here makes the test at the top of exec_op drop later colour operators. Outside
    // a Type 3 glyph d1 has no effect.
    case OpCode::d1:
      // An uncoloured glyph is painted with the shown text's colour, a pattern in the space
      // of the content that shows the text.
      if (in_type3_glyph) color_locked = true, base_matrix = type3_shown_base;
      return;
    case OpCode::BX: case OpCode::EX: return;
    case OpCode::Unknown:
    default:
      bump(stats.unknown_ops);
      return;
  }
}

}  // namespace pdfi
