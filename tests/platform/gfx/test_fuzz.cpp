// Seeded random drawing with hostile numbers: Cairo must stay error-free throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "gfx_test_util.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/trace.h"

using namespace gfx;

namespace {

// Every choice is drawn from this one engine, so a seed fixes the whole run of calls. Adding,
// removing or reordering a draw changes what every later draw yields. Where several draws are
// arguments of one function call, C++ leaves their order open, and the distributions are the
// library's own, so a seed may replay differently under another toolchain.
struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1; n must be positive, as the remainder by zero is undefined.
  int pick(int n) { return int(rng() % unsigned(n)); }
  // Half the picks take a special value and the other half an ordinary one from -80 to 120, which
  // falls on both sides of a 48-pixel canvas.
  double num() {
    switch (pick(10)) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return pick(2) ? 1e30 : -1e30;
      case 2: return pick(2) ? 1e-30 : -1e-30;
      case 3: return 0;
      case 4: return pick(2) ? 1e7 : -1e7;
      default: return std::uniform_real_distribution<double>(-80, 120)(rng);
    }
  }
  // Finite and mostly on or near the canvas, so that enough of the drawing leaves marks; it can
  // still be negative, down to -10.
  double sane() { return std::uniform_real_distribution<double>(-10, 70)(rng); }
  Matrix matrix() {
    // Two matrices in three stay close to the identity: scales run from 0.9 to 1.7 and skews from
    // -0.05 to 0.35, so the determinant stays above 0.81 - 0.1225 and the matrix can be inverted.
    if (pick(3)) return Matrix{1 + sane() / 100, sane() / 200, sane() / 200, 1 + sane() / 100, sane(), sane()};
    return Matrix{num(), num(), num(), num(), num(), num()};
  }
  Color4f color() { return Color4f{float(pick(256) / 255.0), float(pick(256) / 255.0), float(pick(256) / 255.0), float(pick(256) / 255.0)}; }
  // The first verb may be a line, a curve or a close with no move before it, so paths without a
  // started contour are covered too.
  Path path() {
    Path p;
    const int n = 1 + pick(6);
    for (int i = 0; i < n; ++i) {
      auto c = [&] { return pick(4) ? sane() : num(); };
      switch (pick(5)) {
        case 0: p.move_to(c(), c()); break;
        case 1: p.line_to(c(), c()); break;
        case 2: p.quad_to(c(), c(), c(), c()); break;
        case 3: p.cubic_to(c(), c(), c(), c(), c(), c()); break;
        default: p.close(); break;
      }
    }
    p.set_fill_rule(pick(2) ? FillRule::EvenOdd : FillRule::NonZero);
    return p;
  }
  Paint paint(const ImagePtr& img) {
    Paint p;
    p.color = color();
    // One alpha in five comes from num() and may be NaN, negative or far above 1.
    p.alpha = pick(5) ? float(pick(101) / 100.0) : float(num());
    p.blend = BlendMode(pick(kBlendModeCount));
    p.antialias = pick(2);
    if (pick(2)) {
      p.style = PaintStyle::Stroke;
      // Even the tamer branch gives negative widths: sane() / 10 runs from -1 to 7.
      p.stroke.width = pick(4) ? sane() / 10 : num();
      p.stroke.cap = Cap(pick(3));
      p.stroke.join = Join(pick(3));
      p.stroke.miter_limit = pick(4) ? 4 : num();
      if (pick(2)) p.stroke.dashes = {pick(2) ? sane() : num(), pick(2) ? sane() : num()};
      // Set for every stroke, so a NaN or huge phase also arrives with no dashes to apply it to.
      p.stroke.dash_phase = num();
    }
    // The middle offset is 0 to 0.99, so the stops stay in order, though the first two may
    // coincide. The hostile values go into the shader's geometry instead.
    const Shader::Stops st{{color(), color(), color()}, {0, float(pick(100) / 100.0), 1}};
    const Extend e0 = Extend(pick(4)), e1 = Extend(pick(4));
    switch (pick(6)) {
      case 0: p.shader = Shader::linear({num(), sane()}, {sane(), num()}, st, e0, e1, pick(2) ? Matrix{} : matrix()); break;
      case 1: p.shader = Shader::radial({sane(), sane()}, num(), {sane(), sane()}, sane(), st, e0, e1); break;
      case 2: p.shader = Shader::sweep({sane(), sane()}, num(), sane(), st, e0, e1); break;
      case 3: p.shader = Shader::image(img, e0, e1, Sampling(pick(3)), pick(2) ? Matrix::scale(3, 3) : matrix()); break;
      default: break;
    }
    return p;
  }
};

