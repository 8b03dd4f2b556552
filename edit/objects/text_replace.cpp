/*
 * Rewrites a byte range inside the show strings of one Text object and keeps the rest of its line
 * in good order. replace_text encodes the new text, measures how much the advance changes, and
 * picks a fit: let the following text move, cancel the change with one number, or spread it over
 * the line's word gaps. settle_growth and closing_shift may then change that choice or plan a move
 * of the text placed later on the line. The helpers work on page text extracted before the edit,
 * so operator indices and positions refer to the old content. The writers at the end serve the
 * restyle edit and share a RestyleContext.
 */
#include "edit/objects/text_replace.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "edit/objects/authoring.h"
#include "edit/objects/text_support.h"
#include "pdf/model/format_number.h"
#include "pdf/model/segment.h"

namespace pdfw {

namespace {

using pdfc::OpCode;

// Whether the span end `e` lies at or before `r` (the span end's byte is one past its last byte).
bool at_or_before(const SpanPos& e, const SpanPos& r) { return !(r < e); }

// One baseline's extent on the page. `last` is the content position of the glyph reaching furthest
// right, which need not be the one shown last.
struct LineRecord {
  double y = 0;
  double min_x = 0;
  double max_right = 0;
  SpanPos last;
};

// Collects the page's horizontal text outside forms into baselines. A glyph joins the first record
// within 0.5 of its y, and the record keeps the y of its first glyph: with a line at 700, a glyph
// at 700.4 joins and one at 700.8 starts another.
std::vector<LineRecord> line_records(const pdft::PageText& text) {
  std::vector<LineRecord> lines;
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& run : g.runs) {
      if (!run_is_horizontal(run)) continue;
      const double scale = run_scale(run);
      for (const pdft::Glyph& gl : run.glyphs) {
        // Blanks are left out so that a trailing space does not push a line's right edge beyond
        // that of its neighbours.
        if (gl.text == " ") continue;
        const double right = gl.x + scale * gl.advance;
        const SpanPos p{run.op_index, static_cast<int32_t>(gl.element), static_cast<int32_t>(gl.byte_offset)};
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&gl](const LineRecord& l) { return std::fabs(l.y - gl.y) <= 0.5; });
        if (it == lines.end()) {
          lines.push_back({gl.y, gl.x, right, p});
          continue;
        }
        it->min_x = std::min(it->min_x, gl.x);
        if (right > it->max_right) {
          it->max_right = right;
          it->last = p;
        }
      }
    }
  }
  return lines;
}

// The string bytes of array elements [from, to) of a TJ array.
std::string strings_of(const pdfc::Operand* array, size_t from, size_t to) {
  // A null array, as for a Tj, gives an empty result, and `to` may lie past the array's end.
  std::string out;
  if (!array) return out;
  for (size_t j = from; j < to && j < array->children.size(); ++j)
    if (array->children[j].kind == pdfc::OperandKind::String) out += array->children[j].value;
  return out;
}

}  // namespace

// The quote operators count because they move to the next line before they show their string.
bool is_repositioning(OpCode code) {
  return code == OpCode::Td || code == OpCode::TD || code == OpCode::Tm || code == OpCode::T_star ||
         code == OpCode::quote || code == OpCode::dquote;
}

// Gives the object's rank among selectable objects, by which verify_text_rewrite finds it again in
// the candidate. Segments of other kinds are left out of both counts.
int32_t selectable_before(const pdfc::Segmentation& segs, int32_t index) {
  int32_t n = 0;
  for (int32_t i = 0; i < index && static_cast<size_t>(i) < segs.segments.size(); ++i)
    if (is_content_object_kind(segs.segments[static_cast<size_t>(i)].kind)) ++n;
  return n;
}

// The result is in thousandths of the font size, the unit of TJ numbers, and positive when the
// text got longer. Character and word spacing are plain text units, hence the factor 1000 / size.
// One more glyph with spacing 0.12 at size 12 adds 10; widths going from 1500 to 2000 add 500, so
// the change is 510.
double advance_change(const pdft::Run& run, int32_t old_count, int32_t old_spaces, double w_old, int32_t new_count,
                      int32_t new_spaces, double w_new) {
  const double ds = new_spaces - old_spaces, dg = new_count - old_count;
  const double spacing = run.font_size == 0 ? 0 : (ds * run.word_spacing + dg * run.char_spacing) * 1000 / run.font_size;
  return spacing + (w_new - w_old);
}

// The pointer leads into `text`, which must outlive it. Null means the operator gave no run
// outside a form.
const pdft::Run* first_run_of(const pdft::PageText& text, int32_t op) {
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& r : g.runs)
      if (r.op_index == op) return &r;
  }
  return nullptr;
}

// Looks in the order the text is shown: later strings of the array, the rest of the same string,
// then later show operators up to the first one that repositions. Text beyond a repositioning does
// not count, since a change of advance does not move it.
bool text_follows_span(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdfc::Operand* tj_array,
                       int32_t op, int32_t element, int32_t byte_end, int32_t string_length) {
  if (tj_array) {
    for (size_t j = static_cast<size_t>(std::max(element + 1, 0)); j < tj_array->children.size(); ++j)
      if (tj_array->children[j].kind == pdfc::OperandKind::String) return true;
  }
  if (byte_end < string_length) return true;
  for (int32_t i = op + 1; i < seg.end_op && static_cast<size_t>(i) < list.ops.size(); ++i) {
    const OpCode c = list.ops[static_cast<size_t>(i)].code;
    if (c == OpCode::Tj || c == OpCode::TJ) return true;
    if (is_repositioning(c)) return false;
  }
  return false;
}

