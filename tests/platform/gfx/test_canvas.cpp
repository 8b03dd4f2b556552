// Canvas state: save stack, layers, clips, matrices; trace goldens.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/image.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/trace.h"

using namespace gfx;

TEST(GfxCanvas, RestoreIsRefusedWhenUnbalanced) {
  auto c = Canvas::null(100, 100);
  // The count starts at 1 for the base state, which restore() refuses to pop.
  EXPECT_EQ(c->save_count(), 1);
  EXPECT_FALSE(c->restore());
  // save() returns the count from before the call, the value that restore_to_count() needs to undo
  // it.
  EXPECT_EQ(c->save(), 1);
  EXPECT_EQ(c->save_count(), 2);
  EXPECT_TRUE(c->restore());
  EXPECT_FALSE(c->restore());
  EXPECT_EQ(c->save_count(), 1);
}

TEST(GfxCanvas, RestoreToCountClosesLayersAndSaves) {
  TraceDevice dev;
  Canvas c(&dev, IRect{0, 0, 50, 50});
  c.save();
  c.clip_rect(Rect{0, 0, 10, 10});
  // The layer's device box in the trace is the current clip, 10 by 10, and not the 50 by 50
  // canvas.
  c.save_layer_alpha(0.5f);
  c.save();
  c.clip_rect(Rect{1, 1, 5, 5});
  // Three levels are open, at count 4. They close innermost first, and the layer among them must
  // end with end-layer rather than restore.
  c.restore_to_count(1);
  EXPECT_EQ(c.save_count(), 1);
  EXPECT_EQ(dev.text(),
            "save\n"
            "clip-path op=intersect rule=nonzero aa=0 m=[1 0 0 1 0 0] path=M0 0 L10 0 L10 10 L0 10 Z\n"
            "begin-layer bounds=none device=[0 0 10 10] alpha=0.5 blend=src-over isolated=1 knockout=0 m=[1 0 0 1 0 0]\n"
            "save\n"
            "clip-path op=intersect rule=nonzero aa=0 m=[1 0 0 1 0 0] path=M1 1 L5 1 L5 5 L1 5 Z\n"
            "restore\n"
            "end-layer\n"
            "restore\n");
  // A target below the base state is harmless: the count stays at 1.
  c.restore_to_count(-5);
  EXPECT_EQ(c.save_count(), 1);
}

TEST(GfxCanvas, MillionNestedSavesCostACounter) {
  TraceDevice dev;
  Canvas c(&dev, IRect{0, 0, 10, 10});
  for (int i = 0; i < 1000000; ++i) c.save();
  EXPECT_EQ(c.save_count(), 1000001);
  // The translation belongs to the innermost state alone and is dropped by the first restore.
  c.translate(2, 3);
  for (int i = 0; i < 1000000; ++i) EXPECT_TRUE(c.restore());
  EXPECT_FALSE(c.restore());
  EXPECT_EQ(c.save_count(), 1);
  EXPECT_TRUE(dev.text().empty());  // no clip was set: no device save was needed
}

TEST(GfxCanvas, ClipBoundsAndRectness) {
  auto c = Canvas::null(200, 100);
  EXPECT_EQ(c->device_clip_bounds(), (IRect{0, 0, 200, 100}));
  EXPECT_TRUE(c->is_clip_rect());
  c->save();
  c->translate(10, 10);
  // The clip is given in local coordinates, so the translation moves it to 10..60 by 10..30 on the
  // device.
  c->clip_rect(Rect{0, 0, 50, 20});
  EXPECT_EQ(c->device_clip_bounds(), (IRect{10, 10, 60, 30}));
  EXPECT_TRUE(c->is_clip_rect());
  Path tri;
  tri.move_to(0, 0);
  tri.line_to(30, 0);
  tri.line_to(0, 30);
  tri.close();
  // On the device the triangle spans 10..40 both ways; the earlier clip cuts its height at 30. The
  // bounds are still a box, but the clip itself no longer is one.
  c->clip_path(tri);
  EXPECT_FALSE(c->is_clip_rect());
  EXPECT_EQ(c->device_clip_bounds(), (IRect{10, 10, 40, 30}));
  c->restore();
  EXPECT_TRUE(c->is_clip_rect());
  c->save();
  // A rectangle turned by 30 degrees has slanted edges on the device, so it cannot count as a
  // rectangular clip.
  c->concat(Matrix::rotate_degrees(30));
  c->clip_rect(Rect{0, 0, 10, 10});
  EXPECT_FALSE(c->is_clip_rect());
  c->restore();
  // The restores brought back the identity matrix and the full 200 by 100 clip, which this
  // rectangle misses entirely.
  c->clip_rect(Rect{300, 300, 400, 400});
  EXPECT_TRUE(c->is_clip_empty());
  EXPECT_TRUE(c->device_clip_bounds().is_empty());
}

