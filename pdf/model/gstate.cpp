/*
 * Replays content stream operators, one per call, onto a running graphics state, so a caller that
 * feeds them in stream order holds the state in force after each. apply_state_op switches on the
 * operator code, reads operands counted from the end of the list, and writes into the caller's
 * snapshot or its stack of saved ones. Colour operators go through helpers that rebuild or refill
 * a Paint. Nothing is kept here between calls: state, stack and overflow count belong to the
 * caller, and resource names are resolved through the context's lookups.
 */
#include "pdf/model/gstate.h"

#include <algorithm>

#include "pdf/model/content_limits.h"

namespace pdfc {
namespace {

// from_end counts from 1, the last operand, and must not be 0, which would index past the end. In
// "/F1 12 Tf" a from_end of 2 yields /F1. The pointer refers into op and lives no longer than its
// operands.
const Operand* last_operand(const Op& op, size_t from_end, OperandKind kind) {
  if (op.operands.size() < from_end) return nullptr;
  const Operand& o = op.operands[op.operands.size() - from_end];
  return o.kind == kind ? &o : nullptr;
}

// A name operand short enough to be recorded in the state (every segment copies it).
const Operand* last_name(const Op& op, size_t from_end) {
  const Operand* o = last_operand(op, from_end, OperandKind::Name);
  return o && o->value.size() <= kMaxStateNameLength ? o : nullptr;
}

// J and j take an integer; a hostile value must not overflow the conversion.
int32_t truncate_int(double v) {
  // NaN is the one value unequal to itself. It has to go first, because clamp would pass it
  // through and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(v);
}

void set_colour_space(Paint& paint, const std::string& name, const SegmentContext& ctx) {
  paint = Paint{};
  // A fresh Paint carries one zero component; without this, Pattern and unresolved spaces would
  // keep it.
  paint.comps.clear();
  if (name == "/DeviceGray") {
    paint.kind = CsSpace::DeviceGray;
    paint.comps = {0};
  } else if (name == "/DeviceRGB") {
    paint.kind = CsSpace::DeviceRGB;
    paint.comps = {0, 0, 0};
  } else if (name == "/DeviceCMYK") {
    paint.kind = CsSpace::DeviceCMYK;
    // The initial CMYK colour is black, so the fourth component starts at 1 while the other spaces
    // start at zeros.
    paint.comps = {0, 0, 0, 1};
  } else if (name == "/Pattern") {
    paint.kind = CsSpace::Pattern;
  } else {
    paint.cs_name = name;
    // Set before the lookup, which may leave the kind unwritten when it cannot resolve the name.
    paint.kind = CsSpace::Unknown;
    if (ctx.colour_space) {
      int32_t n = 0;
      ctx.colour_space(name, &paint.kind, &n);
      // Clamping comes before the cast, since a negative count would turn into a huge size; -1
      // gives no components.
      paint.comps.assign(static_cast<size_t>(std::clamp<int32_t>(n, 0, kMaxColourComponents)), 0.0);
    }
  }
}

// Keeps the paint's kind and cs_name and replaces only its components and pattern, so an operator
// without operands leaves both empty.
void set_components(Paint& paint, const Op& op) {
  paint.comps.clear();
  paint.pattern.clear();
  // Only the last kMaxColourComponents numbers can be components; earlier ones are garbage.
  size_t numbers = 0;
  for (const Operand& o : op.operands) numbers += o.kind == OperandKind::Number;
  // With two numbers more than the limit, skip is 2 and the loop drops the first two.
  size_t skip = numbers > static_cast<size_t>(kMaxColourComponents) ? numbers - kMaxColourComponents : 0;
  for (const Operand& o : op.operands) {
    if (o.kind == OperandKind::Number) {
      if (skip > 0)
        --skip;
      else
        paint.comps.push_back(o.number);
    } else if (o.kind == OperandKind::Name && o.value.size() <= kMaxStateNameLength) {
      paint.pattern = o.value;
    }
  }
}

// Building a new Paint also clears cs_name and pattern, because g, rg, k and their stroking forms
// select the colour space along with the colour. v must hold at least n values.
Paint device_paint(CsSpace kind, const double* v, size_t n) {
  Paint p;
  p.kind = kind;
  p.comps.assign(v, v + n);
  return p;
}

}  // namespace

const char* cs_space_name(CsSpace space) {
  switch (space) {
    case CsSpace::DeviceGray: return "DeviceGray";
    case CsSpace::DeviceRGB: return "DeviceRGB";
    case CsSpace::DeviceCMYK: return "DeviceCMYK";
    case CsSpace::CalGray: return "CalGray";
    case CsSpace::CalRGB: return "CalRGB";
    case CsSpace::Lab: return "Lab";
    case CsSpace::ICCBased: return "ICCBased";
    case CsSpace::Indexed: return "Indexed";
    case CsSpace::Separation: return "Separation";
    case CsSpace::DeviceN: return "DeviceN";
    case CsSpace::Pattern: return "Pattern";
    default: return "Unknown";
  }
}

void identity_matrix(double m[6]) {
  m[0] = 1;
  m[1] = 0;
  m[2] = 0;
  m[3] = 1;
  m[4] = 0;
  m[5] = 0;
}

void apply_state_op(const Op& op, GStateSnapshot& state, std::vector<GStateSnapshot>& saved, size_t* overflow,
                    const SegmentContext& ctx) {
  double v[6];
  switch (op.code) {
    case OpCode::q:
      if (saved.size() < kMaxSavedStates)
        saved.push_back(state);
      else if (overflow)
        ++*overflow;
      break;
    case OpCode::Q:
      // The uncounted saves are the innermost, so their Qs come first: with two over the limit,
      // two Qs count down and the third restores.
      if (overflow && *overflow > 0) {
        --*overflow;
      } else if (!saved.empty()) {
        state = std::move(saved.back());
        saved.pop_back();
      }
      break;
    case OpCode::cm:
      // After "1 0 0 1 10 20 cm", a "2 0 0 2 0 0 cm" takes (1, 1) to (2, 2) and then to (12, 22).
      if (last_numbers(op, 6, v)) state.ctm = concat(Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}, state.ctm);
      break;
    case OpCode::w:
      if (last_numbers(op, 1, v)) state.line_width = v[0];
      break;
    case OpCode::J:
      if (last_numbers(op, 1, v)) state.line_cap = truncate_int(v[0]);
      break;
    case OpCode::j:
      if (last_numbers(op, 1, v)) state.line_join = truncate_int(v[0]);
      break;
    case OpCode::M:
      if (last_numbers(op, 1, v)) state.miter_limit = v[0];
      break;
    case OpCode::d: {
      const Operand* arr = last_operand(op, 2, OperandKind::Array);
      // Everything is checked before the old dash is cleared, so a malformed d changes neither
      // array nor phase. "[3 2] 1 d" gives dash {3, 2} and phase 1.
      if (!arr || !last_numbers(op, 1, v) || arr->children.size() > kMaxDashEntries) break;
      state.dash.clear();
      for (const Operand& c : arr->children)
        if (c.kind == OperandKind::Number) state.dash.push_back(c.number);
      state.dash_phase = v[0];
      break;
    }
    case OpCode::gs: {
      const Operand* name = last_name(op, 1);
      if (!name) break;
      state.gs_name = name->value;
      // The lookups get pointers to the current values, so a parameter they do not write stays in
      // force from before.
      if (ctx.ext_gstate) ctx.ext_gstate(name->value, &state.fill_alpha, &state.stroke_alpha, &state.blend_mode);
      if (ctx.soft_mask) ctx.soft_mask(name->value, &state.soft_mask);
      if (ctx.line_style) ctx.line_style(name->value, &state);
      break;
    }
    case OpCode::CS:
    case OpCode::cs: {
      const Operand* name = last_name(op, 1);
      if (!name) break;
      set_colour_space(op.code == OpCode::CS ? state.stroke : state.fill, name->value, ctx);
      break;
    }
    case OpCode::SC:
    case OpCode::SCN:
      set_components(state.stroke, op);
      break;
    case OpCode::sc:
    case OpCode::scn:
      set_components(state.fill, op);
      break;
    case OpCode::G:
    case OpCode::g:
      if (last_numbers(op, 1, v)) (op.code == OpCode::G ? state.stroke : state.fill) = device_paint(CsSpace::DeviceGray, v, 1);
      break;
    case OpCode::RG:
    case OpCode::rg:
      if (last_numbers(op, 3, v)) (op.code == OpCode::RG ? state.stroke : state.fill) = device_paint(CsSpace::DeviceRGB, v, 3);
      break;
    case OpCode::K:
    case OpCode::k:
      if (last_numbers(op, 4, v)) (op.code == OpCode::K ? state.stroke : state.fill) = device_paint(CsSpace::DeviceCMYK, v, 4);
      break;
    case OpCode::Tc:
      if (last_numbers(op, 1, v)) state.char_spacing = v[0];
      break;
    case OpCode::Tw:
      if (last_numbers(op, 1, v)) state.word_spacing = v[0];
      break;
    case OpCode::Tz:
      if (last_numbers(op, 1, v)) state.horiz_scale = v[0];
      break;
    case OpCode::TL:
      if (last_numbers(op, 1, v)) state.leading = v[0];
      break;
    case OpCode::Ts:
      if (last_numbers(op, 1, v)) state.text_rise = v[0];
      break;
    case OpCode::Tr:
      if (last_numbers(op, 1, v)) state.render_mode = truncate_int(v[0]);
      break;
    case OpCode::TD:
      // "0 -14 TD" sets the leading to 14; the move to the next line is not recorded in this
      // state.
      if (last_numbers(op, 2, v)) state.leading = -v[1];
      break;
    case OpCode::dquote:
      // aw ac string "
      if (op.operands.size() >= 3 && op.operands[op.operands.size() - 3].kind == OperandKind::Number &&
          op.operands[op.operands.size() - 2].kind == OperandKind::Number) {
        // The string comes last, so the spacings sit third and second from the end: 2 0.5 (Hi) "
        // gives word spacing 2 and character spacing 0.5.
        state.word_spacing = op.operands[op.operands.size() - 3].number;
        state.char_spacing = op.operands[op.operands.size() - 2].number;
      }
      break;
    case OpCode::Tf: {
      const Operand* name = last_name(op, 2);
      // Both operands must be usable before either is stored, so font name and size come from the
      // same Tf.
      if (!name || !last_numbers(op, 1, v)) break;
      state.font_name = name->value;
      state.font_size = v[0];
      break;
    }
    default:
      break;
  }
}

}  // namespace pdfc
