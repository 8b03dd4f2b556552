// Budgets of the drawing layer. Every one bounds memory or work that hostile content (a PDF
// page, an SVG scene, a font) could otherwise drive without limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx::limits {

// Cairo image surfaces (and pixman) address at most 32767 pixels a side.
inline constexpr int kMaxSurfaceSide = 32767;

// Pixels of one raster target or decoded image: 2^28 (1 GiB at four bytes a pixel).
inline constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 28;

// Pixels held at once by open layers and their scratch buffers: 2^26 (256 MiB). A layer that
// would pass it is drawn straight into its parent instead (alpha, blend and mask dropped).
inline constexpr std::int64_t kMaxLayerPixels = std::int64_t{1} << 26;

// Canvas save records. Deeper saves are counted but share the top record, so a million nested
// saves cost a counter, not a million records.
inline constexpr std::size_t kMaxSaveRecords = 1 << 14;

// Cairo keeps coordinates in 24.8 fixed point (about +-8.4 million). Geometry whose device
// coordinates pass this magnitude is clipped to it before Cairo sees it.
inline constexpr double kMaxDeviceCoordinate = 1 << 21;

// A dash pattern that would cut a path into more pieces than this is drawn solid.
inline constexpr double kMaxDashSegments = 1e6;

// Entries of one dash array; longer arrays are drawn solid.
inline constexpr std::size_t kMaxDashEntries = 1024;

// Colour stops of one gradient; further stops are dropped.
inline constexpr std::size_t kMaxGradientStops = 4096;

// Triangles plus patches of one mesh draw; larger meshes are cut off at this count.
inline constexpr std::size_t kMaxMeshPieces = 1 << 18;
// Pixels of one mesh rasterised in a single piece (mesh modes that cannot go band by band);
// larger areas take Cairo's mesh pattern.
inline constexpr std::int64_t kMaxMeshRasterPixels = std::int64_t{1} << 23;
// Triangle entries of the per-band lists made up front for one mesh (4 bytes each); beyond it
// each band's list is made as the band is drawn.
inline constexpr std::size_t kMaxMeshBandEntries = std::size_t{1} << 22;

// Points of one path; verbs beyond it are dropped (a path of 16 M points is 256 MiB).
inline constexpr std::size_t kMaxPathPoints = std::size_t{1} << 24;

// Curve flattening while clipping oversized geometry: segments per curve.
inline constexpr int kMaxFlattenSteps = 64;

// Pictures drawn inside pictures (and picture shaders inside those): deeper nesting draws
// nothing. Pictures are immutable so they cannot form cycles; this bounds recursion only.
inline constexpr int kMaxPictureDepth = 24;

// Side of a rasterised tile of a picture shader, in pixels.
inline constexpr int kMaxTileSide = 4096;

// A font file read from disk: larger files are refused before anything is read. Pan-CJK
// collections stay below it; anything bigger is more likely a damaged or hostile file than a
// font.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{64} << 20;

// Outlines cached per typeface (glyph id to path); the cache is dropped when it fills, in
// entries or in bytes. A subset's hundred glyphs take tens of kilobytes of outlines; a font of
// many complex glyphs (a CJK face) would keep tens of megabytes for as long as it is open.
inline constexpr std::size_t kMaxCachedOutlines = 1 << 16;
inline constexpr std::size_t kCachedOutlineBytes = std::size_t{1} << 20;
// Glyph hulls cached per typeface, dropped when they fill: a dozen points a glyph, so a
// subset's glyphs take a few kilobytes and a CJK page's a few hundred.
inline constexpr std::size_t kCachedHullBytes = std::size_t{256} << 10;

// Glyphs of one run; the rest of a longer run is not drawn.
inline constexpr std::size_t kMaxGlyphsPerRun = 1 << 20;

// Resolution (dots per inch) at which the PDF device rasterises what PDF cannot express
// (knockout, luminosity masks with transfer functions, filters, sweep gradients).
inline constexpr double kPdfRasterDpi = 300.0;

}  // namespace gfx::limits
