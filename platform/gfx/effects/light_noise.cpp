// Lighting, turbulence and the program's own per-pixel effects.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/gfx/effects/effects.h"
#include "platform/gfx/effects/pixel.h"

namespace gfx::effects {

using namespace pixel;

namespace {

// Computes pixels from per-pixel maths: light shaded over an alpha surface, gradient noise, and
// three recolouring patterns. The lighting pass copies the crop's alpha into an array, derives a
// normal for each crop pixel and combines it with the light's direction. Noise runs from a seeded
// lattice through single-octave sampling and octave summing to four channel values; the lattice
// must be filled for the seed before sampling, and is kept per thread between calls. Lighting and
// noise fill a fresh buffer and move it into the output last, while the recolouring effects share
// one pixel walker and write in place.
struct V3 {
  double x = 0, y = 0, z = 0;
};
// A zero or NaN length yields the zero vector instead of a division. A light exactly on a surface
// point therefore gives diffuse and spot terms of 0 rather than NaN.
V3 normalized(V3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return n > 0 ? V3{v.x / n, v.y / n, v.z / n} : V3{0, 0, 0};
}
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The weights sum to 1, so inputs in 0..1 stay in 0..1. Channels are weighed as given, without
// linearizing them.
double luminance(const double u[3]) { return 0.2126 * u[0] + 0.7152 * u[1] + 0.0722 * u[2]; }

// Floor, not truncation: -0.25 gives 0.75, so patterns continue across the origin instead of
// mirroring there.
double fract(double v) { return v - std::floor(v); }

// -- The reference turbulence of SVG 1.1 (filters, feTurbulence), with its constants.
constexpr int kBSize = 0x100, kBM = 0xff, kPerlinN = 0x1000;
// The modulus splits as 16807 * 127773 + 2836 = 2147483647, which the generator's step depends on.
constexpr long kRandM = 2147483647, kRandA = 16807, kRandQ = 127773, kRandR = 2836;

struct Lattice {
  // Longer than 256 because a selector value plus a masked row, at most 255 + 255 = 510, is used
  // as an index without wrapping.
  int selector[kBSize + kBSize + 2];
  double gradient[4][kBSize + kBSize + 2][2];
};

// Brings any seed into 1..2147483646, the generator's working range: 0 becomes 1 and -5 becomes 6.
long setup_seed(long seed) {
  if (seed <= 0) seed = -(seed % (kRandM - 1)) + 1;
  if (seed > kRandM - 1) seed = kRandM - 1;
  return seed;
}

// Computes 16807 * seed modulo 2147483647 without forming the large product. For seed 127773 the
// difference is 0 - 2836, and adding the modulus gives 2147480811.
long next_random(long seed) {
  long r = kRandA * (seed % kRandQ) - kRandR * (seed / kRandQ);
  if (r <= 0) r += kRandM;
  return r;
}

// The order of random draws defines the pattern: gradients of all four channels first, then the
// shuffle. Reordering either changes the image for every seed.
void init_lattice(Lattice& l, long seed) {
  seed = setup_seed(seed);
  int i = 0;
  for (int k = 0; k < 4; ++k) {
    for (i = 0; i < kBSize; ++i) {
      l.selector[i] = i;
      for (int j = 0; j < 2; ++j)
        l.gradient[k][i][j] = double(((seed = next_random(seed)) % (kBSize + kBSize)) - kBSize) / kBSize;
      const double s = std::sqrt(l.gradient[k][i][0] * l.gradient[k][i][0] + l.gradient[k][i][1] * l.gradient[k][i][1]);
      // Both components can be drawn as 0; that gradient stays zero and contributes nothing.
      if (s > 0) {
        l.gradient[k][i][0] /= s;
        l.gradient[k][i][1] /= s;
      }
    }
  }
  // The loops above leave i at 256, so the swaps run from 255 down to 1.
  while (--i) {
    const int k = l.selector[i];
    const int j = int((seed = next_random(seed)) % kBSize);
    l.selector[i] = l.selector[j];
    l.selector[j] = k;
  }
  for (i = 0; i < kBSize + 2; ++i) {
    l.selector[kBSize + i] = l.selector[i];
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 2; ++j) l.gradient[k][kBSize + i][j] = l.gradient[k][i][j];
  }
}

// The tile in lattice cells for one octave: its size, and the first cell past its end, counted
// with the same 4096 shift that lattice coordinates carry.
struct Stitch {
  long width = 0, height = 0, wrap_x = 0, wrap_y = 0;
};

// A lattice coordinate: its integer part (modulo the lattice, which repeats every 256 cells)
// and its fraction; far coordinates are folded first so the integer conversion stays defined.
void lattice_coord(double v, long& cell, double& frac) {
  // The shift makes moderate negative coordinates positive, so truncation acts as floor: -1.25
  // becomes 4094.75, cell 4094 and fraction 0.75. As 4096 is a multiple of 256, the masked cell is
  // unaffected.
  double t = v + kPerlinN;
  if (!(t >= 0 && t < 1073741824.0)) {
    t = std::fmod(t, 256.0);
    if (t < 0) t += 256;
    // Infinity and NaN both arrive here as NaN after fmod and are read as coordinate 0.
    if (!std::isfinite(t)) t = 0;
  }
  cell = long(t);
  frac = t - double(cell);
}

// One octave: each of the four surrounding corners contributes the dot product of its gradient
// with the offset from that corner, and the results are blended along x, then y.
double noise2(const Lattice& l, int channel, const double vec[2], const Stitch* st) {
  long bx0, by0;
  double rx0, ry0;
  lattice_coord(vec[0], bx0, rx0);
  lattice_coord(vec[1], by0, ry0);
  long bx1 = bx0 + 1, by1 = by0 + 1;
  const double rx1 = rx0 - 1.0, ry1 = ry0 - 1.0;
  // Wrapping precedes the masking because the limits are in unmasked cells. With width 4 and limit
  // 4100, corner 4100 becomes 4096 and shares the gradient of the tile's left edge.
  if (st) {
    if (bx0 >= st->wrap_x) bx0 -= st->width;
    if (bx1 >= st->wrap_x) bx1 -= st->width;
    if (by0 >= st->wrap_y) by0 -= st->height;
    if (by1 >= st->wrap_y) by1 -= st->height;
  }
  bx0 &= kBM, bx1 &= kBM, by0 &= kBM, by1 &= kBM;
  const int i = l.selector[bx0], j = l.selector[bx1];
  const int b00 = l.selector[i + by0], b10 = l.selector[j + by0], b01 = l.selector[i + by1], b11 = l.selector[j + by1];
  // The slope is 0 at both ends, so neighbouring cells join without visible creases.
  auto s_curve = [](double t) { return t * t * (3. - 2. * t); };
  auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
  const double sx = s_curve(rx0), sy = s_curve(ry0);
  const double* q = l.gradient[channel][b00];
  double u = rx0 * q[0] + ry0 * q[1];
  q = l.gradient[channel][b10];
  double v = rx1 * q[0] + ry0 * q[1];
  const double a = lerp(sx, u, v);
  q = l.gradient[channel][b01];
  u = rx0 * q[0] + ry1 * q[1];
  q = l.gradient[channel][b11];
  v = rx1 * q[0] + ry1 * q[1];
  const double b = lerp(sx, u, v);
  return lerp(sy, a, b);
}

double turbulence_at(const Lattice& l, int channel, const double point[2], double fx, double fy, int octaves,
                     bool fractal, const Stitch* stitch_in) {
  Stitch stitch;
  const Stitch* st = nullptr;
  if (stitch_in) {
    // A private copy, since the loop doubles it and the caller reuses its own for the next channel
    // and pixel.
    stitch = *stitch_in;
    st = &stitch;
  }
  double sum = 0, vec[2] = {point[0] * fx, point[1] * fy}, ratio = 1;
  for (int o = 0; o < octaves; ++o) {
    const double n = noise2(l, channel, vec, st);
    sum += (fractal ? n : std::fabs(n)) / ratio;
    vec[0] *= 2, vec[1] *= 2, ratio *= 2;
    if (st) {
      stitch.width *= 2;
      // Doubling also doubles the 4096 shift, so one is taken off again: limit 4100 with width 4
      // becomes 4104 with width 8.
      stitch.wrap_x = 2 * stitch.wrap_x - kPerlinN;
      stitch.height *= 2;
      stitch.wrap_y = 2 * stitch.wrap_y - kPerlinN;
    }
  }
  return sum;
}

// The frequency nearest `f` that fits a whole number of lattice cells into `extent`.
double stitched_frequency(double f, double extent) {
  if (f == 0 || !(extent > 0)) return f;
  const double lo = std::floor(extent * f) / extent, hi = std::ceil(extent * f) / extent;
  if (!(lo > 0)) return hi;
  // Nearness is judged by ratio. For 0.034 over 100 the candidates are 0.03 and 0.04; 1.13 is less
  // than 1.18, so 0.03 wins. Below one cell the lower candidate is 0, and one whole cell is used.
  return f / lo < hi / f ? lo : hi;
}

}  // namespace

