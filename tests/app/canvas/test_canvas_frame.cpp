// Pointer routing and drawing of the page canvas over synthetic pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "app/canvas/controller/controller.h"
#include "app/canvas/page_prefetch.h"
#include "canvas_fixture.h"
#include "platform/gfx/surface.h"

using canvastest::page;
using veloui::PageCanvas;

namespace {

using canvastest::blank_doc;

}  // namespace

TEST(CanvasInput, FeedbackButtonHitAndHover) {
  PageCanvas c;
  canvastest::bind(c, {page(612, 792)});
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  EXPECT_TRUE(c.overlay_button_rect().is_empty());  // no hook, no button
  int pressed = 0;
  std::vector<std::string> tips;
  c.overlay_button_pressed = [&] { ++pressed; };
  c.tooltip = [&](const std::string& t) { tips.push_back(t); };
  // Centre (36, 564): 14 from the left edge, 14 above the bottom, 44 across.
  EXPECT_TRUE(c.pointer_down(36 + 22, 564, 1, 0));
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(c.pointer_down(36 + 22.1, 564, 1, 0));
  EXPECT_EQ(pressed, 1);
  c.pointer_up(0, 0, 0);
  c.rulers_shown = true;  // the rulers push it right by 16
  EXPECT_TRUE(c.overlay_button_hit(52, 564));
  EXPECT_FALSE(c.overlay_button_hit(36 - 10, 564));
  c.rulers_shown = false;
  // Hovering onto it shows the tooltip and makes the controller drop its own.
  auto doc = blank_doc(200);
  std::vector<std::string> controller_tips;
  PdfCanvasController::Hooks hooks;
  hooks.document = [&] { return doc.get(); };
  hooks.show_tooltip = [&](const std::string& t) { controller_tips.push_back(t); };
  PdfCanvasController controller(std::move(hooks));
  controller.tooltip_text = "Open link";
  c.controller = &controller;
  EXPECT_TRUE(c.pointer_hover(36, 564));
  EXPECT_FALSE(c.pointer_hover(37, 564));
  EXPECT_TRUE(c.pointer_hover(400, 300));
  EXPECT_EQ(tips, (std::vector<std::string>{"Send Feedback", ""}));
  EXPECT_EQ(controller_tips, (std::vector<std::string>{""}));
}

TEST(CanvasInput, HandDragLatchAndMiddleButtonPan) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(3, page(612, 792)));
  c.display_mode = PageCanvas::kContinuous;
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  auto doc = blank_doc(200);
  PdfCanvasController::Hooks hooks;
  hooks.document = [&] { return doc.get(); };
  hooks.current_tool = [] { return std::string("xhand"); };
  PdfCanvasController controller(std::move(hooks));
  c.controller = &controller;
  // The hand tool takes no press: the drag pans by its length.
  EXPECT_FALSE(c.pointer_down(400, 400, 1, 0));
  EXPECT_TRUE(c.pointer_move(400, 350, 0));
  EXPECT_TRUE(c.pointer_move(400, 100, 0));
  EXPECT_DOUBLE_EQ(c.scroll_y, 300);
  EXPECT_FALSE(c.begin_pan(10, 10));  // a pan is armed already
  c.pointer_up(400, 100, 0);
  EXPECT_FALSE(c.pointer_move(400, 0, 0));
  // Middle button.
  EXPECT_TRUE(c.begin_pan(10, 300));
  EXPECT_TRUE(c.pan_move(10, 200));
  EXPECT_DOUBLE_EQ(c.scroll_y, 400);
  EXPECT_TRUE(c.end_pan());
  // Space latch: a press always pans.
  c.set_pan_latch(true);
  EXPECT_TRUE(c.pointer_down(100, 100, 1, 0));
  EXPECT_TRUE(c.latched_pan);
  c.pointer_move(100, 150, 0);
  EXPECT_DOUBLE_EQ(c.scroll_y, 350);
  c.set_pan_latch(false);
  EXPECT_FALSE(c.latched_pan);
  EXPECT_FALSE(c.pan_armed);
}

