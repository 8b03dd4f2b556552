// Effect kernels on small synthetic buffers, each family against values computed here from the
// formulas the kernels implement; and the layer hook that runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gfx/effects/effects.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"

namespace {

namespace fx = gfx::effects;

// Premultiplied B, G, R, A of a pixel.
struct BgraPx {
  int b, g, r, a;
};

void set(fx::Buffer& buf, int x, int y, BgraPx p) {
  uint8_t* d = buf.at(x, y);
  d[0] = uint8_t(p.b), d[1] = uint8_t(p.g), d[2] = uint8_t(p.r), d[3] = uint8_t(p.a);
}
BgraPx get(const fx::Buffer& buf, int x, int y) {
  const uint8_t* d = buf.at(x, y);
  return BgraPx{d[0], d[1], d[2], d[3]};
}
::testing::AssertionResult near(BgraPx got, BgraPx want, int tol = 1) {
  if (std::abs(got.b - want.b) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.r - want.r) <= tol &&
      std::abs(got.a - want.a) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (b g r a) " << got.b << " " << got.g << " " << got.r << " " << got.a
                                       << ", want " << want.b << " " << want.g << " " << want.r << " " << want.a;
}
fx::Buffer filled(int w, int h, BgraPx p) {
  fx::Buffer b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set(b, x, y, p);
  return b;
}
int byte(double v) { return int(std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5)); }

