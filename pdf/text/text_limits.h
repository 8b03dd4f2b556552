// Budgets of text extraction and font loading. Font dictionaries, ToUnicode streams and page
// content come from documents and may be hostile; each budget bounds memory or time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdft::limits {

// Codes one bfrange or one /W range may cover. A full two-byte code space fits.
inline constexpr std::uint32_t kMaxCodesPerRange = 65536;
// Entries one ToUnicode map may hold in all. Four full two-byte code spaces: far above any
// real font, yet a stream of many ranges cannot grow the map without bound.
inline constexpr std::size_t kMaxToUnicodeEntries = 4u * 65536u;
// Code assignments (new or replacing) one ToUnicode stream may make; repeated ranges over the
// same codes would otherwise cost 65536 steps each without growing the map.
inline constexpr std::uint64_t kMaxToUnicodeAssignments = 4u * 1024u * 1024u;
// CID widths one /W array may set in all, and the range steps it may take.
inline constexpr std::size_t kMaxCidWidthEntries = 4u * 65536u;
inline constexpr std::uint64_t kMaxCidWidthAssignments = 4u * 1024u * 1024u;
// Decoded size of a ToUnicode stream; a real one is a few hundred kilobytes at most.
inline constexpr std::size_t kMaxToUnicodeBytes = 16u * 1024u * 1024u;

// Form XObjects nest at most this deep below the page (the page is depth 0).
inline constexpr int kMaxFormDepth = 8;
// Form XObjects one page extraction may enter in all; a form drawing another form twice per
// level otherwise doubles the work at every level.
inline constexpr int kMaxFormsPerPage = 2000;
// Content operators one page extraction may visit, forms included.
inline constexpr std::uint64_t kMaxOpsPerPage = 20u * 1000u * 1000u;
// Glyphs one page extraction may record.
inline constexpr std::int64_t kMaxGlyphsPerPage = 2 * 1000 * 1000;
// Saved graphics states (q without Q) kept by the walk; deeper saves are counted only.
inline constexpr std::size_t kMaxSavedStates = 4096;
// Fonts written directly in resource dictionaries are loaded again at every Tf (they have no
// object number to cache by); a page switching between them without end would reload their
// programs each time. Distinct direct fonts remembered per page, and loads allowed beyond them.
inline constexpr std::size_t kMaxDirectFontCache = 256;
inline constexpr int kMaxDirectFontLoads = 1024;
// Decoded size of one form XObject's content.
inline constexpr std::size_t kMaxFormContentBytes = 64u * 1024u * 1024u;

}  // namespace pdft::limits
