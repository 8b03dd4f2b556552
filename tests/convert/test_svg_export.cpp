// SVG drawings to PDF: the page size read from the root, the page export, and which image files
// a drawing may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "convert/images_to_pdf.h"
#include "convert/svg_export.h"
#include "convert/svg_export_detail.h"
#include "foundation/image_codec.h"
#include "scene/model/parser.h"
#include "scene/render/process_run.h"

namespace {

using svgexport::parse_length;

// Page sizes of a PDF, in points.
std::vector<std::pair<double, double>> page_sizes(const std::string& pdf) {
  std::vector<std::pair<double, double>> out;
  QPDF q;
  // Warnings are kept off the console, but a file that QPDF cannot open still throws here and
  // fails the calling test.
  q.setSuppressWarnings(true);
  q.processMemoryFile("test", pdf.data(), pdf.size());
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    // The size is the difference of the corners, so a box that does not start at 0,0 is measured
    // correctly too.
    const QPDFObjectHandle::Rectangle r = page.getMediaBox().getArrayAsRectangle();
    out.emplace_back(r.urx - r.llx, r.ury - r.lly);
  }
  return out;
}

TEST(SvgExport, LengthsInPoints) {
  // A result of -1 marks text that is not a usable length: a percentage, a negative number, a
  // leading space, an empty text or a bare unit. A plain number or px counts as points unchanged,
  // while 210mm gives 210 * 72 / 25.4 = 595.2756. An unknown unit such as em is ignored and its
  // number kept, and "1e3" stops at the e and gives 1.
  const struct {
    const char* text;
    double points;
  } cases[] = {
      {"100", 100}, {"100px", 100}, {"100pt", 100}, {"210mm", 595.2756}, {"2cm", 56.6929}, {"1in", 72},
      {"2pc", 24}, {"40Q", 28.3465}, {"12.5", 12.5}, {".5in", 36}, {"100%", -1}, {"-5", -1}, {" 5", -1},
      {"", -1}, {"mm", -1}, {"1e3", 1}, {"1.5.5", 1.5}, {"3em", 3},
  };
  // The expected values are rounded to four decimals, hence the tolerance.
  for (const auto& c : cases) EXPECT_NEAR(parse_length(c.text), c.points, 1e-3) << c.text;
}

TEST(SvgExport, PageSizeFromTheRoot) {
  // Sizes are rounded to whole points and kept within 1 and 14400: 841.89 becomes 842, 0.4 becomes
  // 1. If a side is missing or a percentage, both sides come from the viewBox, or are 612 x 792
  // without one. A 100 x 50 viewBox on a 300 x 300 page takes the smaller of the scales 3 and 6;
  // the drawing is then 150 high and is centred by (300 - 150) / 2 = 75. A viewBox with three
  // numbers, five numbers or a zero side leaves scale 1 and no offset.
  const struct {
    const char* root;
    double w, h, scale, ox, oy;
  } cases[] = {
      {"<svg width='210mm' height='297mm'/>", 595, 842, 1, 0, 0},
      {"<svg width='100%' height='50%' viewBox='0 0 50 20'/>", 50, 20, 1, 0, 0},
      {"<svg width='200'/>", 612, 792, 1, 0, 0},
      {"<svg width='200' viewBox='0,0,50,20'/>", 50, 20, 1, 0, 0},
      {"<svg width='0.4' height='0.4'/>", 1, 1, 1, 0, 0},
      {"<svg width='300' height='300' viewBox='0 0 100 50'/>", 300, 300, 3, 0, 75},
      {"<svg width='300' height='300' viewbox='0 0 100 50 trailing'/>", 300, 300, 3, 0, 75},
      {"<svg width='300' height='300' viewBox='0 0 100'/>", 300, 300, 1, 0, 0},
      {"<svg width='300' height='300' viewBox='0 0 100 50 7'/>", 300, 300, 1, 0, 0},
      {"<svg width='300' height='300' viewBox='0 0 0 50'/>", 300, 300, 1, 0, 0},
      {"<svg width='1e9' height='20'/>", 1, 20, 1, 0, 0},
      {"<svg width='99999' height='20'/>", 14400, 20, 1, 0, 0},
      {"<g><x:svg xmlns:x='http://www.w3.org/2000/svg' width='7' height='8'/></g>", 7, 8, 1, 0, 0},
  };
  for (const auto& c : cases) {
    // A new Prepared for each root, so that no value of the previous case can satisfy the next
    // one.
    svgexport::Prepared p;
    ASSERT_TRUE(svgexport::prepare(c.root, p)) << c.root;
    EXPECT_EQ(p.width, c.w) << c.root;
    EXPECT_EQ(p.height, c.h) << c.root;
    EXPECT_DOUBLE_EQ(p.scale, c.scale) << c.root;
    EXPECT_DOUBLE_EQ(p.offset_x, c.ox) << c.root;
    EXPECT_DOUBLE_EQ(p.offset_y, c.oy) << c.root;
  }
  // The marker text shows that a failed export leaves the caller's PDF string as it was.
  std::string error, pdf = "untouched";
  EXPECT_FALSE(svgexport::svg_to_pdf("<html><body/></html>", "", false, false, pdf, nullptr, nullptr, nullptr, nullptr,
                                     &error));
  EXPECT_EQ(error, "no <svg> root");
  EXPECT_EQ(pdf, "untouched");
  double w = 0, h = 0;
  // Starting from -1 proves that the export stored the 0 checked below.
  int32_t rewritten = -1;
  ASSERT_TRUE(svgexport::svg_to_pdf("<svg width='210mm' height='297mm'><rect width='10' height='10'/></svg>", "", false,
                                    false, pdf, nullptr, &w, &h, &rewritten, &error));
  EXPECT_EQ(page_sizes(pdf), (std::vector<std::pair<double, double>>{{595, 842}}));
  EXPECT_EQ(w, 595);
  EXPECT_EQ(rewritten, 0);
  // The creator, as Cairo writes it (UTF-16BE in hex).
  EXPECT_NE(pdf.find("/Creator <FEFF00560065006C006F006D00610072006B00200028006E006100740069007600650020006500780070006F"
                     "007200740029>"),
            std::string::npos);
}

