// Images, gradients, meshes, text, pictures and encoders on the raster device.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>
#include <vector>

#include "gfx_test_util.h"
#include "platform/gfx/picture.h"

using namespace gfx;
using gfxtest::premul_at;
using gfxtest::Px;

TEST(GfxRender, ImagesRgbaAndStencilWithSampling) {
  // 2x2 image: red, green / blue, half-transparent white.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  auto img = Image::from_rgba(2, 2, rgba, 8);
  ASSERT_TRUE(img);
  EXPECT_FALSE(img->is_opaque());
  EXPECT_EQ(img->read_rgba(), std::vector<std::uint8_t>(rgba, rgba + 16));
  auto s = gfxtest::surface(40, 40);
  s->canvas().draw_image_rect(img, Rect{0, 0, 40, 40}, Sampling::Nearest);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 5, 5), Px{1, 0, 0, 1}, 0.5 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 19, 19), Px{1, 0, 0, 1}, 0.5 / 255));  // nearest: hard edge
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 35, 35), Px{128 / 255.0, 128 / 255.0, 128 / 255.0, 128 / 255.0}, 1.0 / 255));
  auto l = gfxtest::surface(40, 40);
  l->canvas().draw_image_rect(img, Rect{0, 0, 40, 40}, Sampling::Linear);
  const Px mid = premul_at(*l, 20, 5);  // between red and green
  EXPECT_GT(mid.r, 0.2);
  EXPECT_GT(mid.g, 0.2);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*l, 1, 1), Px{1, 0, 0, 1}, 1.0 / 255));  // edges clamp, no fade

  // A8 stencil draws the paint colour through its alpha; the paint alpha multiplies.
  const std::uint8_t a8[] = {255, 0, 0, 255};
  auto st = Image::from_a8(2, 2, a8, 2);
  auto t = gfxtest::surface(20, 20);
  Paint p = Paint::fill(Color4f{0, 0, 1, 1});
  p.alpha = 0.5f;
  t->canvas().draw_image_rect(st, Rect{0, 0, 20, 20}, Sampling::Nearest, &p);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*t, 3, 3), Px{0, 0, 0.5, 0.5}, 1.0 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*t, 15, 3), Px{0, 0, 0, 0}, 0.5 / 255));
  // Soft mask image drawn with DstIn (the interpreter's mask route): only inside its rectangle.
  auto u = gfxtest::surface(40, 20);
  u->canvas().clear(Color4f{0, 1, 0, 1});
  Paint din;
  din.blend = BlendMode::DstIn;
  u->canvas().draw_image_rect(st, Rect{0, 0, 20, 20}, Sampling::Nearest, &din);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*u, 3, 3), Px{0, 1, 0, 1}, 1.0 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*u, 15, 3), Px{0, 0, 0, 0}, 1.0 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*u, 30, 3), Px{0, 1, 0, 1}, 1.0 / 255));
}

// An image drawn twenty and more times smaller still shows, wherever it is placed and however
// it is flipped (far from the origin the offset once overflowed the fixed-point transform, and the
// picture slid out of its rectangle).
TEST(GfxRender, FarReducedImagesFillTheirRectangle) {
  // Opaque red with a black disc in the middle.
  std::vector<std::uint8_t> rgba(480u * 501 * 4, 255);
  for (int y = 0; y < 501; ++y)
    for (int x = 0; x < 480; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * 480 + x) * 4];
      const bool disc = (x - 240) * (x - 240) + (y - 250) * (y - 250) < 100 * 100;
      p[0] = disc ? 0 : 255;
      p[1] = p[2] = 0;
    }
  auto img = Image::from_rgba(480, 501, rgba.data(), 480 * 4);
  ASSERT_TRUE(img);
  for (int side : {40, 24, 20, 12}) {
    for (int origin : {0, 375}) {
      for (bool flipped : {false, true}) {
        SCOPED_TRACE(std::to_string(side) + " at " + std::to_string(origin) + (flipped ? " flipped" : ""));
        auto s = gfxtest::surface(420, 420);
        Canvas& c = s->canvas();
        const double o = origin, z = side;
        // The unit square, as PDF images are placed.
        c.concat(flipped ? Matrix{z, 0, 0, -z, o, o + z} : Matrix{z, 0, 0, z, o, o});
        c.draw_image_rect(img, Rect{0, 0, 1, 1}, Sampling::High);
        EXPECT_TRUE(gfxtest::near_px(premul_at(*s, origin + side / 2, origin + side / 2), Px{0, 0, 0, 1}, 0.25));
        for (int corner : {1, side - 2})
          EXPECT_TRUE(gfxtest::near_px(premul_at(*s, origin + corner, origin + corner), Px{1, 0, 0, 1}, 2.0 / 255));
      }
    }
  }
}