TEST(CanvasInput, GridPressClickAndDrag) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(4, page(100, 100)));
  c.host.page_rects = [] {
    std::vector<veloui::CanvasPageRect> out;
    for (int i = 0; i < 4; ++i) {
      veloui::CanvasPageRect r;
      r.x = i * 120.0;
      r.width = r.height = 100;
      out.push_back(r);
    }
    return out;
  };
  c.host.page_at_point = [](double x, double) { return x >= 0 && x < 460 ? int(x / 120) : -1; };
  int drop_at = 2;
  c.host.grid_page_at_point = [&](double, double) { return drop_at; };
  std::vector<int> over;
  std::vector<std::array<int, 4>> clicks;
  std::vector<std::pair<int, int>> drops;
  c.grid_drag_over = [&](int i) { over.push_back(i); };
  c.grid_page_clicked = [&](int p, bool shift, bool ctrl, int n) { clicks.push_back({p, shift, ctrl, n}); };
  c.grid_drop = [&](int p, int i) { drops.emplace_back(p, i); };
  c.set_viewport(0, 0, 476, 300);
  c.layout();
  c.set_grid_mode(true, 4);
  const veloui::ViewPoint p1 = c.doc_to_view(150, 50);
  EXPECT_FALSE(c.pointer_down(p1.x, p1.y, 2, 0));
  c.pointer_move(p1.x + 4, p1.y, 0);  // exactly 4: not a drag yet
  EXPECT_TRUE(over.empty());
  EXPECT_TRUE(c.pointer_up(p1.x + 4, p1.y, 1 | 8));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (std::array<int, 4>{1, 1, 1, 2}));
  // A drag to a drop position moves the page; one released outside reports -1.
  c.pointer_down(p1.x, p1.y, 1, 0);
  c.pointer_move(p1.x + 30, p1.y, 0);
  EXPECT_EQ(over, (std::vector<int>{2}));
  c.pointer_up(p1.x + 30, p1.y, 0);
  EXPECT_EQ(drops, (std::vector<std::pair<int, int>>{{1, 2}}));
  c.pointer_down(p1.x, p1.y, 1, 0);
  c.pointer_move(p1.x + 30, p1.y, 0);
  drop_at = -1;
  c.pointer_up(p1.x + 300, p1.y, 0);
  EXPECT_EQ(over.back(), -1);
  EXPECT_EQ(drops.size(), 1u);
}

TEST(CanvasDraw, SheetsShadowsBordersRulersAndSingleMode) {
  PageCanvas c;
  canvastest::bind(c, {page(200, 100), page(200, 100)});
  c.display_mode = PageCanvas::kContinuous;
  std::vector<gfx::Rect> asked;
  c.draw_page = [&](gfx::Canvas&, int, const gfx::Rect& dest, double s, double d) {
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(d, 2);
    asked.push_back(dest);
    return false;  // the sheet stays white
  };
  auto surface = gfx::RasterSurface::make(800, 600);
  c.draw(surface->canvas(), 2, false, gfx::Rect{0, 0, 400, 300});
  // Content 232 x 244 centred: page 0 at view (100, 44) .. (300, 144); device pixels x 2.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (gfx::Rect{200, 88, 600, 288}));
  EXPECT_EQ(surface->rgba_at(4, 4), 0xF0F0F0FFu);
  EXPECT_EQ(surface->rgba_at(400, 180), 0xFFFFFFFFu);
  EXPECT_EQ(surface->rgba_at(200, 180), 0x000000FFu);  // border, one device pixel per view unit
  EXPECT_EQ(surface->rgba_at(602, 200), 0xD4D4D4FFu);  // right shadow, moved down by 2d
  EXPECT_EQ(surface->rgba_at(602, 90), 0xF0F0F0FFu);
  EXPECT_EQ(surface->rgba_at(700, 180), 0xF0F0F0FFu);

  // Rulers: the pages move right and down by half the strip and nothing lies under the strips.
  c.rulers_shown = true;
  c.draw(surface->canvas(), 2, false, gfx::Rect{0, 0, 400, 300});
  EXPECT_EQ(surface->rgba_at(216, 196), 0x000000FFu);  // left border now at view x 108
  EXPECT_NE(surface->rgba_at(400, 20), 0xFFFFFFFFu);  // the top strip, not a page
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 32; ++x) ASSERT_NE(surface->rgba_at(x, y), 0xFFFFFFFFu) << x << "," << y;

  // Dark background; single mode draws only the current page.
  c.rulers_shown = false;
  c.display_mode = PageCanvas::kSingle;
  c.layout();
  asked.clear();
  c.draw(surface->canvas(), 2, true, gfx::Rect{0, 0, 400, 300});
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(surface->rgba_at(4, 4), 0x1E1E1EFFu);
}

