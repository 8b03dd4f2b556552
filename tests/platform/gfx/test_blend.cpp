// Blend modes, knockout groups and soft masks against the compositing formulas, on known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gfx_test_util.h"
#include "platform/gfx/picture.h"

using namespace gfx;
using gfxtest::Px;

namespace {

using C3 = std::array<double, 3>;

// -- Reference formulas (PDF 32000-1, 11.3.5), written independently of the code under test.
double sep(BlendMode m, double cb, double cs) {
  // Works on one channel, with backdrop cb and source cs unpremultiplied in [0, 1]. A mode with no
  // case here, SrcOver included, returns the source, which turns composite() into plain
  // source-over.
  switch (m) {
    case BlendMode::Multiply: return cb * cs;
    case BlendMode::Screen: return cb + cs - cb * cs;
    // Swapping the arguments makes the backdrop choose the branch: cb 0.8 over cs 0.3 becomes
    // HardLight(0.3, 0.8), then Screen(0.3, 0.6) = 0.72.
    case BlendMode::Overlay: return sep(BlendMode::HardLight, cs, cb);
    case BlendMode::Darken: return std::min(cb, cs);
    case BlendMode::Lighten: return std::max(cb, cs);
    // The order of the tests matters: a black backdrop stays 0 even under a source of 1, and only
    // then does cs >= 1 keep the division from a zero divisor. With cb 0.2 and cs 0.9 the quotient
    // is 2 and is held to 1.
    case BlendMode::ColorDodge: return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    // A white backdrop wins over a black source, and cs <= 0 is caught before the division. With
    // cb 0.8 and cs 0.3 this gives 1 - 0.2 / 0.3, about 0.33.
    case BlendMode::ColorBurn: return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case BlendMode::HardLight:
      // Both halves give cb at cs = 0.5, so the switch between them leaves no jump.
      return cs <= 0.5 ? cb * 2 * cs : sep(BlendMode::Screen, cb, 2 * cs - 1);
    case BlendMode::SoftLight: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      // The polynomial and the square root meet at cb = 0.25, where both are 0.5.
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::Difference: return std::fabs(cb - cs);
    case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
  }
}
// The weights add up to 1, so adding d to all three channels raises the result by exactly d;
// set_lum() relies on this.
double lum(const C3& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
C3 clip_color(C3 c) {
  // l, n and x are taken before the loop, because the loop overwrites c and every channel must be
  // scaled by the same factors. Scaling around l pulls the channels into range and keeps the
  // luminosity. The callers pass a target luminosity in [0, 1], so l - n and x - l are above zero
  // whenever they divide.
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
    if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
C3 set_lum(C3 c, double l) {
  // The shift can push channels below 0 or above 1, which clip_color() then repairs without
  // changing the luminosity.
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}
double sat(const C3& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
C3 set_sat(C3 c, double s) {
  int imax = 0, imin = 0;
  for (int i = 1; i < 3; ++i) {
    // Strict comparisons leave ties at the lower index, so imax and imin are equal only when all
    // three channels are, which is the grey case returned as black below.
    if (c[i] > c[imax]) imax = i;
    if (c[i] < c[imin]) imin = i;
  }
  if (imax == imin) return C3{0, 0, 0};
  // The indices 0, 1 and 2 add up to 3, so the remainder is the middle channel.
  const int imid = 3 - imax - imin;
  C3 out{0, 0, 0};
  // The smallest channel stays 0 and the largest becomes s, so the result has saturation s. For
  // (0.3, 0.7, 0.9) and s = 0.6 the middle is 0.4 * 0.6 / 0.6, giving (0, 0.4, 0.6).
  out[imid] = (c[imid] - c[imin]) * s / (c[imax] - c[imin]);
  out[imax] = s;
  return out;
}
C3 blend(BlendMode m, const C3& cb, const C3& cs) {
  switch (m) {
    // Saturation is set before luminosity, since set_sat() changes the luminosity. With cb (0.8,
    // 0.4, 0.2) and cs (0.3, 0.7, 0.9), set_sat() gives (0, 0.4, 0.6); raising its luminosity from
    // 0.302 to 0.498 gives (0.196, 0.596, 0.796).
    case BlendMode::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case BlendMode::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case BlendMode::Color: return set_lum(cs, lum(cb));
    case BlendMode::Luminosity: return set_lum(cb, lum(cs));
    default: return C3{sep(m, cb[0], cs[0]), sep(m, cb[1], cs[1]), sep(m, cb[2], cs[2])};
  }
}
// Result of compositing (cs, as) over (cb, ab), unpremultiplied colours, premultiplied out.
Px composite(BlendMode m, const C3& cb, double ab, const C3& cs, double as) {
  const double ar = ab + as - ab * as;
  const C3 bl = blend(m, cb, cs);
  Px out;
  out.a = ar;
  double* o[3] = {&out.r, &out.g, &out.b};
  for (int i = 0; i < 3; ++i) {
    // The blend counts only as far as the backdrop covers the pixel; over a transparent backdrop
    // the source colour stays unblended.
    const double mixed = (1 - ab) * cs[i] + ab * bl[i];
    // The guard covers two fully transparent inputs. Red of the third case under Multiply: ar =
    // 0.9, mixed = 0.5 * 0.9 + 0.5 * 0.18 = 0.54, cr is about 0.502, and the premultiplied result
    // is 0.452.
    const double cr = ar > 0 ? (1 - as / ar) * cb[i] + as / ar * mixed : 0;
    *o[i] = cr * ar;
  }
  return out;
}

// The canvas is given unpremultiplied colours, as composite() is, so one set of case values feeds
// both sides of the comparison.
Color4f c4(const C3& c, double a) { return Color4f{float(c[0]), float(c[1]), float(c[2]), float(a)}; }

}  // namespace

TEST(GfxBlend, PdfBlendModesMatchTheFormulas) {
  const BlendMode modes[] = {BlendMode::SrcOver,   BlendMode::Multiply,   BlendMode::Screen,    BlendMode::Overlay,
                             BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
                             BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
                             BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity};
  // The cases cover an opaque pair, a translucent source and two translucent colours. In the last,
  // red 0.1 under 0.6 takes SoftLight's polynomial, and a source blue of 0.05 drives ColorBurn
  // into its clamp.
  struct Case {
    C3 cb;
    double ab;
    C3 cs;
    double as;
  } cases[] = {
      {{0.8, 0.4, 0.2}, 1.0, {0.3, 0.7, 0.9}, 1.0},
      {{0.8, 0.4, 0.2}, 1.0, {0.3, 0.7, 0.9}, 0.6},
      {{0.2, 0.6, 0.9}, 0.5, {0.9, 0.1, 0.5}, 0.8},
      {{0.1, 0.9, 0.5}, 1.0, {0.6, 0.2, 0.05}, 1.0},
  };
  for (BlendMode m : modes) {
    for (const Case& k : cases) {
      // Each pair of mode and case needs a fresh surface, because the draw alters the backdrop.
      auto s = gfxtest::surface(8, 8);
      s->canvas().clear(c4(k.cb, k.ab));
      Paint p = Paint::fill(c4(k.cs, k.as));
      p.blend = m;
      // The edge at x = 4 falls between pixels, and the samples at x = 1 and x = 6 lie well to
      // either side, so antialiasing does not enter the comparison.
      s->canvas().draw_rect(Rect{0, 0, 4, 8}, p);
      SCOPED_TRACE(std::string(blend_mode_name(m)));
      // pixman works in 8 bits: allow a few steps.
      EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 1, 4), composite(m, k.cb, k.ab, k.cs, k.as), 3.5 / 255));
      // Outside the shape nothing changes.
      EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 6, 4), composite(BlendMode::SrcOver, k.cb, k.ab, k.cs, 0),
                                   1.5 / 255));
    }
  }
}

