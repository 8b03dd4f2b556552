/*
 * Reads two things from an sfnt font program: a map from character codes to glyph ids, and the
 * list of glyphs without an outline. Both readers go through a bounds-checked view whose error
 * flag stays set after a bad read until it is cleared, so several reads can share one check. For
 * the code map, the subtables are scored by mode and only the best one is decoded. Looking up a
 * code uses that map directly, while going from glyph to code uses a second map built on demand.
 */
#include "pdf/text/truetype_cmap.h"

#include <algorithm>

#include "pdf/text/font_limits.h"

namespace pdft {

std::uint32_t SfntView::u8(std::size_t pos) {
  if (pos >= size) {
    error = true;
    return 0;
  }
  return data[pos];
}

std::uint32_t SfntView::u16(std::size_t pos) {
  // Comparing the bytes left, rather than pos + 2, keeps a huge pos from wrapping past the check.
  // The first test keeps the subtraction from wrapping in turn.
  if (pos >= size || size - pos < 2) {
    error = true;
    return 0;
  }
  return (static_cast<std::uint32_t>(data[pos]) << 8) | data[pos + 1];
}

std::uint32_t SfntView::u32(std::size_t pos) {
  if (pos >= size || size - pos < 4) {
    error = true;
    return 0;
  }
  return (static_cast<std::uint32_t>(data[pos]) << 24) | (static_cast<std::uint32_t>(data[pos + 1]) << 16) |
         (static_cast<std::uint32_t>(data[pos + 2]) << 8) | data[pos + 3];
}

std::uint16_t SfntCmap::glyph_for(std::uint32_t code) const {
  auto it = cmap.find(code);
  // The subtable reader never stores glyph 0, so for its maps 0 means that the code has no glyph.
  return it == cmap.end() ? 0 : it->second;
}

std::uint32_t SfntCmap::code_for_glyph(std::uint16_t gid) {
  if (gid == 0) return 0;
  // Built when first needed, so cmap must be complete by then: once filled, reverse is not
  // refreshed.
  if (reverse.empty() && !cmap.empty()) {
    for (const auto& [code, glyph] : cmap) {
      // Control codes and the private range used by symbol fonts are left out, so a glyph reached
      // only through them yields 0.
      if (code < 32 || (code >= 0xF000 && code <= 0xF0FF)) continue;
      reverse.emplace(glyph, code);  // ascending walk: the first code is the smallest
    }
  }
  auto it = reverse.find(gid);
  return it == reverse.end() ? 0 : it->second;
}

namespace {

// Counts the work of one subtable and stops it at the bounds.
struct Budget {
  std::uint64_t visited = 0;
  bool spent(const std::map<std::uint32_t, std::uint16_t>& out) {
    return ++visited > limits::kMaxCmapCodesVisited || out.size() >= limits::kMaxCmapEntries;
  }
};

void put(std::map<std::uint32_t, std::uint16_t>& out, std::uint32_t code, std::uint32_t gid) {
  // Glyph sums wrap at 16 bits, which is how a delta can be negative: code 0x41 with delta 0xFFE4
  // gives 0x10025, hence glyph 0x25. If a code comes up twice, emplace keeps its first glyph.
  gid &= 0xFFFF;
  if (gid != 0) out.emplace(code, static_cast<std::uint16_t>(gid));
}

}  // namespace

bool read_cmap_subtable(SfntView& view, std::size_t pos, std::map<std::uint32_t, std::uint16_t>& out) {
  const std::uint32_t format = view.u16(pos);
  if (view.error) return false;
  // Used by formats 4 and 12; the other two are bounded by their 256 bytes or 16-bit count. When
  // it runs out the reader returns true, so the codes read so far are kept.
  Budget budget;
  switch (format) {
    case 0: {
      if (pos + 6 > view.size || view.size - pos - 6 < 256) {
        view.error = true;
        return false;
      }
      for (std::uint32_t i = 0; i < 256; ++i) put(out, i, view.data[pos + 6 + i]);
      return true;
    }
    case 4: {
      const std::uint32_t seg_x2 = view.u16(pos + 6);
      if (view.error || seg_x2 == 0 || (seg_x2 & 1)) return false;
      // Two padding bytes separate the end codes from the start codes, hence 14 here and 16 below.
      // With two segments seg_x2 is 4, and the arrays begin 14, 20, 24 and 28 bytes after pos.
      const std::size_t ends = pos + 14;
      const std::size_t starts = pos + 16 + seg_x2;
      const std::size_t deltas = pos + 16 + 2 * static_cast<std::size_t>(seg_x2);
      const std::size_t ranges = pos + 16 + 3 * static_cast<std::size_t>(seg_x2);
      // The four arrays must be there; glyph values beyond them may be missing.
      view.u16(ranges + seg_x2 - 2);
      if (view.error) return false;
      const std::uint32_t segs = seg_x2 / 2;
      for (std::uint32_t s = 0; s < segs; ++s) {
        const std::uint32_t end = view.u16(ends + 2 * s);
        const std::uint32_t start = view.u16(starts + 2 * s);
        const std::uint32_t delta = view.u16(deltas + 2 * s);
        const std::size_t range_at = ranges + 2 * s;
        const std::uint32_t range = view.u16(range_at);
        if (view.error) return false;
        if (start == 0xFFFF) continue;
        // The counter is wider than the 16-bit codes, so a segment ending at 0xFFFF still
        // finishes.
        for (std::uint32_t c = start; c <= end && c <= 0xFFFF; ++c) {
          if (budget.spent(out)) return true;
          if (range == 0) {
            put(out, c, c + delta);
          } else {
            // The range value counts bytes from its own position, not from the start of the table.
            // With range 4 and start 0x20, the glyph of code 0x22 is read 8 bytes after range_at.
            std::uint32_t g = view.u16(range_at + range + 2 * (c - start));
            if (view.error) {
              // Cleared so that a glyph array cut short costs only the codes it lacks. Left set,
              // it would make the next segment's check refuse the whole subtable.
              view.error = false;
              g = 0;
            }
            if (g != 0) put(out, c, g + delta);
          }
        }
      }
      return true;
    }
    case 6: {
      const std::uint32_t first = view.u16(pos + 6);
      const std::uint32_t count = view.u16(pos + 8);
      if (view.error) return false;
      // Tries the last entry first, so a table cut short is refused before any code is stored.
      // With a count of 0 this lands on the count field, which has already been read.
      view.u16(pos + 10 + 2 * static_cast<std::size_t>(count) - 2);
      if (count > 0 && view.error) return false;
      for (std::uint32_t i = 0; i < count; ++i) put(out, first + i, view.u16(pos + 10 + 2 * i));
      return !view.error;
    }
    case 12: {
      const std::uint32_t groups = view.u32(pos + 12);
      if (view.error || groups > limits::kMaxCmapGroups) return false;
      const std::uint64_t need = 16 + 12 * static_cast<std::uint64_t>(groups);
      // Once this holds, none of the group reads below can fail.
      if (pos > view.size || view.size - pos < need) {
        view.error = true;
        return false;
      }
      for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t at = pos + 16 + 12 * static_cast<std::size_t>(g);
        const std::uint32_t start = view.u32(at);
        const std::uint32_t end = view.u32(at + 4);
        const std::uint32_t glyph = view.u32(at + 8);
        if (end < start) continue;
        // Widened before adding 1, since a group from 0 to 0xFFFFFFFF would otherwise get length
        // 0. Codes past the cap are left out.
        const std::uint64_t span = std::min<std::uint64_t>(static_cast<std::uint64_t>(end) - start + 1,
                                                           limits::kMaxCodesPerGroup);
        for (std::uint64_t i = 0; i < span; ++i) {
          if (budget.spent(out)) return true;
          const auto sum = static_cast<std::uint32_t>(glyph + i);
          if (sum != 0) put(out, static_cast<std::uint32_t>(start + i), sum);
        }
      }
      return true;
    }
    default:
      return false;
  }
}