void lighting(const Buffer& in, Buffer& out, const Lighting& l, const IRect& crop_in) {
  const int w = in.width, h = in.height;
  const IRect crop = crop_in.intersected(in.rect());
  Buffer r(w, h);
  auto A = [&](int x, int y) { return in.at(x, y)[kA] / 255.0; };
  const double ss = l.surface_scale;
  const V3 distant = normalized(V3{std::cos(l.light.azimuth * M_PI / 180) * std::cos(l.light.elevation * M_PI / 180),
                                   std::sin(l.light.azimuth * M_PI / 180) * std::cos(l.light.elevation * M_PI / 180),
                                   std::sin(l.light.elevation * M_PI / 180)});
  const V3 spot_dir = normalized(V3{l.light.at_x - l.light.x, l.light.at_y - l.light.y, l.light.at_z - l.light.z});
  // At 180 degrees or more either way there is no cutoff; the sign of the angle is ignored.
  const bool coned = l.light.cone_degrees < 180 && l.light.cone_degrees > -180;
  const double cos_cone = std::cos(std::fabs(l.light.cone_degrees) * M_PI / 180);
  const double spec_exp = std::clamp(l.exponent, 1.0, 128.0);
  // A spot exponent that is not positive is no exponent: 1.
  const double spot_exp = l.light.spot_exponent > 0 ? std::min(l.light.spot_exponent, 128.0) : 1;
  if (crop.is_empty()) {
    out = std::move(r);
    return;
  }
  // The surface: the crop's alpha in 0..1, read once.
  const int cw = crop.width();
  std::vector<double> alpha(std::size_t(cw) * std::size_t(crop.height()));
  for (int y = crop.y0; y < crop.y1; ++y)
    for (int x = crop.x0; x < crop.x1; ++x) alpha[std::size_t(y - crop.y0) * std::size_t(cw) + std::size_t(x - crop.x0)] = A(x, y);
  auto S = [&](int x, int y) { return alpha[std::size_t(y - crop.y0) * std::size_t(cw) + std::size_t(x - crop.x0)]; };
  for (int y = crop.y0; y < crop.y1; ++y) {
    for (int x = crop.x0; x < crop.x1; ++x) {
      // Sobel normal, one-sided at the crop's edges (weights 1, 2, 1 over the rows present).
      const bool left = x > crop.x0, right = x + 1 < crop.x1, up = y > crop.y0, down = y + 1 < crop.y1;
      double gx = 0, gy = 0, fx = 0.25, fy = 0.25;
      if (left && right && up && down) {
        const double* a0 = &alpha[std::size_t(y - 1 - crop.y0) * std::size_t(cw) + std::size_t(x - 1 - crop.x0)];
        const double* a1 = a0 + cw;
        const double* a2 = a1 + cw;
        gx = (a0[2] - a0[0]) + 2 * (a1[2] - a1[0]) + (a2[2] - a2[0]);
        gy = (a2[0] - a0[0]) + 2 * (a2[1] - a0[1]) + (a2[2] - a0[2]);
      } else {
        const int xl = left ? x - 1 : x, xr = right ? x + 1 : x, yu = up ? y - 1 : y, yd = down ? y + 1 : y;
        double wx = 0, wy = 0;
        for (int yy = yu; yy <= yd; ++yy) {
          const double k = yy == y ? 2 : 1;
          gx += k * (S(xr, yy) - S(xl, yy));
          wx += k;
        }
        for (int xx = xl; xx <= xr; ++xx) {
          const double k = xx == x ? 2 : 1;
          gy += k * (S(xx, yd) - S(xx, yu));
          wy += k;
        }
        // Keeps edge slopes on the interior's scale: the interior factor is 0.5 * 2 / 4 = 0.25, a
        // left edge gets 2 / 4 and a corner 2 / 3. The centre weight of 2 keeps the divisor
        // nonzero even for a one-pixel crop.
        fx = (left && right ? 0.5 : 1.0) * 2 / wx, fy = (up && down ? 0.5 : 1.0) * 2 / wy;
      }
      const V3 n = normalized(V3{-ss * fx * gx, -ss * fy * gy, 1});
      const double z = ss * S(x, y);
      V3 L = distant;
      double cr = l.colour.r / 255.0, cg = l.colour.g / 255.0, cb = l.colour.b / 255.0;
      if (l.light.kind != Light::Kind::Distant) {
        L = normalized(V3{l.light.x - (x + 0.5), l.light.y - (y + 0.5), l.light.z - z});
        if (l.light.kind == Light::Kind::Spot) {
          // The cosine between the spot's axis and the ray to this pixel. A larger cosine means
          // nearer the axis, so values below the cone's cosine are outside it.
          const double minus_ls = -dot(L, spot_dir);
          double k = 0;
          if (minus_ls > 0 && !(coned && minus_ls < cos_cone)) k = spot_exp == 1 ? minus_ls : std::pow(minus_ls, spot_exp);
          if (!std::isfinite(k)) k = 0;
          cr *= k, cg *= k, cb *= k;
        }
      }
      std::uint8_t* d = r.at(x, y);
      if (!l.specular) {
        const double f = std::max(0.0, l.constant * dot(n, L));
        d[kR] = to_byte(f * cr), d[kG] = to_byte(f * cg), d[kB] = to_byte(f * cb), d[kA] = 255;
      } else {
        // The viewer is taken to be straight above, at (0, 0, 1), so this is the halfway vector
        // between light and eye.
        const V3 H = normalized(V3{L.x, L.y, L.z + 1});
        const double nh = std::max(0.0, dot(n, H));
        double f = l.constant * std::pow(nh, spec_exp);
        if (!std::isfinite(f)) f = 0;
        d[kR] = to_byte(f * cr), d[kG] = to_byte(f * cg), d[kB] = to_byte(f * cb);
        // Alpha equals the largest channel, which keeps the pixel valid as premultiplied and
        // leaves unlit areas transparent.
        d[kA] = std::max({d[kR], d[kG], d[kB]});
      }
    }
  }
  out = std::move(r);
}

