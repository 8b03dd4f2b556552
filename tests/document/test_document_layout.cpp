// Page display and grid settings, the laid-out pages, the spreads JSON of the Pages palette, the
// grid helpers and the layout-only rebuild behind the setters.
#include <gtest/gtest.h>

#include "doc_pdf.h"
#include "document/document.h"
#include "foundation/json.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"

namespace {

using doctest_pdf::open_bytes;

// (id, sides) of each spread.
std::vector<std::pair<std::string, std::string>> spreads(const velo::Document& doc) {
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(doc.spreadsJSON(0), &v, nullptr));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : velowin::json_find_member(v, "spreads")->items) {
    std::string sides;
    for (const auto& p : velowin::json_find_member(s, "pages")->items)
      sides += (sides.empty() ? "" : ",") + velowin::json_find_member(p, "side")->text;
    out.emplace_back(velowin::json_find_member(s, "id")->text, sides);
  }
  return out;
}

TEST(DocumentLayout, SpreadsJsonOfOneLetterPage) {
  velo::Error e;
  auto doc = open_bytes(*velo::make_blank_pdf(612, 792, 1, &e));
  EXPECT_EQ(doc->spreadsJSON(0),
            "{\"masters\":[],\"spreads\":[{\"id\":\"pdfspread-0\",\"pages\":[{\"id\":\"p0\",\"index\":0,\"name\":\"1\","
            "\"widthPt\":612,\"heightPt\":792,\"masterId\":null,\"masterPrefix\":\"\",\"side\":\"single\","
            "\"margins\":{\"top\":0,\"bottom\":0,\"inside\":0,\"outside\":0},\"columns\":1,\"gutterPt\":0}]}],"
            "\"currentPageIndex\":0,\"editingMasterId\":null,\"facingPages\":false}");
  velo::Document none;
  EXPECT_EQ(none.spreadsJSON(0), "");
  EXPECT_FALSE(none.setPageDisplay(true, false));
  EXPECT_FALSE(none.setGridColumns(3));
  EXPECT_EQ(none.gridCellSize(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(none.insertionIndexAt(0, 0), 0);
}

TEST(DocumentLayout, FacingAndCoverSpreadsLeaveTheGenerationAlone) {
  auto doc = open_bytes(doctest_pdf::box_pages(3));
  using S = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(spreads(*doc), (S{{"pdfspread-0", "single"}, {"pdfspread-1", "single"}, {"pdfspread-2", "single"}}));
  EXPECT_FALSE(doc->setPageDisplay(false, true));  // the cover matters only with facing pages
  EXPECT_EQ(doc->displayMode, 0);
  const svgscene::Scene* before = doc->currentScene();
  EXPECT_TRUE(doc->setPageDisplay(true, false));
  EXPECT_EQ(spreads(*doc), (S{{"pdfspread-0", "left,right"}, {"pdfspread-2", "single"}}));
  EXPECT_EQ(doc->currentScene(), before);  // laid out again, its groups moved in place
  EXPECT_EQ(doc->writeBack->layout_mode, 1);
  EXPECT_TRUE(doc->setPageDisplay(true, true));
  EXPECT_EQ(spreads(*doc), (S{{"pdfspread-0", "single"}, {"pdfspread-1", "left,right"}}));
  EXPECT_NE(doc->spreadsJSON(0).find("\"facingPages\":true"), std::string::npos);
  EXPECT_FALSE(doc->setPageDisplay(true, true));
  EXPECT_TRUE(doc->setPageDisplay(false, false));
  EXPECT_EQ(doc->changeGeneration, 1);
  // The first page stayed resident throughout, adopted rather than projected again.
  EXPECT_EQ(pdfp::resident_pages(*doc->proxy), std::vector<std::int32_t>{0});
}

TEST(DocumentLayout, GridCellsWhileSpreadsKeepThePageDisplay) {
  auto doc = open_bytes(doctest_pdf::box_pages(5));
  ASSERT_TRUE(doc->setPageDisplay(true, false));
  EXPECT_TRUE(doc->setGridColumns(5000));
  EXPECT_EQ(doc->gridColumnCount(), 4096);
  EXPECT_FALSE(doc->setGridColumns(4096));
  EXPECT_TRUE(doc->setGridColumns(2));
  EXPECT_EQ(doc->layoutMode(), 3);
  EXPECT_EQ(doc->layoutColumns(), 2);
  EXPECT_EQ(doc->residentPageBudget(), 64);
  const auto pages = doc->pageLayout();
  ASSERT_EQ(pages.size(), 5u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].groupIndex, std::int64_t(i));
    EXPECT_EQ(pages[i].groupRect.width, 612 + 180.0);
    EXPECT_EQ(pages[i].label, std::to_string(i + 1));
    EXPECT_EQ(pages[i].id, "p" + std::to_string(i));
    EXPECT_TRUE(pages[i].extras.empty());
  }
  EXPECT_EQ(pages[3].groupRect.x, 612 + 180.0);
  EXPECT_EQ(pages[3].groupRect.y, 792 + 180.0);
  EXPECT_EQ(spreads(*doc).size(), 3u);  // the facing spreads, not the grid
  EXPECT_TRUE(doc->setGridColumns(-3));
  EXPECT_EQ(doc->gridColumnCount(), 0);
  EXPECT_EQ(doc->layoutMode(), 1);  // the display survived the grid
  EXPECT_EQ(doc->layoutColumns(), 6);
  EXPECT_EQ(doc->residentPageBudget(), 24);
  EXPECT_EQ(doc->changeGeneration, 1);
  // Facing spreads: pages of a spread share its index and box.
  const auto facing = doc->pageLayout();
  EXPECT_EQ(facing[1].groupIndex, 0);
  EXPECT_EQ(facing[2].groupIndex, 1);
  EXPECT_EQ(facing[0].groupRect.x, facing[1].groupRect.x);
  EXPECT_EQ(facing[0].groupRect.width, facing[1].groupRect.width);
}