SfntCmap read_sfnt_cmap(const void* data, std::size_t size, int mode) {
  SfntCmap result;
  SfntView view(data, size);
  if (view.size <= 3) return result;
  const std::uint32_t tag = view.u32(0);
  // Other tags, such as that of a font collection, get the empty result.
  if (tag != 0x00010000 && tag != 0x4F54544F /* OTTO */ && tag != 0x74727565 /* true */) return result;
  const std::uint32_t tables = view.u16(4);
  if (view.error) return result;
  std::size_t cmap = 0;
  bool found = false;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t t = view.u32(rec);
    if (view.error) return result;
    if (t == 0x636D6170 /* cmap */) {
      cmap = view.u32(rec + 8);
      const std::uint32_t length = view.u32(rec + 12);
      if (view.error || cmap == 0 || length < 4) return result;
      found = true;
      break;
    }
  }
  if (!found || cmap > view.size || view.size - cmap < 4) return result;

  const std::uint32_t count = view.u16(cmap + 2);
  int best_score = 0;
  std::size_t best_at = 0;
  bool best_symbol = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = cmap + 4 + 8 * static_cast<std::size_t>(i);
    const std::uint32_t platform = view.u16(rec);
    const std::uint32_t encoding = view.u16(rec + 2);
    const std::uint32_t offset = view.u32(rec + 4);
    if (view.error) return result;
    int score = 0;
    bool symbol = false;
    if (platform == 3 && encoding == 0) {
      // In mode 1 the symbol subtable leads and Mac Roman follows, while Unicode subtables score
      // 0, so a font with nothing else yields an empty result. In other modes Unicode leads, then
      // symbol, then Mac Roman.
      score = mode == 1 ? 3 : 2;
      symbol = true;
    } else if (platform == 3 && (encoding == 1 || encoding == 10)) {
      score = mode == 1 ? 0 : 3;
    } else if (platform == 0) {
      score = mode == 1 ? 0 : 3;
    } else if (platform == 1 && encoding == 0) {
      score = mode == 1 ? 2 : 1;
    }
    // Strictly greater, so of equal scores the first listed stays.
    if (score > best_score) {
      best_score = score;
      best_at = cmap + offset;
      best_symbol = symbol;
    }
  }
  if (best_score == 0) return result;
  std::map<std::uint32_t, std::uint16_t> map;
  // The subtable's offset comes straight from the font; the checked reads in here catch one that
  // is out of bounds. On failure no lower-scored subtable is tried.
  if (!read_cmap_subtable(view, best_at, map)) return result;
  result.cmap = std::move(map);
  result.symbol_cmap = best_symbol;
  // A subtable can be well formed and still map nothing, for instance a format 0 table of zeros.
  result.valid = !result.cmap.empty();
  return result;
}

