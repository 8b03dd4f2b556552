// The page-picture cache over a small scene of three "pages": one of plain shapes, one with a
// linked (placed) graphic, one with advanced text. Which zoom changes record a page again, the
// generation, eviction past 32 and what the replayed picture paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/canvas/page_pictures.h"
#include "tests/app/canvas/draw_gate.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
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
    // Landings an earlier test of this process left queued land now, on no seam: a test run after
    // it in one process then counts its own alone.
    veloui::main_thread_queue().drain();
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

namespace {

// Every pixel of a page drawn through the cache at 150 %, onto white.
std::vector<std::uint32_t> page_pixels(int page, bool* drawn) {
  auto surface = gfx::RasterSurface::make_white(150, 150);
  *drawn = veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, 150, 150}, 1.5, 1);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 150; ++x) out.push_back(surface->rgba_at(x, y));
  return out;
}

using canvastest::DrawGate;

}  // namespace

// In the window, a page is recorded on the drawing thread: the frame that asks shows nothing of
// the scene (its caller draws the raster), the landing asks for a repaint, and the picture then
// shown paints exactly what one recorded on the asking thread paints.
TEST(PagePictures, APictureDrawnAsideEqualsOneDrawnHere) {
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    std::vector<std::uint32_t> here;
    {
      SceneFixture f;
      veloui::sync_page_pictures(0, 0, 100, 400);
      bool drawn = false;
      here = page_pixels(page, &drawn);
      ASSERT_TRUE(drawn);
      ASSERT_EQ(f.recorded(), 1);
    }
    SceneFixture f;
    int repaints = 0;
    veloui::scene_provider_seams().picture_landed = [&repaints] { ++repaints; };
    std::thread::id drawn_on;
    veloui::set_page_picture_draw_hook([&drawn_on] { drawn_on = std::this_thread::get_id(); });
    veloui::sync_page_pictures(0, 0, 100, 400);
    const std::int32_t aside_before = veloui::page_picture_stats().recordings_aside;
    bool drawn = true;
    page_pixels(page, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(f.recorded(), 0);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::set_page_picture_draw_hook(nullptr);
    EXPECT_NE(drawn_on, std::thread::id());
    EXPECT_NE(drawn_on, std::this_thread::get_id());
    veloui::main_thread_queue().drain();
    EXPECT_EQ(repaints, 1);
    const std::vector<std::uint32_t> aside = page_pixels(page, &drawn);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(f.recorded(), 1);
    EXPECT_EQ(veloui::page_picture_stats().recordings_aside - aside_before, 1);
    EXPECT_TRUE(aside == here) << "the picture drawn aside paints other pixels";
    // Drawn again at the same zoom: the picture is kept, nothing more is asked.
    page_pixels(page, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(veloui::page_pictures_pending());
  }
}

// A picture drawn from the scene as it was is not shown once the scene changed: the page shows
// nothing of it and is drawn again from the new scene. Letting the document go while a draw is
// under way waits for nothing and takes nothing of it.
TEST(PagePictures, APictureOfAnEarlierSceneIsDroppedAndAResetWaitsForNoDraw) {
  SceneFixture f;
  veloui::scene_provider_seams().picture_landed = [] {};
  DrawGate gate;
  veloui::sync_page_pictures(0, 0, 100, 400);
  bool drawn = true;
  page_pixels(0, &drawn);
  EXPECT_FALSE(drawn);
  veloui::finish_page_copies();
  gate.wait_entered(1);
  // The rectangle turns blue while its red picture is being drawn.
  const std::uint64_t rect = f.scene->root.children.at(0).children.at(0).id;
  svgscene::SceneTransaction tx = f.scene->begin_change("blue");
  tx.set_attr(rect, "fill", "#0000ff");
  f.scene->commit_change(tx);
  f.generation = 2;
  gate.allow(1);
  veloui::wait_page_pictures_idle();
  const std::vector<std::uint32_t> first = page_pixels(0, &drawn);
  EXPECT_FALSE(drawn) << "the red picture of the earlier scene was shown";
  EXPECT_EQ(veloui::page_picture_entry(0), nullptr);
  veloui::finish_page_copies();
  gate.wait_entered(2);
  gate.allow(2);
  veloui::wait_page_pictures_idle();
  const std::vector<std::uint32_t> second = page_pixels(0, &drawn);
  ASSERT_TRUE(drawn);
  const std::uint32_t middle = second[75 * 150 + 75];
  EXPECT_EQ(middle >> 8, 0x0000FFu) << std::hex << middle;  // blue (R, G, B, A order)
  EXPECT_EQ(f.recorded(), 1);
  // A third state drawn and held; the document goes meanwhile.
  f.generation = 3;
  page_pixels(0, &drawn);
  EXPECT_TRUE(drawn);  // the blue picture stays up until the new one lands
  veloui::finish_page_copies();
  gate.wait_entered(3);
  veloui::reset_page_pictures();
  veloui::scene_provider_seams().current_scene = [] { return static_cast<svgscene::Scene*>(nullptr); };
  gate.allow(3);
  veloui::wait_page_pictures_idle();
  page_pixels(0, &drawn);
  EXPECT_FALSE(drawn);
  EXPECT_EQ(veloui::page_picture_stats().pictures, 0u);
  EXPECT_EQ(f.recorded(), 1);
}

// A large page is copied for the drawing thread a slice at a time, between which the user may
// edit it: a copy the scene moved under is dropped and made again from the scene as it now is,
// never finished from where it was (the square removed after its copy would still be drawn).
TEST(PagePictures, ACopyTheSceneMovedUnderIsMadeAgain) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)";
  for (int i = 0; i < 400; ++i)
    svg += "<rect x=\"" + std::to_string(5 * (i % 20)) + "\" y=\"" + std::to_string(5 * (i / 20)) +
           "\" width=\"5\" height=\"5\" fill=\"#ff0000\"/>";
  svg += "</svg>";
  SceneFixture f;
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
  f.pages = 1;
  veloui::scene_provider_seams().picture_landed = [] {};
  veloui::set_page_copy_slice(0);
  veloui::sync_page_pictures(0, 0, 100, 100);
  bool drawn = true;
  page_pixels(0, &drawn);
  EXPECT_FALSE(drawn);
  ASSERT_TRUE(veloui::page_pictures_pending());
  ASSERT_TRUE(veloui::copy_page_slice()) << "the copy took one slice";
  // The first square, copied already, goes.
  const std::uint64_t first = f.scene->root.children.at(0).children.at(0).id;
  svgscene::SceneTransaction tx = f.scene->begin_change("remove");
  tx.remove_node(first);
  f.scene->commit_change(tx);
  EXPECT_FALSE(veloui::copy_page_slice());
  veloui::wait_page_pictures_idle();
  page_pixels(0, &drawn);
  EXPECT_FALSE(drawn) << "a picture was drawn from the broken copy";
  veloui::finish_page_copies();
  veloui::wait_page_pictures_idle();
  const std::vector<std::uint32_t> pixels = page_pixels(0, &drawn);
  veloui::set_page_copy_slice(4000);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(pixels[3 * 150 + 3] >> 8, 0xFFFFFFu) << "the removed square is drawn";
  EXPECT_EQ(pixels[10 * 150 + 10] >> 8, 0xFF0000u);
  EXPECT_EQ(pixels[140 * 150 + 140] >> 8, 0xFF0000u);
  EXPECT_EQ(f.recorded(), 1);
}

