// Colour, compositing, geometric and neighbourhood kernels.
#include "platform/gfx/effects/effects.h"
#include "platform/gfx/effects/pixel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace gfx::effects {

using namespace pixel;

namespace {

// Pixels of one band of a convolution's padded copy (64 MB): a kernel too large for one row
// of the crop in it gives no filter.
constexpr double kMaxConvolvePlane = double(1 << 22);

IRect clamp_rect(const IRect& r, const Buffer& b) { return r.intersected(b.rect()); }

// Calls fn(x, y) for the pixels of `crop` (within the buffer) and clears the rest of `out`.
template <typename Fn>
void for_crop(Buffer& out, const IRect& crop_in, Fn&& fn) {
  const IRect crop = clamp_rect(crop_in, out);
  std::fill(out.px.begin(), out.px.end(), 0);
  for (int y = crop.y0; y < crop.y1; ++y)
    for (int x = crop.x0; x < crop.x1; ++x) fn(x, y);
}


// Premultiplied byte c at alpha a to the premultiplied byte of table[c unpremultiplied], at
// entry a * 256 + c; each alpha's row is made when first needed (few alphas occur in most
// images).
class PremulTable {
 public:
  explicit PremulTable(const std::array<std::uint8_t, 256>& table) : table_(table), t_(256 * 256, 0) {}

  const std::uint8_t* row(unsigned a) {
    std::call_once(once_[a], [&] {
      if (a == 0) return;
      std::uint8_t* r = &t_[a * 256];
      // u = (c * 255 + a / 2) / a, stepped without a division per entry.
      unsigned q = (a / 2) / a, rem = (a / 2) % a;
      const unsigned q_step = 255 / a, r_step = 255 % a;
      for (unsigned c = 0; c < 256; ++c) {
        r[c] = std::uint8_t((unsigned(table_[std::min(255u, q)]) * a + 127) / 255);
        q += q_step, rem += r_step;
        if (rem >= a) rem -= a, ++q;
      }
    });
    return &t_[a * 256];
  }

