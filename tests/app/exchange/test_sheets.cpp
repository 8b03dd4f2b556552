// Where pages go on printer sheets, one sheet as an image, and the PDF of sheets, judged by
// poppler's renders of what was written.
#include <gtest/gtest.h>

#include <cmath>

#include "app/exchange/engine/sheets.h"
#include "common/scoped_env.h"
#include "exchange_fixture.h"

namespace {

using veloui::SheetGeometry;
using veloui::SheetPlacement;

// One row: the page size, the sheet size, the printable area, the scaling mode and its percentage,
// then the placement wanted. All lengths are in points.
struct PlaceCase {
  const char* name;
  double pw, ph, sw, sh, aw, ah;
  // 0 fits the printable area but does not enlarge, 1 keeps the actual size, 2 fits the paper and
  // may enlarge, and 3 uses the percentage.
  int mode;
  double percent;
  SheetPlacement want;
  // The scale from page to sheet, checked apart from the box; 0 skips that check, as a page
  // without a width has no ratio to take.
  double scale;
};

// The first row by hand: 576 / 595.276 is 0.968 and 756 / 841.89 is 0.898, so the smaller one
// rules. The width becomes 534.55, and x is 18 + (576 - 534.55) / 2 = 38.73. Fitting the paper
// works the same way on the whole sheet: the smaller of 612 / 200 and 792 / 300 is 2.64, which
// gives 528 by 792 at x = 42.
TEST(SheetPlacement, CentresScalesAndTurnsPages) {
  // Rows with a printable area of 0 by 0 are centred on the whole sheet, even though the 18 point
  // origin is still passed: (612 - 200) / 2 = 206. A page larger than the sheet is centred too and
  // gets a negative origin, as in (612 - 1000) / 2 = -194 once 5000 percent is held to 1000.
  const PlaceCase cases[] = {
      {"A4 on Letter, fit printable", 595.276, 841.89, 612, 792, 576, 756, 0, 100,
       {38.73, 18.0, 534.55, 756.0, false}, 0.89798},
      {"landscape page on portrait sheet", 842, 595, 595, 842, 595, 842, 0, 100, {0, 0, 595, 842, true}, 1},
      {"small page, fit printable keeps size", 200, 300, 612, 792, 0, 0, 0, 100, {206, 246, 200, 300, false}, 1},
      {"small page, fit paper enlarges", 200, 300, 612, 792, 0, 0, 2, 100, {42, 0, 528, 792, false}, 2.64},
      {"percent 5000 clamps to 1000", 100, 100, 612, 792, 0, 0, 3, 5000, {-194, -104, 1000, 1000, false}, 10},
      {"percent 0.5 clamps to 1", 100, 100, 612, 792, 0, 0, 3, 0.5, {305.5, 395.5, 1, 1, false}, 0.01},
      {"square page is never turned", 500, 500, 792, 612, 0, 0, 1, 100, {146, 56, 500, 500, false}, 1},
      {"square sheet never turns a page", 842, 595, 600, 600, 0, 0, 1, 100, {-121, 2.5, 842, 595, false}, 1},
      {"zero page gives the whole sheet", 0, 300, 612, 792, 0, 0, 0, 100, {0, 0, 612, 792, false}, 0},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SheetPlacement got =
        veloui::place_page_on_sheet(c.pw, c.ph, c.sw, c.sh, 18, 18, c.aw, c.ah, c.mode, c.percent, true);
    EXPECT_NEAR(got.x, c.want.x, 0.01);
    EXPECT_NEAR(got.y, c.want.y, 0.01);
    EXPECT_NEAR(got.width, c.want.width, 0.01);
    EXPECT_NEAR(got.height, c.want.height, 0.01);
    EXPECT_EQ(got.rotated, c.want.rotated);
    if (c.scale > 0) {
      // The box of a turned page is as wide as the page is high, so the ratio has to be taken from
      // the height: 595 / 595 = 1 for the landscape page, where 595 / 842 would be wrong.
      EXPECT_NEAR(got.width / (got.rotated ? c.ph : c.pw), c.scale, 1e-4);
    }
  }
}

// Each row spoils one thing and leaves the rest usable, so the sentence names that fault. Page
// numbers count from zero, which makes both 3 and -1 fall outside the one-page document.
TEST(SheetRender, RefusesWithTheSentenceOfTheFirstFault) {
  const std::string pdf = exfix::marker_pdf({{300, 400}});
  SheetGeometry letter{612, 792, 0, 0, 0, 0};
  struct Case {
    std::string pdf;
    int page;
    SheetGeometry sheet;
    double dpi;
    // Null stands for a sentence that is not fixed here: the text for an unreadable document only
    // has to be there.
    const char* error;
  } cases[] = {
      {"", 0, letter, 72, "There is nothing to print in this document."},
      {pdf, 0, letter, 0, "The printer reported no resolution."},
      {pdf, 0, SheetGeometry{0, 792, 0, 0, 0, 0}, 72, "The paper has no printable size."},
      {"not a pdf at all", 0, letter, 72, nullptr},
      {pdf, 3, letter, 72, "No page of this document could be drawn for printing."},
      {pdf, -1, letter, 72, "No page of this document could be drawn for printing."},
  };
  for (const Case& c : cases) {
    std::string png, error;
    EXPECT_FALSE(veloui::render_print_sheet(c.pdf, c.page, c.sheet, true, 0, 100, c.dpi, &png, nullptr, nullptr, &error));
    if (c.error) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_FALSE(error.empty());
    }
    // A refusal must leave the caller's image untouched, so that an empty string can be taken as
    // nothing drawn.
    EXPECT_TRUE(png.empty());
  }
}

