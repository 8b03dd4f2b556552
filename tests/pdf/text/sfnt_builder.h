// Small sfnt and CFF byte builders for the font reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sfnttest {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, as sfnt and CFF data require; bits above the low 16 are dropped silently.
inline void u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void u32(Bytes& b, std::uint32_t v) {
  u16(b, v >> 16);
  u16(b, v & 0xFFFF);
}

// The table data of the sfnt's file, extracted by tag; empty when absent.
inline Bytes table(const Bytes& font, const char* tag) {
  // The header takes 12 bytes, and the table count is read from bytes 4 and 5.
  if (font.size() < 12) return {};
  const std::uint32_t n = (font[4] << 8) | font[5];
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t r = 12 + 16 * i;
    // A directory cut short ends the search, so no record is read past the data.
    if (r + 16 > font.size()) break;
    if (std::string(reinterpret_cast<const char*>(&font[r]), 4) != tag) continue;
    const std::uint32_t off = (font[r + 8] << 24) | (font[r + 9] << 16) | (font[r + 10] << 8) | font[r + 11];
    const std::uint32_t len = (font[r + 12] << 24) | (font[r + 13] << 16) | (font[r + 14] << 8) | font[r + 15];
    // Subtracting after the first test avoids a 32-bit wrap: offset 100 plus length 0xFFFFFFF0
    // would come to 84 and seem to fit.
    if (off > font.size() || font.size() - off < len) return {};
    return Bytes(font.begin() + off, font.begin() + off + len);
  }
  return {};
}

// A cmap subtable record: platform, encoding and the subtable's bytes.
struct Subtable {
  int platform;
  int encoding;
  Bytes data;
};

// An sfnt holding only a cmap table with the given subtables (in record order).
inline Bytes sfnt_with_cmap(const std::vector<Subtable>& subs, std::uint32_t tag = 0x00010000) {
  Bytes cmap;
  u16(cmap, 0);
  u16(cmap, static_cast<std::uint32_t>(subs.size()));
  // Offsets count from the start of the cmap: 4 header bytes plus 8 per record. With two subtables
  // the first starts at 20, and if it has 262 bytes the second starts at 282. The data must follow
  // in record order.
  std::uint32_t off = 4 + 8 * static_cast<std::uint32_t>(subs.size());
  for (const auto& s : subs) {
    u16(cmap, static_cast<std::uint32_t>(s.platform));
    u16(cmap, static_cast<std::uint32_t>(s.encoding));
    u32(cmap, off);
    off += static_cast<std::uint32_t>(s.data.size());
  }
  for (const auto& s : subs) cmap.insert(cmap.end(), s.data.begin(), s.data.end());
  Bytes font;
  u32(font, tag);
  u16(font, 1);
  u16(font, 16);
  u16(font, 0);
  u16(font, 0);
  font.insert(font.end(), {'c', 'm', 'a', 'p'});
  u32(font, 0);
  // The table starts right after the 12-byte header and its single 16-byte record; the checksum
  // before this is left zero.
  u32(font, 28);
  u32(font, static_cast<std::uint32_t>(cmap.size()));
  font.insert(font.end(), cmap.begin(), cmap.end());
  return font;
}

inline Bytes format0(const std::vector<std::pair<int, int>>& map) {
  Bytes b;
  u16(b, 0);
  u16(b, 262);
  u16(b, 0);
  Bytes ids(256, 0);
  // Codes must be 0 to 255, as they index the array unchecked. Glyphs are cut to one byte,
  // unlisted codes stay 0, and a repeated code takes its last glyph.
  for (auto [c, g] : map) ids[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(g);
  b.insert(b.end(), ids.begin(), ids.end());
  return b;
}

struct Segment {
  std::uint32_t start, end;
  std::int32_t delta;
  std::uint32_t range_offset = 0;  // raw idRangeOffset value
};

// Format 4 with the given segments (the caller adds the 0xFFFF terminator when wanted)
// followed by `glyph_array` (16-bit values).
inline Bytes format4(const std::vector<Segment>& segs, const std::vector<std::uint32_t>& glyph_array = {}) {
  Bytes b;
  const std::uint32_t n = static_cast<std::uint32_t>(segs.size());
  u16(b, 4);
  // 16 fixed bytes, four 16-bit values per segment, then the glyph array: two segments and three
  // glyphs make 38.
  u16(b, 16 + 8 * n + 2 * static_cast<std::uint32_t>(glyph_array.size()));
  u16(b, 0);
  u16(b, 2 * n);
  u16(b, 0);
  u16(b, 0);
  u16(b, 0);
  for (const auto& s : segs) u16(b, s.end);
  u16(b, 0);
  for (const auto& s : segs) u16(b, s.start);
  // A negative delta wraps modulo 65536: mapping code 65 to glyph 1 takes -64, stored as 0xFFC0.
  for (const auto& s : segs) u16(b, static_cast<std::uint32_t>(s.delta) & 0xFFFF);
  // A nonzero offset counts from its own position, so in segment i of n, 2 * (n - i) reaches the
  // first glyph_array value.
  for (const auto& s : segs) u16(b, s.range_offset);
  for (auto g : glyph_array) u16(b, g);
  return b;
}

struct Group {
  std::uint32_t start, end, glyph;
};

inline Bytes format12(const std::vector<Group>& groups, std::uint32_t declared = 0xFFFFFFFF) {
  Bytes b;
  u16(b, 12);
  u16(b, 0);
  u32(b, 16 + 12 * static_cast<std::uint32_t>(groups.size()));
  u32(b, 0);
  // A test can declare a count that disagrees with the groups written; the length above still
  // follows the real ones. 0xFFFFFFFF means "use the real count" and so can't itself be declared.
  u32(b, declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(groups.size()) : declared);
  for (const auto& g : groups) {
    u32(b, g.start);
    u32(b, g.end);
    u32(b, g.glyph);
  }
  return b;
}

inline Bytes format6(std::uint32_t first, const std::vector<std::uint32_t>& ids) {
  Bytes b;
  u16(b, 6);
  u16(b, 10 + 2 * static_cast<std::uint32_t>(ids.size()));
  u16(b, 0);
  // Codes are implied by position: ids[i] belongs to first + i, so a gap needs an explicit 0.
  u16(b, first);
  u16(b, static_cast<std::uint32_t>(ids.size()));
  for (auto g : ids) u16(b, g);
  return b;
}

}  // namespace sfnttest