TEST(GfxRender, LinearGradientExtendsEachEndOnItsOwn) {
  const Shader::Stops stops{{Color4f{1, 0, 0, 1}, Color4f{0, 0, 1, 1}}, {}};
  struct Case {
    Extend start, end;
    bool before, after;
  } cases[] = {{Extend::Pad, Extend::Pad, true, true},
               {Extend::None, Extend::None, false, false},
               {Extend::Pad, Extend::None, true, false},
               {Extend::None, Extend::Pad, false, true}};
  for (const Case& k : cases) {
    auto s = gfxtest::surface(100, 4);
    Paint p;
    p.shader = Shader::linear({25, 0}, {75, 0}, stops, k.start, k.end);
    ASSERT_TRUE(p.shader);
    s->canvas().draw_paint(p);
    EXPECT_EQ(premul_at(*s, 5, 2).a > 0.5, k.before);
    EXPECT_EQ(premul_at(*s, 95, 2).a > 0.5, k.after);
    EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 50, 2), Px{0.5, 0, 0.5, 1}, 4.0 / 255));
  }
}

TEST(GfxRender, RadialSweepAndLocalMatrix) {
  const Shader::Stops stops{{Color4f{1, 1, 1, 1}, Color4f{0, 0, 0, 1}}, {}};
  auto s = gfxtest::surface(100, 100);
  Paint p;
  p.shader = Shader::radial({50, 50}, 0, {50, 50}, 40, stops, Extend::Pad, Extend::Pad);
  s->canvas().draw_paint(p);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 50, 50), Px{1, 1, 1, 1}, 6.0 / 255));
  EXPECT_NEAR(premul_at(*s, 70, 50).r, 0.5, 4.0 / 255);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 98, 50), Px{0, 0, 0, 1}, 1.0 / 255));

  // Sweep from 0 to 360 degrees clockwise (y down) around the centre; t = angle / 360.
  auto w = gfxtest::surface(100, 100);
  Paint q;
  q.shader = Shader::sweep({50, 50}, 0, 360, stops, Extend::Pad, Extend::Pad);
  w->canvas().draw_paint(q);
  EXPECT_NEAR(premul_at(*w, 90, 51).r, 1.0, 0.02);    // just past 0 degrees
  EXPECT_NEAR(premul_at(*w, 50, 90).r, 0.75, 0.02);   // 90 degrees
  EXPECT_NEAR(premul_at(*w, 10, 50).r, 0.5, 0.02);    // 180 degrees
  EXPECT_NEAR(premul_at(*w, 50, 10).r, 0.25, 0.02);   // 270 degrees

  // The same sweep through a local matrix turned by 90 degrees.
  auto v = gfxtest::surface(100, 100);
  Paint r;
  r.shader = Shader::sweep({0, 0}, 0, 360, stops, Extend::Pad, Extend::Pad,
                           Matrix::translate(50, 50) * Matrix::rotate_degrees(90));
  v->canvas().draw_paint(r);
  EXPECT_NEAR(premul_at(*v, 10, 50).r, 0.75, 0.02);
}

