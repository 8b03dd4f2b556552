// Small shell helpers shared across the window: the eight palette colours for dark or light, the
// clipboard's plain text, and a colour written as six hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veloui {

// 0 palette background, 1 raised background, 2 text, 3 secondary text, 4 lines, 5 fields,
// 6 accent (the window layer's palette accent for the theme when it set one), 7 the translucent
// hover wash.
std::array<std::uint32_t, 8> theme_colors(bool dark);

}  // namespace veloui

// Puts the text on the clipboard as plain text; false when the clipboard cannot be opened.
bool copy_text_to_clipboard(const std::string& text);
// "ff8000" or "#FF8000" as 0..1 components; false (outputs untouched) for anything else.
bool parse_hex_rgb(const std::string& text, double* red, double* green, double* blue);
