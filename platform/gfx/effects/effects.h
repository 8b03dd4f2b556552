// Image effect kernels: the filter primitives of SVG and the program's own image effects, each
// a function over 8-bit premultiplied B,G,R,A pixel buffers of one size (the working grid of one
// filter run). They know nothing of scenes or SVG text: the caller converts its parameters into
// grid pixels first and says which rectangle of the grid each result covers ("crop"); pixels
// outside a crop are transparent, and pixels beyond the grid's edge count as transparent.
//
// Every kernel's cost is bounded by the grid's size alone (blur cost does not grow with the
// deviation, morphology not with the radius); callers bound the grid. Pure functions, no shared
// state beyond tables built once: any thread may run them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx::effects {

// One working buffer: width x height premultiplied B,G,R,A pixels, rows of width * 4 bytes.
struct Buffer {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;

  Buffer() = default;
  Buffer(int w, int h) : width(w), height(h), px(std::size_t(w) * std::size_t(h) * 4, 0) {}
  std::uint8_t* at(int x, int y) { return px.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
  const std::uint8_t* at(int x, int y) const {
    return px.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
  }
  IRect rect() const { return IRect{0, 0, width, height}; }
};

// A colour as straight (not premultiplied) R, G, B, A bytes.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Clears everything outside `crop` (clamped to the buffer).
void crop_to(Buffer& buf, const IRect& crop);

// -- Colour spaces: sRGB <-> linear light, by table, on unpremultiplied values.
void srgb_to_linear(Buffer& buf);
void linear_to_srgb(Buffer& buf);

// -- Primitives. `out` has the size of the inputs and is overwritten.

// Gaussian blur with deviations in pixels (0 on an axis: no blur there; both 0: a copy):
// three box blurs from a deviation of 2 up, a sampled Gaussian below. Cost O(pixels) whatever
// the deviation; a deviation beyond the grid acts as the grid's size.
void gaussian_blur(const Buffer& in, Buffer& out, double sx, double sy, const IRect& crop);
// Moved by whole pixels (rounded to nearest).
void offset(const Buffer& in, Buffer& out, double dx, double dy, const IRect& crop);
void flood(Buffer& out, Rgba8 colour, const IRect& crop);
// 4x5 row-major matrix on unpremultiplied R, G, B, A in 0..1 (fifth column: offsets).
void color_matrix(const Buffer& in, Buffer& out, const std::array<float, 20>& m, const IRect& crop);
// Per-channel tables (256 entries, or empty for a channel left as it is), applied to
// unpremultiplied R, G, B, A.
void component_transfer(const Buffer& in, Buffer& out, const std::array<std::vector<std::uint8_t>, 4>& rgba_tables,
                        const IRect& crop);
// k1 i1 i2 + k2 i1 + k3 i2 + k4 on premultiplied values in 0..1, clamped, colour at most alpha.
void arithmetic(const Buffer& in1, const Buffer& in2, Buffer& out, double k1, double k2, double k3, double k4,
                const IRect& crop);
enum class Composite : std::uint8_t { Over, In, Out, Atop, Xor };
// `src` composited onto `dst` by the Porter-Duff operator.
void composite(const Buffer& src, const Buffer& dst, Buffer& out, Composite op, const IRect& crop);
// Each of `inputs` composited over the ones before it.
void merge(const std::vector<const Buffer*>& inputs, Buffer& out, const IRect& crop);
// The `tile` rectangle of `in` repeated across the grid.
void tile(const Buffer& in, const IRect& tile, Buffer& out, const IRect& crop);

enum class EdgeMode : std::uint8_t { Duplicate, Wrap, None };
struct Convolution {
  int order_x = 3, order_y = 3;
  std::vector<double> kernel;  // order_x * order_y values as written (row by row, not reversed)
  double divisor = 1;          // not 0
  double bias = 0;             // in 0..1 units
  int target_x = 1, target_y = 1;
  EdgeMode edge = EdgeMode::Duplicate;
  bool preserve_alpha = false;
};
// False (out untouched) when the kernel does not fit its order, its target lies outside it, or
// it is too large for the working memory of one row of the crop (millions of values).
bool convolve(const Buffer& in, Buffer& out, const Convolution& c, const IRect& crop);

// Dilation (maximum) or erosion (minimum) over the rectangle of radii rx, ry pixels around each
// pixel, per channel. Radii beyond the grid act as the grid's size.
void morphology(const Buffer& in, Buffer& out, int rx, int ry, bool dilate, const IRect& crop);

// Channel selectors: 0 R, 1 G, 2 B, 3 A.
// P'(x, y) = P(x + sx (X(x, y) - 0.5), y + sy (Y(x, y) - 0.5)), X and Y the selected channels
// of `map` (unpremultiplied), read by nearest pixel.
void displacement_map(const Buffer& in, const Buffer& map, Buffer& out, double sx, double sy, int x_channel,
                      int y_channel, const IRect& crop);

// Lights in grid pixels (z scaled like x and y).
struct Light {
  enum class Kind : std::uint8_t { Distant, Point, Spot };
  Kind kind = Kind::Distant;
  double azimuth = 0, elevation = 0;  // degrees (distant)
  double x = 0, y = 0, z = 0;         // position (point, spot)
  double at_x = 0, at_y = 0, at_z = 0;  // spot target
  double spot_exponent = 1;
  double cone_degrees = 180;  // limiting cone (spot); 180 or more: none
};
struct Lighting {
  bool specular = false;
  double surface_scale = 1;
  double constant = 1;  // diffuseConstant or specularConstant
  double exponent = 1;  // specularExponent
  Rgba8 colour{255, 255, 255, 255};
  Light light;
};
// The surface is the input's alpha; normals by the Sobel kernels of SVG 1.1.
void lighting(const Buffer& in, Buffer& out, const Lighting& l, const IRect& crop);

// SVG 1.1 reference turbulence (fractal noise or turbulence). `to_user` maps a pixel centre
// (x + 0.5, y + 0.5) of the grid to the filter's user space, where frequencies and the stitch
// tile live. Octaves are capped at 24 (more add nothing at 8 bits).
struct Turbulence {
  double base_x = 0, base_y = 0;
  int octaves = 1;
  double seed = 0;
  bool fractal = false;
  bool stitch = false;
  double tile_x = 0, tile_y = 0, tile_w = 0, tile_h = 0;  // user space
};
void turbulence(Buffer& out, const Turbulence& t, const Matrix& to_user, const IRect& crop);

// -- The program's own effects, on each pixel's colour with the pixel centre's position p in
// the user space that `to_user` maps to (so patterns keep their place under any zoom).
void duotone(Buffer& buf, Rgba8 shadow, Rgba8 highlight);
void grain(Buffer& buf, double amount, double seed, const Matrix& to_user);
void halftone(Buffer& buf, double cell, double angle_degrees, Rgba8 ink, const Matrix& to_user);

}  // namespace gfx::effects