TEST(GfxRender, PictureShaderRepeatsItsTile) {
  PictureRecorder rec;
  Canvas& c = rec.begin_recording(Rect{0, 0, 10, 10});
  c.draw_rect(Rect{0, 0, 5, 10}, Paint::fill(Color4f{1, 0, 0, 1}));
  PicturePtr cell = rec.finish();
  auto s = gfxtest::surface(40, 10);
  Paint p;
  p.shader = Shader::picture(cell, Rect{0, 0, 10, 10}, Extend::Repeat, Extend::Repeat, Sampling::Nearest);
  s->canvas().draw_paint(p);
  for (int x : {2, 12, 22, 32}) EXPECT_TRUE(gfxtest::near_px(premul_at(*s, x, 5), Px{1, 0, 0, 1}, 1.0 / 255));
  for (int x : {7, 17, 27, 37}) EXPECT_TRUE(gfxtest::near_px(premul_at(*s, x, 5), Px{0, 0, 0, 0}, 1.0 / 255));
}

TEST(GfxRender, GouraudTrianglesAndPatchesInterpolateColours) {
  Mesh m;
  m.positions = {{0, 0}, {60, 0}, {0, 60}};
  m.colors = {Color4f{1, 0, 0, 1}, Color4f{0, 1, 0, 1}, Color4f{0, 0, 1, 1}};
  auto s = gfxtest::surface(64, 64);
  Paint white = Paint::fill(Color4f{1, 1, 1, 1});
  white.antialias = false;
  s->canvas().draw_mesh(m, white);
  // Barycentric weights at pixel centres: green x / 60, blue y / 60, red the rest.
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 1, 1), Px{0.95, 0.025, 0.025, 1}, 0.015));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 20, 20), Px{1 - 41 / 60.0, 20.5 / 60, 20.5 / 60, 1}, 0.015));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 40, 10), Px{1 - 51 / 60.0, 40.5 / 60, 10.5 / 60, 1}, 0.015));
  EXPECT_EQ(premul_at(*s, 50, 50).a, 0);

  // Modulate by the paint colour; a Coons patch of four colours.
  Mesh pm;
  Patch pa;
  const Point corners[4] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  for (int i = 0; i < 4; ++i) {
    const Point a = corners[i], b = corners[(i + 1) % 4];
    pa.points[i * 3] = a;
    pa.points[i * 3 + 1] = Point{a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3};
    pa.points[i * 3 + 2] = Point{a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3};
  }
  pa.colors = {Color4f{1, 1, 1, 1}, Color4f{1, 1, 1, 1}, Color4f{0, 0, 0, 1}, Color4f{0, 0, 0, 1}};
  pm.patches.push_back(pa);
  auto t = gfxtest::surface(40, 40);
  t->canvas().draw_mesh(pm, Paint::fill(Color4f{1, 0, 0, 1}));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*t, 20, 1), Px{1, 0, 0, 1}, 0.06));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*t, 20, 20), Px{0.5, 0, 0, 1}, 0.06));
}

namespace {
using gfxtest::dejavu;
using gfxtest::ink;
}  // namespace