TEST(GfxCanvas, SingularMatrixDrawsNothingAndEmptiesClips) {
  TraceDevice dev;
  Canvas c(&dev, IRect{0, 0, 10, 10});
  c.save();
  c.set_matrix(Matrix{0, 0, 0, 0, 0, 0});
  c.draw_rect(Rect{0, 0, 5, 5}, Paint{});
  // A matrix with a NaN entry is treated like the singular one: the draw after it must not reach
  // the device.
  c.concat(Matrix{NAN, 0, 0, 1, 0, 0});
  c.draw_rect(Rect{0, 0, 5, 5}, Paint{});
  // The clip cannot be mapped, so it becomes empty rather than being ignored, which would let
  // later draws through. The trace shows it as an empty path under the identity matrix.
  c.clip_rect(Rect{0, 0, 5, 5});
  EXPECT_TRUE(c.is_clip_empty());
  c.restore();
  // Restoring brings back both matrix and clip, so this is the one draw that appears in the trace.
  c.draw_rect(Rect{0, 0, 5, 5}, Paint{});
  EXPECT_EQ(dev.text(),
            "save\n"
            "clip-path op=intersect rule=nonzero aa=0 m=[1 0 0 1 0 0] path=\n"
            "restore\n"
            "fill-path rule=nonzero m=[1 0 0 1 0 0] path=M0 0 L5 0 L5 5 L0 5 Z color=(0 0 0 1) alpha=1 "
            "blend=src-over aa=1\n");
}

TEST(GfxCanvas, AutoRestoreRestoresAtScopeEnd) {
  auto c = Canvas::null(10, 10);
  {
    // The guard saves on construction, which is why the count below is 4: base, guard, save and
    // layer. Its destructor unwinds the levels opened after it too, and the translation with them.
    AutoRestore guard(*c);
    c->translate(5, 5);
    c->save();
    c->save_layer_alpha(0.5f);
    EXPECT_EQ(c->save_count(), 4);
  }
  EXPECT_EQ(c->save_count(), 1);
  EXPECT_TRUE(c->matrix().is_identity());
}

TEST(GfxCanvas, TraceGoldenOfStrokeImageAndLayer) {
  TraceDevice dev;
  Canvas c(&dev, IRect{0, 0, 100, 100});
  Paint p = Paint::stroked(Color4f{1, 0, 0, 1}, 2);
  p.stroke.dashes = {4, 2};
  p.stroke.dash_phase = 1;
  p.stroke.cap = Cap::Round;
  Path line;
  line.move_to(1, 2);
  line.quad_to(3, 4, 5, 6);
  c.draw_path(line, p);
  // One byte of coverage per pixel and rows 2 bytes apart; the image has no colour of its own, so
  // the trace records the paint's blue with it.
  const std::uint8_t a8[4] = {0, 255, 255, 0};
  auto img = Image::from_a8(2, 2, a8, 2);
  Paint ip;
  ip.color = Color4f{0, 0, 1, 1};
  c.draw_image_rect(img, Rect{0, 0, 20, 20}, Sampling::Nearest, &ip);
  LayerSpec spec;
  spec.blend = BlendMode::Multiply;
  spec.knockout = true;
  spec.has_bounds = true;
  // The right edge at 30.5 is rounded outwards to 31 in the device box, so the half-covered column
  // stays in the layer, while the bounds themselves are traced unrounded.
  spec.bounds = Rect{10, 10, 30.5, 30};
  c.save_layer(spec);
  c.draw_paint(Paint::fill(Color4f{0, 1, 0, 0.25f}));
  c.restore();
  EXPECT_EQ(dev.text(),
            "stroke-path width=2 cap=round join=miter miter=4 dash=[4 2] phase=1 m=[1 0 0 1 0 0] path=M1 2 Q3 4 5 6 "
            "color=(1 0 0 1) alpha=1 blend=src-over aa=1\n"
            "image 2x2 a8 src=[0 0 2 2] dst=[0 0 20 20] sampling=nearest m=[1 0 0 1 0 0] color=(0 0 1 1) alpha=1 "
            "blend=src-over aa=1\n"
            "begin-layer bounds=[10 10 30.5 30] device=[10 10 31 30] alpha=1 blend=multiply isolated=1 knockout=1 "
            "m=[1 0 0 1 0 0]\n"
            "paint m=[1 0 0 1 0 0] color=(0 1 0 0.25) alpha=1 blend=src-over aa=1\n"
            "end-layer\n");
}