void turbulence(Buffer& out, const Turbulence& t, const Matrix& to_user, const IRect& crop_in) {
  static thread_local Lattice lattice;
  // Clamped seeds cannot reach LONG_MIN, so the first call on each thread fills the lattice.
  static thread_local long lattice_seed = LONG_MIN;
  double s = std::isfinite(t.seed) ? std::trunc(std::clamp(t.seed, -2147483647.0, 2147483647.0)) : 0;
  const long seed = long(s);
  if (seed != lattice_seed) {
    init_lattice(lattice, seed);
    lattice_seed = seed;
  }
  const int octaves = std::clamp(t.octaves, 0, 24);
  double fx = t.base_x, fy = t.base_y;
  Stitch stitch;
  const Stitch* st = nullptr;
  if (t.stitch && t.tile_w > 0 && t.tile_h > 0 && t.tile_w < 1e9 && t.tile_h < 1e9) {
    fx = stitched_frequency(fx, t.tile_w);
    fy = stitched_frequency(fy, t.tile_h);
    // Adding 0.5 rounds a product that lands just under its whole number of cells.
    stitch.width = long(t.tile_w * fx + 0.5);
    stitch.wrap_x = long(t.tile_x * fx + kPerlinN + stitch.width);
    stitch.height = long(t.tile_h * fy + 0.5);
    stitch.wrap_y = long(t.tile_y * fy + kPerlinN + stitch.height);
    st = &stitch;
  }
  Buffer r(out.width, out.height);
  const IRect crop = crop_in.intersected(r.rect());
  for (int y = crop.y0; y < crop.y1; ++y) {
    for (int x = crop.x0; x < crop.x1; ++x) {
      const Point p = to_user.map(Point{x + 0.5, y + 0.5});
      const double point[2] = {p.x, p.y};
      double c[4];
      for (int ch = 0; ch < 4; ++ch) {
        double v = turbulence_at(lattice, ch, point, fx, fy, octaves, t.fractal, st);
        // Signed noise is centred on one half; with zero octaves every fractal channel is 0.5,
        // stored as alpha 128 and colour 64.
        if (t.fractal) v = (v + 1) / 2;
        c[ch] = std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0);
      }
      store_premul(r.at(x, y), c[0], c[1], c[2], c[3]);
    }
  }
  out = std::move(r);
}

