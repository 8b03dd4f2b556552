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

// Operators and operand values kept from one content stream. Each costs far more memory than
// its source text (a two-byte "n" becomes an operator record), so a page of hostile repetition
// could otherwise need tens of gigabytes. The limits sit well above the densest real drawings;
// past them the rest of the content is left unparsed in the tail, byte for byte.
inline constexpr size_t kMaxOperators = size_t{8} << 20;
inline constexpr size_t kMaxOperandValues = size_t{16} << 20;

// Segments of one content list. Each carries a full graphics-state copy (several hundred
// bytes); beyond this many, the remaining operators form one final state run.
inline constexpr size_t kMaxSegments = size_t{1} << 20;

// Resource names recorded in graphics states (fonts, ExtGStates, colour spaces, patterns, blend
// modes). PDF names are at most 127 bytes in practice; every segment copies these, so a name
// longer than this makes its operator (or dictionary entry) count as malformed.
inline constexpr size_t kMaxStateNameLength = 1024;

// Dash arrays: a handful of entries in real files; every segment copies the array.
inline constexpr size_t kMaxDashEntries = 256;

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