TEST(EffectKernels, ColorMatrixOnUnpremultipliedValues) {
  // (r, g, b, a) = (0.4, 0.2, 0.8, 0.5) premultiplied; the hue rotation of 180 degrees.
  const double r = 0.4, g = 0.2, b = 0.8, a = 0.5;
  const fx::Buffer in = filled(2, 2, BgraPx{byte(b * a), byte(g * a), byte(r * a), byte(a)});
  const double c = -1, n = 0;  // cos and sin of 180 degrees
  const double m[3][3] = {{0.213 + 0.787 * c - 0.213 * n, 0.715 - 0.715 * c - 0.715 * n, 0.072 - 0.072 * c + 0.928 * n},
                          {0.213 - 0.213 * c + 0.143 * n, 0.715 + 0.285 * c + 0.140 * n, 0.072 - 0.072 * c - 0.283 * n},
                          {0.213 - 0.213 * c - 0.787 * n, 0.715 - 0.715 * c + 0.715 * n, 0.072 + 0.928 * c + 0.072 * n}};
  std::array<float, 20> k{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[size_t(i * 5 + j)] = float(m[i][j]);
  k[18] = 1;
  fx::Buffer out;
  fx::color_matrix(in, out, k, in.rect());
  // Unpremultiplied input (rounding of the stored bytes), matrix, premultiplied output.
  const double ur = byte(r * a) / 255.0 / (byte(a) / 255.0), ug = byte(g * a) / 255.0 / (byte(a) / 255.0),
               ub = byte(b * a) / 255.0 / (byte(a) / 255.0), aa = byte(a) / 255.0;
  const double o[3] = {m[0][0] * ur + m[0][1] * ug + m[0][2] * ub, m[1][0] * ur + m[1][1] * ug + m[1][2] * ub,
                       m[2][0] * ur + m[2][1] * ug + m[2][2] * ub};
  EXPECT_TRUE(near(get(out, 1, 1), BgraPx{byte(o[2] * aa), byte(o[1] * aa), byte(o[0] * aa), byte(aa)}, 2));
  // Offsets: the fifth column, and alpha from the alpha row.
  std::array<float, 20> lift{1, 0, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  fx::color_matrix(in, out, lift, gfx::IRect{0, 0, 1, 2});
  EXPECT_TRUE(near(get(out, 0, 0), BgraPx{byte(ub), byte(ug), byte(ur + 0.25), 255}, 2));
  EXPECT_TRUE(near(get(out, 1, 0), BgraPx{0, 0, 0, 0}));  // outside the crop
}

TEST(EffectKernels, TransferTablesAndColourSpaces) {
  const fx::Buffer in = filled(1, 1, BgraPx{byte(0.25), byte(0.5), byte(1.0), 255});
  std::array<std::vector<uint8_t>, 4> t;
  t[0].resize(256);
  for (int i = 0; i < 256; ++i) t[0][size_t(i)] = uint8_t(255 - i);  // red inverted
  fx::Buffer out;
  fx::component_transfer(in, out, t, in.rect());
  EXPECT_TRUE(near(get(out, 0, 0), BgraPx{byte(0.25), byte(0.5), 0, 255}));
  // sRGB 0.5 is linear 0.214, and back.
  fx::Buffer lin = filled(1, 1, BgraPx{128, 128, 128, 255});
  fx::srgb_to_linear(lin);
  const double expect = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  EXPECT_TRUE(near(get(lin, 0, 0), BgraPx{byte(expect), byte(expect), byte(expect), 255}));
  fx::linear_to_srgb(lin);
  EXPECT_TRUE(near(get(lin, 0, 0), BgraPx{128, 128, 128, 255}, 2));
}

TEST(EffectKernels, ArithmeticAndPorterDuff) {
  const BgraPx s{0, 0, 128, 128}, d{255, 0, 0, 255};  // half-transparent red over opaque blue
  const fx::Buffer src = filled(1, 1, s), dst = filled(1, 1, d);
  struct Case {
    double k1, k2, k3, k4;
  };
  for (const Case c : {Case{0, 1, 0, 0}, Case{0, 0, 1, 0}, Case{1, 0, 0, 0}, Case{0.5, 0.5, 0.5, 0.1}, Case{0, -1, 0, 1}}) {
    fx::Buffer out;
    fx::arithmetic(src, dst, out, c.k1, c.k2, c.k3, c.k4, src.rect());
    auto ch = [&](int i1, int i2) { return std::clamp(c.k1 * i1 / 255.0 * i2 / 255.0 + c.k2 * i1 / 255.0 + c.k3 * i2 / 255.0 + c.k4, 0.0, 1.0); };
    const int a = byte(ch(s.a, d.a));
    const BgraPx want{std::min(a, byte(ch(s.b, d.b))), std::min(a, byte(ch(s.g, d.g))), std::min(a, byte(ch(s.r, d.r))), a};
    EXPECT_TRUE(near(get(out, 0, 0), want)) << c.k1 << " " << c.k2 << " " << c.k3 << " " << c.k4;
  }
  const double sa = 128 / 255.0, da = 1;
  struct Op {
    fx::Composite op;
    double fs, fd;
  };
  for (const Op o : {Op{fx::Composite::Over, 1, 1 - sa}, Op{fx::Composite::In, da, 0}, Op{fx::Composite::Out, 1 - da, 0},
                     Op{fx::Composite::Atop, da, 1 - sa}, Op{fx::Composite::Xor, 1 - da, 1 - sa}}) {
    fx::Buffer out;
    fx::composite(src, dst, out, o.op, src.rect());
    const BgraPx want{byte((s.b * o.fs + d.b * o.fd) / 255), byte((s.g * o.fs + d.g * o.fd) / 255),
                  byte((s.r * o.fs + d.r * o.fd) / 255), byte((s.a * o.fs + d.a * o.fd) / 255)};
    EXPECT_TRUE(near(get(out, 0, 0), want)) << int(o.op);
  }
  fx::Buffer merged;
  fx::merge({&dst, &src}, merged, src.rect());
  EXPECT_TRUE(near(get(merged, 0, 0), BgraPx{byte(255 * (1 - sa) / 255), 0, 128, 255}));
}

TEST(EffectKernels, ConvolutionEdgeModesAndTargets) {
  // A 3 x 1 ramp 10, 20, 30 (alpha 255, grey) convolved by the 2 x 1 kernel [1 2] (as written).
  fx::Buffer in(3, 1);
  for (int x = 0; x < 3; ++x) set(in, x, 0, BgraPx{(x + 1) * 10, (x + 1) * 10, (x + 1) * 10, 255});
  // result(x) = sum_j src(x - tx + j) * k[order - 1 - j]: with tx = 0, 2 src(x) + src(x + 1); with
  // tx = 1, 2 src(x - 1) + src(x).
  struct Case {
    fx::EdgeMode edge;
    int target;
    int want[3];
  };
  const Case cases[] = {
      {fx::EdgeMode::Duplicate, 0, {(10 * 2 + 20) / 3, (20 * 2 + 30) / 3, (30 * 2 + 30) / 3}},
      {fx::EdgeMode::Wrap, 0, {(10 * 2 + 20) / 3, (20 * 2 + 30) / 3, (30 * 2 + 10) / 3}},
      {fx::EdgeMode::None, 0, {(10 * 2 + 20) / 3, (20 * 2 + 30) / 3, (30 * 2) / 3}},
      {fx::EdgeMode::Duplicate, 1, {(10 * 2 + 10) / 3, (10 * 2 + 20) / 3, (20 * 2 + 30) / 3}},
  };
  for (const Case& c : cases) {
    fx::Convolution conv;
    conv.order_x = 2, conv.order_y = 1;
    conv.kernel = {1, 2};
    conv.divisor = 3;
    conv.target_x = c.target, conv.target_y = 0;
    conv.edge = c.edge;
    conv.preserve_alpha = true;
    fx::Buffer out;
    ASSERT_TRUE(fx::convolve(in, out, conv, in.rect()));
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(get(out, x, 0).r, c.want[x], 1) << int(c.edge) << " t" << c.target << " x" << x;
  }
  fx::Convolution bad;
  bad.order_x = 3, bad.order_y = 3;
  bad.kernel.assign(8, 1);
  fx::Buffer out;
  EXPECT_FALSE(fx::convolve(in, out, bad, in.rect()));
  bad.kernel.assign(9, 1);
  bad.target_x = 3;
  EXPECT_FALSE(fx::convolve(in, out, bad, in.rect()));
}

TEST(EffectKernels, MorphologyTileOffsetAndDisplacement) {
  fx::Buffer in(7, 1);
  set(in, 3, 0, BgraPx{0, 0, 200, 200});
  fx::Buffer out;
  fx::morphology(in, out, 2, 0, true, in.rect());
  for (int x = 0; x < 7; ++x) EXPECT_EQ(get(out, x, 0).a, std::abs(x - 3) <= 2 ? 200 : 0) << x;
  const fx::Buffer full = filled(7, 1, BgraPx{0, 0, 100, 100});
  fx::morphology(full, out, 2, 0, false, full.rect());  // erosion: transparent beyond the edges
  for (int x = 0; x < 7; ++x) EXPECT_EQ(get(out, x, 0).a, x >= 2 && x <= 4 ? 100 : 0) << x;
  // A huge radius costs no more and acts as the grid's size.
  fx::morphology(in, out, 1 << 30, 0, true, in.rect());
  EXPECT_EQ(get(out, 0, 0).a, 200);

  fx::Buffer src(4, 1);
  set(src, 1, 0, BgraPx{0, 0, 255, 255});
  fx::tile(src, gfx::IRect{1, 0, 3, 1}, out, src.rect());  // the 2-pixel tile 1..2 repeated
  EXPECT_EQ(get(out, 0, 0).a, 0);
  EXPECT_EQ(get(out, 1, 0).a, 255);
  EXPECT_EQ(get(out, 3, 0).a, 255);
  fx::offset(src, out, 1.4, 0, src.rect());
  EXPECT_EQ(get(out, 2, 0).a, 255);
  EXPECT_EQ(get(out, 1, 0).a, 0);

  // Displacement: x moves by scale * (X - 0.5) with X the selected channel of the map.
  fx::Buffer colour(5, 1);
  for (int x = 0; x < 5; ++x) set(colour, x, 0, BgraPx{0, 0, x * 50, 255});
  for (int channel = 0; channel < 4; ++channel) {
    BgraPx m{0, 0, 0, 255};
    (channel == 0 ? m.r : channel == 1 ? m.g : channel == 2 ? m.b : m.a) = 255;  // selected channel 1
    if (channel == 3) m = BgraPx{0, 0, 0, 255};
    const fx::Buffer map = filled(5, 1, m);
    fx::displacement_map(colour, map, out, 4, 0, channel, 3, colour.rect());
    // The selected channel reads 1 (displacement +2), except alpha of the opaque map too.
    EXPECT_EQ(get(out, 1, 0).r, 150) << channel;
  }
}

TEST(EffectKernels, MorphologyMatchesTheWindowItTakes) {
  // Every channel is the maximum (minimum) over the rectangle of radii rx, ry around the pixel,
  // samples beyond the buffer counting as 0; computed here window by window. Rows of more than
  // 256 channel values go through the vertical pass in several runs.
  fx::Buffer in(70, 7);
  unsigned seed = 12345;
  for (uint8_t& v : in.px) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  struct Case {
    int rx, ry;
  };
  for (const Case c : {Case{1, 0}, Case{0, 2}, Case{2, 3}, Case{5, 1}, Case{6, 4}, Case{20, 20}}) {
    for (const bool dilate : {true, false}) {
      fx::Buffer out;
      fx::morphology(in, out, c.rx, c.ry, dilate, in.rect());
      for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
          for (int ch = 0; ch < 4; ++ch) {
            int want = dilate ? 0 : 255;
            for (int j = y - c.ry; j <= y + c.ry; ++j)
              for (int i = x - c.rx; i <= x + c.rx; ++i) {
                const int v = i < 0 || j < 0 || i >= in.width || j >= in.height ? 0 : in.at(i, j)[ch];
                want = dilate ? std::max(want, v) : std::min(want, v);
              }
            ASSERT_EQ(out.at(x, y)[ch], want) << c.rx << "," << c.ry << (dilate ? " dilate" : " erode") << " at " << x
                                              << "," << y << " channel " << ch;
          }
        }
      }
    }
  }
}

