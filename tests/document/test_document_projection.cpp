// Resident pages: which pages a view materializes, the budget of the projection, the node-id
// index across scene swaps, and the glyph-table prewarm that follows a projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/corpus.h"
#include "corpus_projections.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/font_inventory.h"
#include "edit/annotations/annot_edit.h"
#include "edit/objects/verify.h"
#include "projection/proxy.h"
#include "projection/svg_text.h"
#include "writeback/writeback.h"
#include "foundation/perf_trace.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "scene/render/text/font_registry.h"

namespace {

// Drags the node 10 units to the right, as the canvas's drag does.
void drag_right(velo::Document& doc, const svgscene::Node& box) {
  const std::uint64_t id = box.id;
  const std::string transform = svgscene::attr_value(box, "transform");
  svgscene::SceneTransaction tx = doc.scene->begin_change("Drag");
  tx.set_attr(id, "transform", "translate(10,0) " + transform);
  doc.scene->commit_change(tx);
}


// The first node of a page group that names a PDF object; null when none does.
const svgscene::Node* first_object_node(const svgscene::Node& group) {
  std::vector<const svgscene::Node*> objects;
  pdfp::collect_object_nodes(group, objects);
  for (const svgscene::Node* o : objects) {
    int page = 0, index = 0;
    if (pdfp::parse_object_id(svgscene::attr_value(*o, "data-pdf-oid"), &page, &index)) return o;
  }
  return nullptr;
}

class Resident : public ::testing::Test {
 protected:
  void open(int pages) {
    velo::Error e;
    doc = velo::Document::initWithBytes(doctest_pdf::box_pages(pages), &e);
    ASSERT_TRUE(doc) << e.hint;
  }
  std::vector<std::int32_t> resident() const { return pdfp::resident_pages(*doc->proxy); }
  // Resident pages, least recently used first.
  std::vector<std::int32_t> recency() const { return {doc->proxy->lru.begin(), doc->proxy->lru.end()}; }
  // The write-back's shadows and page matrices are what it makes afresh over the scene, and the
  // scene writes what a whole rebuild of the document makes, with the same pages shown.
  void expect_as_rebuilt() {
    const std::string patched = svgscene::to_text(doc->currentScene()->root);
    expect_shadows_as_made();
    const std::vector<std::int32_t> shown = resident();
    doc->rebuildResidentPages({}, false);
    EXPECT_EQ(resident(), shown);
    EXPECT_EQ(patched, svgscene::to_text(doc->scene->root));
  }
  void expect_shadows_as_made() {
    const pdfp::ShadowMap shadows = doc->writeBack->shadows;
    const auto matrices = doc->writeBack->page_matrices;
    const std::uint64_t generation = doc->writeBack->shadow_generation;
    doc->writeBack->rebuild_shadows();
    doc->writeBack->shadow_generation = generation;
    EXPECT_EQ(shadows.size(), doc->writeBack->shadows.size());
    for (const auto& [id, shadow] : doc->writeBack->shadows) {
      const auto it = shadows.find(id);
      ASSERT_NE(it, shadows.end()) << id;
      EXPECT_TRUE(it->second.oid == shadow.oid && it->second.attrs == shadow.attrs &&
                  it->second.parent == shadow.parent && it->second.index == shadow.index)
          << id;
    }
    ASSERT_EQ(matrices.size(), doc->writeBack->page_matrices.size());
    for (const auto& [page, m] : doc->writeBack->page_matrices) {
      const auto it = matrices.find(page);
      ASSERT_NE(it, matrices.end()) << page;
      EXPECT_TRUE(it->second.a == m.a && it->second.b == m.b && it->second.c == m.c && it->second.d == m.d &&
                  it->second.e == m.e && it->second.f == m.f)
          << page;
    }
  }
  // The scene writes what the projection of the document as it now stands writes, with the same
  // pages shown, in the write-back's layout.
  void expect_scene_as_projected() {
    const svgscene::Scene* scene = doc->currentScene();
    std::string text;
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      const std::vector<std::int32_t> shown = resident();
      const std::set<std::int32_t> pages(shown.begin(), shown.end());
      pdfp::project_document(&text, *doc->pdfDoc, doc->writeBack->renderer_id, &pages, doc->writeBack->layout_mode,
                             doc->writeBack->layout_param);
    }
    const svgscene::ParseResult made = svgscene::parse(text);
    ASSERT_NE(pdfp::find_svg_root(made.root), nullptr);
    EXPECT_EQ(svgscene::to_text(*pdfp::find_svg_root(scene->root)), svgscene::to_text(*pdfp::find_svg_root(made.root)));
  }
  std::unique_ptr<velo::Document> doc;
};

// One column: page i lies at y = 972 i, its cell from 90 above it to 90 below it.
TEST_F(Resident, AViewPicksTheCellsItMeetsNearestFirst) {
  open(10);
  EXPECT_FALSE(doc->materializePagesInView(0, 800, 612, 70, false));  // upper half of the gap: page 0 only
  EXPECT_EQ(resident(), std::vector<std::int32_t>{0});
  EXPECT_TRUE(doc->materializePagesInView(0, 870, 612, 30, false));  // across its middle: both, 1 nearer
  EXPECT_EQ(recency(), (std::vector<std::int32_t>{1, 0}));
  const svgscene::Scene* scene = doc->currentScene();
  EXPECT_FALSE(doc->materializePagesInView(0, 870, 612, 30, false));  // already resident
  EXPECT_EQ(doc->currentScene(), scene);
  EXPECT_FALSE(doc->materializePagesInView(0, 860, 0, 40, false));
  EXPECT_FALSE(doc->materializePagesInView(0, 860, 612, -1, false));
}

