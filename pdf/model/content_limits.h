// Budgets of the content parser and segmenter. Content streams come from untrusted files;
// these keep hostile nesting and repetition from exhausting the stack or memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfc {

// Operand nesting (arrays and dictionaries). Real content nests two or three levels (TJ arrays,
// marked-content property lists, inline image parameters); values nested deeper are kept in the
// operator's text but left out of the operand tree, which is freed recursively.
inline constexpr size_t kMaxOperandDepth = 32;

// Every array or dictionary operand copies its own source text, so nesting multiplies memory.
// The copies of one parse may total this many times the input, plus a fixed allowance; past
// that a container keeps an empty `text` (its bytes remain in the operator's text).
inline constexpr size_t kContainerTextFactor = 8;
inline constexpr size_t kContainerTextAllowance = size_t{1} << 20;

// Saved graphics states in the segmenter: PDF viewers allow a few dozen nested q; this is far
// beyond real content and keeps "q q q ..." from copying one snapshot per byte.
inline constexpr size_t kMaxSavedStates = 4096;

// Components of one colour. DeviceN spaces in real files name a handful of inks (PDF 1.7 capped
// them at 32); every segment copies its paints, so a space naming thousands would multiply.
inline constexpr int32_t kMaxColourComponents = 64;

// Resource scopes searched outwards from a form to its page. Forms nest a few levels; the bound
// only keeps a mistaken cyclic chain from hanging a lookup.
inline constexpr size_t kMaxScopeChain = 64;

}  // namespace pdfc
