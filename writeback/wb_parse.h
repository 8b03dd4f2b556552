// Strict readers of the scene attribute values the write-back turns into PDF edits: transform
// lists, path data in the projection's own dialect, Base64 data URLs, number lists, picker
// colours and the alternate colour of a spot. Each accepts only its dialect and answers false
// at the first thing it cannot read; none keeps state. Numbers are read locale-free.
#pragma once

#include <string>
#include <vector>

#include "edit/objects/paint_edit.h"
#include "pdf/colour/converter.h"
#include "scene/model/geometry.h"

namespace velo {

// "DeviceGray" (family 0, 1 component), "DeviceRGB" (1, 3), "DeviceCMYK" (2, 4) and
// "Separation" (5, 1); any other text fails and leaves the outputs alone.
bool parse_device_space(const std::string& name, int* family, int* components);

}  // namespace velo

namespace pdfp {

// matrix, translate, scale, rotate, skewX and skewY items, the first the outermost; empty
// text (or separators only) is the identity. `out` is written only on success.
bool parse_transform_list(const std::string& text, svgscene::Mat3* out);
// Absolute M, L, C and Z only: moves, lines, cubics (control points, then the end point) and
// closes.
bool parse_path_data(const std::string& d, pdfw::PathGeometry* out);
// "data:<mime>;base64,<payload>"; mime may be empty or carry further parameters.
bool parse_data_url(const std::string& url, std::string* mime, std::string* bytes);
// The standard alphabet; blanks skipped anywhere; nothing but '=' and blanks after the first
// '='; leftover bits dropped. `bytes` is emptied on failure.
bool decode_base64(const std::string& text, std::string* bytes);
// Finite numbers separated by blanks and/or commas; at least one.
bool parse_number_list(const std::string& text, std::vector<double>* out);
// "#rrggbb" or "#rgb" as DeviceRGB.
bool parse_picker_colour(const std::string& text, colr::ColorSpec* out);
// "<DeviceGray|DeviceRGB|DeviceCMYK> c…" with as many numbers as the space has components.
bool parse_alternate_colour(const std::string& text, colr::ColorSpec* out);
// A number where a C number reader would find one (leading blanks, a sign, digits with a point,
// an exponent), read locale-free; `p` moves past it. False, `p` unmoved, when there is none.
bool read_number(const char*& p, const char* end, double* out);
// A value a number reader consumes whole (leading blanks allowed) and that is finite.
bool parse_plain_number(const std::string& text, double* out);
// A number read entirely (leading blanks allowed), finite or not.
bool parse_whole_number(const std::string& text, double* out);

}  // namespace pdfp