// A raster of the shown scale is put pixel for pixel, whatever the centring leaves: a viewport of
// odd width centres the sheet on half a pixel, and a raster drawn there is resampled into grey.
TEST(CanvasDraw, ARasterOfTheShownScaleLandsPixelForPixel) {
  struct Case {
    double d, viewport_width, zoom;
  };
  for (const Case& k : {Case{1, 401, 100}, Case{1, 400, 100}, Case{1.5, 401, 100}, Case{1, 401, 133}, Case{2, 400.25, 100}}) {
    SCOPED_TRACE(testing::Message() << "d " << k.d << ", viewport " << k.viewport_width << ", zoom " << k.zoom);
    PageCanvas c;
    canvastest::bind(c, {page(200, 100)});
    c.display_mode = PageCanvas::kContinuous;
    c.set_zoom(k.zoom);
    // Columns alternately black and white, a checkable pattern no resampling keeps.
    c.host.page_image = [](int, float scale) {
      const int w = int(std::ceil(200 * scale - 1e-6)), h = int(std::ceil(100 * scale - 1e-6));
      std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4, 255);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) std::fill_n(&rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4], 3, 0);
      return gfx::Image::adopt_rgba(w, h, std::move(rgba));
    };
    const int width = int(std::ceil(k.viewport_width * k.d)), height = int(std::ceil(300 * k.d));
    auto surface = gfx::RasterSurface::make(width, height);
    c.draw(surface->canvas(), k.d, false, gfx::Rect{0, 0, k.viewport_width, 300});
    // Past the sheet's left border (the first black column from the left on its middle row, the
    // sheet being centred), every pixel is the raster's own: pure black or pure white, each
    // unlike the one before.
    const int y = height / 2;
    int left = -1;
    for (int x = 0; x < width && left < 0; ++x)
      if (surface->rgba_at(x, y) == 0x000000FFu) left = x;
    ASSERT_GE(left, 0);
    const int inside = int(std::floor(200 * k.zoom / 100 * k.d)) - 3;
    for (int x = left + 2; x < left + inside; ++x) {
      const std::uint32_t px = surface->rgba_at(x, y);
      ASSERT_TRUE(px == 0x000000FFu || px == 0xFFFFFFFFu) << "x " << x << ": " << std::hex << px;
      ASSERT_NE(px, surface->rgba_at(x - 1, y)) << "x " << x;
    }
  }
}

// Organize's grid of small pages draws them from the document's rasters even where the page
// scene is made: each page is neither asked into the scene (the visible area) nor drawn from its
// picture, which would copy and record every page of the grid at once. Out of the grid, both are.
TEST(CanvasDraw, TheGridDrawsRastersAndAsksNoPageOfTheScene) {
  struct Case {
    bool grid;
    bool from_scene;  // the pages drawn and the view told to the scene
  };
  for (const Case& k : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(k.grid ? "grid" : "pages");
    PageCanvas c;
    canvastest::bind(c, std::vector<veloui::CanvasPageSize>(4, page(100, 100)));
    c.display_mode = PageCanvas::kContinuous;
    std::vector<int> pictured, rastered;
    int views = 0;
    c.draw_page = [&](gfx::Canvas&, int p, const gfx::Rect&, double, double) {
      pictured.push_back(p);
      return true;
    };
    c.visible_area = [&](double, double, double, double) { ++views; };
    c.host.page_image = [&](int p, float) {
      rastered.push_back(p);
      return gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255});
    };
    c.set_viewport(0, 0, 476, 600);
    c.layout();
    if (k.grid) c.set_grid_mode(true, 4);
    auto surface = gfx::RasterSurface::make(476, 600);
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 476, 600});
    ASSERT_FALSE((k.from_scene ? pictured : rastered).empty());
    EXPECT_EQ(!pictured.empty(), k.from_scene);
    EXPECT_EQ(views > 0, k.from_scene);
    EXPECT_EQ(!rastered.empty(), !k.from_scene);
  }
}