TEST_F(Resident, NeighboursAreThePlacementsBeforeAndAfter) {
  open(10);
  EXPECT_TRUE(doc->materializeViewWithNeighbours(0, 4 * 972 + 100, 612, 300));  // the fifth page only
  EXPECT_EQ(resident(), (std::vector<std::int32_t>{0, 3, 4, 5}));
  EXPECT_EQ(recency(), (std::vector<std::int32_t>{0, 3, 4, 5}));
  open(10);
  EXPECT_TRUE(doc->materializeViewWithNeighbours(0, 100, 612, 300));  // the first page: first and second
  EXPECT_EQ(resident(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(Resident, FarOutOnlyTheNearestAndLargeCellsCount) {
  open(100);
  // The whole column in view: every cell is below 2 % of the view's height but the nearest.
  EXPECT_TRUE(doc->materializePagesInView(-1000, -100, 3000, 100 * 972 + 200, false));
  EXPECT_EQ(resident().size(), 2u);  // the nearest, besides page 0 from opening
  // A view whose cells all count still asks for 12 pages at most.
  open(100);
  EXPECT_TRUE(doc->materializePagesInView(-1000, 0, 3000, 30 * 972, false));
  EXPECT_LE(resident().size(), 13u);
  EXPECT_GE(resident().size(), 12u);
}

TEST_F(Resident, TheProjectionKeepsItsBudget) {
  open(80);
  for (int page = 0; page < 40; ++page) {
    doc->projectPages({page});
    EXPECT_LE(pdfp::resident_count(*doc->proxy), 24u);
    EXPECT_TRUE(doc->proxy->resident.count(page)) << page;
  }
  ASSERT_TRUE(doc->setGridColumns(6));
  EXPECT_EQ(pdfp::resident_count(*doc->proxy), 24u);  // adopted
  for (int page = 0; page < 80; page += 4) doc->projectPages({page, page + 1, page + 2, page + 3});
  EXPECT_EQ(pdfp::resident_count(*doc->proxy), 64u);
  EXPECT_TRUE(doc->proxy->resident.count(79));
  // Content parsed for projecting is trimmed back after every projection.
  std::lock_guard<std::mutex> lock(doc->mutex());
  EXPECT_EQ(doc->trimParsedCount, std::int64_t(doc->pdfDoc->parsed_page_count()));
  EXPECT_EQ(doc->trimGeneration, doc->changeGeneration);
}

// After a projection the index describes the scene that was replaced, so caches keyed by its
// node ids can find the same elements in the new scene.
TEST_F(Resident, NodeIdIndexDescribesTheOutgoingScene) {
  open(3);
  EXPECT_EQ(doc->nodeIdIndexIfAny(), nullptr);
  std::unordered_map<std::uint64_t, std::string> old;
  velo::index_node_ids(old, doc->currentScene()->root);
  ASSERT_FALSE(old.empty());
  ASSERT_TRUE(doc->projectPages({1}));
  ASSERT_NE(doc->nodeIdIndexIfAny(), nullptr);
  EXPECT_EQ(*doc->nodeIdIndexIfAny(), old);
  // The new scene starts with nothing to undo and counts as saved.
  EXPECT_EQ(doc->scene->history.cursor, 0u);
  EXPECT_EQ(doc->scene->history.saved_index, 0);
  ASSERT_EQ(doc->scene->observers.size(), 1u);
  EXPECT_EQ(doc->scene->observers[0], doc->writeBack.get());
}

// The index of a swap in place holds the node ids of every shown page of the outgoing scene, as
// a walk of the whole scene finds them (the pages let go over the budget among them), also when
// the pages are not in their records' order; nothing of the pages swapped in.
TEST_F(Resident, TheIndexOfASwapHoldsTheShownPagesOfTheOutgoingScene) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "pages moved" : "pages in order");
    open(60);
    if (moved) {
      ASSERT_TRUE(doc->movePage(2, 50));
      ASSERT_TRUE(doc->movePage(40, 0));
    }
    for (const std::vector<int>& asked : std::vector<std::vector<int>>{
             {45}, {2, 3}, {59}, {30, 31, 32}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}}) {
      SCOPED_TRACE(asked.front());
      ASSERT_NE(doc->currentScene(), nullptr);
      std::unordered_map<std::uint64_t, std::string> old;
      velo::index_node_ids(old, doc->currentScene()->root);
      const svgscene::Scene* before = doc->currentScene();
      ASSERT_TRUE(doc->projectPages(asked));
      ASSERT_EQ(doc->currentScene(), before) << "swapped in place";
      ASSERT_NE(doc->nodeIdIndexIfAny(), nullptr);
      EXPECT_EQ(*doc->nodeIdIndexIfAny(), old);
    }
  }
}

// A first press on page 6 makes the scene once with the first page and that one, as the old
// two steps (the first page's scene, then page 6 projected into it) left it.
TEST_F(Resident, AFirstViewMakesTheSceneOnceWithItsPages) {
  auto parses_since = [](int after) {
    std::vector<velo::PerfEntry> buf(4096);
    const unsigned n = velo::perf_read(buf.data(), unsigned(buf.size()), unsigned(after));
    int count = 0;
    for (unsigned i = 0; i < n; ++i) count += std::string(buf[i].name).find("parse proxy svg") != std::string::npos;
    return count;
  };
  open(10);
  ASSERT_NE(doc->currentScene(), nullptr);
  ASSERT_TRUE(doc->projectPages({5}));
  const std::string stepwise = svgscene::to_text(doc->scene->root);
  const std::vector<std::int32_t> stepwise_order = recency();
  open(10);
  std::vector<velo::PerfEntry> all(4096);
  const unsigned n = velo::perf_read(all.data(), unsigned(all.size()), 0);
  const int seq = n ? all[n - 1].seq : 0;
  EXPECT_TRUE(doc->materializePagesInView(0, 5 * 972 + 100, 612, 300, false));
  EXPECT_EQ(parses_since(seq), 1);
  EXPECT_EQ(recency(), stepwise_order);
  ASSERT_NE(doc->scene, nullptr);
  EXPECT_EQ(svgscene::to_text(doc->scene->root), stepwise);
  EXPECT_EQ(doc->nodeIdIndexIfAny(), nullptr);  // no scene went out
  ASSERT_EQ(doc->scene->observers.size(), 1u);
  EXPECT_EQ(doc->scene->observers[0], doc->writeBack.get());
  // A view of the first page only still makes the scene and tells that nothing new came.
  open(10);
  EXPECT_FALSE(doc->materializePagesInView(0, 100, 612, 300, false));
  EXPECT_NE(doc->builtScene(), nullptr);
  EXPECT_EQ(resident(), std::vector<std::int32_t>{0});
}

TEST_F(Resident, GlyphTablesOfProjectedPagesAreBuiltAhead) {
  open(4);
  ASSERT_TRUE(doc->projectPages({2, 3}));
  doc->joinWorkers();
  std::lock_guard<std::mutex> lock(doc->mutex());
  EXPECT_TRUE(doc->hasGlyphTable(2));
  EXPECT_TRUE(doc->hasGlyphTable(3));
  EXPECT_FALSE(doc->hasGlyphTable(1));
}

