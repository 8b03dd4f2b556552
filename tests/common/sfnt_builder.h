// Small TrueType and OpenType fonts assembled table by table for tests of font validation and
// embedding: each field of FontSpec has a sound default, and a test changes what it is about.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf/text/sfnt_builder.h"

namespace testfont {

// Only the low 16 bits are kept, so a wider value is cut without notice; be32 relies on this
// order, high half first.
inline void be16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
inline void be32(std::string& s, uint32_t v) {
  be16(s, v >> 16);
  be16(s, v & 0xFFFF);
}
// Overwrites two bytes in place and never grows the string: `at + 1` must already lie inside it.
inline void set16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}

// What a test font holds; each field has a sound default.
struct FontSpec {
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty.
  std::string magic = std::string("\0\1\0\0", 4);
  uint32_t units = 1000;
  uint32_t glyphs = 4;
  // Drives both the count stored in hhea and the number of hmtx records, independently of
  // `glyphs`.
  uint32_t hmetrics = 4;
  std::vector<uint32_t> advances = {500, 600, 700, 800};
  std::map<uint32_t, uint32_t> cmap = {{'A', 1}, {'B', 2}, {0x20AC, 3}};  // code point -> glyph
  uint32_t cmap_platform = 3, cmap_encoding = 1;
  bool os2 = true;
  uint32_t fs_type = 0;
  uint32_t weight = 400;
  int cap_height = 700;
  bool serif = false;
  bool post = true;
  // An angle of -12 degrees is -12 * 65536 = -786432, stored as the bytes FF F4 00 00.
  int32_t italic_fixed = 0;  // 16.16
  uint32_t fixed_pitch = 0;
  uint32_t mac_style = 0;
  bool outlines = true;  // glyf and loca
  bool cff = false;      // a 'CFF ' table
  bool cff2 = false;     // a 'CFF2' table
  bool drop_hhea = false;
  std::string windows_name = "TestFont-Regular";
  std::string mac_name;
  std::vector<std::string> extra_tables;  // empty tables that embedding leaves out
};

// A format 4 subtable of one segment per code, ended by the 0xFFFF segment.
inline std::string format4(const std::map<uint32_t, uint32_t>& map) {
  // The map iterates in ascending code order, which format 4 needs of its segments. Each delta is
  // glyph minus code: 'A' (65) to glyph 1 gives -64. Codes from 0xFFFF up are left out, as the
  // subtable holds 16-bit codes and the last one is kept for the end segment.
  std::vector<sfnttest::Segment> segs;
  for (const auto& [code, glyph] : map)
    if (code < 0xFFFF) segs.push_back({code, code, static_cast<int32_t>(glyph) - static_cast<int32_t>(code)});
  // A delta of 1 wraps 0xFFFF to glyph 0, the missing glyph.
  segs.push_back({0xFFFF, 0xFFFF, 1});
  const sfnttest::Bytes b = sfnttest::format4(segs);
  return std::string(b.begin(), b.end());
}

// An empty name gets no record. Platform 1 goes before platform 3 because name records must be
// sorted by platform.
inline std::string name_table(const std::string& windows, const std::string& mac) {
  std::vector<std::pair<uint32_t, std::string>> recs;  // platform, bytes
  if (!mac.empty()) recs.emplace_back(1, mac);
  if (!windows.empty()) {
    std::string utf16;
    for (char c : windows) {
      // A zero byte before each character makes big-endian UTF-16, which holds for ASCII names
      // only.
      utf16 += '\0';
      utf16 += c;
    }
    recs.emplace_back(3, utf16);
  }
  std::string s, strings;
  be16(s, 0);
  be16(s, static_cast<uint32_t>(recs.size()));
  // Strings start after the 6-byte header and the 12-byte records: at 30 with both names.
  be16(s, static_cast<uint32_t>(6 + 12 * recs.size()));
  for (const auto& [platform, bytes] : recs) {
    be16(s, platform);
    be16(s, platform == 3 ? 1 : 0);
    be16(s, platform == 3 ? 0x409 : 0);
    be16(s, 6);
    be16(s, static_cast<uint32_t>(bytes.size()));
    // Taken before the append, so it is this string's offset within the string area.
    be16(s, static_cast<uint32_t>(strings.size()));
    strings += bytes;
  }
  return s + strings;
}

