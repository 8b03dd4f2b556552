// Raster surfaces: a canvas over a Cairo ARGB32 image (premultiplied B,G,R,A in memory).
//
// `RasterSurface` owns its pixels (or wraps a caller's buffer, which must outlive it), its
// device and its canvas. Sizes are checked: zero, negative, wider or taller than 32767 or above
// limits::kMaxSurfacePixels gives null with a reason. Not thread-safe; one thread draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

namespace detail {
class CairoDevice;
}

class RasterSurface {
 public:
  // A transparent surface of width x height pixels.
  static std::unique_ptr<RasterSurface> make(int width, int height, std::string* error = nullptr);
  // An opaque white surface, its memory written once (a page's start; `make` then a white
  // clear writes every pixel twice).
  static std::unique_ptr<RasterSurface> make_white(int width, int height, std::string* error = nullptr);
  // Draws into `pixels` (premultiplied B,G,R,A rows, `stride` bytes apart, stride >= 4 * width
  // and a multiple of 4), which the caller keeps alive.
  static std::unique_ptr<RasterSurface> wrap(std::uint8_t* pixels, int width, int height, int stride,
                                             std::string* error = nullptr);
  ~RasterSurface();

  Canvas& canvas() { return *canvas_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const;
  // Pixels after flushing pending drawing.
  const std::uint8_t* pixels();
  // A pixel as unpremultiplied R, G, B, A bytes (0 outside the surface).
  std::uint32_t rgba_at(int x, int y);
  // Unpremultiplied RGBA rows of width * 4 bytes.
  std::vector<std::uint8_t> read_rgba();
  // An immutable image of the current pixels.
  ImagePtr snapshot();
  // The surface's image when it is done: a white surface's pixels become the image's without a
  // copy (another's are copied, as snapshot). Null for a null surface.
  static ImagePtr into_image(std::unique_ptr<RasterSurface> surface);
  // Layers dropped for the pixel budget so far.
  int layers_over_budget() const;
  // Lowers the pixel budget for this surface's layers (thumbnails, tests); never raises it.
  void set_layer_budget(std::int64_t pixels);
  // True while Cairo reports no error on the surface or its drawing context.
  bool cairo_ok() const;
  // Times a Cairo error was recovered from (the failed call was dropped, drawing went on).
  int recoveries() const;

 private:
  RasterSurface() = default;
  // Takes `s` (destroyed, with `failure` as the error, when Cairo reports it unusable).
  static std::unique_ptr<RasterSurface> adopt(cairo_surface_t* s, int width, int height, const char* failure,
                                              std::string* error);
  cairo_surface_t* surface_ = nullptr;
  std::vector<std::uint8_t> owned_;  // pixels of make_white
  std::unique_ptr<detail::CairoDevice> device_;
  std::unique_ptr<Canvas> canvas_;
  int width_ = 0, height_ = 0;
};

// PNG of premultiplied B,G,R,A rows: 8-bit RGB when every pixel is opaque, else 8-bit RGBA,
// unpremultiplied. Opaque pictures are deflated at zlib level 6 (Small, for files that are kept)
// or 1 (Quick, for pictures decoded at once and never kept, such as thumbnails: several times
// faster, the files somewhat larger); the pixels are the same.
enum class PngEffort { Small, Quick };
bool encode_png(const std::uint8_t* bgra, int width, int height, int stride, std::string* out,
                std::string* error = nullptr, PngEffort effort = PngEffort::Small);
// Baseline JPEG, quality 1 to 100; pixels are composited on `background` (opaque) first.
bool encode_jpeg(const std::uint8_t* bgra, int width, int height, int stride, int quality, std::string* out,
                 std::string* error = nullptr, std::uint32_t background_rgb = 0xFFFFFF);
bool encode_png(RasterSurface& surface, std::string* out, std::string* error = nullptr,
                PngEffort effort = PngEffort::Small);
bool encode_jpeg(RasterSurface& surface, int quality, std::string* out, std::string* error = nullptr);

}  // namespace gfx