// The document may replace its scene between two slices of a copy (leaving Organize Pages lays
// the pages out into a new one) before any frame tells the cache: the copy's next slice reads
// nothing more of the scene it began on, no picture of it is drawn, and the next frame draws the
// page from the scene now current.
// A page of a few nodes each holding a long path: a slice whose share is spent stops after the
// first big node it copied, not eight nodes on (the clock read only by the nodes' count let one
// slice copy megabytes), and the copy made that way paints what one copied at once paints.
TEST(PagePictures, ASliceEndsAfterABigNode) {
  constexpr int kBig = 12;
  constexpr std::size_t kPadding = 25000;  // "l0 0" each: ~100 KB a path
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)";
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
  std::string padding;
  for (std::size_t i = 0; i < kPadding; ++i) padding += "l0 0";
  for (int i = 0; i < kBig; ++i)
    svg += "<path d=\"M" + std::to_string(25 * (i % 4)) + " " + std::to_string(30 * (i / 4)) + "h20v20h-20z" +
           padding + "\" fill=\"" + colours[i % 3] + "\"/>";
  svg += "</svg>";
  struct Case {
    int slice;  // microseconds
    const char* what;
  } cases[] = {{0, "sliced"}, {60 * 1000 * 1000, "at once"}};
  std::vector<std::vector<std::uint32_t>> painted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneFixture f;
    f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
    f.pages = 1;
    veloui::scene_provider_seams().picture_landed = [] {};
    veloui::set_page_copy_slice(c.slice);
    veloui::sync_page_pictures(0, 0, 100, 100);
    bool drawn = true;
    page_pixels(0, &drawn);
    // A share of nothing: each slice copies up to the first clock reading.
    int slices = 0;
    while (veloui::copy_page_slice()) ++slices;
    veloui::wait_page_pictures_idle();
    painted.push_back(page_pixels(0, &drawn));
    veloui::set_page_copy_slice(4000);
    ASSERT_TRUE(drawn);
    if (c.slice == 0) {
      EXPECT_GE(slices, kBig - 1) << "a slice copied more than one big node";
    }
  }
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_TRUE(painted[0] == painted[1]) << "the sliced copy paints another page";
  EXPECT_EQ(painted[0][10 * 150 + 10] >> 8, 0xFF0000u);
  EXPECT_EQ(painted[0][10 * 150 + 50] >> 8, 0x00FF00u);
  EXPECT_EQ(painted[0][100 * 150 + 130] >> 8, 0x0000FFu);
}

TEST(PagePictures, ACopyWhoseSceneWasReplacedIsDropped) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)";
  for (int i = 0; i < 400; ++i)
    svg += "<rect x=\"" + std::to_string(5 * (i % 20)) + "\" y=\"" + std::to_string(5 * (i / 20)) +
           "\" width=\"5\" height=\"5\" fill=\"#ff0000\"/>";
  svg += "</svg>";
  SceneFixture f;
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
  f.pages = 1;
  veloui::scene_provider_seams().picture_landed = [] {};
  veloui::set_page_copy_slice(0);
  veloui::sync_page_pictures(0, 0, 100, 100);
  bool drawn = true;
  page_pixels(0, &drawn);
  ASSERT_TRUE(veloui::copy_page_slice()) << "the copy took one slice";
  // Replaced, the old scene kept alive here so that reading it is no crash but a wrong page.
  std::unique_ptr<svgscene::Scene> old = std::move(f.scene);
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)"
      R"(<rect x="0" y="0" width="100" height="100" fill="#0000ff"/></svg>)"));
  const std::int32_t aside_before = veloui::page_picture_stats().recordings_aside;
  EXPECT_FALSE(veloui::copy_page_slice());
  veloui::wait_page_pictures_idle();
  veloui::main_thread_queue().drain();
  EXPECT_EQ(veloui::page_picture_stats().recordings_aside, aside_before) << "a picture of the replaced scene was drawn";
  veloui::sync_page_pictures(0, 0, 100, 100);
  page_pixels(0, &drawn);
  veloui::finish_page_copies();
  veloui::wait_page_pictures_idle();
  const std::vector<std::uint32_t> pixels = page_pixels(0, &drawn);
  veloui::set_page_copy_slice(4000);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(pixels[75 * 150 + 75] >> 8, 0x0000FFu) << "not the scene now current";
}

namespace {

// A frame of 200 x 200 pixels showing the page at `zoom` with its top-left corner at (x, y).
struct View {
  int page;
  double zoom, x, y;
  // Pixels that may differ by more than one level: the edges of outlines far larger than the
  // frame, which Cairo cuts to the surface drawn on before it fills them.
  int stray = 0;
};

// Pixels of two frames that differ by more than one level in a channel.
int strays(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int n = a.size() == b.size() ? 0 : int(a.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 1) {
        ++n;
        break;
      }
  return n;
}

std::vector<std::uint32_t> view_pixels(const View& v, bool* drawn) {
  auto surface = gfx::RasterSurface::make_white(200, 200);
  *drawn = veloui::draw_page_picture(surface->canvas(), v.page,
                                     gfx::Rect{v.x, v.y, v.x + 100 * v.zoom, v.y + 100 * v.zoom}, v.zoom, 1);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) out.push_back(surface->rgba_at(x, y));
  return out;
}

// The largest difference of one channel between two frames.
int worst_channel(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int worst = a.size() == b.size() ? 0 : 255;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
  return worst;
}

// What the page's picture, recorded and replayed on this thread, paints in the view.
std::vector<std::uint32_t> replayed_here(const View& v) {
  SceneFixture f;
  veloui::sync_page_pictures(0, 0, 100, 400);
  bool drawn = false;
  std::vector<std::uint32_t> out = view_pixels(v, &drawn);
  EXPECT_TRUE(drawn);
  return out;
}

// Draws frames of the view until nothing is asked of the drawing thread any more.
std::vector<std::uint32_t> settled(const View& v, bool* drawn) {
  for (int round = 0; round < 4; ++round) {
    view_pixels(v, drawn);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  return view_pixels(v, drawn);
}

}  // namespace

// In the window, the frame only puts rasters on the screen: the drawing thread draws the page's
// picture into pixels at the zoom shown, whole or, at a zoom too large for the whole page, the
// part in view with a margin; those pixels equal, within one level, what replaying the picture
// into the frame paints, at fractions of a pixel and scrolled, and no picture is replayed here.
TEST(PagePictures, ARasterDrawnAsideEqualsThePictureReplayedHere) {
  const View views[] = {
      {0, 1.5, 0, 0},           // whole
      {0, 1.25, 3.5, 0.25},     // whole, the corner inside a pixel
      {2, 2, -7.5, -20.5},      // advanced text, whole
      {0, 30, -200.5, -200.25}, // too large for a whole page: a part, the rectangle's corner
      {2, 30, -250, -600, 400}, // a part of a letter 600 pixels high
      {1, 1, 0, 0},             // a placed graphic (missing: nothing of it drawn)
  };
  for (const View& v : views) {
    SCOPED_TRACE(testing::Message() << "page " << v.page << " at " << v.zoom << " from " << v.x << "," << v.y);
    const std::vector<std::uint32_t> here = replayed_here(v);
    SceneFixture f;
    veloui::scene_provider_seams().picture_landed = [] {};
    veloui::sync_page_pictures(0, 0, 100, 400);
    const veloui::PagePictureStats before = veloui::page_picture_stats();
    bool drawn = false;
    const std::vector<std::uint32_t> aside = settled(v, &drawn);
    ASSERT_TRUE(drawn);
    const veloui::PagePictureStats after = veloui::page_picture_stats();
    EXPECT_EQ(after.replays, before.replays) << "a picture was replayed into the frame";
    EXPECT_GE(after.rasters_aside - before.rasters_aside, 1);
    EXPECT_LE(strays(aside, here), v.stray);
    if (v.stray == 0) {
      EXPECT_LE(worst_channel(aside, here), 1);
    }
    const veloui::PageCacheEntry* entry = veloui::page_picture_entry(v.page);
    ASSERT_NE(entry, nullptr);
    const bool large = 100 * v.zoom * 100 * v.zoom > 8.0 * 1024 * 1024;
    EXPECT_EQ(entry->part.image != nullptr, large);
    ASSERT_TRUE(entry->full.image);
    if (large) {
      // The part is bounded by the view and its margin, the whole page beneath it by its budget.
      EXPECT_LE(double(entry->part.area.width()) * entry->part.area.height(), 12.0 * 1024 * 1024);
      EXPECT_LE(double(entry->full.image->width()) * entry->full.image->height(), 4.0 * 1024 * 1024 + 1e5);
    }
    // Drawn again as it stands: nothing more is asked.
    view_pixels(v, &drawn);
    EXPECT_FALSE(veloui::page_pictures_pending());
  }
}