TEST(CanvasDraw, FeedbackButtonWithItsSoftShadow) {
  PageCanvas c;
  canvastest::bind(c, {page(200, 100)});
  auto surface = gfx::RasterSurface::make(400, 300);
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  EXPECT_EQ(surface->rgba_at(36 - 15, 264), 0xF0F0F0FFu);  // no hook, no button
  c.overlay_button_pressed = [] {};
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  // Centre (36, 264): 14 from the left, 14 above the bottom.
  EXPECT_EQ(surface->rgba_at(36 - 15, 264), 0x2F2F2FFFu);
  const std::uint32_t below = surface->rgba_at(36, 264 + 22 + 2) >> 24;  // the shadow's blurred rim
  EXPECT_LT(below, 0xE8u);
  EXPECT_GT(below, 0x60u);
  EXPECT_EQ(surface->rgba_at(80, 264), 0xF0F0F0FFu);  // past the blur
  // The balloon sign stands on the disc whether or not an emoji face is installed.
  int light = 0;
  for (int y = 264 - 8; y <= 264 + 8; ++y)
    for (int x = 36 - 10; x <= 36 + 10; ++x)
      if ((surface->rgba_at(x, y) >> 24) > 0xC0u) ++light;
  EXPECT_GT(light, 60);
  c.pointer_hover(36, 264);
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  EXPECT_EQ(surface->rgba_at(36 - 15, 264), 0x3D3D3DFFu);
}

// One wide page among narrow ones widens the column the narrow ones are centred in: the first
// frame and a later page change still show a page, whichever display mode.
TEST(CanvasDraw, AWidePageLeavesTheShownPageInView) {
  for (const int mode : {int(PageCanvas::kContinuous), int(PageCanvas::kSingle), int(PageCanvas::kFacing)}) {
    SCOPED_TRACE(mode);
    PageCanvas c;
    canvastest::bind(c, {page(200, 250), page(200, 250), page(3000, 250), page(200, 250), page(200, 250)});
    c.display_mode = mode;
    auto surface = gfx::RasterSurface::make(400, 300);
    auto page_in_view = [&](int shown) {
      const PageCanvas::Placement at = c.placements.at(shown);
      const PageCanvas::Placement* p = at.page == shown ? &at : nullptr;
      ASSERT_NE(p, nullptr);
      const double x0 = p->x0 + c.origin_x, x1 = p->x1 + c.origin_x;
      EXPECT_LT(x0, 400);
      EXPECT_GT(x1, 0);
      const int x = int(std::clamp((x0 + x1) / 2, 1.0, 398.0)), y = int(std::clamp(p->y0 + c.origin_y + 20, 1.0, 298.0));
      EXPECT_EQ(surface->rgba_at(x, y), 0xFFFFFFFFu) << x << "," << y;  // the sheet, not the background
    };
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
    page_in_view(0);
    c.go_to_page(4);
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
    page_in_view(4);
  }
}

