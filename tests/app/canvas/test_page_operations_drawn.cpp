// Every page operation, its undo and its redo leave every page drawn as poppler draws the saved
// file: the canvas bound to a real document host the way the window binds it (its pages drawn
// from the scene's pictures on the drawing thread once the scene is made, from the document's
// rasters before and in the grid), each page operation run inside the Organize Pages grid as the window runs
// it, then every page shown at two zooms and also the grid's cells compared with pdftoppm's
// renders of the file saved at that step. Pages of a five-page cut of tracemonkey.pdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/canvas/host_view.h"
#include "app/canvas/page_canvas.h"
#include "app/canvas/page_pictures.h"
#include "document/document.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"
#include "host/velo_document_host.h"
#include "common/corpus.h"
#include "common/page_blocks.h"
#include "common/shell.h"
#include "foundation/main_thread_queue.h"
#include "platform/gfx/surface.h"

namespace {

using Host = veloui::VeloDocumentHost;

using testblocks::Blocks;
using testblocks::distance;
using testblocks::gray_of;

// The canvas as the window binds it, over one host.
struct Window {
  Host host;
  veloui::PageCanvas canvas;
  std::set<int> from_scene;  // pages the last frame drew from their scene pictures
  gfx::RasterSurface* frame = nullptr;
  std::unique_ptr<gfx::RasterSurface> surface;
  static constexpr int kWidth = 1200, kHeight = 1100;

  explicit Window(const std::string& pdf) {
    std::string err;
    EXPECT_TRUE(host.open_file(pdf, &err)) << err;
    velo::Document* d = host.document_for_tools();
    veloui::reset_page_pictures();
    veloui::SceneProviderSeams& seams = veloui::scene_provider_seams();
    seams = veloui::SceneProviderSeams{};
    seams.current_scene = [d] { return d->builtScene(); };
    seams.node_map = [d] { return d->nodeIdIndexIfAny(); };
    seams.project_visible = [d](double x, double y, double w, double h) {
      if (!d->builtScene()) return false;
      const svgscene::Scene* before = d->builtScene();
      return d->materializeViewWithNeighbours(x, y, w, h) || d->builtScene() != before;
    };
    seams.generation = [this] { return host.model_generation(); };
    seams.layout_generation = [this] { return host.layout_generation(); };
    seams.page_rects = [this] {
      std::vector<std::array<double, 4>> out;
      for (const auto& r : host.page_rects()) out.push_back({r.x, r.y, r.width, r.height});
      return out;
    };
    seams.page_groups = [this] {
      std::vector<std::string> out;
      for (const auto& r : host.page_rects()) out.push_back(r.id);
      return out;
    };
    seams.busy = [d] { return d->isRecordingThumbnail(); };
    seams.scene_alive = [d](svgscene::Scene* s) { return s == d->builtScene(); };
    seams.picture_landed = [] {};
    canvas.host = veloui::canvas_host_view([this] { return static_cast<veloui::DocumentHost*>(&host); });
    canvas.page_band = veloui::band_from_host(canvas.host);
    canvas.display_mode = veloui::PageCanvas::kContinuous;
    canvas.visible_area = [](double x, double y, double w, double h) { veloui::sync_page_pictures(x, y, w, h); };
    canvas.draw_page = [this](gfx::Canvas& c, int page, const gfx::Rect& r, double z, double a) {
      const bool drawn = veloui::draw_page_picture(c, page, r, z, a);
      if (drawn) from_scene.insert(page);
      return drawn;
    };
    canvas.set_viewport(0, 0, kWidth, kHeight);
    canvas.layout();
  }
  ~Window() {
    veloui::wait_page_pictures_idle();
    veloui::reset_page_pictures();
    veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
  }

  void draw_frame() {
    surface = gfx::RasterSurface::make_white(kWidth, kHeight);
    from_scene.clear();
    canvas.draw(surface->canvas(), 1, false, gfx::Rect{0, 0, float(kWidth), float(kHeight)});
  }
  // Frames until the drawing thread has nothing left for them: a picture asked and never drawn,
  // or drawn and never taken in, leaves its page white here.
  void settle() {
    for (int round = 0; round < 8; ++round) {
      draw_frame();
      veloui::finish_page_copies();
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
      if (!veloui::page_pictures_pending()) break;
    }
    draw_frame();
  }
  // After a change of the document, as the window's refresh does.
  void changed() { canvas.reset_layout(true); }

  void open_grid() {
    const int columns = std::max(2, host.grid_columns_for_width(kWidth));
    ASSERT_TRUE(host.set_grid_layout(columns));
    canvas.set_grid_mode(true, columns);
  }
  void close_grid() {
    canvas.set_grid_mode(false, 0);
    host.leave_grid_layout();
  }

