// velotool render: page selection, output patterns, formats and statistics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/json.h"
#include "tools/run_tool.h"

namespace {

// The tree's sample: three pages, the first with a square annotation drawn from its appearance.
const std::string kPages = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Width and height from a PNG's IHDR.
std::pair<int, int> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

std::string fresh_dir(const std::string& name) {
  const std::string dir = ::testing::TempDir() + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(VelotoolRender, OnePageToPngAtAResolution) {
  const std::string dir = fresh_dir("velotool_render_png");
  auto r = velotest::run_velotool("render '" + kPages + "' --page 2 -o '" + dir + "/p.png'");
  ASSERT_EQ(r.exit_code, 0);
  const auto size72 = png_size(read_all(dir + "/p.png"));
  EXPECT_GT(size72.first, 0);
  r = velotest::run_velotool("render '" + kPages + "' --page 2 --dpi 144 -o '" + dir + "/q.png'");
  ASSERT_EQ(r.exit_code, 0);
  const auto size144 = png_size(read_all(dir + "/q.png"));
  EXPECT_EQ(size144.first, 2 * size72.first);
  EXPECT_EQ(size144.second, 2 * size72.second);
  EXPECT_TRUE(r.out.empty());  // nothing on standard output without --stats
}

TEST(VelotoolRender, AllPagesThroughAPattern) {
  const std::string dir = fresh_dir("velotool_render_all");
  auto r = velotest::run_velotool("render '" + kPages + "' --all -o '" + dir + "/page-%d.ppm'");
  ASSERT_EQ(r.exit_code, 0);
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 3);
  const std::string first = read_all(dir + "/page-1.ppm");
  EXPECT_EQ(first.rfind("P6\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir + "/page-3.ppm"));
}

TEST(VelotoolRender, RefusesBadPatternsAndArguments) {
  const std::string dir = fresh_dir("velotool_render_bad");
  const std::string bad[] = {
      "--all -o '" + dir + "/x.png'",           // no %d
      "--all -o '" + dir + "/x%d%d.png'",       // two
      "--all -o '" + dir + "/x%s%d.png'",       // another directive
      "--all -o '" + dir + "/x%%%d.png'",       // a literal percent is a directive too
      "--all -o '" + dir + "/x%n.png'",
      "--page 1 -o '" + dir + "/x.jpg'",        // not png or ppm
      "--page 0",
      "--page 4",
      "--page x",
      "--page 1 --all",
      "",
      "--page 1 --dpi 0",
      "--page 1 --dpi 1e3",
  };
  for (const std::string& args : bad) {
    auto r = velotest::run_velotool("render '" + kPages + "' " + args);
    EXPECT_EQ(r.exit_code, 2) << args;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  auto r = velotest::run_velotool("render '" + dir + "/missing.pdf' --page 1");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(VelotoolRender, StatisticsAsJson) {
  auto r = velotest::run_velotool("render '" + kPages + "' --all --stats");
  ASSERT_EQ(r.exit_code, 0);
  velowin::JsonValue v;
  ASSERT_TRUE(velowin::json_parse(r.out, &v, nullptr)) << r.out;
  const velowin::JsonValue* pages = velowin::json_find_member(v, "pages");
  ASSERT_TRUE(pages && pages->is_array());
  ASSERT_EQ(pages->items.size(), 3u);
  const velowin::JsonValue* stats = velowin::json_find_member(pages->items[0], "stats");
  ASSERT_TRUE(stats);
  const velowin::JsonValue* ops = velowin::json_find_member(*stats, "ops_executed");
  ASSERT_TRUE(ops && ops->is_number());
  EXPECT_GT(ops->number, 0);
  const velowin::JsonValue* total = velowin::json_find_member(v, "total");
  ASSERT_TRUE(total);
  EXPECT_NE(velowin::json_find_member(*total, "budget_operators"), nullptr);
}

TEST(VelotoolRender, AnnotationsDrawnUnlessTurnedOff) {
  const std::string file = kPages;
  auto drawn = [&](const std::string& extra) {
    auto r = velotest::run_velotool("render '" + file + "' --page 1 --stats" + extra);
    EXPECT_EQ(r.exit_code, 0);
    velowin::JsonValue v;
    if (!velowin::json_parse(r.out, &v, nullptr)) return -1.0;
    const velowin::JsonValue* total = velowin::json_find_member(v, "total");
    const velowin::JsonValue* n = total ? velowin::json_find_member(*total, "annots_drawn") : nullptr;
    return n && n->is_number() ? n->number : -1.0;
  };
  EXPECT_EQ(drawn(""), 1);
  EXPECT_EQ(drawn(" --no-annots"), 0);
}
