// Blend modes, knockout and isolated groups, alpha and luminosity soft masks (nested) and forms
// drawn by the interpreter and by MuPDF ("mutool draw -r 150"), compared pixel by pixel. The
// fixture is written by fixtures/make_transparency_fixtures.py, one case per page.
//
// Tolerance: a pixel differs when it lies outside the colour envelope of the reference's 3 x 3
// neighbourhood widened by 12 levels (edge anti-aliasing stays inside; a wrong blend or a lost
// mask does not). At most 0.5 % of a page may differ and the mean channel difference must stay
// below 2 levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "platform/gfx/surface.h"

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
};

Rgb read_ppm(const std::string& path) {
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

bool tool_exists(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

Rgb render_ours(pdfm::Doc& doc, int page, double dpi, pdfi::RenderInfo* info) {
  pdfi::RenderOptions o;
  o.scale = static_cast<float>(dpi / 72.0);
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
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    img.px.push_back(rgba[i]);
    img.px.push_back(rgba[i + 1]);
    img.px.push_back(rgba[i + 2]);
  }
  return img;
}

struct Diff {
  double mean = 0;
  double unexplained = 0;
};

Diff compare(const Rgb& ours, const Rgb& ref) {
  Diff d;
  const int w = std::min(ours.width, ref.width), h = std::min(ours.height, ref.height);
  auto at = [](const Rgb& img, int x, int y) { return &img.px[(static_cast<size_t>(y) * img.width + x) * 3]; };
  double total = 0;
  long bad = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = at(ours, x, y);
      const unsigned char* r = at(ref, x, y);
      total += std::max({std::abs(p[0] - r[0]), std::abs(p[1] - r[1]), std::abs(p[2] - r[2])});
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
          const unsigned char* q = at(ref, qx, qy);
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], static_cast<int>(q[c]));
            hi[c] = std::max(hi[c], static_cast<int>(q[c]));
          }
        }
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] - 12 && p[c] <= hi[c] + 12;
      if (!inside) ++bad;
    }
  }
  d.mean = total / (static_cast<double>(w) * h);
  d.unexplained = static_cast<double>(bad) / (static_cast<double>(w) * h);
  return d;
}

class TransparencyReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are the referees";
    char tmpl[] = "/tmp/velo-transparency-XXXXXX";
    const char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
    pdf_ = dir_ + "/transparency.pdf";
    const std::string cmd = std::string("python3 '") + VELO_SOURCE_DIR +
                            "/tests/pdf/interp/fixtures/make_transparency_fixtures.py' '" + pdf_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(pdf_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    doc_ = interp_test::open_pdf(ss.str());
    ASSERT_TRUE(doc_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  Rgb reference(int page) {
    const std::string out = dir_ + "/ref" + std::to_string(page) + ".ppm";
    const std::string cmd = "mutool draw -q -r 150 -c rgb -o '" + out + "' '" + pdf_ + "' " +
                            std::to_string(page + 1) + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return Rgb{};
    return read_ppm(out);
  }
  std::string dir_, pdf_;
  std::unique_ptr<pdfm::Doc> doc_;
};

TEST_F(TransparencyReference, EveryCaseMatchesMupdf) {
  const char* kCases[] = {"blend modes", "knockout group", "isolated group with alpha and blend",
                          "alpha soft mask",  "luminosity mask, CMYK backdrop", "nested soft masks",
                          "form with unbalanced q"};
  ASSERT_EQ(doc_->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page]);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, page, 150, &info);
    const Rgb ref = reference(page);
    ASSERT_GT(ref.width, 0);
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const Diff d = compare(ours, ref);
    EXPECT_LE(d.unexplained, 0.005) << "mean " << d.mean;
    EXPECT_LT(d.mean, 2.0);
    EXPECT_EQ(info.errors, 0);
    EXPECT_EQ(info.budget_forms, 0);
  }
}

}  // namespace
