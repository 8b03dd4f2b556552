// After the first page of a real file is turned (which moves every page: the widest page is now
// wider), whatever reads a far page through the scene finds it as a fresh open of the saved file
// laid out the same way does: the groups of pages not shown move only as they are read, and no
// reader meets one where it lay before the edit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "document/document.h"
#include "foundation/json.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "scene_cases.h"
#include "writeback/writeback.h"

namespace {

using scene_cases::corpus_bytes;
using scene_cases::open_bytes;

constexpr std::int64_t kFarPage = 12;  // of tracemonkey's fourteen, never shown here

// Where a page's group lies in the scene and how its page is set in it, as a reader finds it.
std::string group_placed(const svgscene::Scene* scene, std::int64_t position, const velo::Document& doc) {
  const svgscene::Node* svg = scene ? pdfp::find_svg_root(scene->root) : nullptr;
  if (!svg || position < 0 || std::size_t(position) >= doc.pagePlacements.size()) return "no scene";
  const std::int32_t record = doc.pagePlacements[std::size_t(position)].page;
  const std::size_t k = pdfp::find_page_group(*svg, record, position);
  if (k == pdfp::kNoPageGroup) return "no group for page " + std::to_string(record);
  const svgscene::Node& g = svg->children[k];
  return "p" + std::to_string(record) + " " + svgscene::attr_value(g, "transform") + " " +
         svgscene::attr_value(g, "data-pdf-pagem");
}

std::string far_png() {
  std::string png;  // one 8-bit RGB pixel
  EXPECT_TRUE(velowin::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC", png));
  return png;
}

struct FarReader {
  const char* name;
  std::function<std::string(velo::Document&)> read;
};

TEST(FarPagesAfterATurn, EveryReaderOfAFarPageFindsItAsAFreshOpenLaysItOut) {
  VELO_REQUIRE_CORPUS();
  const std::string png = far_png();
  const std::vector<FarReader> readers = {
      {"a tool reading the far page's group", [](velo::Document& d) { return group_placed(d.currentScene(), kFarPage, d); }},
      {"a tool writing out every page's group",
       [](velo::Document& d) {
         const svgscene::Scene* scene = d.currentScene();
         std::string out;
         for (std::size_t i = 0; i < d.pagePlacements.size(); ++i)
           out += group_placed(scene, std::int64_t(i), d) + "\n";
         return out;
       }},
      {"the far page brought into view",
       [](velo::Document& d) {
         const pdfp::PagePlacement p = d.pagePlacements[std::size_t(kFarPage)];
         d.bringPagesIntoView(p.slot_x, p.slot_y, p.slot_width, p.slot_height);
         // Read before the page arrives, as the frame that asked for it draws.
         std::string out;
         for (std::int64_t i = kFarPage - 1; i <= kFarPage + 1; ++i) out += group_placed(d.builtScene(), i, d) + "\n";
         d.waitComingWorker();
         d.landComingPages();
         return out + group_placed(d.builtScene(), kFarPage, d);
       }},
      {"a picture placed on the far page",
       [&png](velo::Document& d) {
         const bool placed = d.placeImage(png, kFarPage, velo::Rect{40, 50, 30, 20});
         return std::string(placed ? "placed " : "refused ") + group_placed(d.builtScene(), kFarPage, d);
       }},
      {"a picture placed on the far page, then undone",
       [&png](velo::Document& d) {
         const bool placed = d.placeImage(png, kFarPage, velo::Rect{40, 50, 30, 20});
         const bool undone = d.undo();
         return std::string(placed ? "placed " : "refused ") + (undone ? "undone " : "kept ") +
                group_placed(d.builtScene(), kFarPage, d);
       }},
      {"the far page's thumbnail", [](velo::Document& d) { return d.pageThumbnail(kFarPage, 96).value_or("none"); }},
  };
  for (const FarReader& reader : readers) {
    SCOPED_TRACE(reader.name);
    std::unique_ptr<velo::Document> doc = open_bytes(corpus_bytes("tracemonkey.pdf"));
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->currentScene(), nullptr);
    const pdfp::PagePlacement before = doc->pagePlacements[std::size_t(kFarPage)];
    ASSERT_TRUE(doc->rotatePages({0}, 90));
    const pdfp::PagePlacement after = doc->pagePlacements[std::size_t(kFarPage)];
    ASSERT_TRUE(before.x != after.x || before.y != after.y) << "the turn moves the far page";
    ASSERT_TRUE(doc->writeBack && doc->writeBack->page_groups_unsettled()) << "the far page's group waits";
    velo::Error e;
    const std::optional<std::string> saved = doc->save(&e);
    ASSERT_TRUE(saved) << e.hint;
    std::unique_ptr<velo::Document> fresh = open_bytes(*saved);
    ASSERT_TRUE(fresh);
    ASSERT_NE(fresh->currentScene(), nullptr);
    EXPECT_EQ(reader.read(*doc), reader.read(*fresh));
  }
}

}  // namespace