TEST(SheetRender, HoldsTheSheetUnderTheFortyMegapixelCap) {
  const std::string pdf = exfix::marker_pdf({{612, 792}});
  int w = 0, h = 0;
  std::string error;
  // Letter at 1200 DPI would be 10200 by 13200, about 134.6 million pixels. Shrinking both sides
  // by the square root of 40 / 134.64, about 0.545, gives 5559.6 by 7194.8, which round to the
  // sides expected below. The image pointer is null, as only the size is wanted.
  ASSERT_TRUE(veloui::render_print_sheet(pdf, 0, SheetGeometry{612, 792, 0, 0, 0, 0}, true, 0, 100, 1200, nullptr, &w,
                                         &h, &error))
      << error;
  EXPECT_EQ(w, 5560);
  EXPECT_EQ(h, 7195);
  ASSERT_TRUE(veloui::render_print_sheet(pdf, 0, SheetGeometry{612, 792, 0, 0, 0, 0}, true, 0, 100, 150, nullptr, &w,
                                         &h, &error));
  // Below the cap the resolution is used as asked: 612 * 150 / 72 = 1275 and 792 * 150 / 72 =
  // 1650.
  EXPECT_EQ(w, 1275);
  EXPECT_EQ(h, 1650);
}

// Every sheet of the package, rendered by pdftoppm, shows the page box where the placement puts
// it and the page's top-left mark in the corner the turn puts it, white around.
TEST(SheetPackage, PagesLandWherePlacementPutsThem) {
  if (!testshell::tool_exists("pdftoppm") || !testshell::tool_exists("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("sheets");
  // A portrait page, a landscape page (turned on a portrait sheet) and a small page.
  const std::vector<std::pair<double, double>> sizes = {{595.276, 841.89}, {842, 595}, {200, 300}};
  const std::string pdf = exfix::marker_pdf(sizes);
  // Margins of 18 points on each side leave 612 - 36 = 576 by 792 - 36 = 756 to print on.
  const SheetGeometry sheet{612, 792, 18, 18, 576, 756};
  std::string package, error;
  int sheets = 0;
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0, 1, 2}, sheet, true, 0, 100, &package, &sheets, &error)) << error;
  EXPECT_EQ(sheets, 3);
  const std::string out = dir.file("sheets.pdf");
  testshell::spit(out, package);
  ASSERT_EQ(exfix::pdfinfo_pages(out), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(exfix::pdfinfo_size(out, i + 1), "612 x 792");
    // At 72 DPI one pixel is one point, so pixel positions compare directly with the placement.
    const testpng::Image img = exfix::referee_render(out, i + 1, 72, dir.path());
    ASSERT_EQ(img.width, 612);
    // The arguments must match those given to build_sheet_package above, or the boxes would be
    // compared with another layout. The landscape page is turned to 595 by 842 and scaled by 756 /
    // 842, about 0.898, to some 534 by 756.
    const SheetPlacement at = veloui::place_page_on_sheet(sizes[size_t(i)].first, sizes[size_t(i)].second, 612, 792, 18,
                                                          18, 576, 756, 0, 100, true);
    // Pixel rows run down from the sheet's top edge.
    const double top = 792 - (at.y + at.height);
    // The two thresholds tell the page from its mark: 200 takes in the whole page box, 40 only the
    // much darker corner.
    const exfix::Box page = exfix::dark_box(img, 200);
    ASSERT_FALSE(page.empty());
    EXPECT_NEAR(page.x0, at.x, 1.5);
    // The box's last column and row are part of it, so one is added to reach the edge.
    EXPECT_NEAR(page.x1 + 1, at.x + at.width, 1.5);
    EXPECT_NEAR(page.y0, top, 1.5);
    EXPECT_NEAR(page.y1 + 1, top + at.height, 1.5);
    const exfix::Box mark = exfix::dark_box(img, 40);
    ASSERT_FALSE(mark.empty());
    if (at.rotated) {
      // The page's top edge runs up the box's left side: its top-left corner is the box's
      // bottom-left corner.
      EXPECT_NEAR(mark.x0, at.x, 1.5);
      EXPECT_NEAR(mark.y1 + 1, top + at.height, 1.5);
      // The mark covers a quarter of the box's width in both branches, although a turned page gets
      // that width from its own height.
      EXPECT_NEAR(mark.x1 + 1 - mark.x0, at.width * 0.25, 2);
    } else {
      EXPECT_NEAR(mark.x0, at.x, 1.5);
      EXPECT_NEAR(mark.y0, top, 1.5);
      EXPECT_NEAR(mark.x1 + 1 - mark.x0, at.width * 0.25, 2);
    }
  }
}