// Forwards every call to two devices (the trace of a failing seed beside the raster).
class Tee final : public Device {
 public:
  // Both devices are borrowed and must outlive the Tee. Each call reaches `a` first, then `b`.
  Tee(Device* a, Device* b) : a_(a), b_(b) {}
  void save() override { a_->save(); b_->save(); }
  void restore() override { a_->restore(); b_->restore(); }
  void clip_path(const Path& p, const Matrix& m, ClipOp op, bool aa) override { a_->clip_path(p, m, op, aa); b_->clip_path(p, m, op, aa); }
  void draw_path(const Path& p, const Matrix& m, const Paint& pt) override { a_->draw_path(p, m, pt); b_->draw_path(p, m, pt); }
  void draw_paint(const Matrix& m, const Paint& pt) override { a_->draw_paint(m, pt); b_->draw_paint(m, pt); }
  void draw_image(const ImagePtr& i, const Rect& s, const Rect& d, const Matrix& m, Sampling sm, const Paint& pt) override {
    a_->draw_image(i, s, d, m, sm, pt); b_->draw_image(i, s, d, m, sm, pt);
  }
  void draw_glyphs(const GlyphRun& r, const Matrix& m, const Paint& pt) override { a_->draw_glyphs(r, m, pt); b_->draw_glyphs(r, m, pt); }
  void draw_mesh(const Mesh& me, const Matrix& m, const Paint& pt) override { a_->draw_mesh(me, m, pt); b_->draw_mesh(me, m, pt); }
  void begin_layer(const LayerSpec& sp, const Matrix& m, const IRect& b) override { a_->begin_layer(sp, m, b); b_->begin_layer(sp, m, b); }
  void end_layer() override { a_->end_layer(); b_->end_layer(); }
  bool failed() const override { return a_->failed() || b_->failed(); }
 private:
  Device* a_;
  Device* b_;
};