 private:
  const std::array<std::uint8_t, 256>& table_;
  std::vector<std::uint8_t> t_;
  std::array<std::once_flag, 256> once_;
};

// Transfer of unpremultiplied R, G and B through a PremulTable.
void map_colour(Buffer& buf, PremulTable& t) {
  const std::uint8_t* rows[256] = {};
  std::uint8_t* p = buf.px.data();
  for (std::size_t i = 0, n = buf.px.size(); i + 3 < n; i += 4) {
    const unsigned a = p[i + kA];
    if (a == 0) continue;
    const std::uint8_t* row = rows[a];
    if (!row) row = rows[a] = t.row(a);
    p[i] = row[p[i]], p[i + 1] = row[p[i + 1]], p[i + 2] = row[p[i + 2]];
  }
}

const std::array<std::uint8_t, 256>& table_to_linear() {
  static const std::array<std::uint8_t, 256> t = [] {
    std::array<std::uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      r[std::size_t(i)] = to_byte(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return r;
  }();
  return t;
}

const std::array<std::uint8_t, 256>& table_to_srgb() {
  static const std::array<std::uint8_t, 256> t = [] {
    std::array<std::uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      r[std::size_t(i)] = to_byte(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
    }
    return r;
  }();
  return t;
}

// Blur lines hold 16-bit channel values: the 8-bit value times 256, so the passes of a blur
// do not round to whole 8-bit steps between them.
using Fixed = std::uint16_t;

// A line of n elements of `lanes` values each (a row: pixels of 4 channels; the whole image
// blurred vertically: rows of w * 4), blurred by a box of `size` covering
// [i - left, i - left + size - 1], in place through `tmp`; elements beyond the line are 0.
void box_line(Fixed* line, int n, int lanes, int size, int left, std::vector<Fixed>& ring, std::vector<std::int32_t>& sum) {
  const std::size_t L = std::size_t(lanes);
  // The originals of the elements the window still has to drop (each is overwritten first).
  const std::size_t slots = std::size_t(std::max(left, 0)) + 1;
  ring.resize(slots * L);
  sum.assign(L, 0);
  std::int32_t* acc = sum.data();
  const float inv = 1.0f / float(size);
  // Lanes in blocks of a fixed count, which the compiler turns into vector operations.
  constexpr std::size_t kBlock = 16;
  auto each = [L](auto&& fn) {
    std::size_t c = 0;
    for (; c + kBlock <= L; c += kBlock)
      for (std::size_t k = 0; k < kBlock; ++k) fn(c + k);
    for (; c < L; ++c) fn(c);
  };
  // The window of element 0: [-left, size - 1 - left].
  const int first_hi = std::min(n - 1, size - 1 - left);
  for (int j = std::max(0, -left); j <= first_hi; ++j) {
    const Fixed* t = line + std::size_t(j) * L;
    each([&](std::size_t c) { acc[c] += t[c]; });
  }
  for (int i = 0; i < n; ++i) {
    Fixed* o = line + std::size_t(i) * L;
    std::copy_n(o, L, &ring[(std::size_t(i) % slots) * L]);
    each([&](std::size_t c) { o[c] = Fixed(std::min(float(acc[c]) * inv + 0.5f, 65535.0f)); });
    const int out = i - left, in = i - left + size;  // leaves and enters for element i + 1
    if (in >= 0 && in < n) {
      const Fixed* t = line + std::size_t(in) * L;  // not yet overwritten: in > i
      each([&](std::size_t c) { acc[c] += t[c]; });
    }
    if (out >= 0 && out < n) {
      const Fixed* t = &ring[(std::size_t(out) % slots) * L];
      each([&](std::size_t c) { acc[c] -= t[c]; });
    }
  }
}

void gauss_line(Fixed* line, int n, int lanes, const std::vector<float>& kernel, std::vector<Fixed>& tmp,
                std::vector<float>& sum) {
  const std::size_t L = std::size_t(lanes);
  const int r = int(kernel.size()) / 2;
  tmp.assign(line, line + std::size_t(n) * L);
  for (int i = 0; i < n; ++i) {
    sum.assign(L, 0.0f);
    const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
    for (int j = lo; j <= hi; ++j) {
      const float k = kernel[std::size_t(j - i + r)];
      const Fixed* t = &tmp[std::size_t(j) * L];
      for (std::size_t c = 0; c < L; ++c) sum[c] += k * float(t[c]);
    }
    Fixed* o = line + std::size_t(i) * L;
    for (std::size_t c = 0; c < L; ++c) o[c] = Fixed(std::clamp(sum[c] + 0.5f, 0.0f, 65535.0f));
  }
}

// Blurs `n` elements of `lanes` channel values each, all lanes at once, by the Gaussian of
// `sigma` elements: three boxes from 2 up, a sampled kernel below.
void blur_lines(Fixed* f, int n, int lanes, double sigma) {
  if (!(sigma > 0)) return;
  sigma = std::min(sigma, double(n));  // wider than the grid blurs like the grid's extent
  std::vector<Fixed> tmp;
  std::vector<std::int32_t> sum;
  if (sigma < 2.0) {
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> k(std::size_t(2 * r + 1));
    double total = 0;
    for (int i = -r; i <= r; ++i) total += k[std::size_t(i + r)] = std::exp(-double(i) * i / (2 * sigma * sigma));
    std::vector<float> kernel, gauss_sum;
    for (double v : k) kernel.push_back(float(v / total));
    gauss_line(f, n, lanes, kernel, tmp, gauss_sum);
    return;
  }
  // At most 32767: 16-bit values summed over the box stay within 32 bits.
  const int d = int(std::min(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5), 32767.0));
  if (d % 2 == 1) {
    for (int k = 0; k < 3; ++k) box_line(f, n, lanes, d, d / 2, tmp, sum);
  } else {
    box_line(f, n, lanes, d, d / 2, tmp, sum);      // centred between the pixel and its left neighbour
    box_line(f, n, lanes, d, d / 2 - 1, tmp, sum);  // ... and its right one
    box_line(f, n, lanes, d + 1, d / 2, tmp, sum);
  }
}

// Sliding maximum (or minimum) of radius r along `n` elements of `lanes` values each (element i
// at data[i * lanes]), in place; samples beyond the line are 0. Blocks of the window's size
// hold running extremes from their start and from their end, so each result takes two of
// them whatever the radius (van Herk, Gil and Werman); lanes go in chunks that bound the work
// memory.
void extreme_lines(std::uint8_t* data, int n, std::size_t lanes, int r, bool dilate) {
  if (r <= 0 || n <= 0) return;
  r = std::min(r, n);
  const std::size_t k = 2 * std::size_t(r) + 1, padded = std::size_t(n) + 2 * std::size_t(r);
  constexpr std::size_t kChunk = 256;
  const std::size_t chunk = std::min(lanes, kChunk);
  std::vector<std::uint8_t> from_start(padded * chunk), from_end(padded * chunk);
  auto pick = [dilate](std::uint8_t a, std::uint8_t b) { return dilate ? std::max(a, b) : std::min(a, b); };
  for (std::size_t c0 = 0; c0 < lanes; c0 += chunk) {
    const std::size_t L = std::min(chunk, lanes - c0);
    auto value = [&](std::size_t j, std::size_t c) -> std::uint8_t {
      return j < std::size_t(r) || j >= std::size_t(r) + std::size_t(n) ? 0 : data[(j - std::size_t(r)) * lanes + c0 + c];
    };
    for (std::size_t j = 0; j < padded; ++j) {
      std::uint8_t* g = &from_start[j * chunk];
      if (j % k == 0) {
        for (std::size_t c = 0; c < L; ++c) g[c] = value(j, c);
      } else {
        const std::uint8_t* prev = g - chunk;
        for (std::size_t c = 0; c < L; ++c) g[c] = pick(prev[c], value(j, c));
      }
    }
    for (std::size_t j = padded; j-- > 0;) {
      std::uint8_t* h = &from_end[j * chunk];
      if (j % k == k - 1 || j == padded - 1) {
        for (std::size_t c = 0; c < L; ++c) h[c] = value(j, c);
      } else {
        const std::uint8_t* next = h + chunk;
        for (std::size_t c = 0; c < L; ++c) h[c] = pick(next[c], value(j, c));
      }
    }
    // Element i's window is padded [i, i + 2r].
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
      const std::uint8_t* h = &from_end[i * chunk];
      const std::uint8_t* g = &from_start[(i + k - 1) * chunk];
      std::uint8_t* o = data + i * lanes + c0;
      for (std::size_t c = 0; c < L; ++c) o[c] = pick(h[c], g[c]);
    }
  }
}

}  // namespace

