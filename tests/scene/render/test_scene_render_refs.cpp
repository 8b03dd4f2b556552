// velotool scene-render with references: --base, the "built" counts of images and meshes,
// hostile documents (fan-out, self-reference, meshes, image files that must not be opened),
// and PDF output of the paint-server and masking cases checked by qpdf and drawn by pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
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

velowin::JsonValue json(const std::string& text) {
  velowin::JsonValue v;
  std::string error;
  EXPECT_TRUE(velowin::json_parse(text, &v, &error)) << error << ": " << text;
  return v;
}

double number(const velowin::JsonValue& v, std::initializer_list<const char*> keys) {
  const velowin::JsonValue* at = &v;
  for (const char* k : keys) {
    at = velowin::json_find_member(*at, k);
    if (!at) return -1;
  }
  return at->number;
}

class SceneRenderRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testshell::tool_exists("python3")) GTEST_SKIP() << "python3 is not installed";
    dir_ = testshell::temp_dir("scene-render-refs");
    ASSERT_FALSE(dir_.empty());
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_hostile_refs.py";
    ASSERT_EQ(scenetest::run({"python3", script, dir_}).exit_code, 0);
  }
  void TearDown() override {
    if (!dir_.empty()) testshell::remove_dir(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(SceneRenderRefs, BaseFolderAndBuiltCounts) {
  EXPECT_EQ(velotool({path("reuse/reuse.svg"), "-o", path("o.png"), "--base", ""}).exit_code, 2);
  // Default base: the document's folder. draw 2 decodes no image and rasterises no mesh.
  scenetest::ToolRun r = velotool({path("reuse/reuse.svg"), "-o", path("o.png"), "--repeat", "2"});
  ASSERT_EQ(r.exit_code, 0);
  velowin::JsonValue v = json(r.out);
  EXPECT_EQ(number(v, {"stats", "images"}), 1);
  EXPECT_EQ(number(v, {"stats", "meshes"}), 1);
  EXPECT_EQ(number(v, {"stats", "patterns"}), 1);
  const velowin::JsonValue* draws = velowin::json_find_member(v, "draws");
  ASSERT_TRUE(draws && draws->items.size() == 2);
  EXPECT_EQ(number(draws->items[0], {"built", "images"}), 1);
  EXPECT_EQ(number(draws->items[0], {"built", "meshes"}), 1);
  EXPECT_EQ(number(draws->items[1], {"built", "images"}), 0);
  EXPECT_EQ(number(draws->items[1], {"built", "meshes"}), 0);
  // Another base: the picture is not found there.
  r = velotool({path("reuse/reuse.svg"), "-o", path("o.png"), "--base", path("refs")});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(number(json(r.out), {"stats", "tags", "image-unresolved"}), 1);
}

// Each draws in less than 1 GiB, without a Cairo error, counts what it cut, and takes less
// processor time than ten times its cost alone: a loaded machine stays below that, a blow-up
// does not.
TEST_F(SceneRenderRefs, HostileDocuments) {
  struct Case {
    const char* name;
    const char* tag;  // a tag the draw must count
    double seconds = 2;
  };
  for (const Case c : {Case{"fanout.svg", "limit"}, Case{"self-pattern.svg", "limit"}, Case{"self-marker.svg", "limit"},
                       Case{"self-clip.svg", "limit"}, Case{"mesh-scale.svg", nullptr},
                       Case{"mesh-many.svg", "limit", 8},  // reading 300,000 patches
                       Case{"refs/a/b/hrefs.svg", "image-unresolved"}}) {
    const scenetest::ToolRun r = velotool({path(c.name), "-o", path("o.png")});
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_LT(r.cpu_seconds, c.seconds) << c.name;
    EXPECT_LT(r.max_rss_kb, 1024L * 1024) << c.name;
    const velowin::JsonValue v = json(r.out);
    const velowin::JsonValue* ok = velowin::json_find_member(v, "cairo_ok");
    EXPECT_TRUE(ok && ok->boolean) << c.name;
    if (c.tag) {
      EXPECT_GE(number(v, {"stats", "tags", c.tag}), 1) << c.name;
    }
    std::printf("%-20s %.2f s, %ld MB\n", c.name, r.cpu_seconds, r.max_rss_kb / 1024);
  }
}

// The image references outside the document's folder, to devices and to a FIFO are refused
// before anything is opened.
TEST_F(SceneRenderRefs, RefusedFilesAreNeverOpened) {
  if (!testshell::tool_exists("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string trace = path("trace.txt");
  const scenetest::ToolRun r = scenetest::run({"strace", "-f", "-e", "trace=openat", "-o", trace, VELOTOOL_PATH,
                                               "scene-render", path("refs/a/b/hrefs.svg"), "-o", path("o.png")});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(number(json(r.out), {"stats", "tags", "image-unresolved"}), 4);
  std::string calls;
  ASSERT_TRUE(testshell::read_file(trace, &calls));
  EXPECT_NE(calls.find("hrefs.svg"), std::string::npos) << "the trace should show the document being read";
  for (const char* name : {"/etc/passwd", "x.png", "/dev/zero", "fifo.png"})
    EXPECT_EQ(calls.find(name), std::string::npos) << name << " was opened:\n" << calls;
}

// Cases whose PDF page is drawn otherwise than the PNG, why, and what must still hold of them.
enum class PdfDifference {
  EdgesOnly,    // against pdftoppm, nothing is left after erosion: the edges alone differ
  MutoolEdges,  // pdftoppm draws it otherwise; against mutool the edges alone differ
  Unchecked,
};
const std::map<std::string, PdfDifference> kKnownPdfDifferences = {
    // Pattern tiles and soft masks go into the PDF as 300 dpi images, which pdftoppm resamples:
    // their edges differ by a pixel all along.
    {"paint-servers/pattern/child-with-invalid-FuncIRI", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/children-via-xlink-href", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/everything-via-xlink-href", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/nested-objectBoundingBox", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/overflow=visible", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/patternContentUnits=objectBoundingBox", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/preserveAspectRatio", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/self-recursive-on-child", PdfDifference::EdgesOnly},
    {"paint-servers/pattern/with-x-and-y", PdfDifference::EdgesOnly},
    {"paint-servers/radialGradient/spreadMethod=repeat", PdfDifference::EdgesOnly},
    {"masking/mask/mask-on-self-with-mask-type=alpha", PdfDifference::EdgesOnly},
    {"masking/mask/with-image", PdfDifference::EdgesOnly},
    // A tile a few pixels wide, resampled up; a tile inside a tile of a few pixels (see
    // tile-pixels in the resvg manifest).
    {"paint-servers/pattern/tiny-pattern-upscaled", PdfDifference::Unchecked},
    {"paint-servers/pattern/out-of-order-referencing", PdfDifference::Unchecked},
    // Text, laid out with the machine's fonts: glyph edges are rasterised apart.
    {"paint-servers/pattern/text-child", PdfDifference::Unchecked},
    // pdftoppm starts the tiles of a rotated tiling pattern at another phase; mutool draws the
    // page as the PNG is drawn.
    {"paint-servers/pattern/with-patternTransform", PdfDifference::MutoolEdges},
};

// Differences along edges only: at most one pixel in 10,000 left after erosion.
bool edges_only(const scenetest::Comparison& c) {
  return c.same_size && int64_t(c.eroded) * 10000 <= int64_t(c.mask.size());
}

// Hostile filters: each draws in under two seconds of processor time (ten times the costliest
// one's alone), in less than 1 GiB, without a Cairo error.
TEST(SceneRenderRefsFilters, HostileDocuments) {
  if (!testshell::tool_exists("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string dir = testshell::temp_dir("scene-render-filters");
  ASSERT_FALSE(dir.empty());
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/render/fixtures/make_hostile_filters.py";
  ASSERT_EQ(scenetest::run({"python3", script, dir}).exit_code, 0);
  for (const char* name : {"blur-huge.svg", "morph-huge.svg", "kernel-huge.svg", "octaves-huge.svg", "displace-huge.svg",
                           "region-huge.svg", "many.svg", "self-named.svg"}) {
    const scenetest::ToolRun r = velotool({dir + "/" + name, "-o", dir + "/o.png"});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_LT(r.cpu_seconds, 2.0) << name;  // processor time, whatever the load
    EXPECT_LT(r.max_rss_kb, 1024L * 1024) << name;
    const velowin::JsonValue v = json(r.out);
    const velowin::JsonValue* ok = velowin::json_find_member(v, "cairo_ok");
    EXPECT_TRUE(ok && ok->boolean) << name;
    // Every filter either ran or was refused for its budget.
    EXPECT_EQ(number(v, {"stats", "filters"}) + std::max(0.0, number(v, {"stats", "tags", "limit"})), 2) << name;
    std::printf("%-20s %.2f s, %ld MB\n", name, r.cpu_seconds, r.max_rss_kb / 1024);
  }
  testshell::remove_dir(dir);
}

// PDF output of the filter cases: qpdf finds nothing wrong and pdftoppm draws the page back like
// the PNG by the filter rule (a pixel within 48, at most 2 % of pixels apart).
TEST(SceneRenderRefsPdf, Filters) {
  const fs::path corpus = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests" / "filters";
  if (!fs::exists(corpus)) GTEST_SKIP() << "resvg corpus not found at " << corpus;
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string dir = testshell::temp_dir("scene-render-filters-pdf");
  ASSERT_FALSE(dir.empty());
  std::vector<fs::path> cases;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.path().extension() == ".svg") cases.push_back(e.path());
  std::sort(cases.begin(), cases.end());
  int matched = 0;
  for (const fs::path& svg : cases) {
    const scenetest::PdfCheck check = scenetest::check_pdf_output(svg.string(), 400, dir, 48);
    ASSERT_TRUE(check.drawn) << svg;
    EXPECT_TRUE(check.qpdf_ok) << svg;
    const scenetest::Comparison& c = check.comparison;
    const bool same = c.same_size && c.differing_percent <= 2.0;
    // The PDF rasterises filtered layers at 300 dpi (3.125 pixels a unit here), the PNG at 2: a
    // kernel of device pixels convolves another neighbourhood (the 3 x 3 box blurs of these cases
    // blur 1.5 units in the PNG and under 1 in the PDF: 3.7 to 5.3 % of pixels apart), and tiles
    // of whole pixels round apart.
    const std::string rel = fs::relative(svg, corpus).replace_extension().string();
    static const std::set<std::string> kPixelKernels = {"feConvolveMatrix/targetX=0", "feConvolveMatrix/unset-order",
                                                        "feConvolveMatrix/divisor=0", "feConvolveMatrix/preserveAlpha=true",
                                                        "feTile/simple-case"};
    const bool known = kPixelKernels.count(rel) > 0;
    EXPECT_TRUE(same || known) << rel << ": " << c.summary();
    matched += same;
  }
  std::printf("filter PDF pages matching their PNG: %d of %zu\n", matched, cases.size());
  testshell::remove_dir(dir);
}

// PDF output of the paint-server and masking cases: qpdf finds nothing wrong and pdftoppm draws
// the page back like the PNG (composited on white), both 800 pixels wide.
TEST(SceneRenderRefsPdf, PaintServersAndMasking) {
  const fs::path corpus = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests";
  if (!fs::exists(corpus)) GTEST_SKIP() << "resvg corpus not found at " << corpus;
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string dir = testshell::temp_dir("scene-render-refs-pdf");
  ASSERT_FALSE(dir.empty());
  std::vector<fs::path> cases;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    const std::string rel = fs::relative(e.path(), corpus).string();
    if (e.path().extension() == ".svg" && (rel.rfind("paint-servers/", 0) == 0 || rel.rfind("masking/", 0) == 0))
      cases.push_back(e.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_GT(cases.size(), 100u);
  int matched = 0;
  std::vector<std::string> differing;
  for (const fs::path& svg : cases) {
    const scenetest::PdfCheck check = scenetest::check_pdf_output(svg.string(), 800, dir);
    ASSERT_TRUE(check.drawn) << svg;
    EXPECT_TRUE(check.qpdf_ok) << svg;
    const scenetest::Comparison& c = check.comparison;
    const std::string rel = fs::relative(svg, corpus).replace_extension().string();
    if (c.matches()) {
      ++matched;
      continue;
    }
    differing.push_back(rel + ": " + c.summary());
    const auto known = kKnownPdfDifferences.find(rel);
    if (known == kKnownPdfDifferences.end()) {
      ADD_FAILURE() << rel << ": " << c.summary();
    } else if (known->second == PdfDifference::EdgesOnly) {
      EXPECT_TRUE(edges_only(c)) << rel << ": " << c.summary();
    } else if (known->second == PdfDifference::MutoolEdges && testshell::tool_exists("mutool")) {
      const scenetest::Comparison m = scenetest::compare_with_mutool(check, dir);
      EXPECT_TRUE(edges_only(m)) << rel << " drawn by mutool: " << m.summary();
    }
  }
  for (const std::string& d : differing) std::printf("PDF differs: %s\n", d.c_str());
  std::printf("PDF pages matching their PNG: %d of %zu\n", matched, cases.size());
  testshell::remove_dir(dir);
}

}  // namespace