// A zoom shows the last raster scaled at once while the new one is drawn from the same picture;
// a raster asked for a zoom left meanwhile never lands, the last one asked does, and letting the
// document go while a raster is held waits for nothing and takes nothing of it.
TEST(PagePictures, AStaleRasterIsDroppedAndAResetDuringAHeldRasterReturnsAtOnce) {
  const View first{0, 1, 0, 0}, left{0, 1.5, 0, 0}, shown{0, 1.25, 0, 0};
  const std::vector<std::uint32_t> here = replayed_here(shown);
  SceneFixture f;
  // Plain shapes alone: one picture for every zoom, so only rasters are drawn again.
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">)"
      R"(<rect x="10" y="10" width="80" height="80" fill="#ff0000"/></svg>)"));
  f.pages = 1;
  veloui::scene_provider_seams().picture_landed = [] {};
  veloui::sync_page_pictures(0, 0, 100, 400);
  bool drawn = false;
  settled(first, &drawn);
  ASSERT_TRUE(drawn);
  const std::int32_t rasters = veloui::page_picture_stats().rasters_aside;
  DrawGate gate;
  view_pixels(left, &drawn);
  EXPECT_TRUE(drawn) << "the last raster, scaled, stands in";
  gate.wait_entered(1);
  // The zoom moves on while the raster for 150 % is held.
  const std::vector<std::uint32_t> standing = view_pixels(shown, &drawn);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(standing[60 * 200 + 60] >> 8, 0xFF0000u) << "the stand-in shows the page";
  gate.allow(2);
  veloui::wait_page_pictures_idle();
  veloui::main_thread_queue().drain();
  const std::vector<std::uint32_t> landed = view_pixels(shown, &drawn);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(f.recorded(), 1) << "the picture was recorded again for a zoom";
  EXPECT_EQ(veloui::page_picture_stats().rasters_aside - rasters, 1) << "the raster for 150 % was taken in";
  ASSERT_NE(veloui::page_picture_entry(0), nullptr);
  EXPECT_EQ(veloui::page_picture_entry(0)->full.scale, 1.25);
  EXPECT_LE(worst_channel(landed, here), 1);
  // A raster for 200 % held; the document goes meanwhile.
  view_pixels(View{0, 2, 0, 0}, &drawn);
  gate.wait_entered(3);
  veloui::reset_page_pictures();
  veloui::scene_provider_seams().current_scene = [] { return static_cast<svgscene::Scene*>(nullptr); };
  gate.allow(3);
  veloui::wait_page_pictures_idle();
  veloui::main_thread_queue().drain();
  view_pixels(View{0, 2, 0, 0}, &drawn);
  EXPECT_FALSE(drawn);
  EXPECT_EQ(veloui::page_picture_stats().pictures, 0u);
  EXPECT_EQ(veloui::page_picture_stats().rasters_aside - rasters, 1);
}

// Turning to a page not yet projected puts the document's pages in a new scene: the pages shown
// keep their pictures' rasters on the screen until their new pictures land, instead of falling
// back to their own rasters meanwhile.
TEST(PagePictures, AProjectionIntoANewSceneKeepsThePagesShownUntilTheirNewPicturesLand) {
  const View v{0, 1.5, 0, 0};
  SceneFixture f;
  veloui::scene_provider_seams().picture_landed = [] {};
  veloui::sync_page_pictures(0, 0, 100, 400);
  bool drawn = false;
  const std::vector<std::uint32_t> before = settled(v, &drawn);
  ASSERT_TRUE(drawn);
  const std::int32_t recorded = f.recorded();
  std::unique_ptr<svgscene::Scene> old = std::move(f.scene);
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(kScene));
  bool projected = true;
  veloui::scene_provider_seams().project_visible = [&projected](double, double, double, double) {
    return std::exchange(projected, false);
  };
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_FALSE(projected);
  const std::vector<std::uint32_t> meanwhile = view_pixels(v, &drawn);
  EXPECT_TRUE(drawn) << "the page fell back to its own raster";
  EXPECT_TRUE(meanwhile == before);
  EXPECT_TRUE(veloui::page_pictures_pending()) << "no new picture was asked of the new scene";
  const std::vector<std::uint32_t> after = settled(v, &drawn);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(f.recorded() - recorded, 1);
  EXPECT_TRUE(after == before);
}

// Pages shown one after another, a frame each, on a small screen: the rasters kept beyond the
// pages of the last two frames fit a couple of screens' worth of its pixels, the page shown keeps
// its own, and a page scrolled back to is drawn again from its picture.
TEST(PagePictures, RastersKeptFollowTheScreenWhilePagesAreShownOneAfterAnother) {
  SceneFixture f;
  f.pages = 12;
  veloui::scene_provider_seams().picture_landed = [] {};
  constexpr int kSide = 200;  // the screen, in device pixels
  const double screen_bytes = 4.0 * kSide * kSide;
  const auto bytes_of = [](const veloui::PageRaster& r) {
    return r.image ? 4.0 * double(r.area.width()) * double(r.area.height()) : 0.0;
  };
  const auto frame = [&](int page, bool* drawn) {
    veloui::sync_page_pictures(0, 0, 100, 2000);
    auto surface = gfx::RasterSurface::make_white(kSide, kSide);
    *drawn = veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, 150, 150}, 1.5, 1);
  };
  for (int page = 0; page < f.pages; ++page) {
    SCOPED_TRACE(page);
    bool drawn = false;
    for (int round = 0; round < 4; ++round) {
      frame(page, &drawn);
      veloui::finish_page_copies();
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
    }
    frame(page, &drawn);
    ASSERT_TRUE(drawn);
    const veloui::PageCacheEntry* shown = veloui::page_picture_entry(page);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->full.image) << "the page shown lost its raster";
    double beyond = 0;
    int with_rasters = 0;
    for (int p = 0; p < f.pages; ++p) {
      const veloui::PageCacheEntry* e = veloui::page_picture_entry(p);
      if (!e || !(e->full.image || e->part.image)) continue;
      ++with_rasters;
      if (p < page - 1) beyond += bytes_of(e->full) + bytes_of(e->part);
    }
    EXPECT_LE(beyond, 2 * screen_bytes);
    EXPECT_GE(with_rasters, std::min(page + 1, 2));
  }
  // The document's own page rasters, which hold the same pages' pixels, keep two screens' worth
  // beyond their newest few.
  EXPECT_EQ(velo::page_image_budget(), std::size_t(2 * screen_bytes));
  // The first page's raster went long ago: shown again, it is drawn again from its picture.
  const veloui::PageCacheEntry* first = veloui::page_picture_entry(0);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->full.image);
  ASSERT_TRUE(first->picture);
  const std::int32_t rasters = veloui::page_picture_stats().rasters_aside;
  bool drawn = false;
  for (int round = 0; round < 4; ++round) {
    frame(0, &drawn);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  frame(0, &drawn);
  EXPECT_TRUE(drawn);
  EXPECT_GT(veloui::page_picture_stats().rasters_aside, rasters);
  EXPECT_TRUE(veloui::page_picture_entry(0)->full.image);
}

// A long document puts its late pages millions of points down the layout: such a page is drawn
// as a page near the top is, here and aside (a recording in layout units held nothing that far).
TEST(PagePictures, APageFarDownALongDocumentIsDrawnAsOneNearTheTop) {
  for (const double top : {150.0, 16.0e6, 40.0e6}) {
    SCOPED_TRACE(top);
    for (const bool aside : {false, true}) {
      SCOPED_TRACE(aside ? "aside" : "here");
      const std::string text = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)") +
                               R"(<rect x="10" y=")" + std::to_string(top + 10) +
                               R"(" width="80" height="80" fill="#ff0000"/></svg>)";
      auto scene = std::make_unique<svgscene::Scene>(svgscene::parse(text));
      veloui::reset_page_pictures();
      auto& seams = veloui::scene_provider_seams();
      seams = veloui::SceneProviderSeams{};
      seams.current_scene = [&scene] { return scene.get(); };
      seams.generation = [] { return std::int64_t{1}; };
      seams.page_rects = [top] { return std::vector<std::array<double, 4>>{{0, top, 100, 100}}; };
      if (aside) seams.picture_landed = [] {};
      veloui::sync_page_pictures(0, top, 100, 100);
      bool drawn = false;
      auto surface = gfx::RasterSurface::make_white(150, 150);
      for (int round = 0; round < 4 && aside; ++round) {
        veloui::draw_page_picture(surface->canvas(), 0, gfx::Rect{0, 0, 150, 150}, 1.5, 1);
        veloui::finish_page_copies();
        veloui::wait_page_pictures_idle();
        veloui::main_thread_queue().drain();
      }
      surface = gfx::RasterSurface::make_white(150, 150);
      drawn = veloui::draw_page_picture(surface->canvas(), 0, gfx::Rect{0, 0, 150, 150}, 1.5, 1);
      ASSERT_TRUE(drawn);
      // The rectangle (10..90 points) lands at 15 .. 135 pixels; its corner stays white.
      EXPECT_EQ(surface->rgba_at(75, 75), 0xFF0000FFu);
      EXPECT_EQ(surface->rgba_at(20, 20), 0xFF0000FFu);
      EXPECT_EQ(surface->rgba_at(5, 5), 0xFFFFFFFFu);
      EXPECT_EQ(surface->rgba_at(140, 140), 0xFFFFFFFFu);
      veloui::reset_page_pictures();
      seams = veloui::SceneProviderSeams{};
    }
  }
}

