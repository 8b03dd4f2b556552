// Paint of the drawing layer: colour, blend mode, shaders.
//
// Colours are unpremultiplied RGBA floats in [0, 1], already in the output's RGB space (colour
// management happens before gfx). `Paint` is a value; a `Shader` is a heavy immutable
// resource shared as `ShaderPtr` (std::shared_ptr<const Shader>) and safe to use from several
// threads. Shader factories return null for unusable input (no colours, zero radius, a local
// matrix that cannot be inverted); a paint with a null shader paints its colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

class Image;
class Picture;
class Shader;
using ImagePtr = std::shared_ptr<const Image>;
using PicturePtr = std::shared_ptr<const Picture>;
using ShaderPtr = std::shared_ptr<const Shader>;

struct Color4f {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color4f&) const = default;
  bool is_finite() const;
  // Each channel clamped to [0, 1]; NaN becomes 0.
  Color4f clamped() const;
};

// Blend modes. The numbers are stable (they are stored by callers) and follow the order of the
// Porter-Duff set, then Plus and Modulate, then the PDF blend modes.
enum class BlendMode : std::int32_t {
  Clear = 0,
  Src = 1,
  Dst = 2,
  SrcOver = 3,
  DstOver = 4,
  SrcIn = 5,
  DstIn = 6,
  SrcOut = 7,
  DstOut = 8,
  SrcATop = 9,
  DstATop = 10,
  Xor = 11,
  Plus = 12,      // saturating add
  Modulate = 13,  // premultiplied source times destination, every channel
  Screen = 14,
  Overlay = 15,
  Darken = 16,
  Lighten = 17,
  ColorDodge = 18,
  ColorBurn = 19,
  HardLight = 20,
  SoftLight = 21,
  Difference = 22,
  Exclusion = 23,
  Multiply = 24,
  Hue = 25,
  Saturation = 26,
  Color = 27,
  Luminosity = 28,
};
inline constexpr int kBlendModeCount = 29;

// Stable lower-case name ("src-over", "multiply", "color-dodge", ...), used by the trace device.
std::string_view blend_mode_name(BlendMode m);
// A stored number back to a mode; out-of-range numbers give SrcOver.
BlendMode blend_mode_from_int(std::int32_t v);

enum class Sampling : std::uint8_t { Nearest, Linear, High };

// What a shader does outside its natural range. For gradients the start and the end are set
// separately (None or Pad); Repeat and Reflect apply to both ends when either end asks for them.
enum class Extend : std::uint8_t { None, Pad, Repeat, Reflect };

class Shader {
 public:
  enum class Kind : std::uint8_t { Linear, Radial, Sweep, Image, Picture };

  // Gradient colours with positions in [0, 1] (empty positions: evenly spaced). Positions are
  // clamped and made non-decreasing; non-finite ones drop their stop. Colours are interpolated
  // unpremultiplied.
  struct Stops {
    std::vector<Color4f> colors;
    std::vector<float> positions;
    bool operator==(const Stops&) const = default;
  };

  // From p0 (t = 0) to p1 (t = 1). Null when p0 == p1 with no extension, or no colours.
  static ShaderPtr linear(Point p0, Point p1, Stops stops, Extend start, Extend end,
                          const Matrix& local = Matrix{});
  // Two-point radial (circles (c0, r0) to (c1, r1), the PDF / Cairo model). Negative radii
  // become 0; null when both are 0 or there are no colours.
  static ShaderPtr radial(Point c0, double r0, Point c1, double r1, Stops stops, Extend start,
                          Extend end, const Matrix& local = Matrix{});
  // Sweep around `center` from start to end angle, degrees, measured from +x towards +y.
  // An end not greater than the start becomes start + 360.
  static ShaderPtr sweep(Point center, double start_deg, double end_deg, Stops stops, Extend start,
                         Extend end, const Matrix& local = Matrix{});
  // The image's pixel grid mapped by `local` (pixel (0, 0) at the origin, one unit a pixel).
  // Cairo extends both axes alike: the Cairo devices use `x` for both.
  static ShaderPtr image(ImagePtr image, Extend x, Extend y, Sampling sampling,
                         const Matrix& local = Matrix{});
  // The picture's `tile` rectangle repeated (or padded) across the plane, mapped by `local`.
  static ShaderPtr picture(PicturePtr picture, const Rect& tile, Extend x, Extend y,
                           Sampling sampling, const Matrix& local = Matrix{});

  // A copy whose local matrix is local * this->local (m applied after the shader's own).
  ShaderPtr with_local_matrix(const Matrix& m) const;
  // A copy composited source-over an opaque or translucent background colour that fills the
  // whole plane (a shading's /Background).
  ShaderPtr with_background(Color4f background) const;

  Kind kind() const { return kind_; }
  const Matrix& local() const { return local_; }
  const Stops& stops() const { return stops_; }
  Extend extend_start() const { return ext0_; }
  Extend extend_end() const { return ext1_; }
  // Linear: p0, p1. Radial: c0, c1 with r0, r1. Sweep: p0 centre, r0/r1 start/end degrees.
  Point p0() const { return p0_; }
  Point p1() const { return p1_; }
  double r0() const { return r0_; }
  double r1() const { return r1_; }
  const ImagePtr& image_ref() const { return image_; }
  const PicturePtr& picture_ref() const { return picture_; }
  const Rect& tile() const { return tile_; }
  Sampling sampling() const { return sampling_; }
  bool has_background() const { return has_bg_; }
  Color4f background() const { return bg_; }
  // Colour at parameter t of a gradient (extension applied; transparent where None cuts it).
  Color4f color_at(double t) const;

  bool operator==(const Shader&) const;

 private:
  Shader() = default;
  Kind kind_ = Kind::Linear;
  Point p0_, p1_;
  double r0_ = 0, r1_ = 0;
  Stops stops_;
  Extend ext0_ = Extend::Pad, ext1_ = Extend::Pad;
  Matrix local_;
  ImagePtr image_;
  PicturePtr picture_;
  Rect tile_;
  Sampling sampling_ = Sampling::Linear;
  bool has_bg_ = false;
  Color4f bg_;
};

enum class PaintStyle : std::uint8_t { Fill, Stroke };

// How to paint. The effective opacity is color.a * alpha; with a shader, color's RGB is
// ignored and the opacity scales the shader's colours. Non-finite colour or alpha makes the
// draw a no-op; alpha is clamped to [0, 1].
struct Paint {
  Color4f color{0, 0, 0, 1};
  float alpha = 1;
  BlendMode blend = BlendMode::SrcOver;
  bool antialias = true;
  ShaderPtr shader;
  PaintStyle style = PaintStyle::Fill;
  Stroke stroke;  // used when style is Stroke

  bool operator==(const Paint&) const = default;
  static Paint fill(Color4f c) { Paint p; p.color = c; return p; }
  static Paint stroked(Color4f c, double width) {
    Paint p;
    p.color = c;
    p.style = PaintStyle::Stroke;
    p.stroke.width = width;
    return p;
  }
  float opacity() const;
};

}  // namespace gfx