// The context is the address of the caller's vector carried as an integer, so the vector must
// outlive the export call that reports to it.
void count_progress(unsigned done, unsigned total, uint64_t context) {
  auto* calls = reinterpret_cast<std::vector<std::pair<unsigned, unsigned>>*>(context);
  calls->emplace_back(done, total);
}

TEST(SvgExport, PagesOfTheirOwnDrawings) {
  std::vector<std::size_t> asked;
  // The index is recorded before parsing, which makes `asked` a log of the requests. The rectangle
  // of drawing i starts at y = 150 * i, so drawing 1 has its rectangle at the top of the second
  // page region, which starts at y = 150.
  const svgexport::PageDrawing drawing_of = [&](std::size_t i) {
    asked.push_back(i);
    return svgscene::parse("<svg width='100' height='300'><rect y='" + std::to_string(i * 150) +
                           "' width='100' height='100'/></svg>");
  };
  std::string pdf = "untouched", error;
  EXPECT_FALSE(svgexport::page_drawings_to_pdf(drawing_of, {}, "", pdf, &error));
  EXPECT_EQ(error, "no pages to export");
  EXPECT_FALSE(svgexport::page_drawings_to_pdf(drawing_of, {{0, 0, 0, 100}}, "", pdf, &error));
  EXPECT_EQ(error, "a page has a non-positive size");
  EXPECT_EQ(pdf, "untouched");
  // Both refusals came from checking the page list alone, before a drawing was requested.
  EXPECT_TRUE(asked.empty());
  // A page region is x, y, width and height; only the last two reach the page size, so the region
  // at y = 150 still gives an 80 x 120 page.
  ASSERT_TRUE(svgexport::page_drawings_to_pdf(drawing_of, {{0, 0, 100, 100}, {0, 150, 80, 120}}, "", pdf, &error));
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));  // each asked for once, in page order
  EXPECT_EQ(page_sizes(pdf), (std::vector<std::pair<double, double>>{{100, 100}, {80, 120}}));
}

