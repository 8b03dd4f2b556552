// Helpers shared by the gfx tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/surface.h"

namespace gfxtest {

// Premultiplied channels of a pixel as floats in [0, 1], order R, G, B, A.
struct Px {
  double r = 0, g = 0, b = 0, a = 0;
};

inline Px premul_at(gfx::RasterSurface& s, int x, int y) {
  const std::uint8_t* p = s.pixels() + std::size_t(y) * s.stride();
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(p)[x];
  return Px{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, (v >> 24) / 255.0};
}

inline ::testing::AssertionResult near_px(const Px& got, const Px& want, double tol) {
  if (std::fabs(got.r - want.r) <= tol && std::fabs(got.g - want.g) <= tol && std::fabs(got.b - want.b) <= tol &&
      std::fabs(got.a - want.a) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                       << ") want (" << want.r << ", " << want.g << ", " << want.b << ", "
                                       << want.a << ")";
}

inline std::unique_ptr<gfx::RasterSurface> surface(int w, int h) {
  auto s = gfx::RasterSurface::make(w, h);
  EXPECT_TRUE(s);
  return s;
}

// One line of single-byte text in `tf`, each glyph at its advance after the previous one,
// starting at `origin` on the baseline.
inline gfx::GlyphRun run_of(const gfx::TypefacePtr& tf, const char* text, double size, gfx::Point origin) {
  gfx::GlyphRun run;
  run.typeface = tf;
  run.size = size;
  double x = origin.x;
  for (const char* p = text; *p; ++p) {
    const std::uint16_t g = tf->glyph_for_char(std::uint8_t(*p));
    run.glyphs.push_back(g);
    run.positions.push_back(gfx::Point{x, origin.y});
    x += tf->advance(g) * size / tf->units_per_em();
  }
  return run;
}

inline const char* dejavu_path() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

inline gfx::TypefacePtr dejavu() {
  std::string err;
  auto tf = gfx::Typeface::from_file(dejavu_path(), 0, &err);
  EXPECT_TRUE(tf) << err;
  return tf;
}

// The sum of a surface's coverage.
inline double ink(gfx::RasterSurface& s) {
  double sum = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) sum += premul_at(s, x, y).a;
  return sum;
}

}  // namespace gfxtest
