// Comparing pages drawn by the interpreter with the same pages drawn by an independent renderer
// (MuPDF's "mutool draw", poppler's "pdftoppm"): reading the referee's PPM, drawing ours to RGB
// and counting the pixels that no anti-aliasing difference explains. Shared by the reference
// rendering tests; each keeps its own tolerance and says why.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shell.h"
#include "interp_fixture.h"
#include "platform/gfx/surface.h"

namespace mupdf_compare {

using testshell::read_file;
using testshell::remove_dir;
using testshell::temp_dir;
using testshell::tool_exists;

// Runs tests/pdf/interp/fixtures/<script> with one argument (the file or directory to write);
// returns the shell's status.
inline int run_fixture_script(const std::string& script, const std::string& arg) {
  const std::string cmd =
      std::string("python3 '") + VELO_SOURCE_DIR + "/tests/pdf/interp/fixtures/" + script + "' '" + arg + "'";
  return std::system(cmd.c_str());
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> px;  // RGB, rows top to bottom
  bool ok() const { return width > 0 && height > 0 && px.size() == static_cast<size_t>(width) * height * 3; }
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM (P6, maxval 255); empty on anything else.
inline Rgb read_ppm(const std::string& path) {
  Rgb img;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img.width >> img.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return Rgb{};
  img.px.resize(static_cast<size_t>(img.width) * img.height * 3);
  in.read(reinterpret_cast<char*>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
  if (!in) return Rgb{};
  return img;
}

// The page drawn by the interpreter on white at `dpi`, sized as the referees size it;
// `reduce_detail` as a page drawn once at that size; with `annotations`, the annotation pass too.
inline Rgb render_ours(pdfm::Doc& doc, int page, double dpi, pdfi::RenderInfo* info = nullptr, bool reduce_detail = false,
                       bool annotations = false) {
  pdfi::RenderOptions o;
  o.scale = static_cast<float>(dpi / 72.0);
  o.reduce_detail = reduce_detail;
  o.draw_annotations = annotations;
  double w = 0, h = 0;
  pdfi::page_display_size(doc.page(page), &w, &h);
  const int pw = static_cast<int>(std::ceil(w * o.scale - 1e-6));
  const int ph = static_cast<int>(std::ceil(h * o.scale - 1e-6));
  auto surface = gfx::RasterSurface::make(pw, ph);
  if (!surface) return Rgb{};
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pdfi::draw_page(doc, page, &surface->canvas(), &o, info);
  Rgb img;
  img.width = pw;
  img.height = ph;
  const std::vector<std::uint8_t> rgba = surface->read_rgba();
  img.px.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) img.px.insert(img.px.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return img;
}

struct Diff {
  double mean = 0;         // mean of the largest channel difference, in levels
  double unexplained = 0;  // fraction of pixels outside the reference's envelope
};

// A pixel of `ours` is unexplained when a channel lies outside the per-channel minimum and
// maximum of the reference's (2 radius + 1)^2 neighbourhood, widened by `widen` levels.
inline Diff compare(const Rgb& ours, const Rgb& ref, int widen, int radius = 1) {
  Diff d;
  const int w = std::min(ours.width, ref.width), h = std::min(ours.height, ref.height);
  double total = 0;
  long bad = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = ours.at(x, y);
      const unsigned char* r = ref.at(x, y);
      total += std::max({std::abs(p[0] - r[0]), std::abs(p[1] - r[1]), std::abs(p[2] - r[2])});
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
          const unsigned char* q = ref.at(qx, qy);
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], static_cast<int>(q[c]));
            hi[c] = std::max(hi[c], static_cast<int>(q[c]));
          }
        }
      }
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] - widen && p[c] <= hi[c] + widen;
      if (!inside) ++bad;
    }
  }
  d.mean = total / (static_cast<double>(w) * h);
  d.unexplained = static_cast<double>(bad) / (static_cast<double>(w) * h);
  return d;
}

// How two renderings' ink (any channel darker than `threshold`) lies: the share of one's ink
// pixels with no ink of the other within `radius` pixels, each way. Thin lines that two
// rasterisers draw at different darkness still share their footprint; a line drawn far too
// thick, or missing, does not.
struct Footprint {
  long ours = 0, reference = 0;  // ink pixels
  double stray = 0;    // of ours, away from the reference's ink
  double missing = 0;  // of the reference's, away from ours
};