TEST(GfxCanvas, PictureReplaysUnderTheTargetMatrix) {
  PictureRecorder rec;
  Canvas& rc = rec.begin_recording(Rect{0, 0, 10, 10});
  rc.save();
  rc.clip_rect(Rect{0, 0, 8, 8});
  rc.draw_rect(Rect{1, 1, 2, 2}, Paint::fill(Color4f{1, 1, 1, 1}));
  rc.save();  // left open: finish closes it
  PicturePtr pic = rec.finish();
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->cull(), (Rect{0, 0, 10, 10}));

  TraceDevice dev;
  Canvas c(&dev, IRect{0, 0, 100, 100});
  c.translate(50, 0);
  const Matrix s = Matrix::scale(2, 2);
  // The extra matrix applies before the canvas's own: a recorded point (1, 1) is scaled to (2, 2),
  // then moved to (52, 2). The trace keeps recorded coordinates and carries the combined matrix
  // beside them.
  c.draw_picture(pic, &s);
  EXPECT_EQ(c.save_count(), 1);
  // The save left open in the recording adds no line here, as no clip follows it.
  EXPECT_EQ(dev.text(),
            "save\n"
            "clip-path op=intersect rule=nonzero aa=0 m=[2 0 0 2 50 0] path=M0 0 L8 0 L8 8 L0 8 Z\n"
            "fill-path rule=nonzero m=[2 0 0 2 50 0] path=M1 1 L2 1 L2 2 L1 2 Z color=(1 1 1 1) alpha=1 "
            "blend=src-over aa=1\n"
            "restore\n");
}

// A replay told to stop ends between two calls, soon, with the canvas's saves as they were; one
// never told replays every call, as a plain replay does.
TEST(GfxCanvas, APictureReplayToldToStopEndsBetweenCallsAndLeavesTheCanvasBalanced) {
  PictureRecorder rec;
  Canvas& rc = rec.begin_recording(Rect{0, 0, 100, 100});
  for (int i = 0; i < 1000; ++i) {
    rc.save();
    rc.draw_rect(Rect{double(i % 100), 0, double(i % 100) + 1, 1}, Paint::fill(Color4f{0, 0, 0, 1}));
    rc.restore();
  }
  const PicturePtr pic = rec.finish();
  const auto fills = [](const std::string& text) {
    std::size_t n = 0;
    // Each search starts one past the last hit, so each fill is counted once.
    for (std::size_t at = text.find("fill-path"); at != std::string::npos; at = text.find("fill-path", at + 1)) ++n;
    return n;
  };
  TraceDevice whole;
  Canvas all(&whole, IRect{0, 0, 100, 100});
  std::atomic<bool> never{false};
  EXPECT_TRUE(pic->playback(all, never));
  EXPECT_EQ(fills(whole.text()), 1000u);
  TraceDevice cut;
  Canvas some(&cut, IRect{0, 0, 100, 100});
  // The flag is set before playback begins, yet a few fills are allowed below: the replay has to
  // stop soon, not before its first call.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(pic->playback(some, stop));
  EXPECT_LT(fills(cut.text()), 16u);
  EXPECT_EQ(some.save_count(), 1);
}

