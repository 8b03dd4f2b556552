// SVG pictures: the viewBox rules, the fit and centring, resvg cases against rsvg-convert at two
// sizes (as closely as the scene renderer's own tests require), and the assets folder search.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/palettes/svg_image.h"
#include "common/corpus.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "scene/render/image_compare.h"

namespace {

namespace fs = std::filesystem;

// A picture as premultiplied RGBA, as the renderer's comparisons read it.
scenetest::Rgba rgba_of(const gfx::ImagePtr& image) {
  scenetest::Rgba out;
  out.width = image->width();
  out.height = image->height();
  const std::vector<std::uint8_t> straight = image->read_rgba();
  out.px.resize(straight.size());
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const std::uint8_t a = straight[i + 3];
    for (int k = 0; k < 3; ++k) out.px[i + k] = scenetest::premul(straight[i + k], a);
    out.px[i + 3] = a;
  }
  return out;
}

scenetest::Rgba crop(const scenetest::Rgba& in, int x, int y, int w, int h) {
  scenetest::Rgba out;
  out.width = w;
  out.height = h;
  out.px.resize(std::size_t(w) * h * 4);
  for (int r = 0; r < h; ++r)
    std::copy_n(&in.px[(std::size_t(y + r) * in.width + x) * 4], std::size_t(w) * 4, &out.px[std::size_t(r) * w * 4]);
  return out;
}

// Alpha of every pixel outside [x0, x1) x [y0, y1) is 0.
bool clear_outside(const scenetest::Rgba& img, int x0, int y0, int x1, int y1) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if ((x < x0 || x >= x1 || y < y0 || y >= y1) && img.px[(std::size_t(y) * img.width + x) * 4 + 3] != 0) return false;
  return true;
}

const char* kSquare = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='%s'><rect x='0' y='0' width='100' height='50' fill='#0000ff'/></svg>";

std::string with_view_box(const std::string& box) {
  std::string s = kSquare;
  return s.replace(s.find("%s"), 2, box);
}

TEST(SvgImage, ViewBoxRules) {
  struct Case {
    std::string svg;
    int w, h;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {with_view_box("0 0 100 50"), 200, 200, true},
      {with_view_box("0,0,100,50"), 200, 200, true},
      {with_view_box(" 0 , 0,,100  50 "), 200, 200, true},
      {with_view_box("+0 0 1e2 5e1"), 200, 200, true},
      {with_view_box("0 0 100"), 200, 200, false},
      {with_view_box("0 0 100 50 7"), 200, 200, false},
      {with_view_box("0 0 0 50"), 200, 200, false},
      {with_view_box("0 0 -100 50"), 200, 200, false},
      {with_view_box("0 0 abc 50"), 200, 200, false},
      {with_view_box("0\t0 100 50"), 200, 200, false},  // a tab does not separate: three numbers
      {with_view_box("0 0 1e999 50"), 200, 200, false},
      {with_view_box("0 0 nan 50"), 200, 200, false},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect width='9' height='9'/></svg>", 200, 200, false},
      {"<html><p>no picture</p></html>", 200, 200, false},
      {"", 200, 200, false},
      {with_view_box("0 0 100 50"), 0, 200, false},
      {with_view_box("0 0 100 50"), 200, -1, false},
      {with_view_box("0 0 100 50"), 40000, 40000, false},
      {"<x:svg xmlns:x='http://www.w3.org/2000/svg' viewBox='0 0 100 50'/>", 20, 20, true},
  };
  for (const Case& c : cases) {
    gfx::ImagePtr out;
    EXPECT_EQ(veloui::render_svg_to_image(c.svg, c.w, c.h, &out), c.drawn) << c.svg << " " << c.w << "x" << c.h;
    EXPECT_EQ(out != nullptr, c.drawn);
  }
  EXPECT_FALSE(veloui::render_svg_to_image(with_view_box("0 0 100 50"), 10, 10, nullptr));
}

