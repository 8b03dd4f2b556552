// Glyph names to Unicode (the Adobe Glyph List subset that PDF text uses, plus the uniXXXX,
// uXXXX[XX] and Gxx name forms) and the UTF-8 writer shared by the text code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pdft {

// Code point a glyph name stands for; 0 when the name means nothing.
std::uint32_t glyph_name_to_unicode(std::string_view name);

// Appends one code point as UTF-8 (1 to 4 bytes). No check for surrogates or values above
// U+10FFFF: ToUnicode data passes lone surrogates through unchanged.
void append_utf8(std::string& out, std::uint32_t code_point);

namespace tables {

struct GlyphNamePair {
  const char* name;
  std::uint32_t code_point;
};

inline constexpr int kGlyphNameCount = 255;
extern const GlyphNamePair kGlyphNames[kGlyphNameCount];
// The other names of the Adobe Glyph List, sorted by name (byte order), first code point.
extern const int kGlyphListRestCount;
extern const GlyphNamePair kGlyphListRest[];
// 256 names, "" where the code has none.
extern const char* const kStandardEncoding[256];
// Codes 128..255 of WinAnsiEncoding and of MacRomanEncoding.
extern const char* const kWinAnsiHigh[128];
extern const char* const kMacRomanHigh[128];

}  // namespace tables
}  // namespace pdft
