/*
 * Turns picture files into premultiplied RGBA records, and records back into PNG or drawable
 * images. Both decoders judge the size from the header first, then take upright, straight B,G,R,A
 * pixels from the codec; decode_signature_photo goes on through draw_oriented to shrink and
 * flatten them, while decode_rgba premultiplies them at full size. Results are built in locals and
 * moved out last, so a failure leaves the caller's output as it was. Byte order and alpha form
 * differ between codec, surface and record, so every conversion has to match the form it reads.
 */
#include "app/signatures/photo_image.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "app/signatures/glyph_text.h"
#include "app/signatures/limits.h"
#include "foundation/image_codec.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

constexpr const char* kEmptyFile = "The file is empty.";
constexpr const char* kNotAnImage = "This file is not an image this computer can decode.";
constexpr const char* kTooLarge = "This image is too large to use as a signature.";
constexpr const char* kOutOfMemory = "Out of memory decoding this image.";
constexpr const char* kNotDecoded = "This image could not be decoded.";
constexpr const char* kScaleOutOfMemory = "Out of memory scaling this image.";
constexpr const char* kNotReadBack = "This image could not be read back.";

enum class HeaderVerdict { ok, not_image, too_large };

// Adding 127 before the division rounds to the nearest value: 200 at alpha 128 gives (25600 + 127)
// / 255 = 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return std::uint8_t((unsigned(c) * a + 127) / 255); }

// Alpha 0 must not reach the division and has no colour to recover. The cap catches a colour byte
// larger than its alpha, which proper premultiplied data does not hold: 100 at alpha 50 would give
// 510 and wrap in a byte.
std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  return std::uint8_t(std::min<unsigned>(255, (unsigned(c) * 255 + a / 2) / a));
}

// The size the file's header states for its first picture, judged before any pixel memory.
HeaderVerdict read_header(const std::string& bytes) {
  if (!is_signature_image_format(bytes)) return HeaderVerdict::not_image;
  std::vector<ImageFrameGeometry> frames;
  const ImageFrameListing listing = list_image_frames(bytes, &frames);
  // A frame without a stated size cannot be held against the limit, so it is refused like an
  // oversized one.
  if (listing == ImageFrameListing::frame_without_size) return HeaderVerdict::too_large;
  if (listing != ImageFrameListing::ok || frames.empty()) return HeaderVerdict::not_image;
  const std::uint64_t w = frames[0].width, h = frames[0].height;
  // The product is taken in 64 bits. A picture of exactly the limit passes, such as 8000 x 5000; a
  // zero side is reported as too large, not as a foreign format.
  if (w == 0 || h == 0 || w * h > limits::kSignatureMaxPixels) return HeaderVerdict::too_large;
  return HeaderVerdict::ok;
}

// A JPEG cut short still decodes (the reader ends it with a made-up end marker and leaves the
// rest grey), so a file whose entropy-coded data never reaches an end-of-image marker is taken
// as damaged. Scan data cannot hold FF D9: its FF bytes are stuffed or restart markers.
bool jpeg_reaches_its_end(const std::string& bytes) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t headers_end = 0;
  // Finds where the last header segment ends. A thumbnail embedded in a segment can carry its own
  // end marker, which must not count as the end of the main picture.
  walk_jpeg_segments(d, n, [&](std::uint8_t, const std::uint8_t* segment, std::size_t length) {
    headers_end = std::max(headers_end, std::size_t(segment - d) + length);
    return true;
  });
  // Searches backwards, with i one past the marker's second byte, so extra bytes after the marker
  // do no harm and a complete file is usually settled within a few steps.
  for (std::size_t i = n; i >= headers_end + 2 && i >= 2; --i)
    if (d[i - 2] == 0xFF && d[i - 1] == 0xD9) return true;
  return false;
}

// The first picture, upright, as straight B,G,R,A. False on a failed decode; throws only
// std::bad_alloc.
bool decode_upright(const std::string& bytes, int& width, int& height, std::vector<std::uint8_t>& bgra) {
  if (image_format_extension(bytes) == "jpg" && !jpeg_reaches_its_end(bytes)) return false;
  bool has_alpha = false;
  width = height = 0;
  if (!wic_decode_bgra(bytes, 0, width, height, bgra, has_alpha)) return false;
  // The decoded size is checked again, because this size and not the header's drives the loops and
  // buffers that follow.
  const std::uint64_t need = std::uint64_t(width) * std::uint64_t(height) * 4;
  return width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) <= limits::kSignatureMaxPixels &&
         bgra.size() >= need;
}

