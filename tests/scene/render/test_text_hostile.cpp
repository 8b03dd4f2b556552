// Hostile scene text, drawn by velotool scene-render: huge texts, many tspans, extreme sizes,
// references that name no character, stray bytes, and text on huge, self-naming and empty
// paths. Each file must draw in less than 1 GiB, exit 0, leave Cairo without error, and take
// less processor time than ten times its cost alone (a loaded machine stays below that, a
// blow-up does not). The files come from fixtures/make_text_hostile.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "common/shell.h"
#include "process_run.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST(TextHostile, EveryFileDrawsWithinItsBudgets) {
  const std::string dir = testshell::temp_dir("text-hostile");
  ASSERT_FALSE(dir.empty());
  const std::string script = (fs::path(VELO_SOURCE_DIR) / "tests/scene/render/fixtures/make_text_hostile.py").string();
  std::string cmd = "python3 '";
  cmd.append(script).append("' '").append(dir).append("'");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Most files take a fifth of a second or less; these take longer.
  const std::map<std::string, double> slower = {
      {"textpath-million-segments", 8}, {"huge-text-node", 5}, {"huge-spaced-text-node", 5}};
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    ++files;
    const std::string name = entry.path().stem().string();
    const scenetest::ToolRun o = scenetest::run(
        {VELOTOOL_PATH, "scene-render", entry.path().string(), "-o", dir + "/" + name + ".png", "--width", "400"});
    EXPECT_EQ(o.exit_code, 0) << name;
    EXPECT_LT(o.cpu_seconds, slower.count(name) ? slower.at(name) : 2.0) << name;
    EXPECT_LT(o.max_rss_kb, 1024L * 1024) << name;
    EXPECT_NE(o.out.find("\"cairo_ok\":true"), std::string::npos) << name << ": " << o.out.substr(0, 300);
    std::printf("%-28s %.2f s, %ld MB\n", name.c_str(), o.cpu_seconds, o.max_rss_kb / 1024);
  }
  EXPECT_EQ(files, 12);
  testshell::remove_dir(dir);
}