TEST(EffectKernels, BlurMatchesAGaussian) {
  // A single opaque pixel spreads as a Gaussian: the peak of the kernel is 1 / (2 pi s^2).
  for (double s : {1.0, 3.0, 8.0}) {
    const int n = 81, c = 40;
    fx::Buffer in(n, n);
    set(in, c, c, BgraPx{255, 255, 255, 255});
    fx::Buffer out;
    fx::gaussian_blur(in, out, s, s, in.rect());
    const double peak = 255.0 / (2 * M_PI * s * s);
    EXPECT_NEAR(get(out, c, c).a, peak, std::max(0.03 * peak, 1.0)) << s;
    // Symmetric, and transparent far away.
    EXPECT_EQ(get(out, c - 2, c).a, get(out, c + 2, c).a) << s;
    EXPECT_EQ(get(out, 0, 0).a, 0) << s;
  }
  // A deviation far beyond the grid costs no more.
  fx::Buffer in = filled(64, 64, BgraPx{0, 0, 255, 255});
  fx::Buffer out;
  fx::gaussian_blur(in, out, 1e6, 1e6, in.rect());
  EXPECT_GT(get(out, 32, 32).a, 0);
}

TEST(EffectKernels, FloodAndCrop) {
  fx::Buffer out(4, 4);
  fx::flood(out, fx::Rgba8{255, 0, 0, 128}, gfx::IRect{1, 1, 3, 3});
  EXPECT_TRUE(near(get(out, 1, 1), BgraPx{0, 0, 128, 128}));
  EXPECT_TRUE(near(get(out, 0, 0), BgraPx{0, 0, 0, 0}));
  EXPECT_TRUE(near(get(out, 3, 3), BgraPx{0, 0, 0, 0}));
}

