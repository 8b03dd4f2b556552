// Colour text helpers the rest of the program shares with the picker: hex parsing and
// normalisation, and the (cached) screen simulation of CMYK inks.
#pragma once

#include <string>
#include <string_view>

#include "app/colorpick/colour.h"

namespace veloui {

// Every "#" and space removed, the rest read as one hexadecimal number (up to the first
// non-digit; saturating): 3 characters are #RGB, 8 RRGGBBAA (alpha dropped), anything else the
// low 24 bits as RRGGBB. Never fails: no digits give black.
colorpick::Rgb rgb_from_hex(std::string_view text);
// Six upper-case digits RRGGBB without "#", or empty text (the rule of colorpick::normalize_hex).
std::string normalize_hex_color(std::string_view text);
// Inks in percent, clamped.
colorpick::Rgb cmyk_percent_to_rgb(double c, double m, double y, double k);
// Inks 0..1, quantised to thousandths; repeated colours come from a bounded process-wide table.
void cmyk_to_rgb_cached(double c, double m, double y, double k, double* r, double* g, double* b);
// "#RRGGBB" of a colour (colorpick::format_hex).
std::string rgb_to_hex(const colorpick::Rgb& c);

}  // namespace veloui