TEST(GfxBlend, PorterDuffModesUseCoverageOutsideTheShape) {
  // Premultiplied S and D.
  const Px S{0.6 * 0.5, 0.2 * 0.5, 0.9 * 0.5, 0.5};
  // S and D repeat, premultiplied, the colours of the paint and the clear in the loop below;
  // change them together.
  const Px D{0.1 * 0.8, 0.7 * 0.8, 0.4 * 0.8, 0.8};
  auto f = [&](BlendMode m) -> Px {
    // Each Porter-Duff result is S * fs + D * fd on premultiplied channels, alpha included. For
    // Xor the alpha is 0.5 * 0.2 + 0.8 * 0.5 = 0.5.
    auto mix = [&](double fs, double fd) {
      return Px{S.r * fs + D.r * fd, S.g * fs + D.g * fd, S.b * fs + D.b * fd, S.a * fs + D.a * fd};
    };
    switch (m) {
      case BlendMode::Clear: return Px{};
      case BlendMode::Src: return S;
      case BlendMode::Dst: return D;
      case BlendMode::SrcOver: return mix(1, 1 - S.a);
      case BlendMode::DstOver: return mix(1 - D.a, 1);
      case BlendMode::SrcIn: return mix(D.a, 0);
      case BlendMode::DstIn: return mix(0, S.a);
      case BlendMode::SrcOut: return mix(1 - D.a, 0);
      case BlendMode::DstOut: return mix(0, 1 - S.a);
      case BlendMode::SrcATop: return mix(D.a, 1 - S.a);
      case BlendMode::DstATop: return mix(1 - D.a, S.a);
      case BlendMode::Xor: return mix(1 - D.a, 1 - S.a);
      case BlendMode::Plus:
        // The sum can pass 1, as alpha does here with 0.5 + 0.8, so each channel is clamped.
        return Px{std::min(1.0, S.r + D.r), std::min(1.0, S.g + D.g), std::min(1.0, S.b + D.b), std::min(1.0, S.a + D.a)};
      case BlendMode::Modulate: return Px{S.r * D.r, S.g * D.g, S.b * D.b, S.a * D.a};
      default: return Px{};
    }
  };
  // The loop walks the enumerators by value from 0 to Modulate. A mode inserted in that range
  // without a case in f would be expected to come out transparent.
  for (int i = 0; i <= int(BlendMode::Modulate); ++i) {
    const BlendMode m = BlendMode(i);
    SCOPED_TRACE(std::string(blend_mode_name(m)));
    auto s = gfxtest::surface(8, 8);
    s->canvas().clear(Color4f{0.1f, 0.7f, 0.4f, 0.8f});
    Paint p = Paint::fill(Color4f{0.6f, 0.2f, 0.9f, 0.5f});
    p.blend = m;
    s->canvas().draw_rect(Rect{0, 0, 4, 8}, p);
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 1, 3), f(m), 2.5 / 255));
    // The backdrop must survive here even for Clear, Src or SrcIn, whose formulas would erase it
    // if the area outside the shape counted as a transparent source.
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 6, 3), D, 1.5 / 255));
    EXPECT_TRUE(s->cairo_ok());
  }
}

