// JPEG (DCT) decoding through libjpeg-turbo, and the frame header scan that checks a JPEG
// against its image dictionary. Decoders refuse frames beyond the pixel budget before any
// pixel memory is allocated, cap libjpeg's working memory and the number of progressive scans,
// and end truncated data cleanly (the missing rows come out of the library's fill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pdfi {

// A decoded picture: unpremultiplied RGBA (4 bytes a pixel) or, for `alpha_only`, one byte of
// alpha a pixel; rows packed top to bottom.
struct DecodedImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool alpha_only = false;
  std::vector<std::uint8_t> px;
  bool empty() const { return width < 1 || height < 1 || px.empty(); }
};

struct JpegFrame {
  std::int32_t width = 0, height = 0, components = 0;
};

// The first start-of-frame header of JPEG data (markers scanned from the SOI); false when none
// is found before the data ends or the scan meets an end-of-image marker.
bool scan_jpeg_frame(const std::uint8_t* data, std::size_t size, JpegFrame* frame);

// Packed 8-bit samples (`components` = 1 grey, 3 RGB, or 4 CMYK as stored: no Adobe inversion).
// False when the frame does not have that many components, for an oversized frame, or on a
// decoding error; `failure` (may be null) then names it: "JPEG not decodable", "JPEG component
// count mismatch" or "image too large". `adobe` (may be null) tells whether the data carries an
// Adobe APP14 marker, once the header was read. A `reduction` of 2, 4 or 8 decodes the image
// that many times smaller on each side (rounded up), in the decoder's own scaled transform.
bool decode_jpeg_samples(const std::uint8_t* data, std::size_t size, int components, int* width, int* height,
                         std::string* out, bool* adobe = nullptr, const char** failure = nullptr, int reduction = 1);

// Colour pixels of any JPEG (grey, RGB/YCbCr, CMYK/YCCK with Adobe's inversion honoured).
bool decode_jpeg_rgba(const std::uint8_t* data, std::size_t size, DecodedImage* out, int reduction = 1);

// Any other raster format the foundation codecs read (PNG, GIF, WebP, TIFF, ...), to RGBA.
bool decode_encoded_image(const std::uint8_t* data, std::size_t size, DecodedImage* out);

}  // namespace pdfi
