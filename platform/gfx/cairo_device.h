// Internal: the Cairo devices behind RasterSurface and PdfDocument.
//
// Raster: an ARGB32 image surface (premultiplied B,G,R,A). Layers are image surfaces of their
// own, so filters, knockout, Modulate and soft masks work on pixels. PDF: layers become Cairo
// groups; what PDF cannot express (knockout, filters, masks, Modulate, non-isolated groups)
// is drawn by a raster device at limits::kPdfRasterDpi and placed as an image.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/limits.h"

namespace gfx::detail {

class CairoDevice final : public Device {
 public:
  enum class Target { Raster, Pdf };

  // `surface` is referenced (not adopted). `rect`: the device pixels the surface covers
  // (pixel (0, 0) of the surface is device (rect.x0, rect.y0)). `pre` maps canvas device
  // space to this device's pixels (identity except for the PDF device's raster stand-ins).
  CairoDevice(cairo_surface_t* surface, Target target, IRect rect, Matrix pre = Matrix{});
  ~CairoDevice() override;

  void save() override;
  void restore() override;
  void clip_path(const Path& path, const Matrix& m, ClipOp op, bool antialias) override;
  void draw_path(const Path& path, const Matrix& m, const Paint& paint) override;
  void draw_paint(const Matrix& m, const Paint& paint) override;
  void draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover, const Matrix& m,
                           Sampling sampling, const Paint& paint) override;
  void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling sampling,
                  const Paint& paint) override;
  void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) override;
  void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) override;
  void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& device_bounds) override;
  void end_layer() override;
  bool failed() const override { return failed_; }

  // Layers dropped for the pixel budget since construction (diagnostics and tests).
  int layers_over_budget() const { return over_budget_; }
  // Cairo contexts rebuilt after an error since construction.
  int recoveries() const { return recovered_; }
  // Lowers the pixel budget of layers and scratch buffers (never above the default).
  void set_layer_budget(std::int64_t pixels) { layer_budget_ = std::clamp<std::int64_t>(pixels, 0, limits::kMaxLayerPixels); }
  cairo_t* context() const;
  // The surface drawn into at the bottom of the layer stack (replaced after a surface error).
  cairo_surface_t* base_surface() const;

  struct Prim;
  struct Layer;
  struct ClipEntry;
  struct Fallback;

 private:
  bool draw_pdf_text(const GlyphRun& run, const Matrix& m, const Paint& paint);
  bool draw_cached_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint);
  // The image mapped from src onto dst, filling `cover` (dst itself, or more past its edges).
  void fill_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover, const Matrix& m,
                  Sampling sampling, const Paint& paint);
  bool clip_is_pixel_rect(const Layer& l, IRect* out) const;
  bool clips_hold(const Layer& l, const IRect& area) const;
  void draw_prim(const Prim& prim, const Matrix& m, const Paint& paint, cairo_pattern_t* source, double alpha);
  bool draw_special(Layer& l, const IRect& area, const Prim& prim, const Matrix& m, cairo_pattern_t* source,
                    double alpha, BlendMode op);
  bool draw_triangle_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint,
                          const std::function<Color4f(const Color4f&)>& combine);
  cairo_pattern_t* make_source(const Paint& paint, const Matrix& m, const IRect& area, double* alpha);
  IRect clip_area(Layer& l) const;
  void apply_clip(cairo_t* cr, const ClipEntry& c, bool approximate = false) const;
  bool has_deferred_clip() const;
  static bool knockout_backdrop(const Layer& l);
  cairo_surface_t* shape_of(Layer& l, const std::uint8_t* mask) const;
  void composite_over_knockout(Layer& l, Layer& parent, const std::uint8_t* mask, double alpha);
  void check(Layer& l);
  bool rebuild(Layer& l);
  void end_fallback();
  void composite_layer(Layer& child, Layer& parent);
  bool build_mask(const Layer& l, std::vector<std::uint8_t>* out) const;

  Target target_;
  IRect rect_;
  Matrix pre_;
  std::vector<std::unique_ptr<Layer>> layers_;
  std::vector<ClipEntry> clips_;
  std::vector<std::size_t> save_marks_;
  std::unique_ptr<Fallback> fallback_;
  std::int64_t layer_pixels_ = 0;
  std::int64_t layer_budget_ = limits::kMaxLayerPixels;
  int over_budget_ = 0;
  int recovered_ = 0;
  std::vector<cairo_surface_t*> graveyard_;  // failed surfaces whose pixels are still in use
  bool failed_ = false;
  Rect shape_bounds_;  // device bounds of the draw whose source is being made (unclipped)
};

}  // namespace gfx::detail
