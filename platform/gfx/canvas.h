// gfx::Canvas: the drawing entry of every part of the program that draws.
//
// A canvas keeps the save, layer, matrix and clip stacks itself, behind public non-virtual
// methods, and draws through a Device (not owned; it must outlive the canvas). A canvas made
// without a device (Canvas::null) only tracks state. Coordinates: user space maps to device
// pixels (y down) by the current matrix.
//
// Bad input never reaches the device: a non-finite or singular matrix draws nothing for that
// call (and a clip under it empties the clip); an unbalanced restore is refused; saves beyond
// limits::kMaxSaveRecords are counted but share the top record. When the device reports a
// failure the canvas switches it off and later calls draw nothing. Not thread-safe.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/device.h"

namespace gfx {

class Canvas {
 public:
  // `device_size` is the device's pixel extent: the initial clip.
  Canvas(Device* device, IRect device_size);
  // A canvas that tracks matrix, clip and saves and draws nothing.
  static std::unique_ptr<Canvas> null(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // -- Save stack. Counts start at 1; save() returns the count before it.
  int save();
  int save_layer(const LayerSpec& spec);
  int save_layer_alpha(float alpha, const Rect* bounds = nullptr);
  // False (nothing done) at count 1.
  bool restore();
  // Restores until the count is max(count, 1); closes open layers on the way.
  void restore_to_count(int count);
  int save_count() const;

  // -- Matrix.
  void set_matrix(const Matrix& m);
  // current = current * m (m applies first).
  void concat(const Matrix& m);
  void translate(double dx, double dy) { concat(Matrix::translate(dx, dy)); }
  void scale(double sx, double sy) { concat(Matrix::scale(sx, sy)); }
  const Matrix& matrix() const;

  // -- Clip (by the path's own fill rule).
  void clip_path(const Path& path, ClipOp op = ClipOp::Intersect, bool antialias = true);
  void clip_rect(const Rect& r, ClipOp op = ClipOp::Intersect, bool antialias = false);
  void clip_glyphs(const GlyphRun& run);
  // Device pixels that can still change (rounded out); empty when the clip is empty.
  IRect device_clip_bounds() const;
  // Same in user space of the current matrix (bounding box).
  Rect local_clip_bounds() const;
  bool is_clip_empty() const;
  // True when the clip is exactly an axis-aligned device rectangle.
  bool is_clip_rect() const;

  // -- Drawing.
  void draw_path(const Path& path, const Paint& paint);
  void draw_rect(const Rect& r, const Paint& paint);
  void draw_oval(const Rect& r, const Paint& paint);
  void draw_paint(const Paint& paint);
  void clear(Color4f color);
  void draw_image_rect(const ImagePtr& image, const Rect& src, const Rect& dst, Sampling sampling,
                       const Paint* paint = nullptr);
  void draw_image_rect(const ImagePtr& image, const Rect& dst, Sampling sampling, const Paint* paint = nullptr);
  // Maps src onto dst as draw_image_rect does and fills `cover` (which holds dst) with the
  // image's edge pixels continued past dst: an image fitted to whole pixels keeps its samples
  // where they fall.
  void draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover, Sampling sampling,
                           const Paint* paint = nullptr);
  void draw_image(const ImagePtr& image, double x, double y, Sampling sampling = Sampling::Linear,
                  const Paint* paint = nullptr);
  // Fill or stroke (paint.style) of the run's glyphs, positions in user space.
  void draw_glyphs(const GlyphRun& run, const Paint& paint);
  void draw_mesh(const Mesh& mesh, const Paint& paint);
  // Draws the picture under matrix * m; a paint adds a layer with its alpha and blend mode.
  void draw_picture(const PicturePtr& picture, const Matrix* m = nullptr, const Paint* paint = nullptr);

  // -- State.
  Device* device() const { return device_; }
  // True once the device failed and was switched off.
  bool device_off() const { return device_off_; }
  IRect device_size() const { return size_; }

 private:
  struct State;
  bool ready() const;
  bool paint_ok(const Paint& p) const;
  void push_device_save();
  void pop_record();
  void check_device();
  void clip_common(const Path& path, const Rect& path_bounds, bool is_rect, ClipOp op, bool antialias);

  Device* device_;
  IRect size_;
  std::vector<State> stack_;
  int phantom_ = 0;
  bool device_off_ = false;
  int picture_depth_ = 0;
  std::unique_ptr<Device> owned_;
};

// Restores the canvas to its save count at construction when the scope ends.
class AutoRestore {
 public:
  explicit AutoRestore(Canvas& canvas, bool do_save = true) : canvas_(canvas), count_(canvas.save_count()) {
    if (do_save) canvas.save();
  }
  ~AutoRestore() { canvas_.restore_to_count(count_); }
  AutoRestore(const AutoRestore&) = delete;
  AutoRestore& operator=(const AutoRestore&) = delete;

 private:
  Canvas& canvas_;
  int count_;
};

}  // namespace gfx