// Stored point (x, y) to its displayed place, w and h being the displayed size.
gfx::Matrix orientation_matrix(int orientation, double w, double h) {
  // The six numbers give x' = a*x + c*y + e and y' = b*x + d*y + f. For orientation 6 and a
  // displayed size of 3 x 4, the stored corner (0, 0) lands at (3, 0), the top right. Values 5 to
  // 8 exchange the axes, so w and h must already be swapped for them.
  switch (orientation) {
    case 2: return gfx::Matrix{-1, 0, 0, 1, w, 0};
    case 3: return gfx::Matrix{-1, 0, 0, -1, w, h};
    case 4: return gfx::Matrix{1, 0, 0, -1, 0, h};
    case 5: return gfx::Matrix{0, 1, 1, 0, 0, 0};
    case 6: return gfx::Matrix{0, 1, -1, 0, w, 0};
    case 7: return gfx::Matrix{0, -1, -1, 0, w, h};
    case 8: return gfx::Matrix{0, -1, 1, 0, 0, h};
    default: return gfx::Matrix{};
  }
}

// Returns false so that a caller can report and fail in one statement.
bool set_error(std::string* error, const char* english) {
  if (error) *error = tr(english);
  return false;
}

}  // namespace

bool image_header_fits(const std::string& bytes) {
  std::vector<ImageFrameGeometry> frames;
  if (list_image_frames(bytes, &frames) != ImageFrameListing::ok || frames.empty()) return false;
  const std::uint64_t w = frames[0].width, h = frames[0].height;
  return w > 0 && h > 0 && w * h <= limits::kSignatureMaxPixels;
}

bool PhotoImage::usable() const {
  // Divides rather than multiplies, so large sides cannot overflow. A 3 x 2 picture needs 24
  // bytes: with 23, 23 / 4 / 3 is 1 row and the record is refused.
  return width > 0 && height > 0 && pixels.size() / 4 / std::size_t(width) >= std::size_t(height);
}

void register_signature_decoders() {}

bool is_signature_image_format(const std::string& bytes) {
  const std::string format = image_format_extension(bytes);
  return format == "png" || format == "jpg" || format == "webp" || format == "gif" || format == "bmp";
}

bool decode_signature_photo(const std::string& bytes, PhotoImage* out, std::string* error) {
  if (!out) return false;
  if (bytes.empty()) return set_error(error, kEmptyFile);
  switch (read_header(bytes)) {
    case HeaderVerdict::not_image: return set_error(error, kNotAnImage);
    case HeaderVerdict::too_large: return set_error(error, kTooLarge);
    case HeaderVerdict::ok: break;
  }
  int dw = 0, dh = 0;
  gfx::ImagePtr image;
  try {
    std::vector<std::uint8_t> pixels;
    if (!decode_upright(bytes, dw, dh, pixels)) return set_error(error, kNotDecoded);
    // Exchanges blue and red in place, which avoids a second full-size buffer.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    image = gfx::Image::adopt_rgba(dw, dh, std::move(pixels));
  } catch (const std::bad_alloc&) {
    return set_error(error, kOutOfMemory);
  }
  if (!image) return set_error(error, kOutOfMemory);
  // Shrinks but never enlarges: 4000 x 3000 gives f = 0.4 and 1600 x 1200. The minimum of 1 below
  // keeps a strip of 40000 x 10 from rounding its short side down to 0.
  const double f = std::min(1.0, double(limits::kPhotoLongSide) / double(std::max(dw, dh)));
  const int tw = std::max(1, int(std::lround(dw * f)));
  const int th = std::max(1, int(std::lround(dh * f)));
  // The codec has already turned the picture upright.
  PhotoImage photo;
  // Drawn even when the size stays the same, because this step also puts opaque white behind
  // transparent parts.
  if (!draw_oriented(image, 1, tw, th, 0xFFFFFFFFu, &photo, error)) return false;
  *out = std::move(photo);
  if (error) error->clear();
  return true;
}

