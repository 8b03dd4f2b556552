// Budgets of the scene model. Input SVG and path data are untrusted; these keep work and
// memory bounded without limiting any sensible document.
#pragma once

#include <cstddef>

namespace svgscene::limits {

// Points one flatten() call may produce in total: a measuring caller needs far fewer, and a
// hostile path of many deep curves would otherwise yield 2^24 points per curve.
inline constexpr size_t kMaxFlattenPoints = size_t{1} << 20;

// Deepest de Casteljau subdivision of one cubic while flattening (at most 2^24 points).
inline constexpr int kMaxFlattenDepth = 23;

}  // namespace svgscene::limits
