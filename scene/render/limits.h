// Budgets of the scene renderer. Scenes are untrusted (an SVG file, a projected PDF page);
// these keep stack and canvas state bounded without limiting any sensible document.
#pragma once

#include <cstdint>

namespace svgscene::limits {

// Elements drawn inside one another (groups, nested svg, use and marker content together).
// Each level costs a few kilobytes of stack and a canvas save; deeper content is not drawn
// and counted under the tag "limit". Real documents stay far below it.
inline constexpr int kMaxDrawDepth = 256;

// use elements expanded inside one another; deeper ones draw nothing.
inline constexpr int kMaxUseDepth = 32;

// Elements one draw expands through references (use, pattern tiles, markers, use inside clip
// paths). Depth limits bound nesting, not fan-out: ten levels of ten uses are 10^10 draws. Past
// the budget nothing more is expanded and "limit" is counted once.
inline constexpr int64_t kMaxReferencedElements = 100000;

// Mesh gradient rasters: pixels a side (larger boxes are rasterised at a lower density), patches
// rasterised (rows past it are dropped) and halvings of one patch or curve.
inline constexpr int kMaxMeshSide = 4096;
inline constexpr int64_t kMaxMeshPatches = 1 << 16;
inline constexpr int kMaxMeshDepth = 48;

}  // namespace svgscene::limits
