// The device interface under gfx::Canvas, and the value types its calls carry.
//
// A device draws primitives with final geometry: every call gets its geometry in a user space
// and the matrix from that space to the device, plus the paint. The canvas validates before it
// calls (finite invertible matrices, a non-empty clip, finite colours), keeps save and layer
// calls balanced (each save() is matched by one restore(), each begin_layer() by one
// end_layer(), properly nested) and calls save() only before a clip. Devices: Cairo raster and
// PDF (surface.h, pdf_document.h), recording (picture.h), trace and bounds (trace.h).
// A device that reports failed() is switched off by its canvas.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/typeface.h"

namespace gfx {

enum class ClipOp : std::uint8_t { Intersect, Difference };

// A layer's pixels, handed to a layer's filter hook: premultiplied B,G,R,A rows, `stride`
// bytes apart; pixel (0, 0) sits at device position (origin_x, origin_y). The hook may change
// the pixels in place; it must not keep the pointer.
struct PixelView {
  std::uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;
  int origin_x = 0, origin_y = 0;
  // The layer's user space (the canvas matrix at save_layer) to the pixel space of
  // origin_x/origin_y, as the layer is drawn: a picture replayed under another matrix hands its
  // filters the matrix of the replay.
  Matrix matrix;
};
using LayerFilter = std::function<void(const PixelView&)>;

// A soft mask applied when its layer is restored. The mask content is a picture drawn with
// `matrix` after the canvas matrix of save_layer. Alpha masks take the content's alpha;
// luminosity masks fill `backdrop` first and take the luminance of the result with `weights`
// (PDF: 0.30, 0.59, 0.11; SVG masks pass Rec. 709's 0.2126, 0.7152, 0.0722). `transfer`,
// when it has 256 entries, maps each mask value. Outside the layer bounds nothing is drawn.
struct SoftMask {
  enum class Kind : std::uint8_t { Alpha, Luminosity };
  Kind kind = Kind::Alpha;
  PicturePtr content;
  Matrix matrix;
  Color4f backdrop{0, 0, 0, 0};
  std::array<float, 3> weights{0.30f, 0.59f, 0.11f};
  std::vector<std::uint8_t> transfer;
  bool operator==(const SoftMask&) const = default;
};

// What save_layer opens. `bounds` (user space of the current matrix; none: the clip) limits
// the layer. On restore the layer is filtered (`filter`, with room beyond the clip of
// `filter_margin` device pixels plus `filter_reach` user units mapped by the layer's matrix as
// it is drawn), masked, then composited with `alpha` and `blend`. A non-isolated
// layer starts from a copy of what lies below it and is blended back as a whole; a knockout
// layer composites each of its draws against the layer's initial content instead of
// what earlier draws left.
struct LayerSpec {
  bool has_bounds = false;
  Rect bounds;
  float alpha = 1;
  BlendMode blend = BlendMode::SrcOver;
  bool isolated = true;
  bool knockout = false;
  std::shared_ptr<const SoftMask> mask;
  LayerFilter filter;
  int filter_margin = 0;
  double filter_reach = 0;

  bool operator==(const LayerSpec& o) const {
    return has_bounds == o.has_bounds && bounds == o.bounds && alpha == o.alpha && blend == o.blend &&
           isolated == o.isolated && knockout == o.knockout && mask == o.mask &&
           bool(filter) == bool(o.filter) && filter_margin == o.filter_margin && filter_reach == o.filter_reach;
  }
};

// Coons patch: 12 boundary points clockwise from corner 0 (corner, control, control, corner,
// ...: corners are points 0, 3, 6, 9), colours of corners 0 to 3.
struct Patch {
  std::array<Point, 12> points{};
  std::array<Color4f, 4> colors{};
  bool operator==(const Patch&) const = default;
};

// Gouraud-shaded triangles (three positions and colours each) and Coons patches. Colours are
// interpolated across each piece and combined with the paint colour by `mode`: Modulate
// multiplies them (every channel), Dst takes the paint colour, anything else the piece colour.
struct Mesh {
  std::vector<Point> positions;
  std::vector<Color4f> colors;
  std::vector<Patch> patches;
  BlendMode mode = BlendMode::Modulate;
  bool operator==(const Mesh&) const = default;
  Rect bounds() const;
};

class Device {
 public:
  virtual ~Device() = default;

  virtual void save() {}
  virtual void restore() {}
  virtual void clip_path(const Path& path, const Matrix& m, ClipOp op, bool antialias) = 0;
  virtual void clip_rect(const Rect& r, const Matrix& m, ClipOp op, bool antialias);

  virtual void draw_path(const Path& path, const Matrix& m, const Paint& paint) = 0;
  // Fills the whole clip.
  virtual void draw_paint(const Matrix& m, const Paint& paint) = 0;
  // Maps src (image pixels) onto dst (user space).
  virtual void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m,
                          Sampling sampling, const Paint& paint) = 0;
  // The same, filling `cover` (user space, holding dst) with the image's edge pixels continued
  // past dst; a device that cannot fills dst alone.
  virtual void draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover,
                                   const Matrix& m, Sampling sampling, const Paint& paint) {
    (void)cover;
    draw_image(image, src, dst, m, sampling, paint);
  }
  virtual void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) = 0;
  virtual void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) = 0;

  // `device_bounds`: the layer's extent in device pixels as the canvas computed it (spec bounds
  // mapped and intersected with the clip); the device may cut it further.
  virtual void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& device_bounds) = 0;
  virtual void end_layer() = 0;

  // Devices that keep pictures whole (recording) take them here; false makes the canvas
  // replay the picture's calls instead.
  virtual bool draw_picture(const PicturePtr&, const Matrix&) { return false; }

  virtual bool failed() const { return false; }
};

}  // namespace gfx
