// Text outlines of the projection: SVG path data of the glyph outlines the page probe traced.
#pragma once

#include <string>

#include "platform/gfx/geometry.h"

namespace pdfp {

// Outline data is capped per page (characters); past it the page keeps no outline data.
inline constexpr size_t kMaxOutlineDataPerPage = size_t{8} << 20;

// "M x y", "L x y", "C ...", "Z" commands of the path, quadratics raised to cubics, coordinates
// in short form.
std::string outline_path_data(const gfx::Path& path);
// One coordinate: the shortest of 2, 4, 6 or 9 decimals that reads back as the same float,
// without trailing zeros; "0" for non-finite values and minus zero.
void append_short_float(std::string& out, float v);
// The same through the standard conversions for every float, as the reference for the integer
// path append_short_float takes where it can.
void append_short_float_general(std::string& out, float v);

}  // namespace pdfp
