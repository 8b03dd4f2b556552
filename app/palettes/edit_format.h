// Text helpers the editing palettes share: translated formats filled without printf (a
// translation cannot misuse an argument), and numbers written without the locale.
#pragma once

#include <string>
#include <vector>

#include "foundation/translations.h"  // fill_format

namespace veloui {

// The number with that many decimals, in the C locale ("12.5" at 1, "-0.00" at 2); "-" when not
// finite.
std::string format_fixed(double value, int decimals);
// The shortest text that reads back as the number, "%g"-like for the sizes of a text (12, 12.5,
// 0.25), in the C locale.
std::string format_short(double value);
// The decimal number at the start of the text as the C library's atof reads it in the C locale:
// leading blanks, then the longest number; 0 when there is none.
double read_leading_number(const std::string& text);
// Halves away from zero, as an integer; 0 for what is not finite.
long long round_half_away(double value);

}  // namespace veloui