// A page of many small cells records far more calls than one block of the picture holds: every
// kind of call, replayed, reaches the device exactly as drawn directly, in order, and the
// picture lets go of what it shared once it is gone.
TEST(GfxCanvas, LongPictureReplaysEveryCallInOrderAndReleasesWhatItHeld) {
  const std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
  const ImagePtr image = Image::from_rgba(4, 4, rgba.data(), 16);
  ASSERT_TRUE(image);
  PicturePtr inner;
  {
    PictureRecorder rec;
    rec.begin_recording(Rect{0, 0, 4, 4}).draw_rect(Rect{0, 0, 1, 1}, Paint::fill(Color4f{0, 1, 0, 1}));
    inner = rec.finish();
  }
  const auto draw_cells = [&](Canvas& c) {
    // 6000 cells fill 100 columns and 60 rows; i / 100 is an integer division, so cell 250 lies at
    // x = 50, y = 2.
    for (int i = 0; i < 6000; ++i) {
      const double x = i % 100, y = i / 100;
      c.save();
      c.clip_rect(Rect{x, y, x + 1, y + 0.5});
      // The divisors 3, 5, 11, 13 and 17 share no factors, so the kinds of call meet in changing
      // combinations; cell 0 makes them all.
      if (i % 3 == 0) {
        c.save();
        c.translate(0.25, 0);
        Path p;
        p.move_to(x, y);
        p.line_to(x + 1, y + 0.25);
        c.draw_path(p, Paint::stroked(Color4f{0, 0, 0.9f, 1}, 0.5 + (i % 7)));
        c.restore();
      }
      if (i % 5 == 0) c.draw_paint(Paint::fill(Color4f{0.1f * (i % 10), 0, 0, 1}));
      if (i % 11 == 0) c.draw_image_rect(image, Rect{x, y, x + 0.5, y + 0.5}, Sampling::Nearest);
      if (i % 13 == 0) {
        c.save_layer_alpha(0.5f);
        c.draw_rect(Rect{x, y, x + 0.75, y + 0.75}, Paint::fill(Color4f{1, 1, 0, 1}));
        c.restore();
      }
      if (i % 17 == 0) {
        const Matrix m = Matrix::translate(x, y);
        c.draw_picture(inner, &m);
      }
      c.restore();
    }
  };

  TraceDevice direct;
  {
    Canvas c(&direct, IRect{0, 0, 100, 100});
    draw_cells(c);
  }
  PicturePtr pic;
  {
    PictureRecorder rec;
    draw_cells(rec.begin_recording(Rect{0, 0, 100, 100}));
    pic = rec.finish();
  }
  ASSERT_TRUE(pic);
  // The recorder is gone by now, so the extra owners come from the picture, which must keep the
  // image and the inner picture alive for replay.
  EXPECT_GT(image.use_count(), 1);
  EXPECT_GT(inner.use_count(), 1);
  TraceDevice replayed;
  {
    Canvas c(&replayed, IRect{0, 0, 100, 100});
    c.draw_picture(pic);
  }
  EXPECT_EQ(replayed.text(), direct.text());
  pic.reset();
  // Only the local pointer may remain. A higher count would mean that the picture's storage was
  // freed without destroying the calls it held.
  EXPECT_EQ(image.use_count(), 1);
  EXPECT_EQ(inner.use_count(), 1);
}

TEST(GfxCanvas, TraceNumbersIgnoreLocaleAndRound) {
  EXPECT_EQ(trace_number(0.123456), "0.1235");
  // The value rounds to zero at four decimals and must then lose its sign as well, or goldens
  // would differ between 0 and -0.
  EXPECT_EQ(trace_number(-0.00001), "0");
  EXPECT_EQ(trace_number(1e7), "10000000");
  EXPECT_EQ(trace_number(2.5), "2.5");
}

TEST(GfxCanvas, BoundsDeviceCollectsClippedExtent) {
  BoundsDevice dev(IRect{0, 0, 100, 100});
  Canvas c(&dev, IRect{0, 0, 100, 100});
  c.draw_rect(Rect{10, 10, 20, 20}, Paint{});
  c.save();
  c.clip_rect(Rect{0, 0, 50, 50});
  // The clip cuts this rectangle to 40..50, and joined with the first one, 10..20, the extent is
  // 10..50 both ways.
  c.draw_rect(Rect{40, 40, 90, 90}, Paint{});
  c.restore();
  EXPECT_EQ(dev.bounds(), (Rect{10, 10, 50, 50}));
}

namespace {
// Fails on its second draw.
class BreakingDevice final : public Device {
 public:
  // Only paths and paints are counted, the two kinds of draw the test below makes; the other
  // overrides do nothing.
  int draws = 0;
  void clip_path(const Path&, const Matrix&, ClipOp, bool) override {}
  void draw_path(const Path&, const Matrix&, const Paint&) override { ++draws; }
  void draw_paint(const Matrix&, const Paint&) override { ++draws; }
  void draw_image(const ImagePtr&, const Rect&, const Rect&, const Matrix&, Sampling, const Paint&) override {}
  void draw_glyphs(const GlyphRun&, const Matrix&, const Paint&) override {}
  void draw_mesh(const Mesh&, const Matrix&, const Paint&) override {}
  void begin_layer(const LayerSpec&, const Matrix&, const IRect&) override {}
  void end_layer() override {}
  // Once true this stays true, since draws never goes down.
  bool failed() const override { return draws >= 2; }
};
}  // namespace

TEST(GfxCanvas, FailedDeviceIsSwitchedOff) {
  BreakingDevice dev;
  Canvas c(&dev, IRect{0, 0, 10, 10});
  c.draw_paint(Paint{});
  EXPECT_FALSE(c.device_off());
  c.draw_paint(Paint{});
  EXPECT_TRUE(c.device_off());
  c.draw_rect(Rect{0, 0, 5, 5}, Paint{});
  c.save();
  c.translate(1, 1);
  EXPECT_TRUE(c.restore());  // state keeps working
  // The rectangle drawn after the failure did not reach the device, or the count would be 3.
  EXPECT_EQ(dev.draws, 2);
}