TEST(SvgImage, FittedWholeAndCentred) {
  // A 100 x 50 viewBox into 200 x 200: scale 2, 200 x 100 with 50 clear rows above and below.
  gfx::ImagePtr out;
  ASSERT_TRUE(veloui::render_svg_to_image(with_view_box("0 0 100 50"), 200, 200, &out));
  const scenetest::Rgba img = rgba_of(out);
  EXPECT_TRUE(clear_outside(img, 0, 50, 200, 150));
  EXPECT_EQ(img.px[(std::size_t(50) * 200 + 0) * 4 + 2], 255);    // blue from the first row
  EXPECT_EQ(img.px[(std::size_t(149) * 200 + 199) * 4 + 3], 255);  // to the last
  // Nothing outside the viewBox shows: a shape beyond it is clipped.
  ASSERT_TRUE(veloui::render_svg_to_image(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='10 10 20 20'><rect x='0' y='0' width='100' height='100'/></svg>", 60,
      40, &out));
  EXPECT_TRUE(clear_outside(rgba_of(out), 10, 0, 50, 40));
}

TEST(SvgImage, ResvgCasesMatchRsvgConvertAtTwoSizes) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
  const fs::path tests = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests";
  if (!fs::exists(tests)) GTEST_SKIP() << "no resvg cases in the corpus";
  // Cases the scene renderer's own suite marks as matching, without text, square viewBoxes.
  const char* cases[] = {
      "shapes/rect/rx-attribute-clamping",
      "shapes/circle/missing-cy-attribute",
      "painting/stroke-linejoin/arcs",
      "paint-servers/linearGradient/gradientTransform",
      "shapes/rect/with-child",
      "painting/fill-opacity/half-opacity",
  };
  const std::string dir = testshell::temp_dir("velo-svg");
  int compared = 0;
  for (const char* name : cases) {
    const fs::path file = tests / (std::string(name) + ".svg");
    std::string svg;
    if (!testshell::read_file(file.string(), &svg)) continue;
    for (int size : {96, 200}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size));
      const std::string png = dir + "/ref.png";
      const std::string cmd = "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " -o '" + png +
                              "' '" + file.string() + "' 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      scenetest::Rgba ref;
      ASSERT_TRUE(scenetest::decode_image(testshell::slurp(png), ref));
      gfx::ImagePtr out;
      ASSERT_TRUE(veloui::render_svg_to_image(svg, size, size, &out));
      const scenetest::Comparison c = scenetest::compare(rgba_of(out), ref);
      EXPECT_TRUE(c.matches()) << c.summary();
      // Centred in a wider picture: the same pixels in the middle, clear bands on both sides.
      ASSERT_TRUE(veloui::render_svg_to_image(svg, size + 60, size, &out));
      const scenetest::Rgba wide = rgba_of(out);
      EXPECT_TRUE(clear_outside(wide, 30, 0, 30 + size, size));
      const scenetest::Comparison centred = scenetest::compare(crop(wide, 30, 0, size, size), ref);
      EXPECT_TRUE(centred.matches()) << centred.summary();
      ++compared;
    }
  }
  testshell::remove_dir(dir);
  EXPECT_EQ(compared, 12);
}

TEST(SvgImage, AssetsFolderSearch) {
  const std::string dir = testshell::temp_dir("velo-assets");
  fs::create_directories(dir + "/A/B");
  fs::create_directories(dir + "/A/win/assets/toolbox");
  fs::create_directories(dir + "/plain");
  // Only A/win/assets has the toolbox: an executable in A/B finds it as B/../win/assets.
  EXPECT_EQ(veloui::find_assets_dir_beside(dir + "/A/B/velomark"), dir + "/A/B/../win/assets");
  fs::create_directories(dir + "/A/B/assets/toolbox");
  EXPECT_EQ(veloui::find_assets_dir_beside(dir + "/A/B/velomark"), dir + "/A/B/assets");
  EXPECT_EQ(veloui::find_assets_dir_beside(dir + "/plain/velomark"), "");
  fs::create_directories(dir + "/plain/win/assets/toolbox");
  EXPECT_EQ(veloui::find_assets_dir_beside(dir + "/plain/velomark"), dir + "/plain/win/assets");
  {
    // VELO_ASSETS_DIR counts only with a toolbox folder.
    testenv::ScopedEnv named("VELO_ASSETS_DIR", dir + "/A/win/assets");
    EXPECT_EQ(veloui::find_assets_dir(), dir + "/A/win/assets");
  }
  {
    testenv::ScopedEnv named("VELO_ASSETS_DIR", dir + "/plain");
    EXPECT_NE(veloui::find_assets_dir(), dir + "/plain");
  }
  testshell::remove_dir(dir);
}

}  // namespace
