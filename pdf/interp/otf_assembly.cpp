/*
 * Builds OpenType font files in memory, either by surrounding a bare CFF program with the tables a
 * font needs or by rebuilding an existing font around a new cmap. Both paths collect tagged byte
 * blocks in ascending tag order and hand them to one assembler, which writes the directory, pads
 * the tables and patches the checksum inside head last. Rejected input gives an empty vector, so
 * callers must test for that. The code-to-glyph map has to iterate in ascending code order,
 * because segments and the first and last codes are taken in that order.
 */
#include "pdf/interp/otf_assembly.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pdfi {

namespace {

// A format-4 subtable's length field is 16 bits: 16 + 8 * segments bytes.
constexpr std::size_t kMaxFormat4Segments = 8189;

// Keeps only the low 16 bits, big-endian, which is how negative metrics are stored: -200 cast to
// unsigned goes out as 0xFF38.
void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, x >> 16);
  put16(v, x & 0xFFFF);
}
// Overwrites four bytes in place without growing the vector, so at + 4 must not exceed its size.
void set32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x >> 24);
  v[at + 1] = static_cast<std::uint8_t>((x >> 16) & 0xFF);
  v[at + 2] = static_cast<std::uint8_t>((x >> 8) & 0xFF);
  v[at + 3] = static_cast<std::uint8_t>(x & 0xFF);
}
// Neither reader checks bounds; replace_cmap_table compares the sizes before it calls them.
std::uint32_t get16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t get32(const std::uint8_t* p) { return (get16(p) << 16) | get16(p + 2); }

// Gives 0 for both 0 and 1, and 3 for 8 through 15. The binary-search fields of the cmap and of
// the table directory are derived from it.
int floor_log2(std::uint32_t n) {
  int k = 0;
  while ((n >> (k + 1)) != 0) ++k;
  return k;
}

struct Table {
  std::uint32_t tag = 0;
  std::vector<std::uint8_t> data;
};

std::uint32_t tag_of(const char* s) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Writes directory and tables (in the given order) behind a 12-byte offset table.
std::vector<std::uint8_t> assemble(std::uint32_t version, const std::vector<Table>& tables, std::uint16_t search_range,
                                   std::uint16_t entry_selector, std::uint16_t range_shift) {
  // Directory checksums and lengths cover the unpadded data. The caller supplies the search
  // fields, and a head table must arrive with its bytes 8 to 11 zero, since both its own checksum
  // and the whole-file sum are taken before that field is filled.
  std::vector<std::uint8_t> out;
  put32(out, version);
  put16(out, static_cast<std::uint32_t>(tables.size()));
  put16(out, search_range);
  put16(out, entry_selector);
  put16(out, range_shift);
  std::size_t offset = 12 + 16 * tables.size();
  for (const Table& t : tables) {
    put32(out, t.tag);
    put32(out, sfnt_checksum(t.data));
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, static_cast<std::uint32_t>(t.data.size()));
    // Tables start on 4-byte boundaries: 6 bytes of data advance the offset by 8 while the
    // recorded length stays 6. The padding loop below must round the same way or the offsets would
    // point at the wrong bytes.
    offset += (t.data.size() + 3) & ~std::size_t{3};
  }
  std::size_t head_at = 0;
  bool has_head = false;
  for (const Table& t : tables) {
    if (t.tag == tag_of("head") && t.data.size() >= 12) {
      head_at = out.size();
      has_head = true;
    }
    out.insert(out.end(), t.data.begin(), t.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  // The sum is taken while the field is still zero, so storing the difference makes the words of
  // the finished file add up to 0xB1B0AFBA. A head shorter than 12 bytes has no such field and is
  // left alone.
  if (has_head) set32(out, head_at + 8, 0xB1B0AFBAu - sfnt_checksum(out));
  return out;
}

}  // namespace

// Adds big-endian words modulo 2^32; empty input gives 0. A tail of 01 02 counts as 0x01020000.
std::uint32_t sfnt_checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  const std::size_t n = bytes.size();
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  // Whole big-endian words first (a font's tables run to hundreds of kilobytes), then the
  // last one, padded with zeros.
  for (; i + 4 <= n; i += 4)
    sum += (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
  if (i < n) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < n ? p[i + k] : 0u);
    sum += w;
  }
  return sum;
}

