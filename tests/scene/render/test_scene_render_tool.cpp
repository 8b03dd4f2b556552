// velotool scene-render from the shell: arguments and exit codes, image size rules, the JSON
// report, hostile documents (time, memory, Cairo health), work not redone on a second draw,
// and PDF output checked by qpdf and drawn back by pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"
#include "pdf_check.h"
#include "process_run.h"
#include "scene/render/image_compare.h"

namespace {

namespace fs = std::filesystem;

using scenetest::velotool;

class SceneRenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("scene-render-tool");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static velowin::JsonValue json(const std::string& text) {
    velowin::JsonValue v;
    std::string error;
    EXPECT_TRUE(velowin::json_parse(text, &v, &error)) << error << ": " << text;
    return v;
  }
  static double number(const velowin::JsonValue& v, std::initializer_list<const char*> keys) {
    const velowin::JsonValue* at = &v;
    for (const char* k : keys) {
      at = velowin::json_find_member(*at, k);
      if (!at) return -1;
    }
    return at->number;
  }
  std::string dir_;
};

TEST_F(SceneRenderTool, ArgumentsAndExitCodes) {
  const std::string svg = write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  const std::string out = path("a.png");
  EXPECT_EQ(velotool({}).exit_code, 2);
  EXPECT_EQ(velotool({svg}).exit_code, 2);  // no -o
  EXPECT_EQ(velotool({svg, "-o", out, "--scale", "2", "--width", "20"}).exit_code, 2);
  for (const char* bad : {"0", "-1", "2x", "nan", "inf", ""}) EXPECT_EQ(velotool({svg, "-o", out, "--scale", bad}).exit_code, 2) << bad;
  for (const char* bad : {"0", "1.5", "-3", "99999"}) EXPECT_EQ(velotool({svg, "-o", out, "--width", bad}).exit_code, 2) << bad;
  EXPECT_EQ(velotool({svg, "-o", out, "--repeat", "0"}).exit_code, 2);
  EXPECT_EQ(velotool({svg, svg, "-o", out}).exit_code, 2);
  EXPECT_EQ(velotool({path("missing.svg"), "-o", out}).exit_code, 1);
  EXPECT_EQ(velotool({write("b.svg", "<g><rect/></g>"), "-o", out}).exit_code, 1);
  EXPECT_EQ(velotool({svg, "-o", dir_ + "/no/such/folder/a.png"}).exit_code, 1);
  EXPECT_EQ(velotool({svg, "-o", out, "--pdf", dir_ + "/no/such/folder/a.pdf"}).exit_code, 1);
  EXPECT_EQ(velotool({svg, "-o", out}).exit_code, 0);
  EXPECT_TRUE(fs::exists(out));
}

// --batch: one JSON line per line of the list, the failures as {"exit":N}, the pictures as a
// single draw makes them.
TEST_F(SceneRenderTool, BatchDrawsEachLine) {
  const std::string svg = write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'/>");
  const std::string list = write("list.tsv", svg + "\t-o\t" + path("1.png") + "\n" + path("missing.svg") + "\t-o\t" +
                                                 path("2.png") + "\n\n" + svg + "\t-o\t" + path("3.png") + "\t--scale\t2\n");
  EXPECT_EQ(velotool({"--batch", list, "-o", path("x.png")}).exit_code, 2);
  const scenetest::ToolRun r = velotool({"--batch", list});
  ASSERT_EQ(r.exit_code, 0);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
    end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(number(json(lines[0]), {"width"}), 30);
  EXPECT_EQ(lines[1], "{\"exit\":1}");
  EXPECT_EQ(number(json(lines[2]), {"width"}), 60);
  EXPECT_TRUE(fs::exists(path("1.png")) && fs::exists(path("3.png")));
}