inline Footprint compare_ink(const Rgb& ours, const Rgb& ref, int threshold = 250, int radius = 1) {
  const int w = std::min(ours.width, ref.width), h = std::min(ours.height, ref.height);
  auto ink = [&](const Rgb& img, int x, int y) {
    const unsigned char* p = img.at(x, y);
    return std::min({p[0], p[1], p[2]}) < threshold;
  };
  auto near_ink = [&](const Rgb& img, int x, int y) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int qx = x + dx, qy = y + dy;
        if (qx >= 0 && qy >= 0 && qx < w && qy < h && ink(img, qx, qy)) return true;
      }
    return false;
  };
  Footprint f;
  long stray = 0, missing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (ink(ours, x, y)) {
        ++f.ours;
        if (!near_ink(ref, x, y)) ++stray;
      }
      if (ink(ref, x, y)) {
        ++f.reference;
        if (!near_ink(ours, x, y)) ++missing;
      }
    }
  f.stray = f.ours ? double(stray) / f.ours : 0;
  f.missing = f.reference ? double(missing) / f.reference : 0;
  return f;
}

// Where mutool_draw leaves page `page` (counted from 1).
inline std::string mutool_ppm(const std::string& dir, int page) {
  return dir + "/mu" + std::to_string(page) + ".ppm";
}

// Draws `pages` of `pdf` (mutool's page list, "1-4" or "3"; empty for every page) in RGB at
// `dpi` into `dir`, one mutool_ppm file a page. False when mutool fails.
inline bool mutool_draw(const std::string& pdf, const std::string& dir, int dpi, const std::string& pages = "") {
  std::string cmd = "mutool draw -q -r " + std::to_string(dpi) + " -c rgb -o '" + dir + "/mu%d.ppm' '" + pdf + "'";
  if (!pages.empty()) cmd += " " + pages;
  cmd += " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Page `page` (counted from 0) as MuPDF draws it; empty when mutool fails.
inline Rgb mutool_page(const std::string& pdf, const std::string& dir, int page, int dpi) {
  if (!mutool_draw(pdf, dir, dpi, std::to_string(page + 1))) return Rgb{};
  return read_ppm(mutool_ppm(dir, page + 1));
}

// Page `page` (counted from 0) as poppler draws it at 72 dpi, one pixel a unit: poppler smooths
// images drawn one sample a pixel, so it draws at 4x and the centre pixel of each 4 x 4 block
// stands for its sample. Empty when pdftoppm fails.
inline Rgb pdftoppm_centres(const std::string& pdf, const std::string& dir, int page) {
  const std::string base = dir + "/pp" + std::to_string(page);
  const std::string cmd = "pdftoppm -r 288 -singlefile -f " + std::to_string(page + 1) + " -l " +
                          std::to_string(page + 1) + " '" + pdf + "' '" + base + "' > /dev/null 2>&1";
  const Rgb big = std::system(cmd.c_str()) == 0 ? read_ppm(base + ".ppm") : Rgb{};
  Rgb ref;
  if (!big.ok()) return ref;
  ref.width = big.width / 4;
  ref.height = big.height / 4;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const unsigned char* c = big.at(x * 4 + 2, y * 4 + 2);
      ref.px.insert(ref.px.end(), c, c + 3);
    }
  return ref;
}

// The columns from `x0` on of an image.
inline Rgb columns_from(const Rgb& img, int x0) {
  Rgb out;
  if (!img.ok() || x0 >= img.width) return out;
  out.width = img.width - x0;
  out.height = img.height;
  for (int y = 0; y < img.height; ++y) out.px.insert(out.px.end(), img.at(x0, y), img.at(x0, y) + out.width * 3);
  return out;
}

// A fixture over a PDF that a script of tests/pdf/interp/fixtures writes into a fresh
// temporary directory, removed after the test.
class ScriptedPdfTest : public ::testing::Test {
 protected:
  // Makes the directory and runs `script` with dir_/`pdf_name` (with the directory itself when
  // `script_takes_dir`, for scripts that write several files); returns the script's status.
  int write_fixture(const std::string& stem, const std::string& script, const std::string& pdf_name,
                    bool script_takes_dir = false) {
    dir_ = temp_dir(stem);
    if (dir_.empty()) {
      ADD_FAILURE() << "cannot make a temporary directory";
      return -1;
    }
    pdf_ = dir_ + "/" + pdf_name;
    return run_fixture_script(script, script_takes_dir ? dir_ : pdf_);
  }
  // Opens pdf_ as doc_; a fatal failure when it cannot be read or opened.
  void open_fixture() {
    std::string bytes;
    ASSERT_TRUE(read_file(pdf_, &bytes)) << pdf_;
    doc_ = interp_test::open_pdf(bytes);
    ASSERT_TRUE(doc_);
  }
  void TearDown() override { remove_dir(dir_); }

  std::string dir_, pdf_;
  std::unique_ptr<pdfm::Doc> doc_;
};

}  // namespace mupdf_compare