// Operator `first` is not tested but `last` is, so a quote operator at `last` counts as a break.
// When `last` is not after `first` the answer is true. The 64-bit index keeps `first` + 1 from
// overflowing.
bool no_line_break_between(const pdfc::ContentList& list, int32_t first, int32_t last) {
  for (int64_t i = int64_t(first) + 1; i <= last; ++i) {
    if (i < 0 || static_cast<size_t>(i) >= list.ops.size()) return false;
    if (is_repositioning(list.ops[static_cast<size_t>(i)].code)) return false;
  }
  return true;
}

// Takes a line as justified when another baseline shares both its edges within 0.5, such as two
// lines that both run from 72 to 540. A page with a single line therefore does not qualify. The
// line's rightmost glyph must also come after the span, with no repositioning on the way, or the
// edit would not disturb that edge.
bool is_justified_line(const pdfc::ContentList& list, const pdft::PageText& text, const pdft::Run& run, int32_t op,
                       int32_t element, int32_t byte_end) {
  if (run.glyphs.empty() || !run_is_horizontal(run)) return false;
  const std::vector<LineRecord> lines = line_records(text);
  const double y = run.glyphs.front().y;
  auto L = std::find_if(lines.begin(), lines.end(), [y](const LineRecord& l) { return std::fabs(l.y - y) <= 0.5; });
  if (L == lines.end() || L->last.op < 0) return false;
  const bool twin = std::any_of(lines.begin(), lines.end(), [&L](const LineRecord& m) {
    return std::fabs(m.y - L->y) > 0.5 && std::fabs(m.min_x - L->min_x) <= 0.5 &&
           std::fabs(m.max_right - L->max_right) <= 0.5;
  });
  if (!twin) return false;
  // The span's end is one past its last byte while `last` holds a glyph's first byte. If the last
  // glyph is at byte 5, a span ending at 5 passes and one ending at 6, which includes that glyph,
  // does not.
  if (!at_or_before(SpanPos{op, element, byte_end}, L->last)) return false;
  return no_line_break_between(list, op, L->last.op);
}

// Finds the last glyph that would move with the span and the one shown after it on the same
// baseline. If neither is a space, the two are held apart by positioning alone, and a changed
// advance would open a gap or run them together.
bool abuts_positioned_text(const pdfc::ContentList& list, const pdft::PageText& text, const pdft::Run& run,
                           int32_t op, int32_t element, int32_t byte_end) {
  if (run.glyphs.empty() || !run_is_horizontal(run)) return false;
  const double y = run.glyphs.front().y;
  struct Rec {
    SpanPos pos;
    bool space;
  };
  std::vector<Rec> recs;
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& r : g.runs) {
      if (!run_is_horizontal(r)) continue;
      for (const pdft::Glyph& gl : r.glyphs)
        if (std::fabs(gl.y - y) <= 0.5)
          recs.push_back({{r.op_index, static_cast<int32_t>(gl.element), static_cast<int32_t>(gl.byte_offset)},
                          gl.text == " "});
    }
  }
  // Sorted by place in the content and not by x, because the question is which glyph is shown
  // next.
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.pos < b.pos; });
  const SpanPos end{op, element, byte_end};
  int64_t found = -1;
  // The loop runs on to the end on purpose, so `found` keeps the last glyph that matches.
  for (size_t i = 0; i < recs.size(); ++i)
    if (at_or_before(end, recs[i].pos) && no_line_break_between(list, op, recs[i].pos.op)) found = int64_t(i);
  if (found < 0 || static_cast<size_t>(found) + 1 >= recs.size()) return false;
  return !recs[static_cast<size_t>(found)].space && !recs[static_cast<size_t>(found) + 1].space;
}

