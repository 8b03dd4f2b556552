// The one writer of doubles into PDF text (operands, dictionaries, boxes) and into the JSON the
// document layer returns.
#pragma once

#include <string>

namespace pdfc {

// Shortest plain decimal that reads back as exactly `value`: never an exponent, no trailing
// zeros after a point and no trailing point; "-0" for negative zero; "0" for infinities and NaN.
// Independent of the process locale.
std::string format_number(double value);

}  // namespace pdfc
