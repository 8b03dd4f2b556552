// What the effect kernels share about one pixel: its byte order and the conversions between
// premultiplied bytes and straight values in 0..1. Internal to platform/gfx/effects.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gfx::effects::pixel {

// Byte order of a pixel: B, G, R, A.
inline constexpr int kB = 0, kG = 1, kR = 2, kA = 3;

inline std::uint8_t to_byte(double v) { return std::uint8_t(std::clamp(std::floor(v * 255.0 + 0.5), 0.0, 255.0)); }

// Unpremultiplied R, G, B and alpha in 0..1 (R, G, B, A order); all 0 for a transparent pixel.
inline void unpremul(const std::uint8_t* p, double out[4]) {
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

// Straight values (clamped to 0..1) stored premultiplied.
inline void store_premul(std::uint8_t* d, double r, double g, double b, double a) {
  a = std::clamp(a, 0.0, 1.0);
  const std::uint8_t A = to_byte(a);
  d[kA] = A;
  d[kR] = std::min(A, to_byte(std::clamp(r, 0.0, 1.0) * a));
  d[kG] = std::min(A, to_byte(std::clamp(g, 0.0, 1.0) * a));
  d[kB] = std::min(A, to_byte(std::clamp(b, 0.0, 1.0) * a));
}

}  // namespace gfx::effects::pixel
