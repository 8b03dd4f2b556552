// Image files for the placement tests: PNGs chunk by chunk (rows given with their filter
// bytes), JPEGs from the tree's encoder, and an EXIF orientation spliced into a JPEG.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/deflate.h"
#include "foundation/jpeg_glue.h"

namespace placetest {

inline std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

inline std::string chunk(const std::string& type, const std::string& data, bool good_crc = true) {
  const std::string body = type + data;
  uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  if (!good_crc) crc ^= 0xFFFF;
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

inline std::string ihdr(uint32_t w, uint32_t h, int depth, int colour_type, int interlace = 0) {
  return chunk("IHDR", be32(w) + be32(h) +
                           std::string{static_cast<char>(depth), static_cast<char>(colour_type), 0, 0,
                                       static_cast<char>(interlace)});
}

inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// A placement's spec (pdfw::InsertImageSpec or pdfw::InsertVectorSpec) of `bytes` into x y w h.
template <typename Spec>
Spec spec_into(std::string bytes, double x, double y, double w, double h) {
  Spec s;
  s.bytes = std::move(bytes);
  s.x = x;
  s.y = y;
  s.w = w;
  s.h = h;
  return s;
}

// A PNG of `raw` (filter bytes included) with `extra` chunks between IHDR and IDAT.
inline std::string png(uint32_t w, uint32_t h, int colour_type, const std::string& raw, const std::string& extra = "",
                       int depth = 8) {
  return kSignature + ihdr(w, h, depth, colour_type) + extra + chunk("IDAT", testzlib::deflate(raw)) +
         chunk("IEND", "");
}

// An RGB PNG of w x h pixels (filter None) whose pixel (x, y), y from the top, is colour(x, y).
template <typename Colour>
std::string rgb_png(uint32_t w, uint32_t h, Colour colour) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      raw += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    }
  }
  return png(w, h, 2, raw);
}

// An RGB JPEG of w x h pixels by the tree's encoder (quality 95).
template <typename Colour>
std::string rgb_jpeg(uint32_t w, uint32_t h, Colour colour) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      rows.push_back(static_cast<uint8_t>(c >> 16));
      rows.push_back(static_cast<uint8_t>(c >> 8));
      rows.push_back(static_cast<uint8_t>(c));
    }
  }
  std::string out;
  if (!jpeg_encode_memory(rows.data(), w, h, 3, JCS_RGB, 95, &out)) return {};
  return out;
}

// The JPEG with an APP1 Exif segment that carries `orientation`, right after its SOI.
inline std::string with_exif_orientation(const std::string& jpeg, int orientation) {
  std::string tiff("MM\0*\0\0\0\x08", 8);                           // big-endian, IFD at 8
  tiff += std::string("\0\x01", 2);                                 // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);               // Orientation, SHORT, 1
  tiff += std::string{0, static_cast<char>(orientation), 0, 0};     // the value, left-justified
  tiff += std::string(4, '\0');                                     // no next IFD
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t len = payload.size() + 2;
  const std::string app1 = std::string("\xff\xe1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len) + payload;
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

}  // namespace placetest