// Writes one format 4 subtable. Codes outside 1 to 0xFFFE are left out, so a map with none inside
// still yields a valid table holding just the closing segment.
std::vector<std::uint8_t> build_cmap_table(const UnicodeToGlyph& map) {
  // Segments as (start, end, glyph of start).
  std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>>> segs;
  std::size_t entries = 0;
  for (const auto& [cp, gid] : map) entries += (cp >= 1 && cp <= 0xFFFF) ? 1 : 0;
  // Up to 8188 entries get a segment apiece; from 8189 on, runs are joined to stay under the
  // limit.
  const bool merge = entries + 1 > kMaxFormat4Segments;
  for (const auto& [cp, gid] : map) {
    if (cp < 1 || cp > 0xFFFE) continue;  // 0xFFFF is the closing segment's own code
    if (merge && !segs.empty()) {
      auto& last = segs.back();
      const std::uint32_t next = last.second.first + 1;
      // Joining needs the glyph to rise in step with the code, as one delta serves the whole
      // segment: 0x41, 0x42, 0x43 to glyphs 5, 6, 7 become one segment, but a jump to glyph 9
      // starts another.
      if (cp == next && static_cast<std::uint32_t>(gid) ==
                            ((last.second.second + (next - last.first)) & 0xFFFF)) {
        last.second.first = cp;
        continue;
      }
    }
    // One place is kept for the closing segment. Once the table is full, the remaining higher
    // codes are dropped.
    if (segs.size() + 1 >= kMaxFormat4Segments) break;
    segs.push_back({cp, {cp, gid}});
  }
  const std::uint32_t seg_count = static_cast<std::uint32_t>(segs.size() + 1);
  // With 5 segments, search is 8, the selector 2 and the shift 10 - 8 = 2.
  const std::uint32_t search = 2u << floor_log2(seg_count);
  std::vector<std::uint8_t> t;
  put16(t, 0);   // version
  put16(t, 1);   // numTables
  put16(t, 3);   // platform
  put16(t, 1);   // encoding
  put32(t, 12);  // offset
  put16(t, 4);
  put16(t, 16 + 8 * seg_count);
  put16(t, 0);
  put16(t, 2 * seg_count);
  put16(t, search);
  put16(t, static_cast<std::uint32_t>(floor_log2(search / 2)));
  put16(t, 2 * seg_count - search);
  for (const auto& s : segs) put16(t, s.second.first);
  put16(t, 0xFFFF);
  put16(t, 0);  // reservedPad
  for (const auto& s : segs) put16(t, s.first);
  put16(t, 0xFFFF);
  // The delta is added to the code modulo 65536: code 0x41 for glyph 5 stores 0xFFC4.
  for (const auto& s : segs) put16(t, (static_cast<std::uint32_t>(s.second.second) - s.first) & 0xFFFF);
  // The closing segment's delta of 1 wraps 0xFFFF round to glyph 0.
  put16(t, 1);
  // Zero range offsets tell readers to use the deltas alone, so no glyph array follows.
  for (std::uint32_t i = 0; i < seg_count; ++i) put16(t, 0);
  return t;
}

// Stores the strings in record order behind a 54-byte header, with each byte widened to one 16-bit
// unit. The second loop must cut at the same 4096 as the first, or the offsets would drift.
std::vector<std::uint8_t> build_name_table(const std::string& name) {
  std::string ps = name;
  std::replace(ps.begin(), ps.end(), ' ', '-');
  const std::pair<std::uint16_t, std::string> records[4] = {{1, name}, {2, "Regular"}, {4, name}, {6, ps}};
  std::vector<std::uint8_t> t;
  put16(t, 0);
  put16(t, 4);
  put16(t, 6 + 4 * 12);
  std::uint32_t offset = 0;
  for (const auto& [id, s] : records) {
    // Longer names are cut so every length fits the 16-bit fields.
    const std::uint32_t len = static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), 4096)) * 2;
    put16(t, 3);
    put16(t, 1);
    put16(t, 0x0409);
    put16(t, id);
    put16(t, len);
    put16(t, offset);
    offset += len;
  }
  for (const auto& r : records) {
    const std::size_t n = std::min<std::size_t>(r.second.size(), 4096);
    for (std::size_t i = 0; i < n; ++i) put16(t, static_cast<std::uint8_t>(r.second[i]));
  }
  return t;
}