// Tables are collected by tag in a sorted map, so the directory comes out in ascending tag order
// whatever order they are built in.
inline std::string build_font(const FontSpec& f) {
  std::map<std::string, std::string> t;
  std::string head(54, '\0');
  set16(head, 0, 1);
  set16(head, 8, 0x1234);
  set16(head, 10, 0x5678);
  set16(head, 18, f.units);
  set16(head, 36, static_cast<uint32_t>(-100) & 0xFFFF);
  set16(head, 38, static_cast<uint32_t>(-200) & 0xFFFF);
  set16(head, 40, 1000);
  set16(head, 42, 900);
  set16(head, 44, f.mac_style);
  t["head"] = head;
  std::string hhea(36, '\0');
  set16(hhea, 0, 1);
  set16(hhea, 4, 800);
  set16(hhea, 6, static_cast<uint32_t>(-200) & 0xFFFF);
  set16(hhea, 34, f.hmetrics);
  if (!f.drop_hhea) t["hhea"] = hhea;
  std::string maxp;
  be32(maxp, 0x00005000);
  be16(maxp, f.glyphs);
  t["maxp"] = maxp;
  std::string hmtx;
  for (uint32_t i = 0; i < f.hmetrics; ++i) {
    be16(hmtx, i < f.advances.size() ? f.advances[i] : 0);
    be16(hmtx, 0);
  }
  t["hmtx"] = hmtx;
  std::string cmap;
  be16(cmap, 0);
  be16(cmap, 1);
  be16(cmap, f.cmap_platform);
  be16(cmap, f.cmap_encoding);
  be32(cmap, 12);
  t["cmap"] = cmap + format4(f.cmap);
  if (f.outlines) {
    t["glyf"] = std::string(8, '\x11');
    // Five short offsets, one more than the default four glyphs; all zero, so every glyph is
    // empty.
    t["loca"] = std::string(10, '\0');
  }
  if (f.cff) t["CFF "] = std::string(5, '\x22');
  if (f.cff2) t["CFF2"] = std::string(5, '\x22');
  if (f.os2) {
    std::string os2(96, '\0');
    set16(os2, 0, 4);
    set16(os2, 4, f.weight);
    set16(os2, 8, f.fs_type);
    if (f.serif) {
      os2[32] = 2;
      os2[33] = 3;
    }
    set16(os2, 88, static_cast<uint32_t>(f.cap_height) & 0xFFFF);
    t["OS/2"] = os2;
  }
  if (f.post) {
    std::string post(32, '\0');
    post[4] = static_cast<char>((f.italic_fixed >> 24) & 0xFF);
    post[5] = static_cast<char>((f.italic_fixed >> 16) & 0xFF);
    post[6] = static_cast<char>((f.italic_fixed >> 8) & 0xFF);
    post[7] = static_cast<char>(f.italic_fixed & 0xFF);
    post[15] = static_cast<char>(f.fixed_pitch);
    t["post"] = post;
  }
  if (!f.windows_name.empty() || !f.mac_name.empty()) t["name"] = name_table(f.windows_name, f.mac_name);
  // A tag must be four characters, since the directory copies it as it stands; one already built
  // has its bytes replaced.
  for (const std::string& tag : f.extra_tables) t[tag] = "xxxx";

  std::string out = f.magic;
  be16(out, static_cast<uint32_t>(t.size()));
  be16(out, 0);
  be16(out, 0);
  be16(out, 0);
  // Table data begins after the 12-byte header and 16 bytes per table: at 172 for the ten default
  // tables.
  uint32_t at = 12 + 16 * static_cast<uint32_t>(t.size());
  std::string data;
  uint32_t sum = 0;
  for (const auto& [tag, bytes] : t) {
    out += tag;
    be32(out, ++sum);  // a stand-in checksum the reduced file must copy
    be32(out, at + static_cast<uint32_t>(data.size()));
    be32(out, static_cast<uint32_t>(bytes.size()));
    data += bytes;
    // Pads to a multiple of four, while the directory keeps the true length: the 54-byte head gets
    // two zeros. The outer remainder stops an aligned table from getting four.
    data.append((4 - bytes.size() % 4) % 4, '\0');
  }
  return out + data;
}

}  // namespace testfont