// An edit that leaves the layout standing swaps only its pages into the scene in place; the
// scene then writes what a whole rebuild of the same document writes, also after undo and redo.
// A change of a page's size moves the other pages' groups in place; a step that does not name
// its pages takes the whole rebuild.
TEST_F(Resident, APageEditPatchesTheSceneAsAWholeRebuildWouldMakeIt) {
  open(4);
  ASSERT_TRUE(doc->projectPages({1, 2}));  // pages 0, 1 and 2 shown, page 3 a placeholder
  std::int64_t square = 0;
  struct Step {
    const char* name;
    std::function<bool()> edit;
    bool patched;
  };
  auto at = [this](int page) { return doc->pagePlacements[std::size_t(page)]; };
  const std::vector<Step> steps = {
      {"square on a shown page",
       [&] { return (square = doc->addSquareOnPage(1, at(1).x + 50, at(1).y + 60, at(1).x + 150, at(1).y + 200, 1, 0,
                                                   0, 2)) > 0; },
       true},
      {"note on a placeholder", [&] { return doc->addNoteOnPage(3, 40, 40, "far") > 0; }, true},
      {"stamp on another shown page", [&] { return doc->addStampOnPage(2, 30, 30, "/Draft", "Draft", 1, 0, 0) > 0; },
       true},
      {"square moved", [&] { return doc->moveAnnotation(1, square, 20, 10); }, true},
      // The move's step replaces the annotation's dictionary, which names no page: the page it
      // was made on is kept with it.
      {"undo the move", [&] { return doc->undo(); }, true},
      {"redo the move", [&] { return doc->undoRedo(false); }, true},
      {"square deleted", [&] { return doc->deleteAnnotation(1, square); }, true},
      {"undo the delete", [&] { return doc->undo(); }, true},
      {"page turned upside down", [&] { return doc->rotatePages({1}, 180); }, true},
      {"page turned sideways", [&] { return doc->rotatePages({2}, 90); }, true},
      {"undo the turn", [&] { return doc->undo(); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const svgscene::Scene* before = doc->currentScene();
    ASSERT_TRUE(step.edit());
    EXPECT_EQ(doc->currentScene() == before, step.patched);
    ASSERT_EQ(doc->scene->observers.size(), 1u);
    EXPECT_EQ(doc->scene->observers[0], doc->writeBack.get());
    EXPECT_EQ(doc->scene->history.cursor, 0u);
    expect_as_rebuilt();
  }
}

// A change whose records may not name every page it reached (a field's widgets elsewhere, a
// shared resource) shows the shown pages anew too, as the whole rebuild did.
TEST_F(Resident, AChangeThatMayReachPagesItDoesNotNameShowsTheShownPagesAnew) {
  open(4);
  ASSERT_TRUE(doc->projectPages({1, 2}));
  // A square on page 2 that the finishing step, naming page 1 only, does not know of.
  doc->withPdfDoc([](pdfm::Doc& m) { EXPECT_TRUE(pdfm::add_square(m, 2, pdfm::Rect4{30, 30, 130, 130}, 1, 0, 0, 2).ok); });
  const svgscene::Scene* before = doc->currentScene();
  ASSERT_TRUE(doc->finishPageOperation(true, "", "Square", {1}));
  EXPECT_EQ(doc->currentScene(), before) << "patched in place";
  expect_as_rebuilt();
}

// Pages coming into the projection, and pages leaving it over the budget, are swapped into the
// scene in place; it writes what a whole rebuild writes, clip definitions included.
TEST_F(Resident, ProjectedPagesAreSwappedIntoTheSceneInPlace) {
  velo::Error e;
  std::vector<doctest_pdf::SizedPage> pages(30);
  for (auto& p : pages) p.content = "q 50 50 300 300 re W n 0 0 1 rg 100 100 200 300 re f Q\n";
  doc = velo::Document::initWithBytes(doctest_pdf::sized_pages(pages), &e);
  ASSERT_TRUE(doc) << e.hint;
  ASSERT_NE(doc->currentScene(), nullptr);
  for (const std::vector<int>& asked : std::vector<std::vector<int>>{{3}, {4, 5, 6}, {29}, {7, 8, 9, 10, 11, 12, 13, 14,
                                                                     15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}}) {
    SCOPED_TRACE(asked.front());
    const svgscene::Scene* before = doc->currentScene();
    ASSERT_TRUE(doc->projectPages(asked));
    EXPECT_EQ(doc->currentScene(), before);
    for (int page : asked) EXPECT_TRUE(doc->proxy->resident.count(page)) << page;
    EXPECT_EQ(doc->scene->history.cursor, 0u);
    expect_as_rebuilt();
  }
  EXPECT_FALSE(doc->proxy->resident.count(3));  // let go over the budget
  const std::string text = svgscene::to_text(doc->scene->root);
  EXPECT_NE(text.find("<clipPath"), std::string::npos);
}

// After a patched edit the write-back still writes a drag into the page it was made on.
TEST_F(Resident, TheWriteBackWritesTheRightPageAfterAPatch) {
  open(3);
  ASSERT_TRUE(doc->projectPages({1, 2}));
  const pdfp::PagePlacement p = doc->pagePlacements[1];
  ASSERT_GT(doc->addSquareOnPage(1, p.x + 50, p.y + 60, p.x + 150, p.y + 200, 1, 0, 0, 2), 0);
  const svgscene::Scene* patched = doc->currentScene();
  auto content = [this](int page) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfc::ContentList& list = doc->pdfDoc->page(page).content;
    return pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
  };
  const std::string one = content(1), two = content(2);
  const svgscene::Node* box = velo::find_node_by_oid(doc->scene->root, "p2/1");
  ASSERT_NE(box, nullptr);
  drag_right(*doc, *box);
  EXPECT_EQ(doc->currentScene(), patched);
  EXPECT_EQ(doc->writeBack->last_refusal, "");
  EXPECT_EQ(content(1), one);
  EXPECT_NE(content(2), two);
}

// Paging on through the window's way of bringing pages in: the resident pages keep to their text
// budget, and a page let go and made again is shown and written back as before it went.
TEST_F(Resident, PagesLetGoForTheTextBudgetAreMadeAgainAsTheyWere) {
  open(40);
  auto into_view = [&](std::int32_t record) {
    const pdfp::PagePlacement& p = doc->pagePlacements[std::size_t(record)];
    doc->bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
    doc->landComingPages();
    doc->joinWorkers();
    return doc->proxy->resident.count(record) == 1;
  };
  ASSERT_NE(doc->currentScene(), nullptr);  // page 0 shown from the opening
  ASSERT_EQ(resident(), std::vector<std::int32_t>{0});
  const std::string first = doc->proxy->resident.at(0).group;
  const std::size_t each = first.size() + doc->proxy->resident.at(0).defs.size();
  doc->proxy->text_budget = 4 * each + each / 2;
  for (std::int32_t page = 1; page < 40; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(into_view(page));
    EXPECT_LE(doc->proxy->text_bytes(), doc->proxy->text_budget);
    EXPECT_GE(doc->proxy->resident.size(), 3u);  // the page and its neighbours
    EXPECT_LE(doc->proxy->resident.size(), 5u);
  }
  EXPECT_FALSE(doc->proxy->resident.count(0));
  const std::vector<std::int32_t> far = resident();
  expect_as_rebuilt();
  ASSERT_TRUE(into_view(0));
  EXPECT_EQ(doc->proxy->resident.at(0).group, first);
  EXPECT_TRUE(doc->proxy->resident.count(1));
  EXPECT_LE(doc->proxy->text_bytes(), doc->proxy->text_budget);
  // What stays beside them is of the far pages.
  for (std::int32_t page : resident()) {
    if (page > 1) {
      EXPECT_TRUE(std::find(far.begin(), far.end(), page) != far.end()) << page;
    }
  }
  expect_as_rebuilt();
  // The page made again is found and written back as any other.
  auto content = [this](int page) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfc::ContentList& list = doc->pdfDoc->page(page).content;
    return pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
  };
  const std::string zero = content(0), one = content(1);
  const svgscene::Node* box = velo::find_node_by_oid(doc->scene->root, "p0/1");
  ASSERT_NE(box, nullptr);
  drag_right(*doc, *box);
  EXPECT_EQ(doc->writeBack->last_refusal, "");
  EXPECT_NE(content(0), zero);
  EXPECT_EQ(content(1), one);
  expect_shadows_as_made();
}

