// velotool render: page selection, output patterns, formats and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/json.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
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

// A folder of the test's own, removed when it ends: another checkout's run at the same moment
// shares /tmp, and a fixed name let the two remove and write each other's pages.
struct FreshDir {
  explicit FreshDir(const std::string& stem) : path(testshell::temp_dir(stem)) {}
  ~FreshDir() { testshell::remove_dir(path); }
  FreshDir(const FreshDir&) = delete;
  FreshDir& operator=(const FreshDir&) = delete;
  const std::string path;
};

}  // namespace

TEST(VelotoolRender, OnePageToPngAtAResolution) {
  const FreshDir scratch("velotool_render_png");
  const std::string& dir = scratch.path;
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
  const FreshDir scratch("velotool_render_all");
  const std::string& dir = scratch.path;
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
  const FreshDir scratch("velotool_render_bad");
  const std::string& dir = scratch.path;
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

// A page too large to hold at once is drawn in bands of rows: the bands must join into the very
// pixels of the page drawn whole (with --stats the page is drawn whole, its counts being the
// page's). The marks cross the band edge: a stroke, a translucent fill, a shading, text in an
// installed font and a scaled image. The image alone may differ by a few levels: its
// resampling steps from the band's own origin.
TEST(VelotoolRender, BandedPageMatchesThePageDrawnWhole) {
  const FreshDir scratch("velotool_render_banded");
  const std::string& dir = scratch.path;
  const std::string content =
      "q 1 0 0 RG 40 w 0 0 m 612 2376 l S Q\n"
      "q /GS1 gs 0 0 1 rg 100 700 400 200 re f Q\n"
      "q 50 750 500 100 re W n /Sh1 sh Q\n"
      "BT /F1 48 Tf 60 780 Td (Banded text) Tj ET\n"
      "q 300 0 0 40 150 775 cm /Im1 Do Q\n"
      "q 0 0.6 0 rg 0 0 612 9 re f Q\n";
  const std::string resources =
      "<< /ExtGState << /GS1 << /ca 0.5 >> >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
      " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 0 550 0] /Function << /FunctionType 2"
      " /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> /XObject << /Im1 5 0 R >> >>";
  const std::string pixels("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x20\x20\x20\xFF\xFF\x00\x00\xFF\xFF\x80\x80\x80\x00\x00\x00", 24);
  const std::string pdf = testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 2376] /Resources " + resources + " /Contents 4 0 R >>",
      testpdf::stream_obj("", content),
      testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                          pixels),
  });
  const std::string file = dir + "/tall.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  // 2550 x 9900 pixels at 300 dpi: about 100 MB, two bands, the first ending near y = 797.
  auto banded = velotest::run_velotool("render '" + file + "' --page 1 --dpi 300 -o '" + dir + "/banded.ppm'");
  ASSERT_EQ(banded.exit_code, 0);
  auto whole = velotest::run_velotool("render '" + file + "' --page 1 --dpi 300 --stats -o '" + dir + "/whole.ppm'");
  ASSERT_EQ(whole.exit_code, 0);
  const std::string a = read_all(dir + "/banded.ppm"), b = read_all(dir + "/whole.ppm");
  const std::string header = "P6\n2550 9900\n255\n";
  ASSERT_EQ(b.size(), header.size() + std::size_t{2550} * 9900 * 3);
  EXPECT_EQ(b.compare(0, header.size(), header), 0);
  EXPECT_NE(b.find_first_not_of('\xFF', header.size()), std::string::npos);  // something was drawn
  ASSERT_EQ(a.size(), b.size());
  // The image's pixels, 150..450 x 775..815 in page space, with a pixel to spare.
  auto in_image = [](std::size_t x, std::size_t y) { return x >= 624 && x <= 1876 && y >= 6503 && y <= 6672; };
  std::size_t elsewhere = 0;
  int image_levels = 0;
  for (std::size_t i = header.size(); i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const std::size_t pixel = (i - header.size()) / 3;
    if (in_image(pixel % 2550, pixel / 2550))
      image_levels = std::max(image_levels, std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))));
    else
      ++elsewhere;
  }
  EXPECT_EQ(elsewhere, 0u) << "the banded page differs from the page drawn whole";
  EXPECT_LE(image_levels, 4);
}

// Annotations that draw nothing on the page (hidden, popups closed or open) or whose look is
// made of shapes (a square without an appearance) do not start the reading of the font
// configuration, which on a page this small took longer than the drawing; a font without its
// program, named for no standard face, does, unless an earlier run kept the installed-font
// list, when the same page is drawn the same from that list. Seen in the files the process
// opens, each run with a cache folder of the test's own.
TEST(VelotoolRender, FontConfigurationReadOnlyForPagesThatNeedIt) {
  VELO_REQUIRE_TOOLS("strace");
  const FreshDir scratch("velotool_render_fontconfig");
  const std::string& dir = scratch.path;
  auto page_file = [&](const std::string& name, const std::string& resources, const std::string& content,
                       const std::string& annots) {
    const std::string pdf = testpdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
            " /Contents 4 0 R /Annots [" + annots + "] >>",
        testpdf::stream_obj("", content),
        "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] /Popup 6 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [60 60 150 120] /Parent 5 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [100 10 120 30] /Contents (note) /Popup 8 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [100 30 190 90] /Parent 7 0 R /Open true >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [10 150 190 190] /F 2 /Contents (hidden) /DA (/Helv 12 Tf) >>",
    });
    const std::string file = dir + "/" + name + ".pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    return file;
  };
  auto reads_configuration = [&](const std::string& file, const std::string& cache, const std::string& out) {
    std::filesystem::create_directories(cache);
    const std::string log = file + ".strace";
    const std::string cmd = "XDG_CACHE_HOME='" + cache + "' strace -f -qq -e trace=openat,open -o '" + log + "' '" +
                            VELOTOOL_PATH + "' render '" + file + "' --page 1 -o '" + out + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_all(log).find("fonts.conf") != std::string::npos;
  };
  const std::string shapes = "q 0 0 1 rg 20 120 50 50 re f Q";
  EXPECT_FALSE(reads_configuration(page_file("annotations", "<< >>", shapes, "5 0 R 6 0 R 7 0 R 8 0 R 9 0 R"),
                                   dir + "/cache-annotations", dir + "/annotations.ppm"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/cache-annotations/velomark/installed-fonts"));
  const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /NoSuchFaceAnywhere >> >> >>";
  const std::string font_file = page_file("font", font, "BT /F1 20 Tf 10 100 Td (Text) Tj ET", "");
  EXPECT_TRUE(reads_configuration(font_file, dir + "/cache-font", dir + "/first.ppm"));
  ASSERT_TRUE(std::filesystem::exists(dir + "/cache-font/velomark/installed-fonts"));
  EXPECT_FALSE(reads_configuration(font_file, dir + "/cache-font", dir + "/kept.ppm"));
  const std::string first = read_all(dir + "/first.ppm");
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == read_all(dir + "/kept.ppm")) << "the page drawn from the kept list differs";
  // A changed configuration (here: another file named for it) is read again.
  const std::string conf = dir + "/fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><include>/etc/fonts/fonts.conf</include></fontconfig>\n";
  const std::string log = dir + "/other.strace";
  const std::string cmd = "FONTCONFIG_FILE='" + conf + "' XDG_CACHE_HOME='" + dir + "/cache-font' strace -f -qq -e trace=openat,open -o '" +
                          log + "' '" + VELOTOOL_PATH + "' render '" + font_file + "' --page 1 > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_NE(read_all(log).find("fonts.conf"), std::string::npos) << "the list kept for another configuration was used";
}