// A frame drawn from page rasters asks for the next two pages' rasters at its own scale, in the
// direction of the last scroll (none before the first), and only when that changes; what is drawn
// does not wait on them.
TEST(CanvasDraw, TheNextPagesInTheScrollDirectionAreMadeAhead) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(8, page(200, 250)));
  c.display_mode = PageCanvas::kContinuous;
  std::vector<int> drawn;
  c.host.page_image = [&](int p, float) {
    drawn.push_back(p);
    return gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
  };
  std::mutex mutex;
  std::vector<std::pair<int, float>> asked;
  int ran = 0;
  veloui::set_canvas_page_prefetch([&](int p, float scale) -> veloui::PageImageJob {
    asked.emplace_back(p, scale);
    return [&mutex, &ran] {
      std::lock_guard lock(mutex);
      ++ran;
      return gfx::ImagePtr();
    };
  });
  auto surface = gfx::RasterSurface::make(800, 600);
  auto frame = [&] {
    asked.clear();
    drawn.clear();
    c.draw(surface->canvas(), 2, false, gfx::Rect{0, 0, 400, 300});
    veloui::wait_page_prefetch_idle();
  };
  frame();  // pages 0 and 1 in view (16 .. 266, 278 .. 528 against a 300-high view), no scroll yet
  EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
  EXPECT_TRUE(asked.empty());
  c.scroll_to(0, 10);
  frame();
  EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
  EXPECT_EQ(asked, (std::vector<std::pair<int, float>>{{2, 2.f}, {3, 2.f}}));
  frame();  // nothing moved: nothing asked again
  EXPECT_TRUE(asked.empty());
  c.scroll_to(0, 1280);  // pages 4 and 5 (1064 .. 1314, 1326 .. 1576)
  frame();
  EXPECT_EQ(drawn, (std::vector<int>{4, 5}));
  EXPECT_EQ(asked, (std::vector<std::pair<int, float>>{{6, 2.f}, {7, 2.f}}));
  c.scroll_to(0, 1100);  // up: pages 4 and 5 still, the ones above asked for
  frame();
  EXPECT_EQ(asked, (std::vector<std::pair<int, float>>{{3, 2.f}, {2, 2.f}}));
  c.draw_page = [](gfx::Canvas&, int, const gfx::Rect&, double, double) { return true; };
  c.scroll_to(0, 0);  // drawn from pictures: no rasters asked for
  frame();
  EXPECT_TRUE(asked.empty());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, 6);
  }
  veloui::set_canvas_page_prefetch(nullptr);
}

// While the view travels, a page whose raster the prefetch thread has made at the frame's scale is
// drawn from it and asks nothing of the scene's pictures (whose copies and drawings would take the
// processors from the rasters of the pages coming); a page without one asks as before, and every
// page does once the view rests.
TEST(CanvasDraw, WhileTheViewTravelsAPageWithItsRasterMadeAsksNoPicture) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(8, page(200, 250)));
  c.display_mode = PageCanvas::kContinuous;
  std::vector<int> pictured;
  c.draw_page = [&](gfx::Canvas&, int p, const gfx::Rect&, double, double) {
    pictured.push_back(p);
    return false;  // its picture not landed yet
  };
  veloui::set_canvas_page_prefetch([](int, float) { return veloui::PageImageJob(); });
  std::vector<int> made;
  const gfx::ImagePtr black = gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
  veloui::set_canvas_ready_page_image([&](int p, float, bool* exact) -> gfx::ImagePtr {
    *exact = std::find(made.begin(), made.end(), p) != made.end();
    return *exact ? black : nullptr;
  });
  auto surface = gfx::RasterSurface::make(400, 300);
  auto frame = [&] {
    pictured.clear();
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  };
  frame();  // at rest: pages 0 and 1 (16 .. 266, 278 .. 528)
  EXPECT_EQ(pictured, (std::vector<int>{0, 1}));
  made = {0, 1, 2};
  c.scroll_to(0, 560);  // pages 2 and 3 (540 .. 790, 802 .. 1052): 2's raster made, 3's not
  frame();
  EXPECT_EQ(pictured, (std::vector<int>{3}));
  EXPECT_EQ(surface->rgba_at(200, 100), 0x000000FFu);  // page 2 shows its raster
  frame();  // the view rests
  EXPECT_EQ(pictured, (std::vector<int>{2, 3}));
  veloui::set_canvas_ready_page_image(nullptr);
  veloui::set_canvas_page_prefetch(nullptr);
}

