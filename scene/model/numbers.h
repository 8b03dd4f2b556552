// The one number syntax of the scene model: optional sign, digits, optional fraction, optional
// exponent ("5.", ".5", "-.5e-1"; not "inf", "nan" or hex). Read without the locale and never
// yielding NaN or infinity. Every reader of numbers in attributes, transform lists, point lists
// and path data goes through it.
#pragma once

#include <cstddef>
#include <string>

namespace svgscene {

// Scans one number starting exactly at text[pos] (no white space skipped). Returns the number
// of bytes that form it and sets `out`, or returns 0 and leaves `out` unchanged when there is
// no number there or its value overflows a double (an underflow reads as zero).
size_t scan_number(const std::string& text, size_t pos, double& out);

// The five white-space bytes of SVG (vertical tab is not one of them).
constexpr bool is_svg_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The number at the start of `text` after leading white space; false when none (see
// scan_number). What follows the number is ignored ("12px" reads 12).
bool leading_number(const std::string& text, double& out);

}  // namespace svgscene
