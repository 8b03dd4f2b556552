// Scores a region of a page against a referee block by block, so that a missing run of glyphs
// or an opaque box over a small part of the page cannot hide in a whole-page average.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mupdf_compare.h"

namespace block_psnr {

using mupdf_compare::Rgb;

// A region in pixels, [x0, x1) x [y0, y1); the default is the whole page.
struct Region {
  int x0 = 0, y0 = 0, x1 = 1 << 30, y1 = 1 << 30;
};

struct Score {
  double worst = 99;  // the lowest PSNR of any block, in dB
  double mean = 99;   // the mean of the blocks' PSNR, in dB
  int blocks = 0;     // blocks scored
};

inline double psnr_of(double sum_sq, int samples) {
  if (samples == 0 || sum_sq == 0) return 99.0;
  return std::min(99.0, 10.0 * std::log10(255.0 * 255.0 * samples / sum_sq));
}

// Every `block` x `block` square of the region (where both pictures have it) scored by PSNR over
// the three channels.
inline Score score(const Rgb& ours, const Rgb& ref, Region r = {}, int block = 4) {
  Score s;
  const int w = std::min({ours.width, ref.width, r.x1}), h = std::min({ours.height, ref.height, r.y1});
  double total = 0;
  for (int by = std::max(0, r.y0); by + block <= h; by += block)
    for (int bx = std::max(0, r.x0); bx + block <= w; bx += block) {
      double sum = 0;
      for (int y = by; y < by + block; ++y)
        for (int x = bx; x < bx + block; ++x)
          for (int c = 0; c < 3; ++c) {
            const double d = double(ours.at(x, y)[c]) - double(ref.at(x, y)[c]);
            sum += d * d;
          }
      const double p = psnr_of(sum, block * block * 3);
      s.worst = std::min(s.worst, p);
      total += p;
      ++s.blocks;
    }
  if (s.blocks) s.mean = total / s.blocks;
  return s;
}

// Page `page` (counted from 0) as poppler draws it at `dpi`; empty when pdftoppm fails.
inline Rgb pdftoppm_page(const std::string& pdf, const std::string& dir, int page, int dpi) {
  const std::string base = dir + "/pp" + std::to_string(page) + "_" + std::to_string(dpi);
  const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -singlefile -f " + std::to_string(page + 1) +
                          " -l " + std::to_string(page + 1) + " '" + pdf + "' '" + base + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? mupdf_compare::read_ppm(base + ".ppm") : Rgb{};
}

}  // namespace block_psnr
