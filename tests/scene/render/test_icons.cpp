// Real documents: the scalable Adwaita icons, drawn 128 pixels wide, against rsvg-convert's
// rendering of the same files (by its library in this process, see rsvg_referee.h). Icons that
// use masks, clip paths, filters or images are left out (features drawn elsewhere).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "rsvg_referee.h"
#include "scene/render/image_compare.h"

namespace {

namespace fs = std::filesystem;

// The folder is searched recursively, so icons in its subfolders are compared too. Printed names
// and overlay paths are given relative to it.
const fs::path kIcons = "/usr/share/icons/Adwaita/scalable";

// Plain substring search over the raw file text, without parsing. The word "filter" covers the
// element, the attribute and the style property at once. A match inside a comment or an id also
// counts, which only leaves that icon out of the comparison.
bool uses_later_features(const std::string& svg) {
  for (const char* word : {"<mask", "mask=", "mask:", "clip-path", "<clipPath", "filter", "<image"})
    if (svg.find(word) != std::string::npos) return true;
  return false;
}

TEST(AdwaitaIcons, MatchRsvgConvert) {
  if (!fs::exists(kIcons)) GTEST_SKIP() << "Adwaita icons not installed at " << kIcons;
  if (!testshell::tool_exists("rsvg-convert") || !scenetest::rsvg_available())
    GTEST_SKIP() << "rsvg-convert or librsvg is not installed";
  std::vector<fs::path> icons;
  for (const auto& e : fs::recursive_directory_iterator(kIcons))
    if (e.path().extension() == ".svg") icons.push_back(e.path());
  // Directory iteration has no defined order. Sorting fixes which icons fall on the sampled
  // rsvg-convert check below and keeps the printed list the same from run to run.
  std::sort(icons.begin(), icons.end());
  const fs::path failures = fs::path(VELO_BINARY_DIR) / "adwaita-failures";
  // Overlays of an earlier run go first, so the folder holds only the icons that differ this time.
  fs::remove_all(failures);
  int compared = 0, matched = 0;
  for (const fs::path& icon : icons) {
    std::string svg;
    if (!testshell::read_file(icon.string(), &svg) || uses_later_features(svg)) continue;
    scenetest::Rgba ref;
    if (!scenetest::rsvg_render(icon.string(), 128, ref)) continue;
    // The in-process reference is itself checked against the real tool, but only on a sample. The
    // test comes before the increment, so the first compared icon (0 % n == 0) is in the sample.
    if (compared % scenetest::kRsvgConvertEvery == 0) {
      EXPECT_TRUE(scenetest::same_as_rsvg_convert(icon.string(), 128, ref)) << icon << ": rsvg-convert draws otherwise";
    }
    // Counted before drawing, so an icon our renderer fails to draw lowers the match rate. Icons
    // skipped above, because they were unreadable, use later features or have no reference, do
    // not.
    ++compared;
    const scenetest::Rendered r = scenetest::render_svg(svg, 128, icon.parent_path().string());
    // Only an icon that was drawn must also succeed in cairo; one that was not drawn weighs on the
    // final percentage alone.
    EXPECT_TRUE(!r.ok || r.cairo_ok) << icon;
    const scenetest::Comparison c = r.ok ? scenetest::compare(r.image, ref) : scenetest::Comparison{};
    if (r.ok && c.matches()) {
      ++matched;
      continue;
    }
    std::printf("differs: %s (%s)\n", fs::relative(icon, kIcons).c_str(), r.ok ? c.summary().c_str() : "not drawn");
    std::string overlay;
    if (r.ok && scenetest::overlay_png(r.image, c, &overlay)) {
      const fs::path out = failures / fs::relative(icon, kIcons).replace_extension(".png");
      fs::create_directories(out.parent_path());
      std::ofstream(out, std::ios::binary) << overlay;
    }
  }
  // Stops here when nothing was compared: the percentage below would divide by zero, and 0 >= 0
  // would let the last check pass.
  ASSERT_GT(compared, 0);
  std::printf("Adwaita icons matching rsvg-convert: %d of %d (%.1f%%)\n", matched, compared, 100.0 * matched / compared);
  // Whole-number form of "at least 98%": with 50 compared, 49 matches pass (4900 >= 4900) and 48
  // do not.
  EXPECT_GE(matched * 100, compared * 98);
}

}  // namespace