namespace {

// A gap narrower than this share of the font size no longer reads as a word break (pdftotext
// breaks words at a tenth of it).
constexpr double kWordBreak = 0.15;

bool is_blank(const pdft::Glyph& g) { return g.text == " "; }

// Whether a gap of `gap0` may shrink by `growth` and still part the words as before: down to a
// word break, or not at all where it was narrower than one.
bool gap_survives(double gap0, double growth, double em) {
  // At an em of 12 a word break is 1.8. A gap of 3 may shrink by 1 to 2, but not by 1.5 to 1.5. A
  // gap of 1 is already below the break and may not shrink at all; the small tolerance only
  // absorbs rounding.
  return gap0 - growth >= std::min(gap0, kWordBreak * em) - 1e-9;
}

// Whoever reads the two operands as numbers must test this first; it covers both their count and
// their kind.
bool numeric_move(const pdfc::Op& op) {
  return (op.code == OpCode::Td || op.code == OpCode::TD) && op.operands.size() == 2 &&
         op.operands[0].kind == pdfc::OperandKind::Number && op.operands[1].kind == pdfc::OperandKind::Number;
}

// Whether the operator leaves the line: Tm, T*, the quote operators, and a Td or TD that moves
// up or down (or whose operands are not plain numbers).
bool leaves_line(const pdfc::Op& op) {
  // The short circuit matters: operands[1] is read only once numeric_move has shown that it
  // exists. "30 0 Td" stays on the line, "0 -14 Td" leaves it.
  if (op.code == OpCode::Td || op.code == OpCode::TD) return !numeric_move(op) || std::fabs(op.operands[1].number) > 1e-9;
  return op.code == OpCode::Tm || op.code == OpCode::T_star || op.code == OpCode::quote || op.code == OpCode::dquote;
}

// The line's own operators after the span's last one: up to the first that leaves the line
// (*line_end, else the segment's end), with the first sideways move among them (*shift_op, -1
// for none), which places the line's rest.
void line_rest(const pdfc::ContentList& list, const pdfc::Segment& seg, int32_t after, int32_t* line_end,
               int32_t* shift_op) {
  *line_end = seg.end_op;
  for (int32_t i = after + 1; i < seg.end_op && static_cast<size_t>(i) < list.ops.size(); ++i)
    if (leaves_line(list.ops[static_cast<size_t>(i)])) {
      *line_end = i;
      break;
    }
  *shift_op = -1;
  // The search ends at *line_end, so a move found here is sideways only; a vertical one would have
  // ended the line already.
  for (int32_t i = after + 1; i < *line_end && static_cast<size_t>(i) < list.ops.size(); ++i)
    if (numeric_move(list.ops[static_cast<size_t>(i)])) {
      *shift_op = i;
      break;
    }
}

}  // namespace

// Answers three questions about a span that gets longer by `growth`, measured on the page: can the
// text after it stay put (keep), can the text chained to it move along (move), and can the
// separately placed rest of the line be moved as well (shift). With no growth, a run that is not
// horizontal or one without glyphs, the default answer is returned.
GrowthRoom growth_room(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                       const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double growth) {
  GrowthRoom room;
  if (!(growth > 1e-9) || !run_is_horizontal(run) || run.glyphs.empty()) return room;
  const double inf = std::numeric_limits<double>::infinity();
  const double em = std::fabs(run.font_size) * run_scale(run);
  // The span's place: its glyphs' extent, or for an insertion the point between its neighbours.
  double right = -inf, base = run.glyphs.front().y;
  bool spanned = false;
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& r : g.runs) {
      if (r.op_index < begin.op || r.op_index > end.op || !run_is_horizontal(r)) continue;
      const double scale = run_scale(r);
      for (const pdft::Glyph& gl : r.glyphs) {
        const SpanPos p = pos_of(r, gl);
        // The operator test above is coarse; this one cuts the first and last operators down to
        // the span's own bytes, end excluded.
        if (p < begin || !(p < end)) continue;
        right = std::max(right, gl.x + scale * gl.advance);
        if (!spanned) base = gl.y;
        spanned = true;
      }
    }
  }
  // No glyph lies in the span, as with an insertion. The growth then starts at the right edge of
  // the glyph before that point, or at the left edge of the glyph after it when the point is at
  // the run's start.
  if (!spanned) {
    const double scale = run_scale(run);
    for (const pdft::Glyph& gl : run.glyphs) {
      const SpanPos p = pos_of(run, gl);
      if (p < begin) right = gl.x + scale * gl.advance;
      if (!(p < end)) {
        if (right == -inf) right = gl.x;
        break;
      }
    }
    if (right == -inf) return room;
  }
  int32_t line_end = seg.end_op, shift_op = -1;
  line_rest(list, seg, end.op, &line_end, &shift_op);
  // The glyphs after the span on its baseline: those of its line chain (the same text object, no
  // repositioning operator on the way) move with it when nothing holds them; those the line's
  // sideways move places move too when that move is shifted; the rest stay.
  double next = inf, chain_right = right, fixed = inf, rest_right = right, rest_fixed = inf;
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& r : g.runs) {
      if (!run_is_horizontal(r)) continue;
      const double scale = run_scale(r);
      // Text on a baseline near enough to share the line's height meets it (another column's
      // lines at a leading of their own, a superscript).
      const double reach = 0.6 * std::max(em, std::fabs(r.font_size) * scale);
      const bool in_object = r.op_index >= seg.first_op && r.op_index < seg.end_op;
      // These glyphs follow the span without any repositioning, so a longer span pushes them along
      // by itself.
      const bool chain_op = in_object && r.op_index >= end.op && no_line_break_between(list, end.op, r.op_index);
      const bool rest_op = in_object && shift_op >= 0 && r.op_index > shift_op && r.op_index < line_end;
      // The text before the span on its own line chain stays left of it.
      const bool lead_op = in_object && r.op_index <= begin.op && no_line_break_between(list, r.op_index, begin.op);
      for (const pdft::Glyph& gl : r.glyphs) {
        // At an em of 12, baselines less than 7.2 apart are taken to meet. Blanks are no obstacle.
        if (is_blank(gl) || std::fabs(gl.y - base) >= reach) continue;
        const SpanPos p = pos_of(r, gl);
        // Text shown before the span is skipped only when it is on the span's own chain. Other
        // text shown earlier can still stand to the right, for example a right-hand column written
        // first, and must count as an obstacle.
        if (p < begin ? lead_op : p < end) continue;  // the span's own glyphs, and those before it
        const double edge = gl.x + scale * gl.advance;
        // Chained glyphs limit only `keep`. Anything else must reach past the span's right edge
        // and start no more than a quarter em to the left of it, so text standing wholly to the
        // left is ignored.
        if (chain_op && !(p < end)) {
          next = std::min(next, gl.x);
          chain_right = std::max(chain_right, edge);
        } else if (edge > right + 1e-6 && gl.x >= right - 0.25 * em) {
          next = std::min(next, gl.x);
          fixed = std::min(fixed, gl.x);
          if (rest_op)
            rest_right = std::max(rest_right, edge);
          else
            rest_fixed = std::min(rest_fixed, gl.x);
        }
      }
    }
  }
  // With the span ending at 100, a chained word from 103 to 150, a fixed one at 160, an em of 12
  // and a growth of 5: `keep` fails, as 3 - 5 is below the 1.8 of a word break, while `move`
  // holds, as 10 - 5 is above it.
  room.keep = next == inf || gap_survives(next - right, growth, em);
  room.move = fixed == inf || gap_survives(fixed - chain_right, growth, em);
  room.shift_op = shift_op;
  room.line_op = line_end < seg.end_op ? line_end : -1;
  // When the rest moves too, the room is measured from whichever reaches further right, the chain
  // or that rest, to the first glyph that stays.
  room.shift = shift_op >= 0 && (rest_fixed == inf || gap_survives(rest_fixed - std::max(chain_right, rest_right),
                                                                   growth, em));
  return room;
}