TEST(GfxRender, GlyphRunsFillStrokeClipAndOutline) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  EXPECT_EQ(tf->family_name(), "DejaVu Sans");
  const GlyphRun run = gfxtest::run_of(tf, "Hig", 40, {5, 40});
  const Path outline = run.outlines();
  const Rect b = outline.bounds();
  EXPECT_LT(b.y0, 12);    // ascender above the baseline (y down)
  EXPECT_GT(b.y1, 45);    // the g descends below it
  EXPECT_NEAR(b.x0, 5 + 40 * 201.0 / 2048, 1.0);  // H's left side bearing

  auto s = gfxtest::surface(100, 60);
  s->canvas().draw_glyphs(run, Paint::fill(Color4f{0, 0, 0, 1}));
  const double regular = ink(*s);
  EXPECT_GT(regular, 200);
  GlyphRun bold = run;
  bold.fake_bold = true;
  auto sb = gfxtest::surface(100, 60);
  sb->canvas().draw_glyphs(bold, Paint::fill(Color4f{0, 0, 0, 1}));
  EXPECT_GT(ink(*sb), regular * 1.1);

  // Sub-pixel origins move the ink by a fraction of a pixel (no snapping to whole pixels).
  GlyphRun shifted = run;
  for (Point& p : shifted.positions) p.x += 0.5;
  auto ss = gfxtest::surface(100, 60);
  ss->canvas().draw_glyphs(shifted, Paint::fill(Color4f{0, 0, 0, 1}));
  double cx0 = 0, cx1 = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      cx0 += x * premul_at(*s, x, y).a;
      cx1 += x * premul_at(*ss, x, y).a;
    }
  EXPECT_NEAR(cx1 / ink(*ss) - cx0 / regular, 0.5, 0.05);

  // Clip by glyphs: paint fills only the letters.
  auto c = gfxtest::surface(100, 60);
  c->canvas().clip_glyphs(run);
  c->canvas().draw_paint(Paint::fill(Color4f{1, 0, 0, 1}));
  EXPECT_NEAR(ink(*c), regular, regular * 0.02);
  // Stroked text covers more than its fill outline only near edges.
  auto st = gfxtest::surface(100, 60);
  st->canvas().draw_glyphs(run, Paint::stroked(Color4f{0, 0, 0, 1}, 1));
  EXPECT_GT(ink(*st), 100);
}

TEST(GfxRender, PictureReplaysFromSeveralThreadsAlike) {
  TypefacePtr tf = dejavu();
  PictureRecorder rec;
  Canvas& c = rec.begin_recording(Rect{0, 0, 64, 64});
  c.draw_oval(Rect{4, 4, 60, 60}, Paint::fill(Color4f{0.2f, 0.4f, 0.8f, 1}));
  c.save_layer_alpha(0.5f);
  c.draw_glyphs(gfxtest::run_of(tf, "ab", 30, {8, 40}), Paint::fill(Color4f{1, 0, 0, 1}));
  c.restore();
  PicturePtr pic = rec.finish();

  auto ref = gfxtest::surface(64, 64);
  ref->canvas().draw_picture(pic);
  const std::vector<std::uint8_t> want = ref->read_rgba();
  std::atomic<int> same{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto s = gfx::RasterSurface::make(64, 64);
        s->canvas().draw_picture(pic);
        if (s->read_rgba() == want) ++same;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(same.load(), 20);
}

namespace {
struct PngRead {
  std::string bytes;
  std::size_t pos = 0;
};
void png_read_fn(png_structp p, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(p));
  if (r->pos + n > r->bytes.size()) png_error(p, "short");
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
}
}  // namespace

TEST(GfxRender, PngRoundTripsAndJpegIsWellFormed) {
  auto s = gfxtest::surface(16, 8);
  s->canvas().draw_rect(Rect{0, 0, 8, 8}, Paint::fill(Color4f{1, 0.5f, 0, 0.5f}));
  std::string png, err;
  ASSERT_TRUE(encode_png(*s, &png, &err)) << err;
  PngRead r{png};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  std::vector<std::uint8_t> rows(16 * 8 * 4);
  if (setjmp(png_jmpbuf(p)) == 0) {
    png_set_read_fn(p, &r, png_read_fn);
    png_read_info(p, info);
    EXPECT_EQ(png_get_image_width(p, info), 16u);
    EXPECT_EQ(png_get_color_type(p, info), PNG_COLOR_TYPE_RGB_ALPHA);
    for (int y = 0; y < 8; ++y) png_read_row(p, rows.data() + y * 64, nullptr);
  } else {
    ADD_FAILURE() << "png decode failed";
  }
  png_destroy_read_struct(&p, &info, nullptr);
  EXPECT_EQ(rows, s->read_rgba());
  EXPECT_NEAR(rows[0], 255, 1);
  EXPECT_NEAR(rows[1], 128, 2);
  EXPECT_NEAR(rows[3], 128, 1);

  std::string jpg;
  ASSERT_TRUE(encode_jpeg(*s, 90, &jpg, &err)) << err;
  ASSERT_GT(jpg.size(), 100u);
  EXPECT_EQ(std::uint8_t(jpg[0]), 0xFF);
  EXPECT_EQ(std::uint8_t(jpg[1]), 0xD8);
  EXPECT_EQ(std::uint8_t(jpg[jpg.size() - 1]), 0xD9);
  EXPECT_FALSE(encode_png(nullptr, 0, 0, 0, &png, &err));
}