TEST(GfxBlend, ModulateAndDstInLayersComposite) {
  auto s = gfxtest::surface(10, 10);
  Canvas& c = s->canvas();
  c.clear(Color4f{1, 0.5f, 1, 1});
  LayerSpec spec;
  // A layer is composited over its whole area, not just where something was drawn, so its empty
  // part multiplies the backdrop by 0. A single draw in the same mode leaves that part alone, as
  // the test above checks.
  spec.blend = BlendMode::Modulate;
  c.save_layer(spec);
  c.draw_rect(Rect{0, 0, 5, 10}, Paint::fill(Color4f{0.5f, 1, 0, 1}));
  c.restore();
  // Inside: (1*0.5, 0.5*1, 1*0, 1); outside the drawn part the layer is transparent: 0.
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 2, 2), Px{0.5, 0.5, 0, 1}, 1.5 / 255));
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 7, 2), Px{0, 0, 0, 0}, 1.5 / 255));

  // A DstIn layer keeps the backdrop only where the layer has alpha.
  auto t = gfxtest::surface(10, 10);
  t->canvas().clear(Color4f{0, 0, 1, 1});
  LayerSpec in;
  in.blend = BlendMode::DstIn;
  t->canvas().save_layer(in);
  // DstIn takes only the alpha of the layer, so the white has no effect: opaque blue times 0.25 is
  // (0, 0, 0.25, 0.25) premultiplied.
  t->canvas().draw_rect(Rect{0, 0, 5, 10}, Paint::fill(Color4f{1, 1, 1, 0.25f}));
  t->canvas().restore();
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*t, 2, 2), Px{0, 0, 0.25, 0.25}, 1.5 / 255));
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*t, 7, 2), Px{0, 0, 0, 0}, 1.5 / 255));
}