// A grid view meets many cells: the pages it asks for are the nearest that the text budget holds,
// the others left to their rasters (neither resident nor coming), and those it holds all come.
TEST_F(Resident, AGridViewAsksOnlyForTheNearestPagesTheTextBudgetHolds) {
  open(60);
  ASSERT_NE(doc->currentScene(), nullptr);
  const std::size_t each = doc->proxy->text_bytes();
  ASSERT_TRUE(doc->setGridColumns(6));
  ASSERT_NE(doc->currentScene(), nullptr);
  doc->proxy->text_budget = 5 * each + each / 2;
  const pdfp::PagePlacement& last = doc->pagePlacements.back();
  // The whole grid in view, centred on the middle: every cell counts.
  const double height = last.slot_y + last.slot_height;
  ASSERT_FALSE(doc->pagesInView(0, 0, 6 * last.slot_width * 2, height, true).size() < 20u);
  for (int frame = 0; frame < 3; ++frame) {
    doc->bringPagesIntoView(0, 0, 6 * last.slot_width * 2, height);
    doc->landComingPages();
  }
  EXPECT_LE(doc->proxy->text_bytes(), doc->proxy->text_budget + each);
  EXPECT_GE(doc->proxy->resident.size(), 5u);
  EXPECT_FALSE(doc->pagesComing());
  // The nearest cells are the ones shown from the scene.
  std::vector<int> nearest = doc->pagesInView(0, 0, 6 * last.slot_width * 2, height, false);
  nearest.resize(4);
  for (int page : nearest) EXPECT_TRUE(doc->proxy->resident.count(page)) << page;
  expect_as_rebuilt();
}

// A real book with most pages left as placeholders: the write-back keeps no shadow of a page
// that holds only its sheet, and a table of edits on a shown page and on a placeholder page
// (square, turn, text box, undo, redo, then showing the far page and dragging on it) patches
// the scene as a whole rebuild makes it, and what the gestures see writes the right page.
TEST_F(Resident, EditsOnShownAndPlaceholderPagesOfABookSeeTheSceneAsRebuilt) {
  VELO_REQUIRE_CORPUS();
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &bytes));
  velo::Error e;
  doc = velo::Document::initWithData(bytes, "", &e);
  ASSERT_TRUE(doc) << e.hint;
  ASSERT_TRUE(doc->projectPages({0, 1}));
  auto placeholder_ids = [this] {
    std::vector<std::uint64_t> ids;
    const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
    for (const svgscene::Node& g : svg->children)
      if (pdfp::is_placeholder_group(g)) {
        ids.push_back(g.id);
        for (const svgscene::Node& c : g.children) ids.push_back(c.id);
      }
    return ids;
  };
  auto at = [this](int page) { return doc->pagePlacements[std::size_t(page)]; };
  struct Step {
    const char* name;
    std::function<bool()> edit;
  };
  std::optional<std::string> refusal;
  const std::vector<Step> steps = {
      {"square on a shown page",
       [&] { return doc->addSquareOnPage(1, at(1).x + 50, at(1).y + 60, at(1).x + 150, at(1).y + 200, 1, 0, 0, 2) > 0; }},
      {"square on a placeholder",
       [&] { return doc->addSquareOnPage(9, at(9).x + 40, at(9).y + 40, at(9).x + 90, at(9).y + 90, 0, 0, 1, 1) > 0; }},
      {"text box on a shown page",
       [&] {
         return doc->addTextBoxOnPage(0, velo::Rect{60, 80, 200, 40}, "Boxed", 10, 0, 0, 0, false, 0, 0, 0,
                                      "Helvetica", 0, &refusal) > 0;
       }},
      {"text box on a placeholder",
       [&] {
         return doc->addTextBoxOnPage(11, velo::Rect{60, 80, 200, 40}, "Far", 10, 0, 0, 0, false, 0, 0, 0,
                                      "Helvetica", 0, &refusal) > 0;
       }},
      {"placeholder turned upside down", [&] { return doc->rotatePages({9}, 180); }},
      {"shown page turned upside down", [&] { return doc->rotatePages({1}, 180); }},
      {"undo", [&] { return doc->undo(); }},
      {"undo again", [&] { return doc->undo(); }},
      {"redo", [&] { return doc->undoRedo(false); }},
      {"far page shown", [&] { return doc->projectPages({9}); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.edit()) << refusal.value_or("");
    const std::vector<std::uint64_t> ids = placeholder_ids();
    EXPECT_GT(ids.size(), 10u);
    for (std::uint64_t id : ids) EXPECT_EQ(doc->writeBack->shadows.count(id), 0u) << id;
    expect_as_rebuilt();
  }
  // The far page, shown now, has its shadows; a drag on its square writes that page.
  ASSERT_TRUE(doc->proxy->resident.count(9));
  auto content = [this](int page) {
    std::lock_guard<std::mutex> lock(doc->mutex());
    const pdfc::ContentList& list = doc->pdfDoc->page(page).content;
    return pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
  };
  const std::string far = content(9), near = content(1);
  const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
  const std::size_t group = pdfp::find_page_group(*svg, 9, 9);
  ASSERT_NE(group, pdfp::kNoPageGroup);
  const svgscene::Node* box = first_object_node(svg->children[group]);
  ASSERT_NE(box, nullptr);
  const std::uint64_t id = box->id;
  EXPECT_EQ(doc->writeBack->shadows.count(id), 1u);
  const std::string transform = svgscene::attr_value(*box, "transform");
  svgscene::SceneTransaction tx = doc->scene->begin_change("Drag");
  tx.set_attr(id, "transform", "translate(10,0) " + transform);
  doc->scene->commit_change(tx);
  EXPECT_EQ(doc->writeBack->last_refusal, "");
  EXPECT_NE(content(9), far);
  EXPECT_EQ(content(1), near);
  expect_as_rebuilt();
}

