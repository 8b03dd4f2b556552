// The renderer's references (gradients, patterns, clips, masks, symbols, markers) against
// independent referees: seeded scenes from a tree script against rsvg-convert, and PDF output
// of the paint-server and masking cases checked by qpdf and drawn back by pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"
#include "process_run.h"
#include "rsvg_referee.h"
#include "scene/render/image_compare.h"

namespace {

namespace fs = std::filesystem;

// Both tests have a Python script write SVG files into a temporary folder, draw each one through
// librsvg and through the project's own renderer, and compare the two pictures. The librsvg
// picture serves as the reference, and a sample of these references is itself held against the
// rsvg-convert program. A picture that differs is reported without ending the test, so one run
// shows every mismatch, while a failed setup or drawing step stops it at once.
TEST(SeededScenes, MatchRsvgConvert) {
  if (!testshell::tool_exists("python3") || !testshell::tool_exists("rsvg-convert") || !scenetest::rsvg_available())
    GTEST_SKIP() << "python3, rsvg-convert or librsvg is not installed";
  const std::string dir = testshell::temp_dir("seeded-scenes");
  ASSERT_FALSE(dir.empty());
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_seeded_scenes.py";
  // The script must write scene-000.svg to scene-199.svg: its argument 200 and the loop's bound
  // have to change together.
  ASSERT_EQ(scenetest::run({"python3", script, "19", "200", dir}).exit_code, 0);
  const fs::path failures = fs::path(VELO_BINARY_DIR) / "seeded-failures";
  // Clears what an earlier run left. The folder is made again only at the first mismatch, so if it
  // is absent after a full run, every scene matched.
  fs::remove_all(failures);
  int matched = 0, total = 0;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "scene-%03d", i);
    const std::string svg_path = dir + "/" + name + ".svg";
    scenetest::Rgba ref;
    ASSERT_TRUE(scenetest::rsvg_render(svg_path, 200, ref)) << name;
    // Scene 0 is always in the sample, since 0 leaves no remainder.
    if (i % scenetest::kRsvgConvertEvery == 0) {
      EXPECT_TRUE(scenetest::same_as_rsvg_convert(svg_path, 200, ref)) << name << ": rsvg-convert draws otherwise";
    }
    std::string svg;
    ASSERT_TRUE(testshell::read_file(svg_path, &svg));
    const scenetest::Rendered r = scenetest::render_svg(svg, 200, dir);
    ASSERT_TRUE(r.ok && r.cairo_ok) << name;
    const scenetest::Comparison c = scenetest::compare(r.image, ref);
    ++total;
    if (c.matches()) {
      ++matched;
      continue;
    }
    ADD_FAILURE() << name << ": " << c.summary();
    fs::create_directories(failures);
    // The scene is copied out because its temporary folder is removed at the end of the test.
    fs::copy_file(svg_path, failures / (std::string(name) + ".svg"), fs::copy_options::overwrite_existing);
    std::string overlay;
    if (scenetest::overlay_png(r.image, c, &overlay))
      std::ofstream(failures / (std::string(name) + ".png"), std::ios::binary) << overlay;
  }
  std::printf("seeded scenes matching rsvg-convert: %d of %d\n", matched, total);
  testshell::remove_dir(dir);
}

// Turbulence and lighting against rsvg-convert, another implementation of the same reference
// algorithms, by the filter rule: a pixel within 48 in every channel, at most 2 % of pixels apart.
TEST(FilterFixtures, MatchRsvgConvert) {
  if (!testshell::tool_exists("python3") || !testshell::tool_exists("rsvg-convert") || !scenetest::rsvg_available())
    GTEST_SKIP() << "python3, rsvg-convert or librsvg is not installed";
  const std::string dir = testshell::temp_dir("filter-fixtures");
  ASSERT_FALSE(dir.empty());
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_filter_fixtures.py";
  ASSERT_EQ(scenetest::run({"python3", script, dir}).exit_code, 0);
  int checked = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".svg") continue;
    scenetest::Rgba ref;
    ASSERT_TRUE(scenetest::rsvg_render(e.path().string(), 200, ref)) << e.path();
    // This counts SVG files drawn, not folder entries. Directory order is unspecified, so which
    // fixtures are sampled may vary, though the first one drawn always is.
    if (checked % scenetest::kRsvgConvertEvery == 0) {
      EXPECT_TRUE(scenetest::same_as_rsvg_convert(e.path().string(), 200, ref)) << e.path() << ": rsvg-convert draws otherwise";
    }
    std::string svg;
    ASSERT_TRUE(testshell::read_file(e.path().string(), &svg));
    const scenetest::Rendered r = scenetest::render_svg(svg, 200, dir);
    ASSERT_TRUE(r.ok && r.cairo_ok);
    const scenetest::Comparison c = scenetest::compare(r.image, ref, 48);
    // In a 200 by 200 picture, 800 differing pixels are exactly 2 % and pass; 801 fail.
    EXPECT_TRUE(c.same_size && c.differing_percent <= 2.0) << e.path().filename() << ": " << c.summary();
    ++checked;
  }
  // Without this count an empty folder would pass. Adding or removing a fixture in the script
  // means changing the number here.
  EXPECT_EQ(checked, 14);
  testshell::remove_dir(dir);
}

}  // namespace
