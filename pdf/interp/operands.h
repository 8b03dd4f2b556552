// Operand checks of the operator dispatch: operands are taken from the end of an operator's
// list, and a malformed operator is counted in `errors` and skipped.
#pragma once

#include "pdf/model/content.h"

namespace pdfi {

// The last n operands as numbers into out[0 .. n-1]; false when fewer than n or any is not a
// number.
inline bool last_numbers(const pdfc::Op& op, int n, double* out) {
  return n >= 0 && pdfc::last_numbers(op, static_cast<std::size_t>(n), out);
}

// The last operand when it is of that kind, else null.
inline const pdfc::Operand* last_of(const pdfc::Op& op, pdfc::OperandKind kind) {
  if (op.operands.empty() || op.operands.back().kind != kind) return nullptr;
  return &op.operands.back();
}

// Truncation toward zero into int32 (saturating; NaN gives 0).
inline std::int32_t to_int32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace pdfi