// The later member of a knockout layer replaces the earlier where they overlap, whether it is
// one draw or a layer of its own: a nested layer is one member, knocking out under its own
// shape only, and a non-isolated one starts from the knockout layer's initial pixels rather
// than from the earlier members.
TEST(GfxBlend, KnockoutGroupShowsOnlyTheLastMemberWhereTheyOverlap) {
  enum class Member { Draw, IsolatedLayer, NonIsolatedLayer };
  for (const Member member : {Member::Draw, Member::IsolatedLayer, Member::NonIsolatedLayer}) {
    SCOPED_TRACE(static_cast<int>(member));
    auto s = gfxtest::surface(40, 10);
    Canvas& c = s->canvas();
    c.clear(Color4f{1, 1, 1, 1});
    LayerSpec ko;
    ko.knockout = true;
    c.save_layer(ko);
    c.draw_rect(Rect{0, 0, 20, 10}, Paint::fill(Color4f{1, 0, 0, 0.5f}));
    if (member == Member::Draw) {
      c.draw_rect(Rect{10, 0, 30, 10}, Paint::fill(Color4f{0, 0, 1, 0.5f}));
    } else {
      LayerSpec layer;
      layer.isolated = member == Member::IsolatedLayer;
      // Opaque blue in a layer of alpha 0.5 amounts to the half-transparent blue of the plain
      // draw, so all three kinds of member share the expected pixels below.
      layer.alpha = 0.5f;
      c.save_layer(layer);
      c.draw_rect(Rect{10, 0, 30, 10}, Paint::fill(Color4f{0, 0, 1, 1}));
      c.restore();
    }
    c.restore();
    // Red alone, then the overlap with blue only (red knocked out), then blue alone, then white.
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 5, 5), Px{1, 0.5, 0.5, 1}, 1.5 / 255));
    // Blue at 0.5 over white gives (0.5, 0.5, 1). Any red left from the first member would lower
    // green and blue.
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 15, 5), Px{0.5, 0.5, 1, 1}, 1.5 / 255));
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 25, 5), Px{0.5, 0.5, 1, 1}, 1.5 / 255));
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 35, 5), Px{1, 1, 1, 1}, 1.5 / 255));
  }

  // The same drawing without knockout mixes both in the overlap.
  auto t = gfxtest::surface(30, 10);
  t->canvas().clear(Color4f{1, 1, 1, 1});
  t->canvas().save_layer(LayerSpec{});
  t->canvas().draw_rect(Rect{0, 0, 20, 10}, Paint::fill(Color4f{1, 0, 0, 0.5f}));
  t->canvas().draw_rect(Rect{10, 0, 30, 10}, Paint::fill(Color4f{0, 0, 1, 0.5f}));
  t->canvas().restore();
  // Red then blue, each at 0.5, leave (0.25, 0, 0.5) with alpha 0.75 in the layer; the remaining
  // quarter of white adds 0.25 to each channel.
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*t, 15, 5), Px{0.5, 0.25, 0.75, 1}, 1.5 / 255));
}

namespace {
PicturePtr rect_picture(const Rect& r, Color4f color) {
  PictureRecorder rec;
  Canvas& c = rec.begin_recording(Rect{0, 0, 40, 10});
  c.draw_rect(r, Paint::fill(color));
  return rec.finish();
}
}  // namespace