void crop_to(Buffer& buf, const IRect& crop_in) {
  const IRect crop = clamp_rect(crop_in, buf);
  const std::size_t row = std::size_t(buf.width) * 4;
  if (crop.is_empty()) {
    std::fill(buf.px.begin(), buf.px.end(), 0);
    return;
  }
  std::fill_n(buf.px.data(), std::size_t(crop.y0) * row, 0);
  for (int y = crop.y0; y < crop.y1; ++y) {
    std::uint8_t* r = buf.at(0, y);
    std::fill_n(r, std::size_t(crop.x0) * 4, 0);
    std::fill(r + std::size_t(crop.x1) * 4, r + row, 0);
  }
  std::fill(buf.px.data() + std::size_t(crop.y1) * row, buf.px.data() + buf.px.size(), 0);
}

void srgb_to_linear(Buffer& buf) {
  static PremulTable t(table_to_linear());
  map_colour(buf, t);
}
void linear_to_srgb(Buffer& buf) {
  static PremulTable t(table_to_srgb());
  map_colour(buf, t);
}

void gaussian_blur(const Buffer& in, Buffer& out, double sx, double sy, const IRect& crop) {
  const int w = in.width, h = in.height;
  const std::size_t W = std::size_t(w), H = std::size_t(h);
  // Rows are blurred as the columns of the transposed image (all lanes at once), then columns.
  std::vector<Fixed> t(in.px.size());
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x)
      for (std::size_t c = 0; c < 4; ++c) t[(x * H + y) * 4 + c] = Fixed(in.px[(y * W + x) * 4 + c] << 8);
  blur_lines(t.data(), w, h * 4, sx);
  std::vector<Fixed> f(t.size());
  for (std::size_t x = 0; x < W; ++x)
    for (std::size_t y = 0; y < H; ++y) std::copy_n(&t[(x * H + y) * 4], 4, &f[(y * W + x) * 4]);
  t = std::vector<Fixed>();
  blur_lines(f.data(), h, w * 4, sy);
  Buffer r(w, h);
  std::uint8_t* o = r.px.data();
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    const std::uint8_t a = std::uint8_t(std::min(255, (int(f[i + 3]) + 128) >> 8));
    for (std::size_t c = 0; c < 3; ++c) o[i + c] = std::min(a, std::uint8_t(std::min(255, (int(f[i + c]) + 128) >> 8)));
    o[i + 3] = a;
  }
  crop_to(r, crop);
  out = std::move(r);
}