  // The page's pixels inside its border, as cells.
  Blocks page_blocks(const veloui::PageCanvas::Placement& p) const {
    const int x0 = int(std::ceil(p.x0 + canvas.origin_x)) + 1, y0 = int(std::ceil(p.y0 + canvas.origin_y)) + 1;
    const int w = int(std::floor(p.x1 - p.x0)) - 2, h = int(std::floor(p.y1 - p.y0)) - 2;
    return testblocks::blocks_of(w, h, [&](int x, int y) { return gray_of(surface->rgba_at(x0 + x, y0 + y) >> 8); });
  }
};

struct Step {
  const char* name;
  std::function<bool(Host&)> run;
  bool in_grid = true;  // run inside Organize Pages, as its commands are
};

// Each shown page against the referee's pages: nearest to its own, and about as inked.
// The file is saved after the pages are drawn: a save moves the model generation, which would
// refresh what the drawing should have refreshed itself.
void expect_pages_like(Window& w, const std::string& saved, const std::string& dir, bool scene, const std::string& where) {
  const int count = w.host.page_count();
  std::vector<std::pair<int, int>> sizes;
  std::vector<Blocks> shown;
  for (int page = 0; page < count; ++page) {
    SCOPED_TRACE(where + ", page " + std::to_string(page + 1));
    if (!w.canvas.grid_mode) w.canvas.go_to_page(page);
    w.settle();
    const veloui::PageCanvas::Placement at = w.canvas.placements.at(page);
    const veloui::PageCanvas::Placement* p = at.page == page ? &at : nullptr;
    ASSERT_TRUE(p);
    // The grid's small pages come from the document's rasters, the scene made or not.
    if (w.canvas.grid_mode) {
      EXPECT_FALSE(w.from_scene.count(page)) << "drawn from the scene in the grid";
    } else if (scene) {
      EXPECT_TRUE(w.from_scene.count(page)) << "not drawn from the scene";
    }
    shown.push_back(w.page_blocks(*p));
    sizes.emplace_back(int(std::floor(p->x1 - p->x0)) - 2, int(std::floor(p->y1 - p->y0)) - 2);
  }
  ASSERT_TRUE(w.host.save_as(saved).ok);
  std::vector<Blocks> refs;
  for (int page = 0; page < count; ++page)
    refs.push_back(testblocks::referee_page(saved, page + 1, sizes[size_t(page)].first, sizes[size_t(page)].second, dir));
  for (int page = 0; page < count; ++page) {
    SCOPED_TRACE(where + ", page " + std::to_string(page + 1));
    const double own = distance(shown[size_t(page)], refs[size_t(page)]);
    for (int other = 0; other < count; ++other)
      if (other != page && distance(refs[size_t(other)], refs[size_t(page)]) > 1) {
        EXPECT_LT(own, distance(shown[size_t(page)], refs[size_t(other)])) << "looks like page " << other + 1;
      }
    EXPECT_LT(own, 12);
    EXPECT_GE(shown[size_t(page)].ink, 0.6 * refs[size_t(page)].ink);
  }
}

}  // namespace

