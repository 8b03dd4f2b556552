// Hostile scene text, drawn by velotool scene-render: huge texts, many tspans, extreme sizes,
// references that name no character, stray bytes, and text on huge, self-naming and empty
// paths. Each file must draw in under 2 s of processor time and 1 GiB, exit 0, and leave
// Cairo without error. The files come from fixtures/make_text_hostile.py.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/shell.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  double cpu_seconds = 0;
  long max_rss_kb = 0;
};

// Runs velotool scene-render on the file, its JSON to `json`; the child's own resource use.
Outcome draw(const std::string& svg, const std::string& png, const std::string& json) {
  Outcome out;
  std::fflush(stdout);  // the child must not write our buffered lines again
  const pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    if (!freopen(json.c_str(), "w", stdout)) _exit(127);
    execl(VELOTOOL_PATH, VELOTOOL_PATH, "scene-render", svg.c_str(), "-o", png.c_str(), "--width", "400",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage use {};
  if (wait4(pid, &status, 0, &use) != pid) return out;
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.cpu_seconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                    double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  out.max_rss_kb = use.ru_maxrss;
  return out;
}

}  // namespace

TEST(TextHostile, EveryFileDrawsWithinItsBudgets) {
  const std::string dir = testshell::temp_dir("text-hostile");
  ASSERT_FALSE(dir.empty());
  const std::string script = (fs::path(VELO_SOURCE_DIR) / "tests/scene/render/fixtures/make_text_hostile.py").string();
  std::string cmd = "python3 '";
  cmd.append(script).append("' '").append(dir).append("'");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    ++files;
    const std::string name = entry.path().stem().string();
    const std::string json = dir + "/" + name + ".json";
    const Outcome o = draw(entry.path().string(), dir + "/" + name + ".png", json);
    EXPECT_EQ(o.code, 0) << name;
    EXPECT_LT(o.cpu_seconds, 2.0) << name;
    EXPECT_LT(o.max_rss_kb, 1024L * 1024) << name;
    std::string stats;
    ASSERT_TRUE(testshell::read_file(json, &stats)) << name;
    EXPECT_NE(stats.find("\"cairo_ok\":true"), std::string::npos) << name << ": " << stats.substr(0, 300);
    std::printf("%-28s %.2f s, %ld MB\n", name.c_str(), o.cpu_seconds, o.max_rss_kb / 1024);
  }
  EXPECT_EQ(files, 12);
  testshell::remove_dir(dir);
}
