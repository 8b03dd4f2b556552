// Pages brought into the scene by a worker: what they make of the scene beside the same views
// projected at once, what is dropped when the document or its layout changed meanwhile, and a
// press on a page still on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/lock_witness.h"
#include "foundation/main_thread_queue.h"
#include "projection/proxy.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"
#include "scene_cases.h"

namespace coming_test {
namespace {

using namespace scene_cases;

struct View {
  double x, y, w, h;
};

// The middle half of the cell at layout position `at`.
View view_of(const velo::Document& doc, std::size_t at) {
  const pdfp::PagePlacement& p = doc.pagePlacements.at(std::min(at, doc.pagePlacements.size() - 1));
  return {p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2};
}

// The kinds and names of the scene's nodes, depth first: two scenes alike in text can still
// differ in how their nodes are made.
std::string node_kinds(const svgscene::Node& root) {
  std::string out;
  std::vector<const svgscene::Node*> stack{&root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    out += std::to_string(int(n->kind));
    out += n->name;
    out += ';';
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

std::vector<std::int32_t> resident(const velo::Document& doc) { return pdfp::resident_pages(*doc.proxy); }

// The document held on a thread of its own, as a worker drawing or making a page ahead holds it,
// until let go or until the window's thread waits for it.
class HeldDocument {
 public:
  explicit HeldDocument(velo::DocumentMutex& mutex) : mutex_(mutex) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> held = mutex_.hold_behind_window();
      holding_.set_value();
      while (!over_.load()) {
        if (mutex_.window_waits()) {
          waited_ = true;
          break;
        }
        std::this_thread::yield();
      }
    });
    holding_.get_future().wait();
  }
  HeldDocument(const HeldDocument&) = delete;
  HeldDocument& operator=(const HeldDocument&) = delete;
  ~HeldDocument() { let_go(); }
  // Lets the document go; whether the window's thread waited for it meanwhile.
  bool let_go() {
    over_ = true;
    if (thread_.joinable()) thread_.join();
    return waited_.load();
  }