namespace {

// Calls fn(pixel, unpremultiplied rgb, alpha, user point of the pixel centre) for each pixel
// that is not transparent; transparent pixels stay transparent.
template <typename Fn>
void each_straight(Buffer& buf, const Matrix& to_user, Fn&& fn) {
  for (int y = 0; y < buf.height; ++y) {
    for (int x = 0; x < buf.width; ++x) {
      std::uint8_t* p = buf.at(x, y);
      double u[4];
      unpremul(p, u);
      // Stray colour bytes under zero alpha are cleared too, and the callback is skipped.
      if (p[kA] == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      fn(p, u, u[3], to_user.map(Point{x + 0.5, y + 0.5}));
    }
  }
}

}  // namespace

void duotone(Buffer& buf, Rgba8 shadow, Rgba8 highlight) {
  each_straight(buf, Matrix{}, [&](std::uint8_t* p, const double u[3], double a, Point) {
    // Brightness picks a point between the two colours: red 20 and 220 at 0.5 give 120. The pixel
    // keeps its own alpha.
    const double l = luminance(u);
    store_premul(p, (shadow.r + (highlight.r - shadow.r) * l) / 255.0, (shadow.g + (highlight.g - shadow.g) * l) / 255.0,
        (shadow.b + (highlight.b - shadow.b) * l) / 255.0, a);
  });
}

void grain(Buffer& buf, double amount, double seed, const Matrix& to_user) {
  each_straight(buf, to_user, [&](std::uint8_t* p, const double u[3], double a, Point q) {
    // A hash of position and seed, so equal inputs repeat the same grain.
    const double n = fract(std::sin((q.x + seed) * 12.9898 + (q.y + 1.7 * seed) * 78.233) * 43758.5453);
    // One shift for all three channels, within half the amount either way: 0.2 moves them by at
    // most 0.1.
    const double o = (n - 0.5) * amount;
    store_premul(p, std::clamp(u[0] + o, 0.0, 1.0), std::clamp(u[1] + o, 0.0, 1.0), std::clamp(u[2] + o, 0.0, 1.0), a);
  });
}

void halftone(Buffer& buf, double cell, double angle_degrees, Rgba8 ink, const Matrix& to_user) {
  const double a = angle_degrees * 3.141592653589793 / 180;
  const double dx = std::cos(a), dy = std::sin(a);
  each_straight(buf, to_user, [&](std::uint8_t* p, const double u[3], double alpha, Point q) {
    const double rx = q.x * dx + q.y * dy, ry = -q.x * dy + q.y * dx;
    const double gx = fract(rx / cell) - 0.5, gy = fract(ry / cell) - 0.5;
    // Distance from the cell's centre, 1 at the middle of a side and about 1.41 at a corner.
    const double d = 2 * std::sqrt(gx * gx + gy * gy);
    // The square root makes dot area follow darkness: luminance 0.75 gives radius 0.5, a quarter
    // of the area at radius 1.
    const double radius = std::sqrt(std::clamp(1 - luminance(u), 0.0, 1.0));
    // A soft edge 0.24 wide around the radius: at radius 0.5, ink is full up to 0.38 and gone from
    // 0.62.
    const double t = std::clamp((d - (radius - 0.12)) / 0.24, 0.0, 1.0);
    store_premul(p, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0, alpha * (1 - t * t * (3 - 2 * t)));
  });
}

}  // namespace gfx::effects