TEST(SheetPackage, PagesOutsideTheDocumentLeaveBlankSheets) {
  if (!testshell::tool_exists("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("sheets-blank");
  const std::string pdf = exfix::marker_pdf({{300, 400}, {300, 400}});
  const SheetGeometry sheet{595, 842, 0, 0, 0, 0};
  std::string package, error;
  int sheets = -1;
  // Page 7 does not exist in a document of two pages. Its sheet stays in the file as a blank one,
  // so the pages after it keep their places: the file has three pages while the count reports the
  // two that were drawn.
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0, 7, 1}, sheet, true, 0, 100, &package, &sheets, &error));
  EXPECT_EQ(sheets, 2);
  testshell::spit(dir.file("p.pdf"), package);
  EXPECT_EQ(exfix::pdfinfo_pages(dir.file("p.pdf")), 3);
  const testpng::Image blank = exfix::referee_render(dir.file("p.pdf"), 2, 36, dir.path());
  // At a threshold of 250 even a faint grey would count as dark, so an empty box means a white
  // sheet.
  EXPECT_TRUE(exfix::dark_box(blank, 250).empty());

  package.clear();
  // With no page of the list in the document the build fails instead of giving a file of blank
  // sheets. An empty list is a different fault with its own sentence.
  EXPECT_FALSE(veloui::build_sheet_package(pdf, {5, 9}, sheet, true, 0, 100, &package, &sheets, &error));
  EXPECT_EQ(error, "No page of this document could be drawn for printing.");
  EXPECT_EQ(sheets, 0);
  EXPECT_TRUE(package.empty());
  EXPECT_FALSE(veloui::build_sheet_package(pdf, {}, sheet, true, 0, 100, &package, &sheets, &error));
  EXPECT_EQ(error, "There is no page to print.");
}

// The landscape page has to be turned on this sheet. Comparing the corner mark and not the page
// box makes a wrong turn show up, since the box alone would look the same.
TEST(SheetPackage, RasterSheetsMatchTheVectorSheets) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("sheets-raster");
  const std::string pdf = exfix::marker_pdf({{842, 595}});
  const SheetGeometry sheet{612, 792, 0, 0, 0, 0};
  std::string vector_pdf, raster_pdf, error;
  int sheets = 0;
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0}, sheet, true, 0, 100, &vector_pdf, &sheets, &error));
  ASSERT_TRUE(veloui::build_raster_sheet_package(pdf, {0}, sheet, true, 0, 100, 150, &raster_pdf, &sheets, &error))
      << error;
  EXPECT_EQ(sheets, 1);
  testshell::spit(dir.file("v.pdf"), vector_pdf);
  testshell::spit(dir.file("r.pdf"), raster_pdf);
  const exfix::Box v = exfix::dark_box(exfix::referee_render(dir.file("v.pdf"), 1, 72, dir.path()), 40);
  const exfix::Box r = exfix::dark_box(exfix::referee_render(dir.file("r.pdf"), 1, 72, dir.path()), 40);
  ASSERT_FALSE(v.empty());
  // One pixel of these renders covers about two pixels of the 150 DPI raster (150 / 72 is 2.08),
  // so the edges may differ slightly.
  EXPECT_NEAR(r.x0, v.x0, 2);
  EXPECT_NEAR(r.y0, v.y0, 2);
  EXPECT_NEAR(r.x1, v.x1, 2);
  EXPECT_NEAR(r.y1, v.y1, 2);
}