// At opening the page the view opens on is asked for ahead at the scale its first frame then asks
// the host for, so that the frame finds it made; a grid of pages asks for none.
TEST(CanvasDraw, TheOpeningPageIsMadeAheadAtItsFramesScale) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(3, page(200, 250)));
  c.display_mode = PageCanvas::kContinuous;
  c.set_zoom(150);
  std::vector<float> drawn_at;
  c.host.page_image = [&](int, float scale) {
    drawn_at.push_back(scale);
    return gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
  };
  std::vector<std::pair<int, float>> asked;
  veloui::set_canvas_page_prefetch([&](int p, float scale) -> veloui::PageImageJob {
    asked.emplace_back(p, scale);
    return [] { return gfx::ImagePtr(); };
  });
  c.prefetch_opening_page(2);
  veloui::wait_page_prefetch_idle();
  ASSERT_EQ(asked, (std::vector<std::pair<int, float>>{{0, 3.f}}));
  auto surface = gfx::RasterSurface::make(800, 600);
  c.draw(surface->canvas(), 2, false, gfx::Rect{0, 0, 400, 300});
  ASSERT_FALSE(drawn_at.empty());
  EXPECT_EQ(drawn_at.front(), asked.front().second);
  // The next document opened at the same page and scale is asked for again.
  c.prefetch_opening_page(2);
  veloui::wait_page_prefetch_idle();
  EXPECT_EQ(asked.size(), 2u);
  asked.clear();
  c.set_grid_mode(true, 3);
  c.prefetch_opening_page(2);
  EXPECT_TRUE(asked.empty());
  veloui::set_canvas_page_prefetch(nullptr);
}

// A shown page whose raster is not made yet costs its frame nothing: the frame draws what is made
// (another scale's raster stretched, else the white sheet), asks the prefetch thread for the shown
// pages first, and that thread's landing repaints, after which the frame equals one that drew the
// rasters itself.
TEST(CanvasDraw, AFrameNeverDrawsAMissingRasterItself) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(3, page(200, 250)));
  c.display_mode = PageCanvas::kContinuous;
  auto solid = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{r, g, b, 255});
  };
  const gfx::ImagePtr red = solid(255, 0, 0), blue = solid(0, 0, 255);
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, std::pair<float, gfx::ImagePtr>> made{{0, {0.5f, blue}}};  // page 0 at another scale
  bool open = false;
  int landings = 0, drawn_in_frame = 0;
  std::vector<std::pair<int, float>> asked;
  c.host.page_image = [&](int, float) {
    ++drawn_in_frame;
    return red;
  };
  c.host.ready_page_image = [&](int p, float scale, bool* exact) -> gfx::ImagePtr {
    std::lock_guard lock(mutex);
    const auto it = made.find(p);
    *exact = it != made.end() && it->second.first == scale;
    return it == made.end() ? nullptr : it->second.second;
  };
  veloui::set_canvas_page_prefetch([&](int p, float scale) -> veloui::PageImageJob {
    asked.emplace_back(p, scale);
    return [&, p, scale] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open; });  // the test lets the draw go
      made[p] = {scale, red};
      return red;
    };
  });
  veloui::set_page_prefetch_landed([&] {
    std::lock_guard lock(mutex);
    ++landings;
    changed.notify_all();
  });
  // However the test ends, the held draws go and the hooks holding this frame's locals are let go.
  struct Release {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& open;
    ~Release() {
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      changed.notify_all();
      veloui::wait_page_prefetch_idle();
      veloui::set_page_prefetch_landed(nullptr);
      veloui::set_canvas_page_prefetch(nullptr);
    }
  } release{mutex, changed, open};
  auto surface = gfx::RasterSurface::make(400, 300);
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  // Pages 0 (16 .. 266) and 1 (278 .. 528) in view; no scroll yet, so nothing ahead.
  EXPECT_EQ(drawn_in_frame, 0);
  EXPECT_EQ(surface->rgba_at(200, 140), 0x0000FFFFu);  // the older scale, stretched
  EXPECT_EQ(surface->rgba_at(200, 290), 0xFFFFFFFFu);  // the white sheet
  ASSERT_EQ(asked, (std::vector<std::pair<int, float>>{{0, 1.f}, {1, 1.f}}));
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});  // still drawing: not asked again
  EXPECT_EQ(asked.size(), 2u);
  {
    std::unique_lock lock(mutex);
    open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return landings == 2; });
  }
  veloui::wait_page_prefetch_idle();
  c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});  // the landings' repaint
  EXPECT_EQ(drawn_in_frame, 0);
  EXPECT_EQ(asked.size(), 2u);
  auto drawn_here = gfx::RasterSurface::make(400, 300);
  {
    const veloui::CanvasRastersDrawnInFrame in_frame;
    c.draw(drawn_here->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
  }
  EXPECT_EQ(drawn_in_frame, 2);
  for (int y = 0; y < 300; y += 3)
    for (int x = 0; x < 400; x += 3) ASSERT_EQ(surface->rgba_at(x, y), drawn_here->rgba_at(x, y)) << x << "," << y;
  EXPECT_EQ(surface->rgba_at(200, 290), 0xFF0000FFu);
}

