// Advance widths of the Latin-1 characters in the standard Helvetica, Times and Courier faces,
// for fonts that name a standard font without widths or program, and for text the program
// lays out itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdft {

inline constexpr int kStd14FirstCodePoint = 32;
inline constexpr int kStd14TableSize = 224;  // U+0020..U+00FF

// The table for a font name: 224 widths in thousandths of an em indexed by code point - 32,
// 0 where the face has no glyph; null when the name is not a Helvetica/Arial, Times or Courier
// face.
const std::int16_t* standard14_for(std::string_view font_name);

// The width of a code point in a face chosen by standard14_for, or -1 when the face has no
// glyph for it. Beyond Latin-1 the faces also know the characters WinAnsiEncoding reaches
// (euro, quotes, dashes, bullet, ...) and the fi and fl ligatures.
double standard14_width(const std::int16_t* table, std::uint32_t code_point);

namespace tables {
extern const std::int16_t kHelvetica[224];
extern const std::int16_t kHelveticaBold[224];
extern const std::int16_t kTimesRoman[224];
extern const std::int16_t kTimesBold[224];
extern const std::int16_t kTimesItalic[224];
extern const std::int16_t kTimesBoldItalic[224];
inline constexpr int kStd14ExtraCount = 29;
extern const std::uint32_t kExtraCodePoints[kStd14ExtraCount];
extern const std::int16_t kExtraWidths[6][kStd14ExtraCount];
}  // namespace tables

}  // namespace pdft