 private:
  velo::DocumentMutex& mutex_;
  std::promise<void> holding_;
  std::atomic<bool> over_{false}, waited_{false};
  std::thread thread_;
};

// Each view brought in by the worker and spliced leaves the scene as projecting the same view at
// once leaves it: the same text, the same nodes, the same resident pages and shadows that
// describe it; the pages let go over the budget go back to their placeholders the same way.
TEST(ComingPages, TheWorkersPagesMakeTheSceneTheSynchronousWayMakes) {
  VELO_REQUIRE_CORPUS();
  for (const File& file : files()) {
    const std::string bytes = file.bytes();
    for (const Layout& layout : layouts()) {
      SCOPED_TRACE(std::string(file.name) + ", " + layout.name);
      std::unique_ptr<velo::Document> now = open_bytes(bytes), later = open_bytes(bytes);
      ASSERT_TRUE(now && later);
      layout.apply(*now);
      layout.apply(*later);
      ASSERT_NE(now->currentScene(), nullptr);
      ASSERT_NE(later->currentScene(), nullptr);
      const std::size_t last = now->pagePlacements.size() - 1;
      // Forward, to the end, back to the start and into the middle: over the budget for the
      // long file, whose first pages are let go on the way.
      std::vector<std::size_t> positions = {last / 2, last, 0, 1, last / 3};
      if (last >= 20)
        for (std::size_t at = 2; at <= last; at += 2) positions.push_back(at);
      for (std::size_t at : positions) {
        SCOPED_TRACE(at);
        const View v = view_of(*now, at);
        now->materializeViewWithNeighbours(v.x, v.y, v.w, v.h);
        const svgscene::Scene* scene = later->builtScene();
        later->bringPagesIntoView(v.x, v.y, v.w, v.h);
        later->landComingPages();
        // The next frame asks for nothing more and keeps the pages in view the longest (the
        // tables built after the splices done first: the frame's touch waits for no holder).
        later->joinWorkers();
        later->bringPagesIntoView(v.x, v.y, v.w, v.h);
        EXPECT_FALSE(later->pagesComing());
        ASSERT_EQ(later->builtScene(), scene) << "spliced in place";
        ASSERT_EQ(resident(*later), resident(*now));
        EXPECT_EQ(std::vector<std::int32_t>(later->proxy->lru.begin(), later->proxy->lru.end()),
                  std::vector<std::int32_t>(now->proxy->lru.begin(), now->proxy->lru.end()));
        ASSERT_EQ(first_difference(scene_text(*later), scene_text(*now)), "");
        EXPECT_EQ(node_kinds(later->scene->root), node_kinds(now->scene->root));
        EXPECT_EQ(later->scene->history.cursor, 0u);
        expect_shadows_current(*later);
      }
    }
  }
}

// A page of a view is coming until its splice, and only then drawn from the scene; after each
// splice the index of node ids describes the scene as it was just before, as the walk of that
// whole scene finds them, so caches keyed by them find their elements again.
TEST(ComingPages, EachSpliceLeavesTheIndexOfTheSceneBeforeIt) {
  std::unique_ptr<velo::Document> doc = open_bytes(clipped_pages());
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->currentScene(), nullptr);
  for (std::size_t at : {10u, 12u, 29u, 0u, 14u, 16u, 18u, 20u, 22u, 24u, 26u, 3u}) {
    SCOPED_TRACE(at);
    const View v = view_of(*doc, at);
    doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
    const int page = doc->pagePlacements[at].page;
    EXPECT_EQ(doc->pageComing(page), !doc->proxy->resident.count(page));
    for (;;) {
      doc->waitComingWorker();
      std::unordered_map<std::uint64_t, std::string> old;
      velo::index_node_ids(old, doc->scene->root);
      if (!doc->spliceArrivedPage(true)) break;
      ASSERT_NE(doc->nodeIdIndexIfAny(), nullptr);
      EXPECT_EQ(*doc->nodeIdIndexIfAny(), old);
    }
    EXPECT_FALSE(doc->pageComing(page));
    EXPECT_TRUE(doc->proxy->resident.count(page));
  }
}

// A page projected for a document that changed meanwhile (an edit, a turn, another layout) is
// not spliced: the scene is what the change alone makes of it. Asked again, the page comes as
// the document now stands.
TEST(ComingPages, AStaleProjectionIsDropped) {
  VELO_REQUIRE_CORPUS();
  struct Change {
    const char* name;
    std::function<bool(velo::Document&)> apply;
  };
  const std::vector<Change> changes = {
      {"a square on the first page",
       [](velo::Document& d) {
         const pdfp::PagePlacement p = d.pagePlacements[0];
         return d.addSquareOnPage(0, p.x + 50, p.y + 60, p.x + 150, p.y + 200, 1, 0, 0, 2) > 0;
       }},
      {"the first page turned", [](velo::Document& d) { return d.rotatePages({0}, 90); }},
      {"facing pages", [](velo::Document& d) { return d.setPageDisplay(true, false); }},
      {"the page grid", [](velo::Document& d) { return d.setGridColumns(4); }},
  };
  for (const Change& change : changes) {
    for (bool arrived : {true, false}) {
      SCOPED_TRACE(std::string(change.name) + (arrived ? ", after the page arrived" : ", at once"));
      const std::string bytes = corpus_bytes("tracemonkey.pdf");
      std::unique_ptr<velo::Document> doc = open_bytes(bytes), alone = open_bytes(bytes);
      ASSERT_TRUE(doc && alone);
      ASSERT_NE(doc->currentScene(), nullptr);
      ASSERT_NE(alone->currentScene(), nullptr);
      const View v = view_of(*doc, 8);
      doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
      ASSERT_TRUE(doc->pageComing(8));
      if (arrived) doc->waitComingWorker();
      ASSERT_TRUE(change.apply(*doc));
      ASSERT_TRUE(change.apply(*alone));
      doc->landComingPages();
      EXPECT_FALSE(doc->proxy->resident.count(8));
      EXPECT_EQ(resident(*doc), resident(*alone));
      ASSERT_NE(doc->currentScene(), nullptr);
      ASSERT_NE(alone->currentScene(), nullptr);
      EXPECT_EQ(first_difference(scene_text(*doc), scene_text(*alone)), "");
      // Asked again in the new state, the page comes as projecting it at once makes it.
      const View w = view_of(*doc, 8);
      doc->bringPagesIntoView(w.x, w.y, w.w, w.h);
      doc->landComingPages();
      alone->materializeViewWithNeighbours(w.x, w.y, w.w, w.h);
      EXPECT_TRUE(doc->proxy->resident.count(8));
      EXPECT_EQ(first_difference(scene_text(*doc), scene_text(*alone)), "");
      expect_shadows_current(*doc);
    }
  }
}

