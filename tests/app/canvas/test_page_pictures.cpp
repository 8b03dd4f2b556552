// The page-picture cache over a small scene of three "pages": one of plain shapes, one with a
// linked (placed) graphic, one with advanced text. Which zoom changes record a page again, the
// generation, eviction past 32 and what the replayed picture paints.
#include <gtest/gtest.h>

#include <memory>

#include "app/canvas/page_pictures.h"
#include "platform/gfx/surface.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace {

const char* kScene =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 400" width="100" height="400">)"
    R"(<rect x="10" y="10" width="80" height="80" fill="#ff0000"/>)"
    R"(<image x="0" y="150" width="50" height="50" data-idml-link="pdfobj://999999/1"/>)"
    R"(<text x="10 20 30" y="330" font-size="20">abc</text>)"
    R"(</svg>)";

struct SceneFixture {
  std::unique_ptr<svgscene::Scene> scene;
  std::int64_t generation = 1;
  int pages = 3;
  // The process counts recordings from its start: this fixture's count is the difference.
  const std::int32_t recordings_before = veloui::page_picture_stats().recordings;
  SceneFixture() {
    scene = std::make_unique<svgscene::Scene>(svgscene::parse(kScene));
    veloui::reset_page_pictures();
    auto& seams = veloui::scene_provider_seams();
    seams = veloui::SceneProviderSeams{};
    seams.current_scene = [this] { return scene.get(); };
    seams.generation = [this] { return generation; };
    seams.page_rects = [this] {
      std::vector<std::array<double, 4>> out;
      for (int i = 0; i < pages; ++i) out.push_back({0, 150.0 * i, 100, 100});
      return out;
    };
  }
  ~SceneFixture() {
    veloui::reset_page_pictures();
    veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
  }
  std::int32_t recorded() const { return veloui::page_picture_stats().recordings - recordings_before; }
  bool draw(int page, double zoom, gfx::Canvas* into = nullptr) {
    auto surface = gfx::RasterSurface::make(200, 200);
    return veloui::draw_page_picture(into ? *into : surface->canvas(), page, gfx::Rect{0, 0, 100 * zoom, 100 * zoom},
                                     zoom, 1);
  }
};

}  // namespace

