// The tree's layers point only down: no source includes a header of a higher layer, and no
// library links one. The projector (projection/) lies below editing (edit/), which the
// write-back (projection/writeback/) uses; the PDF layer lies below the scene. Among the services,
// feedback (with the one HTTP client) lies below the others, which use it.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/model/gstate.h"
#include "platform/gfx/geometry.h"
#include "scene/model/geometry.h"

namespace {

namespace fs = std::filesystem;

// Low to high; the longest matching prefix names a path's layer.
struct Layer {
  const char* prefix;
  int rank;
};
constexpr Layer kLayers[] = {
    {"foundation/", 0}, {"platform/", 1}, {"pdf/", 2},      {"scene/", 3},    {"projection/", 4},
    {"edit/", 5},       {"projection/writeback/", 6},        {"document/", 7}, {"convert/", 8},
    {"app/", 9},        {"ui/", 9},       {"services/feedback/", 10}, {"services/", 11},
    // The updater stages and installs through the feedback service's HTTP client.
    {"services/updater/", 11}, {"tools/", 12},
    // The program entry sits above everything it starts.
    {"app/shell/", 12},
};

// The layer of a path relative to the source root; -1 for a path outside every layer.
int layer_of(const std::string& path) {
  int rank = -1;
  size_t best = 0;
  for (const Layer& l : kLayers) {
    const std::string p = l.prefix;
    if (path.compare(0, p.size(), p) == 0 && p.size() > best) {
      best = p.size();
      rank = l.rank;
    }
  }
  return rank;
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every source and CMake file of the layered folders, relative to the root.
std::vector<std::string> layered_files(const fs::path& root) {
  std::vector<std::string> out;
  for (const Layer& l : kLayers) {
    const fs::path dir = root / l.prefix;
    // Nested layers are walked from their parent's prefix too; count each file once.
    if (!fs::is_directory(dir) || std::string(l.prefix).find('/') != std::string(l.prefix).size() - 1) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext == ".h" || ext == ".cpp" || ext == ".c" || e.path().filename() == "CMakeLists.txt")
        out.push_back(fs::relative(e.path(), root).generic_string());
    }
  }
  return out;
}

TEST(Layering, NoIncludePointsUp) {
  const fs::path root = VELO_SOURCE_DIR;
  const std::regex include_re(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<std::string> found;
  size_t checked = 0;
  for (const std::string& file : layered_files(root)) {
    if (file.size() > 14 && file.compare(file.size() - 14, 14, "CMakeLists.txt") == 0) continue;
    ++checked;
    const int own = layer_of(file);
    std::istringstream in(read_text(root / file));
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_re)) continue;
      const int target = layer_of(m[1].str());
      if (target > own) found.push_back(file + " includes " + m[1].str());
    }
  }
  EXPECT_GT(checked, 100u);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST(Layering, NoLibraryLinksUp) {
  const fs::path root = VELO_SOURCE_DIR;
  const std::regex library_re(R"re(velo_library\(\s*(\w+)([^)]*)\))re");
  const std::regex dep_re(R"re(\bvelo_\w+)re");
  // Each library's layer, from the folder that declares it.
  std::vector<std::pair<std::string, int>> libraries;
  std::vector<std::pair<std::string, std::string>> deps;  // (folder, dependency)
  for (const std::string& file : layered_files(root)) {
    if (fs::path(file).filename() != "CMakeLists.txt") continue;
    const std::string text = read_text(root / file);
    std::smatch m;
    if (!std::regex_search(text, m, library_re)) continue;
    libraries.emplace_back(m[1].str(), layer_of(file));
    const std::string args = m[2].str();
    for (std::sregex_iterator it(args.begin(), args.end(), dep_re), end; it != end; ++it)
      deps.emplace_back(file, it->str());
  }
  ASSERT_GT(libraries.size(), 10u);
  std::vector<std::string> found;
  for (const auto& [file, dep] : deps)
    for (const auto& [name, rank] : libraries)
      if (name == dep && rank > layer_of(file)) found.push_back(file + " links " + dep);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// One affine geometry: the names each layer uses are one type.
static_assert(std::is_same_v<svgscene::Mat3, gfx::Matrix>);
static_assert(std::is_same_v<pdfc::Matrix, gfx::Matrix>);
static_assert(std::is_same_v<svgscene::Point, gfx::Point>);

}  // namespace
