// Budgets of the interpreter's font and text code. Fonts, strings and glyph procedures come
// from untrusted files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfi::limits {

// Embedded font program handed to the font manager; real CJK fonts stay below 32 MiB.
inline constexpr std::size_t kMaxEmbeddedFontBytes = std::size_t{64} << 20;
// Names kept in the process-wide system-typeface cache; every distinct /BaseFont of every
// opened file would otherwise stay in memory for ever.
inline constexpr std::size_t kMaxSystemNameCache = 4096;
// Entries of one /W array walked; a range entry covers at most this many codes.
inline constexpr std::size_t kMaxWidthRange = 65536;
inline constexpr std::size_t kMaxCidWidths = std::size_t{1} << 20;
// Nesting of Type 3 glyph procedures (the page content is level 0).
inline constexpr int kMaxType3Depth = 9;
// Glyph procedures one render runs, nested ones included: a TeX page with bitmap fonts runs
// some ten thousand; nested procedures that each show many glyphs multiply without bound.
inline constexpr std::int64_t kMaxType3GlyphRuns = 250000;
// Glyph outlines gathered into one text clip or probe capture (each outline is a path).
inline constexpr std::size_t kMaxClipGlyphs = 200000;
// Fonts kept loaded for the pages of the documents drawn, and the font bytes they may hold.
inline constexpr std::size_t kMaxSharedFonts = 64;
inline constexpr std::size_t kMaxSharedFontBytes = std::size_t{48} << 20;

}  // namespace pdfi::limits