// A raster drawn but not kept (an edit cleared the cache meanwhile) is asked for again once the
// prefetch thread is idle, a bounded number of times: a page the cache never keeps does not make
// frames without end.
TEST(CanvasDraw, AMissingRasterNotKeptIsAskedAgainABoundedNumberOfTimes) {
  PageCanvas c;
  canvastest::bind(c, {page(200, 250)});
  c.host.ready_page_image = [](int, float, bool* exact) -> gfx::ImagePtr {
    *exact = false;
    return nullptr;
  };
  int asked = 0;
  veloui::set_canvas_page_prefetch([&](int, float) -> veloui::PageImageJob {
    ++asked;
    return [] { return gfx::ImagePtr(); };
  });
  auto surface = gfx::RasterSurface::make(400, 300);
  for (int frame = 0; frame < 6; ++frame) {
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 300});
    veloui::wait_page_prefetch_idle();
  }
  EXPECT_EQ(asked, 3);
  veloui::set_canvas_page_prefetch(nullptr);
}

// More pages in view than the rasters kept (a far zoom, the Organize grid): each raster landed
// repaints, and a frame asking for the ones the cache let go would ask for each other's places
// without end. The frames come to one that asks for nothing, the window then idle.
TEST(CanvasDraw, MorePagesInViewThanRastersKeptComeToAFrameAskingNothing) {
  PageCanvas c;
  canvastest::bind(c, std::vector<veloui::CanvasPageSize>(400, page(200, 250)));
  c.display_mode = PageCanvas::kFacing;
  c.set_viewport(0, 0, 400, 600);
  c.set_zoom(10);
  std::mutex mutex;
  std::deque<std::pair<int, float>> kept;  // the last eight made
  auto pixel = gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255});
  c.host.ready_page_image = [&](int p, float scale, bool* exact) -> gfx::ImagePtr {
    std::lock_guard lock(mutex);
    *exact = std::find(kept.begin(), kept.end(), std::make_pair(p, scale)) != kept.end();
    return *exact ? pixel : nullptr;
  };
  int asked = 0;
  veloui::set_canvas_page_prefetch([&](int p, float scale) -> veloui::PageImageJob {
    ++asked;
    return [&, p, scale] {
      std::lock_guard lock(mutex);
      kept.emplace_back(p, scale);
      if (kept.size() > 8) kept.pop_front();
      return pixel;
    };
  });
  struct Release {
    ~Release() {
      veloui::wait_page_prefetch_idle();
      veloui::set_canvas_page_prefetch(nullptr);
    }
  } release;
  auto surface = gfx::RasterSurface::make(400, 600);
  int frames = 0, before = -1;
  // Each frame after the prefetch thread is through, as its landings would ask.
  while (asked != before && frames < 200) {
    before = asked;
    c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 600});
    veloui::wait_page_prefetch_idle();
    ++frames;
  }
  EXPECT_EQ(asked, before) << frames << " frames still asking";
  EXPECT_GT(asked, 8);  // the view holds more pages than are kept
}

