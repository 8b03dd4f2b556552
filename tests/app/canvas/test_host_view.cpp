// The canvas bound to a document host: the empty host gives an empty canvas; a host's page
// sizes and rectangles (with their spread boxes as grid cells) reach the layout and the maps.
#include <gtest/gtest.h>

#include "app/canvas/host_view.h"
#include "host/null_document_host.h"

namespace {

class TwoPages : public veloui::NullDocumentHost {
 public:
  int page_count() override { return 2; }
  PageSize page_layout(int page) override {
    PageSize s;
    s.width = page == 0 ? 600 : 300;
    s.height = 800;
    s.rotation = page == 1 ? 90 : 0;
    s.valid = true;
    return s;
  }
  std::vector<PageRect> page_rects() override {
    PageRect a, b;
    a.width = 600;
    a.height = 800;
    a.spread_width = 600;
    a.spread_height = 800;
    b.y = 830;
    b.width = 800;
    b.height = 300;
    b.spread_y = 820;
    b.spread_width = 810;
    b.spread_height = 320;
    return {a, b};
  }
  std::int64_t model_generation() override { return generation; }
  int page_at_point(double, double y) override { return y < 815 ? 0 : 1; }
  std::int64_t generation = 1;
};

}  // namespace

TEST(CanvasHostView, TheEmptyHostAndAHostsPages) {
  veloui::PageCanvas c;
  c.host = veloui::canvas_host_view([] { return static_cast<veloui::DocumentHost*>(&veloui::NullDocumentHost::instance()); });
  c.page_band = veloui::band_from_host(c.host);
  c.set_viewport(0, 0, 800, 600);
  c.layout();
  EXPECT_TRUE(c.placements.empty());
  EXPECT_EQ(c.view_to_doc(10, 10).x, -1e9);
  veloui::PageCanvas none;
  none.host = veloui::canvas_host_view(nullptr);
  EXPECT_EQ(none.page_count(), 0);

  TwoPages host;
  veloui::PageCanvas p;
  p.host = veloui::canvas_host_view([&] { return static_cast<veloui::DocumentHost*>(&host); });
  p.page_band = veloui::band_from_host(p.host);
  p.display_mode = veloui::PageCanvas::kContinuous;
  p.set_viewport(0, 0, 900, 700);
  p.layout();
  ASSERT_EQ(p.placements.size(), 2u);
  EXPECT_FLOAT_EQ(p.placements[1].x1 - p.placements[1].x0, 800);  // turned: 800 wide, 300 high
  EXPECT_FLOAT_EQ(p.placements[1].y1 - p.placements[1].y0, 300);
  const veloui::ViewPoint d = p.view_to_doc(p.placements[1].x0 + p.origin_x + 5, p.placements[1].y0 + p.origin_y + 5);
  EXPECT_DOUBLE_EQ(d.x, 5);
  EXPECT_DOUBLE_EQ(d.y, 835);
  // The grid uses the spread boxes as cells.
  p.set_grid_mode(true, 1);
  ASSERT_EQ(p.grid_cells.size(), 2u);
  EXPECT_NEAR(p.grid_cells[1].right - p.grid_cells[1].left, 810 * p.zoom / 100, 1e-3);
  EXPECT_EQ(p.grid_page_at(p.placements[1].x0 + p.origin_x + 5, p.placements[1].y0 + p.origin_y + 5), 1);
}