namespace {

// The copies of the scene kept for the drawing thread (each with its renderer's layouts) follow
// what the frames show: a page a frame keeps a few, a frame of six pages keeps its six.
TEST(PagePictures, CopiesOfTheSceneKeptFollowThePagesTheFramesShow) {
  // Copied within the frame that asks, or a slice a turn (a busy machine) so that a frame's copies
  // are all still under way when it ends: either way the copies kept follow the frames.
  for (const int slice : {4000, 0}) {
    SCOPED_TRACE(slice);
    SceneFixture f;
    f.pages = 12;
    veloui::scene_provider_seams().picture_landed = [] {};
    veloui::set_page_copy_slice(slice);
    const auto settle_frames = [&](const std::vector<int>& shown, double zoom) {
      for (int round = 0; round < 4; ++round) {
        veloui::sync_page_pictures(0, 0, 100, 2000);
        auto surface = gfx::RasterSurface::make_white(200, 200);
        for (const int page : shown)
          veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, 100 * zoom, 100 * zoom}, zoom, 1);
        veloui::finish_page_copies();
        veloui::wait_page_pictures_idle();
        veloui::main_thread_queue().drain();
      }
    };
    for (int page = 0; page < f.pages; ++page) {
      SCOPED_TRACE(page);
      settle_frames({page}, 1);
      ASSERT_TRUE(veloui::page_picture_entry(page) && veloui::page_picture_entry(page)->picture);
      EXPECT_GE(veloui::page_picture_stats().snapshots, 1u);
      EXPECT_LE(veloui::page_picture_stats().snapshots, 3u);
    }
    // Six pages a frame, at a zoom their text is laid out for again: each is copied and drawn
    // anew, and all six copies stay for the next change.
    const std::vector<int> six{2, 3, 4, 5, 6, 7};
    const std::int32_t recorded = f.recorded();
    settle_frames(six, 1.5);
    EXPECT_EQ(f.recorded() - recorded, 6);
    EXPECT_GE(veloui::page_picture_stats().snapshots, 6u);
    EXPECT_LE(veloui::page_picture_stats().snapshots, 7u);
    for (const int page : six) EXPECT_TRUE(veloui::page_picture_entry(page)->picture) << page;
    // Back to a page a frame: the copies fall back to a few.
    for (int page = 8; page < 12; ++page) settle_frames({page}, 1.5);
    EXPECT_LE(veloui::page_picture_stats().snapshots, 3u);
    veloui::set_page_copy_slice(4000);
  }
}

// What a newly attached scene's first copies and drawings freed is handed back to the system
// once its pictures have landed and nothing more is asked: once for that scene, not at each
// later frame or zoom, and again for another scene.
TEST(PagePictures, ANewScenesSettledPicturesHandTheHeapsBackOnce) {
  SceneFixture f;
  veloui::scene_provider_seams().picture_landed = [] {};
  const auto trims = [] { return veloui::page_picture_stats().heap_trims; };
  const std::int32_t before = trims();
  const auto settle = [&](double zoom) {
    for (int round = 0; round < 3; ++round) {
      veloui::sync_page_pictures(0, 0, 100, 400);
      auto surface = gfx::RasterSurface::make_white(200, 200);
      for (int page = 0; page < 3; ++page)
        veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, 100 * zoom, 100 * zoom}, zoom, 1);
      veloui::finish_page_copies();
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
    }
  };
  // Asked, nothing landed yet: nothing handed back.
  veloui::sync_page_pictures(0, 0, 100, 400);
  EXPECT_EQ(trims() - before, 0);
  settle(1);
  ASSERT_TRUE(veloui::page_picture_entry(0) && veloui::page_picture_entry(0)->picture);
  EXPECT_EQ(trims() - before, 1);
  // The text's page drawn again for another zoom: the same scene, nothing more.
  settle(1.5);
  EXPECT_EQ(trims() - before, 1);
  // Another scene (the first kept alive, so the second is not made where it was).
  std::unique_ptr<svgscene::Scene> first = std::move(f.scene);
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(kScene));
  settle(1);
  EXPECT_EQ(trims() - before, 2);
  veloui::reset_page_pictures();
}

}  // namespace

// A projected document's scene: each page a group of its own beside the others, white space
// between, clip definitions the pages share. A page copied for the drawing thread keeps its own
// group and the shared definitions, in one slice or a slice a turn, and draws as here. With the
// groups in the pages' order it reads the key of its own group alone, however many there are;
// with the pages moved (page i shows the last but i's group), it finds its own all the same.
TEST(PagePictures, APagesCopyKeepsItsGroupAndTheSharedDefinitions) {
  struct Case {
    int pages;
    bool moved;
  };
  // Six pages, and enough that the look for the page's group among the scene's children takes
  // several slices of its own.
  for (const Case c : {Case{6, false}, Case{700, false}, Case{6, true}, Case{700, true}}) {
    const int pages = c.pages;
    // The group (and the place in the layout) of the page shown at i.
    const auto group_of = [c](int i) { return c.moved ? c.pages - 1 - i : i; };
    const std::string height = std::to_string(150 * pages);
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 )" + height + R"(" width="100" height=")" +
                       height + "\">\n<defs><clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"100\" height=\"" + height +
                       "\"/></clipPath></defs>\n";
    const char* const colours[6] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff"};
    for (int page = 0; page < pages; ++page)
      text += "<g class=\"lumo-pdf-page\" data-pdf-page=\"p" + std::to_string(page) + "\" clip-path=\"url(#c)\">" +
              "<rect x=\"10\" y=\"" + std::to_string(150 * page + 10) + "\" width=\"80\" height=\"80\" fill=\"" +
              colours[page % 6] + "\"/></g>\n  ";
    text += "</svg>";
    const std::vector<int> shown = pages == 6 ? std::vector<int>{0, 1, 2, 3, 4, 5} : std::vector<int>{0, 351, pages - 1};
    for (const int slice : {4000, 0}) {
      for (const int page : shown) {
        SCOPED_TRACE(std::to_string(pages) + (c.moved ? " pages moved, " : " pages, ") + std::to_string(slice) +
                     " us, page " + std::to_string(page));
        const auto start = [&text, pages, group_of](std::unique_ptr<svgscene::Scene>& scene) {
          scene = std::make_unique<svgscene::Scene>(svgscene::parse(text));
          veloui::reset_page_pictures();
          auto& seams = veloui::scene_provider_seams();
          seams = veloui::SceneProviderSeams{};
          seams.current_scene = [&scene] { return scene.get(); };
          seams.generation = [] { return std::int64_t{1}; };
          seams.page_rects = [pages, group_of] {
            std::vector<std::array<double, 4>> out;
            for (int i = 0; i < pages; ++i) out.push_back({0, 150.0 * group_of(i), 100, 100});
            return out;
          };
          seams.page_groups = [pages, group_of] {
            std::vector<std::string> out;
            for (int i = 0; i < pages; ++i) out.push_back("p" + std::to_string(group_of(i)));
            return out;
          };
        };
        std::unique_ptr<svgscene::Scene> scene;
        start(scene);
        veloui::sync_page_pictures(0, 0, 100, 150.0 * pages);
        bool drawn = false;
        const std::vector<std::uint32_t> here = page_pixels(page, &drawn);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(here[75 * 150 + 75] >> 8, std::uint32_t(std::stoul(colours[group_of(page) % 6] + 1, nullptr, 16)));
        start(scene);
        const std::size_t keys_before = veloui::page_picture_stats().group_keys_read;
        veloui::scene_provider_seams().picture_landed = [] {};
        veloui::set_page_copy_slice(slice);
        veloui::sync_page_pictures(0, 0, 100, 150.0 * pages);
        page_pixels(page, &drawn);
        // A slice a turn: the long scene's copy is made over several.
        int slices = 0;
        while (veloui::copy_page_slice() && slices < 100000) ++slices;
        if (slice == 0 && pages > 6) {
          EXPECT_GE(slices, 2);
        }
        for (int round = 0; round < 4; ++round) {
          page_pixels(page, &drawn);
          veloui::finish_page_copies();
          veloui::wait_page_pictures_idle();
          veloui::main_thread_queue().drain();
        }
        const std::vector<std::uint32_t> aside = page_pixels(page, &drawn);
        veloui::set_page_copy_slice(4000);
        const std::size_t keys_read = veloui::page_picture_stats().group_keys_read - keys_before;
        if (!c.moved || group_of(page) == page) {
          EXPECT_EQ(keys_read, 1u);
        } else {
          EXPECT_GE(keys_read, 2u);
        }
        ASSERT_TRUE(drawn);
        EXPECT_GE(veloui::page_picture_stats().recordings_aside, 1);
        EXPECT_TRUE(aside == here) << "the copy drawn aside paints other pixels";
        veloui::reset_page_pictures();
        veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
      }
    }
  }
}