// An opaque picture is written as RGB at either effort, and both files hold its pixels exactly.
static std::vector<std::uint8_t> decode_rgb_png(const std::string& png, int width, int height) {
  PngRead r{png};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 4);
  if (setjmp(png_jmpbuf(p)) == 0) {
    png_set_read_fn(p, &r, png_read_fn);
    png_read_info(p, info);
    if (png_get_color_type(p, info) != PNG_COLOR_TYPE_RGB) rows.clear();
    png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    for (int y = 0; y < height && !rows.empty(); ++y) png_read_row(p, rows.data() + y * width * 4, nullptr);
  } else {
    rows.clear();
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return rows;
}

TEST(GfxRender, OpaquePngHoldsThePixelsAtEitherEffort) {
  auto s = RasterSurface::make_white(40, 24);
  ASSERT_TRUE(s);
  s->canvas().draw_rect(Rect{3, 2, 20, 15}, Paint::fill(Color4f{0.2f, 0.6f, 0.9f, 1}));
  s->canvas().draw_rect(Rect{10, 8, 25, 12}, Paint::fill(Color4f{1, 0.1f, 0, 0.4f}));
  for (const PngEffort effort : {PngEffort::Small, PngEffort::Quick}) {
    std::string png, err;
    ASSERT_TRUE(encode_png(*s, &png, &err, effort)) << err;
    EXPECT_EQ(decode_rgb_png(png, 40, 24), s->read_rgba());
  }
}

TEST(GfxRender, ClipRulesDifferenceHairlinesAndShaderVariants) {
  // Even-odd clip of two nested squares leaves a ring; non-zero (same direction) fills both.
  Path two;
  two.add_rect(Rect{0, 0, 40, 40});
  two.add_rect(Rect{10, 10, 30, 30});
  for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
    auto s = gfxtest::surface(40, 40);
    Path clip = two;
    clip.set_fill_rule(rule);
    s->canvas().clip_path(clip);
    s->canvas().draw_paint(Paint::fill(Color4f{1, 0, 0, 1}));
    EXPECT_EQ(premul_at(*s, 5, 5).a, 1);
    EXPECT_EQ(premul_at(*s, 20, 20).a, rule == FillRule::EvenOdd ? 0 : 1);
  }
  // Difference clip: everything but the hole.
  auto d = gfxtest::surface(40, 40);
  d->canvas().clip_rect(Rect{10, 10, 30, 30}, ClipOp::Difference);
  EXPECT_FALSE(d->canvas().is_clip_rect());
  d->canvas().draw_paint(Paint::fill(Color4f{0, 1, 0, 1}));
  EXPECT_EQ(premul_at(*d, 5, 5).a, 1);
  EXPECT_EQ(premul_at(*d, 20, 20).a, 0);

  // A hairline is one device pixel wide at any scale.
  auto h = gfxtest::surface(40, 40);
  h->canvas().scale(10, 10);
  Path line;
  line.move_to(0, 2.05);
  line.line_to(4, 2.05);
  h->canvas().draw_path(line, Paint::stroked(Color4f{0, 0, 0, 1}, 0));
  EXPECT_GT(premul_at(*h, 20, 20).a, 0.9);
  EXPECT_EQ(premul_at(*h, 20, 22).a, 0);

  // Gradient over a background colour; image shader repeating.
  auto b = gfxtest::surface(40, 10);
  Paint bg;
  bg.shader = Shader::linear({10, 0}, {30, 0}, {{Color4f{1, 0, 0, 1}, Color4f{1, 0, 0, 0}}, {}}, Extend::None,
                             Extend::None)
                  ->with_background(Color4f{0, 0, 1, 1});
  b->canvas().draw_paint(bg);
  EXPECT_TRUE(gfxtest::near_px(premul_at(*b, 2, 5), Px{0, 0, 1, 1}, 1.0 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*b, 10, 5), Px{1, 0, 0, 1}, 0.04));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*b, 20, 5), Px{0.5, 0, 0.5, 1}, 0.04));

  const std::uint8_t px[] = {255, 255, 0, 255, 0, 0, 0, 0};
  auto img = Image::from_rgba(2, 1, px, 8);
  auto r = gfxtest::surface(40, 4);
  Paint ip;
  ip.shader = Shader::image(img, Extend::Repeat, Extend::Repeat, Sampling::Nearest, Matrix::scale(5, 5));
  r->canvas().draw_paint(ip);
  for (int x : {2, 12, 22, 32}) EXPECT_TRUE(gfxtest::near_px(premul_at(*r, x, 2), Px{1, 1, 0, 1}, 1.0 / 255));
  for (int x : {7, 17, 27, 37}) EXPECT_EQ(premul_at(*r, x, 2).a, 0);
}