TEST(EffectKernels, LightingFormulas) {
  // A flat opaque surface lit from straight above: N = L = (0, 0, 1), diffuse kd x colour.
  const fx::Buffer flat = filled(5, 5, BgraPx{0, 0, 0, 255});
  fx::Lighting l;
  l.constant = 0.5;
  l.colour = fx::Rgba8{255, 128, 0, 255};
  l.light.elevation = 90;
  fx::Buffer out;
  fx::lighting(flat, out, l, flat.rect());
  EXPECT_TRUE(near(get(out, 2, 2), BgraPx{0, byte(0.5 * 128 / 255.0), byte(0.5), 255}));
  // Specular: H = (0, 0, 1), N.H = 1, ks x colour, alpha the largest channel.
  l.specular = true;
  l.constant = 1;
  fx::lighting(flat, out, l, flat.rect());
  EXPECT_TRUE(near(get(out, 2, 2), BgraPx{0, 128, 255, 255}));
  // A distant light at elevation 30 on a flat surface: N.L = sin 30.
  l.specular = false;
  l.light.elevation = 30;
  fx::lighting(flat, out, l, flat.rect());
  EXPECT_NEAR(get(out, 2, 2).r, 255 * 0.5, 1);
}

TEST(EffectKernels, TurbulenceIsDeterministicAndBounded) {
  fx::Turbulence t;
  t.base_x = t.base_y = 0.05;
  t.octaves = 1000000000;  // capped: no more than 24 octaves are computed
  t.seed = 3;
  fx::Buffer a(16, 16), b(16, 16);
  fx::turbulence(a, t, gfx::Matrix{}, a.rect());
  fx::turbulence(b, t, gfx::Matrix{}, b.rect());
  EXPECT_EQ(a.px, b.px);
  t.seed = 4;
  fx::turbulence(b, t, gfx::Matrix{}, b.rect());
  EXPECT_NE(a.px, b.px);
  // Stitched noise continues across the tile's edge as it began: the first lattice cell past
  // the tile (4 pixels at the third octave's frequency) repeats the tile's first cell.
  t.octaves = 3;
  t.base_x = t.base_y = 0.07;  // adjusted to 2 cycles over the 32-unit tile
  t.stitch = true;
  t.tile_x = 0, t.tile_y = 0, t.tile_w = 32, t.tile_h = 32;
  fx::Buffer s(40, 8);
  fx::turbulence(s, t, gfx::Matrix::translate(-0.5, -0.5), s.rect());  // pixel x at user x
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_TRUE(near(get(s, x, y), get(s, x + 32, y))) << x << "," << y;
  // Far coordinates fold into the lattice instead of overflowing.
  fx::turbulence(b, t, gfx::Matrix::translate(1e15, -1e15), b.rect());
}

}  // namespace

