// Budgets of the system font side: the platform font manager, the installed-font lookup and
// the font programs read from disk or rebuilt from their tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/limits.h"

namespace pdft::limits {

// A font file read from disk: larger files are refused (the drawing layer's own bound, which
// reads the files).
inline constexpr std::size_t kMaxFontFileBytes = gfx::limits::kMaxFontFileBytes;

// Typefaces kept alive by the manager's cache, by count and by the bytes they hold. Callers
// that keep a typeface keep it alive on their own; the cache only saves re-reading files. A
// few dozen Latin faces or one CJK collection: a book that met three CJK collections on a few
// of its pages kept 66 MB of them to its end.
inline constexpr std::size_t kMaxCachedTypefaces = 64;
inline constexpr std::size_t kMaxCachedTypefaceBytes = std::size_t{32} << 20;

// Answers remembered for requested family names; the memo is dropped when it fills, so a
// stream of distinct hostile names cannot grow it without end.
inline constexpr std::size_t kMaxCachedNames = 4096;

// Font programs handed out by the installed-font lookup, kept for re-use by the embedder.
inline constexpr std::size_t kMaxCachedPrograms = 16;
inline constexpr std::size_t kMaxCachedProgramBytes = std::size_t{128} << 20;

// Faces a collection header may list; real collections hold a few dozen at most.
inline constexpr std::uint32_t kMaxCollectionFaces = 4096;

// Tables one sfnt directory may list (the 16-bit field allows 65535; real fonts have < 64).
inline constexpr std::uint32_t kMaxSfntTables = 1024;

// Family names accepted from a caller; longer names cannot be installed families.
inline constexpr std::size_t kMaxFamilyNameBytes = 1024;

// Code points written into a rebuilt character map (a format 12 table of this many groups
// stays well under a megabyte).
inline constexpr std::size_t kMaxRebuiltCmapEntries = 65536;

}  // namespace pdft::limits
