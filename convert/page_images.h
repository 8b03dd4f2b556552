// Finishing rendered page pictures for export: JPEG on white with its resolution, TIFF, and the
// comparison of two renders of a page. (The resolution chunk of a PNG page is
// document/png_resolution.h's set_png_resolution.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {
class RasterSurface;
}  // namespace gfx

namespace velo {

struct RgbaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows of width x 4 bytes: red, green, blue, alpha
};

// Decodes image bytes to RGBA, alpha premultiplied or not. False for empty or undecodable bytes
// and for a raster of 64,000,000 pixels or more.
bool decode_image_rgba(const std::string& bytes, bool premultiplied, RgbaImage& image);

// The picture composited over white as JPEG at `quality` (0 to 1; 4:2:0, no metadata), with
// `dpi` (1 to 65535) as its JFIF density; empty when it cannot be decoded or encoded.
std::string flatten_png_to_jpeg(const std::string& png, double quality, std::int32_t dpi);
std::string flatten_rgba_to_jpeg(const RgbaImage& image, double quality, std::int32_t dpi);

// The picture as TIFF at `dpi` (72 when not above 0); empty on failure.
std::string png_to_tiff(const std::string& png, double dpi);
std::string rgba_to_tiff(const RgbaImage& image, double dpi);

// A drawn page's pixels as a PNG of them decodes (unpremultiplied), without the PNG: a page
// exported as TIFF or JPEG spent most of its time compressing and inflating it. False for a
// raster decode_image_rgba would refuse.
bool surface_rgba(gfx::RasterSurface& surface, RgbaImage& image);

// Mean absolute difference per colour channel (0 to 255) and the share of pixels whose largest
// channel difference exceeds 32. False, writing nothing, when either does not decode or their
// sizes differ.
bool compare_page_images(const std::string& png_a, const std::string& png_b, double* mad, double* share);

}  // namespace velo
