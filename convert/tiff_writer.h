// One 8-bit RGBA raster as a single-image TIFF in memory (LZW, unassociated alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace svgexport {

// `pixels` points at the top row; each row holds `width` pixels of R, G, B, A (alpha not
// premultiplied) and starts `row_bytes` after the previous one. With `dpi` above 0 the file
// carries that resolution per inch. False with the reason in *error (when given): "bad
// raster", "rowBytes too small", "TIFFClientOpen", "TIFFSetField", "TIFFSetField(resolution)"
// or "TIFFWriteScanline", the last three followed by libtiff's own text in parentheses when it
// gave one. Each call reports through handlers of its own, so calls may run on many threads.
bool write_tiff_rgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t row_bytes,
                     double dpi, std::string* out, std::string* error);

}  // namespace svgexport