// The first copy of a state of a long scene looks at every page's group to find what all copies
// keep; the next copies of that state take what it found, and still paint their own page and the
// element beside the pages. A scene changed since is looked at again.
TEST(PagePictures, CopiesOfOneStateOfALongSceneLookAtItsGroupsOnce) {
  const int pages = 700;
  const std::string height = std::to_string(150 * pages);
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 )" + height + R"(" width="100" height=")" +
                     height + "\">\n<defs><clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"100\" height=\"" + height +
                     "\"/></clipPath></defs>\n";
  const char* const colours[3] = {"#ff0000", "#00ff00", "#0000ff"};
  for (int page = 0; page < pages; ++page)
    text += "<g class=\"lumo-pdf-page\" data-pdf-page=\"p" + std::to_string(page) + "\" clip-path=\"url(#c)\">" +
            "<rect x=\"10\" y=\"" + std::to_string(150 * page + 10) + "\" width=\"80\" height=\"80\" fill=\"" +
            colours[page % 3] + "\"/></g>\n  ";
  // Beside the pages, over a corner of every one of them: each copy keeps it.
  text += "<g id=\"beside\">";
  for (int page = 0; page < pages; ++page)
    text += "<rect x=\"0\" y=\"" + std::to_string(150 * page) + "\" width=\"5\" height=\"5\" fill=\"#000000\"/>";
  text += "</g>\n</svg>";
  SceneFixture f;
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(text));
  f.pages = pages;
  std::unique_ptr<svgscene::Scene>& scene = f.scene;
  auto& seams = veloui::scene_provider_seams();
  seams.page_groups = [pages] {
    std::vector<std::string> out;
    for (int i = 0; i < pages; ++i) out.push_back("p" + std::to_string(i));
    return out;
  };
  seams.picture_landed = [] {};
  veloui::sync_page_pictures(0, 0, 100, 150.0 * pages);
  const auto drawn_aside = [](int page) {
    bool drawn = false;
    page_pixels(page, &drawn);
    for (int round = 0; round < 6; ++round) {
      veloui::finish_page_copies();
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
      page_pixels(page, &drawn);
    }
    const std::vector<std::uint32_t> out = page_pixels(page, &drawn);
    EXPECT_TRUE(drawn);
    return out;
  };
  struct Case {
    int page;
    bool edited_before;  // the scene changed just before this page's copy
    bool looks_at_all;
  };
  for (const Case c : {Case{0, false, true}, Case{351, false, false}, Case{699, false, false}, Case{100, true, true},
                       Case{101, false, false}}) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    if (c.edited_before) ++scene->revision;
    const std::size_t looked_before = veloui::page_picture_stats().svg_children_looked_at;
    const std::vector<std::uint32_t> pixels = drawn_aside(c.page);
    const std::size_t looked = veloui::page_picture_stats().svg_children_looked_at - looked_before;
    if (c.looks_at_all) {
      EXPECT_GE(looked, std::size_t(2 * pages));
    } else {
      EXPECT_EQ(looked, 0u);
    }
    ASSERT_EQ(pixels.size(), 150u * 150u);
    EXPECT_EQ(pixels[75 * 150 + 75] >> 8, std::uint32_t(std::stoul(colours[c.page % 3] + 1, nullptr, 16)));
    EXPECT_EQ(pixels[3 * 150 + 3] >> 8, 0u) << "the element beside the pages is missing from the copy";
  }
}

namespace {

// One frame of many small pages (a grid of thumbnails), each at `zoom` on a white screen of its
// own; `drawn` counts the pages the cache drew, `first` holds page 0's pixel at (10, 10).
struct GridFrame {
  int drawn = 0;
  std::uint32_t first = 0;
};
GridFrame grid_frame(int pages, double zoom) {
  veloui::sync_page_pictures(0, 0, 100, 150.0 * pages);
  GridFrame out;
  auto surface = gfx::RasterSurface::make_white(200, 200);
  for (int page = 0; page < pages; ++page) {
    if (veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, 100 * zoom, 100 * zoom}, zoom, 1)) ++out.drawn;
    if (page == 0) out.first = surface->rgba_at(10, 10);
  }
  return out;
}

// Until a frame asks nothing more of the drawing thread, at most `rounds` frames.
GridFrame settle_grid(int pages, double zoom, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    grid_frame(pages, zoom);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  return grid_frame(pages, zoom);
}

}  // namespace