// A press on a page still on its way brings it in at once, as the canvas does before it hit
// tests: the page's objects are in the scene for the press; the worker's copy, arriving later,
// leaves the scene as it is.
TEST(ComingPages, APressOnAComingPageBringsItInFirst) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  std::unique_ptr<velo::Document> doc = open_bytes(bytes), now = open_bytes(bytes);
  ASSERT_TRUE(doc && now);
  ASSERT_NE(doc->currentScene(), nullptr);
  ASSERT_NE(now->currentScene(), nullptr);
  const View v = view_of(*doc, 6);
  doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
  ASSERT_TRUE(doc->pageComing(6));
  const pdfp::PagePlacement& p = doc->pagePlacements[6];
  const double px = p.slot_x + p.slot_width / 2, py = p.slot_y + p.slot_height / 3;
  ASSERT_TRUE(doc->materializePagesInView(px - 0.5, py - 0.5, 1, 1, false));
  EXPECT_FALSE(doc->pageComing(6));
  const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
  ASSERT_NE(svg, nullptr);
  const std::size_t group = pdfp::find_page_group(*svg, 6, 6);
  ASSERT_NE(group, pdfp::kNoPageGroup);
  std::vector<const svgscene::Node*> objects;
  pdfp::collect_object_nodes(svg->children[group], objects);
  EXPECT_FALSE(objects.empty());
  doc->landComingPages();
  now->materializePagesInView(px - 0.5, py - 0.5, 1, 1, false);
  now->materializeViewWithNeighbours(v.x, v.y, v.w, v.h);
  EXPECT_EQ(resident(*doc), resident(*now));
  EXPECT_EQ(first_difference(scene_text(*doc), scene_text(*now)), "");
  expect_shadows_current(*doc);
}

// Pages of many text objects, each its own line, and a few paths.
std::string many_objects(int pages = 3) {
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string c = "0 0 1 rg 20 20 100 10 re f 1 0 0 rg 20 40 100 10 re f\n";
    for (int l = 0; l < 40; ++l)
      c += "BT /F1 9 Tf 40 " + std::to_string(760 - 15 * l) + " Td (page " + std::to_string(p) + " line " +
           std::to_string(l) + ") Tj ET\n";
    contents.push_back(c);
  }
  return doctest_pdf::pages_pdf(std::vector<std::string>(contents.size(), doctest_pdf::kHelvRes), contents);
}

// The page's group with the numbers that name the document to the process written alike.
std::string group_of(velo::Document& doc, int page) {
  std::string group, defs;
  if (!doc.proxy->resident.count(page) || !pdfp::page_text(*doc.proxy, page, &group, &defs)) return "none";
  return scene_text_of(group) + defs;
}

