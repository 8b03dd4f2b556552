// Colour, compositing, geometric and neighbourhood kernels.
#include "platform/gfx/effects/effects.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace gfx::effects {

namespace {

// Byte order of a pixel: B, G, R, A.
constexpr int kB = 0, kG = 1, kR = 2, kA = 3;

std::uint8_t to_byte(double v) { return std::uint8_t(std::clamp(std::floor(v * 255.0 + 0.5), 0.0, 255.0)); }

IRect clamp_rect(const IRect& r, const Buffer& b) { return r.intersected(b.rect()); }

// Calls fn(x, y) for the pixels of `crop` (within the buffer) and clears the rest of `out`.
template <typename Fn>
void for_crop(Buffer& out, const IRect& crop_in, Fn&& fn) {
  const IRect crop = clamp_rect(crop_in, out);
  std::fill(out.px.begin(), out.px.end(), 0);
  for (int y = crop.y0; y < crop.y1; ++y)
    for (int x = crop.x0; x < crop.x1; ++x) fn(x, y);
}

// Unpremultiplied channel values in 0..1 (R, G, B, A order).
void unpremul(const std::uint8_t* p, double out[4]) {
  const double a = p[kA] / 255.0;
  if (p[kA] == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = std::min(1.0, p[kR] / 255.0 / a);
  out[1] = std::min(1.0, p[kG] / 255.0 / a);
  out[2] = std::min(1.0, p[kB] / 255.0 / a);
  out[3] = a;
}

void store_premul(std::uint8_t* d, double r, double g, double b, double a) {
  a = std::clamp(a, 0.0, 1.0);
  const std::uint8_t A = to_byte(a);
  d[kA] = A;
  d[kR] = std::min(A, to_byte(std::clamp(r, 0.0, 1.0) * a));
  d[kG] = std::min(A, to_byte(std::clamp(g, 0.0, 1.0) * a));
  d[kB] = std::min(A, to_byte(std::clamp(b, 0.0, 1.0) * a));
}

// Transfer of unpremultiplied bytes through `table` (R, G, B channels only).
void map_colour(Buffer& buf, const std::array<std::uint8_t, 256>& table) {
  for (std::size_t i = 0; i + 3 < buf.px.size(); i += 4) {
    std::uint8_t* p = &buf.px[i];
    const unsigned a = p[kA];
    if (a == 0) continue;
    for (int c : {kB, kG, kR}) {
      const unsigned u = std::min(255u, (unsigned(p[c]) * 255 + a / 2) / a);
      p[c] = std::uint8_t((unsigned(table[u]) * a + 127) / 255);
    }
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

// One row of n pixels (4 interleaved channels) blurred by a box of `size` covering
// [i - left, i - left + size - 1], in place through `tmp`; samples beyond the row are 0.
void box_row(float* row, int n, int size, int left, std::vector<float>& tmp) {
  tmp.assign(row, row + std::size_t(n) * 4);
  const float inv = 1.0f / float(size);
  double sum[4] = {0, 0, 0, 0};
  // The window of pixel 0: [-left, size - 1 - left].
  const int first_hi = std::min(n - 1, size - 1 - left);
  for (int j = std::max(0, -left); j <= first_hi; ++j)
    for (int c = 0; c < 4; ++c) sum[c] += tmp[std::size_t(j) * 4 + std::size_t(c)];
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) row[std::size_t(i) * 4 + std::size_t(c)] = float(sum[c]) * inv;
    const int out = i - left, in = i - left + size;  // leaves and enters for pixel i + 1
    if (out >= 0 && out < n)
      for (int c = 0; c < 4; ++c) sum[c] -= tmp[std::size_t(out) * 4 + std::size_t(c)];
    if (in >= 0 && in < n)
      for (int c = 0; c < 4; ++c) sum[c] += tmp[std::size_t(in) * 4 + std::size_t(c)];
  }
}

void gauss_row(float* row, int n, const std::vector<double>& kernel, std::vector<float>& tmp) {
  const int r = int(kernel.size()) / 2;
  tmp.assign(row, row + std::size_t(n) * 4);
  for (int i = 0; i < n; ++i) {
    double s[4] = {0, 0, 0, 0};
    const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
    for (int j = lo; j <= hi; ++j) {
      const double k = kernel[std::size_t(j - i + r)];
      for (int c = 0; c < 4; ++c) s[c] += k * tmp[std::size_t(j) * 4 + std::size_t(c)];
    }
    for (int c = 0; c < 4; ++c) row[std::size_t(i) * 4 + std::size_t(c)] = float(s[c]);
  }
}

// Blurs every row of a w x h image of 4 interleaved float channels.
void blur_rows(std::vector<float>& f, int w, int h, double sigma) {
  if (!(sigma > 0)) return;
  sigma = std::min(sigma, double(w));  // wider than the grid blurs like the grid's width
  std::vector<float> tmp;
  std::vector<double> kernel;
  int d = 0;
  if (sigma < 2.0) {
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    kernel.resize(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += kernel[std::size_t(i + r)] = std::exp(-double(i) * i / (2 * sigma * sigma));
    for (double& k : kernel) k /= sum;
  } else {
    d = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  }
  for (int y = 0; y < h; ++y) {
    float* row = &f[std::size_t(y) * std::size_t(w) * 4];
    if (!kernel.empty()) {
      gauss_row(row, w, kernel, tmp);
    } else if (d % 2 == 1) {
      for (int k = 0; k < 3; ++k) box_row(row, w, d, d / 2, tmp);
    } else {
      box_row(row, w, d, d / 2, tmp);      // centred between the pixel and its left neighbour
      box_row(row, w, d, d / 2 - 1, tmp);  // ... and its right one
      box_row(row, w, d + 1, d / 2, tmp);
    }
  }
}

// w x h pixels of 4 floats to h x w.
std::vector<float> transposed(const std::vector<float>& f, int w, int h) {
  std::vector<float> t(f.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::copy_n(&f[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4], 4,
                  &t[(std::size_t(x) * std::size_t(h) + std::size_t(y)) * 4]);
  return t;
}

// Sliding maximum (or minimum) of radius r along lines, in place, with a monotonic queue;
// samples beyond the line are 0.
void extreme_axis(std::vector<std::uint8_t>& px, int w, int h, int r, bool horizontal, bool dilate) {
  if (r <= 0) return;
  const int n = horizontal ? w : h, lines = horizontal ? h : w;
  r = std::min(r, n);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(n));
  std::deque<int> q;
  auto better = [&](std::uint8_t a, std::uint8_t b) { return dilate ? a >= b : a <= b; };
  for (int l = 0; l < lines; ++l) {
    for (int c = 0; c < 4; ++c) {
      auto idx = [&](int i) {
        return horizontal ? (std::size_t(l) * w + std::size_t(i)) * 4 + std::size_t(c)
                          : (std::size_t(i) * w + std::size_t(l)) * 4 + std::size_t(c);
      };
      for (int i = 0; i < n; ++i) line[std::size_t(i)] = px[idx(i)];
      q.clear();
      // Window [i - r, i + r]; positions outside the line hold 0 and only matter for erosion.
      int next = 0;
      for (int i = 0; i < n; ++i) {
        while (next < n && next <= i + r) {
          while (!q.empty() && better(line[std::size_t(next)], line[std::size_t(q.back())])) q.pop_back();
          q.push_back(next++);
        }
        while (!q.empty() && q.front() < i - r) q.pop_front();
        std::uint8_t v = q.empty() ? 0 : line[std::size_t(q.front())];
        if (!dilate && (i - r < 0 || i + r >= n)) v = 0;
        px[idx(i)] = v;
      }
    }
  }
}

}  // namespace

void crop_to(Buffer& buf, const IRect& crop_in) {
  const IRect crop = clamp_rect(crop_in, buf);
  for (int y = 0; y < buf.height; ++y)
    for (int x = 0; x < buf.width; ++x)
      if (y < crop.y0 || y >= crop.y1 || x < crop.x0 || x >= crop.x1) std::fill_n(buf.at(x, y), 4, 0);
}

void srgb_to_linear(Buffer& buf) { map_colour(buf, table_to_linear()); }
void linear_to_srgb(Buffer& buf) { map_colour(buf, table_to_srgb()); }

void gaussian_blur(const Buffer& in, Buffer& out, double sx, double sy, const IRect& crop) {
  const int w = in.width, h = in.height;
  std::vector<float> f(in.px.begin(), in.px.end());
  blur_rows(f, w, h, sx);
  if (sy > 0) {
    f = transposed(f, w, h);
    blur_rows(f, h, w, sy);
    f = transposed(f, h, w);
  }
  out = Buffer(w, h);
  for (std::size_t i = 0; i < f.size(); ++i) out.px[i] = std::uint8_t(std::clamp(f[i] + 0.5f, 0.0f, 255.0f));
  for (std::size_t i = 0; i + 3 < out.px.size(); i += 4)
    for (int c = 0; c < 3; ++c) out.px[i + std::size_t(c)] = std::min(out.px[i + std::size_t(c)], out.px[i + 3]);
  crop_to(out, crop);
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

void composite(const Buffer& src, const Buffer& dst, Buffer& out, Composite op, const IRect& crop) {
  Buffer r(src.width, src.height);
  for_crop(r, crop, [&](int x, int y) {
    const std::uint8_t *s = src.at(x, y), *d = dst.at(x, y);
    const double sa = s[kA] / 255.0, da = d[kA] / 255.0;
    double fs = 0, fd = 0;  // coefficients of source and destination
    switch (op) {
      case Composite::Over: fs = 1, fd = 1 - sa; break;
      case Composite::In: fs = da, fd = 0; break;
      case Composite::Out: fs = 1 - da, fd = 0; break;
      case Composite::Atop: fs = da, fd = 1 - sa; break;
      case Composite::Xor: fs = 1 - da, fd = 1 - sa; break;
    }
    std::uint8_t* o = r.at(x, y);
    for (int c = 0; c < 4; ++c) o[c] = to_byte(std::min(1.0, (s[c] * fs + d[c] * fd) / 255.0));
  });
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
  // Source pixel (x, y) with the edge mode applied at the crop's edges; null for transparent.
  auto sample = [&](int x, int y) -> const std::uint8_t* {
    if (x < crop.x0 || x >= crop.x1 || y < crop.y0 || y >= crop.y1) {
      switch (c.edge) {
        case EdgeMode::None: return nullptr;
        case EdgeMode::Duplicate:
          x = std::clamp(x, crop.x0, crop.x1 - 1);
          y = std::clamp(y, crop.y0, crop.y1 - 1);
          break;
        case EdgeMode::Wrap:
          x = crop.x0 + ((x - crop.x0) % crop.width() + crop.width()) % crop.width();
          y = crop.y0 + ((y - crop.y0) % crop.height() + crop.height()) % crop.height();
          break;
      }
    }
    return in.at(x, y);
  };
  const int ox = c.order_x, oy = c.order_y;
  for (int y = crop.y0; y < crop.y1; ++y) {
    for (int x = crop.x0; x < crop.x1; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < oy; ++i) {
        for (int j = 0; j < ox; ++j) {
          const std::uint8_t* p = sample(x - c.target_x + j, y - c.target_y + i);
          if (!p) continue;
          const double k = c.kernel[std::size_t(ox - j - 1 + ox * (oy - i - 1))];
          if (c.preserve_alpha) {
            double u[4];
            unpremul(p, u);
            sum[kR] += k * u[0], sum[kG] += k * u[1], sum[kB] += k * u[2];
          } else {
            for (int ch = 0; ch < 4; ++ch) sum[ch] += k * p[ch] / 255.0;
          }
        }
      }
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
  out = std::move(r);
  return true;
}

void morphology(const Buffer& in, Buffer& out, int rx, int ry, bool dilate, const IRect& crop) {
  Buffer r = in;
  crop_to(r, crop);
  extreme_axis(r.px, r.width, r.height, rx, true, dilate);
  extreme_axis(r.px, r.width, r.height, ry, false, dilate);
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
