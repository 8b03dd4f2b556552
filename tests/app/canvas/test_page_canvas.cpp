// Page canvas layout, zoom, scrolling and coordinate maps, against the numbers the layout rules
// give by hand: 16 margin, 12 between rows, 6 between facing pages, zoom 6..1600, overscroll 48.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "common/shell.h"
#include "foundation/settings.h"

#include "canvas_fixture.h"

using canvastest::page;
using veloui::PageCanvas;

namespace {

struct Box {
  int page;
  double x0, y0, x1, y1;
};

void expect_placements(const PageCanvas& c, const std::vector<Box>& want) {
  ASSERT_EQ(c.placements.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.placements[i].page, want[i].page);
    EXPECT_NEAR(c.placements[i].x0, want[i].x0, 1e-3);
    EXPECT_NEAR(c.placements[i].y0, want[i].y0, 1e-3);
    EXPECT_NEAR(c.placements[i].x1, want[i].x1, 1e-3);
    EXPECT_NEAR(c.placements[i].y1, want[i].y1, 1e-3);
  }
}

// Six pages in three columns of 174-unit cells, each page 100 x 130 but the first `first_width` wide.
std::vector<veloui::CanvasPageRect> three_column_cells(double first_width) {
  std::vector<veloui::CanvasPageRect> out;
  for (int i = 0; i < 6; ++i) {
    veloui::CanvasPageRect r;
    r.cell_x = (i % 3) * 174.0;
    r.cell_y = (i / 3) * 174.0;
    r.cell_width = r.cell_height = 174;
    r.x = r.cell_x + 37;
    r.y = r.cell_y + 22;
    r.width = i == 0 ? first_width : 100;
    r.height = 130;
    out.push_back(r);
  }
  return out;
}

}  // namespace