std::vector<std::uint8_t> wrap_cff_as_opentype(const std::uint8_t* cff, std::size_t size, std::uint16_t glyph_count,
                                               const std::vector<std::uint16_t>& advances, const UnicodeToGlyph& map,
                                               std::uint16_t units_per_em, const std::string& name) {
  // Refuses input that could not make a usable font; only the first byte of the CFF data is looked
  // at, not its structure.
  if (!cff || size <= 3 || cff[0] != 1 || glyph_count == 0 || map.empty() || name.empty()) return {};
  if (size > 0xFFFFFFF0u) return {};
  const std::int32_t U = units_per_em == 0 ? 1000 : units_per_em;
  // Vertical metrics are proportions of the em, not measurements: 1000 units give 800 and -200.
  const std::int32_t A = 4 * U / 5, D = -(U / 5);
  // Glyphs beyond the end of advances get half an em.
  auto adv = [&](std::size_t i) -> std::uint32_t { return i < advances.size() ? advances[i] : std::uint32_t(U / 2); };
  std::uint32_t M = 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < glyph_count; ++i) {
    M = std::max(M, adv(i));
    sum += adv(i);
  }
  if (M == 0) M = static_cast<std::uint32_t>(U);
  const std::uint32_t avg = static_cast<std::uint32_t>(sum / glyph_count);
  std::uint32_t first = 0, last = 0;
  for (const auto& [cp, gid] : map) {
    if (cp < 1 || cp > 0xFFFF) continue;
    if (first == 0) first = cp;
    last = cp;
  }
  std::uint32_t F = first, L = last;
  // Without a usable first code the range starts at the space; if no code lay in range at all, it
  // ends there too.
  if (F == 0 || F == 0xFFFF) F = 0x20;
  if (first == 0) L = F;

  std::vector<Table> tables(9);
  // Already in ascending byte order, capitals before lower case, because assemble does not sort.
  const char* tags[9] = {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"};
  for (int i = 0; i < 9; ++i) tables[static_cast<std::size_t>(i)].tag = tag_of(tags[i]);
  tables[0].data.assign(cff, cff + size);

  auto& os2 = tables[1].data;
  put16(os2, 4);
  put16(os2, avg);
  put16(os2, 400);
  put16(os2, 5);
  put16(os2, 0);
  put16(os2, U / 3);
  put16(os2, U / 3);
  put16(os2, 0);
  put16(os2, U / 7);
  put16(os2, U / 3);
  put16(os2, U / 3);
  put16(os2, 0);
  put16(os2, U / 2);
  put16(os2, U / 20);
  put16(os2, U / 4);
  put16(os2, 0);
  for (int i = 0; i < 10; ++i) os2.push_back(0);
  for (int i = 0; i < 4; ++i) put32(os2, 0);
  os2.insert(os2.end(), {0x56, 0x6C, 0x4D, 0x6B});
  put16(os2, 0x0040);
  put16(os2, F);
  put16(os2, L);
  put16(os2, static_cast<std::uint32_t>(A));
  put16(os2, static_cast<std::uint32_t>(D));
  put16(os2, 0);
  put16(os2, static_cast<std::uint32_t>(A));
  put16(os2, U / 5);
  put32(os2, 0);
  put32(os2, 0);
  put16(os2, U / 2);
  put16(os2, 7 * U / 10);
  put16(os2, F);
  put16(os2, 0x20);
  put16(os2, 1);

  tables[2].data = build_cmap_table(map);

  auto& head = tables[3].data;
  put16(head, 1);
  put16(head, 0);
  put32(head, 0x00010000);
  // Left zero for assemble to patch.
  put32(head, 0);
  put32(head, 0x5F0F3CF5);
  put16(head, 0x000B);
  put16(head, static_cast<std::uint32_t>(U));
  for (int i = 0; i < 4; ++i) put32(head, 0);
  put16(head, static_cast<std::uint32_t>(-(U / 4)));
  put16(head, static_cast<std::uint32_t>(D));
  put16(head, static_cast<std::uint32_t>(U));
  put16(head, static_cast<std::uint32_t>(A));
  put16(head, 0);
  put16(head, 8);
  put16(head, 2);
  put16(head, 0);
  put16(head, 0);

  auto& hhea = tables[4].data;
  put16(hhea, 1);
  put16(hhea, 0);
  put16(hhea, static_cast<std::uint32_t>(A));
  put16(hhea, static_cast<std::uint32_t>(D));
  put16(hhea, 0);
  put16(hhea, M);
  put16(hhea, 0);
  put16(hhea, 0);
  put16(hhea, M);
  put16(hhea, 1);
  put16(hhea, 0);
  put16(hhea, 0);
  for (int i = 0; i < 4; ++i) put16(hhea, 0);
  put16(hhea, 0);
  // Announces a full metric pair per glyph, so hmtx below must write exactly glyph_count pairs.
  put16(hhea, glyph_count);

  auto& hmtx = tables[5].data;
  hmtx.reserve(4u * glyph_count);
  for (std::size_t i = 0; i < glyph_count; ++i) {
    put16(hmtx, adv(i));
    put16(hmtx, 0);
  }

  auto& maxp = tables[6].data;
  put32(maxp, 0x00005000);
  put16(maxp, glyph_count);

  tables[7].data = build_name_table(name);

  auto& post = tables[8].data;
  put32(post, 0x00030000);
  put32(post, 0);
  put16(post, static_cast<std::uint32_t>(-(U / 10)));
  put16(post, static_cast<std::uint32_t>(U / 20));
  for (int i = 0; i < 5; ++i) put32(post, 0);

  // The search fields are fixed for nine tables: 16 * 8 = 128, log2 of 8 is 3, and 16 * 9 - 128 =
  // 16. Adding or removing a table means changing them.
  return assemble(0x4F54544F, tables, 128, 3, 16);
}

