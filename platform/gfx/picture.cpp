#include "platform/gfx/picture.h"

#include <variant>

namespace gfx {

namespace {
struct OpSave {};
struct OpRestore {};
struct OpClip { Path path; Matrix m; ClipOp op; bool aa; };
struct OpPath { Path path; Matrix m; Paint paint; };
struct OpPaint { Matrix m; Paint paint; };
struct OpImage { ImagePtr image; Rect src, dst; Matrix m; Sampling sampling; Paint paint; };
struct OpGlyphs { GlyphRun run; Matrix m; Paint paint; };
struct OpMesh { Mesh mesh; Matrix m; Paint paint; };
struct OpBeginLayer { LayerSpec spec; Matrix m; };
struct OpEndLayer {};
struct OpPicture { PicturePtr picture; Matrix m; };
using Op = std::variant<OpSave, OpRestore, OpClip, OpPath, OpPaint, OpImage, OpGlyphs, OpMesh, OpBeginLayer,
                        OpEndLayer, OpPicture>;
}  // namespace

struct Picture::Ops {
  std::vector<Op> list;
};

Picture::Picture() : ops_(std::make_unique<Ops>()) {}
Picture::~Picture() = default;
std::size_t Picture::op_count() const { return ops_->list.size(); }

class PictureRecorder::Recorder final : public Device {
 public:
  std::vector<Op> ops;
  void save() override { ops.emplace_back(OpSave{}); }
  void restore() override { ops.emplace_back(OpRestore{}); }
  void clip_path(const Path& path, const Matrix& m, ClipOp op, bool aa) override {
    ops.emplace_back(OpClip{path, m, op, aa});
  }
  void draw_path(const Path& path, const Matrix& m, const Paint& paint) override {
    ops.emplace_back(OpPath{path, m, paint});
  }
  void draw_paint(const Matrix& m, const Paint& paint) override { ops.emplace_back(OpPaint{m, paint}); }
  void draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m, Sampling s,
                  const Paint& paint) override {
    ops.emplace_back(OpImage{image, src, dst, m, s, paint});
  }
  void draw_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) override {
    ops.emplace_back(OpGlyphs{run, m, paint});
  }
  void draw_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint) override {
    ops.emplace_back(OpMesh{mesh, m, paint});
  }
  void begin_layer(const LayerSpec& spec, const Matrix& m, const IRect&) override {
    ops.emplace_back(OpBeginLayer{spec, m});
  }
  void end_layer() override { ops.emplace_back(OpEndLayer{}); }
  bool draw_picture(const PicturePtr& p, const Matrix& m) override {
    ops.emplace_back(OpPicture{p, m});
    return true;
  }
};

PictureRecorder::PictureRecorder() = default;
PictureRecorder::~PictureRecorder() = default;

Canvas& PictureRecorder::begin_recording(const Rect& bounds) {
  canvas_.reset();
  device_ = std::make_unique<Recorder>();
  bounds_ = bounds.is_finite() ? bounds.sorted() : Rect{};
  // The recording canvas's initial clip is the bounds; without usable bounds nothing is culled.
  IRect size = IRect::round_out(bounds_);
  if (size.is_empty()) size = IRect{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
  canvas_ = std::make_unique<Canvas>(device_.get(), size);
  return *canvas_;
}

PicturePtr PictureRecorder::finish() {
  auto pic = std::shared_ptr<Picture>(new Picture());
  if (!canvas_) return pic;
  canvas_->restore_to_count(1);
  canvas_.reset();
  pic->cull_ = bounds_;
  pic->ops_->list = std::move(device_->ops);
  device_.reset();
  return pic;
}

namespace {
struct Player {
  Canvas& c;
  Matrix base;
  void operator()(const OpSave&) { c.save(); }
  void operator()(const OpRestore&) { c.restore(); }
  void operator()(const OpClip& o) {
    c.set_matrix(base * o.m);
    c.clip_path(o.path, o.op, o.aa);
  }
  void operator()(const OpPath& o) {
    c.set_matrix(base * o.m);
    c.draw_path(o.path, o.paint);
  }
  void operator()(const OpPaint& o) {
    c.set_matrix(base * o.m);
    c.draw_paint(o.paint);
  }
  void operator()(const OpImage& o) {
    c.set_matrix(base * o.m);
    c.draw_image_rect(o.image, o.src, o.dst, o.sampling, &o.paint);
  }
  void operator()(const OpGlyphs& o) {
    c.set_matrix(base * o.m);
    c.draw_glyphs(o.run, o.paint);
  }
  void operator()(const OpMesh& o) {
    c.set_matrix(base * o.m);
    c.draw_mesh(o.mesh, o.paint);
  }
  void operator()(const OpBeginLayer& o) {
    c.set_matrix(base * o.m);
    c.save_layer(o.spec);
  }
  void operator()(const OpEndLayer&) { c.restore(); }
  void operator()(const OpPicture& o) {
    c.set_matrix(base * o.m);
    c.draw_picture(o.picture);
  }
};
}  // namespace

void Picture::playback(Canvas& canvas) const {
  const int count = canvas.save();
  Player player{canvas, canvas.matrix()};
  for (const Op& op : ops_->list) std::visit(player, op);
  canvas.restore_to_count(count);
}

}  // namespace gfx