TEST(PageCanvasLayout, ColumnFacingAndCoverPlaceThePagesByTheRules) {
  const std::vector<veloui::CanvasPageSize> mixed = {page(612, 792), page(300, 400), page(612, 792, 90)};
  struct Case {
    const char* name;
    int mode;
    bool cover;
    double zoom;
    std::vector<Box> boxes;
    double width, height;
  } cases[] = {
      {"continuous 100", PageCanvas::kContinuous, false, 100,
       {{0, 106, 16, 718, 808}, {1, 262, 820, 562, 1220}, {2, 16, 1232, 808, 1844}}, 824, 1860},
      {"single 50 keeps every place", PageCanvas::kSingle, false, 50,
       {{0, 61, 16, 367, 412}, {1, 139, 424, 289, 624}, {2, 16, 636, 412, 942}}, 428, 958},
      {"facing 50", PageCanvas::kFacing, false, 50,
       {{0, 16, 16, 322, 412}, {1, 328, 16, 478, 216}, {2, 16, 424, 412, 730}}, 494, 746},
      {"facing cover 50", PageCanvas::kFacing, true, 50,
       {{0, 16, 16, 322, 412}, {1, 16, 424, 166, 624}, {2, 172, 424, 568, 730}}, 650, 746},
      {"facing cover 175", PageCanvas::kFacing, true, 175,
       {{0, 16, 16, 1087, 1402}, {1, 16, 1414, 541, 2114}, {2, 547, 1414, 1933, 2485}}, 2180, 2501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageCanvas canvas;
    canvastest::bind(canvas, mixed);
    canvas.display_mode = c.mode;
    canvas.facing_cover = c.cover;
    canvas.zoom = c.zoom;
    canvas.layout();
    expect_placements(canvas, c.boxes);
    EXPECT_NEAR(canvas.content_width, c.width, 1e-3);
    EXPECT_NEAR(canvas.content_height, c.height, 1e-3);
  }
}

TEST(PageCanvasLayout, ScrollClampKeepsNarrowContentCentred) {
  struct Case {
    double value, content, viewport, margin, want;
  } cases[] = {
      {500, 600, 800, 48, 0},     // narrower by 200: no room at all
      {-500, 600, 800, 48, 0},
      {100, 760, 800, 48, 28},    // narrower by 40: 28 either way
      {-100, 760, 800, 48, -28},
      {5000, 2000, 800, 48, 1248},
      {-100, 2000, 800, 48, -48},
      {-100, 2000, 800, 0, 0},
      {NAN, 2000, 800, 48, 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(veloui::clamp_scroll(c.value, c.content, c.viewport, c.margin), c.want)
        << c.value << " " << c.content << " " << c.viewport;
}

TEST(PageCanvasZoom, LimitsStepsFitsAndRectangles) {
  PageCanvas c;
  canvastest::bind(c, {page(612, 792), page(612, 792), page(612, 792)});
  c.display_mode = PageCanvas::kContinuous;
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  c.set_zoom(3);
  EXPECT_EQ(c.zoom, 6);
  c.set_zoom(5000);
  EXPECT_EQ(c.zoom, 1600);
  c.set_zoom(100);
  c.zoom_in();
  EXPECT_DOUBLE_EQ(c.zoom, 125);
  c.set_zoom(100);
  c.zoom_out();
  EXPECT_DOUBLE_EQ(c.zoom, 75);
  c.zoom_fit_page();
  EXPECT_NEAR(c.zoom, (600.0 - 32) / 792 * 100, 1e-9);
  c.set_zoom(100);
  c.zoom_to_rect(300, 250, 100, 100);  // corners in any order
  EXPECT_NEAR(c.zoom, 340, 1e-9);
  c.zoom_to_rect(100, 100, 100, 300);  // no width: nothing
  EXPECT_NEAR(c.zoom, 340, 1e-9);
  c.actual_size();
  EXPECT_EQ(c.zoom, 100);
}

TEST(PageCanvasZoom, CtrlWheelZoomsAboutThePointerAndBack) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(5, page(612, 792)));
  c.display_mode = PageCanvas::kContinuous;
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  c.go_to_page(2);
  const veloui::ViewPoint before = c.view_to_doc(400, 300);
  c.wheel(400, 300, 120, true, false);
  EXPECT_NEAR(c.zoom, 110, 1e-9);
  const veloui::ViewPoint mid = c.view_to_doc(400, 300);
  EXPECT_NEAR(mid.x, before.x, 1e-4);
  EXPECT_NEAR(mid.y, before.y, 1e-4);
  c.wheel(400, 300, -120, true, false);
  EXPECT_NEAR(c.zoom, 100, 1e-9);
  const veloui::ViewPoint after = c.view_to_doc(400, 300);
  EXPECT_NEAR(after.y, before.y, 1e-4);
}

// Single Page: zooming in or out from anywhere on the page keeps that page current; about the
// view's centre it also keeps the view on the page (no empty place of another page in sight),
// about the pointer the point under it.
TEST(PageCanvasZoom, SingleModeKeepsThePageAndTheViewOnIt) {
  struct Case {
    const char* name;
    double zoom;
    double down;  // scrolled this far down the page before zooming
    bool in;
    bool pointer;  // about the pointer at the view's bottom edge rather than the centre
  };
  const Case cases[] = {{"in at the top", 100, 0, true, false},        {"in halfway", 100, 300, true, false},
                        {"in near the end", 150, 560, true, false},     {"in about the bottom edge", 200, 900, true, true},
                        {"out near the end", 200, 1000, false, false},  {"in from a page that fits", 50, 0, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PageCanvas c;
    canvastest::bind(c, std::vector<veloui::CanvasPageSize>(4, page(612, 792)));
    c.display_mode = PageCanvas::kSingle;
    c.set_viewport(0, 0, 800, 600);
    c.set_zoom(k.zoom);
    c.layout();
    c.go_to_page(1);
    c.scroll_to(c.scroll_x, c.scroll_y + k.down);
    ASSERT_EQ(c.current_page, 1);
    if (k.pointer)
      c.zoom_by(k.in ? 1.25 : 0.8, 400, 599);
    else if (k.in)
      c.zoom_in();
    else
      c.zoom_out();
    EXPECT_EQ(c.current_page, 1);
    if (k.pointer) continue;
    ASSERT_EQ(c.placements.size(), 4u);
    const PageCanvas::Placement at = c.placements[1];
    const PageCanvas::Placement* p = &at;
    const double page_h = double(p->y1) - double(p->y0);
    if (page_h + 32 >= 600) {
      EXPECT_GE(c.scroll_y, double(p->y0) - 16 - 1e-9);
      EXPECT_LE(c.scroll_y + 600, double(p->y1) + 16 + 1e-9);
    } else {
      EXPECT_NEAR(c.scroll_y, double(p->y0) - 16, 1e-9);
    }
  }
}

TEST(PageCanvasNavigation, PagesScrollWheelAndCurrentPage) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(4, page(612, 792)));
  c.display_mode = PageCanvas::kContinuous;
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  c.go_to_page(-5);
  EXPECT_EQ(c.current_page, 0);
  EXPECT_EQ(c.scroll_y, 0);
  c.go_to_page(4 + 3);
  EXPECT_EQ(c.current_page, 3);
  EXPECT_DOUBLE_EQ(c.scroll_y, 16 + 3 * 804.0 - 16);
  c.go_to_page(0);
  c.page_scroll(1);
  EXPECT_DOUBLE_EQ(c.scroll_y, 540);  // 90% of the viewport
  c.page_scroll(-1);
  EXPECT_DOUBLE_EQ(c.scroll_y, 0);
  c.page_scroll(-1);  // already at the top
  EXPECT_DOUBLE_EQ(c.scroll_y, 0);
  c.wheel(10, 10, -1200, false, false);
  EXPECT_DOUBLE_EQ(c.scroll_y, 1200);
  EXPECT_EQ(c.current_page, 1);  // 1200 + 300 lies nearest page 1's centre (1216)
  c.wheel(10, 10, 100000, false, false);
  EXPECT_DOUBLE_EQ(c.scroll_y, -48);  // the user may overscroll by 48
  EXPECT_FALSE(c.scroll_to(0, -48));
  EXPECT_TRUE(c.pan_by(0, -500));
  EXPECT_DOUBLE_EQ(c.scroll_y, 452);
  EXPECT_EQ(c.page_size_text(), "612 x 792 pt");
  EXPECT_EQ(c.content_size_text(), "644 x 3236 px");
}