TEST(GfxBlend, SoftMasksAlphaLuminosityBackdropAndTransfer) {
  // The mask is sampled inside the content, x below 20, and outside it. Alpha masks read the
  // content's alpha; luminosity masks read its brightness over the backdrop, so pure red gives 0.3
  // and a white backdrop gives 1 where there is no content.
  struct Case {
    const char* name;
    SoftMask::Kind kind;
    Color4f content;
    Color4f backdrop;
    bool invert;
    double inside, outside;  // expected mask values
  } cases[] = {
      {"alpha", SoftMask::Kind::Alpha, Color4f{0, 0, 0, 0.5f}, Color4f{0, 0, 0, 0}, false, 0.5, 0},
      {"alpha-inverted", SoftMask::Kind::Alpha, Color4f{0, 0, 0, 0.5f}, Color4f{0, 0, 0, 0}, true, 0.5, 1},
      {"luminosity", SoftMask::Kind::Luminosity, Color4f{0.5f, 0.5f, 0.5f, 1}, Color4f{0, 0, 0, 1}, false, 0.5, 0},
      {"luminosity-white-backdrop", SoftMask::Kind::Luminosity, Color4f{0, 0, 0, 1}, Color4f{1, 1, 1, 1}, false, 0, 1},
      {"luminosity-colour", SoftMask::Kind::Luminosity, Color4f{1, 0, 0, 1}, Color4f{0, 0, 0, 1}, false, 0.3, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = gfxtest::surface(40, 10);
    Canvas& c = s->canvas();
    auto mask = std::make_shared<SoftMask>();
    mask->kind = k.kind;
    mask->content = rect_picture(Rect{0, 0, 20, 10}, k.content);
    mask->backdrop = k.backdrop;
    if (k.invert) {
      mask->transfer.resize(256);
      // The table maps a mask byte to its complement: 0.5 is stored near 128 and becomes about
      // 127, still 0.5 within the tolerance, while 0 becomes 255.
      for (int i = 0; i < 256; ++i) mask->transfer[i] = std::uint8_t(255 - i);
    }
    LayerSpec spec;
    spec.mask = mask;
    c.save_layer(spec);
    // Opaque green fills the layer over an empty surface, so both green and alpha of the result
    // equal the mask value.
    c.draw_paint(Paint::fill(Color4f{0, 1, 0, 1}));
    c.restore();
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 5, 5), Px{0, k.inside, 0, k.inside}, 2.5 / 255));
    EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 30, 5), Px{0, k.outside, 0, k.outside}, 2.5 / 255));
  }
}

TEST(GfxBlend, LayerAlphaBlendAndNonIsolatedGroup) {
  auto s = gfxtest::surface(10, 10);
  Canvas& c = s->canvas();
  c.clear(Color4f{0.5f, 0.5f, 0.5f, 1});
  LayerSpec spec;
  spec.alpha = 0.5f;
  // Alpha and blend apply once, when restore() composites the finished layer; the paint inside is
  // drawn with its own settings.
  spec.blend = BlendMode::Multiply;
  c.save_layer(spec);
  c.draw_paint(Paint::fill(Color4f{1, 0, 0, 1}));
  c.restore();
  // multiply: (0.5, 0, 0) mixed half with the backdrop
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 5, 5), Px{0.5, 0.25, 0.25, 1}, 1.5 / 255));

  // A non-isolated group sees the backdrop: multiply inside it darkens the page itself.
  auto t = gfxtest::surface(10, 10);
  t->canvas().clear(Color4f{0.5f, 0.5f, 0.5f, 1});
  LayerSpec ni;
  // In an isolated group the multiply would meet a transparent backdrop and leave pure red, (1, 0,
  // 0), on the page.
  ni.isolated = false;
  t->canvas().save_layer(ni);
  Paint mul = Paint::fill(Color4f{1, 0, 0, 1});
  mul.blend = BlendMode::Multiply;
  t->canvas().draw_paint(mul);
  t->canvas().restore();
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*t, 5, 5), Px{0.5, 0, 0, 1}, 1.5 / 255));
}

TEST(GfxBlend, FilterHookSeesPremultipliedLayerPixels) {
  auto s = gfxtest::surface(20, 20);
  Canvas& c = s->canvas();
  LayerSpec spec;
  int calls = 0;
  spec.has_bounds = true;
  spec.bounds = Rect{5, 5, 15, 15};
  spec.filter = [&](const PixelView& v) {
    ++calls;
    EXPECT_EQ(v.origin_x, 5);
    EXPECT_EQ(v.width, 10);
    // Half-transparent red arrives premultiplied: B,G,R,A = 0,0,128,128. Make it opaque green.
    const std::uint8_t* p = v.data;
    EXPECT_NEAR(p[2], 128, 1);
    EXPECT_NEAR(p[3], 128, 1);
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) {
        // Rows are stepped by stride, in bytes, and not by width * 4, since a row of the view may
        // be longer than its visible pixels.
        std::uint8_t* q = v.data + y * v.stride + x * 4;
        q[0] = 0, q[1] = 255, q[2] = 0, q[3] = 255;
      }
  };
  c.save_layer(spec);
  c.draw_paint(Paint::fill(Color4f{1, 0, 0, 0.5f}));
  c.restore();
  // The count also proves that the expectations inside the hook ran; without a call they would
  // pass unnoticed.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 10, 10), Px{0, 1, 0, 1}, 0.5 / 255));
  // This pixel is outside the layer's bounds, so neither the paint nor the hook's opaque green may
  // reach it.
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 2, 2), Px{0, 0, 0, 0}, 0.5 / 255));
}