// One seeded sequence of hostile calls on `c`; `healthy` is asked after every call.
void hostile_sequence(unsigned seed, Canvas& c, const ImagePtr& img, const ImagePtr& stencil, const TypefacePtr& tf,
                      const std::function<bool()>& healthy, const TraceDevice* trace, int steps = 60) {
  // The generator is local, so a sequence depends on its seed and not on the ones run before it.
  Gen g(seed);
  for (int step = 0; step < steps; ++step) {
    switch (g.pick(13)) {
      case 0: c.save(); break;
      // Restores are not paired with saves: one may come with nothing saved, and saves or layers
      // may still be open when the loop ends.
      case 1: c.restore(); break;
      case 2: {
        LayerSpec spec;
        spec.alpha = float(g.pick(101) / 100.0);
        spec.blend = BlendMode(g.pick(kBlendModeCount));
        spec.knockout = g.pick(3) == 0;
        spec.isolated = g.pick(4) != 0;
        if (g.pick(2)) {
          spec.has_bounds = true;
          // The edges are drawn independently, so the rectangle may be inverted, empty or NaN.
          spec.bounds = Rect{g.num(), g.num(), g.num(), g.num()};
        }
        if (g.pick(4) == 0) {
          // The mask's content is a picture of one random path, recorded apart from `c`; the spec
          // then shares ownership of the mask, which has a matrix of its own.
          PictureRecorder rec;
          rec.begin_recording(Rect{0, 0, 48, 48}).draw_path(g.path(), g.paint(img));
          auto m = std::make_shared<SoftMask>();
          m->kind = g.pick(2) ? SoftMask::Kind::Alpha : SoftMask::Kind::Luminosity;
          m->content = rec.finish();
          m->matrix = g.matrix();
          spec.mask = m;
        }
        c.save_layer(spec);
        break;
      }
      case 3: c.concat(g.matrix()); break;
      case 4: c.clip_path(g.path(), g.pick(3) ? ClipOp::Intersect : ClipOp::Difference, g.pick(2)); break;
      case 5: c.clip_rect(Rect{g.num(), g.num(), g.sane(), g.sane()}); break;
      case 6:
      case 7: c.draw_path(g.path(), g.paint(img)); break;
      case 8: c.draw_paint(g.paint(img)); break;
      case 9: {
        Paint p = g.paint(img);
        c.draw_image_rect(g.pick(2) ? img : stencil, Rect{g.num(), g.sane(), g.sane(), g.num()}, Sampling(g.pick(3)), &p);
        break;
      }
      case 10: {
        GlyphRun run;
        run.typeface = tf;
        run.size = g.pick(3) ? g.sane() : g.num();
        run.fake_bold = g.pick(2);
        for (int i = 0; i < 3; ++i) {
          // Two in three ids lie from 36 to 75; the rest are 65535, which no font can hold, since
          // a glyph count itself ends there.
          run.glyphs.push_back(std::uint16_t(g.pick(3) ? 36 + g.pick(40) : 65535));
          run.positions.push_back(Point{g.pick(4) ? g.sane() : g.num(), g.sane()});
        }
        if (g.pick(2)) c.draw_glyphs(run, g.paint(img));
        else c.clip_glyphs(run);
        break;
      }
      case 11: {
        Mesh m;
        for (int i = 0; i < 6; ++i) {
          m.positions.push_back(Point{g.pick(4) ? g.sane() : g.num(), g.sane()});
          m.colors.push_back(g.color());
        }
        c.draw_mesh(m, g.paint(img));
        break;
      }
      // A NaN once concatenated cannot be multiplied away again, so resetting the matrix lets
      // later steps draw visibly.
      default: c.set_matrix(Matrix{}); break;
    }
    // A failed ASSERT returns from this function only: the unwinding below is skipped and the
    // caller goes on. The trace text is built only on failure, not at each step.
    ASSERT_TRUE(healthy()) << "step " << step << "\n" << (trace ? trace->text() : std::string());
  }
  // Closes what the steps left open. This runs after the last health check, so callers must check
  // once more themselves.
  c.restore_to_count(1);
}

struct Fixture {
  ImagePtr img, stencil;
  TypefacePtr tf;
  Fixture() {
    const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0};
    // The last argument is the bytes per row: 2 pixels of 4 bytes make 8 here, and 2 of one byte
    // make 2 for the stencil.
    img = Image::from_rgba(2, 2, rgba, 8);
    const std::uint8_t a8[4] = {255, 0, 90, 255};
    stencil = Image::from_a8(2, 2, a8, 2);
    tf = Typeface::from_file(gfxtest::dejavu_path());
  }
};

}  // namespace

TEST(GfxFuzz, RandomHostileDrawingKeepsCairoHealthy) {
  Fixture f;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    auto s = gfxtest::surface(48, 48);
    TraceDevice trace;
    Tee tee(s->canvas().device(), &trace);
    // Declared after the surface, the trace and the tee, so it is destroyed before the devices it
    // draws through.
    Canvas c(&tee, IRect{0, 0, 48, 48});
    hostile_sequence(seed, c, f.img, f.stencil, f.tf, [&] { return s->cairo_ok(); }, &trace);
    EXPECT_TRUE(s->cairo_ok());
    EXPECT_FALSE(c.device_off());
  }
}

TEST(GfxFuzz, RandomHostileDrawingMakesAValidPdf) {
  Fixture f;
  // One document takes all the pages, so damage from one seed can still show in a later page or at
  // close.
  PdfDocument doc;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(seed);
    Canvas* c = doc.begin_page(48, 48);
    ASSERT_TRUE(c) << doc.error();
    // With no trace here, a failure reports just the seed and the step.
    hostile_sequence(seed, *c, f.img, f.stencil, f.tf, [&] { return !c->device_off(); }, nullptr);
  }
  std::string pdf, err;
  ASSERT_TRUE(doc.close(&pdf, &err)) << err;
  EXPECT_EQ(doc.page_count(), 80);
}