// A frame of more pages than pictures are kept (Organize's grid), drawn aside: once every page's
// picture and raster has landed, the frames show them all from their rasters and ask nothing
// more, each page drawn once; the pictures kept stay within the bound. Letting the oldest page's
// entry go whole made each frame ask again what the last one let go, a landing and a repaint
// after another for as long as the grid showed.
TEST(PagePictures, AFrameOfMorePagesThanPicturesKeptSettlesOnTheirRasters) {
  constexpr int kPages = int(veloui::kMaxPagePictures) + 13;
  SceneFixture f;
  f.pages = kPages;
  int repaints = 0;
  veloui::scene_provider_seams().picture_landed = [&repaints] { ++repaints; };
  const std::int32_t aside_before = veloui::page_picture_stats().recordings_aside;
  const GridFrame settled = settle_grid(kPages, 0.2, 4);
  EXPECT_EQ(settled.drawn, kPages);
  // Page 0's red square (10..90 points) at 20 %: 2..18 pixels. Its picture went first, its
  // raster stayed.
  EXPECT_EQ(settled.first, 0xFF0000FFu);
  EXPECT_FALSE(veloui::page_pictures_pending()) << "the settled frame asked for pictures again";
  EXPECT_LE(veloui::page_picture_stats().pictures, veloui::kMaxPagePictures);
  const int repaints_settled = repaints;
  for (int round = 0; round < 3; ++round) {
    const GridFrame again = settle_grid(kPages, 0.2, 0);
    EXPECT_EQ(again.drawn, kPages);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  EXPECT_EQ(repaints, repaints_settled);
  EXPECT_EQ(veloui::page_picture_stats().recordings_aside - aside_before, kPages);
  // Another zoom: the pages without a picture are recorded again, and show once they land.
  const GridFrame zoomed = settle_grid(kPages, 0.25, 4);
  EXPECT_EQ(zoomed.drawn, kPages);
  EXPECT_FALSE(veloui::page_pictures_pending());
  // An edit: every page is drawn anew, its last raster standing in meanwhile.
  f.generation = 2;
  const GridFrame edited = grid_frame(kPages, 0.25);
  EXPECT_EQ(edited.drawn, kPages);
  EXPECT_TRUE(veloui::page_pictures_pending());
  EXPECT_EQ(settle_grid(kPages, 0.25, 4).drawn, kPages);
  EXPECT_FALSE(veloui::page_pictures_pending());
}

// A page spliced into the scene in place (or let go of it) changes no other page's group: the
// pages' pictures stay and nothing is drawn again, where each splice of a grid's pages drew every
// page shown anew. A new scene, or an edit, still draws them again.
TEST(PagePictures, PagesSplicedInPlaceKeepTheOtherPagesPictures) {
  SceneFixture f;
  veloui::scene_provider_seams().picture_landed = [] {};
  const GridFrame before = settle_grid(f.pages, 1, 4);
  ASSERT_EQ(before.drawn, f.pages);
  ASSERT_FALSE(veloui::page_pictures_pending());
  const std::int32_t recorded = f.recorded();
  const std::size_t observers = f.scene->observers.size();
  bool spliced = true;
  veloui::scene_provider_seams().project_visible = [&spliced](double, double, double, double) {
    return std::exchange(spliced, false);
  };
  const GridFrame after = grid_frame(f.pages, 1);
  EXPECT_FALSE(spliced);
  EXPECT_EQ(after.drawn, f.pages);
  EXPECT_EQ(after.first, before.first);
  EXPECT_FALSE(veloui::page_pictures_pending()) << "a splice drew the other pages again";
  EXPECT_EQ(f.recorded(), recorded);
  EXPECT_EQ(f.scene->observers.size(), observers);
  // A new scene of the same document: each page is drawn again from it.
  const std::unique_ptr<svgscene::Scene> old = std::move(f.scene);
  f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(kScene));
  grid_frame(f.pages, 1);
  EXPECT_TRUE(veloui::page_pictures_pending());
  EXPECT_EQ(settle_grid(f.pages, 1, 4).drawn, f.pages);
  EXPECT_EQ(f.recorded() - recorded, f.pages);
}

namespace {

// The picture byte budget for one test, the usual one again after it.
struct PictureBytes {
  std::size_t before;
  explicit PictureBytes(std::size_t bytes) : before(veloui::set_page_picture_bytes(bytes)) {}
  ~PictureBytes() { veloui::set_page_picture_bytes(before); }
};

}  // namespace

// The pictures kept stay within their bytes, the least recently drawn going first and the two
// drawn last whatever they hold; a page let go is recorded again when drawn and paints as before.
TEST(PagePictures, PicturesKeptStayWithinTheirBytes) {
  SceneFixture f;
  f.pages = 6;
  veloui::sync_page_pictures(0, 0, 100, 1000);
  std::vector<std::size_t> bytes(6);
  {
    const PictureBytes unbounded(SIZE_MAX);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(f.draw(i, 1)) << i;
    EXPECT_EQ(veloui::page_picture_stats().pictures, 6u);
    for (int i = 0; i < 6; ++i) {
      const veloui::PageCacheEntry* entry = veloui::page_picture_entry(i);
      ASSERT_TRUE(entry && entry->picture) << i;
      bytes[std::size_t(i)] = entry->picture->held_bytes();
      ASSERT_GT(bytes[std::size_t(i)], 0u) << i;
    }
  }
  struct Case {
    std::size_t budget;
    std::vector<int> kept;  // after pages 0 to 5 drawn in turn
  };
  const Case cases[] = {
      {SIZE_MAX, {0, 1, 2, 3, 4, 5}},
      {bytes[3] + bytes[4] + bytes[5], {3, 4, 5}},
      {bytes[3] + bytes[4] + bytes[5] - 1, {4, 5}},
      {0, {4, 5}},  // the two drawn last stay whatever they hold
  };
  for (const Case& c : cases) {
    veloui::reset_page_pictures();
    veloui::sync_page_pictures(0, 0, 100, 1000);
    const PictureBytes budget(c.budget);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(f.draw(i, 1)) << i;
    const veloui::PagePictureStats stats = veloui::page_picture_stats();
    EXPECT_EQ(stats.pictures, c.kept.size()) << c.budget;
    std::size_t held = 0;
    for (int page : c.kept) {
      const veloui::PageCacheEntry* entry = veloui::page_picture_entry(page);
      ASSERT_TRUE(entry && entry->picture) << c.budget << " page " << page;
      held += entry->picture->held_bytes();
    }
    EXPECT_EQ(stats.picture_bytes, held) << c.budget;
    if (c.kept.size() > 2) {
      EXPECT_LE(stats.picture_bytes, c.budget);
    }
  }
  // Page 0 went (the last case): drawn again, it is recorded anew and paints its red square.
  const PictureBytes budget(0);
  auto before = gfx::RasterSurface::make_white(200, 200);
  ASSERT_EQ(veloui::page_picture_entry(0), nullptr);
  const std::int32_t recorded = f.recorded();
  ASSERT_TRUE(f.draw(0, 1, &before->canvas()));
  EXPECT_EQ(f.recorded() - recorded, 1);
  EXPECT_EQ(before->rgba_at(50, 50), 0xFF0000FFu);
  EXPECT_EQ(veloui::page_picture_stats().pictures, 2u);
  EXPECT_EQ(veloui::page_picture_entry(4), nullptr);
  EXPECT_NE(veloui::page_picture_entry(5), nullptr);
}