void offset(const Buffer& in, Buffer& out, double dx, double dy, const IRect& crop) {
  const long ox = std::isfinite(dx) ? std::lround(std::clamp(dx, -1e9, 1e9)) : 0;
  const long oy = std::isfinite(dy) ? std::lround(std::clamp(dy, -1e9, 1e9)) : 0;
  Buffer r(in.width, in.height);
  for_crop(r, crop, [&](int x, int y) {
    const long sx = x - ox, sy = y - oy;
    if (sx >= 0 && sy >= 0 && sx < in.width && sy < in.height) std::copy_n(in.at(int(sx), int(sy)), 4, r.at(x, y));
  });
  out = std::move(r);
}

void flood(Buffer& out, Rgba8 c, const IRect& crop) {
  std::uint8_t p[4];
  store_premul(p, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  for_crop(out, crop, [&](int x, int y) { std::copy_n(p, 4, out.at(x, y)); });
}

void color_matrix(const Buffer& in, Buffer& out, const std::array<float, 20>& m, const IRect& crop) {
  Buffer r(in.width, in.height);
  for_crop(r, crop, [&](int x, int y) {
    double u[4];
    unpremul(in.at(x, y), u);
    double o[4];
    for (int row = 0; row < 4; ++row) {
      const float* k = &m[std::size_t(row) * 5];
      o[row] = k[0] * u[0] + k[1] * u[1] + k[2] * u[2] + k[3] * u[3] + k[4];
    }
    store_premul(r.at(x, y), o[0], o[1], o[2], o[3]);
  });
  out = std::move(r);
}

void component_transfer(const Buffer& in, Buffer& out, const std::array<std::vector<std::uint8_t>, 4>& t,
                        const IRect& crop) {
  Buffer r(in.width, in.height);
  for_crop(r, crop, [&](int x, int y) {
    double u[4];
    unpremul(in.at(x, y), u);
    for (int c = 0; c < 4; ++c)
      if (t[std::size_t(c)].size() == 256) u[c] = t[std::size_t(c)][std::size_t(to_byte(u[c]))] / 255.0;
    store_premul(r.at(x, y), u[0], u[1], u[2], u[3]);
  });
  out = std::move(r);
}

void arithmetic(const Buffer& in1, const Buffer& in2, Buffer& out, double k1, double k2, double k3, double k4,
                const IRect& crop) {
  Buffer r(in1.width, in1.height);
  for_crop(r, crop, [&](int x, int y) {
    const std::uint8_t *a = in1.at(x, y), *b = in2.at(x, y);
    std::uint8_t* d = r.at(x, y);
    double v[4];
    for (int c = 0; c < 4; ++c) {
      const double i1 = a[c] / 255.0, i2 = b[c] / 255.0;
      v[c] = std::clamp(k1 * i1 * i2 + k2 * i1 + k3 * i2 + k4, 0.0, 1.0);
    }
    d[kA] = to_byte(v[kA]);
    for (int c : {kB, kG, kR}) d[c] = std::min(d[kA], to_byte(v[c]));
  });
  out = std::move(r);
}

namespace {

// fs(sa, da) and fd(sa, da): the operator's coefficients of source and destination, in 255ths.
template <typename Fs, typename Fd>
void composite_with(const Buffer& src, const Buffer& dst, Buffer& r, const IRect& crop, Fs fs, Fd fd) {
  for_crop(r, crop, [&](int x, int y) {
    const std::uint8_t *s = src.at(x, y), *d = dst.at(x, y);
    const unsigned ks = fs(s[kA], d[kA]), kd = fd(s[kA], d[kA]);
    std::uint8_t* o = r.at(x, y);
    for (int c = 0; c < 4; ++c) o[c] = std::uint8_t(std::min(255u, (2 * (s[c] * ks + d[c] * kd) + 255) / 510));
  });
}

}  // namespace

void composite(const Buffer& src, const Buffer& dst, Buffer& out, Composite op, const IRect& crop) {
  Buffer r(src.width, src.height);
  auto one = [](unsigned, unsigned) { return 255u; };
  auto none = [](unsigned, unsigned) { return 0u; };
  auto da = [](unsigned, unsigned d) { return d; };
  auto not_da = [](unsigned, unsigned d) { return 255u - d; };
  auto not_sa = [](unsigned s, unsigned) { return 255u - s; };
  switch (op) {
    case Composite::Over: composite_with(src, dst, r, crop, one, not_sa); break;
    case Composite::In: composite_with(src, dst, r, crop, da, none); break;
    case Composite::Out: composite_with(src, dst, r, crop, not_da, none); break;
    case Composite::Atop: composite_with(src, dst, r, crop, da, not_sa); break;
    case Composite::Xor: composite_with(src, dst, r, crop, not_da, not_sa); break;
  }
  out = std::move(r);
}

void merge(const std::vector<const Buffer*>& inputs, Buffer& out, const IRect& crop) {
  if (inputs.empty()) return;
  Buffer acc(inputs[0]->width, inputs[0]->height);
  for (const Buffer* b : inputs) composite(*b, acc, acc, Composite::Over, crop);
  crop_to(acc, crop);
  out = std::move(acc);
}

void tile(const Buffer& in, const IRect& t_in, Buffer& out, const IRect& crop) {
  const IRect t = clamp_rect(t_in, in);
  Buffer r(in.width, in.height);
  if (!t.is_empty()) {
    const int tw = t.width(), th = t.height();
    for_crop(r, crop, [&](int x, int y) {
      const int sx = t.x0 + ((x - t.x0) % tw + tw) % tw, sy = t.y0 + ((y - t.y0) % th + th) % th;
      std::copy_n(in.at(sx, sy), 4, r.at(x, y));
    });
  }
  out = std::move(r);
}

bool convolve(const Buffer& in, Buffer& out, const Convolution& c, const IRect& crop_in) {
  if (c.order_x < 1 || c.order_y < 1 || c.kernel.size() != std::size_t(c.order_x) * std::size_t(c.order_y)) return false;
  if (c.target_x < 0 || c.target_x >= c.order_x || c.target_y < 0 || c.target_y >= c.order_y) return false;
  if (!(c.divisor != 0) || !std::isfinite(c.divisor)) return false;
  const IRect crop = clamp_rect(crop_in, in);
  Buffer r(in.width, in.height);
  if (crop.is_empty()) {
    out = std::move(r);
    return true;
  }
  // Bands of the crop's rows with room for the kernel on every side, filled by the edge mode:
  // the sums then meet no edge cases. Channels in 0..255: premultiplied, or unpremultiplied
  // colour when alpha is kept (alpha unused).
  const int ox = c.order_x, oy = c.order_y;
  const int left = c.target_x, top = c.target_y;
  const int pw = crop.width() + ox - 1;
  const double band_rows = std::floor(kMaxConvolvePlane / pw) - (oy - 1);
  if (!(band_rows >= 1)) return false;
  const int band = int(std::min(band_rows, double(crop.height())));
  std::vector<float> plane(std::size_t(pw) * std::size_t(band + oy - 1) * 4);
  // The kernel as it meets the plane: SVG's kernel is applied rotated by 180 degrees.
  std::vector<double> k(c.kernel.size());
  for (int i = 0; i < oy; ++i)
    for (int j = 0; j < ox; ++j) k[std::size_t(i * ox + j)] = c.kernel[std::size_t(ox - j - 1 + ox * (oy - i - 1))];
  for (int y0 = crop.y0; y0 < crop.y1; y0 += band) {
    const int rows = std::min(band, crop.y1 - y0), ph = rows + oy - 1;
    std::fill(plane.begin(), plane.end(), 0.0f);
    for (int py = 0; py < ph; ++py) {
      for (int px = 0; px < pw; ++px) {
        int x = crop.x0 + px - left, y = y0 + py - top;
        if (x < crop.x0 || x >= crop.x1 || y < crop.y0 || y >= crop.y1) {
          if (c.edge == EdgeMode::None) continue;
          if (c.edge == EdgeMode::Duplicate) {
            x = std::clamp(x, crop.x0, crop.x1 - 1);
            y = std::clamp(y, crop.y0, crop.y1 - 1);
          } else {
            x = crop.x0 + ((x - crop.x0) % crop.width() + crop.width()) % crop.width();
            y = crop.y0 + ((y - crop.y0) % crop.height() + crop.height()) % crop.height();
          }
        }
        const std::uint8_t* p = in.at(x, y);
        float* d = &plane[(std::size_t(py) * std::size_t(pw) + std::size_t(px)) * 4];
        if (c.preserve_alpha) {
          double u[4];
          unpremul(p, u);
          d[kR] = float(u[0] * 255), d[kG] = float(u[1] * 255), d[kB] = float(u[2] * 255);
        } else {
          for (int ch = 0; ch < 4; ++ch) d[ch] = p[ch];
        }
      }
    }
    for (int y = y0; y < y0 + rows; ++y) {
      for (int x = crop.x0; x < crop.x1; ++x) {
        double sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < oy; ++i) {
          const float* row = &plane[(std::size_t(y - y0 + i) * std::size_t(pw) + std::size_t(x - crop.x0)) * 4];
          const double* kr = &k[std::size_t(i * ox)];
          for (int j = 0; j < ox; ++j) {
            const double kv = kr[j];
            const float* q = row + std::size_t(j) * 4;
            sum[0] += kv * q[0], sum[1] += kv * q[1], sum[2] += kv * q[2], sum[3] += kv * q[3];
          }
        }
        for (double& v : sum) v /= 255.0;
        std::uint8_t* d = r.at(x, y);
        if (c.preserve_alpha) {
          const double a = in.at(x, y)[kA] / 255.0;
          store_premul(d, sum[kR] / c.divisor + c.bias, sum[kG] / c.divisor + c.bias, sum[kB] / c.divisor + c.bias, a);
        } else {
          const double a = std::clamp(sum[kA] / c.divisor + c.bias, 0.0, 1.0);
          d[kA] = to_byte(a);
          for (int ch : {kB, kG, kR}) d[ch] = std::min(d[kA], to_byte(sum[ch] / c.divisor + c.bias * a));
        }
      }
    }
  }
  out = std::move(r);
  return true;
}

