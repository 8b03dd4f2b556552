// Budgets for reading font programs. Every font program that reaches these readers comes
// from a document or a file and may be hostile; each budget bounds memory or time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdft::limits {

// --- sfnt cmap reader
// Codes one cmap subtable may visit while it is read. Overlapping format 4 segments and
// repeated format 12 groups otherwise turn a few kilobytes into billions of iterations.
// The whole of Unicode (0x110000 code points) fits.
inline constexpr std::uint64_t kMaxCmapCodesVisited = 0x110000;
// Mappings one font may create. A real font maps well under 100,000 code points.
inline constexpr std::size_t kMaxCmapEntries = 0x30000;
// Format 12/13 groups a subtable may declare (more is refused as malformed).
inline constexpr std::uint32_t kMaxCmapGroups = 100000;
// Codes taken from one format 12 group.
inline constexpr std::uint32_t kMaxCodesPerGroup = 65536;

// --- CFF glyph map reader
// Operands kept from a DICT before an operator; the CFF format allows 48. Older ones are
// dropped, so a DICT of millions of numbers costs no memory.
inline constexpr std::size_t kMaxDictOperands = 48;

// --- Type 1 program reader and converter
// Values kept from one number array of the program (FontMatrix, BlueValues, ...); the real
// ones hold at most 14. Further values are read over and dropped.
inline constexpr std::size_t kMaxPsNumberArray = 1024;
// Nesting of subroutine calls below a charstring (the top level is depth 0).
inline constexpr int kMaxSubrDepth = 10;
// Operand stack of a Type 1 charstring interpreter.
inline constexpr std::size_t kMaxCharstringStack = 96;
// Numbers and operators one glyph may execute, subroutine bodies counted at every call.
// Subroutines calling each other twice per level grow the work exponentially; a real glyph
// with hint replacement runs a few thousand.
inline constexpr std::uint64_t kMaxGlyphSteps = 200000;
// The same for all glyphs of one font together.
inline constexpr std::uint64_t kMaxFontSteps = 8000000;
// Type 2 operators one glyph may produce.
inline constexpr std::size_t kMaxGlyphOps = 65536;
// Type 2 operators all glyphs of one font may produce (bounds the converter's memory).
inline constexpr std::size_t kMaxFontOps = 1000000;
// Highest subroutine number kept.
inline constexpr int kMaxSubrNumber = 65535;

// --- embedded font programs
// Decoded size of one embedded font program stream. Large CJK programs stay well below;
// a compressed bomb stops here.
inline constexpr std::size_t kMaxFontProgramBytes = 64u * 1024u * 1024u;
// Type 1 conversion results kept in the process-wide cache.
inline constexpr std::size_t kType1CacheEntries = 32;
// Bytes the cache may hold (programs kept to confirm hits, plus their CFF fonts); the
// oldest entries leave first, and a larger conversion is handed out without being kept.
inline constexpr std::size_t kType1CacheBytes = 192u * 1024u * 1024u;

}  // namespace pdft::limits