TEST(SvgExport, PagesOfOneDrawing) {
  // Two squares side by side, red from x = 0 to 100 and blue from 100 to 200, so that each page
  // region below covers exactly one colour.
  const svgscene::ParseResult drawing = svgscene::parse(
      "<svg width='200' height='100'><rect width='100' height='100' fill='#ff0000'/>"
      "<rect x='100' width='100' height='100' fill='#0000ff'/></svg>");
  std::string pdf = "untouched", error;
  std::vector<std::pair<unsigned, unsigned>> calls;
  EXPECT_FALSE(svgexport::pages_to_pdf(drawing, {}, "", pdf, nullptr, 0, &error));
  EXPECT_EQ(error, "no pages to export");
  // The first page is valid and the second has no width: one bad page refuses the export as a
  // whole, and no partial PDF is handed out.
  EXPECT_FALSE(svgexport::pages_to_pdf(drawing, {{0, 0, 100, 100}, {100, 0, 0, 100}}, "", pdf, nullptr, 0, &error));
  EXPECT_EQ(error, "a page has a non-positive size");
  EXPECT_EQ(pdf, "untouched");
  ASSERT_TRUE(svgexport::pages_to_pdf(drawing, {{0, 0, 100, 100}, {100, 0, 100, 100}}, "", pdf, count_progress,
                                      reinterpret_cast<uint64_t>(&calls), &error));
  // Progress is reported once per page with the number done so far, so the last call has done
  // equal to total.
  EXPECT_EQ(calls, (std::vector<std::pair<unsigned, unsigned>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(page_sizes(pdf), (std::vector<std::pair<double, double>>{{100, 100}, {100, 100}}));
  // The skip leaves the test here, after the checks that need no external tool and before a
  // temporary folder exists that would have to be removed.
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string dir = testshell::temp_dir("svg-pages");
  std::ofstream(dir + "/p.pdf", std::ios::binary) << pdf;
  // At 72 dots per inch one point is one pixel, so the square edges fall on pixel borders and no
  // blended column appears at the page edge.
  ASSERT_EQ(std::system(("pdftoppm -r 72 -png '" + dir + "/p.pdf' '" + dir + "/p'").c_str()), 0);
  // Each page shows its own half and nothing of its neighbour.
  for (const auto& [page, rgb] : {std::pair<int, uint32_t>{1, 0xFF0000}, {2, 0x0000FF}}) {
    std::string png;
    ASSERT_TRUE(testshell::read_file(dir + "/p-" + std::to_string(page) + ".png", &png));
    int w = 0, h = 0;
    bool alpha = false;
    std::vector<uint8_t> px;
    ASSERT_TRUE(wic_decode_bgra(png, w, h, px, alpha));
    // The decoded bytes are in B,G,R,A order and are put together as 0xRRGGBB. Each pixel must
    // match exactly, so even one column of the neighbouring square fails the test.
    for (size_t i = 0; i < px.size(); i += 4)
      ASSERT_EQ(uint32_t(px[i + 2]) << 16 | uint32_t(px[i + 1]) << 8 | px[i], rgb) << "page " << page;
  }
  testshell::remove_dir(dir);
}

// A 4 x 4 opaque picture; the colour arguments are r, g, b but the encoder takes the bytes as
// B,G,R,A.
std::string solid_png(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> bgra;
  for (int i = 0; i < 16; ++i) bgra.insert(bgra.end(), {b, g, r, 255});
  std::string png;
  encode_bgra_image(bgra.data(), 4, 4, true, &png);
  return png;
}

TEST(SvgExport, ImageFilesOnlyInsideTheBaseFolder) {
  const std::string dir = testshell::temp_dir("svg-base");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "/base").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/cwd").c_str(), 0700), 0);
  std::ofstream(dir + "/x.png", std::ios::binary) << solid_png(255, 0, 0);
  std::ofstream(dir + "/cwd/here.png", std::ios::binary) << solid_png(0, 255, 0);
  std::ofstream(dir + "/base/beside.png", std::ios::binary) << solid_png(0, 0, 255);
  // The link's name lies inside the base folder and its target outside, so a check of the path
  // text alone would let it through.
  ASSERT_EQ(symlink((dir + "/x.png").c_str(), (dir + "/base/link.png").c_str()), 0);
  const std::string svg = "<svg width='50' height='10'>"
                          "<image width='10' height='10' href='../x.png'/>"
                          "<image x='10' width='10' height='10' href='" + dir + "/x.png'/>"
                          "<image x='20' width='10' height='10' href='link.png'/>"
                          "<image x='30' width='10' height='10' href='here.png'/>"
                          "<image x='40' width='10' height='10' href='beside.png'/></svg>";
  std::ofstream(dir + "/base/case.svg") << svg;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The process moves to the folder holding here.png, so that a lookup relative to the working
  // folder would find it. Without this move its refusal would prove nothing.
  ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);
  std::string pdf, error;
  svgscene::DrawStats stats;
  ASSERT_TRUE(svgexport::svg_to_pdf(svg, dir + "/base", false, false, pdf, &stats, nullptr, nullptr, nullptr, &error));
  // Of the five references only beside.png resolves. The parent path, the absolute path, the link
  // and the working folder's file make up the four unresolved ones.
  EXPECT_EQ(stats.images, 1);
  EXPECT_EQ(stats.tags["image-unresolved"], 4);
  // No base folder: no file at all, not even one of the working folder.
  ASSERT_TRUE(svgexport::svg_to_pdf(svg, "", false, false, pdf, &stats, nullptr, nullptr, nullptr, &error));
  // The same stats object is passed again and shows 0 and 5, not 1 and 9: an export does not add
  // to the counts of the one before.
  EXPECT_EQ(stats.images, 0);
  EXPECT_EQ(stats.tags["image-unresolved"], 5);
  EXPECT_FALSE(velo::convert_to_pdf(svg, "svg").empty());
  // velotool gives a drawing its own folder: only the picture beside it is embedded.
  const scenetest::ToolRun r =
      scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/base/case.svg", "-o", dir + "/out.pdf"});
  // The old working folder is restored before the tool's exit code is asserted, so a failing tool
  // run does not leave later tests in a folder that is about to go.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(r.exit_code, 0);
  if (testshell::tool_exists("pdfimages")) {
    // pdfimages prints two heading lines, which tail drops; each line left is one embedded
    // picture.
    const std::string list = testshell::capture("pdfimages -list '" + dir + "/out.pdf' | tail -n +3");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
  }
  testshell::remove_dir(dir);
}

