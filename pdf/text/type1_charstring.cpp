/*
 * Runs a Type 1 charstring on an operand stack, records the path as Type 2 operators, and turns
 * such a list into bytes. interpret decodes the input, calls itself for subroutines and passes
 * drawing operators to emit, which moves operands from the stack into ops. Stack, flex flag and
 * step count live in the builder and are shared by nested calls, so reset has to run before a
 * builder takes another glyph. encode_type2 and t2_end_point need only the finished list.
 */
#include "pdf/text/type1_charstring.h"

#include <climits>
#include <cmath>

#include "pdf/text/cff_writer.h"

namespace pdfp {

namespace {
// Truncation towards zero that stays defined for any double.
long long trunc_ll(double v) {
  // NaN and both infinities become LLONG_MIN, which callsubr rejects as a negative index and which
  // matches no OtherSubr handled below.
  if (!std::isfinite(v)) return LLONG_MIN;
  if (v >= 9.0e18) return LLONG_MAX;
  if (v <= -9.0e18) return LLONG_MIN;
  return static_cast<long long>(v);
}
}  // namespace

std::pair<double, double> T2Op::moveto_offset() const {
  if (op == kT2Rmoveto && args.size() == 2) return {args[0], args[1]};
  if (op == kT2Hmoveto && args.size() == 1) return {args[0], 0.0};
  if (op == kT2Vmoveto && args.size() == 1) return {0.0, args[0]};
  return {0.0, 0.0};
}

// Sums the relative deltas. A curve operator is read as one single curve, the shape emit gives it
// here; further operands are ignored, and too few leave the pen where it was.
std::pair<double, double> t2_end_point(const std::vector<T2Op>& ops) {
  double x = 0, y = 0;
  for (const auto& o : ops) {
    const auto& a = o.args;
    switch (o.op) {
      case kT2Rmoveto:
      case kT2Rlineto:
        if (a.size() >= 2) x += a[0], y += a[1];
        break;
      case kT2Hmoveto:
      case kT2Hlineto:
        if (a.size() >= 1) x += a[0];
        break;
      case kT2Vmoveto:
      case kT2Vlineto:
        if (a.size() >= 1) y += a[0];
        break;
      case kT2Rrcurveto:
        if (a.size() >= 6) x += a[0] + a[2] + a[4], y += a[1] + a[3] + a[5];
        break;
      // Operands are dy1 dx2 dy2 dx3: the curve starts vertical and ends horizontal, so 10 20 30
      // 40 moves the pen by (60, 40).
      case kT2Vhcurveto:
        if (a.size() >= 4) x += a[1] + a[3], y += a[0] + a[2];
        break;
      case kT2Hvcurveto:
        if (a.size() >= 4) x += a[0] + a[1], y += a[2] + a[3];
        break;
      case kT2Escape:
        // Six point deltas move the pen; the 13th operand is the flex depth and moves nothing.
        if (o.escape == kT2FlexEscape && a.size() >= 12) {
          for (int i = 0; i < 12; i += 2) x += a[i], y += a[i + 1];
        }
        break;
      default:
        break;
    }
  }
  return {x, y};
}

void Type1GlyphBuilder::reset() {
  ops.clear();
  stack.clear();
  width = side_bearing = 0;
  in_flex = is_seac = false;
  accent_dx = accent_dy = base_code = accent_code = 0;
  steps = 0;
  over_budget = false;
}

bool Type1GlyphBuilder::push(double v) {
  if (stack.size() >= pdft::limits::kMaxCharstringStack) return false;
  stack.push_back(v);
  return true;
}

// With a limit of 100 the 100th step succeeds and the 101st fails. The count spans nested calls,
// so a short charstring that multiplies its work through subroutines is stopped too.
bool Type1GlyphBuilder::step() {
  if (++steps > step_limit) {
    over_budget = true;
    return false;
  }
  return true;
}

// With the stack at 9 1 2 and n = 2 the operator gets 1 2; keep_below leaves 9, otherwise the
// stack ends empty. On failure stack and ops are unchanged, and over_budget tells a full ops list
// from missing operands.
bool Type1GlyphBuilder::emit(int n, std::uint8_t op, std::uint8_t escape, bool keep_below) {
  if (n < 0 || stack.size() < static_cast<std::size_t>(n)) return false;
  if (ops.size() >= op_limit) {
    over_budget = true;
    return false;
  }
  T2Op out;
  out.op = op;
  out.escape = escape;
  const std::size_t first = stack.size() - static_cast<std::size_t>(n);
  out.args.assign(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  ops.push_back(std::move(out));
  if (keep_below) {
    stack.resize(first);
  } else {
    stack.clear();
  }
  return true;
}

// Each pass of the loop takes one number or operator. The depth limit ends a subroutine that calls
// itself. After false, ops holds whatever was produced up to that point.
bool Type1GlyphBuilder::interpret(const std::string& cs, const std::vector<std::string>& subrs, int depth) {
  if (depth > pdft::limits::kMaxSubrDepth) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(cs.data());
  const std::size_t n = cs.size();
  std::size_t i = 0;
  while (i < n) {
    if (!step()) return false;
    const int v = p[i++];
    if (v >= 32) {
      double num;
      if (v <= 246) {
        num = v - 139;
      } else if (v <= 250) {
        if (i >= n) return false;
        // Two bytes cover 108 to 1131: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108 =
        // 1131.
        num = (v - 247) * 256 + p[i++] + 108;
      } else if (v <= 254) {
        if (i >= n) return false;
        num = -(v - 251) * 256 - p[i++] - 108;
      } else {
        if (n - i < 4) return false;
        // In Type 1, byte 255 starts a 32-bit integer; Type 2 reads the same four bytes as 16.16
        // fixed point, so number bytes cannot be copied across.
        const std::uint32_t u = (static_cast<std::uint32_t>(p[i]) << 24) | (static_cast<std::uint32_t>(p[i + 1]) << 16) |
                                (static_cast<std::uint32_t>(p[i + 2]) << 8) | p[i + 3];
        i += 4;
        num = static_cast<std::int32_t>(u);
      }
      if (!push(num)) return false;
      continue;
    }
    switch (v) {
      case 1:  // hstem
      case 3:  // vstem
      case 9:  // closepath: Type 2 subpaths close themselves
      case 15:  // obsolete and undocumented (old Linotype programs): draws nothing
        stack.clear();
        break;
      case 4:  // vmoveto
        // Inside flex a move draws nothing: its delta stays on the stack as an x y pair for
        // OtherSubr 0. A lone dy gets a 0 beneath it, so 12 becomes 0 12.
        if (in_flex) {
          if (stack.empty()) return false;
          const double dy = stack.back();
          stack.back() = 0;
          if (!push(dy)) return false;
        } else if (!emit(1, kT2Vmoveto, 0, false)) {
          return false;
        }
        break;
      case 5:
        if (!emit(2, kT2Rlineto, 0, false)) return false;
        break;
      case 6:
        if (!emit(1, kT2Hlineto, 0, false)) return false;
        break;
      case 7:
        if (!emit(1, kT2Vlineto, 0, false)) return false;
        break;
      case 8:
        if (!emit(6, kT2Rrcurveto, 0, false)) return false;
        break;
      case 10: {  // callsubr
        if (stack.empty()) return false;
        // The index is popped before the call, so the body finds the caller's operands on top. An
        // empty slot acts as a subroutine that does nothing.
        const long long k = trunc_ll(stack.back());
        stack.pop_back();
        if (k < 0 || static_cast<unsigned long long>(k) >= subrs.size()) return false;
        const std::string& body = subrs[static_cast<std::size_t>(k)];
        if (!body.empty() && !interpret(body, subrs, depth + 1)) return false;
        break;
      }
      case 11:  // return
        return true;
      case 12: {
        if (i >= n) return false;
        const int x = p[i++];
        switch (x) {
          case 0:   // dotsection
          case 1:   // vstem3
          case 2:   // hstem3
          case 33:  // setcurrentpoint
            stack.clear();
            break;
          case 6: {  // seac
            if (stack.size() < 5) return false;
            const std::size_t b = stack.size() - 5;
            const double asb = stack[b], adx = stack[b + 1], ady = stack[b + 2];
            is_seac = true;
            // Uses the composite's own side bearing, so hsbw or sbw has to come first. With
            // side_bearing 50, asb 30 and adx 120 the shift is 140.
            accent_dx = side_bearing - asb + adx;
            accent_dy = ady;
            base_code = stack[b + 3];
            accent_code = stack[b + 4];
            stack.clear();
            if (ops.size() >= op_limit) {
              over_budget = true;
              return false;
            }
            ops.push_back(T2Op{kT2Endchar, 0, {}});
            return true;
          }
          case 7: {  // sbw
            if (stack.size() < 4) return false;
            const std::size_t b = stack.size() - 4;
            const double sbx = stack[b], sby = stack[b + 1], wx = stack[b + 2];
            side_bearing = sbx;
            width = wx;
            // A Type 1 path starts at the side bearing point and a Type 2 path at the origin, so
            // the side bearing becomes a first move.
            stack.assign({sbx, sby});
            if (!emit(2, kT2Rmoveto, 0, false)) return false;
            break;
          }
          case 12: {  // div
            if (stack.size() < 2) return false;
            const double b = stack.back();
            stack.pop_back();
            if (b == 0) return false;
            const double q = stack.back() / b;
            if (!std::isfinite(q)) return false;
            stack.back() = q;
            break;
          }
          case 16: {  // callothersubr
            if (stack.size() < 2) return false;
            // On top is the OtherSubr number, below it the argument count. Arguments of those not
            // handled here stay on the stack, where the later pop leaves them: 7 1 3 callothersubr
            // pop callsubr runs subroutine 7.
            const long long k = trunc_ll(stack.back());
            stack.pop_back();
            const long long m = trunc_ll(stack.back());
            stack.pop_back();
            if (k == 1 && m == 0) {
              in_flex = true;
            } else if (k == 0 && m == 3) {
              // Seven moves left 14 numbers, and the call adds the flex height and the absolute
              // end point: 17 in all.
              if (stack.size() < 17) return false;
              const std::size_t b = stack.size() - 17;
              double a[17];
              for (int j = 0; j < 17; ++j) a[j] = stack[b + static_cast<std::size_t>(j)];
              stack.resize(b);
              // The first move only reaches a reference point, so it is merged into the second:
              // (10, 0) and (-4, 3) give a first delta of (6, 3). That makes 12 deltas plus the
              // flex height, 13 operands.
              stack.push_back(a[0] + a[2]);
              stack.push_back(a[1] + a[3]);
              for (int j = 4; j <= 14; ++j) stack.push_back(a[j]);
              if (!emit(13, kT2Escape, kT2FlexEscape, true)) return false;
              in_flex = false;
              // The end point goes back for the pops and the setcurrentpoint that usually follow;
              // setcurrentpoint then clears it.
              if (!push(a[15]) || !push(a[16])) return false;
            }
            break;
          }
          case 17:  // pop: the value is already on the stack
            break;
          default:
            return false;
        }
        break;
      }
      case 13: {  // hsbw
        if (stack.size() < 2) return false;
        // 50 600 hsbw sets width 600 and emits 50 hmoveto; the width itself stays out of ops.
        const double sbx = stack[stack.size() - 2], wx = stack.back();
        side_bearing = sbx;
        width = wx;
        stack.assign({sbx});
        if (!emit(1, kT2Hmoveto, 0, false)) return false;
        break;
      }
      case 14:  // endchar
        if (ops.size() >= op_limit) {
          over_budget = true;
          return false;
        }
        ops.push_back(T2Op{kT2Endchar, 0, {}});
        stack.clear();
        break;
      case 21:  // rmoveto
        if (!in_flex && !emit(2, kT2Rmoveto, 0, false)) return false;
        break;
      case 22:  // hmoveto
        if (in_flex) {
          if (stack.empty() || !push(0)) return false;
        } else if (!emit(1, kT2Hmoveto, 0, false)) {
          return false;
        }
        break;
      case 30:
        if (!emit(4, kT2Vhcurveto, 0, false)) return false;
        break;
      case 31:
        if (!emit(4, kT2Hvcurveto, 0, false)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> encode_type2(const std::vector<T2Op>& ops) {
  // Written into a buffer the calls of a thread share, then copied out at its exact size: a
  // font is encoded glyph after glyph, and growing each glyph's own buffer step by step cost
  // more than the encoding.
  thread_local std::vector<std::uint8_t> scratch;
  std::vector<std::uint8_t>& out = scratch;
  out.clear();
  for (const auto& o : ops) {
    for (double a : o.args) {
      if (std::isfinite(a) && a == std::trunc(a) && a >= -32768 && a <= 32767) {
        // Within 16 bits a charstring integer is encoded as a DICT integer is.
        cff_put_int(out, static_cast<int>(a));
      } else {
        // Anything else becomes 16.16 fixed point: 2.5 is 163840, written as 255 0 2 128 0. The
        // clamp keeps the product within 32 bits, infinities included, and NaN is written as 0.
        double c = std::isnan(a) ? 0.0 : a;
        if (c < -32768) c = -32768;
        if (c > 32767) c = 32767;
        const auto fixed = static_cast<std::int32_t>(std::round(c * 65536.0));
        const auto u = static_cast<std::uint32_t>(fixed);
        out.push_back(255);
        out.push_back(static_cast<std::uint8_t>(u >> 24));
        out.push_back(static_cast<std::uint8_t>(u >> 16));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u));
      }
    }
    // op 0 stands for an escaped operator: flex is written as 12 35.
    if (o.op != 0) {
      out.push_back(o.op);
    } else {
      out.push_back(12);
      out.push_back(o.escape);
    }
  }
  std::vector<std::uint8_t> encoded(out.begin(), out.end());
  // One long glyph does not keep its buffer's size for the rest of the thread's life.
  if (out.capacity() > (std::size_t{1} << 16)) std::vector<std::uint8_t>().swap(out);
  return encoded;
}

}  // namespace pdfp