// Returns the source text of the operators from `from` on, with the sideways move changed by
// shift.by. Td counts from the start of the line, so the operator that leaves the line must take
// the change back. With by = 4, "30 0 Td" becomes "34 0 Td" and a later "-30 -14 Td" becomes "-34
// -14 Td", and the next line starts where it did. Tm is absolute and needs no change.
std::vector<std::string> shifted_line_ops(const pdfc::ContentList& list, int32_t from, const LineShift& shift) {
  std::vector<std::string> out;
  // Only the horizontal operand changes. A TD stays a TD because it also sets the leading, which
  // later T* operators use.
  const auto moved = [](const pdfc::Op& op, double by) {
    return pdfc::format_number(op.operands[0].number + by) + " " + pdfc::format_number(op.operands[1].number) +
           (op.code == OpCode::TD ? " TD\n" : " Td\n");
  };
  // Without an operator that leaves the line, no later line start depends on the move, and the
  // rewrite can stop at the move itself.
  const int32_t last = shift.line_op >= 0 ? shift.line_op : shift.op;
  for (int32_t i = from; i <= last && static_cast<size_t>(i) < list.ops.size(); ++i) {
    const pdfc::Op& op = list.ops[static_cast<size_t>(i)];
    if (i == shift.op)
      out.push_back(moved(op, shift.by));
    else if (i != shift.line_op)
      out.push_back(op.text);
    else if (numeric_move(op))
      out.push_back(moved(op, -shift.by));
    else if (op.code == OpCode::Tm)
      out.push_back(op.text);
    else  // T* and the quote operators go from the line's start, which moved: move it back first
      out.push_back(pdfc::format_number(-shift.by) + " 0 Td\n" + op.text);
  }
  return out;
}

// On entry *replaced_end is one past the rewritten show operator; on success it is one past the
// last operator rewritten here. The caller must commit with the new value, or the old moves would
// stay in the content beside the new ones. A negative shift.op means there is nothing to do, and a
// failed parse changes neither output.
bool append_line_shift(const pdfc::ContentList& list, const LineShift& shift, std::vector<pdfc::Op>* ops,
                       int32_t* replaced_end) {
  if (shift.op < 0) return true;
  std::string rest;
  // Starts at *replaced_end, so operators standing between the show operator and the move are
  // carried over unchanged.
  for (const std::string& t : shifted_line_ops(list, *replaced_end, shift)) append_line(rest, t);
  std::vector<pdfc::Op> moved;
  if (!parse_authored_after(rest, list, *replaced_end - 1, &moved) || moved.empty()) return false;
  *replaced_end = (shift.line_op >= 0 ? shift.line_op : shift.op) + 1;
  for (pdfc::Op& m : moved) ops->push_back(std::move(m));
  return true;
}