// Drawn aside, a grid of pages whose pictures pass the bytes settles on the rasters of those let
// go: every page shows, the first as it should, and no frame asks for a picture again.
TEST(PagePictures, AGridPastThePictureBytesSettlesOnItsRasters) {
  constexpr int kPages = 12;
  SceneFixture f;
  f.pages = kPages;
  const PictureBytes budget(0);
  int repaints = 0;
  veloui::scene_provider_seams().picture_landed = [&repaints] { ++repaints; };
  const std::int32_t aside_before = veloui::page_picture_stats().recordings_aside;
  const GridFrame settled = settle_grid(kPages, 0.2, 4);
  EXPECT_EQ(settled.drawn, kPages);
  EXPECT_EQ(settled.first, 0xFF0000FFu);
  EXPECT_FALSE(veloui::page_pictures_pending()) << "the settled frame asked for pictures again";
  EXPECT_EQ(veloui::page_picture_stats().pictures, veloui::kPagePicturesAlwaysKept);
  const int repaints_settled = repaints;
  for (int round = 0; round < 3; ++round) {
    const GridFrame again = settle_grid(kPages, 0.2, 0);
    EXPECT_EQ(again.drawn, kPages);
    EXPECT_EQ(again.first, 0xFF0000FFu);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  EXPECT_EQ(repaints, repaints_settled);
  EXPECT_EQ(veloui::page_picture_stats().recordings_aside - aside_before, kPages);
}

namespace {

// The copy byte budget for one test, the usual one again after it.
struct CopyBytes {
  std::size_t before;
  explicit CopyBytes(std::size_t bytes) : before(veloui::set_page_copy_bytes(bytes)) {}
  ~CopyBytes() { veloui::set_page_copy_bytes(before); }
};

// Frames of `shown` at `zoom`, the view at `view_y` and `view_height` high, until their pictures
// and rasters have landed; what page `probe` shows then.
std::vector<std::uint32_t> settle_copies(const std::vector<int>& shown, double zoom, int probe, double view_y = 0,
                                         double view_height = 2000) {
  std::vector<std::uint32_t> pixels;
  for (int round = 0; round < 4; ++round) {
    veloui::sync_page_pictures(0, view_y, 100, view_height);
    auto surface = gfx::RasterSurface::make_white(200, 200);
    auto scratch = gfx::RasterSurface::make_white(200, 200);
    for (const int page : shown)
      veloui::draw_page_picture(page == probe ? surface->canvas() : scratch->canvas(), page,
                                gfx::Rect{0, 0, 100 * zoom, 100 * zoom}, zoom, 1);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
    pixels.clear();
    for (int y = 0; y < 200; y += 5)
      for (int x = 0; x < 200; x += 5) pixels.push_back(surface->rgba_at(x, y));
  }
  return pixels;
}

}  // namespace

// The copies of the scene kept for the drawing thread stay within their bytes whatever the frame
// shows: those of the pages drawn longest ago go first, the page asked last keeps its own, and a
// page whose copy went is copied again when its text is laid out anew and shows the same.
TEST(PagePictures, CopiesOfTheSceneKeptStayWithinTheirBytes) {
  const std::vector<int> six{0, 1, 2, 3, 4, 5};
  std::size_t one = 0;
  std::vector<std::uint32_t> unbounded_shows, unbounded_again;
  {
    SceneFixture f;
    f.pages = 6;
    veloui::scene_provider_seams().picture_landed = [] {};
    const CopyBytes budget(SIZE_MAX);
    // The first frames keep the copies of a few pages; from a frame of six on, the six.
    settle_copies(six, 1, 0);
    unbounded_shows = settle_copies(six, 1.5, 0);
    const veloui::PagePictureStats stats = veloui::page_picture_stats();
    ASSERT_EQ(stats.snapshots, 6u);
    one = stats.snapshot_bytes / 6;
    // Every copy holds the whole of this small scene: about its nodes, and the same for each.
    ASSERT_GT(one, 5 * sizeof(svgscene::Node));
    ASSERT_EQ(stats.snapshot_bytes, 6 * one);
    unbounded_again = settle_copies(six, 2, 0);
  }
  ASSERT_NE(unbounded_shows, unbounded_again);  // the probe is of the zoom drawn
  struct Case {
    std::size_t budget;
    std::size_t kept;
  };
  const Case cases[] = {{SIZE_MAX, 6}, {6 * one, 6}, {6 * one - 1, 5}, {2 * one + one / 2, 2}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    SceneFixture f;
    f.pages = 6;
    veloui::scene_provider_seams().picture_landed = [] {};
    const CopyBytes budget(c.budget);
    // Page 0 is drawn first in each frame: its copy is the one shown longest ago.
    settle_copies(six, 1, 0);
    EXPECT_EQ(settle_copies(six, 1.5, 0), unbounded_shows);
    veloui::PagePictureStats stats = veloui::page_picture_stats();
    EXPECT_EQ(stats.snapshots, c.kept);
    EXPECT_EQ(stats.snapshot_bytes, c.kept * one);
    for (const int page : six) EXPECT_TRUE(veloui::page_picture_entry(page)->picture) << page;
    // Text laid out for another zoom: every page is drawn anew, those whose copy went from one
    // made again, and the page shows as it does with every copy kept.
    const std::int32_t recorded = f.recorded();
    EXPECT_EQ(settle_copies(six, 2, 0), unbounded_again);
    EXPECT_EQ(f.recorded() - recorded, 6);
    stats = veloui::page_picture_stats();
    EXPECT_EQ(stats.snapshots, c.kept);
    EXPECT_LE(stats.snapshot_bytes, std::max(c.budget, one));
  }
}

// The drawing thread keeps its renderers over the copies the window keeps, no others: a page shown
// again from its picture is the one used last for the window but not for the drawing thread, and
// the copy the window lets go for the next page's is the one whose renderer goes, rather than each
// keeping a copy of its own (as many copies again). Each row: the pages of each frame in turn.
TEST(PagePictures, TheDrawingThreadKeepsRenderersOverTheCopiesKeptAlone) {
  std::size_t one = 0;
  {
    SceneFixture f;
    f.pages = 3;
    veloui::scene_provider_seams().picture_landed = [] {};
    const CopyBytes budget(SIZE_MAX);
    settle_copies({0}, 1, 0);
    one = veloui::page_picture_stats().snapshot_bytes;
    ASSERT_GT(one, 0u);
  }
  struct Case {
    std::vector<std::vector<int>> frames;
    std::size_t kept;
  };
  const Case cases[] = {
      {{{0, 1}, {0}, {2}}, 2},          // page 0 shown again: page 1's copy and renderer go
      {{{0, 1}, {1}, {2}}, 2},          // page 1 shown again: page 0's
      {{{0, 1}, {2}, {0}}, 2},          // in the order drawn
      {{{0, 1, 2}, {0}, {1}, {2}}, 2},  // every page in turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames.size());
    SceneFixture f;
    f.pages = 3;
    veloui::scene_provider_seams().picture_landed = [] {};
    const CopyBytes budget(2 * one + one / 2);
    for (const std::vector<int>& frame : c.frames) settle_copies(frame, 1, frame.front());
    const veloui::PagePictureStats stats = veloui::page_picture_stats();
    EXPECT_EQ(stats.snapshots, c.kept);
    EXPECT_LE(stats.renderers, c.kept);
    EXPECT_EQ(stats.renderers_apart, 0u);
  }
}

// A copy the window lets go of while the draw from it still waits behind another is drawn from
// once, and then kept by no renderer of the drawing thread: the drawing thread lets go of the
// renderers over such copies as it lets go of the copies, whichever comes first, the draw or the
// letting go. Held by the gate, the drawing thread takes both in the order that left a renderer
// behind; each row: the pages asked while the first draw is held.
TEST(PagePictures, ACopyLetGoWhileItsDrawWaitsKeepsNoRendererAfter) {
  const std::vector<std::vector<int>> cases{{1}, {1, 2}};
  for (const std::vector<int>& asked : cases) {
    SCOPED_TRACE(asked.size());
    SceneFixture f;
    f.pages = 6;
    veloui::scene_provider_seams().picture_landed = [] {};
    {
      DrawGate gate;
      veloui::sync_page_pictures(0, 0, 100, 100);
      EXPECT_FALSE(f.draw(0, 1));
      veloui::finish_page_copies();
      gate.wait_entered(1);
      for (const int page : asked) EXPECT_FALSE(f.draw(page, 1));
      veloui::finish_page_copies();
      // The view far below, two frames: every copy so far is let go, the draws still waiting.
      veloui::sync_page_pictures(0, 750, 100, 100);
      veloui::sync_page_pictures(0, 750, 100, 100);
      EXPECT_EQ(veloui::page_picture_stats().snapshots, 0u);
      gate.allow(1 << 30);
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
      std::lock_guard lock(gate.mutex);
      EXPECT_EQ(gate.entered, int(asked.size()) + 1);
    }
    const veloui::PagePictureStats stats = veloui::page_picture_stats();
    EXPECT_EQ(stats.renderers_apart, 0u);
    EXPECT_EQ(stats.copies_alive, 0u);
    for (const int page : asked) EXPECT_EQ(veloui::page_copies_alive(page), 0u) << page;
  }
}

// A picture asked of a page the view has since passed (PageDown held) is not drawn after all, nor
// its copy of the scene kept waiting for it: the drawing thread draws the page shown now next, and
// a page passed shows its picture when it is shown again. Each row: the page being drawn while
// the view passes the waiting one, and the pages asked on the way.
TEST(PagePictures, PicturesAskedOfPagesScrolledPastAreNotDrawn) {
  struct Case {
    int drawing;
    std::vector<int> passed;
  };
  const Case cases[] = {{0, {1}}, {0, {1, 2}}, {1, {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing);
    SceneFixture f;
    f.pages = 6;
    veloui::scene_provider_seams().picture_landed = [] {};
    int draws = 0;
    {
      DrawGate gate;
      const auto frame_at = [&f](int page) {
        veloui::sync_page_pictures(0, 150.0 * page, 100, 100);
        EXPECT_FALSE(f.draw(page, 1));  // drawn aside: the page's raster stands in meanwhile
        veloui::finish_page_copies();
      };
      frame_at(c.drawing);
      gate.wait_entered(1);
      for (const int page : c.passed) frame_at(page);
      // Two frames on the last page, so that the pages passed are neither in view nor among those
      // the frames before drew.
      veloui::sync_page_pictures(0, 750, 100, 100);
      veloui::sync_page_pictures(0, 750, 100, 100);
      frame_at(5);
      gate.allow(1 << 30);
      veloui::wait_page_pictures_idle();
      veloui::main_thread_queue().drain();
      std::lock_guard lock(gate.mutex);
      draws = gate.entered;
    }
    // The draw under way when the view passed stopped; the pages passed were never drawn.
    EXPECT_EQ(draws, 2);
    veloui::take_page_pictures();
    ASSERT_NE(veloui::page_picture_entry(5), nullptr);
    EXPECT_TRUE(veloui::page_picture_entry(5)->picture);
    for (const int page : c.passed) {
      const veloui::PageCacheEntry* entry = veloui::page_picture_entry(page);
      EXPECT_TRUE(!entry || !entry->picture) << page;
    }
    // Shown again, each gets its picture.
    std::vector<int> again = c.passed;
    again.push_back(c.drawing);
    settle_copies(again, 1, again.front());
    for (const int page : again) {
      const veloui::PageCacheEntry* entry = veloui::page_picture_entry(page);
      ASSERT_NE(entry, nullptr) << page;
      EXPECT_TRUE(entry->picture) << page;
    }
  }
}

// Paging down one page a frame (PageDown held), the copies of the scene alive, wherever they are
// held, are of the pages in view and next to it alone, one a page: a page the view passed by two
// or more keeps none, nor a renderer over one. Each page shown is drawn as a fresh cache draws it.
// Each row: the zoom, and the pages a frame shows (the page the view is at, and the next).
TEST(PagePictures, CopiesOfPagesScrolledPastAreLetGo) {
  struct Case {
    double zoom;
    int shown;
  };
  const Case cases[] = {{1, 1}, {1, 2}, {1.5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const int pages = 8;
    // What each page shows drawn by a cache that never scrolled.
    std::vector<std::vector<std::uint32_t>> fresh;
    for (int page = 0; page < pages; ++page) {
      SceneFixture f;
      f.pages = pages;
      veloui::scene_provider_seams().picture_landed = [] {};
      veloui::sync_page_pictures(0, 150.0 * page, 100, 100);
      fresh.push_back(settle_copies({page}, c.zoom, page));
    }
    SceneFixture f;
    f.pages = pages;
    veloui::scene_provider_seams().picture_landed = [] {};
    for (int at = 0; at < pages; ++at) {
      SCOPED_TRACE(at);
      std::vector<int> shown;
      for (int page = at; page < std::min(pages, at + c.shown); ++page) shown.push_back(page);
      EXPECT_EQ(settle_copies(shown, c.zoom, at, 150.0 * at, 100), fresh[std::size_t(at)]);
      for (int page = 0; page < pages; ++page) {
        const bool near = page >= at - 1 && page <= at + c.shown;
        EXPECT_LE(veloui::page_copies_alive(page), near ? 1u : 0u) << page;
      }
      for (const int page : shown) EXPECT_EQ(veloui::page_copies_alive(page), 1u) << page;
      const veloui::PagePictureStats stats = veloui::page_picture_stats();
      EXPECT_LE(stats.most_copies_of_a_page, 1u);
      EXPECT_LE(stats.copies_alive, std::size_t(c.shown) + 2);
      EXPECT_EQ(stats.copies_alive, stats.snapshots);
      EXPECT_EQ(stats.renderers_apart, 0u);
    }
  }
}

namespace {

// The scene of `pages` pages of text, each page its own group (a page's copy for the drawing
// thread holds its own group alone), at the places SceneFixture gives its pages.
std::string text_pages(int pages) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 )" + std::to_string(150 * pages) +
                    R"(" width="100" height=")" + std::to_string(150 * pages) + R"(">)";
  for (int page = 0; page < pages; ++page) {
    const int top = 150 * page;
    svg += R"(<g class="lumo-pdf-page" data-pdf-page="p)" + std::to_string(page) + R"(">)";
    svg += R"(<rect x="5" y=")" + std::to_string(top + 5) + R"(" width="20" height="10" fill="#)" +
           (page % 2 ? "0000ff" : "ff0000") + R"("/>)";
    for (int line = 0; line < 30; ++line)
      svg += R"(<text x="6" y=")" + std::to_string(top + 20 + 2.5 * line) + R"(" font-size="2.5">Page )" +
             std::to_string(page) + " line " + std::to_string(line) + ", a few more words to lay out</text>";
    svg += "</g>";
  }
  return svg + "</svg>";
}

