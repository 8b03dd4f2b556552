// Complete sfnt font files assembled in memory for the font manager: an OpenType file with
// CFF outlines around a bare CFF program, and a TrueType/OpenType file with its character
// map replaced. All numbers in the files are big-endian. Nothing here throws; a violated
// precondition or malformed input gives an empty vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pdfi {

// Unicode code point -> glyph id, visited in ascending code point order. Only code points 1
// to 0xFFFF reach a character map; 0 and anything above 0xFFFF are left out.
using UnicodeToGlyph = std::map<std::uint32_t, std::uint16_t>;

// The OpenType file (sfnt version OTTO, nine tables) around `cff`. Empty when `cff` is null,
// 3 bytes or shorter, does not start with byte 1, `glyph_count` is 0, the map or the name is
// empty. `advances` may be shorter than the glyph count (missing ones are half an em);
// `units_per_em` 0 means 1000.
std::vector<std::uint8_t> wrap_cff_as_opentype(const std::uint8_t* cff, std::size_t size, std::uint16_t glyph_count,
                                               const std::vector<std::uint16_t>& advances, const UnicodeToGlyph& map,
                                               std::uint16_t units_per_em, const std::string& name);

// The font file copied table by table with its "cmap" replaced by (or extended with) one
// built from the map; tables sorted by tag; head.checkSumAdjustment recomputed when a head
// table exists. Empty for malformed input (short, 0 or more than 4096 tables, a table past
// the end).
std::vector<std::uint8_t> replace_cmap_table(const std::uint8_t* font, std::size_t size, const UnicodeToGlyph& map);

// A "cmap" table with one (3, 1) format-4 subtable: one segment per code point, plus the
// closing 0xFFFF segment. Maps too large for one format-4 subtable (more than 8188 code
// points) merge runs of consecutive code points with consecutive glyphs into one segment
// and keep the first 8188 segments.
std::vector<std::uint8_t> build_cmap_table(const UnicodeToGlyph& map);

// A "name" table (format 0) with family, subfamily "Regular", full name and PostScript name
// (spaces become hyphens), platform 3 encoding 1 language 0x0409.
std::vector<std::uint8_t> build_name_table(const std::string& name);

// The sfnt checksum: sum of big-endian 32-bit words, the last one padded with zero bytes.
std::uint32_t sfnt_checksum(const std::vector<std::uint8_t>& bytes);

}  // namespace pdfi
