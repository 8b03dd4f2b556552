// JPEG 2000 decoding through OpenJPEG, from memory, to RGBA: grey, RGB, sYCC (also inferred
// for three components with sub-sampled chroma) or CMYK by the component count and signalled
// colour space; sub-sampled components are replicated, every precision scaled to 8 bits, alpha
// channels kept only when asked for. The header's size and component memory are checked
// against the budgets before any tile is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/interp/dct_decode.h"

namespace pdfi {

// What a decoding gives besides the colour.
struct JpxWant {
  // A power of two up to 32: an image that many times smaller on each side, as far as the code
  // stream's resolution levels allow; the result's size tells what was given.
  int reduction = 1;
  // Opacity from the code stream's alpha channel (the image's /SMaskInData): the channel marked
  // as alpha, else the one after `colour_components` colour channels (0: not known).
  bool alpha = false;
  int colour_components = 0;
};

// A raw code stream (FF 4F FF 51) or a JP2 file; anything else goes to decode_encoded_image.
// `reduction` (a power of two up to 32) asks for an image that many times smaller on each side, as far as
// the code stream's resolution levels allow; the result's size tells what was given.
bool decode_jpx_or_encoded(const std::uint8_t* data, std::size_t size, DecodedImage* out, int reduction = 1);
bool decode_jpx_or_encoded(const std::uint8_t* data, std::size_t size, DecodedImage* out, const JpxWant& want);
bool decode_jpx(const std::uint8_t* data, std::size_t size, bool jp2, DecodedImage* out, const JpxWant& want = {});

// The first component of a code stream or JP2 file alone, one byte a sample, for images whose
// colour space the image dictionary gives: raw values clamped to 255 for `indices` (a
// palette's), else scaled to 8 bits. False for anything that is not JPEG 2000.
// With `opacity`, the code stream's opacity channel as well (the one marked alpha, else the
// second of two), one byte a sample on the same grid; left empty when there is none.
bool decode_jpx_samples(const std::uint8_t* data, std::size_t size, bool indices, int* width, int* height,
                        std::string* out, int reduction = 1, std::string* opacity = nullptr);

}  // namespace pdfi