std::vector<std::uint8_t> replace_cmap_table(const std::uint8_t* font, std::size_t size, const UnicodeToGlyph& map) {
  if (!font || size < 12) return {};
  const std::uint32_t num = get16(font + 4);
  if (num < 1 || num > 4096 || size < 12 + 16 * std::size_t{num}) return {};
  std::vector<Table> tables;
  bool had_cmap = false;
  for (std::uint32_t i = 0; i < num; ++i) {
    const std::uint8_t* rec = font + 12 + 16 * std::size_t{i};
    Table t;
    t.tag = get32(rec);
    // Held in 64 bits so that offset plus length cannot wrap past the size check.
    const std::uint64_t off = get32(rec + 8), len = get32(rec + 12);
    if (off + len > size) return {};
    if (t.tag == tag_of("cmap")) {
      if (had_cmap) continue;  // a second cmap record would give two tables of one tag
      had_cmap = true;
      t.data = build_cmap_table(map);
    } else {
      t.data.assign(font + off, font + off + len);
    }
    tables.push_back(std::move(t));
  }
  if (!had_cmap) tables.push_back(Table{tag_of("cmap"), build_cmap_table(map)});
  // An added cmap sits at the end until this sort; other tables sharing a tag keep their order.
  std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
  for (Table& t : tables) {
    // The source font's old adjustment would spoil the new sums, so it is cleared before assembly.
    if (t.tag == tag_of("head") && t.data.size() >= 12) set32(t.data, 8, 0);
  }
  const std::uint32_t n = static_cast<std::uint32_t>(tables.size());
  const int sel = floor_log2(n);
  // Ten tables give selector 3, range 128 and shift 32.
  const std::uint32_t range = 16u << sel;
  return assemble(get32(font), tables, static_cast<std::uint16_t>(range), static_cast<std::uint16_t>(sel),
                  static_cast<std::uint16_t>(16 * n - range));
}

}  // namespace pdfi