// A locker waiting while the worker projects a page is let in between the page's objects, not
// kept waiting for the whole page. A read meanwhile leaves the page as it would have come; an
// edit meanwhile ends the projection, nothing of it kept, and the page asked again comes as
// projecting it at once in the edited document makes it.
TEST(ComingPages, AWaitingLockerIsLetInBetweenAPagesObjects) {
  const std::string bytes = many_objects();
  const auto turned = [](velo::Document& d) { return d.rotatePages({0}, 90); };
  std::string whole;
  {
    std::unique_ptr<velo::Document> alone = open_bytes(bytes);
    ASSERT_TRUE(alone && alone->currentScene());
    const View v = view_of(*alone, 1);
    alone->bringPagesIntoView(v.x, v.y, v.w, v.h);
    alone->landComingPages();
    whole = group_of(*alone, 1);
    ASSERT_NE(whole, "none");
  }
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "an edit meanwhile" : "a read meanwhile");
    std::unique_ptr<velo::Document> doc = open_bytes(bytes);
    ASSERT_TRUE(doc && doc->currentScene());
    // The view holds the second page alone: the worker's first page is that one.
    const pdfp::PagePlacement p = doc->pagePlacements[1];
    const double x = p.x + 10, y = p.y + 10, w = p.width - 20, h = p.height - 20;
    ASSERT_FALSE(doc->proxy->resident.count(1));
    bool edited = false;
    const doctest_pdf::Overtaking met = doctest_pdf::overtake(
        *doc,
        [&] {
          doc->bringPagesIntoView(x, y, w, h);
          doc->waitComingWorker();
        },
        [&] {
          if (edit) {
            edited = turned(*doc);
          } else {
            std::lock_guard lock(doc->mutex());
          }
        });
    ASSERT_TRUE(met.held) << "the projection had no point to let a locker in";
    if (!edit) {
      EXPECT_GT(met.points, 10);
      EXPECT_LT(met.passed, met.points) << "the locker waited for the whole page";
      doc->landComingPages();
      EXPECT_EQ(group_of(*doc, 1), whole);
      continue;
    }
    ASSERT_TRUE(edited);
    // The edit, let in at the first point, ends the projection there.
    EXPECT_EQ(met.points, 1) << "the projection went on over the edited document";
    veloui::main_thread_queue().drain();
    doc->landComingPages();
    std::unique_ptr<velo::Document> now = open_bytes(bytes);
    ASSERT_TRUE(now && now->currentScene());
    ASSERT_TRUE(turned(*now));
    const View v = view_of(*doc, 1);
    doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
    doc->landComingPages();
    now->materializeViewWithNeighbours(v.x, v.y, v.w, v.h);
    EXPECT_EQ(resident(*doc), resident(*now));
    EXPECT_EQ(first_difference(scene_text(*doc), scene_text(*now)), "");
    expect_shadows_current(*doc);
  }
}

