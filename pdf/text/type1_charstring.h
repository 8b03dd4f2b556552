// Interpreting Type 1 charstrings into Type 2 operators (no hints, no subroutines, flex as
// the Type 2 flex operator, seac recorded for the assembly) and encoding Type 2 charstrings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf/text/font_limits.h"

namespace pdfp {

// Type 2 operator bytes the interpreter produces.
enum T2Code : std::uint8_t {
  kT2Escape = 0,
  kT2Vmoveto = 4,
  kT2Rlineto = 5,
  kT2Hlineto = 6,
  kT2Vlineto = 7,
  kT2Rrcurveto = 8,
  kT2Endchar = 14,
  kT2Rmoveto = 21,
  kT2Hmoveto = 22,
  kT2Vhcurveto = 30,
  kT2Hvcurveto = 31,
};
inline constexpr std::uint8_t kT2FlexEscape = 35;

// One Type 2 operator: op 0 means escaped, with the second byte in `escape`.
struct T2Op {
  std::uint8_t op = 0;
  std::uint8_t escape = 0;
  std::vector<double> args;  // in the order they are written

  // The pen offset of a move: rmoveto (a0, a1), hmoveto (a0, 0), vmoveto (0, a0); (0, 0)
  // for anything else or missing operands.
  std::pair<double, double> moveto_offset() const;
  bool is_move() const { return op == kT2Rmoveto || op == kT2Hmoveto || op == kT2Vmoveto; }
  bool operator==(const T2Op&) const = default;
};

// The pen's end point after the operators, from (0, 0).
std::pair<double, double> t2_end_point(const std::vector<T2Op>& ops);

// State of one glyph's interpretation.
struct Type1GlyphBuilder {
  std::vector<T2Op> ops;
  std::vector<double> stack;  // shared by the charstring and the subroutines it calls
  double width = 0;           // wx of hsbw / sbw
  double side_bearing = 0;    // sbx of hsbw / sbw
  bool in_flex = false;
  bool is_seac = false;
  double accent_dx = 0;  // side_bearing - asb + adx
  double accent_dy = 0;  // ady
  double base_code = 0;
  double accent_code = 0;

  // Work budget: numbers and operators executed (subroutine bodies at every call) and
  // operators produced. Kept across reset(); the converter lowers them as a font's
  // budget runs out.
  std::uint64_t step_limit = pdft::limits::kMaxGlyphSteps;
  std::size_t op_limit = pdft::limits::kMaxGlyphOps;
  std::uint64_t steps = 0;
  bool over_budget = false;  // the last failure was the work budget, not the data

  // Back to the state before a glyph; the limits stay.
  void reset();
  // Interprets a charstring; false on malformed or unsupported input or when the budget
  // runs out. Depth 0 for a glyph's own charstring.
  bool interpret(const std::string& charstring, const std::vector<std::string>& subrs, int depth);
  // Appends an operator with the top n stack values (in stack order); then clears the
  // stack, or with keep_below cuts it to the values below them. False when fewer than n.
  bool emit(int n, std::uint8_t op, std::uint8_t escape, bool keep_below);

 private:
  bool push(double v);
  bool step();
};

// Type 2 charstring bytes: for each operator its operands, then the operator.
std::vector<std::uint8_t> encode_type2(const std::vector<T2Op>& ops);

}  // namespace pdfp

// The same under the names the text code uses.
namespace pdft {
using CharOp = pdfp::T2Op;
using CharStringState = pdfp::Type1GlyphBuilder;
inline bool push_char_op(CharStringState& state, int count, std::uint8_t op, std::uint8_t escape, bool keep) {
  return state.emit(count, op, escape, keep);
}
inline bool is_moveto(const CharOp& op) { return op.is_move(); }
inline std::pair<double, double> moveto_delta(const CharOp& op) { return op.moveto_offset(); }
// Adds the pen movement of the operations to dx and dy.
inline void ops_displacement(const std::vector<CharOp>& ops, double& dx, double& dy) {
  auto [x, y] = pdfp::t2_end_point(ops);
  dx += x;
  dy += y;
}
}  // namespace pdft