bool decode_rgba(const std::string& bytes, PhotoImage* out) {
  if (!out || bytes.empty() || read_header(bytes) != HeaderVerdict::ok) return false;
  try {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    if (!decode_upright(bytes, w, h, pixels)) return false;
    const std::size_t n = std::size_t(w) * std::size_t(h) * 4;
    // The codec's buffer may be longer than the picture; the record promises rows of exactly width
    // x 4 bytes and nothing after them.
    pixels.resize(n);
    for (std::size_t i = 0; i < n; i += 4) {
      // All four bytes are read before any is written, since red and blue trade places within the
      // same buffer.
      const std::uint8_t b = pixels[i], g = pixels[i + 1], r = pixels[i + 2], a = pixels[i + 3];
      pixels[i] = premultiply(r, a);
      pixels[i + 1] = premultiply(g, a);
      pixels[i + 2] = premultiply(b, a);
    }
    out->width = w;
    out->height = h;
    out->pixels = std::move(pixels);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool draw_oriented(const gfx::ImagePtr& source, int orientation, int width, int height, std::uint32_t background,
                   PhotoImage* out, std::string* error) {
  if (!out || width < 1 || height < 1 || !source) return false;
  int sw = source->width(), sh = source->height();
  // Orientations 5 to 8 lay the picture on its side: a stored 4000 x 3000 is displayed as 3000 x
  // 4000. The scale and the matrix below both work from the displayed size.
  if (orientation >= 5) std::swap(sw, sh);
  if (sw < 1 || sh < 1) return false;
  if (std::uint64_t(width) * std::uint64_t(height) > limits::kSignatureMaxPixels)
    return set_error(error, kScaleOutOfMemory);
  std::unique_ptr<gfx::RasterSurface> surface;
  // Running out of memory leaves the surface null, so the check below covers both ways of failing.
  try {
    surface = gfx::RasterSurface::make(width, height);
  } catch (const std::bad_alloc&) {
  }
  if (!surface) return set_error(error, kScaleOutOfMemory);
  gfx::Canvas& canvas = surface->canvas();
  canvas.clear(sig_colour(background));
  // The scale comes before the orientation so that a stored point is first moved to its displayed
  // place and then scaled. In the other order a turned picture would get its horizontal and
  // vertical factors exchanged.
  canvas.scale(double(width) / sw, double(height) / sh);
  canvas.concat(orientation_matrix(orientation, sw, sh));
  const bool same_size = width == sw && height == sh;
  canvas.draw_image(source, 0, 0, same_size ? gfx::Sampling::Nearest : gfx::Sampling::High);
  PhotoImage result;
  if (!photo_image_from_bgra(surface->pixels(), width, height, std::size_t(surface->stride()), &result))
    return set_error(error, kNotReadBack);
  *out = std::move(result);
  return true;
}

bool encode_png_pixmap(const SigPixmap& map, std::string* png) {
  if (!png || !map.pixels || map.width < 1 || map.height < 1) return false;
  const std::size_t row = std::size_t(map.width) * 4;
  if (map.row_bytes < row || std::uint64_t(map.width) * std::uint64_t(map.height) > limits::kSignatureMaxPixels)
    return false;
  std::string encoded;
  try {
    // PNG holds straight alpha, so each colour is divided by its alpha again. The rows are also
    // packed tightly here, because the source rows may carry padding.
    std::vector<std::uint8_t> bgra(row * std::size_t(map.height));
    for (int y = 0; y < map.height; ++y) {
      const std::uint8_t* src = map.pixels + std::size_t(y) * map.row_bytes;
      std::uint8_t* dst = bgra.data() + std::size_t(y) * row;
      for (int x = 0; x < map.width; ++x, src += 4, dst += 4) {
        const std::uint8_t a = src[3];
        const std::uint8_t r = map.bgra ? src[2] : src[0], b = map.bgra ? src[0] : src[2];
        dst[0] = unpremultiply(b, a);
        dst[1] = unpremultiply(src[1], a);
        dst[2] = unpremultiply(r, a);
        dst[3] = a;
      }
    }
    if (!encode_bgra_image(bgra.data(), map.width, map.height, true, &encoded) || encoded.empty()) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  *png = std::move(encoded);
  return true;
}

bool photo_image_to_png(const PhotoImage& image, std::string* png) {
  if (!png || !image.usable()) return false;
  return encode_png_pixmap(SigPixmap{image.pixels.data(), image.width, image.height, std::size_t(image.width) * 4, false},
                           png);
}

gfx::ImagePtr photo_image_to_gfx(const PhotoImage& image) {
  if (!image.usable()) return nullptr;
  try {
    const std::size_t n = std::size_t(image.width) * std::size_t(image.height) * 4;
    // Copies only the bytes the size calls for; a usable record may hold more.
    std::vector<std::uint8_t> bgra(image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 0; i < n; i += 4) std::swap(bgra[i], bgra[i + 2]);
    return gfx::Image::from_premul_bgra(image.width, image.height, bgra.data(), std::size_t(image.width) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Both forms are premultiplied, so the bytes only change places. A stride above width x 4 is
// accepted and the padding at the end of each row is dropped.
bool photo_image_from_bgra(const std::uint8_t* bgra, int width, int height, std::size_t stride, PhotoImage* out) {
  if (!bgra || !out || width < 1 || height < 1 || stride < std::size_t(width) * 4) return false;
  try {
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(row * std::size_t(height));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* src = bgra + std::size_t(y) * stride;
      std::uint8_t* dst = pixels.data() + std::size_t(y) * row;
      for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      }
    }
    out->width = width;
    out->height = height;
    out->pixels = std::move(pixels);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace veloui