// Compares neighbouring 'loca' entries: glyph g's outline runs from entry g to entry g + 1, so
// equal entries mean an empty one. OTTO programs are turned away because their outlines are not in
// 'glyf'. The result is ascending and leaves out glyph 0.
std::vector<std::uint16_t> read_sfnt_blank_glyphs(const void* data, std::size_t size) {
  std::vector<std::uint16_t> out;
  SfntView view(data, size);
  if (view.size < 12) return out;
  const std::uint32_t tag = view.u32(0);
  if (tag != 0x00010000 && tag != 0x74727565 /* true */) return out;
  const std::uint32_t tables = view.u16(4);
  std::size_t head = 0, maxp = 0, loca = 0, glyf = 0;
  std::uint32_t loca_length = 0, glyf_length = 0;
  for (std::uint32_t i = 0; i < tables && !view.error; ++i) {
    const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
    const std::uint32_t t = view.u32(rec), at = view.u32(rec + 8), length = view.u32(rec + 12);
    if (t == 0x68656164 /* head */ && length >= 54) head = at;
    if (t == 0x6D617870 /* maxp */ && length >= 6) maxp = at;
    if (t == 0x6C6F6361 /* loca */) loca = at, loca_length = length;
    if (t == 0x676C7966 /* glyf */) glyf = at, glyf_length = length;
  }
  // An offset of 0 stands for a table that is absent, or for a 'head' or 'maxp' too short for the
  // fields read below.
  if (view.error || !head || !maxp || !loca || !glyf) return out;
  const bool long_offsets = view.u16(head + 50) != 0;
  const std::uint32_t glyphs = view.u16(maxp + 4);
  const std::size_t entry = long_offsets ? 4 : 2;
  // One entry more than there are glyphs is required, since the last glyph needs an end as well.
  if (view.error || glyphs < 2 || std::size_t(loca_length) < (std::size_t(glyphs) + 1) * entry) return out;
  auto offset = [&](std::uint32_t g) -> std::uint64_t {
    const std::size_t at = loca + g * entry;
    // Short entries hold half the byte offset: 10 stands for byte 20.
    return long_offsets ? view.u32(at) : std::uint64_t(view.u16(at)) * 2;
  };
  std::uint64_t from = offset(1);
  for (std::uint32_t g = 1; g < glyphs && !view.error; ++g) {
    const std::uint64_t to = offset(g + 1);
    // A table whose offsets run backwards or past 'glyf' is damaged: nothing is read as blank.
    if (to < from || to > glyf_length) return {};
    if (to == from) out.push_back(static_cast<std::uint16_t>(g));
    from = to;
  }
  // A failed read returns 0, which can equal from and put a glyph on the list, so the list is
  // dropped.
  if (view.error) return {};
  return out;
}

}  // namespace pdft
