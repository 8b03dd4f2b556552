/*
 * Decides whether an installed font may be embedded and measures what its PDF objects need.
 * Control runs through validate_font_program: it indexes the table directory, checks outlines and
 * licence bits, reads the metrics tables, picks the best cmap subtable, and turns the WinAnsi
 * codes 32..255 into glyphs and widths before the program to embed is built. The cmap decoders put
 * their result in a map from code point to glyph, and reads go through read_be, whose error flag
 * stands in for exceptions. Separately, a process-wide slot remembers the host's font lookup and
 * forwards it to the text layer.
 */
#include "edit/objects/font_validate.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "pdf/text/installed_font.h"

namespace pdfw {

namespace {

struct TableRef {
  // Both values count bytes, with the offset taken from the start of the file. The directory loop
  // has checked that the range lies inside the file before an entry is stored.
  uint64_t offset = 0;
  uint64_t length = 0;
};
using Tables = std::map<std::string, TableRef>;

// A cmap subtable cannot map more distinct characters than Unicode has; visiting more codes
// than that only means overlapping ranges of a hostile file.
constexpr uint64_t kMaxCmapVisits = 0x110000;
// A format 12 subtable that declares more groups than this decodes to nothing, which bounds the
// range list built from it.
constexpr uint32_t kMaxCmapGroups = 200000;

// Code page 1252's characters for 128..159; 0 where it defines none.
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Font metrics are stored in two's complement: 0xFF38 read as unsigned is 65336 and becomes -200.
int32_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Returns false so that a check can store its sentence and leave in one statement; a null `error`
// just drops the text.
bool validate_fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Null when the font lacks the table. The pointer refers into `tables`, so it holds as long as
// that entry is not removed.
const TableRef* table(const Tables& tables, const char* tag) {
  auto it = tables.find(tag);
  return it == tables.end() ? nullptr : &it->second;
}

// Rank of a cmap encoding record; 0 for one that is not used.
int cmap_rank(uint32_t platform, uint32_t encoding) {
  // The full Unicode Windows table beats the one limited to the Basic Multilingual Plane, then
  // come Unicode-platform records and last the Macintosh Roman one. A Windows symbol record (3, 0)
  // falls through to 0 and is not used.
  if (platform == 3 && encoding == 10) return 4;
  if (platform == 3 && encoding == 1) return 3;
  if (platform == 0) return 2;
  if (platform == 1 && encoding == 0) return 1;
  return 0;
}

// Glyph numbers wrap at 65536, as format 4 deltas rely on: code 65 with delta 0xFFE3 sums to
// 0x10024 and is entered as glyph 36. A result of 0 is dropped without erasing an earlier entry,
// so a later range that maps a code to nothing does not hide a good glyph.
void put(std::map<uint32_t, uint16_t>* map, uint32_t code, uint32_t glyph) {
  if ((glyph & 0xFFFF) != 0) (*map)[code] = static_cast<uint16_t>(glyph & 0xFFFF);
}

// What a cmap decoding looks up: every code of the subtable (up to kMaxCmapVisits), or only the
// `wanted` code points (ascending); it stops once the map holds `limit` entries.
struct CmapQuery {
  // Must be sorted ascending, because the decoders search it by bisection; null asks for the whole
  // subtable.
  const std::vector<uint32_t>* wanted = nullptr;
  // A limit of 1 answers cheaply whether a subtable maps anything.
  size_t limit = SIZE_MAX;
};

// One range of a subtable: codes first..last, and what its glyphs are made from.
struct CmapRange {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t delta = 0;      // format 4 idDelta; format 12 start glyph
  uint32_t range = 0;      // format 4 idRangeOffset
  uint64_t range_at = 0;   // format 4: where that offset is stored
};

// Enters the glyphs of the ranges' codes; a later range overrides an earlier one. With wanted
// code points the ranges are walked last first and each code is settled by the first glyph
// found, so crafted ranges that claim every code many times over cost a lookup per range, not a
// visit per code.
template <typename GlyphOf>
void decode_ranges(const std::vector<CmapRange>& ranges, const CmapQuery& q, std::map<uint32_t, uint16_t>* map,
                   GlyphOf glyph_of) {
  // `open` holds the codes not settled yet and stays ascending as codes are erased, which
  // lower_bound needs. Walking backwards makes the first hit equal to what the forward pass below
  // would leave as its last write.
  if (q.wanted) {
    std::vector<uint32_t> open = *q.wanted;
    for (size_t i = ranges.size(); i-- > 0 && !open.empty();) {
      const CmapRange& r = ranges[i];
      for (auto it = std::lower_bound(open.begin(), open.end(), r.first); it != open.end() && *it <= r.last;) {
        const uint32_t glyph = glyph_of(r, *it) & 0xFFFF;
        // The code stays open, so an earlier range may still supply a glyph for it. This matches
        // put(), which ignores glyph 0 in the forward pass.
        if (glyph == 0) {
          ++it;
          continue;
        }
        (*map)[*it] = static_cast<uint16_t>(glyph);
        if (map->size() >= q.limit) return;
        it = open.erase(it);
      }
    }
    return;
  }
  uint64_t visits = 0;
  for (const CmapRange& r : ranges) {
    // The counter is 64 bits wide because `last` can be 0xFFFFFFFF; a 32-bit counter would wrap to
    // 0 and never pass it.
    for (uint64_t code = r.first; code <= r.last; ++code) {
      if (++visits > kMaxCmapVisits || map->size() >= q.limit) return;
      put(map, static_cast<uint32_t>(code), glyph_of(r, static_cast<uint32_t>(code)));
    }
  }
}

// Reads the four parallel arrays of a format 4 subtable into ranges and resolves their glyphs on
// demand. A segment cut off by the end of the file ends the list, and the segments before it are
// still used.
void decode_format4(const std::string& b, uint64_t at, std::map<uint32_t, uint16_t>* map, const CmapQuery& q) {
  bool err = false;
  const uint64_t seg_x2 = read_be16(b, at + 6, err);
  if (err || seg_x2 < 2) return;
  // Two padding bytes sit between the end codes and the start codes, hence the extra 2. With two
  // segments seg_x2 is 4, so the arrays begin at 14, 20, 24 and 28 bytes from `at`.
  const uint64_t ends = at + 14, starts = ends + seg_x2 + 2, deltas = starts + seg_x2, ranges = deltas + seg_x2;
  std::vector<CmapRange> segments;
  for (uint64_t s = 0; s + 2 <= seg_x2; s += 2) {
    bool e = false;
    CmapRange r;
    r.last = read_be16(b, ends + s, e);
    r.first = read_be16(b, starts + s, e);
    r.delta = read_be16(b, deltas + s, e);
    r.range_at = ranges + s;
    r.range = read_be16(b, r.range_at, e);
    if (e) break;
    // Code 0xFFFF closes the segment list and is no character. Clamping turns the usual
    // 0xFFFF..0xFFFF segment into one whose first code exceeds its last, so the next line drops
    // it.
    r.last = std::min<uint32_t>(r.last, 0xFFFE);
    if (r.first <= r.last) segments.push_back(r);
  }
  decode_ranges(segments, q, map, [&b](const CmapRange& r, uint32_t code) -> uint32_t {
    // Without a range offset the glyph is the code plus the delta; the sum is cut to 16 bits by
    // the caller.
    if (r.range == 0) return code + r.delta;
    bool ge = false;
    // The range offset counts from the place where it is itself stored. If that is byte 100 and
    // the offset is 8, the segment's third code reads its glyph at 100 + 8 + 4 = 112.
    const uint32_t g = read_be16(b, r.range_at + r.range + 2 * uint64_t(code - r.first), ge);
    // A stored 0 means no glyph and must stay 0; adding the delta would turn it into a real glyph
    // number.
    return ge || g == 0 ? 0 : g + r.delta;
  });
}

// Groups are 12 bytes each after a 16-byte header: first code, last code and start glyph. A
// truncated group ends the list but keeps those already read.
void decode_format12(const std::string& b, uint64_t at, std::map<uint32_t, uint16_t>* map, const CmapQuery& q) {
  bool err = false;
  const uint32_t groups = read_be(b, at + 12, 4, err);
  if (err || groups > kMaxCmapGroups) return;
  std::vector<CmapRange> ranges;
  for (uint32_t i = 0; i < groups; ++i) {
    const uint64_t g = at + 16 + uint64_t(i) * 12;
    bool e = false;
    CmapRange r;
    r.first = read_be(b, g, 4, e);
    r.last = read_be(b, g + 4, 4, e);
    r.delta = read_be(b, g + 8, 4, e);
    if (e) break;
    // A reversed group, or one spanning more codes than Unicode has, is skipped alone; the other
    // groups still count.
    if (r.last < r.first || r.last - r.first > 0x10FFFF) continue;
    ranges.push_back(r);
  }
  // Glyphs run in step with the codes: a group 65..90 with start glyph 36 gives code 67 glyph 38.
  decode_ranges(ranges, q, map,
                [](const CmapRange& r, uint32_t code) -> uint32_t { return (r.delta & 0xFFFF) + (code - r.first); });
}

// The tables kept in an embedded TrueType program, in the order their data are written.
constexpr const char* kKeptTables[] = {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep", "cmap"};

// Packs a tag big-endian as the table directory stores it: "glyf" becomes 0x676C7966.
uint32_t tag_value(const std::string& tag) {
  uint32_t v = 0;
  for (char c : tag) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// The font reduced to the tables a PDF reader needs; glyph data are not subset.
std::string reduced_truetype(const std::string& src, const Tables& tables) {
  std::vector<pdft::SfntTable> kept;
  for (const char* tag : kKeptTables) {
    const TableRef* t = table(tables, tag);
    // Tables the font does not have, such as the optional hinting ones, are simply left out.
    if (t) kept.push_back(pdft::SfntTable{tag_value(tag), src.substr(t->offset, t->length)});
  }
  return pdft::assemble_sfnt(std::move(kept));
}

// Dispatches on the subtable's format number. Formats 0 and 6 are plain arrays of at most 256 and
// 65535 glyphs, so they are walked directly with `wanted` as a filter; formats 4 and 12 go through
// decode_ranges. Entries found before a truncated read remain in the map.
void decode_cmap(const std::string& b, uint64_t at, std::map<uint32_t, uint16_t>* map, const CmapQuery& q) {
  const std::vector<uint32_t>* wanted = q.wanted;
  bool err = false;
  const uint32_t format = read_be16(b, at, err);
  if (err) return;
  switch (format) {
    case 0:
      for (uint32_t code = 0; code < 256; ++code) {
        if (wanted && !std::binary_search(wanted->begin(), wanted->end(), code)) continue;
        bool e = false;
        // Format 0 stores one byte per glyph after a 6-byte header, so it can name glyphs up to
        // 255.
        const uint32_t g = read_be(b, at + 6 + code, 1, e);
        if (e) return;
        put(map, code, g);
      }
      return;
    case 4:
      decode_format4(b, at, map, q);
      return;
    case 6: {
      bool e = false;
      const uint32_t first = read_be16(b, at + 6, e);
      const uint32_t count = read_be16(b, at + 8, e);
      if (e) return;
      // The array is dense: entry i belongs to code first + i. With first 32, the glyph for code
      // 65 is entry 33, at byte 10 + 66.
      for (uint32_t i = 0; i < count; ++i) {
        if (wanted && !std::binary_search(wanted->begin(), wanted->end(), first + i)) continue;
        const uint32_t g = read_be16(b, at + 10 + 2 * uint64_t(i), e);
        if (e) return;
        put(map, first + i, g);
      }
      return;
    }
    case 12:
      decode_format12(b, at, map, q);
      return;
    default:
      return;
  }
}

}  // namespace

// The key is a WinAnsi code, not a Unicode character: the euro sign is asked for as 128.
bool FontProgramInfo::has_glyph(int32_t code) const {
  auto it = glyph_of_code.find(code);
  return it != glyph_of_code.end() && it->second != 0;
}

char32_t winansi_char(int32_t code) {
  if (code < 0 || code > 255) return 0;
  // Outside 128..159 the code is its own character: 233 gives U+00E9, while 128 gives U+20AC and
  // 129 gives 0.
  if (code >= 128 && code < 160) return kWinAnsiHigh[code - 128];
  return static_cast<char32_t>(code);
}

// The flag is set on failure but not cleared on success, so a caller can make several reads with
// one flag and test it once at the end.
uint32_t read_be(const std::string& bytes, uint64_t offset, int count, bool& error) {
  // The remaining length is found by subtraction after the offset check, so a huge offset cannot
  // wrap the sum. In 12 bytes a two-byte read at 10 works and one at 11 fails.
  if (count < 1 || count > 4 || offset > bytes.size() || bytes.size() - offset < uint64_t(count)) {
    error = true;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + uint64_t(i)]);
  return v;
}

uint32_t read_be16(const std::string& bytes, uint64_t offset, bool& error) { return read_be(bytes, offset, 2, error); }

void write_be32(std::string& bytes, uint64_t offset, uint32_t value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return;
  for (int i = 0; i < 4; ++i) bytes[offset + uint64_t(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

void decode_cmap_subtable(const std::string& b, uint64_t at, std::map<uint32_t, uint16_t>* map,
                          const std::vector<uint32_t>* wanted) {
  decode_cmap(b, at, map, CmapQuery{wanted, SIZE_MAX});
}

// Walks the 12-byte name records and remembers the last usable Windows and Macintosh strings
// separately, so their order in the table does not matter.
std::string postscript_name_of(const std::string& b, uint64_t at) {
  bool err = false;
  const uint32_t count = read_be16(b, at + 2, err);
  const uint32_t strings = read_be16(b, at + 4, err);
  if (err) return "";
  std::string windows, mac;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t rec = at + 6 + uint64_t(i) * 12;
    bool e = false;
    const uint32_t platform = read_be16(b, rec, e);
    const uint32_t name_id = read_be16(b, rec + 6, e);
    const uint32_t length = read_be16(b, rec + 8, e);
    const uint32_t offset = read_be16(b, rec + 10, e);
    if (e) return "";
    if (name_id != 6) continue;
    // Record offsets count from the string area, which itself is given relative to the start of
    // the table.
    const uint64_t s = at + strings + offset;
    // A string outside the file costs just this record, whereas a record that cannot be read ends
    // the search with an empty name.
    if (s > b.size() || b.size() - s < length) continue;
    if (platform == 3) {
      windows.clear();
      // Windows names are UTF-16 big-endian, so the odd positions hold the low bytes: 00 41 00 72
      // yields "Ar".
      for (uint32_t k = 1; k < length; k += 2) windows += b[s + k];
    } else if (platform == 1) {
      mac.assign(b, s, length);
    }
  }
  return windows.empty() ? mac : windows;
}

// Fills `out` while it reads, so its contents are meaningful only after a true result. The order
// matters: the directory comes first because later reads use its offsets, and hmetrics and the
// glyph count must be known before widths are built.
bool validate_font_program(const std::string& b, FontProgramInfo* out, std::string* error) {
  out->widths.clear();
  out->glyph_of_code.clear();
  if (b.size() < 12) return validate_fail(error, "the font file is empty or truncated");
  const std::string magic = b.substr(0, 4);
  if (magic == "ttcf")
    return validate_fail(
        error, "the font is a COLLECTION (.ttc) and one face has to be taken out of it before it can be embedded");
  if (magic != std::string("\0\1\0\0", 4) && magic != "OTTO" && magic != "true")
    return validate_fail(
        error,
        "the font is not a TrueType or OpenType program (a bitmap-only or PostScript-only face cannot be "
        "embedded this way)");
  bool err = false;
  // Below 12 bytes there is no header to read; the count here says how many 16-byte directory
  // records follow it.
  const uint32_t count = read_be16(b, 4, err);
  if (err || count < 1 || count > 512) return validate_fail(error, "the font's table directory is damaged");

  Tables tables;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t rec = 12 + uint64_t(i) * 16;
    if (rec + 16 > b.size()) return validate_fail(error, "the font's table directory is truncated");
    const std::string tag = b.substr(rec, 4);
    bool e = false;
    const uint64_t offset = read_be(b, rec + 8, 4, e);
    const uint64_t length = read_be(b, rec + 12, 4, e);
    // Both values are 32-bit numbers held in 64 bits, so the sum cannot wrap past the check.
    if (offset + length > b.size()) return validate_fail(error, "the font's '" + tag + "' table lies outside the file");
    tables[tag] = {offset, length};
  }

  // TrueType outlines win when a font has both kinds. The choice decides at the end whether the
  // program is reduced or embedded whole.
  if (table(tables, "glyf") && table(tables, "loca")) {
    out->is_cff = false;
  } else if (table(tables, "CFF ")) {
    out->is_cff = true;
  } else {
    return validate_fail(
        error,
        "the font carries no outline program (no 'glyf' and no 'CFF ' table) — a bitmap or colour-only "
        "face has nothing to embed");
  }

  const TableRef* os2 = table(tables, "OS/2");
  if (os2) {
    bool e = false;
    const uint32_t fs_type = read_be16(b, os2->offset + 8, e);
    // Compares the whole low nibble, so the refusal applies when the restricted bit stands alone;
    // a value of 6, which also sets a more permissive bit, passes.
    if (!e && (fs_type & 0xF) == 2)
      return validate_fail(error,
                           "the font's licence forbids embedding it in a document (OS/2 fsType = Restricted License "
                           "embedding)");
    // Bitmap-only embedding allows no outlines, and outlines are all this embeds.
    if (!e && (fs_type & 0x0200) != 0)
      return validate_fail(
          error,
          "the font's licence allows embedding only its bitmaps, not its outlines (OS/2 fsType = Bitmap "
          "embedding only)");
  }

  const TableRef* head = table(tables, "head");
  const TableRef* hhea = table(tables, "hhea");
  const TableRef* hmtx = table(tables, "hmtx");
  const TableRef* maxp = table(tables, "maxp");
  if (!head || !hhea || !hmtx || !maxp)
    return validate_fail(error, "the font is missing a table PDF needs (head/hhea/hmtx/maxp)");

  bool e = false;
  const uint32_t units = read_be16(b, head->offset + 18, e);
  if (e || units == 0) return validate_fail(error, "the font's 'head' table is damaged");
  // Converts font units to the 1000 units per em that PDF uses. With 2048 units per em, an advance
  // of 1229 becomes 600.1 and is stored as 600.
  const double scale = 1000.0 / units;
  for (int k = 0; k < 4; ++k)
    out->bbox[static_cast<size_t>(k)] = signed16(read_be16(b, head->offset + 36 + 2 * uint64_t(k), e)) * scale;
  const uint32_t mac_style = read_be16(b, head->offset + 44, e);
  if (e) return validate_fail(error, "the font's 'head' table is damaged");

  out->ascent = signed16(read_be16(b, hhea->offset + 4, e)) * scale;
  out->descent = signed16(read_be16(b, hhea->offset + 6, e)) * scale;
  // The number of full advance records in 'hmtx'. Zero has to be refused, since the width loop
  // subtracts 1 from it.
  const uint32_t hmetrics = read_be16(b, hhea->offset + 34, e);
  if (e || hmetrics == 0) return validate_fail(error, "the font's 'hhea' table is damaged");

  const uint32_t glyphs = read_be16(b, maxp->offset + 4, e);
  if (e || glyphs == 0) return validate_fail(error, "the font's 'maxp' table is damaged");

  // Regular weight, kept when OS/2 is absent or gives 0.
  uint32_t weight = 400;
  bool serif = false, fixed = false;
  out->cap_height = 0;
  if (os2) {
    bool oe = false;
    const uint32_t w = read_be16(b, os2->offset + 4, oe);
    if (!oe && w != 0) weight = w;
    // The flag is reset before each optional value so that one failed read does not discard the
    // others.
    oe = false;
    const uint32_t version = read_be16(b, os2->offset, oe);
    // The capital height exists from table version 2 on and occupies bytes 88 and 89, hence the
    // length of at least 90.
    if (!oe && version >= 2 && os2->length >= 90) {
      const int32_t cap = signed16(read_be16(b, os2->offset + 88, oe));
      if (!oe && cap > 0) out->cap_height = cap * scale;
    }
    oe = false;
    // Falls back to the typographic ascender when 'hhea' gave 0.
    if (out->ascent == 0 && os2->length >= 72) {
      const int32_t typo = signed16(read_be16(b, os2->offset + 68, oe));
      if (!oe) out->ascent = typo * scale;
    }
    oe = false;
    if (os2->length >= 42) {
      const uint32_t family = read_be(b, os2->offset + 32, 1, oe);
      const uint32_t serif_style = read_be(b, os2->offset + 33, 1, oe);
      // These are PANOSE bytes: family 2 is Latin text, and serif styles 2..10 are the ones with
      // serifs.
      if (!oe && family == 2 && serif_style >= 2 && serif_style <= 10) serif = true;
    }
  }
  if (out->cap_height <= 0) out->cap_height = 700;

  out->italic_angle = 0;
  if (const TableRef* post = table(tables, "post")) {
    bool pe = false;
    const uint32_t angle = read_be(b, post->offset + 4, 4, pe);
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -12 degrees.
    if (!pe) out->italic_angle = static_cast<int32_t>(angle) / 65536.0;
    pe = false;
    const uint32_t fixed_pitch = read_be(b, post->offset + 12, 4, pe);
    if (!pe && fixed_pitch != 0) fixed = true;
  }
  // Either sign is enough, as a font may set the style bit and leave the angle at 0, or the
  // reverse.
  const bool italic = (mac_style & 2) != 0 || out->italic_angle != 0;

  const TableRef* cmap = table(tables, "cmap");
  if (!cmap)
    return validate_fail(error, "the font has no 'cmap' table, so a text code cannot be mapped to one of its glyphs");
  const uint32_t subtables = read_be16(b, cmap->offset + 2, e);
  if (e) return validate_fail(error, "the font's 'cmap' table is damaged");
  int best_rank = 0;
  uint64_t best_offset = 0;
  for (uint32_t i = 0; i < subtables; ++i) {
    const uint64_t rec = cmap->offset + 4 + uint64_t(i) * 8;
    bool re = false;
    const uint32_t platform = read_be16(b, rec, re);
    const uint32_t encoding = read_be16(b, rec + 2, re);
    const uint32_t offset = read_be(b, rec + 4, 4, re);
    if (re) break;
    const int rank = cmap_rank(platform, encoding);
    // The strict comparison keeps the first record among equals.
    if (rank > best_rank) {
      best_rank = rank;
      best_offset = cmap->offset + offset;
    }
  }
  if (best_rank == 0) return validate_fail(error, "the font's 'cmap' table has no unicode subtable we can read");
  // Only the characters WinAnsiEncoding reaches are looked up: a crafted subtable may claim
  // every code point many times over.
  std::vector<uint32_t> wanted;
  for (int32_t code = 32; code <= 255; ++code)
    if (const char32_t ch = winansi_char(code)) wanted.push_back(static_cast<uint32_t>(ch));
  // The decoders bisect this list, and code order is not character order: code 128 gives 0x20AC
  // but code 161 gives 0xA1.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::map<uint32_t, uint16_t> unicode;
  decode_cmap(b, best_offset, &unicode, CmapQuery{&wanted, SIZE_MAX});
  // An empty result can mean an unreadable subtable or a font without Latin characters. Asking for
  // any single mapping separates them, and the second case gets its own sentence after the width
  // loop.
  if (unicode.empty()) {
    std::map<uint32_t, uint16_t> any;
    decode_cmap(b, best_offset, &any, CmapQuery{nullptr, 1});
    if (any.empty()) return validate_fail(error, "the font's 'cmap' table could not be decoded");
  }

  out->widths.reserve(224);
  // Pushes one width per code, even for undefined ones, so that widths[code - 32] always belongs
  // to `code`. Codes without a glyph take the advance of glyph 0.
  for (int32_t code = 32; code <= 255; ++code) {
    const char32_t ch = winansi_char(code);
    uint32_t glyph = 0;
    if (ch != 0) {
      auto it = unicode.find(static_cast<uint32_t>(ch));
      if (it != unicode.end()) glyph = it->second;
    }
    // A cmap may name glyphs beyond the count in 'maxp'; these are treated as missing.
    if (glyph >= glyphs) glyph = 0;
    if (glyph != 0) out->glyph_of_code[code] = static_cast<uint16_t>(glyph);
    bool we = false;
    // Glyphs past the last full record share its advance: with 3 records, glyph 10 reads record 2.
    const uint32_t metric = std::min(glyph, hmetrics - 1);
    const uint32_t advance = read_be16(b, hmtx->offset + 4 * uint64_t(metric), we);
    out->widths.push_back(we ? 0 : static_cast<int32_t>(advance * scale + 0.5));
  }
  if (out->glyph_of_code.empty())
    return validate_fail(
        error, "the font has no glyph for any Latin character, so it cannot set a text box in WinAnsi encoding");

  const double w65 = weight / 65.0;
  // Stem width is estimated from the weight, not measured: 400 gives about 88 and 700 about 166.
  out->stem_v = w65 * w65 + 50;
  // Font descriptor flags: 32 nonsymbolic, 1 fixed pitch, 2 serif, 64 italic. An italic serif face
  // gets 98.
  out->flags = 32 + (fixed ? 1 : 0) + (serif ? 2 : 0) + (italic ? 64 : 0);
  out->first_char = 32;
  out->last_char = 255;
  if (const TableRef* name = table(tables, "name")) out->postscript_name = postscript_name_of(b, name->offset);
  out->program = out->is_cff ? b : reduced_truetype(b, tables);
  if (out->program.empty()) return validate_fail(error, "the font program came out empty");
  return true;
}

InstalledFontSlot& InstalledFontSlot::operator=(InstalledFontLookup lookup) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied before the move below empties `lookup`; the lock is released before the text layer is
    // called.
    last_ = lookup;
  }
  pdft::set_font_program_hook(std::move(lookup));
  return *this;
}

// Returns a copy taken under the lock, so the caller can run the lookup without holding it.
InstalledFontSlot::operator InstalledFontLookup() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

InstalledFontSlot& installed_font_lookup() {
  // Created on first use and deliberately not deleted, so it stays usable while other static
  // objects are destroyed at exit.
  static InstalledFontSlot* slot = new InstalledFontSlot();
  return *slot;
}

}  // namespace pdfw
