// The icon font and its one table.
//
// The command vocabulary names its icons by the code points of the Windows build's icon font
// (Segoe Fluent Icons / Segoe MDL2 Assets: U+E70B, U+E8A5 ...). Here every such glyph goes
// through one table to a glyph of Material Icons (Debian's fonts-material-design-icons-iconfont),
// the font the window layer draws icons with. Menus, header, status bar, palettes and the
// shortcut documents all ask this table; none keeps a code point of its own.
//
// Qt-free. Pure tables.
#pragma once

#include <cstdint>
#include <string>

namespace velowinui {

inline constexpr const char* kIconFontFamily = "Material Icons";

// "Material Icons".
const char* icon_font_family();

struct IconGlyph {
  std::uint32_t segoe;     // the command vocabulary's code point
  std::uint32_t material;  // the Material Icons code point drawn for it
  const char* name;        // the Material icon's name
};
// Every glyph the table knows, in ascending Segoe order.
const IconGlyph* icon_glyphs(std::size_t* count);
// The Material code point for a Segoe one, 0 when the table has none.
std::uint32_t material_glyph(std::uint32_t segoe);

// The code point of a command in the command glyph table (Segoe numbering), 0 when none.
std::uint32_t command_segoe_glyph(const std::string& command);
// The command's icon as the UTF-8 text of its Material glyph; empty when the command has none.
std::string command_glyph(const std::string& command);
// A Segoe code point's Material glyph as UTF-8; empty when the table has none.
std::string glyph_text(std::uint32_t segoe);

// The code point as UTF-8 (nothing for surrogates and values beyond U+10FFFF).
std::string utf8_of(std::uint32_t code_point);

// Whether VELO_FORCE_WIN10 begins with "1" (read once per process, values of 8 characters or
// more ignored). Only reported in the theme dump here: the look does not change.
bool force_win10();

}  // namespace velowinui
