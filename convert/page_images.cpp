/*
 * Turns image bytes or raw RGBA pixels into JPEG or TIFF bytes in memory, and measures how far two
 * renders differ. Encoded input goes through decode_image_rgba, which caps the pixel count and
 * leaves tightly packed RGBA; the two PNG converters then hand that buffer to their RGBA
 * counterparts, so both routes share one encoding step. Pixels read from a surface by surface_rgba
 * can enter at that second stage. Failure shows as false or an empty string, with no partial
 * output.
 */
#include "convert/page_images.h"

#include <cmath>

#include "convert/tiff_writer.h"
#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"
#include "platform/gfx/surface.h"

namespace velo {
namespace {

constexpr std::uint64_t kPageImageMaxPixels = 64'000'000;

std::uint32_t page_be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// A PNG's size is read from its header before any pixel memory is asked for.
bool png_too_large(const std::string& bytes) {
  // Signature, chunk length and the IHDR name fill the first 16 bytes, then come width and height,
  // so 24 bytes are enough. Other formats answer false here and are measured after decoding.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return false;
  // The product is taken in 64 bits, since two 32-bit sides can overflow 32. A picture of 8000 x
  // 8000 is exactly 64,000,000 and already too large.
  return std::uint64_t(page_be32(bytes, 16)) * page_be32(bytes, 20) >= kPageImageMaxPixels;
}

// A channel over white, rounded half away from zero.
std::uint8_t over_white(std::uint8_t value, std::uint8_t alpha) {
  // Black at alpha 128 gives 127: a is about 0.502 and (1 - a) * 255 is 127. Alpha 0 gives 255
  // whatever the value.
  const double a = alpha / 255.0;
  const double v = std::round(value * a + (1 - a) * 255);
  return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void set_jfif_density(std::string& jpeg, std::int32_t dpi) {
  if (dpi < 1 || dpi > 65535 || jpeg.size() <= 20 || std::uint8_t(jpeg[0]) != 0xFF || std::uint8_t(jpeg[1]) != 0xD8)
    return;
  std::size_t at = 2;
  while (jpeg.size() - at >= 4) {
    if (std::uint8_t(jpeg[at]) != 0xFF) return;
    const std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
    if (marker == 0xD8 || marker == 0xD9) return;
    const std::size_t length = (std::size_t(std::uint8_t(jpeg[at + 2])) << 8) | std::uint8_t(jpeg[at + 3]);
    // A segment's length counts its own two bytes but not the marker's two. Asking for at least 14
    // keeps the last byte written, at + 15, inside the segment.
    if (marker == 0xE0 && length >= 14 && at + 2 + length <= jpeg.size() && jpeg.compare(at + 4, 5, "JFIF\0", 5) == 0) {
      jpeg[at + 11] = char(1);  // dots per inch
      // High byte first: 300 is 0x012C, stored as 1 and 44, the same for both axes.
      jpeg[at + 12] = char(dpi >> 8);
      jpeg[at + 13] = char(dpi & 0xFF);
      jpeg[at + 14] = char(dpi >> 8);
      jpeg[at + 15] = char(dpi & 0xFF);
      return;
    }
    if (length < 2) return;
    at += 2 + length;
  }
}

}  // namespace

bool decode_image_rgba(const std::string& bytes, bool premultiplied, RgbaImage& image) {
  if (bytes.empty() || png_too_large(bytes)) return false;
  int w = 0, h = 0;
  std::vector<std::uint8_t> bgra;
  bool has_alpha = false;
  if (!wic_decode_bgra(bytes, w, h, bgra, has_alpha)) return false;
  // The header test knows only PNG, so the decoded size is checked for every format. image is
  // first written after this point, so a refusal leaves it as it was.
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) >= kPageImageMaxPixels) return false;
  image.width = w;
  image.height = h;
  image.pixels = std::move(bgra);
  std::uint8_t* p = image.pixels.data();
  const std::size_t n = std::size_t(w) * std::size_t(h);
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    std::swap(p[0], p[2]);
    if (premultiplied && p[3] != 255) {
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255, which is 100.
      for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((p[c] * p[3] + 127) / 255);
    }
  }
  return true;
}

std::string flatten_png_to_jpeg(const std::string& png, double quality, std::int32_t dpi) {
  RgbaImage image;
  if (!decode_image_rgba(png, false, image)) return {};
  return flatten_rgba_to_jpeg(image, quality, dpi);
}

std::string flatten_rgba_to_jpeg(const RgbaImage& image, double quality, std::int32_t dpi) {
  if (image.width <= 0 || image.height <= 0) return {};
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
  // RgbaImage does not tie its buffer to its size, so a short buffer is refused before the loop
  // indexes it.
  if (image.pixels.size() < n * 4) return {};
  std::vector<std::uint8_t> rgb(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = &image.pixels[i * 4];
    for (int c = 0; c < 3; ++c) rgb[i * 3 + std::size_t(c)] = s[3] == 255 ? s[c] : over_white(s[c], s[3]);
  }
  // Clamps to 0 to 1; NaN fails both comparisons and becomes 0. A quality of 0.85 reaches the
  // encoder as 85.
  const double q = quality > 1 ? 1 : (quality > 0 ? quality : 0);
  std::string jpeg;
  if (!jpeg_encode_memory(rgb.data(), std::uint32_t(image.width), std::uint32_t(image.height), 3, JCS_RGB,
                          int(std::round(q * 100)), &jpeg) ||
      jpeg.empty())
    return {};
  set_jfif_density(jpeg, dpi);
  return jpeg;
}

std::string png_to_tiff(const std::string& png, double dpi) {
  RgbaImage image;
  if (!decode_image_rgba(png, false, image)) return {};
  return rgba_to_tiff(image, dpi);
}

std::string rgba_to_tiff(const RgbaImage& image, double dpi) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
    return {};
  std::string tiff;
  if (!svgexport::write_tiff_rgba(image.pixels.data(), image.width, image.height, std::size_t(image.width) * 4,
                                  dpi > 0 ? dpi : 72, &tiff, nullptr))
    return {};
  return tiff;
}

bool surface_rgba(gfx::RasterSurface& surface, RgbaImage& image) {
  const int w = surface.width(), h = surface.height();
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) >= kPageImageMaxPixels) return false;
  image.width = w;
  image.height = h;
  image.pixels = surface.read_rgba();
  return true;
}

bool compare_page_images(const std::string& png_a, const std::string& png_b, double* mad, double* share) {
  RgbaImage a, b;
  // Premultiplying makes fully transparent pixels equal whatever colour they hide. Alpha itself is
  // not compared.
  if (!decode_image_rgba(png_a, true, a) || !decode_image_rgba(png_b, true, b)) return false;
  if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0) return false;
  const std::size_t n = std::size_t(a.width) * std::size_t(a.height);
  std::uint64_t sum = 0, differing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &a.pixels[i * 4];
    const std::uint8_t* q = &b.pixels[i * 4];
    int largest = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(p[c]) - int(q[c]));
      sum += std::uint64_t(d);
      if (d > largest) largest = d;
    }
    // One strong channel is enough: a difference of (33, 0, 0) counts, while (32, 32, 32) does
    // not, though it adds more to the mean.
    if (largest > 32) ++differing;
  }
  if (mad) *mad = double(sum) / (double(n) * 3);
  if (share) *share = double(differing) / double(n);
  return true;
}

}  // namespace velo