// The counterpart of settle_growth for text that gets shorter: it plans to pull the separately
// placed rest of the line in by the same amount. `by` is negative and in text units, like the
// operands of Td. `shift` is written only when the answer is true.
bool closing_shift(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                   const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double by, LineShift* shift) {
  if (!(by < -1e-9) || !run_is_horizontal(run) || run.glyphs.empty()) return false;
  int32_t line_end = seg.end_op, shift_op = -1;
  line_rest(list, seg, end.op, &line_end, &shift_op);
  if (shift_op < 0) return false;
  const double em = std::fabs(run.font_size) * run_scale(run);
  const double base = run.glyphs.front().y;
  const double inf = std::numeric_limits<double>::infinity();
  // The chain's end and the rest's start, on the span's baseline, as they stand now.
  double chain_right = -inf, rest_left = inf;
  for (const pdft::RunGroup& g : text.groups) {
    if (g.in_form) continue;
    for (const pdft::Run& r : g.runs) {
      if (!run_is_horizontal(r) || r.op_index < seg.first_op || r.op_index >= line_end) continue;
      // The chain runs from the span's first operator up to the move, the rest from the move to
      // the end of the line.
      const bool chain = r.op_index >= begin.op && r.op_index < shift_op;
      const bool rest = r.op_index > shift_op;
      if (!chain && !rest) continue;
      const double scale = run_scale(r);
      for (const pdft::Glyph& gl : r.glyphs) {
        if (is_blank(gl) || std::fabs(gl.y - base) >= 0.5 * em) continue;
        // Glyphs before the span in its first operator do not count towards the chain's end.
        if (chain && pos_of(r, gl) < begin) continue;
        if (chain)
          chain_right = std::max(chain_right, gl.x + scale * gl.advance);
        else
          rest_left = std::min(rest_left, gl.x);
      }
    }
  }
  // The rest follows only if it stands close to the chain now. At an em of 12 the gap must lie
  // between -3 and 7.2; a wider one suggests a column or tab stop, which should stay in place.
  if (chain_right == -inf || rest_left == inf || rest_left < chain_right - 0.25 * em ||
      rest_left - chain_right > 0.6 * em)
    return false;
  *shift = LineShift{shift_op, line_end < seg.end_op ? line_end : -1, by};
  return true;
}

// Gives the indices, in ascending order, of the numbers after element `after` that act as word
// gaps. For [(ab) -250 (cd) -30 (ef) -300] and after = 0 the answer is 1 alone: -30 is a kern, and
// -300 has no string behind it.
std::vector<size_t> word_gaps_after(const pdfc::Operand& array, int32_t after) {
  std::vector<size_t> out;
  if (array.kind != pdfc::OperandKind::Array || after < 0) return out;
  const std::vector<pdfc::Operand>& els = array.children;
  bool string_after = false;
  std::vector<size_t> found;
  // Goes backwards so that `string_after` already tells whether a non-empty string follows element
  // j. The lowest j visited is after + 1; the test for a negative `after` above keeps the cast
  // from wrapping.
  for (size_t j = els.size(); j-- > static_cast<size_t>(after) + 1;) {
    if (els[j].kind == pdfc::OperandKind::String && !els[j].value.empty()) string_after = true;
    // A kern is a few hundredths of an em; the narrowest space TeX sets is over a fifth.
    if (els[j].kind == pdfc::OperandKind::Number && string_after && els[j].number <= -150) found.push_back(j);
  }
  out.assign(found.rbegin(), found.rend());
  return out;
}

// Decides what gives way when the text gets longer; a change that is not positive passes
// untouched. A spread is left as chosen. A single compensation needs room before the next glyph,
// otherwise it falls back to letting the text move. That in turn needs room after the chain, or a
// sideways move that can be shifted; if neither is there, the edit is refused.
bool settle_growth(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                   const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double delta, int32_t* mode,
                   WbResult* refusal, LineShift* shift) {
  if (!(delta > 1e-9)) return true;
  // In text units, since LineShift is added to Td operands: a delta of 500 at size 12 and scale
  // 100 gives 6. run_scale then turns it into the page distance that growth_room expects.
  const double by = delta / 1000 * run.font_size * run.horizontal_scale / 100;
  const GrowthRoom room = growth_room(list, seg, text, run, begin, end, std::fabs(by * run_scale(run)));
  // This must come before the tests below, so that a mode lowered to kFitNone is checked for room
  // as well.
  if (*mode == kFitSingle && !room.keep) *mode = kFitNone;
  if (*mode == kFitNone && !room.move && room.shift) {
    *shift = LineShift{room.shift_op, room.line_op, by};
    return true;
  }
  if (*mode == kFitNone && !room.move) {
    *refusal = WbResult::refused(Refusal::text_would_overlap,
                                 "the new text is longer than the room before the next word, and the text after it "
                                 "is placed on its own, so it cannot move aside");
    return false;
  }
  return true;
}

// The old list and segmentation are held by address and must outlive the returned check; the state
// and the message are copied into it.
FamilyVerifier verify_text_rewrite(int32_t target_pos, const pdfc::ContentList& list_before,
                                   const pdfc::Segmentation& segs_before, const pdfc::GStateSnapshot& state_before,
                                   const std::string& mismatch) {
  const pdfc::ContentList* list = &list_before;
  const pdfc::Segmentation* segs = &segs_before;
  return [=](const pdfc::ContentList& cand, const pdfc::Segmentation& cand_segs, WbResult& r) {
    int32_t pos = 0;
    const pdfc::Segment* target = nullptr;
    for (const pdfc::Segment& s : cand_segs.segments) {
      if (!is_content_object_kind(s.kind)) continue;
      // The target is found by its rank among selectable objects, as counted by selectable_before,
      // and must still be a Text there.
      if (pos++ == target_pos) {
        target = &s;
        break;
      }
    }
    if (!target || target->kind != pdfc::SegmentKind::Text) {
      r = WbResult::refused(Refusal::verify_failed, "target did not re-segment as the same Text");
      return false;
    }
    if (!same_state(StateSide{*list, *segs, state_before}, StateSide{cand, cand_segs, target->state}, true)) {
      r = WbResult::refused(Refusal::gstate_mismatch, mismatch);
      return false;
    }
    return true;
  };
}

