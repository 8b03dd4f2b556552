// Decoded PNG files for tests that compare pictures: the pixels of a file (as the program's
// decoder reads them) and the peak signal-to-noise ratio of two regions.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/image_codec.h"

namespace testpng {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::uint32_t rgb(int x, int y) const {
    const std::uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  }
};

// An empty image when the file cannot be read or decoded.
inline Image load_png(const std::string& path) {
  Image img;
  std::string bytes;
  bool alpha = false;
  if (testshell::read_file(path, &bytes)) wic_decode_bgra(bytes, img.width, img.height, img.bgra, alpha);
  return img;
}

// PSNR in dB of the colour channels of a w x h region of `a` at (ax, ay) and of `b` at (bx, by);
// 99 for identical regions.
inline double psnr(const Image& a, int ax, int ay, const Image& b, int bx, int by, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.bgra[(size_t(ay + y) * size_t(a.width) + size_t(ax + x)) * 4 + size_t(c)]) -
                         double(b.bgra[(size_t(by + y) * size_t(b.width) + size_t(bx + x)) * 4 + size_t(c)]);
        sum += d * d;
      }
  const double mse = sum / (double(w) * double(h) * 3);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace testpng
