// Budgets of scene text. Scenes are untrusted; these bound memory and work without limiting
// any sensible page.
#pragma once

#include <cstddef>

namespace svgscene::text_limits {

// Typefaces the layout keeps by request (least recently used go first).
inline constexpr std::size_t kTypefaceCacheEntries = 128;

// Shaped texts the layout keeps: when either bound would be passed, the cache is emptied
// before the next text is stored.
inline constexpr std::size_t kShapedRunEntries = 8192;
inline constexpr std::size_t kShapedRunBytes = std::size_t{64} << 20;
// A text longer than this (bytes of UTF-8) is shaped each time it is drawn, never cached: one
// long text could otherwise fill the cache alone.
inline constexpr std::size_t kShapedRunMaxText = std::size_t{64} << 10;

// Fallback faces remembered per character by the shaper; the memory is dropped when full.
inline constexpr std::size_t kFallbackEntries = 4096;

// HarfBuzz fonts kept per typeface; the set is dropped when full.
inline constexpr std::size_t kShaperFontEntries = 256;

// Code points HarfBuzz shapes at once; longer runs are cut into slices, after a space where
// one lies in the slice's second half. Ligatures and kerning across a cut are lost, which a
// run of this length does not show.
inline constexpr std::size_t kShapeSlice = 4096;

// Longest text one shaping call takes (bytes of UTF-8); the rest is not shaped. Far beyond
// any page, and within ICU's 32-bit indexes.
inline constexpr std::size_t kMaxShapedText = std::size_t{64} << 20;

}  // namespace svgscene::text_limits
