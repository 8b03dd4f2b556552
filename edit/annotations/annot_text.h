// Small writers shared by the annotation code: curve paths for appearances, text strings for
// people, number arrays, the style operators of drawn shapes, and the shift of coordinate
// arrays inside a tokenized dictionary. Pure functions; numbers are written locale-free.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/annotations/dict_text.h"

namespace pdfm {

// Control-point factor of a quarter circle drawn as one cubic Bezier curve.
inline constexpr double kQuarterArc = 0.5522847498307936;

// "x y " in the shortest round-trip form.
std::string point_text(double x, double y);
// Closed ellipse around (cx, cy), starting at its rightmost point, counter-clockwise.
void ellipse_path(std::string& out, double cx, double cy, double rx, double ry);
// Closed rectangle (x0, y0)-(x1, y1) with corner radius r (not clamped).
void rounded_rect_path(std::string& out, double x0, double y0, double x1, double y1, double r);

// UTF-8 text as a UTF-16BE hexadecimal string with a byte-order mark; malformed bytes become
// U+FFFD.
std::string pdf_text_string(const std::string& utf8);
// A decimal number as PDF writes it (a leading "+" allowed); 0 for other text or a value out
// of range.
double decimal_value(const std::string& text);
// Six decimals, trailing zeros and point removed; non-finite values give "0".
std::string real_text(double v);
// "[ a b ... ]" with each number in the shortest round-trip form.
std::string number_array_text(const std::vector<double>& values);
// A direct array of reals written with six decimals.
QPDFObjectHandle real_array(const double* values, size_t count);
// Smallest x, largest x, smallest y, largest y of the quad's four points.
std::array<double, 4> quad_bounds(const double* quad);

// Complete appearance content of a drawn markup: style operators (stroke colour, width, dash,
// round caps and joins), the path, and S or B.
std::string markup_appearance_content(const std::string& path, double r, double g, double b, double w, bool fill,
                                      double fr, double fg, double fb, const std::vector<double>& dash);
// The square's rectangle inset by half the stroke width, as a "re" line.
std::string square_path(double x0, double y0, double x1, double y1, double w);

// Shifts every number of tokens [first, end) (arrays of even counts of numbers, at any depth):
// even positions by dx, odd ones by dy, rewritten as reals. False, tokens untouched, when the
// range holds anything else or an odd count.
bool shift_number_arrays(DictTokens& tokens, size_t first, size_t end, double dx, double dy);

}  // namespace pdfm