std::vector<std::uint64_t> preorder_ids(const svgscene::Node& root) {
  std::vector<std::uint64_t> out;
  std::vector<const svgscene::Node*> stack{&root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    out.push_back(n->id);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

// Whether every node's id is its own, and every page group is numbered as a subtree put into
// the scene is (from its first id, in order, past none the scene has given yet).
::testing::AssertionResult numbered_as_put_in(const svgscene::Scene& scene) {
  std::set<std::uint64_t> ids;
  std::vector<const svgscene::Node*> stack{&scene.root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->id != 0 && !ids.insert(n->id).second) return ::testing::AssertionFailure() << "id " << n->id << " twice";
    for (const svgscene::Node& c : n->children) stack.push_back(&c);
  }
  const svgscene::Node* svg = pdfp::find_svg_root(scene.root);
  if (!svg) return ::testing::AssertionFailure() << "no svg element";
  for (const svgscene::Node& g : svg->children) {
    if (!g.is_element() || svgscene::local_name(g.name) != "g") continue;
    svgscene::Node fresh = g;
    svgscene::reset_ids(fresh);
    std::uint64_t next = g.id;
    svgscene::assign_ids(fresh, next);
    if (preorder_ids(fresh) != preorder_ids(g)) return ::testing::AssertionFailure() << "group " << g.id << " numbered out of order";
    if (svgscene::max_id(g) >= scene.next_id) return ::testing::AssertionFailure() << "group " << g.id << " past next id";
  }
  return ::testing::AssertionSuccess();
}

// Each kind of page the worker brings, spliced one frame at a time as the window splices it,
// leaves the scene that projecting the same views at once leaves, numbered as a page put in is,
// with the shadows and page matrices made afresh, and after each splice the index of node ids of
// the scene just before it; at the end, the scene the shown pages make when made whole.
TEST(ComingPages, EachKindOfPageSplicesAsProjectingItAtOnce) {
  VELO_REQUIRE_CORPUS();
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::vector<std::size_t> views;
    std::size_t budget;  // 0: the document's own
  };
  const std::vector<Case> cases = {
      {"a page of text", [] { return corpus_bytes("tracemonkey.pdf"); }, {13}, 0},
      {"a page of figures", [] { return corpus_bytes("tracemonkey.pdf"); }, {3, 7}, 0},
      {"pages with clip definitions", clipped_pages, {12, 9, 20, 11}, 0},
      {"pages with clip definitions let go", clipped_pages, {0, 3, 6, 9, 12, 4}, 3},
      {"pages of figures let go", [] { return corpus_bytes("tracemonkey.pdf"); }, {1, 3, 5, 7, 2}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string bytes = k.bytes();
    std::unique_ptr<velo::Document> doc = open_bytes(bytes), now = open_bytes(bytes);
    ASSERT_TRUE(doc && now);
    ASSERT_NE(doc->currentScene(), nullptr);
    ASSERT_NE(now->currentScene(), nullptr);
    if (k.budget) doc->proxy->budget = now->proxy->budget = k.budget;
    std::size_t splices = 0;
    for (std::size_t at : k.views) {
      SCOPED_TRACE(at);
      const View v = view_of(*doc, at);
      now->materializeViewWithNeighbours(v.x, v.y, v.w, v.h);
      doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
      for (int frame = 0; doc->pagesComing(); ++frame) {
        ASSERT_LT(frame, 100) << "the pages never landed";
        // Nothing holds the document: the frame splices what arrived.
        doc->waitComingWorker();
        doc->joinWorkers();
        std::unordered_map<std::uint64_t, std::string> old;
        velo::index_node_ids(old, doc->scene->root);
        if (!doc->spliceArrivedPage(false)) continue;
        ++splices;
        ASSERT_NE(doc->nodeIdIndexIfAny(), nullptr);
        EXPECT_EQ(*doc->nodeIdIndexIfAny(), old);
        ASSERT_TRUE(numbered_as_put_in(*doc->scene));
        expect_shadows_current(*doc);
      }
      veloui::main_thread_queue().drain();
      ASSERT_EQ(resident(*doc), resident(*now));
      ASSERT_EQ(first_difference(scene_text(*doc), scene_text(*now)), "");
      EXPECT_EQ(node_kinds(doc->scene->root), node_kinds(now->scene->root));
    }
    EXPECT_GE(splices, k.views.size());
    // The pages shown made into a scene at once write the same, clip definitions included.
    const std::string spliced = svgscene::to_text(doc->scene->root);
    const std::vector<std::int32_t> shown = resident(*doc);
    doc->rebuildResidentPages({}, false);
    ASSERT_EQ(resident(*doc), shown);
    EXPECT_EQ(first_difference(spliced, svgscene::to_text(doc->scene->root)), "");
  }
}

// A turn of a shown page lets it go to its sheet and moves the other groups; a worker that takes
// the document between the rebuild's hold and that move (a page drawn or made ahead) keeps the
// window waiting for none of it, and the scene is the one a whole rebuild makes.
TEST(ComingPages, ATurnOfAShownPageNeverWaitsForAWorkerThatTookTheDocument) {
  velo::lock_witness::watch_this_thread();
  ASSERT_TRUE(velo::lock_witness::window_thread());
  std::unique_ptr<velo::Document> doc = open_bytes(clipped_pages());
  ASSERT_TRUE(doc);
  ASSERT_NE(doc->currentScene(), nullptr);
  const View v = view_of(*doc, 0);
  doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
  doc->landComingPages();
  doc->joinWorkers();
  const std::int32_t turned = doc->pagePlacements.front().page;
  ASSERT_TRUE(doc->proxy->resident.count(turned));
  std::optional<HeldDocument> held;
  doc->afterRebuildHold = [&] { held.emplace(doc->mutex()); };
  const bool ok = doc->rotatePages({0}, 90);
  doc->afterRebuildHold = nullptr;
  ASSERT_TRUE(ok);
  ASSERT_TRUE(held) << "the turn moved no groups";
  EXPECT_FALSE(held->let_go()) << "the rebuild waited for the worker's hold of the document";
  EXPECT_EQ(doc->pageRotation(0), 90);
  doc->joinWorkers();
  veloui::main_thread_queue().drain();
  const std::string text = scene_text(*doc);
  const std::vector<std::int32_t> shown = resident(*doc);
  doc->rebuildResidentPages({}, false);
  ASSERT_EQ(resident(*doc), shown);
  EXPECT_EQ(first_difference(text, scene_text(*doc)), "");
}

// A splice that finds the document held (a page drawn ahead) leaves the page to a later frame
// rather than waiting for it, whether the page comes into room there is or has to make room
// first, letting a page with clip definitions go: the scene is untouched, the page still
// coming; once the document is let go, the next frames splice it.
TEST(ComingPages, ASpliceNeverWaitsForAHeldDocument) {
  velo::lock_witness::watch_this_thread();
  ASSERT_TRUE(velo::lock_witness::window_thread());
  struct Case {
    const char* name;
    std::vector<std::size_t> before;  // views landed first
    std::size_t budget;
  };
  const std::vector<Case> cases = {
      {"room there is", {}, 0},
      {"room to make", {0, 3}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<velo::Document> doc = open_bytes(clipped_pages());
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->currentScene(), nullptr);
    if (k.budget) doc->proxy->budget = k.budget;
    for (std::size_t at : k.before) {
      const View v = view_of(*doc, at);
      doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
      doc->landComingPages();
    }
    doc->joinWorkers();
    const bool full = resident(*doc).size() >= doc->proxy->budget;
    ASSERT_EQ(full, k.budget != 0);
    const View v = view_of(*doc, 20);
    doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
    ASSERT_TRUE(doc->pageComing(20));
    doc->waitComingWorker();
    doc->joinWorkers();
    const std::vector<std::int32_t> shown = resident(*doc);
    const std::string text = scene_text(*doc);
    // The holder keeps the document until the splice is over or the window waits for it.
    HeldDocument held(doc->mutex());
    const bool changed = doc->spliceArrivedPage(false);
    EXPECT_FALSE(held.let_go()) << "the splice waited for the document";
    EXPECT_FALSE(changed);
    EXPECT_TRUE(doc->pageComing(20));
    EXPECT_EQ(resident(*doc), shown);
    EXPECT_EQ(first_difference(scene_text(*doc), text), "");
    // Let go, the page lands in the frames that follow, as it would have.
    for (int frame = 0; doc->pagesComing() && frame < 100; ++frame) {
      doc->waitComingWorker();
      doc->joinWorkers();
      doc->spliceArrivedPage(false);
    }
    veloui::main_thread_queue().drain();
    EXPECT_TRUE(doc->proxy->resident.count(20));
    if (full) {
      EXPECT_EQ(resident(*doc).size(), k.budget);
    }
    expect_shadows_current(*doc);
  }
}

// A page the view leaves while the worker projects it is neither finished nor made, and the
// pages the view came to are made instead. Held at the projection's first point until the view
// has moved, the worker passes fewer points than the whole page has.
TEST(ComingPages, APageTheViewLeftIsNotFinished) {
  const std::string bytes = many_objects(30);
  const auto inside = [](velo::Document& d, int page) {
    const pdfp::PagePlacement p = d.pagePlacements[std::size_t(page)];
    return View{p.x + 10, p.y + 10, p.width - 20, p.height - 20};
  };
  std::atomic<int> points{0};
  int whole = 0;
  {
    std::unique_ptr<velo::Document> alone = open_bytes(bytes);
    ASSERT_TRUE(alone && alone->currentScene());
    alone->joinWorkers();
    velo::Document::setPageDrawHook([&] { ++points; });
    const View v = inside(*alone, 10);
    alone->bringPagesIntoView(v.x, v.y, v.w, v.h);
    alone->waitComingWorker();
    velo::Document::setPageDrawHook(nullptr);
    whole = points.load();
    ASSERT_GT(whole, 10);
    veloui::main_thread_queue().drain();
    alone->landComingPages();
  }
  std::unique_ptr<velo::Document> doc = open_bytes(bytes);
  ASSERT_TRUE(doc && doc->currentScene());
  doc->joinWorkers();
  ASSERT_FALSE(doc->proxy->resident.count(10));
  const std::uint64_t made = doc->comingPagesMade();
  points = 0;
  std::promise<void> reached, moved;
  std::shared_future<void> moved_on = moved.get_future().share();
  velo::Document::setPageDrawHook([&] {
    if (++points == 1) {
      reached.set_value();
      moved_on.wait();
    }
  });
  const View v = inside(*doc, 10);
  doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
  reached.get_future().wait();
  const View w = inside(*doc, 20);
  doc->bringPagesIntoView(w.x, w.y, w.w, w.h);
  moved.set_value();
  doc->waitComingWorker();
  velo::Document::setPageDrawHook(nullptr);
  EXPECT_LT(points.load(), whole) << "the page the view left was projected to its end";
  EXPECT_EQ(doc->comingPagesMade(), made);
  veloui::main_thread_queue().drain();
  doc->landComingPages();
  EXPECT_FALSE(doc->proxy->resident.count(10));
  for (int page : {19, 20, 21}) EXPECT_TRUE(doc->proxy->resident.count(page)) << page;
  EXPECT_EQ(doc->comingPagesMade(), made + 3);
  expect_shadows_current(*doc);
}

// A projection under way when its document closes (a page coming into the scene, the scene
// made ahead) ends at its next point between the page's objects: the thread that frees the
// document, which at the program's end the process waits for, joins it without waiting for
// the whole page.
TEST(ComingPages, AProjectionUnderWayEndsAtItsNextPointOnceItsDocumentIsClosing) {
  const std::string bytes = many_objects();
  struct Making {
    const char* name;
    bool scene_first;  // the page comes into a scene made at once; else the scene is made ahead
    std::function<void(velo::Document&)> work;
  };
  const std::vector<Making> makings = {
      {"a page coming into the scene", true,
       [](velo::Document& d) {
         const pdfp::PagePlacement p = d.pagePlacements[1];
         d.bringPagesIntoView(p.x + 10, p.y + 10, p.width - 20, p.height - 20);
         d.waitComingWorker();
       }},
      {"the scene made ahead", false,
       [](velo::Document& d) {
         EXPECT_TRUE(d.prepareSceneAhead());
         d.joinWorkers();
       }},
  };
  for (const Making& making : makings) {
    SCOPED_TRACE(making.name);
    std::unique_ptr<velo::Document> doc = open_bytes(bytes);
    ASSERT_TRUE(doc);
    if (making.scene_first) {
      ASSERT_TRUE(doc->currentScene());
    }
    doc->joinWorkers();
    const doctest_pdf::Overtaking met = doctest_pdf::overtake(
        *doc, [&] { making.work(*doc); },
        [&] {
          doc->askJobsToStop();
          std::lock_guard lock(doc->mutex());
        });
    ASSERT_TRUE(met.held) << "the projection had no point between its objects";
    EXPECT_EQ(met.points, 1) << "the projection went on over a closing document";
  }
}

// Paging down a paper one view a page (PageDown held), the pages the view asks for (the page shown
// and its neighbours) are in the scene at each step whatever they hold, and the pages passed that
// stay beside them hold no more than the resident text budget: at most three of the paper's pages
// (each projects to a quarter to two thirds of a megabyte of text), not the eight or more that a
// budget of four megabytes kept, each with its nodes and shadows, some ten times its text.
TEST(ComingPages, PagesPassedStayWithinTheTextBudgetBesideThoseInView) {
  VELO_REQUIRE_CORPUS();
  std::unique_ptr<velo::Document> doc = open_bytes(corpus_bytes("tracemonkey.pdf"));
  ASSERT_TRUE(doc && doc->currentScene());
  const std::size_t pages = doc->pagePlacements.size();
  ASSERT_GE(pages, 14u);
  std::size_t most_passed = 0;
  for (std::size_t at = 0; at < pages; ++at) {
    SCOPED_TRACE(at);
    const View v = view_of(*doc, at);
    doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
    doc->landComingPages();
    doc->joinWorkers();
    veloui::main_thread_queue().drain();
    const std::int32_t shown = doc->pagePlacements[at].page;
    EXPECT_TRUE(doc->proxy->resident.count(shown));
    for (const std::int32_t held : doc->proxy->held) EXPECT_TRUE(doc->proxy->resident.count(held)) << held;
    std::size_t passed_text = 0, passed = 0;
    for (const auto& [page, r] : doc->proxy->resident)
      if (!doc->proxy->held.count(page)) {
        passed_text += r.group.size() + r.defs.size();
        ++passed;
      }
    EXPECT_LE(passed_text, pdfp::kResidentTextBudget);
    most_passed = std::max(most_passed, passed);
  }
  EXPECT_GE(most_passed, 1u);  // some page passed was kept: the budget is what bounds them
  EXPECT_LE(most_passed, 3u);
  expect_shadows_current(*doc);
}

// Paging a paper one view a page under budgets from four megabytes down to less than any one page
// holds, each splice that lets pages go for a page's room lands that page in the same splice: a
// page left for a later frame is still coming when pressed, and is then made at once. After each
// view the pages it asks for are all resident, and once one came the pages passed beside them hold
// no more than the budget (pages are let go as a page comes, not when the view alone moves).
TEST(ComingPages, APagesRoomIsMadeInTheSpliceThatLandsIt) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  struct Case {
    const char* name;
    std::size_t budget;
  };
  for (const Case& k : {Case{"4 MB", std::size_t(4) << 20}, Case{"2 MB", std::size_t(2) << 20},
                        Case{"1 MB", std::size_t(1) << 20}, Case{"less than a page", std::size_t(64) << 10}}) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<velo::Document> doc = open_bytes(bytes);
    ASSERT_TRUE(doc && doc->currentScene());
    doc->proxy->text_budget = k.budget;
    const std::size_t pages = doc->pagePlacements.size();
    ASSERT_GE(pages, 14u);
    int room_made = 0;
    for (std::size_t at = 0; at < pages; ++at) {
      SCOPED_TRACE(at);
      const View v = view_of(*doc, at);
      doc->bringPagesIntoView(v.x, v.y, v.w, v.h);
      const bool came_here = doc->pagesComing();
      for (int turn = 0; turn < 16 && doc->pagesComing(); ++turn) {
        doc->waitComingWorker();
        const std::vector<std::int32_t> before = resident(*doc);
        const std::size_t coming = doc->comingPageCount();
        doc->spliceArrivedPage(true);
        const std::vector<std::int32_t> after = resident(*doc);
        std::vector<std::int32_t> came, gone;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(came));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        if (!gone.empty()) {
          ++room_made;
          EXPECT_EQ(came.size(), 1u) << "pages were let go and the page they made room for left for later";
          EXPECT_EQ(doc->comingPageCount() + 1, coming);
        }
        // A page the worker did not make asks again on the window's next turn.
        veloui::main_thread_queue().drain();
      }
      doc->landComingPages();
      doc->joinWorkers();
      veloui::main_thread_queue().drain();
      EXPECT_TRUE(doc->proxy->resident.count(doc->pagePlacements[at].page));
      for (const std::int32_t held : doc->proxy->held) EXPECT_TRUE(doc->proxy->resident.count(held)) << held;
      std::size_t passed_text = 0;
      for (const auto& [page, r] : doc->proxy->resident)
        if (!doc->proxy->held.count(page)) passed_text += r.group.size() + r.defs.size();
      if (came_here) {
        EXPECT_LE(passed_text, k.budget);
      }
    }
    EXPECT_GT(room_made, 0) << "no page's coming let another go: the budget was never met";
    expect_shadows_current(*doc);
  }
}

}  // namespace
}  // namespace coming_test