TEST(GfxRender, WrappedBufferReceivesTheDrawing) {
  std::vector<std::uint8_t> buf(16 * 4 * 8, 0);
  std::string err;
  EXPECT_FALSE(RasterSurface::wrap(buf.data(), 16, 8, 10, &err));  // stride shorter than a row
  auto s = RasterSurface::wrap(buf.data(), 16, 8, 64, &err);
  ASSERT_TRUE(s) << err;
  s->canvas().draw_rect(Rect{0, 0, 8, 8}, Paint::fill(Color4f{1, 0, 0, 0.5f}));
  s->pixels();
  // B, G, R, A premultiplied.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  EXPECT_NEAR(buf[2], 128, 1);
  EXPECT_NEAR(buf[3], 128, 1);
  EXPECT_EQ(buf[8 * 4 + 3], 0);
  auto snap = s->snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->read_rgba()[0], 255);  // unpremultiplied again
  EXPECT_EQ(s->rgba_at(1, 1) >> 24, 255u);
}

TEST(GfxRender, WhiteSurfaceDrawsAsAClearedOne) {
  std::string err;
  EXPECT_FALSE(RasterSurface::make_white(0, 8, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(RasterSurface::make_white(40000, 8, &err));
  // A translucent stroke, a layer and a blend over white: the same pixels either way.
  auto draw = [](Canvas& c) {
    Path p;
    p.move_to(2, 3);
    p.line_to(29, 17);
    c.draw_path(p, Paint::stroked(Color4f{0.2f, 0.4f, 0.9f, 0.6f}, 2.5));
    c.save_layer_alpha(0.5f);
    c.draw_rect(Rect{5, 5, 20, 15}, Paint::fill(Color4f{1, 0, 0, 1}));
    c.restore();
    Paint multiply = Paint::fill(Color4f{0, 1, 0, 0.7f});
    multiply.blend = BlendMode::Multiply;
    c.draw_rect(Rect{10, 0, 30, 10}, multiply);
  };
  auto white = RasterSurface::make_white(31, 19, &err);
  ASSERT_TRUE(white) << err;
  EXPECT_EQ(white->rgba_at(30, 18), 0xFFFFFFFFu);
  auto cleared = RasterSurface::make(31, 19);
  cleared->canvas().clear(Color4f{1, 1, 1, 1});
  draw(white->canvas());
  draw(cleared->canvas());
  ASSERT_EQ(white->stride(), cleared->stride());
  EXPECT_EQ(std::memcmp(white->pixels(), cleared->pixels(), std::size_t(white->stride()) * 19), 0);
}

TEST(GfxRender, NonZeroDifferenceClipExcludesOverlaps) {
  // Two overlapping squares drawn the same way round: winding 2 where they overlap, which an
  // even-odd stand-in would wrongly let through.
  Path two;
  two.add_rect(Rect{5, 5, 25, 25});
  two.add_rect(Rect{15, 15, 35, 35});
  auto s = gfxtest::surface(40, 40);
  Canvas& c = s->canvas();
  c.save();
  c.clip_path(two, ClipOp::Difference, true);
  c.draw_paint(Paint::fill(Color4f{1, 0, 0, 1}));
  c.save_layer_alpha(0.5f);
  c.draw_rect(Rect{0, 0, 40, 40}, Paint::fill(Color4f{0, 0, 1, 1}));
  c.restore();
  c.restore();
  EXPECT_EQ(premul_at(*s, 10, 10).a, 0);  // inside the first square
  EXPECT_EQ(premul_at(*s, 20, 20).a, 0);  // the overlap
  EXPECT_EQ(premul_at(*s, 30, 30).a, 0);  // inside the second
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 2, 2), Px{0.5, 0, 0.5, 1}, 1.0 / 255));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 30, 8), Px{0.5, 0, 0.5, 1}, 1.0 / 255));
  // After the restore the whole surface draws again.
  c.draw_rect(Rect{18, 18, 22, 22}, Paint::fill(Color4f{0, 1, 0, 1}));
  EXPECT_TRUE(gfxtest::near_px(premul_at(*s, 20, 20), Px{0, 1, 0, 1}, 0.5 / 255));
}