// Handles a span within one string itself, and passes on a span over several strings or a text the
// font cannot encode. The tests on the font come first because the rest depends on them: one byte
// per code, known widths and a size other than zero, by which advance_change divides.
WbResult replace_text(pdfm::Doc& doc, int page, const std::string& oid, const TextReplace& req) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  if (seg.kind != pdfc::SegmentKind::Text)
    return WbResult::refused(Refusal::not_text,
                             std::string(pdfc::segment_kind_name(seg.kind)) + " is not a Text object");
  if (req.show_op < seg.first_op || req.show_op >= seg.end_op)
    return WbResult::refused(Refusal::text_range_invalid, "show_op is not inside the Text object's range");
  const pdfc::ContentList& list = prep.page->content;
  const pdfc::Op& op = list.ops[static_cast<size_t>(req.show_op)];
  if (op.code == OpCode::quote || op.code == OpCode::dquote)
    return WbResult::refused(Refusal::text_unsupported,
                             "the ' and \" show operators cannot be rewritten in place (only Tj and TJ can)");
  if (op.code != OpCode::Tj && op.code != OpCode::TJ)
    return WbResult::refused(Refusal::text_range_invalid, "show_op is not a Tj/TJ op");

  const pdft::PageText text = pdft::extract_page_text(doc, page, &prep.segs);
  // `run` points into `text`, so `text` has to stay alive for the rest of the call.
  const pdft::Run* run = first_run_of(text, req.show_op);
  if (!run) return WbResult::refused(Refusal::text_range_invalid, "show op yielded no extracted run (undecoded text)");
  const pdft::TextFont* font = run->font.get();
  if (!font) return WbResult::refused(Refusal::text_unsupported, "no font resolved at the show op");
  if (font->kind == pdft::TextFont::Type3)
    return WbResult::refused(Refusal::text_unsupported, "Type 3 fonts cannot be edited in place");
  if (font->kind == pdft::TextFont::Composite || font->vertical)
    return WbResult::refused(Refusal::text_unsupported,
                             "composite (Type0/CID) fonts and vertical text cannot be edited in place");
  if (font->kind != pdft::TextFont::Simple)
    return WbResult::refused(Refusal::text_unsupported, "font subtype not decodable");
  if (run->render_mode >= 4)
    return WbResult::refused(Refusal::text_unsupported, "render mode 4-7 (text arms a clip later content inherits)");
  if (!font->program_parsed && !font->standard_metrics)
    return WbResult::refused(Refusal::text_unsupported,
                             "embedded program has no decodable charset/cmap — glyph presence cannot be verified");
  if (!font->has_widths && !font->standard_metrics)
    return WbResult::refused(Refusal::text_unsupported, "font carries no /Widths — advances cannot be recomputed");
  if (run->font_size == 0) return WbResult::refused(Refusal::text_unsupported, "Tf size is 0");

  // A negative end means the same operator or element as the start, so a caller may leave both out
  // for a span in one string.
  const int32_t end_op = req.end_op < 0 ? req.show_op : req.end_op;
  const int32_t end_element = req.end_element < 0 ? req.element : req.end_element;
  if (end_op < req.show_op || (end_op == req.show_op && end_element < req.element))
    return WbResult::refused(Refusal::text_range_invalid, "the span ends before it begins");
  if (end_op >= seg.end_op)
    return WbResult::refused(Refusal::text_range_invalid, "the span ends outside the Text object's range");
  if (end_op != req.show_op || end_element != req.element)
    return replace_text_span(doc, page, prep, prep.target, *run, req, end_op, end_element, text);

  const pdfc::Operand* array = nullptr;
  const pdfc::Operand* str = nullptr;
  // A Tj has a single string, addressed as element 0; for a TJ the element is the index in its
  // array, counting the numbers too.
  if (op.code == OpCode::Tj) {
    if (req.element != 0 || op.operands.empty() || op.operands.back().kind != pdfc::OperandKind::String)
      return WbResult::refused(Refusal::text_range_invalid, "Tj has no such string element");
    str = &op.operands.back();
  } else {
    if (op.operands.empty() || op.operands.back().kind != pdfc::OperandKind::Array)
      return WbResult::refused(Refusal::text_range_invalid, "TJ has no array operand");
    array = &op.operands.back();
    if (req.element < 0 || static_cast<size_t>(req.element) >= array->children.size() ||
        array->children[static_cast<size_t>(req.element)].kind != pdfc::OperandKind::String)
      return WbResult::refused(Refusal::text_range_invalid, "TJ element is not a string");
    str = &array->children[static_cast<size_t>(req.element)];
  }
  const std::string& old = str->value;
  if (req.byte_begin < 0 || req.byte_end < req.byte_begin || static_cast<size_t>(req.byte_end) > old.size())
    return WbResult::refused(Refusal::text_range_invalid, "byte range outside the string");
  // An empty range with text is an insertion and a filled range without text is a deletion; only
  // both empty is refused.
  if (req.byte_begin == req.byte_end && req.text.empty())
    return WbResult::refused(Refusal::text_range_invalid, "empty range and empty replacement");
  std::vector<int32_t> cps;
  if (!utf8_code_points(req.text, &cps))
    return WbResult::refused(Refusal::text_range_invalid, "replacement is not valid UTF-8");

  std::string fresh;
  // The font is simple, so each code is one byte. The first character without a code sends the
  // whole replacement down the substitute path, and the bytes gathered so far are dropped.
  for (int32_t cp : cps) {
    auto it = font->unicode_to_code.find(static_cast<uint32_t>(cp));
    if (it == font->unicode_to_code.end())
      return replace_with_substitute(doc, page, prep, prep.target, *run, req, old, array, cps, cp, text);
    fresh += static_cast<char>(it->second);
  }

  double w_old = 0, w_new = 0;
  int32_t old_spaces = 0, new_spaces = 0;
  for (int32_t i = req.byte_begin; i < req.byte_end; ++i) {
    const unsigned char b = static_cast<unsigned char>(old[static_cast<size_t>(i)]);
    // A negative width means none is given. Without it the old advance is unknown and the change
    // could not be compensated.
    if (font->widths[b] < 0)
      return WbResult::refused(Refusal::text_unsupported, "an original glyph in the span has no author width");
    w_old += font->widths[b];
    // Word spacing applies to the single-byte code 32, whatever glyph the font draws for it, so
    // the code is counted and not the character.
    if (b == 32) ++old_spaces;
  }
  for (unsigned char b : fresh) {
    w_new += font->widths[b];
    if (b == 32) ++new_spaces;
  }
  const double delta = advance_change(*run, req.byte_end - req.byte_begin, old_spaces, w_old,
                                      static_cast<int32_t>(fresh.size()), new_spaces, w_new);
  // `head` ends with the new text, so a compensating number between `head` and `tail` falls right
  // after the replacement.
  const std::string head = old.substr(0, static_cast<size_t>(req.byte_begin)) + fresh;
  const std::string tail = old.substr(static_cast<size_t>(req.byte_end));

  // The compensation.
  int32_t mode = kFitNone, spread = 0;
  double g = 0;
  const int32_t space = space_code(*font);
  std::string line_text;
  const bool follows =
      text_follows_span(list, seg, array, req.show_op, req.element, req.byte_end, static_cast<int32_t>(old.size()));
  bool justified = false;
  // A compensation is needed only when text follows and the advance really changes. The abutting
  // test runs only if the line is not justified, and `justified` is kept for the word-gap case
  // below.
  if (follows && std::fabs(delta) > 1e-9 &&
      ((justified = is_justified_line(list, text, *run, req.show_op, req.element, req.byte_end)) ||
       abuts_positioned_text(list, text, *run, req.show_op, req.element, req.byte_end))) {
    mode = kFitSingle;
    if (space > 0) {
      const size_t n_el = array ? array->children.size() : 0;
      // The whole operator's text is joined, with the replacement in place, so that spaces before
      // and after the edit share the adjustment.
      line_text = strings_of(array, 0, static_cast<size_t>(req.element)) + head + tail +
                  strings_of(array, static_cast<size_t>(req.element) + 1, n_el);
      const int32_t n = inner_count(line_text, space);
      // If no workable adjustment per space is found, the single compensation set above remains.
      if (space_adjustment(*font, *run, space, n, delta, &g)) {
        mode = kFitSpread;
        spread = n;
      }
    }
  }
  // A shorter word on a justified line without space glyphs (TeX's): its room goes to the word
  // gaps after it up to the line's end, as the line would have been set, not to one wide gap.
  std::vector<size_t> gaps;
  double per_gap = 0;
  // `delta` is negative here, and a more negative TJ number makes a wider gap. A delta of -300
  // over three gaps gives -100 each, so a gap of -250 becomes -350 and the line's end stays where
  // it was.
  if (mode == kFitSingle && justified && delta < -1e-9 && array) {
    gaps = word_gaps_after(*array, req.element);
    if (!gaps.empty()) {
      mode = kFitSpread;
      spread = static_cast<int32_t>(gaps.size());
      per_gap = delta / static_cast<double>(gaps.size());
    }
  }
  WbResult refusal;
  LineShift shift;
  if (!settle_growth(list, seg, text, *run, SpanPos{req.show_op, req.element, req.byte_begin},
                     SpanPos{req.show_op, req.element, req.byte_end}, delta, &mode, &refusal, &shift))
    return refusal;
  // A false result is no error: it leaves `shift` as it was, and the text placed after the span
  // stays put.
  if (mode == kFitNone)
    closing_shift(list, seg, text, *run, SpanPos{req.show_op, req.element, req.byte_begin},
                  SpanPos{req.show_op, req.element, req.byte_end},
                  delta / 1000 * run->font_size * run->horizontal_scale / 100, &shift);

  // The new element, and for a spread the other strings of the array, split in line order so
  // that the adjustments land on exactly the line's inner spaces.
  int32_t counter = gaps.empty() ? spread : 0;
  const auto element_text = [&](const std::string& bytes) {
    std::vector<std::string> pieces;
    if (mode == kFitSpread && counter > 0 && count_byte(bytes, 0, space) > 0) {
      split_at_spaces(bytes, 0, space, g, counter, &pieces);
      return join_tj_pieces(pieces);
    }
    return literal(bytes);
  };
  std::string f;
  const auto own_element = [&]() {
    // A positive TJ number moves the following text back, so writing the growth itself returns the
    // tail to its old place: a word 510 longer is followed by 510. If no bytes are left, an empty
    // string stands in for the element.
    if (mode == kFitSingle) {
      std::vector<std::string> pieces;
      if (!head.empty()) pieces.push_back(literal(head));
      if (head.empty() && tail.empty()) pieces.push_back("()");
      pieces.push_back(pdfc::format_number(delta));
      if (!tail.empty()) pieces.push_back(literal(tail));
      return join_tj_pieces(pieces);
    }
    if (mode == kFitSpread) return element_text(head + tail);
    return literal(head + tail);
  };

  const std::string& operand_raw = array ? array->text : str->text;
  // The operand's raw text is located in the operator's raw text, so that whatever surrounds it is
  // kept as written.
  const size_t at = op.text.find(operand_raw);
  if (operand_raw.empty() || at == std::string::npos)
    return WbResult::refused(Refusal::verify_failed, "internal: operand raw not found inside the op raw");
  const std::string prefix = op.text.substr(0, at), suffix = op.text.substr(at + operand_raw.size());
  std::string authored;
  if (array) {
    std::string arr = "[";
    // Elements the edit does not touch are copied from their raw text, which keeps the original
    // number formats and string notation.
    for (size_t j = 0; j < array->children.size(); ++j) {
      const pdfc::Operand& el = array->children[j];
      std::string piece;
      if (static_cast<int32_t>(j) == req.element)
        piece = own_element();
      else if (std::find(gaps.begin(), gaps.end(), j) != gaps.end())
        piece = pdfc::format_number(el.number + per_gap);
      else if (mode == kFitSpread && el.kind == pdfc::OperandKind::String && counter > 0 &&
               count_byte(el.value, 0, space) > 0)
        piece = element_text(el.value);
      else
        piece = el.text;
      append_piece(arr, piece);
    }
    arr += "]";
    authored = prefix + arr + suffix;
  } else if (mode == kFitNone) {
    authored = prefix + own_element() + suffix;
  } else {
    // Numbers are allowed only inside a TJ array, so a Tj that needs compensation is turned into a
    // TJ with the string split up in brackets.
    const size_t tj = suffix.find("Tj");
    if (tj == std::string::npos)
      return WbResult::refused(Refusal::verify_failed, "internal: Tj operator not found in the op raw");
    authored = prefix + "[" + own_element() + "]" + suffix.substr(0, tj) + "TJ" + suffix.substr(tj + 2);
  }
  std::vector<pdfc::Op> ops;
  // Exactly one show operator must come back, because it takes the place of exactly one in the
  // list.
  if (!parse_authored(authored, &ops) || ops.size() != 1 || (ops[0].code != OpCode::Tj && ops[0].code != OpCode::TJ))
    return WbResult::refused(Refusal::verify_failed, "authored show op did not parse");
  // Grows past the show operator when a line move is rewritten as well, so the commit replaces the
  // whole stretch.
  int32_t replaced_end = req.show_op + 1;
  if (!append_line_shift(list, shift, &ops, &replaced_end))
    return WbResult::refused(Refusal::verify_failed, "authored line move did not parse");

  WbResult r = verify_and_commit(
      doc, page, prep, req.show_op, replaced_end, std::move(ops), "Replace Text",
      verify_text_rewrite(selectable_before(prep.segs, prep.target), list, prep.segs, seg.state), prep.target);
  if (r.ok) {
    r.fit_mode = mode;
    r.fit_amount = mode == kFitSpread ? spread : 0;
  }
  return r;
}