TEST(PageCanvasMaps, ViewAndLayoutPointsRoundTripOnEveryPage) {
  const std::vector<veloui::CanvasPageSize> sizes = {page(612, 792), page(300, 400), page(842, 595),
                                                     page(612, 792, 90), page(200, 200)};
  for (int mode : {PageCanvas::kContinuous, PageCanvas::kFacing}) {
    for (bool cover : {false, true}) {
      for (double zoom : {50.0, 175.0}) {
        SCOPED_TRACE(testing::Message() << mode << " " << cover << " " << zoom);
        PageCanvas c;
        canvastest::bind(c, sizes);
        c.display_mode = mode;
        c.facing_cover = cover;
        c.zoom = zoom;
        c.set_viewport(0, 0, 1200, 900);
        c.layout();
        c.scroll_to(37, 55);
        for (const PageCanvas::Placement& p : c.placements) {
          const PageCanvas::Band band = c.page_band(p.page);
          ASSERT_TRUE(band.found);
          // The band measures the page in points.
          EXPECT_NEAR((p.x1 - p.x0) / (zoom / 100), band.width, 1e-2);
          EXPECT_NEAR((p.y1 - p.y0) / (zoom / 100), band.height, 1e-2);
          for (double fx : {0.0, 0.3, 0.99})
            for (double fy : {0.0, 0.5, 0.99}) {
              const double vx = p.x0 + c.origin_x + fx * (p.x1 - p.x0);
              const double vy = p.y0 + c.origin_y + fy * (p.y1 - p.y0);
              const veloui::ViewPoint d = c.view_to_doc(vx, vy);
              EXPECT_NEAR(d.x, band.x + fx * band.width, 1e-3);
              const veloui::ViewPoint back = c.doc_to_view(d.x, d.y);
              EXPECT_NEAR(back.x, vx, 1e-6);
              EXPECT_NEAR(back.y, vy, 1e-6);
              EXPECT_EQ(c.page_at(vx, vy), p.page);
            }
        }
      }
    }
  }
}

TEST(PageCanvasMaps, SingleModeFarPointsAndNoPages) {
  PageCanvas c;
  canvastest::bind(c, {page(612, 792), page(612, 792)});
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  c.go_to_page(0);
  const PageCanvas::Placement second = c.placements[1];
  // Page 1's place in single mode is not shown: the point maps to page 0, the current page.
  const double vx = second.x0 + c.origin_x + 10, vy = second.y0 + c.origin_y + 10;
  EXPECT_EQ(c.page_at(vx, vy), -1);
  const veloui::ViewPoint d = c.view_to_doc(vx, vy);
  EXPECT_GT(d.y, 0);
  EXPECT_LT(d.y, 2 * 792.0);
  EXPECT_GT(d.y, 792.0);  // beyond page 0's bottom, still measured from page 0
  // Far away still maps onto the nearest page's band.
  const veloui::ViewPoint far = c.view_to_doc(-5000, -5000);
  EXPECT_NEAR(far.x, (-5000 - (c.placements[0].x0 + c.origin_x)) + 0, 1e-6);

  PageCanvas empty;
  canvastest::bind(empty, {});
  empty.set_viewport(0, 0, 800, 600);
  empty.layout();
  const veloui::ViewPoint none = empty.view_to_doc(100, 100);
  EXPECT_EQ(none.x, -1e9);
  EXPECT_EQ(none.y, -1e9);
  empty.go_to_page(3);
  EXPECT_EQ(empty.current_page, 0);
  EXPECT_EQ(empty.page_size_text(), "");
}

