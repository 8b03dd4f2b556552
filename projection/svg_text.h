// Text helpers shared by every writer of the page scene SVG: numbers, escaping, attributes
// and matrices. Numbers never pass through the process locale.
#pragma once

#include <string>
#include <string_view>

#include "scene/model/geometry.h"

namespace pdfp {

// The shortest fixed-point text that reads back as exactly `v` ("-0" for negative zero, "0"
// for infinities and NaN, no exponent, no trailing zeros).
std::string format_svg_number(double v);
void append_svg_number(std::string& out, double v);

// `text` with & < > and " replaced by their entities, and what XML 1.0 cannot hold (ill-formed
// UTF-8, other C0 controls, U+FFFE, U+FFFF) as U+FFFD: the bytes come from the file.
void append_xml_escaped(std::string& out, std::string_view text);

// ` name="value"` with the value escaped.
void append_attr(std::string& out, std::string_view name, std::string_view value);
void append_number_attr(std::string& out, std::string_view name, double value);

// "matrix(a b c d e f)".
std::string matrix_attr(const svgscene::Mat3& m);

}  // namespace pdfp
