// Pages of vector art (paths, dashes, caps, joins, clips, every colour family; no text, no
// images) drawn by the interpreter and by independent renderers at 150 dpi, compared pixel by
// pixel. The fixture is written by fixtures/make_vector_art.py.
//
// Tolerance: a pixel counts as different when it lies outside the colour envelope (per-channel
// minimum and maximum, widened by 16 levels) of the reference's 3 x 3 neighbourhood.
// Anti-aliasing and half-pixel edge placement differ between rasterisers and stay inside the
// envelope; a wrong colour or a missing shape does not. At most 0.05 % of a page may differ,
// and the mean channel difference must stay below 2.5 levels.
#include <gtest/gtest.h>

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
  std::vector<unsigned char> px;  // RGB
  bool ok() const { return width > 0 && height > 0 && px.size() == static_cast<size_t>(width) * height * 3; }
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
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string temp_dir() {
  char tmpl[] = "/tmp/velo-interp-ref-XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

Rgb render_ours(pdfm::Doc& doc, int page, double dpi) {
  pdfi::RenderOptions o;
  o.scale = static_cast<float>(dpi / 72.0);
  double w = 0, h = 0;
  pdfi::page_display_size(doc.page(page), &w, &h);
  const int pw = static_cast<int>(std::ceil(w * o.scale - 1e-6));
  const int ph = static_cast<int>(std::ceil(h * o.scale - 1e-6));
  auto surface = gfx::RasterSurface::make(pw, ph);
  if (!surface) return Rgb{};
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pdfi::draw_page(doc, page, &surface->canvas(), &o, nullptr);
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
  double unexplained_fraction = 0;
};

Diff compare(const Rgb& ours, const Rgb& ref) {
  Diff d;
  const int w = std::min(ours.width, ref.width), h = std::min(ours.height, ref.height);
  auto at = [](const Rgb& img, int x, int y) { return &img.px[(static_cast<size_t>(y) * img.width + x) * 3]; };
  auto dist = [](const unsigned char* a, const unsigned char* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
  };
  double total = 0;
  long unexplained = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = at(ours, x, y);
      total += dist(p, at(ref, x, y)) / 1.0;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
          const unsigned char* q = at(ref, qx, qy);
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], static_cast<int>(q[c]));
            hi[c] = std::max(hi[c], static_cast<int>(q[c]));
          }
        }
      }
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] - 16 && p[c] <= hi[c] + 16;
      if (!inside) ++unexplained;
    }
  }
  d.mean = total / (static_cast<double>(w) * h);
  d.unexplained_fraction = static_cast<double>(unexplained) / (static_cast<double>(w) * h);
  return d;
}

class ReferenceRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
    dir_ = temp_dir();
    ASSERT_FALSE(dir_.empty());
    pdf_ = dir_ + "/vector_art.pdf";
    const std::string cmd = std::string("python3 '") + VELO_SOURCE_DIR +
                            "/tests/pdf/interp/fixtures/make_vector_art.py' '" + pdf_ + "'";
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
  std::string dir_, pdf_;
  std::unique_ptr<pdfm::Doc> doc_;
};

}  // namespace

TEST_F(ReferenceRender, MatchesMutoolAt150Dpi) {
  if (!tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string cmd = "mutool draw -q -r 150 -o '" + dir_ + "/mu%d.ppm' '" + pdf_ + "' 1-4 > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int page = 1; page <= 4; ++page) {
    const Rgb ref = read_ppm(dir_ + "/mu" + std::to_string(page) + ".ppm");
    ASSERT_TRUE(ref.ok()) << page;
    const Rgb ours = render_ours(*doc_, page - 1, 150);
    ASSERT_TRUE(ours.ok()) << page;
    EXPECT_EQ(ours.width, ref.width) << page;
    EXPECT_EQ(ours.height, ref.height) << page;
    const Diff d = compare(ours, ref);
    EXPECT_LT(d.unexplained_fraction, 0.0005) << "page " << page;
    EXPECT_LT(d.mean, 2.5) << "page " << page;
  }
}

TEST_F(ReferenceRender, StitchedTintsMatchPoppler) {
  if (!tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string cmd = "pdftoppm -r 150 -f 5 -l 5 '" + pdf_ + "' '" + dir_ + "/pp' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Rgb ref = read_ppm(dir_ + "/pp-5.ppm");
  ASSERT_TRUE(ref.ok());
  const Rgb ours = render_ours(*doc_, 4, 150);
  ASSERT_TRUE(ours.ok());
  const Diff d = compare(ours, ref);
  EXPECT_LT(d.unexplained_fraction, 0.0005);
  EXPECT_LT(d.mean, 2.5);
}