// Radial shadings with the four /Extend pairs, one per quarter of the page: the PDF of sheets
// paints inside the first circle only where the start extends and outside the second only where
// the end extends, as pdftoppm shows the page itself.
TEST(SheetPackage, RadialShadingsExtendOnlyTheEndsTheyName) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  exfix::TempDir dir("sheets-extend");
  const char* const extends[4] = {"[false false]", "[true false]", "[false true]", "[true true]"};
  // Objects are numbered from 1 by their place in the list. The two empty entries hold the places
  // of the page and its content, which can be written only once the loop has gathered the names;
  // the shadings pushed behind them become objects 5 to 8.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", ""};
  std::string shadings, content = "1 g 0 0 400 400 re f ";
  for (int i = 0; i < 4; ++i) {
    const int x = (i % 2) * 200, y = (i / 2) * 200;
    const std::string c = std::to_string(x + 100) + " " + std::to_string(y + 100);
    shadings += " /S" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    // Both circles share the quarter's centre, with radii 20 and 70, and run from red to blue.
    objs.push_back("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [" + c + " 20 " + c +
                   " 70] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend " +
                   extends[i] + " >>");
    // The clip keeps each shading in its own quarter; without it an end that extends would paint
    // over its neighbours.
    content += "q " + std::to_string(x) + " " + std::to_string(y) + " 200 200 re W n /S" + std::to_string(i) + " sh Q ";
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Shading <<" + shadings +
            " >> >> /Contents 4 0 R >>";
  objs[3] = testpdf::stream_obj("", content);
  const std::string pdf = testpdf::make_pdf(objs);
  testshell::spit(dir.file("page.pdf"), pdf);
  std::string package, error;
  int sheets = 0;
  // The sheet has the size of the page, so nothing is scaled or moved and the two renders can be
  // compared pixel by pixel.
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0}, SheetGeometry{400, 400, 0, 0, 0, 0}, true, 0, 100, &package, &sheets,
                                          &error))
      << error;
  testshell::spit(dir.file("sheets.pdf"), package);
  const testpng::Image page = exfix::referee_render(dir.file("page.pdf"), 1, 72, dir.path());
  const testpng::Image sheet = exfix::referee_render(dir.file("sheets.pdf"), 1, 72, dir.path());
  ASSERT_EQ(page.width, 400);
  ASSERT_EQ(sheet.width, 400);
  ASSERT_EQ(sheet.height, 400);
  for (int i = 0; i < 4; ++i) {
    // Pixel rows run down from the top: the quarters at y = 0 in PDF space are the lower ones.
    const int cx = (i % 2) * 200 + 100, cy = 400 - ((i / 2) * 200 + 100);
    // The corner point is 90 pixels off in both directions, about 127 from the centre: well
    // outside the radius of 70, yet still inside the quarter, which reaches 100 each way.
    const std::pair<const char*, std::pair<int, int>> points[] = {
        {"centre, inside the first circle", {cx, cy}}, {"corner, outside the second circle", {cx - 90, cy - 90}}};
    for (const auto& [where, at] : points) {
      SCOPED_TRACE(std::string(extends[i]) + " at the " + where);
      // The colour wanted comes from the render of the page itself, so the test holds no colours
      // of its own.
      const std::uint32_t want = page.rgb(at.first, at.second), got = sheet.rgb(at.first, at.second);
      // The shift binds tighter than the mask, so each round compares one of the three colour
      // channels.
      for (int shift : {16, 8, 0}) EXPECT_NEAR(int(got >> shift & 255), int(want >> shift & 255), 24) << std::hex << got << " " << want;
    }
  }
}

TEST(PrintTrace, AppendsLinesWithCrLfOnlyWhenAsked) {
  exfix::TempDir dir("trace");
  const std::string path = dir.file("trace.txt");
  {
    // The variable has to be gone for this call and set again only after the block; the exact
    // comparison at the end would show a stray "nothing".
    testenv::ScopedEnv unset("VELO_PRINT_TRACE", std::nullopt);
    veloui::print_trace("nothing");
  }
  testenv::ScopedEnv env("VELO_PRINT_TRACE", path);
  const std::string pdf = exfix::marker_pdf({{300, 400}});
  std::string package, error;
  int sheets = 0;
  ASSERT_TRUE(veloui::build_sheet_package(pdf, {0}, SheetGeometry{612, 792, 0, 0, 0, 0}, true, 0, 100, &package,
                                          &sheets, &error));
  veloui::print_trace("seconda");
  // The build writes its own lines through the same trace, with sheets counted from zero, and the
  // test's line is added behind them.
  EXPECT_EQ(testshell::slurp(path),
            "build_sheet_package: documento aperto\r\nbuild_sheet_package: documento PDF creato\r\n"
            "build_sheet_package: foglio 0\r\nbuild_sheet_package: pacchetto chiuso\r\nseconda\r\n");
}

}  // namespace