TEST(PageCanvasGrid, CellsFillTheWidthAndMapBack) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(6, page(612, 792)));
  // Three columns of 174-unit cells holding 100 x 130 pages.
  c.host.page_rects = [] {
    return three_column_cells(100);
  };
  c.host.page_at_point = [](double x, double y) { return int(y / 174) * 3 + int(x / 174); };
  c.set_viewport(0, 0, 1076, 700);
  c.layout();
  c.set_grid_mode(true, 3);
  EXPECT_NEAR(c.zoom, 200, 1e-9);  // (1076 - 2 * 16) * 100 / 522: the margins fit too
  EXPECT_LE(c.content_width, 1076);
  ASSERT_EQ(c.grid_cells.size(), 6u);
  EXPECT_NEAR(c.grid_cells[4].left, 174 * 2 + 16, 1e-3);
  const veloui::ViewPoint d = c.view_to_doc(c.origin_x + 16 + 400, c.origin_y + 16 + 400);
  EXPECT_NEAR(d.x, 200, 1e-9);
  EXPECT_NEAR(d.y, 200, 1e-9);
  EXPECT_EQ(c.grid_page_at(c.origin_x + 16 + 400, c.origin_y + 16 + 400), 4);
  EXPECT_EQ(c.grid_visible_rows(), 2);  // 700 / 348
  c.set_grid_mode(false, 0);
  EXPECT_NEAR(c.zoom, 100, 1e-9);
  EXPECT_TRUE(c.grid_cells.empty());
  EXPECT_EQ(c.grid_page_at(10, 10), -1);
}

// The grid is laid out from every page's rectangle, which a long document's host makes at some
// cost: opening it (laid out, then fitted to the view's width) and zooming ask them once, and
// they are asked again only when the layout moved (a page turned widens its cell), when the grid
// opens again, or when the host tells no layout generation.
TEST(PageCanvasGrid, TheRectanglesAreAskedOnceALayoutGeneration) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(6, page(612, 792)));
  int asks = 0;
  double first_width = 100;
  std::int64_t stamp = 1;
  c.host.page_rects = [&] {
    ++asks;
    return three_column_cells(first_width);
  };
  c.host.layout_generation = [&] { return stamp; };
  c.set_viewport(0, 0, 1076, 700);
  c.layout();
  struct Step {
    const char* what;
    std::function<void()> run;
    int asks;
  };
  const Step steps[] = {
      {"opened", [&] { c.set_grid_mode(true, 3); }, 1},
      {"zoomed in", [&] { c.zoom_in(); }, 0},
      {"zoomed with the wheel", [&] { c.wheel(100, 100, 120, true, false); }, 0},
      {"the layout kept", [&] { c.reset_layout(true); }, 0},
      {"a page turned", [&] { first_width = 130, ++stamp, c.reset_layout(true); }, 1},
      {"closed and opened again", [&] { c.set_grid_mode(false, 0), c.set_grid_mode(true, 3); }, 1},
  };
  for (const Step& step : steps) {
    const int before = asks;
    step.run();
    EXPECT_EQ(asks - before, step.asks) << step.what;
    ASSERT_FALSE(c.placements.empty()) << step.what;
    // The first page's place is always the rectangle the host gives now.
    const veloui::PagePlacement p = c.placements.at(0);
    EXPECT_NEAR((p.x1 - p.x0) / (c.zoom / 100), first_width, 1e-6) << step.what;
  }
  // No layout generation: every layout asks, and shows what the host now answers.
  c.host.layout_generation = nullptr;
  const int before = asks;
  first_width = 90;
  c.zoom_in();
  EXPECT_EQ(asks - before, 1);
  const veloui::PagePlacement p = c.placements.at(0);
  EXPECT_NEAR((p.x1 - p.x0) / (c.zoom / 100), 90, 1e-6);
}

TEST(PageCanvasSettings, DisplayChoicesRoundTripThroughTheSettingsFile) {
  // A settings folder of its own: another checkout's run at the same moment shares /tmp.
  const std::filesystem::path home = testshell::temp_dir("velo-canvas-settings");
  ASSERT_FALSE(home.empty());
  settings_set_config_home_for_testing(home);
  PageCanvas c;
  veloui::load_display_settings(c);  // nothing stored: single, no cover, no rulers
  EXPECT_EQ(c.display_mode, PageCanvas::kSingle);
  EXPECT_FALSE(c.rulers_shown);
  c.display_mode = PageCanvas::kFacing;
  c.facing_cover = true;
  c.rulers_shown = true;
  veloui::store_display_settings(c);
  EXPECT_EQ(settings_read_string(std::string_view("velo_page_display"), ""), "facing");
  PageCanvas d;
  veloui::load_display_settings(d);
  EXPECT_EQ(d.display_mode, PageCanvas::kFacing);
  EXPECT_TRUE(d.facing_cover);
  EXPECT_TRUE(d.rulers_shown);
  settings_write_string(std::string_view("velo_page_display"), "sideways");
  veloui::load_display_settings(d);
  EXPECT_EQ(d.display_mode, PageCanvas::kSingle);
  settings_set_config_home_for_testing({});
  testshell::remove_dir(home.string());
}
