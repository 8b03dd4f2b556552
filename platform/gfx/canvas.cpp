/*
 * Keeps a stack of matrix and clip records and forwards clips, layers and draws to a Device with
 * the current matrix. The clip held here is a conservative bounding box, so an empty one is enough
 * to drop a draw before it reaches the device. Draw calls are also dropped for a non-invertible
 * matrix or non-finite paint values. Plain saves reach the device only once a clip follows them,
 * while layers reach it at once. When the device reports failure, forwarding stops but the stack
 * goes on working, so save counts stay valid for callers.
 */
#include "platform/gfx/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/limits.h"
#include "platform/gfx/picture.h"

namespace gfx {

// One save record. The two flags at the end tell pop_record() which device calls this record must
// undo.
struct Canvas::State {
  Matrix matrix;
  Rect clip;              // device-space bounds of the clip (conservative)
  bool clip_rect = true;  // clip is exactly `clip`
  bool device_saved = false;
  bool layer = false;
};

// Goes through clip_path(), so a device that implements only that handles rectangles too.
void Device::clip_rect(const Rect& r, const Matrix& m, ClipOp op, bool antialias) {
  Path p;
  p.add_rect(r);
  clip_path(p, m, op, antialias);
}

// Box around the vertices and patch points. The first point seeds it, so the origin is not pulled
// in; a mesh with no points gives a default Rect.
Rect Mesh::bounds() const {
  Rect r;
  bool first = true;
  auto add = [&](Point p) {
    if (first) {
      r = Rect{p.x, p.y, p.x, p.y};
      first = false;
    } else {
      r = Rect{std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
    }
  };
  for (Point p : positions) add(p);
  for (const Patch& pa : patches)
    for (Point p : pa.points) add(p);
  return r;
}

namespace {
class NullDevice final : public Device {
 public:
  void clip_path(const Path&, const Matrix&, ClipOp, bool) override {}
  void draw_path(const Path&, const Matrix&, const Paint&) override {}
  void draw_paint(const Matrix&, const Paint&) override {}
  void draw_image(const ImagePtr&, const Rect&, const Rect&, const Matrix&, Sampling, const Paint&) override {}
  void draw_glyphs(const GlyphRun&, const Matrix&, const Paint&) override {}
  void draw_mesh(const Mesh&, const Matrix&, const Paint&) override {}
  void begin_layer(const LayerSpec&, const Matrix&, const IRect&) override {}
  void end_layer() override {}
  // Returning true reports the picture as drawn, so Canvas::draw_picture() skips playback when it
  // has no paint.
  bool draw_picture(const PicturePtr&, const Matrix&) override { return true; }
};
}  // namespace

Canvas::Canvas(Device* device, IRect device_size) : device_(device), size_(device_size) {
  State s;
  s.clip = size_.to_rect();
  if (size_.is_empty()) s.clip = Rect{};
  stack_.push_back(s);
}

Canvas::~Canvas() {
  // Close open layers so the device sees balanced calls.
  restore_to_count(1);
}

std::unique_ptr<Canvas> Canvas::null(int width, int height) {
  auto dev = std::make_unique<NullDevice>();
  auto c = std::make_unique<Canvas>(dev.get(), IRect{0, 0, std::max(0, width), std::max(0, height)});
  // The canvas owns this device. The destructor body runs before members are destroyed, so the
  // device still exists when open layers are closed.
  c->owned_ = std::move(dev);
  return c;
}

// -- Save stack

int Canvas::save_count() const { return int(stack_.size()) + phantom_; }

// Returns the count before the save, which is the value to hand to restore_to_count(). The device
// is not told yet; see push_device_save().
int Canvas::save() {
  const int before = save_count();
  // At the record limit, saves are only counted. Once one is phantom, later ones must be too, so
  // that restores unwind in order: two saves past the limit raise the count by 2, and two restores
  // lower it again without popping a record.
  if (stack_.size() >= limits::kMaxSaveRecords || phantom_ > 0) {
    ++phantom_;
    return before;
  }
  State s = stack_.back();
  s.device_saved = false;
  s.layer = false;
  stack_.push_back(s);
  return before;
}

int Canvas::save_layer(const LayerSpec& spec_in) {
  const int before = save_count();
  if (stack_.size() >= limits::kMaxSaveRecords || phantom_ > 0) {
    ++phantom_;
    return before;
  }
  State s = stack_.back();
  s.device_saved = false;
  s.layer = false;
  // An unusable layer is still begun, with empty bounds, because pop_record() will send a matching
  // end_layer().
  const bool usable = device_ && !device_off_ && s.matrix.is_invertible() && !s.clip.is_empty();
  LayerSpec spec = spec_in;
  // Tested before the clamp, since std::clamp would let NaN through.
  if (!std::isfinite(spec.alpha)) spec.alpha = 0;
  spec.alpha = std::clamp(spec.alpha, 0.f, 1.f);
  spec.filter_margin = std::clamp(spec.filter_margin, 0, limits::kMaxSurfaceSide);
  if (!(spec.filter_reach > 0)) spec.filter_reach = 0;  // NaN too
  // These bounds size only the device's layer; the record's own clip is unchanged. For example,
  // with a clip of 0..100 and a scale of 2, layer bounds of 10.2..50.7 map to 20.4..101.4, are cut
  // to 20.4..100 and round out to 20..100.
  Rect bounds = s.clip;
  if (spec.has_bounds) {
    if (!spec.bounds.is_finite()) spec.has_bounds = false;
    else if (usable) bounds = bounds.intersected(s.matrix.map_rect(spec.bounds.sorted()));
  }
  IRect ib = IRect::round_out(bounds);
  if (!usable) ib = IRect{};
  s.layer = true;
  stack_.push_back(s);
  if (device_ && !device_off_) {
    device_->begin_layer(spec, s.matrix, ib);
    check_device();
  }
  return before;
}

int Canvas::save_layer_alpha(float alpha, const Rect* bounds) {
  LayerSpec spec;
  spec.alpha = alpha;
  if (bounds) {
    spec.has_bounds = true;
    spec.bounds = *bounds;
  }
  return save_layer(spec);
}

void Canvas::pop_record() {
  State s = stack_.back();
  stack_.pop_back();
  if (device_ && !device_off_) {
    // The device save is undone before the layer ends, because a clip made inside a layer record
    // saves after begin_layer().
    if (s.device_saved) device_->restore();
    if (s.layer) device_->end_layer();
    check_device();
  }
}

bool Canvas::restore() {
  // Phantom saves are the newest, so they go first. The bottom record is never popped, and false
  // reports that.
  if (phantom_ > 0) {
    --phantom_;
    return true;
  }
  if (stack_.size() <= 1) return false;
  pop_record();
  return true;
}

void Canvas::restore_to_count(int count) {
  // Without the floor of 1 the loop would never end, since restore() cannot take the count below
  // 1.
  count = std::max(count, 1);
  while (save_count() > count) restore();
}

// -- Matrix

void Canvas::set_matrix(const Matrix& m) { stack_.back().matrix = m; }
void Canvas::concat(const Matrix& m) { stack_.back().matrix = stack_.back().matrix * m; }
const Matrix& Canvas::matrix() const { return stack_.back().matrix; }

// -- Clip

void Canvas::push_device_save() {
  // Called before a clip reaches the device, so saves that never clip cost it nothing. At most one
  // device save is made per record, and none for the bottom one, which is never popped.
  State& top = stack_.back();
  if (top.device_saved || stack_.size() <= 1) return;
  top.device_saved = true;
  if (device_ && !device_off_) device_->save();
}

void Canvas::check_device() {
  // Nothing here clears the flag again. It also stops restore() and end_layer() calls to the
  // failed device.
  if (device_ && !device_off_ && device_->failed()) device_off_ = true;
}

// Updates the tracked clip and passes the same operation to the device. The tracked box may be
// larger than the real clip but should not be smaller, because draws are skipped on its word.
void Canvas::clip_common(const Path& path, const Rect& path_bounds, bool is_rect, ClipOp op, bool antialias) {
  State& top = stack_.back();
  // Clips only shrink, so an empty one stays empty until its record is restored.
  if (top.clip.is_empty()) return;
  const Matrix& m = top.matrix;
  if (!m.is_invertible()) {
    // Nothing drawn under a degenerate matrix may show: the clip empties.
    push_device_save();
    stack_.back().clip = Rect{};
    stack_.back().clip_rect = true;
    if (device_ && !device_off_) device_->clip_rect(Rect{}, Matrix{}, ClipOp::Intersect, false);
    check_device();
    return;
  }
  if (op == ClipOp::Difference && path.is_empty()) return;
  push_device_save();
  State& t = stack_.back();
  if (op == ClipOp::Intersect) {
    // Under a rotation this is the box around the turned shape, so it overestimates.
    const Rect dev = m.map_rect(path_bounds);
    t.clip = path.is_empty() ? Rect{} : t.clip.intersected(dev);
    // The box is exact only if the old clip was, the new shape is a rectangle and the matrix keeps
    // it one. An empty clip counts as exact.
    t.clip_rect = t.clip.is_empty() || (t.clip_rect && is_rect && m.preserves_rects());
    // For example, 0.4..10.6 becomes 0..11, while 3.2..3.4 becomes 3..3 and leaves the clip empty.
    if (t.clip_rect && !t.clip.is_empty() && !antialias) {
      // A non-antialiased rectangle clip covers whole pixels: snap as the rasteriser does.
      t.clip = Rect{std::round(t.clip.x0), std::round(t.clip.y0), std::round(t.clip.x1), std::round(t.clip.y1)};
      if (t.clip.is_empty()) t.clip = Rect{};
    }
  } else {
    // The old bounds are kept, since they still contain whatever is left after the cut.
    t.clip_rect = false;
  }
  if (device_ && !device_off_) {
    device_->clip_path(path, m, op, antialias);
    check_device();
  }
}

void Canvas::clip_path(const Path& path, ClipOp op, bool antialias) {
  Rect r;
  const bool is_rect = path.is_rect(&r);
  clip_common(path, path.bounds(), is_rect, op, antialias);
}

void Canvas::clip_rect(const Rect& r_in, ClipOp op, bool antialias) {
  Path p;
  Rect r = r_in.sorted();
  // A non-finite rectangle removes nothing under Difference and leaves nothing visible under
  // Intersect.
  if (!r.is_finite()) {
    if (op == ClipOp::Difference) return;
    r = Rect{};
  }
  p.add_rect(r);
  clip_common(p, r, true, op, antialias);
}

void Canvas::clip_glyphs(const GlyphRun& run) { clip_path(run.outlines(), ClipOp::Intersect, true); }

IRect Canvas::device_clip_bounds() const { return IRect::round_out(stack_.back().clip); }

Rect Canvas::local_clip_bounds() const {
  Matrix inv;
  // Maps the whole-pixel clip back to local space, so the result may be somewhat larger than the
  // true clip. A matrix with no inverse gives an empty Rect.
  if (!stack_.back().matrix.invert(&inv) || stack_.back().clip.is_empty()) return Rect{};
  return inv.map_rect(device_clip_bounds().to_rect());
}

bool Canvas::is_clip_empty() const { return stack_.back().clip.is_empty(); }
bool Canvas::is_clip_rect() const { return stack_.back().clip_rect; }

// -- Drawing

bool Canvas::ready() const {
  if (!device_ || device_off_) return false;
  const State& s = stack_.back();
  return !s.clip.is_empty() && s.matrix.is_invertible();
}

bool Canvas::paint_ok(const Paint& p) const {
  if (!p.color.is_finite() || !std::isfinite(p.alpha)) return false;
  // Stroke values are checked only when stroking. A width of 0 passes; a negative one does not.
  if (p.style == PaintStyle::Stroke) {
    const Stroke& s = p.stroke;
    if (!std::isfinite(s.width) || s.width < 0 || !std::isfinite(s.miter_limit)) return false;
  }
  return true;
}

void Canvas::draw_path(const Path& path, const Paint& paint) {
  if (!ready() || !paint_ok(paint) || path.is_empty()) return;
  device_->draw_path(path, matrix(), paint);
  check_device();
}

void Canvas::draw_rect(const Rect& r, const Paint& paint) {
  Path p;
  p.add_rect(r.sorted());
  draw_path(p, paint);
}

void Canvas::draw_oval(const Rect& r, const Paint& paint) {
  Path p;
  p.add_oval(r.sorted());
  draw_path(p, paint);
}

void Canvas::draw_paint(const Paint& paint) {
  if (!ready() || !paint_ok(paint)) return;
  Paint p = paint;
  p.style = PaintStyle::Fill;
  device_->draw_paint(matrix(), p);
  check_device();
}

void Canvas::clear(Color4f color) {
  Paint p;
  p.color = color;
  // Src replaces the pixels within the clip instead of blending over them. The matrix is reset so
  // that a non-invertible one cannot make ready() refuse the draw.
  p.blend = BlendMode::Src;
  AutoRestore guard(*this);
  set_matrix(Matrix{});
  draw_paint(p);
}

void Canvas::draw_image_rect(const ImagePtr& image, const Rect& src, const Rect& dst, Sampling sampling,
                             const Paint* paint) {
  draw_image_covering(image, src, dst, dst, sampling, paint);
}

void Canvas::draw_image_covering(const ImagePtr& image, const Rect& src_in, const Rect& dst_in, const Rect& cover_in,
                                 Sampling sampling, const Paint* paint) {
  if (!image || !ready()) return;
  Paint p = paint ? *paint : Paint{};
  if (!paint) p.color = Color4f{0, 0, 0, 1};
  if (!paint_ok(p)) return;
  p.style = PaintStyle::Fill;
  const Rect src = src_in.sorted().intersected(Rect{0, 0, double(image->width()), double(image->height())});
  const Rect dst = dst_in.sorted();
  if (src.is_empty() || !dst.is_finite() || dst.is_empty()) return;
  // Joining with dst means the covered area is never smaller than the image's own rectangle. When
  // the two are equal, the plain draw_image() call is enough.
  const Rect cover = cover_in.sorted().joined(dst);
  if (cover == dst) device_->draw_image(image, src, dst, matrix(), sampling, p);
  else if (cover.is_finite()) device_->draw_image_covering(image, src, dst, cover, matrix(), sampling, p);
  else return;
  check_device();
}

void Canvas::draw_image_rect(const ImagePtr& image, const Rect& dst, Sampling sampling, const Paint* paint) {
  if (!image) return;
  draw_image_rect(image, Rect{0, 0, double(image->width()), double(image->height())}, dst, sampling, paint);
}

void Canvas::draw_image(const ImagePtr& image, double x, double y, Sampling sampling, const Paint* paint) {
  if (!image) return;
  draw_image_rect(image, Rect::xywh(x, y, image->width(), image->height()), sampling, paint);
}

void Canvas::draw_glyphs(const GlyphRun& run, const Paint& paint) {
  if (!ready() || !paint_ok(paint) || !run.typeface || !std::isfinite(run.size) || run.size <= 0) return;
  if (run.glyphs.empty()) return;
  device_->draw_glyphs(run, matrix(), paint);
  check_device();
}

void Canvas::draw_mesh(const Mesh& mesh, const Paint& paint) {
  if (!ready() || !paint_ok(paint)) return;
  // Needs at least three vertices, enough for one triangle, or one patch.
  if (mesh.positions.size() < 3 && mesh.patches.empty()) return;
  Paint p = paint;
  p.style = PaintStyle::Fill;
  device_->draw_mesh(mesh, matrix(), p);
  check_device();
}

void Canvas::draw_picture(const PicturePtr& picture, const Matrix* m, const Paint* paint) {
  if (!picture || !device_ || device_off_) return;
  // Bounds the recursion when playing a picture draws further pictures.
  if (picture_depth_ >= limits::kMaxPictureDepth) return;
  AutoRestore guard(*this);
  if (m) concat(*m);
  // A paint needs a layer, so that its opacity and blend mode apply to the picture as a whole and
  // not to each overlapping shape in it. The guard ends the layer on return.
  if (paint) {
    LayerSpec spec;
    spec.alpha = paint->opacity();
    spec.blend = paint->blend;
    spec.has_bounds = true;
    spec.bounds = picture->cull();
    save_layer(spec);
  } else if (ready() && device_->draw_picture(picture, matrix())) {
    check_device();
    return;
  }
  ++picture_depth_;
  picture->playback(*this);
  --picture_depth_;
}

}  // namespace gfx