// The node ids of every page group's subtree, by the page its group shows.
std::map<std::int32_t, std::vector<std::uint64_t>> group_ids(const svgscene::Scene& scene) {
  std::map<std::int32_t, std::vector<std::uint64_t>> out;
  const svgscene::Node* svg = pdfp::find_svg_root(scene.root);
  if (!svg) return out;
  for (const svgscene::Node& g : svg->children) {
    std::int32_t page = 0;
    if (!g.is_element() || !pdfp::parse_page_key(svgscene::attr_value(g, "data-pdf-page"), &page)) continue;
    std::vector<std::uint64_t>& ids = out[page];
    std::vector<const svgscene::Node*> stack{&g};
    while (!stack.empty()) {
      const svgscene::Node* n = stack.back();
      stack.pop_back();
      ids.push_back(n->id);
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
  }
  return out;
}

// Page edits that move the other pages (turns, a blank page, deletions, moves, and the undo and
// redo of each) on shown pages and on placeholders of a real book, in one column and in facing
// pages, one after the other on the same scene: each keeps the scene, the groups of the pages it
// leaves alone (their node ids) and their shadows, and the scene then writes what a whole
// rebuild makes. At the end a drag on a page that moved is written into that page.
TEST_F(Resident, PageEditsThatMoveTheOtherPagesPatchTheSceneAsAWholeRebuildMakesIt) {
  VELO_REQUIRE_CORPUS();
  std::string book;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &book));
  // Pages of three sizes, each drawing through a clip, whose definitions follow the pages' order.
  std::vector<doctest_pdf::SizedPage> sized(16);
  for (std::size_t i = 0; i < sized.size(); ++i) {
    sized[i].width = 400 + 100 * double(i % 3);
    sized[i].content = "q 50 50 300 300 re W n 0 0 1 rg 100 100 200 300 re f Q\n";
  }
  const std::string clipped = doctest_pdf::sized_pages(sized);
  struct Form {
    const char* name;
    const std::string& bytes;
    bool facing;
  };
  for (const Form& form : {Form{"book in one column", book, false}, Form{"book in facing pages", book, true},
                           Form{"clipped pages of three widths", clipped, false}}) {
    SCOPED_TRACE(form.name);
    const std::string& bytes = form.bytes;
    const bool facing = form.facing;
    velo::Error e;
    doc = velo::Document::initWithData(bytes, "", &e);
    ASSERT_TRUE(doc) << e.hint;
    if (facing) {
      ASSERT_TRUE(doc->setPageDisplay(true, false));
    }
    ASSERT_TRUE(doc->projectPages({0, 1, 2}));
    struct Step {
      const char* name;
      std::function<bool()> edit;
      std::int32_t changed;  // the record whose own look the step changes, -1 for none
      std::int32_t placeholder;  // a record the step reaches that is not shown, -1 for none
      bool moves = true;         // whether the step changes the placements
    };
    // The turned page, let go, comes back from the worker as a page coming into view does.
    auto into_view = [&](std::int32_t record) {
      const pdfp::PagePlacement& p = doc->pagePlacements[std::size_t(record)];
      doc->bringPagesIntoView(p.slot_x, p.slot_y, p.slot_width, p.slot_height);
      doc->landComingPages();
      return doc->proxy->resident.count(record) == 1;
    };
    // Positions are records until the first page is added.
    const std::vector<Step> steps = {
        {"shown page turned right", [&] { return doc->rotatePages({1}, 90); }, 1, -1},
        {"the turned page in view again", [&] { return into_view(1); }, 1, -1, false},
        {"placeholder turned left", [&] { return doc->rotatePages({9}, -90); }, 9, 9},
        {"undo the left turn", [&] { return doc->undo(); }, 9, 9},
        {"redo the left turn", [&] { return doc->undoRedo(false); }, 9, 9},
        {"undo the left turn again", [&] { return doc->undo(); }, 9, 9},
        {"undo the right turn", [&] { return doc->undo(); }, 1, -1},
        {"blank page after a shown page", [&] { return doc->addPage(0, 300, 200); }, -1, -1},
        {"blank page among placeholders", [&] { return doc->addPage(10, 0, 0); }, -1, -1},
        {"undo the second blank page", [&] { return doc->undo(); }, -1, -1},
        {"redo it", [&] { return doc->undoRedo(false); }, -1, -1},
        {"shown page deleted", [&] { return doc->deletePages({2}); }, -1, -1},
        {"placeholder deleted", [&] { return doc->deletePages({12}); }, -1, 11},
        {"undo the deletion", [&] { return doc->undo(); }, -1, 11},
        {"redo it", [&] { return doc->undoRedo(false); }, -1, 11},
        {"shown page moved to the end", [&] { return doc->movePages({0}, 14); }, -1, -1},
        {"placeholder moved to the front", [&] { return doc->movePages({9}, 0); }, -1, 10},
        {"undo the move", [&] { return doc->undo(); }, -1, 10},
        {"redo it", [&] { return doc->undoRedo(false); }, -1, 10},
        {"into a grid of four", [&] { return doc->setGridColumns(4); }, -1, -1},
        {"a grid of three", [&] { return doc->setGridColumns(3); }, -1, -1},
        {"out of the grid", [&] { return doc->setGridColumns(0); }, -1, -1},
        {"the other page display", [&] { return doc->setPageDisplay(!facing, false); }, -1, -1},
        {"facing with the cover alone", [&] { return doc->setPageDisplay(true, true); }, -1, -1},
        {"the first page display again", [&] { return doc->setPageDisplay(facing, false); }, -1, -1},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.placeholder >= 0) {
        EXPECT_FALSE(doc->proxy->resident.count(step.placeholder));
      }
      const svgscene::Scene* before = doc->currentScene();
      const auto ids = group_ids(*doc->scene);
      const std::vector<std::int32_t> shown_before = resident();
      const std::vector<pdfp::PagePlacement> placed = doc->pagePlacements;
      ASSERT_TRUE(step.edit());
      EXPECT_EQ(doc->currentScene(), before) << "patched in place";
      EXPECT_EQ(doc->scene->history.cursor, 0u);
      ASSERT_EQ(doc->scene->observers.size(), 1u);
      bool moved = doc->pagePlacements.size() != placed.size();
      for (std::size_t i = 0; !moved && i < placed.size(); ++i) {
        const pdfp::PagePlacement &p = placed[i], &q = doc->pagePlacements[i];
        moved = p.page != q.page || p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height;
      }
      EXPECT_EQ(moved, step.moves) << "the step changes the placements";
      const auto after = group_ids(*doc->scene);
      EXPECT_EQ(after.size(), doc->pagePlacements.size());
      for (const auto& [page, kept] : ids) {
        const auto it = after.find(page);
        // A page that came into view has its content in place of its sheet.
        const bool came = doc->proxy->resident.count(page) &&
                          std::find(shown_before.begin(), shown_before.end(), page) == shown_before.end();
        if (page == step.changed || it == after.end() || came) continue;
        EXPECT_EQ(it->second, kept) << "page " << page;
      }
      expect_shadows_as_made();
      // The scene writes what the projection of the document as it now stands writes, with the
      // same pages shown; the scene edited on keeps being patched.
      expect_scene_as_projected();
    }
    // The first page, shown and moved to the end and back below the page put in front: a drag
    // on one of its objects is written into it and no other page.
    const std::int32_t record = 0;
    ASSERT_TRUE(doc->proxy->resident.count(record));
    auto content = [this](int page) {
      std::lock_guard<std::mutex> lock(doc->mutex());
      const pdfc::ContentList& list = doc->pdfDoc->page(page).content;
      return pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
    };
    const std::string mine = content(record), other = content(1);
    const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
    const std::size_t group = pdfp::find_page_group(*svg, record);
    ASSERT_NE(group, pdfp::kNoPageGroup);
    const svgscene::Node* box = first_object_node(svg->children[group]);
    ASSERT_NE(box, nullptr);
    drag_right(*doc, *box);
    EXPECT_EQ(doc->writeBack->last_refusal, "");
    EXPECT_NE(content(record), mine);
    EXPECT_EQ(content(1), other);
    expect_as_rebuilt();
  }
}

