#include "pdf/text/glyph_names.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace pdft {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Value of the hex digits; -1 when any character is not a hex digit.
std::int64_t hex_run(std::string_view digits) {
  std::int64_t v = 0;
  for (char c : digits) {
    const int h = hex_value(c);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

const std::unordered_map<std::string_view, std::uint32_t>& name_map() {
  static const std::unordered_map<std::string_view, std::uint32_t> map = [] {
    std::unordered_map<std::string_view, std::uint32_t> m;
    m.reserve(tables::kGlyphNameCount);
    for (const auto& p : tables::kGlyphNames) m.emplace(p.name, p.code_point);  // first one wins
    return m;
  }();
  return map;
}

}  // namespace

std::uint32_t glyph_name_to_unicode(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (c >= 32 && c <= 126) return c;
  }
  if (name.size() == 7 && name.substr(0, 3) == "uni") {
    const std::int64_t v = hex_run(name.substr(3));
    if (v > 0) return static_cast<std::uint32_t>(v);
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    const std::int64_t v = hex_run(name.substr(1));
    if (v > 0) return static_cast<std::uint32_t>(v);
  }
  const auto& map = name_map();
  if (auto it = map.find(name); it != map.end()) return it->second;
  // The rest of the Glyph List: accented Latin beyond Latin-1, Cyrillic (afii...), ligatures
  // such as ff and ffi, and the other names fonts without a ToUnicode map use.
  const tables::GlyphNamePair* rest_end = tables::kGlyphListRest + tables::kGlyphListRestCount;
  const tables::GlyphNamePair* hit = std::lower_bound(
      tables::kGlyphListRest, rest_end, name,
      [](const tables::GlyphNamePair& p, std::string_view n) { return std::string_view(p.name) < n; });
  if (hit != rest_end && std::string_view(hit->name) == name) return hit->code_point;
  // TeX's symbol fonts draw the ring of a copyright sign as a glyph of its own, named outside
  // the Glyph List; without a code point one such glyph leaves a whole page's text unreadable.
  if (name == "circlecopyrt") return 0x20DD;  // combining enclosing circle
  if (name.size() >= 2 && name.size() <= 5 && name[0] == 'G') {
    const std::int64_t v = hex_run(name.substr(1));
    if (v >= 0 && ((v >= 32 && v <= 126) || (v >= 160 && v <= 0xFFFF))) return static_cast<std::uint32_t>(v);
    return 0;
  }
  return 0;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace pdft
