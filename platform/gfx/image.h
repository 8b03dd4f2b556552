// Immutable raster images, shared as `ImagePtr` (std::shared_ptr<const Image>).
//
// An image is either colour (made from unpremultiplied RGBA bytes, R,G,B,A in memory) or an
// 8-bit alpha stencil (A8), which draws with the paint's colour. Pixels are converted once at
// construction into the layout the rasteriser reads (premultiplied B,G,R,A, Cairo ARGB32),
// so an image is safe to draw from several threads at once. Only those pixels are kept: a
// translucent image reads back its straight colours divided out of them again, which is exact
// where alpha is 255 and within rounding elsewhere (a fully transparent pixel reads as 0, 0, 0,
// 0). Whoever needs a source's exact straight samples decodes the source again. An opaque grey
// image (a scan) may instead keep one byte a pixel, a quarter of the bytes; the rasteriser
// expands the part it draws when it draws it. Images wider or taller than 32767 pixels are
// accepted up to the pixel budget and drawn from a downsampled copy.
// Factories return null (with a reason in *error when given) for zero or negative sizes,
// a short stride, or more than limits::kMaxSurfacePixels pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
 public:
  enum class Format : std::uint8_t { Rgba, A8 };

  // `rgba` holds height rows of width*4 bytes each, `stride` bytes apart.
  static ImagePtr from_rgba(int width, int height, const std::uint8_t* rgba, std::size_t stride,
                            std::string* error = nullptr);
  // Like from_rgba over tight rows (width*4 bytes), taking the bytes over: an opaque image is
  // converted in place, so a large decoded image is not held twice. `rgba` is left empty.
  static ImagePtr adopt_rgba(int width, int height, std::vector<std::uint8_t>&& rgba, std::string* error = nullptr);
  // Like adopt_rgba, for opaque pixels decoded from `jpeg`, the JPEG file itself: PDF output
  // embeds that file as it is instead of the pixels when Cairo can (baseline or progressive,
  // 8 bits, grey or three components, the same size); otherwise the file is not kept.
  static ImagePtr adopt_rgba_from_jpeg(int width, int height, std::vector<std::uint8_t>&& rgba,
                                       std::shared_ptr<const std::string> jpeg, std::string* error = nullptr);
  // Opaque grey pixels, height tight rows of width bytes, taken over and kept one byte a
  // pixel (is_grey). `grey` is left empty.
  static ImagePtr adopt_grey(int width, int height, std::vector<std::uint8_t>&& grey, std::string* error = nullptr);
  // `alpha` holds height rows of width bytes each, `stride` bytes apart.
  static ImagePtr from_a8(int width, int height, const std::uint8_t* alpha, std::size_t stride,
                          std::string* error = nullptr);
  // From premultiplied B,G,R,A rows (a raster surface's own layout).
  static ImagePtr from_premul_bgra(int width, int height, const std::uint8_t* bgra, std::size_t stride,
                                   std::string* error = nullptr);
  // Like from_premul_bgra over Cairo's rows for `width`, taking the bytes over instead of
  // copying them (a raster surface's own pixels when it is done). `bgra` is left empty.
  static ImagePtr adopt_premul_bgra(int width, int height, std::vector<std::uint8_t>&& bgra,
                                    std::string* error = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  Format format() const { return format_; }
  bool is_alpha_only() const { return format_ == Format::A8; }
  bool is_opaque() const { return opaque_; }
  // A colour image held as one grey byte a pixel: draw_pixels() then gives grey rows.
  bool is_grey() const { return grey_; }
  // Bytes of its pixels as drawn: one a pixel for A8 and grey images, four for others.
  std::size_t pixel_bytes() const {
    return std::size_t(width_) * std::size_t(height_) * (format_ == Format::A8 || grey_ ? 1 : 4);
  }
  // Bytes the image holds in memory: its pixels, a downsampled stand-in and a kept JPEG file,
  // with the object itself.
  std::size_t held_bytes() const {
    return sizeof(Image) + pixels_.capacity() + small_.capacity() + (jpeg_ ? jpeg_->capacity() : 0);
  }
  // The JPEG file PDF output embeds for this image; null when it has none.
  const std::string* jpeg_source() const { return jpeg_.get(); }
  const std::shared_ptr<const std::string>& jpeg_source_handle() const { return jpeg_; }

  // Unpremultiplied RGBA rows of width*4 bytes (an A8 image reads as black with its alpha),
  // made from the premultiplied pixels (see above).
  std::vector<std::uint8_t> read_rgba() const;
  // One byte of alpha per pixel, rows of width bytes.
  std::vector<std::uint8_t> read_alpha() const;

  // -- For the rasteriser: pixels in Cairo's layout (ARGB32 or A8; grey bytes for is_grey), possibly a downsampled
  // stand-in for oversized images (draw_width/height then differ from width/height).
  const std::uint8_t* draw_pixels() const { return draw_w_ == width_ && draw_h_ == height_ ? pixels_.data() : small_.data(); }
  int draw_width() const { return draw_w_; }
  int draw_height() const { return draw_h_; }
  int draw_stride() const { return draw_stride_; }

 private:
  Image() = default;
  // Sized, zeroed pixels in Cairo's layout for the format.
  static std::shared_ptr<Image> blank(int w, int h, Format format);
  static ImagePtr finish(std::shared_ptr<Image> img);
  // Premultiplied rows into img's sized pixels (which `bgra` may be), channels above alpha
  // repaired; and the opacity.
  static void premul_finish(const std::shared_ptr<Image>& img, const std::uint8_t* bgra, std::size_t stride);
  int width_ = 0, height_ = 0;
  Format format_ = Format::Rgba;
  bool opaque_ = true;
  bool grey_ = false;
  int stride_ = 0;                      // of pixels_
  std::vector<std::uint8_t> pixels_;    // ARGB32 premultiplied or A8, Cairo strides
  std::vector<std::uint8_t> small_;     // downsampled stand-in of an oversized image
  std::shared_ptr<const std::string> jpeg_;  // see adopt_rgba_from_jpeg
  int draw_w_ = 0, draw_h_ = 0, draw_stride_ = 0;
};

}  // namespace gfx