namespace {

// glibc marks a mutex that a thread waits for with 2.
bool has_waiter(std::mutex& m) { return __atomic_load_n(&m.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2; }

// A worker's long hold of the document, as a page drawn ahead is: it holds the mutex from the
// start and lets each locker it sees waiting (a counted one) in at once, as at a safe point,
// taking the mutex back after it. A locker it cannot see (one that took the mutex's own lock)
// the worker would keep waiting through the whole of its work: that is noted, and the mutex
// let go for good.
class LongHolder {
 public:
  explicit LongHolder(velo::DocumentMutex& m) : mutex_(m) {
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    thread_ = std::thread([this, holding = std::move(holding)]() mutable { run(holding); });
    held.wait();
  }
  ~LongHolder() { finish(); }
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int let_in() const { return let_in_; }
  int kept_waiting() const { return kept_waiting_; }

 private:
  void run(std::promise<void>& holding) {
    std::unique_lock<std::mutex> held(mutex_);  // uncounted, as a worker's
    holding.set_value();
    while (!done_) {
      if (mutex_.contended()) {
        ++let_in_;
        held.unlock();
        // Taken back once the counted lockers have it; by trying, so that the mutex is not
        // marked waited for while this holds it.
        while (mutex_.contended()) std::this_thread::yield();
        while (!mutex_.std::mutex::try_lock()) std::this_thread::yield();
        held = std::unique_lock<std::mutex>(mutex_, std::adopt_lock);
      } else if (has_waiter(mutex_)) {
        // A counted locker raises the count before it waits.
        if (mutex_.contended()) continue;
        ++kept_waiting_;
        return;
      } else {
        std::this_thread::yield();
      }
    }
  }
  velo::DocumentMutex& mutex_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> let_in_{0}, kept_waiting_{0};
};

}  // namespace

// The undo and redo of a page turn, the turned page back in view with its content after each,
// while a worker holds the document (a thumbnail or a page drawn ahead): every lock they take
// lets the worker step aside for them at its next safe point, rather than waiting for its whole
// work; each keeps the scene, moves the other pages' groups without making them again, and
// leaves the scene as the projection of the document makes it.
TEST_F(Resident, APageTurnsUndoAndRedoLetALongHolderStepAsideAndPatchTheScene) {
  VELO_REQUIRE_CORPUS();
  std::string book;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &book));
  velo::Error e;
  doc = velo::Document::initWithData(book, "", &e);
  ASSERT_TRUE(doc) << e.hint;
  ASSERT_TRUE(doc->projectPages({0, 1, 2, 3}));
  constexpr std::int32_t kTurned = 2;
  auto into_view = [&] {
    const pdfp::PagePlacement& p = doc->pagePlacements[std::size_t(kTurned)];
    doc->bringPagesIntoView(p.slot_x, p.slot_y, p.slot_width, p.slot_height);
    doc->landComingPages();
    doc->joinWorkers();
    return doc->proxy->resident.count(kTurned) == 1;
  };
  ASSERT_TRUE(doc->rotatePages({kTurned}, 90));
  ASSERT_TRUE(into_view());
  for (const bool undo : {true, false, true}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    const svgscene::Scene* before = doc->currentScene();
    const auto ids = group_ids(*doc->scene);
    const double height = doc->pagePlacements[std::size_t(kTurned)].height;
    LongHolder holder(doc->mutex());
    ASSERT_TRUE(doc->undoRedo(undo));
    holder.finish();
    EXPECT_EQ(holder.kept_waiting(), 0) << "a lock the worker could not see was waiting";
    EXPECT_GT(holder.let_in(), 0);
    EXPECT_EQ(doc->workerCount(), 0u) << "no other holder met the worker";
    EXPECT_NE(doc->pagePlacements[std::size_t(kTurned)].height, height) << "the turn undone or made again";
    EXPECT_EQ(doc->currentScene(), before) << "patched in place";
    ASSERT_EQ(doc->scene->observers.size(), 1u);
    const auto after = group_ids(*doc->scene);
    ASSERT_EQ(after.size(), ids.size());
    for (const auto& [page, kept] : ids) {
      if (page == kTurned) continue;
      EXPECT_EQ(after.at(page), kept) << "page " << page;
    }
    expect_shadows_as_made();
    expect_scene_as_projected();
    ASSERT_TRUE(into_view());
  }
}

// The grid keeps more pages shown than one column or facing pages do. Leaving it keeps the
// scene and the most recently used pages that fit, the others put back to their sheets, as a new
// projection adopting the shown pages would; entering it again keeps them all.
TEST_F(Resident, LeavingTheGridLetsGoThePagesPastTheSmallerBudgetInPlace) {
  open(40);
  ASSERT_TRUE(doc->projectPages({0, 1}));
  ASSERT_TRUE(doc->scene);
  ASSERT_TRUE(doc->setGridColumns(5));
  ASSERT_EQ(doc->residentPageBudget(), 64);
  std::vector<int> all(40);
  for (int i = 0; i < 40; ++i) all[std::size_t(i)] = (i * 7) % 40;  // used in an order not their own
  ASSERT_TRUE(doc->projectPages(all));
  ASSERT_EQ(resident().size(), 40u);
  struct Step {
    const char* name;
    std::function<bool()> change;
    std::size_t kept;
  };
  const std::vector<Step> steps = {
      {"out of the grid", [&] { return doc->setGridColumns(0); }, 24},
      {"facing pages", [&] { return doc->setPageDisplay(true, false); }, 24},
      {"into the grid again", [&] { return doc->setGridColumns(3); }, 24},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const svgscene::Scene* before = doc->currentScene();
    const std::vector<std::int32_t> used = recency();
    ASSERT_GE(used.size(), step.kept);
    ASSERT_TRUE(step.change());
    EXPECT_EQ(doc->currentScene(), before) << "moved in place";
    EXPECT_EQ(recency(), std::vector<std::int32_t>(used.end() - std::ptrdiff_t(step.kept), used.end()));
    EXPECT_EQ(group_ids(*doc->scene).size(), 40u);
    expect_as_rebuilt();
  }
}

// Leaving the grid lets go of its pages in one step of the window's frame: their groups, with
// their shadows, are freed on a thread of their own, never on the one that left it.
std::atomic<int> g_subtrees_freed_here{0}, g_subtrees_freed_apart{0};
std::thread::id g_frame_thread;
void note_freed(std::size_t subtrees) {
  (std::this_thread::get_id() == g_frame_thread ? g_subtrees_freed_here : g_subtrees_freed_apart) += int(subtrees);
}