TEST(SvgExport, VelotoolReportsAndRefuses) {
  const std::string dir = testshell::temp_dir("svg-tool");
  // The fill reaches the rectangle only through an entity inside a class rule, so normalizing has
  // to expand the entity, apply the rule and drop the doctype. Each step shows up as a count in
  // the report below.
  std::ofstream(dir + "/a.svg") << "<!DOCTYPE svg [<!ENTITY c 'red'>]><svg width='2in' height='1in'>"
                                   "<style>.a{fill:&c;}</style><rect class='a' width='9' height='9'/></svg>";
  std::ofstream(dir + "/none.svg") << "<html/>";
  scenetest::ToolRun r = scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/a.svg", "-o", dir + "/a.pdf", "--normalize"});
  ASSERT_EQ(r.exit_code, 0);
  // 2in and 1in are 144 and 72 points.
  EXPECT_NE(r.out.find("\"page_width\":144,\"page_height\":72,\"rewritten\":0,\"stats\":{"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"normalize\":{\"rules_read\":1,\"rules_used\":1,\"rules_skipped\":0,\"elements_styled\":1,"
                       "\"attributes_written\":1,\"classes_removed\":1,\"entities_expanded\":1,\"doctype_removed\":true,"
                       "\"warnings\":[],\"changed\":true}"),
            std::string::npos)
      << r.out;
  // Exit code 1 stands for a drawing that cannot be exported, 2 for a wrong command line: no
  // output path, or an unknown option.
  EXPECT_EQ(scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/none.svg", "-o", dir + "/n.pdf"}).exit_code, 1);
  EXPECT_EQ(scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/a.svg"}).exit_code, 2);
  EXPECT_EQ(scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/a.svg", "-o", dir + "/x.pdf", "--bogus"}).exit_code, 2);
  testshell::remove_dir(dir);
}

TEST(SvgExport, HostileDrawingsEndQuickly) {
  const std::string dir = testshell::temp_dir("svg-hostile");
  {
    // A 100 KB entity used 100,000 times (10 GB expanded), and swatches nested 200,000 deep.
    std::ofstream bomb(dir + "/bomb.svg");
    // Both streams live in this inner block; its end closes and flushes them, so the tool started
    // below reads complete files.
    bomb << "<!DOCTYPE svg [<!ENTITY a \"" << std::string(100000, 'x') << "\">]><svg width='10' height='10'><text>";
    for (int i = 0; i < 100000; ++i) bomb << "&a;";
    bomb << "</text></svg>";
    std::ofstream deep(dir + "/deep.svg");
    deep << "<svg width='10' height='10' se:swatches=\"" << std::string(200000, '[') << std::string(200000, ']')
         << "\"><rect width='5' height='5' fill='#ff0000'/></svg>";
  }
  for (const char* name : {"bomb.svg", "deep.svg"}) {
    const scenetest::ToolRun r = scenetest::run(
        {VELOTOOL_PATH, "svg-to-pdf", dir + "/" + name, "-o", dir + "/out.pdf", "--normalize", "--cmyk"});
    // Reaching a limit is not a failure: the tool stops expanding or reading the list and still
    // exports the drawing.
    EXPECT_EQ(r.exit_code, 0) << name;
    // Processor time is compared, not elapsed time, so other work on the machine weighs less, and
    // the bound grows with the slowdown factor of the build.
    EXPECT_LT(r.cpu_seconds, 1.0 * testcpu::kBuildSlowdown) << name;  // ten times its cost alone
    // A peak of 0 is taken as not measured. The bound of 1024 * 1024 KB is 1 GB, a tenth of the
    // fully expanded text.
    if (r.max_rss_kb > 0) {
      EXPECT_LT(r.max_rss_kb, 1024 * 1024) << name;
    }
    if (std::string(name) == "bomb.svg") {
      EXPECT_NE(r.out.find("entity expansion stopped"), std::string::npos);
    }
  }
  testshell::remove_dir(dir);
}

}  // namespace