namespace {

// The layer hook sees the matrix the layer is drawn with (a picture replayed under another
// matrix hands over the replay's), and a reach beyond the clip brings what lies outside the clip
// into the layer without drawing it outside the clip.
TEST(EffectLayers, HookMatrixAndReach) {
  auto surface = gfx::RasterSurface::make(40, 40);
  gfx::Canvas& c = surface->canvas();
  gfx::Matrix seen;
  int seen_origin_x = 0;
  gfx::LayerSpec spec;
  spec.filter = [&](const gfx::PixelView& v) {
    seen = v.matrix;
    seen_origin_x = v.origin_x;
  };
  c.scale(2, 2);
  c.save_layer(spec);
  c.restore();
  EXPECT_EQ(seen, gfx::Matrix::scale(2, 2));
  // Recorded at the identity, replayed under scale 3.
  gfx::PictureRecorder rec;
  gfx::Canvas& r = rec.begin_recording(gfx::Rect{0, 0, 10, 10});
  r.save_layer(spec);
  r.draw_rect(gfx::Rect{0, 0, 5, 5}, gfx::Paint::fill(gfx::Color4f{1, 0, 0, 1}));
  r.restore();
  const gfx::PicturePtr pic = rec.finish();
  c.set_matrix(gfx::Matrix::scale(3, 3));
  c.draw_picture(pic);
  EXPECT_EQ(seen, gfx::Matrix::scale(3, 3));

  // Reach: a layer clipped to x >= 20 with 5 units of reach at scale 1 starts at x = 15 and
  // holds the rectangle drawn at 15..20; a hook that moves everything right by 5 pixels shows it
  // at 20..25, and nothing lands left of the clip.
  c.set_matrix(gfx::Matrix{});
  c.clear(gfx::Color4f{0, 0, 0, 0});
  c.save();
  c.clip_rect(gfx::Rect{20, 0, 40, 40});
  gfx::LayerSpec shift;
  shift.filter_reach = 5;
  shift.filter = [&](const gfx::PixelView& v) {
    seen_origin_x = v.origin_x;
    for (int y = 0; y < v.height; ++y) {
      uint8_t* row = v.data + size_t(y) * size_t(v.stride);
      for (int x = v.width - 1; x >= 0; --x)
        for (int k = 0; k < 4; ++k) row[x * 4 + k] = x >= 5 ? row[(x - 5) * 4 + k] : 0;
    }
  };
  c.save_layer(shift);
  c.draw_rect(gfx::Rect{15, 0, 20, 10}, gfx::Paint::fill(gfx::Color4f{0, 0, 1, 1}));
  c.restore();
  c.restore();
  EXPECT_EQ(seen_origin_x, 15);
  EXPECT_EQ(surface->rgba_at(22, 5), 0x0000FFFFu);
  EXPECT_EQ(surface->rgba_at(17, 5), 0u);
}

}  // namespace