// -- Show-operator writers of the restyle edit.

std::string mapped_element_bytes(RestyleContext& ctx, int32_t op, int32_t element, const std::string& old_bytes) {
  // Without re-encoding the old bytes pass through. An element missing from the map comes out
  // empty; if it had bytes before, ctx.emptied records that text was lost, and it is not reset
  // here.
  if (!ctx.reencode) return old_bytes;
  auto it = ctx.bytes.find({op, element});
  std::string out = it == ctx.bytes.end() ? std::string() : it->second;
  if (out.empty() && !old_bytes.empty()) ctx.emptied = true;
  return out;
}

// Numbers in the array keep their raw text; only strings are mapped.
std::string rewrite_tj_element(RestyleContext& ctx, int32_t op, int32_t element, const pdfc::Operand& operand) {
  if (ctx.reencode && operand.kind == pdfc::OperandKind::String)
    return literal(mapped_element_bytes(ctx, op, element, operand.value));
  return operand.text;
}

// Rewrites a Tj or TJ with the mapped bytes and returns any other operator, the quote operators
// included, as it stands.
std::string rewrite_show_op(RestyleContext& ctx, int32_t op_index, const pdfc::Op& op) {
  if (!ctx.reencode || op.operands.empty()) return op.text;
  const pdfc::Operand& last = op.operands.back();
  if (op.code == OpCode::Tj && last.kind == pdfc::OperandKind::String)
    return literal(mapped_element_bytes(ctx, op_index, 0, last.value)) + " Tj\n";
  if (op.code == OpCode::TJ && last.kind == pdfc::OperandKind::Array) {
    std::vector<std::string> pieces;
    // The index counts numbers as well as strings, matching the element part of the keys in
    // ctx.bytes.
    for (size_t j = 0; j < last.children.size(); ++j)
      pieces.push_back(rewrite_tj_element(ctx, op_index, static_cast<int32_t>(j), last.children[j]));
    return write_tj(pieces);
  }
  return op.text;
}

}  // namespace pdfw