TEST(PageOperationsDrawn, EveryPageDrawnLikeTheSavedFileAfterEachOperationItsUndoAndRedo) {
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!testshell::tool_exists("pdftoppm") || !testshell::tool_exists("qpdf") || !std::filesystem::exists(source))
    GTEST_SKIP() << "needs pdftoppm, qpdf and the corpus";
  const std::string dir = testshell::temp_dir("velo-page-ops-drawn");
  const std::string five = dir + "/five.pdf";
  ASSERT_EQ(std::system(("qpdf --empty --pages " + testshell::q(source) + " 1-5 -- " + testshell::q(five)).c_str()), 0);
  std::string extracted;
  const std::vector<Step> steps = {
      {"move the last page to the front", [](Host& h) { return h.move_pages({4}, 0); }},
      {"rotate page 2", [](Host& h) { return h.rotate_pages({1}, 90); }},
      {"insert a blank page after page 2", [](Host& h) { return h.insert_blank_page(1, 0, 0); }},
      {"delete page 3", [](Host& h) { return h.delete_pages({2}); }},
      {"duplicate pages 1 and 2", [](Host& h) { return h.duplicate_pages({0, 1}); }},
      {"extract pages 2 and 3", [&extracted](Host& h) {
         std::string err;
         return h.extract_pages({1, 2}, &extracted, &err) && !extracted.empty();
       }},
      {"crop page 1", [](Host& h) {
         veloui::DocumentHost::Margins m;
         m.top = 72;
         m.left = 54;
         m.bottom = 36;
         m.right = 90;
         return h.crop_pages({0}, m);
       }, false},
      {"a rectangle on page 1", [](Host& h) {
         double x = 0, y = 0;
         h.page_origin(0, &x, &y);
         return h.add_shape("rectangle", 0, x + 100, y + 100, x + 400, y + 300, 1, 0, 0, 4) >= 0;
       }, false},
  };
  for (const bool scene : {false, true}) {
    for (const Step& step : steps) {
      const std::string where = std::string(step.name) + (scene ? ", the scene made" : ", no scene");
      SCOPED_TRACE(where);
      Window w(five);
      w.canvas.zoom_at(50, 0, 0);
      w.settle();
      // The first press on a page makes the scene; until then pages come from their rasters.
      if (scene) {
        ASSERT_TRUE(w.host.document_for_tools()->ensureScene());
      }
      w.settle();
      int n = 0;
      const auto saved_path = [&] { return dir + "/saved" + std::to_string(n++) + ".pdf"; };
      if (step.in_grid) {
        // Organize Pages opened on pages the scene has not projected yet shows every one (from
        // their rasters: the grid asks no page into the scene).
        w.open_grid();
        expect_pages_like(w, saved_path(), dir, scene, where + ", the grid opened");
      }
      ASSERT_TRUE(step.run(w.host));
      w.changed();
      // Every page at two zooms (and every cell of the grid while it is open, the grid within the
      // view's width), against the file saved as it now stands.
      const auto check = [&](const std::string& after) {
        const std::string saved = saved_path();
        if (w.canvas.grid_mode) {
          EXPECT_LE(w.canvas.content_width, Window::kWidth + 0.5) << after;
          expect_pages_like(w, saved, dir, scene, where + ", " + after + ", in the grid");
          return;
        }
        for (const double zoom : {50.0, 130.0}) {
          w.canvas.zoom_at(zoom, 0, 0);
          expect_pages_like(w, saved, dir, scene, where + ", " + after + " at " + std::to_string(int(zoom)) + " %");
        }
      };
      check("done");
      if (step.in_grid) {
        w.close_grid();
      } else {
        // Organize Pages opened after the change shows every page too.
        w.open_grid();
        check("done, then the grid");
        w.close_grid();
      }
      w.changed();
      check("done, the grid closed");
      if (!w.host.can_undo()) continue;  // extracting leaves the document as it was
      w.host.undo();
      w.changed();
      check("undone");
      w.host.redo();
      w.changed();
      check("redone");
    }
  }
  testshell::remove_dir(dir);
}

// While a thumbnail is recorded a frame brings no page into the scene (that would wait for the
// document). After the first page was turned, which moves every page, the far page such a frame
// draws from the scene is drawn from its group where the layout puts it, as in a fresh open of
// the saved file.
TEST(PageOperationsDrawn, AFrameThatBringsNoPageInDrawsAFarPagesGroupWhereTheLayoutPutsIt) {
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "needs the corpus";
  const std::string dir = testshell::temp_dir("velo-far-page-drawn");
  constexpr int kFar = 12;
  const auto far_frame = [](Window& w) {
    veloui::scene_provider_seams().busy = [] { return true; };
    w.canvas.go_to_page(kFar);
    w.draw_frame();
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    // The far page's group as the frame left it.
    velo::Document* d = w.host.document_for_tools();
    const svgscene::Scene* scene = d->builtScene();
    const svgscene::Node* svg = scene ? pdfp::find_svg_root(scene->root) : nullptr;
    if (!svg) return std::string("no scene");
    const std::size_t k = pdfp::find_page_group(*svg, d->pagePlacements[kFar].page, kFar);
    return k == pdfp::kNoPageGroup ? std::string("no group") : svgscene::attr_value(svg->children[k], "transform");
  };
  std::string turned;
  const std::string saved = dir + "/turned.pdf";
  {
    Window w(source);
    ASSERT_TRUE(w.host.document_for_tools()->ensureScene());
    w.settle();
    ASSERT_TRUE(w.host.rotate_pages({0}, 90));
    w.changed();
    ASSERT_TRUE(w.host.document_for_tools()->writeBack->page_groups_unsettled());
    turned = far_frame(w);
    ASSERT_TRUE(w.host.save_as(saved).ok);
  }
  Window fresh(saved);
  ASSERT_TRUE(fresh.host.document_for_tools()->ensureScene());
  fresh.settle();
  EXPECT_EQ(turned, far_frame(fresh));
  testshell::remove_dir(dir);
}
