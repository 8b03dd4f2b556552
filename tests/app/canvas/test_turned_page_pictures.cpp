// A page turned or cropped (or that undone) while its rasters are on the screen: until its new
// picture lands the frame shows the last raster turned and cut the same way in the page's new
// slot, then the new raster alone; a raster is never shown for a page other than the one it was drawn
// of (the pages moved or were deleted meanwhile).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/page_pictures.h"
#include "tests/app/canvas/draw_gate.h"
#include "foundation/main_thread_queue.h"
#include "platform/gfx/surface.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace {

constexpr std::uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;
constexpr double kZoom = 1.5;
constexpr int kFrame = 200;

std::string svg_of(const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 300" width="200" height="300">)" + body +
         "</svg>";
}

// The document as the shell would tell it: pages by their group keys, each with its region of
// the scene and how it shows its own space.
struct TurnDocument {
  struct Page {
    std::string group;
    std::array<double, 4> rect;
    veloui::PageShown shown;
  };
  std::unique_ptr<svgscene::Scene> scene;
  std::vector<Page> pages;
  std::int64_t generation = 1;
  bool coming = false;
  bool project_once = false;
  int shown_asked = 0;

  explicit TurnDocument(const std::string& body) : scene(std::make_unique<svgscene::Scene>(svgscene::parse(svg_of(body)))) {
    veloui::reset_page_pictures();
    auto& seams = veloui::scene_provider_seams();
    seams = veloui::SceneProviderSeams{};
    seams.current_scene = [this] { return scene.get(); };
    seams.generation = [this] { return generation; };
    seams.page_entry = [this](int page, std::array<double, 4>* rect, std::string* group) {
      if (page < 0 || std::size_t(page) >= pages.size()) return false;
      *rect = pages[std::size_t(page)].rect;
      if (group) *group = pages[std::size_t(page)].group;
      return true;
    };
    seams.page_shown = [this](int page, veloui::PageShown* out) {
      ++shown_asked;
      if (page < 0 || std::size_t(page) >= pages.size()) return false;
      *out = pages[std::size_t(page)].shown;
      return true;
    };
    seams.page_coming = [this](int) { return coming; };
    seams.project_visible = [this](double, double, double, double) { return std::exchange(project_once, false); };
    seams.picture_landed = [] {};
  }
  ~TurnDocument() {
    veloui::reset_page_pictures();
    veloui::scene_provider_seams() = veloui::SceneProviderSeams{};
  }
  // The page's scene projected again with new content (the turned page arriving).
  void project(const std::string& body) {
    old_scenes.push_back(std::move(scene));
    scene = std::make_unique<svgscene::Scene>(svgscene::parse(svg_of(body)));
    project_once = true;
  }
  std::vector<std::unique_ptr<svgscene::Scene>> old_scenes;
};

struct Shot {
  bool drawn = false;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * kFrame + std::size_t(x)]; }
  int count(std::uint32_t rgba) const { return int(std::count(pixels.begin(), pixels.end(), rgba)); }
};

// One frame of the page at 150 %, its slot from the document's rectangle, onto white.
Shot shoot(const TurnDocument& doc, int page) {
  veloui::sync_page_pictures(0, 0, 200, 300);
  const std::array<double, 4>& r = doc.pages[std::size_t(page)].rect;
  auto surface = gfx::RasterSurface::make_white(kFrame, kFrame);
  Shot shot;
  shot.drawn = veloui::draw_page_picture(surface->canvas(), page, gfx::Rect{0, 0, r[2] * kZoom, r[3] * kZoom}, kZoom, 1);
  for (int y = 0; y < kFrame; ++y)
    for (int x = 0; x < kFrame; ++x) shot.pixels.push_back(surface->rgba_at(x, y));
  return shot;
}

// Frames until nothing more is asked of the drawing thread.
Shot settle(const TurnDocument& doc, int page) {
  for (int round = 0; round < 4; ++round) {
    shoot(doc, page);
    veloui::finish_page_copies();
    veloui::wait_page_pictures_idle();
    veloui::main_thread_queue().drain();
  }
  return shoot(doc, page);
}

int worst_channel(const Shot& a, const Shot& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)));
  return worst;
}

using canvastest::DrawGate;