TEST_F(Resident, PagesTheGridLetsGoAreFreedOffTheThreadThatLeftIt) {
  open(40);
  ASSERT_TRUE(doc->projectPages({0, 1}));
  ASSERT_TRUE(doc->setGridColumns(5));
  std::vector<int> all(40);
  for (int i = 0; i < 40; ++i) all[std::size_t(i)] = i;
  ASSERT_TRUE(doc->projectPages(all));
  ASSERT_EQ(resident().size(), 40u);
  velo::Document::finishLetGoNodes();
  g_frame_thread = std::this_thread::get_id();
  g_subtrees_freed_here = g_subtrees_freed_apart = 0;
  pdfp::LetGoNodes::freed_hook = &note_freed;
  const std::size_t shadows = doc->writeBack->shadows.size();
  ASSERT_TRUE(doc->setGridColumns(0));
  velo::Document::finishLetGoNodes();
  pdfp::LetGoNodes::freed_hook = nullptr;
  EXPECT_EQ(resident().size(), 24u);
  EXPECT_EQ(g_subtrees_freed_here.load(), 0);
  EXPECT_EQ(g_subtrees_freed_apart.load(), 16) << "each page let go is freed, once";
  EXPECT_LT(doc->writeBack->shadows.size(), shadows);
  expect_as_rebuilt();
}

// A splice into a long document's scene (its pages' groups indexed by id) puts the page where
// its sheet was: the scene writes what a projection of the document with those pages writes, the
// index finds every node the walk finds, and it is not made again for each page that lands.
TEST_F(Resident, SplicesIntoALongSceneKeepItAsProjectedAndItsIndexStanding) {
  open(300);
  ASSERT_TRUE(doc->projectPages({0, 1}));
  ASSERT_TRUE(doc->scene);
  std::vector<std::uint64_t> remakes;
  for (const std::size_t at : {150u, 151u, 299u, 7u, 150u, 40u, 41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u,
                               51u, 52u, 53u, 54u, 55u, 56u, 57u, 58u, 59u, 60u, 61u, 62u}) {
    SCOPED_TRACE(at);
    const pdfp::PagePlacement& p = doc->pagePlacements[at];
    const svgscene::Scene* before = doc->currentScene();
    doc->bringPagesIntoView(p.slot_x, p.slot_y, p.slot_width, p.slot_height);
    doc->landComingPages();
    doc->joinWorkers();
    ASSERT_EQ(doc->currentScene(), before) << "spliced in place";
    ASSERT_TRUE(doc->proxy->resident.count(std::int32_t(at)));
    ASSERT_TRUE(doc->scene->index.indexing());
    remakes.push_back(doc->scene->index.remakes());
    const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
    ASSERT_NE(svg, nullptr);
    const std::size_t k = pdfp::find_page_group(*svg, std::int32_t(at));
    ASSERT_NE(k, pdfp::kNoPageGroup);
    std::vector<const svgscene::Node*> stack{&svg->children[k]}, page;
    while (!stack.empty()) {
      page.push_back(stack.back());
      stack.pop_back();
      for (const svgscene::Node& c : page.back()->children) stack.push_back(&c);
    }
    // Each of the page's nodes is looked for in the page alone, not in the whole scene.
    const std::uint64_t visited = doc->scene->index.visited();
    for (const svgscene::Node* n : page) ASSERT_EQ(doc->scene->find(n->id), n) << n->id;
    EXPECT_LE(doc->scene->index.visited() - visited, page.size() * page.size());
    EXPECT_GT(svg->children.size(), 2 * page.size() * page.size()) << "the scene outweighs a page";
  }
  // Splices of pages of one rect each: the runs of strays they leave make the index again at
  // most once in every few dozen pages.
  EXPECT_LE(remakes.back() - remakes.front(), 2u);
  expect_shadows_as_made();
  expect_scene_as_projected();
}

// A worker holding the document through a long job lets it go at its next safe point to a
// locker that counts itself waiting, as the window's own do. The write-back's moves of the page
// groups (a layout change, a page turned) lock it so too; were its wait not counted, this would
// wait for the holder for ever.
TEST_F(Resident, TheWriteBackWaitsForALongHolderAsACountedLocker) {
  open(3);
  ASSERT_TRUE(doc->projectPages({0, 1}));
  ASSERT_TRUE(doc->writeBack);
  // No worker of its own is left to wait for the mutex: the one let in is the write-back.
  doc->joinWorkers();
  doc->waitComingWorker();
  std::promise<void> holding;
  std::thread holder([&] {
    std::unique_lock<std::mutex> held(doc->mutex());
    holding.set_value();
    doc->mutex().wait_for_waiter();
  });
  holding.get_future().wait();
  const std::vector<pdfp::PagePlacement> placed = doc->pagePlacements;
  EXPECT_TRUE(doc->writeBack->relayout_page_groups(
      placed, &placed, {}, [](std::int32_t, std::string*, std::string*) { return false; }));
  holder.join();
  expect_as_rebuilt();
}

// The scenes of real files, every page projected in full and as placeholders: the parse writes
// the projection back byte for byte, and keeps an attribute's source only where its fields,
// written as an edit writes them, would differ.
TEST(SceneText, RealFilesParseBackByteForByteWithTheirSourceKeptOnlyWhereItDiffers) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : corpus_projections::files()) {
    SCOPED_TRACE(name);
    std::unique_ptr<velo::Document> doc;
    std::string full, bare;
    ASSERT_NO_FATAL_FAILURE(corpus_projections::open_and_project(name, &doc, &full, &bare));
    for (const std::string* svg : {&full, &bare}) {
      const svgscene::ParseResult parsed = svgscene::parse(*svg);
      EXPECT_EQ(svgscene::to_text(parsed.root), *svg);
      std::size_t kept = 0, attrs = 0;
      std::vector<const svgscene::Node*> work{&parsed.root};
      while (!work.empty()) {
        const svgscene::Node* n = work.back();
        work.pop_back();
        for (const svgscene::Attr& a : n->attrs) {
          ++attrs;
          if (a.raw.empty()) continue;
          ++kept;
          svgscene::Attr edited = a;
          edited.dirty = true;
          EXPECT_NE(svgscene::attr_text(edited), a.raw);
        }
        for (const svgscene::Node& c : n->children) work.push_back(&c);
      }
      EXPECT_GT(attrs, 0u);
      EXPECT_LT(kept, attrs / 2) << "the projection writes plain attributes";
    }
  }
}

