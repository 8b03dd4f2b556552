/*
 * Makes Cairo ARGB32 images, puts a device and a canvas over each, and gives the pixels back as
 * raw rows, RGBA bytes, images or encoded files. Each factory checks the size, gets a Cairo
 * surface over Cairo's own, a vector's or the caller's memory, and hands it to adopt, which keeps
 * or destroys it. Drawing runs from canvas through device to surface, and reads flush through
 * pixels() first. Teardown goes canvas, device, surface, as each was built on the next.
 */
#include "platform/gfx/surface.h"

#include <cairo.h>

#include <cstring>
#include <new>

#include "platform/gfx/cairo_device.h"
#include "platform/gfx/limits.h"

namespace gfx {

namespace {
bool size_ok(int w, int h, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (w <= 0 || h <= 0) return fail("surface size is not positive");
  if (w > limits::kMaxSurfaceSide || h > limits::kMaxSurfaceSide) return fail("surface side exceeds 32767 pixels");
  if (std::int64_t(w) * h > limits::kMaxSurfacePixels) return fail("surface exceeds the pixel budget");
  return true;
}
}  // namespace

std::unique_ptr<RasterSurface> RasterSurface::adopt(cairo_surface_t* s, int width, int height, const char* failure,
                                                    std::string* error) {
  // Cairo reports failure through an error surface, not a null pointer, so the status is the test.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    if (error) *error = failure;
    return nullptr;
  }
  auto r = std::unique_ptr<RasterSurface>(new RasterSurface());
  // From here the destructor releases the surface, even if making the device or canvas throws.
  r->surface_ = s;
  r->width_ = width;
  r->height_ = height;
  const IRect rect{0, 0, width, height};
  r->device_ = std::make_unique<detail::CairoDevice>(s, detail::CairoDevice::Target::Raster, rect);
  r->canvas_ = std::make_unique<Canvas>(r->device_.get(), rect);
  return r;
}

std::unique_ptr<RasterSurface> RasterSurface::make(int width, int height, std::string* error) {
  if (!size_ok(width, height, error)) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return adopt(s, width, height, "out of memory for the surface", error);
}

std::unique_ptr<RasterSurface> RasterSurface::make_white(int width, int height, std::string* error) {
  if (!size_ok(width, height, error)) return nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  // Widened before the product: in int it would overflow at 2^31 bytes, about 537 million pixels.
  const std::size_t bytes = std::size_t(stride) * std::size_t(height);
  std::vector<std::uint8_t> pixels;
  try {
    pixels.assign(bytes, 0xFF);  // premultiplied opaque white
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory for the surface";
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
  auto r = adopt(s, width, height, "out of memory for the surface", error);
  // A vector move hands over the same heap block, so the pointer Cairo was given stays valid.
  if (r) r->owned_ = std::move(pixels);
  return r;
}

std::unique_ptr<RasterSurface> RasterSurface::wrap(std::uint8_t* pixels, int width, int height, int stride,
                                                   std::string* error) {
  if (!size_ok(width, height, error)) return nullptr;
  // A negative stride fails here too, so bottom-up buffers are refused; width * 4 fits in int
  // since size_ok has bounded the width.
  if (!pixels || stride < width * 4 || stride % 4 != 0) {
    if (error) *error = "bad pixel buffer";
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
  return adopt(s, width, height, "Cairo refused the pixel buffer", error);
}

// Both drawing objects go before the surface they use. owned_ is freed after this body, once Cairo
// has let go of it; surface_ is null here after into_image has taken the pixels.
RasterSurface::~RasterSurface() {
  canvas_.reset();
  device_.reset();
  if (surface_) {
    cairo_surface_flush(surface_);
    cairo_surface_destroy(surface_);
  }
}

int RasterSurface::stride() const { return cairo_image_surface_get_stride(surface_); }

const std::uint8_t* RasterSurface::pixels() {
  cairo_surface_flush(device_->base_surface());
  return cairo_image_surface_get_data(surface_);
}

std::uint32_t RasterSurface::rgba_at(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::uint8_t* p = pixels() + std::size_t(y) * stride();
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(p)[x];
  const std::uint32_t a = v >> 24;
  // Half of alpha is added to round to nearest: c = 64, a = 128 gives (16320 + 64) / 128 = 128.
  // The cap covers a channel above its alpha, which a wrapped buffer can hold.
  auto un = [&](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
  return (un((v >> 16) & 255) << 24) | (un((v >> 8) & 255) << 16) | (un(v & 255) << 8) | a;
}

std::vector<std::uint8_t> RasterSurface::read_rgba() {
  std::vector<std::uint8_t> out(std::size_t(width_) * height_ * 4);
  const std::uint8_t* const base = pixels();  // flushed once, not once a pixel
  const int row_bytes = stride();
  for (int y = 0; y < height_; ++y) {
    // Cairo stores ARGB32 as native-endian words, so the shifts find the channels on any byte
    // order. Source rows are stride apart, output rows width * 4.
    const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * row_bytes);
    std::uint8_t* d = &out[std::size_t(y) * width_ * 4];
    for (int x = 0; x < width_; ++x, d += 4) {
      const std::uint32_t v = row[x], a = v >> 24;
      auto un = [a](std::uint32_t c) { return std::uint8_t(a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a)); };
      d[0] = un((v >> 16) & 255);
      d[1] = un((v >> 8) & 255);
      d[2] = un(v & 255);
      d[3] = std::uint8_t(a);
    }
  }
  return out;
}

ImagePtr RasterSurface::snapshot() { return Image::from_premul_bgra(width_, height_, pixels(), stride()); }

ImagePtr RasterSurface::into_image(std::unique_ptr<RasterSurface> surface) {
  if (!surface) return nullptr;
  if (surface->owned_.empty()) return surface->snapshot();
  // Cairo lets go of the pixels before the image takes them.
  const int width = surface->width_, height = surface->height_;
  // Flushed while the device is still there, as pixels() goes through it.
  surface->pixels();
  surface->canvas_.reset();
  surface->device_.reset();
  cairo_surface_destroy(surface->surface_);
  // Keeps the destructor from destroying it a second time.
  surface->surface_ = nullptr;
  return Image::adopt_premul_bgra(width, height, std::move(surface->owned_));
}

int RasterSurface::layers_over_budget() const { return device_->layers_over_budget(); }

void RasterSurface::set_layer_budget(std::int64_t pixels) { device_->set_layer_budget(pixels); }

bool RasterSurface::cairo_ok() const {
  return cairo_surface_status(device_->base_surface()) == CAIRO_STATUS_SUCCESS &&
         cairo_status(device_->context()) == CAIRO_STATUS_SUCCESS && !device_->failed();
}

int RasterSurface::recoveries() const { return device_->recoveries(); }

bool encode_png(RasterSurface& s, std::string* out, std::string* error, PngEffort effort) {
  return encode_png(s.pixels(), s.width(), s.height(), s.stride(), out, error, effort);
}

// The background keeps its default, so transparent areas come out white.
bool encode_jpeg(RasterSurface& s, int quality, std::string* out, std::string* error) {
  return encode_jpeg(s.pixels(), s.width(), s.height(), s.stride(), quality, out, error);
}

}  // namespace gfx
