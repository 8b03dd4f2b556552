// JPEG 2000 decoding through OpenJPEG, from memory, to RGBA: grey, RGB, sYCC (also inferred
// for three components with sub-sampled chroma) or CMYK by the component count and signalled
// colour space; sub-sampled components are replicated, every precision scaled to 8 bits, alpha
// channels ignored. The header's size and component memory are checked against the budgets
// before any tile is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdf/interp/dct_decode.h"

namespace pdfi {

// A raw code stream (FF 4F FF 51) or a JP2 file; anything else goes to decode_encoded_image.
// `reduction` (a power of two up to 32) asks for an image that many times smaller on each side, as far as
// the code stream's resolution levels allow; the result's size tells what was given.
bool decode_jpx_or_encoded(const std::uint8_t* data, std::size_t size, DecodedImage* out, int reduction = 1);
bool decode_jpx(const std::uint8_t* data, std::size_t size, bool jp2, DecodedImage* out, int reduction = 1);

}  // namespace pdfi
