// Budgets of shadings and patterns. Shading dictionaries, mesh streams and pattern cells come
// from untrusted files: every size read from them is bounded here before anything is allocated
// or drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfi::shading_limits {

// Gradient stops and the function-based grid: fixed sampling, independent of resolution.
inline constexpr int kGradientStops = 64;
inline constexpr int kGridSide = 97;  // 97 x 97 samples, 96 x 96 cells of two triangles

// Vertices kept from one triangle mesh (a million triangles), and vertices read from a lattice
// before it is cut.
inline constexpr std::size_t kMaxTriangleVertices = 3000000;
inline constexpr std::size_t kMaxLatticeVertices = 3000001;
// Vertices kept from one patch mesh, and patches tessellated (each costs 289 colours).
inline constexpr std::size_t kMaxPatchVertices = 4000000;
inline constexpr std::size_t kMaxPatches = 100000;
// Colours computed for one mesh (function and colour-space evaluations): a hostile mesh of
// calculator-function vertices stops here instead of running for minutes.
inline constexpr std::size_t kMaxMeshColours = std::size_t{8} << 20;
// Decoded bytes of one mesh stream.
inline constexpr std::size_t kMaxMeshStreamBytes = std::size_t{64} << 20;
// Device pixels that the triangles of one shading may cover (each triangle counted by its
// bounding box inside the clip), some thirty pages at 150 dpi; real meshes tile their area once.
// A mesh of a million page-sized triangles would otherwise keep the rasteriser busy for hours.
// Triangles past the budget are not drawn.
inline constexpr double kMaxMeshPixels = double(std::int64_t{1} << 26);
// Device pixels of a function-based shading drawn pixel by pixel (its colours are held twice
// while drawn, 8 bytes a pixel): 4 Mpx, a page at about 240 dpi. Larger ones go through the
// mesh, which draws in bands.
inline constexpr std::int64_t kMaxGridPixels = std::int64_t{1} << 22;
// Tessellation of one patch: 16 x 16 cells.
inline constexpr int kPatchDivisions = 16;

// Tiling patterns: cells nest 3 deep; copies of a cell folded into one tile; cells recorded by
// one render (each is a nested interpretation, so a page that paints thousands of pattern
// fills, or patterns of patterns, cannot multiply its work without end).
inline constexpr int kMaxPatternDepth = 3;
inline constexpr double kMaxTileCopies = 1024;
inline constexpr int kClampedTileCopies = 32;
inline constexpr std::int32_t kMaxPatternCells = 4096;

}  // namespace pdfi::shading_limits