// A finished picture holds its calls' bytes and little more, whatever the size it grew to, and
// still replays every kind of call as drawn: page pictures are kept while their pages are near
// the view, and the block a recording grew into was once kept up to half empty.
TEST(GfxRender, FinishedPictureHoldsOnlyItsCalls) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const ImagePtr img = Image::from_rgba(2, 2, rgba, 8);
  PictureRecorder inner;
  inner.begin_recording(Rect{0, 0, 8, 8}).draw_rect(Rect{0, 0, 4, 8}, Paint::fill(Color4f{0, 0, 1, 1}));
  const PicturePtr nested = inner.finish();
  // One round draws each kind of call once, over the whole 96 x 96 surface.
  const auto round = [&](Canvas& c, int i) {
    const float f = float(i % 17) / 17.0f;
    c.save();
    c.clip_rect(Rect{double(i % 7), 0, 96, 96});
    c.draw_rect(Rect{double(i % 50), double(i % 30), double(i % 50 + 20), double(i % 30 + 30)},
                Paint::fill(Color4f{f, 0.3f, 1 - f, 0.5f}));
    c.draw_glyphs(gfxtest::run_of(tf, "Hig", 12 + i % 5, {double(i % 40), double(30 + i % 50)}),
                  Paint::fill(Color4f{0, f, 0, 1}));
    c.draw_image_rect(img, Rect{double(60 - i % 20), 60, 90, 90}, Sampling::Nearest);
    c.save_layer_alpha(0.5f);
    c.draw_picture(nested);
    c.restore();
    c.restore();
  };
  struct Case {
    int rounds;
    const char* what;
  };
  const Case cases[] = {{1, "one call of each kind"},
                        {40, "a few blocks"},
                        {700, "past the largest block"},
                        {3000, "several of the largest blocks"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PictureRecorder rec;
    Canvas& c = rec.begin_recording(Rect{0, 0, 96, 96});
    for (int i = 0; i < k.rounds; ++i) round(c, i);
    const PicturePtr pic = rec.finish();
    ASSERT_GT(pic->recorded_bytes(), 0u);
    EXPECT_GE(pic->held_bytes(), pic->recorded_bytes());
    EXPECT_LT(pic->held_bytes() - pic->recorded_bytes(), 4096u)
        << pic->held_bytes() << " held for " << pic->recorded_bytes();
    auto direct = gfxtest::surface(96, 96);
    for (int i = 0; i < k.rounds; ++i) round(direct->canvas(), i);
    auto replayed = gfxtest::surface(96, 96);
    replayed->canvas().draw_picture(pic);
    EXPECT_EQ(replayed->read_rgba(), direct->read_rgba());
  }
}