void morphology(const Buffer& in, Buffer& out, int rx, int ry, bool dilate, const IRect& crop) {
  Buffer r = in;
  crop_to(r, crop);
  for (int y = 0; y < r.height; ++y) extreme_lines(r.at(0, y), r.width, 4, rx, dilate);
  extreme_lines(r.px.data(), r.height, std::size_t(r.width) * 4, ry, dilate);
  crop_to(r, crop);
  out = std::move(r);
}

void displacement_map(const Buffer& in, const Buffer& map, Buffer& out, double sx, double sy, int xc, int yc,
                      const IRect& crop) {
  Buffer r(in.width, in.height);
  for_crop(r, crop, [&](int x, int y) {
    const std::uint8_t* m = map.at(x, y);
    double u[4];
    unpremul(m, u);
    auto channel = [&](int sel) { return u[std::clamp(sel, 0, 3)]; };  // u is R, G, B, A
    const double px = x + sx * (channel(xc) - 0.5), py = y + sy * (channel(yc) - 0.5);
    const double fx = std::floor(px + 0.5), fy = std::floor(py + 0.5);
    if (fx >= 0 && fy >= 0 && fx < in.width && fy < in.height) std::copy_n(in.at(int(fx), int(fy)), 4, r.at(x, y));
  });
  out = std::move(r);
}

}  // namespace gfx::effects
