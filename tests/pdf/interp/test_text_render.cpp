// Text pages (standard fonts not embedded, embedded Type 1, TrueType, bare CFF, OpenType,
// CID-keyed CFF, every render mode, a Type 3 font) drawn by the interpreter and by MuPDF at
// 150 dpi, compared pixel by pixel. The fixture is written by fixtures/make_text_fixtures.py
// from the fonts installed on the machine.
//
// Tolerance: a pixel counts as different when it lies outside the colour envelope (per-channel
// minimum and maximum of the reference's 3 x 3 neighbourhood, widened by 24 levels): glyph
// edges anti-aliased by two rasterisers stay inside it; a missing, misplaced or wrongly
// coloured glyph does not. At most 0.05 % of a page may differ and the mean channel difference
// must stay below 1 level (measured: 0.0001 % to 0.02 %, means 0.05 to 0.9). The page of
// substituted standard fonts draws with installed faces that may differ from MuPDF's built-in
// ones and is held to 0.5 % and 3 levels (measured: 0.2 %, 1.5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) img.px.insert(img.px.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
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
          for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], q[c]), hi[c] = std::max<int>(hi[c], q[c]);
        }
      bool inside = true;
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] - 24 && p[c] <= hi[c] + 24;
      if (!inside) ++bad;
    }
  }
  d.mean = total / (static_cast<double>(w) * h);
  d.unexplained = static_cast<double>(bad) / (static_cast<double>(w) * h);
  return d;
}

class TextRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_exists("python3") || !tool_exists("mutool")) GTEST_SKIP() << "python3 and mutool are needed";
    char tmpl[] = "/tmp/velo-text-ref-XXXXXX";
    const char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
    pdf_ = dir_ + "/text_fonts.pdf";
    const int rc = std::system((std::string("python3 '") + VELO_SOURCE_DIR +
                                "/tests/pdf/interp/fixtures/make_text_fixtures.py' '" + pdf_ + "'")
                                   .c_str());
    if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "the installed fonts the fixture embeds are missing";
    ASSERT_EQ(rc, 0);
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

struct PageCase {
  int page;
  const char* what;
  bool substituted;
};

TEST_F(TextRender, PagesMatchMuPdf) {
  const PageCase cases[] = {
      {0, "standard fonts, not embedded", true}, {1, "embedded Type 1", false},
      {2, "embedded TrueType", false},           {3, "bare CFF and OpenType", false},
      {4, "CID-keyed CFF", false},               {5, "render modes 0 to 7", false},
      {6, "Type 3", false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    pdfi::RenderInfo info;
    const Rgb ours = render_ours(*doc_, c.page, 150, &info);
    const Rgb ref = reference(c.page);
    ASSERT_TRUE(ours.ok());
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(ours.width, ref.width);
    EXPECT_EQ(ours.height, ref.height);
    EXPECT_EQ(info.glyphs_missing, 0);
    EXPECT_EQ(info.type3_glyphs_missing, 0);
    EXPECT_EQ(info.errors, 0);
    if (!c.substituted && c.page != 6) {
      EXPECT_EQ(info.fonts_substituted, 0);
      EXPECT_GT(info.glyphs_drawn, 20);
    }
    const Diff d = compare(ours, ref);
    std::printf("page %d (%s): %.4f%% of pixels differ, mean %.3f levels\n", c.page + 1, c.what, 100 * d.unexplained,
                d.mean);
    if (c.substituted) {
      EXPECT_LT(d.unexplained, 0.005) << "mean " << d.mean;
      EXPECT_LT(d.mean, 3.0);
    } else {
      EXPECT_LT(d.unexplained, 0.0005) << "mean " << d.mean;
      EXPECT_LT(d.mean, 1.0);
    }
  }
}

}  // namespace
