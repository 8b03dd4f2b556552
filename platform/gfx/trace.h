// Devices for tests and measurement: a trace device that prints each call as one line of
// text, and a bounds device that collects the device-space extent of what is drawn.
//
// Trace lines are stable for golden tests: numbers are rounded to 4 decimals and printed in the
// C locale; paths print as SVG-like commands (M L Q C Z); images as their size and format.
// Example: "fill-path rule=nonzero m=[1 0 0 1 0 0] path=M0 0 L10 0 L10 10 Z paint=..."
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace gfx {

class TraceDevice final : public Device {
 public:
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

  void save() override;
  void restore() override;
  void clip_path(const Path& path, const Matrix& m, ClipOp op, bool antialias) override;
  void draw_path(const Path& path, const Matrix& m, const Paint& paint) override;
  void draw_paint(const Matrix& m, const Paint& paint) override;
  void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling sampling,
                  const Paint& paint) override;
  void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) override;
  void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) override;
  void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& device_bounds) override;
  void end_layer() override;

 private:
  std::string text_;
};

// Union of the device-space bounds of every draw, limited by the clips in force (clip
// bounds are tracked as rectangles). Layers add nothing by themselves.
class BoundsDevice final : public Device {
 public:
  explicit BoundsDevice(IRect device_size);
  Rect bounds() const { return bounds_; }

  void save() override;
  void restore() override;
  void clip_path(const Path& path, const Matrix& m, ClipOp op, bool antialias) override;
  void draw_path(const Path& path, const Matrix& m, const Paint& paint) override;
  void draw_paint(const Matrix& m, const Paint& paint) override;
  void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling sampling,
                  const Paint& paint) override;
  void draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover, const Matrix& m,
                           Sampling sampling, const Paint& paint) override;
  void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) override;
  void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) override;
  void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& device_bounds) override;
  void end_layer() override;

 private:
  void add(const Rect& r);
  Rect bounds_;
  std::vector<Rect> clips_;
};

// Text of a number as the trace prints it (rounded to 4 decimals, no exponent, "-0" as "0").
std::string trace_number(double v);

}  // namespace gfx