// The reading lays the pages out as the document it opens shows them, off the thread that opens
// it; placements made for another display, or for other pages, are laid out again there.
TEST(DocumentLayout, TheReadingLaysOutThePagesTheOpenShows) {
  const std::string bytes = doctest_pdf::box_pages(4);
  const auto same = [](const std::vector<pdfp::PagePlacement>& a, const std::vector<pdfp::PagePlacement>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].page != b[i].page || a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width ||
          a[i].height != b[i].height || a[i].slot_height != b[i].slot_height)
        return false;
    }
    return true;
  };
  enum class Made { as_read, for_facing, for_fewer_pages };
  for (const Made made : {Made::as_read, Made::for_facing, Made::for_fewer_pages}) {
    SCOPED_TRACE(int(made));
    velo::Document::ReadModel model = velo::Document::readModel(velo::FileBytes(bytes), "");
    ASSERT_TRUE(model.ok());
    ASSERT_EQ(model.placements.size(), 4u);
    if (made == Made::for_facing) {
      model.placementsMode = pdfp::kLayoutFacing;
      model.placements = pdfp::layout_pages(*model.doc, pdfp::kLayoutFacing, model.placementsColumns);
    }
    if (made == Made::for_fewer_pages) model.placements.pop_back();
    const pdfp::PagePlacement* const read = model.placements.data();
    velo::Error error;
    std::unique_ptr<velo::Document> doc = velo::Document::initWithModel(std::move(model), "", &error);
    ASSERT_TRUE(doc) << error.message;
    EXPECT_TRUE(same(doc->pagePlacements, pdfp::layout_pages(*doc->pdfDoc, doc->layoutMode(), doc->layoutColumns())));
    EXPECT_EQ(doc->pagePlacements.list().data() == read, made == Made::as_read) << "laid out once, by the reading";
    EXPECT_TRUE(doc->proxy->placements.shares(doc->pagePlacements));
  }
}

TEST(DocumentLayout, CurrentPageIsClampedAndGridHelpers) {
  auto doc = open_bytes(doctest_pdf::box_pages(10));
  auto current = [&](int page) {
    velowin::JsonValue v;
    EXPECT_TRUE(velowin::json_parse(doc->spreadsJSON(page), &v, nullptr));
    return velowin::json_find_member(v, "currentPageIndex")->number;
  };
  EXPECT_EQ(current(-5), 0);
  EXPECT_EQ(current(99), 9);
  EXPECT_EQ(current(4), 4);
  EXPECT_EQ(velo::Document::gridColumnsForWidth(173.9), 1);
  EXPECT_EQ(velo::Document::gridColumnsForWidth(348), 2);
  EXPECT_EQ(velo::Document::gridColumnsForWidth(-1), 1);
  EXPECT_EQ(doc->gridCellSize(), std::make_pair(792.0, 972.0));
  // One column: pages stacked 972 apart, the first from y 0.
  EXPECT_EQ(doc->insertionIndexAt(0, 10), 0);      // left of the first page's centre
  EXPECT_EQ(doc->insertionIndexAt(1000, 10), 1);   // right of it
  EXPECT_EQ(doc->insertionIndexAt(0, 1e7), 9);     // below the last row: that row
  EXPECT_EQ(doc->insertionIndexAt(1000, 1e7), 10);
  EXPECT_EQ(doc->pageRecordAt(3), 3);
  EXPECT_EQ(doc->pageRecordAt(10), -1);
  EXPECT_EQ(doc->pageRecordAt(-1), -1);
}

// A structural rebuild drops the listed pages' pictures only, projects the resident pages
// again and moves the generation; a refused page operation only logs.
TEST(DocumentLayout, RebuildDropsTheListedPagesPictures) {
  auto doc = open_bytes(doctest_pdf::box_pages(3));
  ASSERT_TRUE(doc->projectPages({1, 2}));
  for (int page : {0, 1, 2}) ASSERT_TRUE(doc->pagePictureCallback()(page, 1)) << page;
  ASSERT_TRUE(doc->pageRenderCallback()("p1/0", 1));
  ASSERT_TRUE(doc->pageRenderCallback()("p2/0", 1));
  const std::size_t bytes = doc->objectImages->totalBytes;
  doc->separationImages[{0, 0}] = nullptr;
  std::vector<std::string> notices;
  doc->onModelChanged = [&](const std::string& label, bool) { notices.push_back(label); };
  EXPECT_TRUE(doc->finishPageOperation(true, "", "Rotate Pages", {1}));
  EXPECT_EQ(notices, std::vector<std::string>{"Rotate Pages"});
  EXPECT_EQ(doc->changeGeneration, 2);
  EXPECT_EQ(doc->pageImages->images.size(), 2u);
  EXPECT_EQ(doc->pageImages->images.count({1, 0}), 0u);
  EXPECT_EQ(doc->pageImages->order.size(), 2u);
  EXPECT_EQ(doc->objectImages->entries.size(), 1u);
  EXPECT_EQ(doc->objectImages->order.size(), 1u);
  EXPECT_EQ(doc->objectImages->totalBytes, bytes / 2);
  EXPECT_TRUE(doc->separationImages.empty());
  EXPECT_EQ(pdfp::resident_pages(*doc->proxy), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(doc->nodeIdIndexIfAny(), nullptr);  // a structural rebuild keeps no node ids

  EXPECT_FALSE(doc->finishPageOperation(false, "", "Rotate Pages", {1}));
  EXPECT_EQ(doc->changeGeneration, 2);
  EXPECT_EQ(notices.size(), 1u);
}

}  // namespace