TEST(PagePictures, BucketsArePowerOfTwoSteps) {
  struct Case {
    double scale;
    int bucket;
  } cases[] = {{1, 0}, {1.5, 0}, {1.99, 0}, {2, 1}, {3.9, 1}, {4, 2}, {0.75, -1}, {0.5, -1}, {0.26, -2},
               {16, 4}, {1e9, 16}, {1e-9, -16}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(veloui::zoom_bucket(c.scale), c.bucket) << c.scale;
}

TEST(PagePictures, ZoomRecordsAgainOnlyWhatDependsOnIt) {
  SceneFixture f;
  veloui::sync_page_pictures(0, 0, 100, 400);
  ASSERT_TRUE(veloui::page_picture_stats().has_renderer);
  // Advanced text: every zoom change, but not the same zoom again (scrolling). Drawn first:
  // the renderer reports such text where it first lays it out.
  ASSERT_TRUE(f.draw(2, 1));
  EXPECT_TRUE(veloui::page_picture_entry(2)->zoom_bound);
  EXPECT_TRUE(f.draw(2, 1));
  EXPECT_EQ(f.recorded(), 1);
  EXPECT_TRUE(f.draw(2, 1.1));
  EXPECT_EQ(f.recorded(), 2);
  // Plain shapes: recorded once, replayed at every zoom.
  ASSERT_TRUE(f.draw(0, 1));
  EXPECT_TRUE(f.draw(0, 1.5));
  EXPECT_TRUE(f.draw(0, 2));
  EXPECT_TRUE(f.draw(0, 0.3));
  EXPECT_EQ(f.recorded(), 3);
  // A placed graphic is drawn for its zoom: every zoom change records it again, within its
  // bucket (100 -> 150) as across (-> 200), but scrolling at one zoom does not.
  ASSERT_TRUE(f.draw(1, 1));
  ASSERT_NE(veloui::page_picture_entry(1), nullptr);
  EXPECT_TRUE(veloui::page_picture_entry(1)->bucket_bound);
  EXPECT_TRUE(f.draw(1, 1));
  EXPECT_EQ(f.recorded(), 4);
  EXPECT_TRUE(f.draw(1, 1.5));
  EXPECT_EQ(f.recorded(), 5);
  EXPECT_TRUE(f.draw(1, 2));
  EXPECT_EQ(f.recorded(), 6);
  // A model generation change records every page again when next drawn.
  f.generation = 2;
  EXPECT_TRUE(f.draw(0, 1));
  EXPECT_TRUE(f.draw(0, 1));
  EXPECT_EQ(f.recorded(), 7);
}

TEST(PagePictures, ThePictureDrawsThePageWhereItIsAsked) {
  SceneFixture f;
  veloui::sync_page_pictures(0, 0, 100, 400);
  auto surface = gfx::RasterSurface::make_white(200, 200);
  ASSERT_TRUE(veloui::draw_page_picture(surface->canvas(), 0, gfx::Rect{20, 20, 170, 170}, 1.5, 1));
  // The page's rectangle (10..90 points) lands at 20 + 1.5 * 10 = 35 .. 20 + 1.5 * 90 = 155.
  const std::uint32_t inside = surface->rgba_at(100, 100), outside = surface->rgba_at(30, 30);
  EXPECT_EQ(inside >> 24, 0xFFu);           // red in the top byte (R, G, B, A order)
  EXPECT_EQ((inside >> 16) & 0xFF, 0u);
  EXPECT_EQ((outside >> 16) & 0xFF, 0xFFu);  // still white
  EXPECT_EQ((surface->rgba_at(160, 100) >> 16) & 0xFF, 0xFFu);
  // Refusals: out of range, no zoom, an empty rectangle.
  EXPECT_FALSE(veloui::draw_page_picture(surface->canvas(), 3, gfx::Rect{0, 0, 10, 10}, 1, 1));
  EXPECT_FALSE(veloui::draw_page_picture(surface->canvas(), -1, gfx::Rect{0, 0, 10, 10}, 1, 1));
  EXPECT_FALSE(veloui::draw_page_picture(surface->canvas(), 0, gfx::Rect{0, 0, 10, 10}, 0, 1));
}

TEST(PagePictures, AtMostThirtyTwoStayAndTheOldestGoes) {
  SceneFixture f;
  f.pages = 40;
  veloui::sync_page_pictures(0, 0, 100, 6000);
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(f.draw(i, 1)) << i;
  EXPECT_EQ(veloui::page_picture_stats().pictures, 32u);
  EXPECT_EQ(veloui::page_picture_entry(0), nullptr);  // drawn longest ago
  ASSERT_NE(veloui::page_picture_entry(1), nullptr);
  EXPECT_TRUE(f.draw(1, 1));  // now page 2 is the oldest
  EXPECT_TRUE(f.draw(34, 1));
  EXPECT_EQ(veloui::page_picture_entry(2), nullptr);
  EXPECT_NE(veloui::page_picture_entry(1), nullptr);
}

TEST(PagePictures, SceneChangesReplaceTheRendererAndAGoneSceneResets) {
  SceneFixture f;
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_EQ(f.scene->observers.size(), 1u);
  ASSERT_TRUE(f.draw(0, 1));
  // The projection reports a change: a new renderer, the old one off the observer list.
  veloui::scene_provider_seams().project_visible = [](double, double, double, double) { return true; };
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_EQ(f.scene->observers.size(), 1u);
  EXPECT_EQ(veloui::page_picture_stats().pictures, 0u);
  // While the thumbnail worker records, no projection is asked for and a retry is armed.
  int retries = 0, projections = 0;
  veloui::scene_provider_seams().busy = [] { return true; };
  veloui::scene_provider_seams().retry_later = [&] { ++retries; };
  veloui::scene_provider_seams().project_visible = [&](double, double, double, double) { return ++projections, true; };
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(projections, 0);
  // The document closed: renderer and pictures go.
  veloui::scene_provider_seams().busy = nullptr;
  veloui::scene_provider_seams().current_scene = [] { return static_cast<svgscene::Scene*>(nullptr); };
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_FALSE(veloui::page_picture_stats().has_renderer);
}