TEST_F(SceneRenderTool, SizeRules) {
  struct Case {
    const char* root;
    const char* option;
    const char* value;
    int width, height;
  };
  const Case cases[] = {
      {"width='30' height='20'", "--scale", "1.5", 45, 30},
      {"width='10.2' height='3.1'", "--scale", "1", 11, 4},
      {"width='1in' height='2cm'", "--scale", "1", 96, 76},
      {"viewBox='0 0 200 100'", "--width", "300", 300, 150},
      {"width='50%' viewBox='0 0 40 30'", "--scale", "2", 80, 60},
      {"", "--scale", "1", 100, 100},
      {"width='0' height='-5'", "--scale", "1", 100, 100},
      {"viewBox='0 0 3 7'", "--width", "10", 10, 24},
  };
  for (const Case& c : cases) {
    const std::string svg = write("s.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root + "/>");
    const scenetest::ToolRun r = velotool({svg, "-o", path("s.png"), c.option, c.value});
    ASSERT_EQ(r.exit_code, 0) << c.root;
    const velowin::JsonValue v = json(r.out);
    EXPECT_EQ(number(v, {"width"}), c.width) << c.root;
    EXPECT_EQ(number(v, {"height"}), c.height) << c.root;
  }
  // A drawing too large to make into an image is refused.
  const std::string huge = write("h.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1e9' height='10'/>");
  EXPECT_EQ(velotool({huge, "-o", path("h.png")}).exit_code, 1);
}

TEST_F(SceneRenderTool, ReportAndPixels) {
  const std::string svg = write("r.svg",
                                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 50 50' width='100' height='100'>"
                                "<rect x='10' y='10' width='20' height='20' fill='#00f'/><text>t</text>"
                                "<image href='missing.png' width='5' height='5'/></svg>");
  const scenetest::ToolRun r = velotool({svg, "-o", path("r.png"), "--repeat", "2"});
  ASSERT_EQ(r.exit_code, 0);
  const velowin::JsonValue v = json(r.out);
  const velowin::JsonValue* stats = velowin::json_find_member(v, "stats");
  ASSERT_NE(stats, nullptr);
  for (const auto& c : svgscene::kDrawStatsCounters) EXPECT_NE(velowin::json_find_member(*stats, c.name), nullptr) << c.name;
  EXPECT_EQ(number(v, {"stats", "shapes"}), 1);
  EXPECT_EQ(number(v, {"stats", "tags", "image-unresolved"}), 1);
  const velowin::JsonValue* draws = velowin::json_find_member(v, "draws");
  ASSERT_TRUE(draws && draws->items.size() == 2);
  EXPECT_EQ(number(draws->items[0], {"built", "paths"}), 1);
  EXPECT_EQ(number(draws->items[1], {"built", "paths"}), 0);
  EXPECT_GE(number(draws->items[1], {"ms"}), 0);
  const velowin::JsonValue* ok = velowin::json_find_member(v, "cairo_ok");
  ASSERT_TRUE(ok && ok->is_bool());
  EXPECT_TRUE(ok->boolean);
  // The viewBox is shown at the root's size: the rect covers pixels 20 to 60.
  std::string png;
  ASSERT_TRUE(testshell::read_file(path("r.png"), &png));
  scenetest::Rgba img;
  ASSERT_TRUE(scenetest::decode_image(png, img));
  auto px = [&](int x, int y) { return &img.px[(size_t(y) * img.width + x) * 4]; };
  EXPECT_EQ(px(40, 40)[2], 255);
  EXPECT_EQ(px(40, 40)[3], 255);
  EXPECT_EQ(px(70, 40)[3], 0);
}

// Each hostile document draws in less than 1 GiB, without a Cairo error, and in less processor
// time than ten times its cost alone: a loaded machine stays below that, a blow-up does not.
TEST_F(SceneRenderTool, HostileDocuments) {
  if (!testshell::tool_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_hostile.py";
  ASSERT_EQ(scenetest::run({"python3", script, dir_}).exit_code, 0);
  const std::pair<const char*, double> files[] = {
      {"numbers.svg", 2}, {"dashes.svg", 2}, {"deep.svg", 2}, {"siblings.svg", 5}};
  for (const auto& [name, seconds] : files) {
    const scenetest::ToolRun r = velotool({path(name), "-o", path("out.png")});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_LT(r.cpu_seconds, seconds) << name;
    EXPECT_LT(r.max_rss_kb, 1024L * 1024) << name;
    const velowin::JsonValue v = json(r.out);
    const velowin::JsonValue* ok = velowin::json_find_member(v, "cairo_ok");
    EXPECT_TRUE(ok && ok->boolean) << name;
    if (std::string(name) == "deep.svg") {
      EXPECT_EQ(number(v, {"stats", "tags", "limit"}), 1);
    }
    std::printf("%-14s %.2f s, %ld MB\n", name, r.cpu_seconds, r.max_rss_kb / 1024);
  }
}

TEST_F(SceneRenderTool, SecondDrawRedoesNothing) {
  if (!testshell::tool_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_hostile.py";
  ASSERT_EQ(scenetest::run({"python3", script, dir_}).exit_code, 0);
  const scenetest::ToolRun r = velotool({path("shapes.svg"), "-o", path("out.png"), "--repeat", "2"});
  ASSERT_EQ(r.exit_code, 0);
  const velowin::JsonValue v = json(r.out);
  const velowin::JsonValue* draws = velowin::json_find_member(v, "draws");
  ASSERT_TRUE(draws && draws->items.size() == 2);
  EXPECT_EQ(number(draws->items[0], {"built", "paths"}), 20000);
  EXPECT_EQ(number(draws->items[1], {"built", "paths"}), 0);
  EXPECT_EQ(number(draws->items[1], {"built", "bounds"}), 0);
  EXPECT_EQ(number(v, {"stats", "shapes"}), 20000);
}

// PDF output of the shapes and stroke cases: qpdf finds nothing wrong, and pdftoppm draws the
// page back like the PNG (composited on white, as paper is). Both are drawn 800 pixels wide, four
// a unit, so that the cases' edges at whole, half and quarter units fall on pixel edges: pdftoppm moves the
// edges of thin strokes to whole pixels, which would otherwise differ all along every frame.
TEST_F(SceneRenderTool, PdfOutputMatchesThePng) {
  const fs::path corpus = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests";
  if (!fs::exists(corpus)) GTEST_SKIP() << "resvg corpus not found at " << corpus;
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  std::vector<fs::path> cases;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    const std::string rel = fs::relative(e.path(), corpus).string();
    if (e.path().extension() == ".svg" && (rel.rfind("shapes/", 0) == 0 || rel.rfind("painting/stroke", 0) == 0))
      cases.push_back(e.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_GT(cases.size(), 50u);
  int matched = 0;
  for (const fs::path& svg : cases) {
    const scenetest::PdfCheck check = scenetest::check_pdf_output(svg.string(), 800, dir_);
    ASSERT_TRUE(check.drawn) << svg;
    EXPECT_TRUE(check.qpdf_ok) << svg;
    const scenetest::Comparison& c = check.comparison;
    const std::string rel = fs::relative(svg, corpus).replace_extension().string();
    // Known: glyph edges of PDF text are rasterised apart from the canvas's glyphs.
    const bool known = rel == "painting/stroke/radial-gradient-on-text";
    EXPECT_TRUE(c.matches() || known) << rel << ": " << c.summary();
    matched += c.matches();
  }
  std::printf("PDF pages matching their PNG: %d of %zu\n", matched, cases.size());
}

}  // namespace