// A landscape page of 100 x 50 points, its top-left quarter red and its bottom-right one blue;
// and the same page as each turn or crop shows it (the quarters where a clockwise turn takes
// them, or what is left of them).
const char* const kUpright = R"(<rect x="0" y="0" width="50" height="25" fill="#ff0000"/>)"
                             R"(<rect x="50" y="25" width="50" height="25" fill="#0000ff"/>)";
const veloui::PageShown kUprightShown{0, {0, 0, 100, 50}};
struct TurnCase {
  const char* what;
  veloui::PageShown shown;
  double width, height;
  const char* body;
};
const TurnCase kTurns[] = {
    {"turned 90", {90, {0, 0, 100, 50}}, 50, 100,
     R"(<rect x="25" y="0" width="25" height="50" fill="#ff0000"/>)"
     R"(<rect x="0" y="50" width="25" height="50" fill="#0000ff"/>)"},
    {"turned 180", {180, {0, 0, 100, 50}}, 100, 50,
     R"(<rect x="50" y="25" width="50" height="25" fill="#ff0000"/>)"
     R"(<rect x="0" y="0" width="50" height="25" fill="#0000ff"/>)"},
    {"turned 270", {270, {0, 0, 100, 50}}, 50, 100,
     R"(<rect x="0" y="50" width="25" height="50" fill="#ff0000"/>)"
     R"(<rect x="25" y="0" width="25" height="50" fill="#0000ff"/>)"},
    {"cropped to its right half", {0, {50, 0, 100, 50}}, 50, 50,
     R"(<rect x="0" y="25" width="50" height="25" fill="#0000ff"/>)"},
    {"cropped to its bottom and turned 90", {90, {0, 0, 100, 25}}, 25, 100,
     R"(<rect x="0" y="50" width="25" height="50" fill="#0000ff"/>)"},
};

// What the turned page's own picture paints, drawn and settled from a document showing it so.
Shot turned_page_settled(const TurnCase& c) {
  TurnDocument doc(c.body);
  doc.pages = {{"p0", {0, 0, c.width, c.height}, c.shown}};
  return settle(doc, 0);
}

}  // namespace

// Each turn and crop, and undoing it: while the page's new picture is drawn (held here), the
// frame shows the last raster turned and cut onto the page's new slot, equal to what the new
// picture paints; once it lands the new raster shows, and nothing of the old one is left.
TEST(TurnedPagePictures, TheLastRasterStandsInTurnedUntilTheNewOneLands) {
  for (const TurnCase& c : kTurns) {
    SCOPED_TRACE(c.what);
    const Shot expected = turned_page_settled(c);
    ASSERT_TRUE(expected.drawn);
    ASSERT_GT(expected.count(kBlue), 1000);
    TurnDocument doc(kUpright);
    doc.pages = {{"p0", {0, 0, 100, 50}, kUprightShown}};
    const std::int32_t rasters = veloui::page_picture_stats().rasters_aside;
    const Shot upright = settle(doc, 0);
    ASSERT_TRUE(upright.drawn);
    EXPECT_EQ(veloui::page_picture_stats().rasters_aside - rasters, 1) << "the page's first raster was drawn again";
    ASSERT_EQ(upright.at(10, 10), kRed);
    ASSERT_EQ(upright.at(140, 70), kBlue);
    ASSERT_TRUE(veloui::page_picture_entry(0)->full.sheet.shown == kUprightShown);
    // Turned or cropped: a new generation, the page's new slot and scene.
    doc.pages[0] = {"p0", {0, 0, c.width, c.height}, c.shown};
    ++doc.generation;
    doc.project(c.body);
    DrawGate held;
    const Shot meanwhile = shoot(doc, 0);
    veloui::finish_page_copies();
    held.wait_entered(1);
    EXPECT_TRUE(meanwhile.drawn) << "the page went white while its new picture is drawn";
    EXPECT_LE(worst_channel(meanwhile, expected), 2) << "the stand-in is not the old raster turned";
    EXPECT_TRUE(veloui::page_pictures_pending());
    held.allow(1 << 30);
    const Shot landed = settle(doc, 0);
    ASSERT_TRUE(landed.drawn);
    EXPECT_LE(worst_channel(landed, expected), 1);
    const veloui::PageCacheEntry* entry = veloui::page_picture_entry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->full.sheet.shown == c.shown) << "the raster shown is not the new one";
    EXPECT_FALSE(entry->part.image);
    // Undone: where the turned raster holds the page it stands in turned back, then the upright
    // one lands.
    doc.pages[0] = {"p0", {0, 0, 100, 50}, kUprightShown};
    ++doc.generation;
    doc.project(kUpright);
    DrawGate again;
    const Shot undoing = shoot(doc, 0);
    veloui::finish_page_copies();
    again.wait_entered(1);
    EXPECT_TRUE(undoing.drawn);
    if (c.shown.box == kUprightShown.box) {
      EXPECT_LE(worst_channel(undoing, upright), 2);
    } else {
      // A crop undone: the part the cropped raster holds is where the upright page has it, and
      // the part it lacks is the bare sheet.
      EXPECT_EQ(undoing.count(kRed), 0);
      EXPECT_GT(undoing.count(kBlue), 1000);
    }
    again.allow(1 << 30);
    const Shot back = settle(doc, 0);
    EXPECT_LE(worst_channel(back, upright), 1);
    EXPECT_TRUE(veloui::page_picture_entry(0)->full.sheet.shown == kUprightShown);
  }
}

// While the turned page is still on its way into the scene, its last raster stands in turned,
// nothing is asked of the drawing thread for it, and its turn is asked of the shell once for the
// edit, not every frame.
TEST(TurnedPagePictures, APageStillComingShowsItsLastRasterTurnedAndAsksNothing) {
  const TurnCase& c = kTurns[0];
  const Shot expected = turned_page_settled(c);
  TurnDocument doc(kUpright);
  doc.pages = {{"p0", {0, 0, 100, 50}, kUprightShown}};
  ASSERT_TRUE(settle(doc, 0).drawn);
  doc.pages[0] = {"p0", {0, 0, c.width, c.height}, c.shown};
  ++doc.generation;
  doc.coming = true;
  const int asked_before = doc.shown_asked;
  for (int frame = 0; frame < 3; ++frame) {
    const Shot coming = shoot(doc, 0);
    EXPECT_TRUE(coming.drawn) << frame;
    EXPECT_LE(worst_channel(coming, expected), 2) << frame;
    EXPECT_FALSE(veloui::page_pictures_pending()) << frame;
  }
  EXPECT_EQ(doc.shown_asked - asked_before, 1);
  // In: its picture is asked and lands.
  doc.coming = false;
  doc.project(c.body);
  const Shot landed = settle(doc, 0);
  EXPECT_LE(worst_channel(landed, expected), 1);
  EXPECT_TRUE(veloui::page_picture_entry(0)->full.sheet.shown == c.shown);
}

// A page turned and then another deleted (or the pages moved) before the new pictures land: the
// page now at each place shows no raster of the page that was there, turned or not, coming or
// drawn meanwhile; then its own.
TEST(TurnedPagePictures, ATurnThenADeletionMeanwhileShowsNoRasterOfAnotherPage) {
  const std::string body = std::string(R"(<rect x="0" y="0" width="100" height="50" fill="#ff0000"/>)") +
                           R"(<rect x="0" y="100" width="100" height="50" fill="#0000ff"/>)";
  for (const bool coming : {false, true}) {
    SCOPED_TRACE(coming ? "still coming" : "drawn meanwhile");
    TurnDocument doc(body);
    doc.pages = {{"p0", {0, 0, 100, 50}, kUprightShown}, {"p1", {0, 100, 100, 50}, kUprightShown}};
    ASSERT_EQ(settle(doc, 0).at(10, 10), kRed);
    ASSERT_EQ(settle(doc, 1).at(10, 10), kBlue);
    // Page 0 turned, then deleted: page 1 (blue) is now the first.
    doc.pages[0].shown.turn = 90;
    doc.pages[0].rect = {0, 0, 50, 100};
    ++doc.generation;
    doc.pages.erase(doc.pages.begin());
    ++doc.generation;
    doc.coming = coming;
    DrawGate held;
    const Shot meanwhile = shoot(doc, 0);
    EXPECT_EQ(meanwhile.count(kRed), 0) << "the deleted page's raster was shown";
    EXPECT_FALSE(meanwhile.drawn) << "a raster of another page was shown";
    held.allow(1 << 30);
    doc.coming = false;
    const Shot landed = settle(doc, 0);
    ASSERT_TRUE(landed.drawn);
    EXPECT_EQ(landed.at(10, 10), kBlue);
    EXPECT_EQ(landed.count(kRed), 0);
  }
}