// The first scene of a real book registers the fonts of the pages it shows, not every page's;
// a page shown later has its fonts registered before it is projected, and the whole document's
// registration afterwards finds every family under the same names.
TEST(PageFonts, AScenesPagesHaveTheirFontsRegisteredAsTheyAreShown) {
  VELO_REQUIRE_CORPUS();
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &bytes));
  velo::Error e;
  auto doc = velo::Document::initWithData(bytes, "", &e);
  ASSERT_TRUE(doc) << e.hint;
  const std::string prefix = pdfm::font_family_name(std::to_string(doc->token()), "");
  // The families live text asks for, by page: each font's object and its resource name.
  std::vector<std::set<std::string>> families;
  doc->withPdfDoc([&](pdfm::Doc& m) {
    pdfi::ResScope scratch;
    for (const pdfm::PageRec& rec : m.model.pages) {
      std::set<std::string> names;
      for (const auto& [name, ref] : rec.resources_unkept(scratch).font) {
        if (!ref.direct && ref.ref.getObj() != 0)
          names.insert("#" + std::to_string(ref.ref.getObj()) + "_" + std::to_string(ref.ref.getGen()));
        names.insert(name);
      }
      families.push_back(std::move(names));
    }
  });
  ASSERT_GT(families.size(), 2u);
  auto registered = [&](const std::string& name) { return svgscene::find_registered_typeface(prefix + name) != nullptr; };
  // A page whose objects' fonts the first page does not use.
  int later = -1;
  std::set<std::string> only_later;
  for (std::size_t p = 1; p < families.size() && later < 0; ++p) {
    for (const std::string& n : families[p])
      if (n[0] == '#' && !families[0].count(n)) only_later.insert(n);
    if (!only_later.empty()) later = int(p);
  }
  ASSERT_GE(later, 0);
  ASSERT_NE(doc->currentScene(), nullptr);
  std::size_t first_page_fonts = 0;
  for (const std::string& n : families[0]) first_page_fonts += registered(n) ? 1 : 0;
  EXPECT_GT(first_page_fonts, 0u);
  for (const std::string& n : only_later) EXPECT_FALSE(registered(n)) << n;
  ASSERT_TRUE(doc->projectPages({later}));
  std::size_t later_fonts = 0;
  for (const std::string& n : only_later) later_fonts += registered(n) ? 1 : 0;
  EXPECT_GT(later_fonts, 0u);
  // Registered once for all: what the pages registered is there still, with every other page's.
  std::set<std::string> before;
  for (const auto& names : families)
    for (const std::string& n : names)
      if (registered(n)) before.insert(n);
  int all = 0;
  doc->withPdfDoc([&](pdfm::Doc&) { all = doc->registeredFamilies(); });  // under the lock, as asked
  EXPECT_GE(all, int(before.size()));
  for (const std::string& n : before) EXPECT_TRUE(registered(n)) << n;
}

}  // namespace

// After an edit of a long document the pages lie where a fresh layout puts them, and every page
// group of the scene where a fresh projection writes it (the widest page turned moves every page
// across), in each page display; the edits that turn or crop pages and those that add, delete or
// move them alike, each undone and redone.
TEST_F(Resident, AfterAnEditOfALongDocumentItsPagesLieWhereAFreshLayoutPutsThem) {
  open(1400);
  struct Edit {
    const char* name;
    bool (*run)(velo::Document&);
  };
  const Edit edits[] = {
      {"a shown page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }},
      {"a page far from the view turned", [](velo::Document& d) { return d.rotatePages({1200}, 270); }},
      {"pages turned upside down", [](velo::Document& d) { return d.rotatePages({0, 699}, 180); }},
      {"a page cropped", [](velo::Document& d) { return d.cropPages({700}, 40, 30, 20, 10); }},
      {"a page added", [](velo::Document& d) { return d.addPage(3, 300, 900); }},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({2}); }},
      {"a page moved", [](velo::Document& d) { return d.movePages({5}, 900); }},
  };
  auto expect_laid_out = [this] {
    std::vector<pdfp::PagePlacement> fresh;
    {
      std::lock_guard<std::mutex> lock(doc->mutex());
      fresh = pdfp::layout_pages(*doc->pdfDoc, doc->layoutMode(), doc->layoutColumns());
    }
    const std::vector<pdfp::PagePlacement>& now = doc->pagePlacements;
    ASSERT_EQ(now.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
      ASSERT_TRUE(now[i].page == fresh[i].page && now[i].x == fresh[i].x && now[i].y == fresh[i].y &&
                  now[i].width == fresh[i].width && now[i].height == fresh[i].height &&
                  now[i].slot_x == fresh[i].slot_x && now[i].slot_y == fresh[i].slot_y &&
                  now[i].slot_width == fresh[i].slot_width && now[i].slot_height == fresh[i].slot_height &&
                  now[i].rotation == fresh[i].rotation)
          << "position " << i;
    expect_scene_as_projected();
  };
  // The page's group lies where the layout puts it.
  auto expect_placed = [this](std::int32_t page) {
    const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
    ASSERT_NE(svg, nullptr);
    const std::size_t k = pdfp::find_page_group(*svg, page);
    ASSERT_NE(k, pdfp::kNoPageGroup) << page;
    const auto at = std::find_if(doc->pagePlacements.begin(), doc->pagePlacements.end(),
                                 [page](const pdfp::PagePlacement& p) { return p.page == page; });
    ASSERT_NE(at, doc->pagePlacements.end()) << page;
    std::string t = "translate(";
    pdfp::append_svg_number(t, at->x);
    t += ", ";
    pdfp::append_svg_number(t, at->y);
    t += ")";
    EXPECT_EQ(svgscene::attr_value(svg->children[k], "transform"), t) << "page " << page;
  };
  for (const int display : {0, 1, 2}) {
    ASSERT_TRUE(display == 0 || doc->setPageDisplay(true, display == 2));
    ASSERT_TRUE(doc->projectPages({0, 1, 700}));
    ASSERT_TRUE(doc->scene);
    for (const Edit& e : edits) {
      SCOPED_TRACE(testing::Message() << "display " << display << ", " << e.name);
      const svgscene::Scene* scene = doc->currentScene();
      ASSERT_TRUE(e.run(*doc));
      EXPECT_EQ(doc->currentScene(), scene) << "the scene stands";
      // Before any other group moves: the shown pages' lie where the layout puts them, and a
      // far page's once it comes into view.
      for (const std::int32_t page : resident()) ASSERT_NO_FATAL_FAILURE(expect_placed(page));
      const pdfp::PagePlacement far = doc->pagePlacements[1300];
      doc->bringPagesIntoView(far.slot_x, far.slot_y, far.slot_width, far.slot_height);
      ASSERT_NO_FATAL_FAILURE(expect_placed(far.page));
      doc->landComingPages();
      doc->joinWorkers();
      ASSERT_NO_FATAL_FAILURE(expect_laid_out());
      ASSERT_TRUE(doc->undo());
      ASSERT_NO_FATAL_FAILURE(expect_laid_out());
      ASSERT_TRUE(doc->undoRedo(false));
      ASSERT_NO_FATAL_FAILURE(expect_laid_out());
      ASSERT_TRUE(doc->undo());
    }
  }
  expect_shadows_as_made();
  // A page turned in one column moves every page below it, and all pages across (the widest
  // page is now wider): only the shown pages' groups moved at once.
  ASSERT_TRUE(doc->setPageDisplay(false, false));
  ASSERT_TRUE(doc->rotatePages({1}, 90));
  EXPECT_TRUE(doc->writeBack->page_groups_unsettled());
  ASSERT_NO_FATAL_FAILURE(expect_laid_out());
  EXPECT_FALSE(doc->writeBack->page_groups_unsettled());
}