// The frames a view's landings bring, and the idle repaints after them (a hover, a blink), come
// to rest: each frame is drawn once the prefetch thread is through, as the repaint a landing
// posts would be, until one asks for nothing and wakes nothing. Counted by the test: the rasters
// asked for each page and the landings' wakes. Then more frames of the standing view ask nothing,
// and a scroll to other pages asks for theirs.
TEST(CanvasDraw, AStandingViewStopsAskingForRastersOnceTheyAreThereOrCannotBe) {
  struct Case {
    const char* name;
    std::size_t keep;  // rasters the fake cache keeps, the last made
    bool made;         // whether a job makes its raster
    int asks_per_page; // the most asks a shown page may see in one view
  };
  const Case cases[] = {
      {"every raster kept", SIZE_MAX, true, 1},
      {"no raster can be made", SIZE_MAX, false, 3},
      {"each raster let go at once", 0, true, 3},
      {"more pages shown than kept", 8, true, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PageCanvas c;
    canvastest::bind(c, std::vector<veloui::CanvasPageSize>(400, page(200, 250)));
    c.display_mode = PageCanvas::kFacing;
    c.set_viewport(0, 0, 400, 600);
    c.set_zoom(10);
    std::mutex mutex;
    std::deque<std::pair<int, float>> kept;
    std::map<int, int> asks;  // page: rasters asked (on this thread)
    std::atomic<int> wakes{0};
    auto pixel = gfx::Image::adopt_rgba(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255});
    c.host.ready_page_image = [&](int p, float scale, bool* exact) -> gfx::ImagePtr {
      std::lock_guard lock(mutex);
      *exact = std::find(kept.begin(), kept.end(), std::make_pair(p, scale)) != kept.end();
      return *exact ? pixel : nullptr;
    };
    veloui::set_canvas_page_prefetch([&](int p, float scale) -> veloui::PageImageJob {
      ++asks[p];
      return [&, p, scale]() -> gfx::ImagePtr {
        if (!k.made) return nullptr;
        std::lock_guard lock(mutex);
        kept.emplace_back(p, scale);
        while (kept.size() > k.keep) kept.pop_front();
        return pixel;
      };
    });
    veloui::set_page_prefetch_landed([&] { ++wakes; });
    struct Release {
      ~Release() {
        veloui::wait_page_prefetch_idle();
        veloui::set_page_prefetch_landed(nullptr);
        veloui::set_canvas_page_prefetch(nullptr);
      }
    } release;
    auto surface = gfx::RasterSurface::make(400, 600);
    auto total = [&asks] {
      int n = 0;
      for (const auto& a : asks) n += a.second;
      return n;
    };
    auto frame = [&] {
      c.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, 400, 600});
      veloui::wait_page_prefetch_idle();
    };
    // The frames until one asks nothing and its asks' landings woke nothing; -1 when a hundred
    // frames did not come to that.
    auto to_rest = [&] {
      for (int frames = 1; frames <= 100; ++frames) {
        const int asked = total(), woke = wakes;
        frame();
        if (total() == asked && wakes == woke) return frames;
      }
      return -1;
    };
    const int frames = to_rest();
    EXPECT_GT(frames, 0) << "still asking after 100 frames";
    // With every raster kept: the frame that asks, then the landings' one, asking nothing.
    if (k.keep == SIZE_MAX && k.made) {
      EXPECT_EQ(frames, 2);
    }
    const std::size_t shown = asks.size();
    EXPECT_GT(shown, 16u);  // the view holds more pages than the smallest cache keeps
    for (const auto& [p, n] : asks) EXPECT_LE(n, k.asks_per_page) << "page " << p;
    EXPECT_LE(wakes, total());
    if (!k.made) {
      EXPECT_EQ(wakes, 0);
    }
    if (k.keep == SIZE_MAX && k.made) {
      EXPECT_EQ(wakes, int(shown));
    }
    // Idle repaints of the standing view: nothing asked, nothing woken.
    const int asked = total(), woke = wakes;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(total(), asked);
    EXPECT_EQ(wakes, woke);
    // Another part of the document: its pages are asked for, and the view comes to rest again.
    c.scroll_to(0, c.content_height / 2);
    EXPECT_GT(to_rest(), 0) << "still asking after 100 frames";
    EXPECT_GT(asks.size(), shown);
    const int after_scroll = total(), woke_after = wakes;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(total(), after_scroll);
    EXPECT_EQ(wakes, woke_after);
  }
}
