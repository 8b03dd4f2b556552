// Pages as cells of averaged gray, to tell which page a drawing shows: the mean gray of 8 x 8
// pixel cells keeps the two rasterisers' anti-aliasing and a pixel of centring apart from what
// the page holds. pdftoppm is the referee.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/png_image.h"
#include "common/shell.h"

namespace testblocks {

constexpr int kBlock = 8;

struct Blocks {
  int columns = 0, rows = 0;
  std::vector<double> gray;
  double ink = 0;  // share of cells darker than the paper
};

inline double gray_of(std::uint32_t rgb) {
  return (double((rgb >> 16) & 0xFF) + double((rgb >> 8) & 0xFF) + double(rgb & 0xFF)) / 3;
}

// `pixel(x, y)` gives the gray level of the region's pixel.
template <typename Pixel>
Blocks blocks_of(int width, int height, Pixel pixel) {
  Blocks b;
  b.columns = std::max(width, 0) / kBlock;
  b.rows = std::max(height, 0) / kBlock;
  int inked = 0;
  for (int by = 0; by < b.rows; ++by)
    for (int bx = 0; bx < b.columns; ++bx) {
      double sum = 0;
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) sum += pixel(bx * kBlock + x, by * kBlock + y);
      const double g = sum / (kBlock * kBlock);
      b.gray.push_back(g);
      inked += g < 250 ? 1 : 0;
    }
  b.ink = b.gray.empty() ? 0 : double(inked) / double(b.gray.size());
  return b;
}

// The cells of a region of a PNG.
inline Blocks png_blocks(const testpng::Image& img, int x0, int y0, int width, int height) {
  return blocks_of(width, height, [&](int x, int y) { return gray_of(img.rgb(x0 + x, y0 + y)); });
}

// Mean gray difference of two pages' cells over the rows both have; a page of another width is
// as far as can be.
inline double distance(const Blocks& a, const Blocks& b) {
  if (std::abs(a.columns - b.columns) > 1) return 255;
  const int columns = std::min(a.columns, b.columns), rows = std::min(a.rows, b.rows);
  double sum = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      sum += std::abs(a.gray[size_t(y * a.columns + x)] - b.gray[size_t(y * b.columns + x)]);
  return columns * rows > 0 ? sum / (columns * rows) : 255;
}

// pdftoppm's page (from 1) of the file's crop box, scaled to width x height pixels (a turned
// page too); empty cells when it cannot be drawn.
inline Blocks referee_page(const std::string& pdf, int page, int width, int height, const std::string& dir) {
  const std::string stem = dir + "/referee";
  const auto render = [&](int x, int y) {
    const std::string p = std::to_string(page);
    const std::string cmd = "pdftoppm -f " + p + " -l " + p + " -scale-to-x " + std::to_string(x) + " -scale-to-y " +
                            std::to_string(y) + " -cropbox -png -singlefile " + testshell::q(pdf) + " " +
                            testshell::q(stem) + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? testpng::load_png(stem + ".png") : testpng::Image{};
  };
  testpng::Image img = render(width, height);
  // pdftoppm scales a turned page before turning it.
  if (img.width == height && img.height == width && width != height) img = render(height, width);
  return img.width > 0 ? png_blocks(img, 0, 0, img.width, img.height) : Blocks{};
}

}  // namespace testblocks
