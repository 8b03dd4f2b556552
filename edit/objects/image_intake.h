// Image files taken in by image placement: a PNG decoder of our own (8-bit samples only, so
// every accepted image is carried losslessly as device grey or RGB with an optional alpha
// plane) and a JPEG frame-header reader that decides whether the file can ride DCTDecode as it
// is. Both read hostile bytes: sizes are checked before anything is inflated or allocated, and
// every refusal is a sentence that says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace pdfw {

struct DecodedPng {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 grey, 3 RGB
  std::string samples;   // rows top to bottom, 8 bits per sample, no filter bytes
  bool has_alpha = false;  // some pixel is not fully opaque
  std::string alpha;       // one byte per pixel, kept only with has_alpha
};

struct JpegFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t precision = 0;
};

// The zlib stream of `bytes` at compression level 9; empty when zlib fails.
std::string deflate_bytes(std::string_view bytes);

// Inflates one zlib stream into `out` (cleared first), 64 KiB of output at a time. True only
// when the stream ended properly; false on a zlib error, when the input ends first, or when the
// stream would give more than `max_out` bytes (`out` then holds the first `max_out`).
bool inflate_bytes(std::string_view compressed, std::string* out,
                   size_t max_out = std::numeric_limits<size_t>::max());

// Decodes a whole PNG file. False with the reason in `error`.
bool decode_png(std::string_view bytes, DecodedPng* out, std::string* error);

// Reads the first frame header of a JPEG file. False with the reason in `error`.
bool read_jpeg_frame(std::string_view bytes, JpegFrame* out, std::string* error);

}  // namespace pdfw