// The budget of what the drawing keeps for one test, the usual one again after it.
struct DrawingBytes {
  std::size_t before;
  explicit DrawingBytes(std::size_t bytes) : before(veloui::set_drawing_bytes(bytes)) {}
  ~DrawingBytes() { veloui::set_drawing_bytes(before); }
};

}  // namespace

// What the drawing of pages keeps, the copies of the scene, the drawing thread's renderers with
// their laid-out text, the pictures and their rasters, stays within one budget along a walk down
// the pages a page a frame (PageDown held): what the pages drawn longest ago hold goes first, the
// pages in view keep theirs, and a page let go shows again as a cache that kept everything shows it.
TEST(PagePictures, WhatTheDrawingKeepsStaysWithinOneBudget) {
  const int pages = 8;
  struct Walk {
    std::vector<std::vector<std::uint32_t>> shows;  // each page as the walk showed it, then page 0 again
    std::vector<std::size_t> held;                  // what the drawing kept after each frame
    std::int32_t recorded_down = 0;                 // pictures recorded on the way down
  };
  // Each frame's pages in view, kept whatever the budget; with `in_view_alone`, nothing of any other
  // page stays.
  const auto walk = [&](std::size_t budget, bool in_view_alone) -> Walk {
    Walk out;
    SceneFixture f;
    f.pages = pages;
    f.scene = std::make_unique<svgscene::Scene>(svgscene::parse(text_pages(pages)));
    veloui::scene_provider_seams().picture_landed = [] {};
    const DrawingBytes bytes(budget);
    for (int at = 0; at <= pages; ++at) {
      SCOPED_TRACE(at);
      // Down the pages, two in view, then back to the first.
      const int top = at < pages ? at : 0;
      std::vector<int> shown{top};
      if (top + 1 < pages) shown.push_back(top + 1);
      out.shows.push_back(settle_copies(shown, 1.5, top, 150.0 * top, 250));
      if (at + 1 == pages) out.recorded_down = f.recorded();
      veloui::take_page_pictures();
      veloui::wait_page_pictures_idle();
      const veloui::PagePictureStats stats = veloui::page_picture_stats();
      out.held.push_back(stats.drawing_bytes);
      // The text laid out on the way down is counted.
      if (at < pages) {
        EXPECT_GT(stats.renderer_cache_bytes, 0u);
      }
      EXPECT_LE(stats.renderers, shown.size() + (in_view_alone ? 0 : 2));
      EXPECT_EQ(stats.renderers_apart, 0u);
      for (int page = 0; page < pages; ++page) {
        const veloui::PageCacheEntry* entry = veloui::page_picture_entry(page);
        if (std::find(shown.begin(), shown.end(), page) != shown.end()) {
          EXPECT_TRUE(entry && entry->picture && entry->full.image) << page;
        } else if (in_view_alone) {
          EXPECT_EQ(entry, nullptr) << page;
          EXPECT_EQ(veloui::page_copies_alive(page), 0u) << page;
        }
      }
    }
    return out;
  };
  const Walk unbounded = walk(SIZE_MAX, false);
  // The walk keeps more with every page passed (their pictures, and rasters up to the screens'
  // worth): the budgets below are short of it.
  ASSERT_GT(unbounded.held[pages - 1], unbounded.held[0] + 2 * (unbounded.held[1] - unbounded.held[0]) / 3);
  ASSERT_EQ(unbounded.recorded_down, pages);
  struct Case {
    std::size_t budget;
    bool in_view_alone;
  };
  const std::size_t room = unbounded.held[0] + (unbounded.held[1] - unbounded.held[0]) / 3;
  const Case cases[] = {{room, false}, {unbounded.held[0] / 2, true}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const Walk bounded = walk(c.budget, c.in_view_alone);
    // The same pages shown, each recorded once on the way down (PageDown held draws no more), and
    // the first page, let go since, shown again as it first was.
    EXPECT_EQ(bounded.shows, unbounded.shows);
    EXPECT_EQ(bounded.recorded_down, pages);
    for (std::size_t i = 0; i < bounded.held.size(); ++i) {
      if (!c.in_view_alone) {
        EXPECT_LE(bounded.held[i], c.budget) << i;
      }
      EXPECT_LE(bounded.held[i], unbounded.held[i]) << i;
    }
  }
}
