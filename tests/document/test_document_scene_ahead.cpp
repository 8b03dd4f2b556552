// The scene made ahead by a worker: the scene ensureScene then takes beside the one it makes at
// once, a press that races the making (the worker held at each step by the test), a making
// dropped by an edit or a new layout made meanwhile, then made again as the document now stands
// with never two scenes made ahead alive at once, and the page grid, which makes none. After an
// edit the making changes the scene made before into what a making of the whole gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/doc.h"
#include "projection/proxy.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "edit/objects/verify.h"
#include "writeback/writeback.h"
#include "scene_cases.h"

namespace ahead_test {
namespace {

using namespace scene_cases;

using Step = velo::Document::SceneAheadStep;

// The worker's steps as the test sees them: held at the first time it reaches `hold`, until
// released; the makings finished counted; each step's making (its thread) and the scenes made
// ahead then alive noted in order.
struct Steps {
  struct Seen {
    int making;  // as the test named the makings started from its hook
    Step step;
    int alive;
  };
  std::mutex m;
  std::condition_variable cv;
  std::optional<Step> hold;
  bool held = false, released = false;
  int done = 0;
  std::vector<Seen> seen;

  void on(Step s, int making, int alive) {
    std::unique_lock lock(m);
    seen.push_back({making, s, alive});
    if (hold && s == *hold && !held) {
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
    if (s == Step::done) {
      ++done;
      cv.notify_all();
    }
  }
  void wait_held() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  void wait_done(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done >= n; });
  }
};

// The makings started from here on are seen as `making` (each copies the hook when it starts).
void name_makings(velo::Document& doc, const std::shared_ptr<Steps>& steps, int making) {
  doc.sceneAheadHook = [steps, making, d = &doc](Step s) { steps->on(s, making, d->scenesMadeAheadAlive()); };
}

std::shared_ptr<Steps> watch(velo::Document& doc, std::optional<Step> hold = std::nullopt) {
  auto steps = std::make_shared<Steps>();
  steps->hold = hold;
  name_makings(doc, steps, 0);
  return steps;
}

// Every making started has finished and been landed by the window's turn.
void settle(velo::Document& doc, Steps& steps) {
  for (;;) {
    const int started = doc.sceneAheadStarts();
    steps.wait_done(started);
    veloui::main_thread_queue().drain();
    if (doc.sceneAheadStarts() == started) return;
  }
}

// The page groups in order, each with whether it is a placeholder.
std::vector<std::string> page_groups(const velo::Document& doc) {
  std::vector<std::string> out;
  const svgscene::Node* svg = pdfp::find_svg_root(doc.scene->root);
  if (!svg) return out;
  for (const svgscene::Node& g : svg->children) {
    const std::string page = svgscene::attr_value(g, "data-pdf-page");
    if (!page.empty()) out.push_back(page + (pdfp::is_placeholder_group(g) ? " placeholder" : " projected"));
  }
  return out;
}

// What the two documents' scenes, projections and write-backs hold alike.
void expect_alike(velo::Document& ahead, velo::Document& now) {
  ASSERT_TRUE(ahead.scene && now.scene && ahead.writeBack && now.writeBack);
  EXPECT_EQ(first_difference(scene_text(ahead), scene_text(now)), "");
  EXPECT_EQ(page_groups(ahead), page_groups(now));
  EXPECT_EQ(pdfp::resident_pages(*ahead.proxy), pdfp::resident_pages(*now.proxy));
  EXPECT_EQ(ahead.scene->history.cursor, 0u);
  EXPECT_EQ(ahead.writeBack->layout_mode, now.writeBack->layout_mode);
  EXPECT_EQ(ahead.writeBack->layout_param, now.writeBack->layout_param);
  EXPECT_EQ(ahead.writeBack->shadow_generation, ahead.pdfDoc->edit_generation());
  EXPECT_EQ(ahead.writeBack->shadows.size(), now.writeBack->shadows.size());
  EXPECT_EQ(ahead.writeBack->page_matrices.size(), now.writeBack->page_matrices.size());
  EXPECT_FALSE(ahead.sceneDeferred);
}

// The first element of the first page that stands for a PDF object, deleted through the scene:
// the write-back takes or refuses it alike, and writes the same content into both documents' page.
void expect_same_write_back(velo::Document& ahead, velo::Document& now) {
  std::string contents[2];
  bool deleted[2] = {false, false};
  velo::Document* docs[2] = {&ahead, &now};
  for (int k = 0; k < 2; ++k) {
    velo::Document& d = *docs[k];
    std::vector<const svgscene::Node*> stack{&d.scene->root};
    std::uint64_t id = 0;
    while (!stack.empty() && id == 0) {
      const svgscene::Node* n = stack.back();
      stack.pop_back();
      if (!svgscene::attr_value(*n, "data-pdf-oid").empty()) id = n->id;
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    if (id == 0) return;  // nothing to delete on this file
    d.scene->selection = {id};
    deleted[k] = d.deleteSceneElements();
    std::lock_guard lock(d.mutex());
    const int record = d.pagePlacements.front().page;
    const pdfc::ContentList& list = d.pdfDoc->page(record).content;
    contents[k] = pdfw::ops_text(list, 0, std::int32_t(list.ops.size()));
  }
  EXPECT_EQ(deleted[0], deleted[1]);
  EXPECT_EQ(first_difference(contents[0], contents[1]), "");
}

// Made ahead and taken by the first need, the scene is the one that need makes at once: the same
// text, page groups, projected pages and write-back, which then writes an edit the same way. Until
// taken, nothing draws from it.
TEST(SceneAhead, TheSceneMadeAheadIsTheOneMadeAtOnce) {
  VELO_REQUIRE_CORPUS();
  for (const File& file : files()) {
    const std::string bytes = file.bytes();
    for (const Layout& layout : layouts()) {
      for (bool inView : {false, true}) {
        SCOPED_TRACE(std::string(file.name) + ", " + layout.name + (inView ? ", pages in view" : ", first page"));
        std::unique_ptr<velo::Document> ahead = open_bytes(bytes), now = open_bytes(bytes);
        ASSERT_TRUE(ahead && now);
        layout.apply(*ahead);
        layout.apply(*now);
        std::vector<int> view;
        if (inView) {
          const std::size_t last = ahead->pagePlacements.size() - 1;
          for (std::size_t at : {last / 2, last})
            if (at > 0) view.push_back(ahead->pagePlacements[at].page);
        }
        std::shared_ptr<Steps> steps = watch(*ahead);
        if (ahead->gridColumnCount() > 0) {
          // The page grid makes none: its press makes the scene at once.
          EXPECT_FALSE(ahead->prepareSceneAhead(view));
          EXPECT_EQ(ahead->sceneAheadStarts(), 0);
          ASSERT_TRUE(ahead->ensureScene(view));
          ASSERT_TRUE(now->ensureScene(view));
          EXPECT_EQ(ahead->scenesTakenAhead(), 0);
          expect_alike(*ahead, *now);
          continue;
        }
        ASSERT_TRUE(ahead->prepareSceneAhead(view));
        settle(*ahead, *steps);
        EXPECT_TRUE(ahead->sceneAheadReady());
        EXPECT_EQ(ahead->builtScene(), nullptr) << "the pages still drawn from their pictures";
        bool aheadProjected = false, nowProjected = false;
        ASSERT_TRUE(ahead->ensureScene(view, &aheadProjected));
        ASSERT_TRUE(now->ensureScene(view, &nowProjected));
        EXPECT_EQ(ahead->scenesTakenAhead(), 1);
        EXPECT_EQ(aheadProjected, nowProjected);
        expect_alike(*ahead, *now);
        expect_same_write_back(*ahead, *now);
      }
    }
  }
}

// A made book of `pages` pages opened, its scene made ahead on the worker and taken.
void long_book_taken_ahead(int pages, std::unique_ptr<velo::Document>* out) {
  std::unique_ptr<velo::Document> doc = open_bytes(doctest_pdf::box_pages(pages));
  ASSERT_TRUE(doc);
  std::shared_ptr<Steps> steps = watch(*doc);
  ASSERT_TRUE(doc->prepareSceneAhead());
  settle(*doc, *steps);
  ASSERT_TRUE(doc->ensureScene());
  ASSERT_EQ(doc->scenesTakenAhead(), 1);
  *out = std::move(doc);
}

// A long book's scene made ahead holds its pages not brought in as placeholders: each found by its
// id through the scene's index, laid out where its placement puts it, written as the projection
// writes it; a page far down spliced in and one let go again leave every other placeholder so.
TEST(SceneAhead, ALongBooksPlaceholdersAreFoundLaidOutSplicedAndWrittenAsTheProjectionWritesThem) {
  constexpr int kPages = 2000;
  std::unique_ptr<velo::Document> doc;
  ASSERT_NO_FATAL_FAILURE(long_book_taken_ahead(kPages, &doc));
  const int far = doc->pagePlacements[std::size_t(kPages) * 3 / 4].page;
  // The placeholders as they are, then with a far page spliced in, then with it let go for pages
  // past the resident budget brought in one by one after it.
  enum class State { made, spliced, letGo };
  for (State state : {State::made, State::spliced, State::letGo}) {
    SCOPED_TRACE(state == State::made ? "as made ahead" : state == State::spliced ? "a far page spliced in" : "the far page let go");
    if (state == State::spliced) {
      ASSERT_TRUE(doc->projectPages({far}));
    } else if (state == State::letGo) {
      for (std::size_t k = 0; k <= doc->proxy->budget; ++k) doc->projectPages({doc->pagePlacements[k].page});
    }
    std::lock_guard lock(doc->mutex());
    EXPECT_EQ(doc->proxy->resident.count(far), state == State::spliced ? 1u : 0u);
    const std::uint64_t visited = doc->scene->index.visited();
    const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root);
    ASSERT_NE(svg, nullptr);
    std::size_t at = 0, placeholders = 0;
    for (const svgscene::Node& g : svg->children) {
      const std::string key = svgscene::attr_value(g, "data-pdf-page");
      if (key.empty()) continue;
      ASSERT_LT(at, doc->pagePlacements.size());
      const pdfp::PagePlacement& p = doc->pagePlacements[at++];
      EXPECT_EQ(key, "p" + std::to_string(p.page));
      std::string group, defs;
      ASSERT_TRUE(pdfp::page_text(*doc->proxy, p.page, &group, &defs));
      // Its text, the translation of its placement included, is the projection's (which holds the
      // white space around the group as well).
      EXPECT_EQ(first_difference("  " + svgscene::to_text(g) + "\n", group), "") << key;
      EXPECT_EQ(doc->scene->find(g.id), &g) << key;
      if (!pdfp::is_placeholder_group(g)) continue;
      ++placeholders;
      EXPECT_TRUE(g.sheet) << key << " held folded";
    }
    EXPECT_EQ(at, std::size_t(kPages));
    // Each found through the index, not by a walk of the pages before it.
    EXPECT_LT(doc->scene->index.visited() - visited, std::uint64_t(kPages) * 4);
    EXPECT_EQ(placeholders, std::size_t(kPages) - pdfp::resident_count(*doc->proxy));
    EXPECT_EQ(pdfp::resident_pages(*doc->proxy).size(), pdfp::resident_count(*doc->proxy));
    doc->proxy->rebuild_svg();
    EXPECT_EQ(first_difference(svgscene::to_text(doc->scene->root), pdfp::proxy_svg(*doc->proxy)), "");
  }
}

// A long book's pages not brought in hold no attributes of their own, however the scene comes to
// them: as made ahead, with every group moved by facing pages and back, beside a far page spliced
// in and let go again, and beside a page turned. Each still writes what the projection writes and
// reads by name as it did.
TEST(SceneAhead, ALongBooksPagesNotBroughtInStoreNoAttributesWhateverComesToThem) {
  constexpr int kPages = 2000;
  std::unique_ptr<velo::Document> doc;
  ASSERT_NO_FATAL_FAILURE(long_book_taken_ahead(kPages, &doc));
  const int far = doc->pagePlacements[std::size_t(kPages) * 3 / 4].page;
  struct State {
    const char* name;
    std::function<bool(velo::Document&)> apply;
  };
  const std::vector<State> states = {
      {"as made ahead", [](velo::Document&) { return true; }},
      {"facing pages", [](velo::Document& d) { return d.setPageDisplay(true, false); }},
      {"single pages again", [](velo::Document& d) { return d.setPageDisplay(false, false); }},
      {"a far page spliced in", [far](velo::Document& d) { return d.projectPages({far}); }},
      {"the far page let go",
       [](velo::Document& d) {
         for (std::size_t k = 0; k <= d.proxy->budget; ++k) d.projectPages({d.pagePlacements[k].page});
         return true;
       }},
      {"the second page turned", [](velo::Document& d) { return d.rotatePages({1}, 90); }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(state.apply(*doc));
    const svgscene::Scene& scene = *doc->currentScene();
    std::lock_guard lock(doc->mutex());
    const svgscene::Node* svg = pdfp::find_svg_root(scene.root);
    ASSERT_NE(svg, nullptr);
    std::size_t at = 0, bare = 0;
    for (const svgscene::Node& g : svg->children) {
      const std::string key = svgscene::attr_value(g, "data-pdf-page");
      if (key.empty()) continue;
      ASSERT_LT(at, doc->pagePlacements.size());
      const pdfp::PagePlacement& p = doc->pagePlacements[at++];
      EXPECT_EQ(key, "p" + std::to_string(p.page));
      EXPECT_EQ(scene.find(g.id), &g) << key;
      // A resident page's text in the projection moves with the layout only when the whole is
      // assembled: compared below.
      if (doc->proxy->resident.count(p.page)) continue;
      std::string group, defs;
      ASSERT_TRUE(pdfp::page_text(*doc->proxy, p.page, &group, &defs));
      EXPECT_EQ(first_difference("  " + svgscene::to_text(g) + "\n", group), "") << key;
      EXPECT_TRUE(svgscene::bare_sheet(g)) << key;
      EXPECT_EQ(g.attrs.capacity(), 0u) << key;
      bare += svgscene::bare_sheet(g) ? 1 : 0;
    }
    EXPECT_EQ(at, std::size_t(kPages));
    EXPECT_EQ(bare, std::size_t(kPages) - pdfp::resident_count(*doc->proxy));
    doc->proxy->rebuild_svg();
    EXPECT_EQ(first_difference(svgscene::to_text(scene.root), pdfp::proxy_svg(*doc->proxy)), "");
  }
}

// A press while the worker is held before each of its steps: before the text is parsed, the
// press makes the scene itself (keeping the pages already projected) and the worker's making is
// dropped; from the parse on, the press takes the worker's scene. Either way the scene is the
// one made at once, and the press made no second one.
TEST(SceneAhead, APressRacingTheMakingTakesWhatIsDoneAndMakesTheRest) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  struct Case {
    Step hold;
    bool taken;
  };
  const std::vector<Case> cases = {
      {Step::project, false}, {Step::assemble, false}, {Step::parse, true}, {Step::attach, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.hold));
    std::unique_ptr<velo::Document> ahead = open_bytes(bytes), now = open_bytes(bytes);
    ASSERT_TRUE(ahead && now);
    const std::vector<int> view = {5};
    std::shared_ptr<Steps> steps = watch(*ahead, c.hold);
    ASSERT_TRUE(ahead->prepareSceneAhead(view));
    steps->wait_held();
    // From the parse on the press waits for the worker, which must be let go first.
    if (c.taken) steps->release();
    bool aheadProjected = false, nowProjected = false;
    ASSERT_TRUE(ahead->ensureScene({5, 6}, &aheadProjected));
    steps->release();
    settle(*ahead, *steps);
    ASSERT_TRUE(now->ensureScene({5, 6}, &nowProjected));
    EXPECT_EQ(ahead->scenesTakenAhead(), c.taken ? 1 : 0);
    EXPECT_TRUE(aheadProjected);
    EXPECT_EQ(aheadProjected, nowProjected);
    EXPECT_FALSE(ahead->sceneAheadReady());
    EXPECT_EQ(ahead->sceneAheadStarts(), 1) << "not made again once a scene stands";
    expect_alike(*ahead, *now);
    expect_same_write_back(*ahead, *now);
  }
}

// An edit or a new layout while the worker is held, or after its scene landed: the scene made for
// the old state is never taken; the making starts again from the new state, and what the press
// then takes is what the change alone makes of the document.
TEST(SceneAhead, AMakingOvertakenByAChangeIsDroppedAndMadeAgain) {
  VELO_REQUIRE_CORPUS();
  struct Change {
    const char* name;
    std::function<bool(velo::Document&)> apply;
    bool pages;  // changes the pages or their layout (else the PDF only)
    bool grid = false;  // into the page grid, which makes no scene ahead
  };
  const std::vector<Change> changes = {
      {"a square on the first page",
       [](velo::Document& d) {
         const pdfp::PagePlacement p = d.pagePlacements[0];
         return d.addSquareOnPage(0, p.x + 50, p.y + 60, p.x + 150, p.y + 200, 1, 0, 0, 2) > 0;
       },
       true},
      {"the first page turned", [](velo::Document& d) { return d.rotatePages({0}, 90); }, true},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({0}); }, true},
      {"facing pages", [](velo::Document& d) { return d.setPageDisplay(true, false); }, true},
      {"the page grid", [](velo::Document& d) { return d.setGridColumns(4); }, true, true},
      {"a bookmark added", [](velo::Document& d) { return d.addBookmark("Ahead", -1, -1, 0, 0, 0, 0) >= 0; }, false},
  };
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  for (const Change& change : changes) {
    for (bool landed : {false, true}) {
      SCOPED_TRACE(std::string(change.name) + (landed ? ", after the scene landed" : ", while it was made"));
      std::unique_ptr<velo::Document> ahead = open_bytes(bytes), alone = open_bytes(bytes);
      ASSERT_TRUE(ahead && alone);
      std::shared_ptr<Steps> steps = watch(*ahead, landed ? std::nullopt : std::optional<Step>(Step::assemble));
      ASSERT_TRUE(ahead->prepareSceneAhead());
      if (landed) {
        settle(*ahead, *steps);
        ASSERT_TRUE(ahead->sceneAheadReady());
      } else {
        steps->wait_held();
      }
      ASSERT_TRUE(change.apply(*ahead));
      ASSERT_TRUE(change.apply(*alone));
      steps->release();
      settle(*ahead, *steps);
      ASSERT_TRUE(ahead->ensureScene());
      ASSERT_TRUE(alone->ensureScene());
      // Made again from the new state when the change or the landing found the making stale; a
      // scene that landed before an edit of the PDF alone is found stale by the press, which
      // makes its own (the old one's write-back would refuse the first gesture). The grid makes
      // none: its press makes the scene at once.
      const bool remade = !change.grid && (change.pages || !landed);
      EXPECT_EQ(ahead->sceneAheadStarts(), remade ? 2 : 1);
      EXPECT_EQ(ahead->scenesTakenAhead(), remade ? 1 : 0);
      expect_alike(*ahead, *alone);
      expect_same_write_back(*ahead, *alone);
    }
  }
}

// A making started with no pages named (as after a change) projects the page the window shows
// and its neighbours, in the layout as it then stands, so the press there projects nothing more.
TEST(SceneAhead, AMakingWithoutPagesProjectsThePageShown) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    std::unique_ptr<velo::Document> ahead = open_bytes(bytes), now = open_bytes(bytes);
    ASSERT_TRUE(ahead && now);
    layout.apply(*ahead);
    layout.apply(*now);
    ahead->sceneAheadPosition = [] { return std::int64_t(7); };
    std::shared_ptr<Steps> steps = watch(*ahead);
    if (ahead->gridColumnCount() > 0) {
      EXPECT_FALSE(ahead->prepareSceneAhead()) << "none made in the page grid";
      continue;
    }
    ASSERT_TRUE(ahead->prepareSceneAhead());
    settle(*ahead, *steps);
    const std::vector<int> shown = {ahead->pagePlacements[7].page, ahead->pagePlacements[6].page,
                                    ahead->pagePlacements[8].page};
    bool projected = false;
    ASSERT_TRUE(ahead->ensureScene({shown[0]}, &projected));
    EXPECT_TRUE(projected);
    ASSERT_TRUE(now->ensureScene(shown));
    EXPECT_EQ(ahead->scenesTakenAhead(), 1);
    expect_alike(*ahead, *now);
  }
}

// Page after page turned before the first press, as a reader tidying a scan does: each turn lets
// the making go and starts it again, and the press still takes a scene made ahead, of the pages
// as they now stand.
TEST(SceneAhead, EveryChangeBeforeThePressStartsTheMakingAgain) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  std::unique_ptr<velo::Document> ahead = open_bytes(bytes), alone = open_bytes(bytes);
  ASSERT_TRUE(ahead && alone);
  std::shared_ptr<Steps> steps = watch(*ahead);
  ASSERT_TRUE(ahead->prepareSceneAhead());
  for (std::int64_t page = 0; page < 8; ++page) {
    settle(*ahead, *steps);
    ASSERT_TRUE(ahead->rotatePages({page}, 90));
    ASSERT_TRUE(alone->rotatePages({page}, 90));
  }
  settle(*ahead, *steps);
  EXPECT_EQ(ahead->sceneAheadStarts(), 9);
  ASSERT_TRUE(ahead->sceneAheadReady());
  ASSERT_TRUE(ahead->ensureScene());
  ASSERT_TRUE(alone->ensureScene());
  EXPECT_EQ(ahead->scenesTakenAhead(), 1);
  expect_alike(*ahead, *alone);
  expect_same_write_back(*ahead, *alone);
}

// tracemonkey joined `copies` times by qpdf, as bytes; empty when qpdf or the corpus is missing.
std::string joined_book(int copies) {
  const std::string source = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!testshell::tool_exists("qpdf") || !std::filesystem::exists(source)) return "";
  const std::string dir = testshell::temp_dir("velo-ahead-book");
  const std::string book = dir + "/book.pdf";
  std::string joined = "qpdf --empty --pages";
  for (int i = 0; i < copies; ++i) joined += " " + testshell::q(source);
  testshell::capture(joined + " -- " + testshell::q(book));
  std::string bytes = testshell::slurp(book);
  testshell::remove_dir(dir);
  return bytes;
}

// After each edit before the press, the making that follows changes the scene made before only
// where the edit changed it (the pages it named or moved, those shown then and now), and what it
// hands over is what a document given the same edits makes at once: the same text, groups,
// shadows and write-back. Pages shown in the first making go back to their sheets.
TEST(SceneAhead, AfterEachEditTheSceneMadeAheadIsWhatTheWholeMakingGives) {
  const std::string bytes = joined_book(100);
  if (bytes.empty()) GTEST_SKIP() << "needs qpdf and the shared corpus";
  using Edit = std::function<bool(velo::Document&)>;
  const Edit turn = [](velo::Document& d) { return d.rotatePages({3}, 90); };
  const Edit undo = [](velo::Document& d) { return d.undoRedo(true); };
  const Edit redo = [](velo::Document& d) { return d.undoRedo(false); };
  const struct {
    const char* what;
    std::vector<Edit> edits;
    // A page the first making shows beside the first page, or -1.
    int shown;
  } kCases[] = {
      {"a page turned", {turn}, -1},
      {"the first page turned, every page below it moved", {[](velo::Document& d) { return d.rotatePages({0}, 90); }}, -1},
      {"a shown page turned", {turn}, 3},
      {"a rectangle drawn",
       {[](velo::Document& d) {
         const pdfp::PagePlacement p = d.pagePlacements[2];
         return d.addSquareOnPage(2, p.x + 100, p.y + 100, p.x + 200, p.y + 160, 1, 0, 0, 2) > 0;
       }},
       2},
      // Text put on a page changes no layout and starts no making: the page turned after it does.
      {"text put on the first page, then a page turned",
       {[](velo::Document& d) {
          const pdfp::PagePlacement p = d.pagePlacements[0];
          std::string refusal, missing;
          return d.insertTextOnPage(0, p.x + 72, p.y + 72, "Velomark", 12, &refusal, &missing) == 1;
        },
        turn},
       -1},
      {"a turn undone", {turn, undo}, -1},
      {"a turn undone and redone", {turn, undo, redo}, 5},
      {"two pages turned, one after the other", {turn, [](velo::Document& d) { return d.rotatePages({900}, 180); }}, -1},
      {"a page moved", {[](velo::Document& d) { return d.movePages({7}, 2); }}, -1},
      {"a page deleted", {[](velo::Document& d) { return d.deletePages({4}); }}, 4},
      {"a page deleted and the deletion undone", {[](velo::Document& d) { return d.deletePages({4}); }, undo}, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<velo::Document> ahead = open_bytes(bytes), alone = open_bytes(bytes);
    ASSERT_TRUE(ahead && alone);
    ASSERT_EQ(ahead->pagePlacements.size(), 1400u);
    std::shared_ptr<Steps> steps = watch(*ahead);
    std::vector<int> view;
    if (c.shown >= 0) view.push_back(ahead->pagePlacements[std::size_t(c.shown)].page);
    ASSERT_TRUE(ahead->prepareSceneAhead(view));
    settle(*ahead, *steps);
    // Made from nothing, it parses every page's group.
    EXPECT_EQ(ahead->sceneAheadGroupsParsed(), 1400);
    for (const Edit& edit : c.edits) {
      const std::int64_t parsed = ahead->sceneAheadGroupsParsed();
      ASSERT_TRUE(edit(*ahead));
      ASSERT_TRUE(edit(*alone));
      settle(*ahead, *steps);
      ASSERT_TRUE(ahead->sceneAheadReady());
      // The pages the edit changed and those shown then and now, not every page again.
      EXPECT_LE(ahead->sceneAheadGroupsParsed() - parsed, 6);
      EXPECT_EQ(ahead->scenesMadeAheadAlive(), 1);
    }
    ASSERT_TRUE(ahead->ensureScene());
    ASSERT_TRUE(alone->ensureScene());
    EXPECT_EQ(ahead->scenesTakenAhead(), 1);
    expect_alike(*ahead, *alone);
    expect_shadows_current(*ahead);
    expect_same_write_back(*ahead, *alone);
  }
}

// A change that overtakes the making, whether its scene has landed or its worker is held before
// the parse or the write-back: the making that follows starts only once the one dropped has
// ended and its scene is gone (or, landed, is the one it changes), so no step ever sees two
// scenes made ahead alive. The one left is
// taken by the press (unless an edit of the PDF alone found it stale only then) and is what the
// change alone makes of the document; nothing made ahead outlives the press.
TEST(SceneAhead, AChangeOvertakingTheMakingNeverLeavesTwoScenes) {
  VELO_REQUIRE_CORPUS();
  struct Change {
    const char* name;
    std::function<bool(velo::Document&)> apply;
    bool pdfOnly;  // the pages and their layout stay: a scene landed before it is found stale at the press
    bool whole;    // the making that follows makes the whole, rather than changing a scene made before
  };
  const std::vector<Change> changes = {
      {"the first page turned", [](velo::Document& d) { return d.rotatePages({0}, 90); }, false, false},
      {"a page deleted", [](velo::Document& d) { return d.deletePages({1}); }, false, false},
      {"facing pages", [](velo::Document& d) { return d.setPageDisplay(true, false); }, false, true},
      {"a bookmark added", [](velo::Document& d) { return d.addBookmark("Ahead", -1, -1, 0, 0, 0, 0) >= 0; }, true,
       false},
  };
  struct Moment {
    const char* name;
    std::optional<Step> hold;  // none: after the scene landed
  };
  const std::vector<Moment> moments = {
      {"after the scene landed", std::nullopt}, {"held before the parse", Step::parse},
      {"held before the write-back", Step::attach}};
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  for (const Change& change : changes) {
    for (const Moment& moment : moments) {
      SCOPED_TRACE(std::string(change.name) + ", " + moment.name);
      std::unique_ptr<velo::Document> ahead = open_bytes(bytes), alone = open_bytes(bytes);
      ASSERT_TRUE(ahead && alone);
      std::shared_ptr<Steps> steps = watch(*ahead, moment.hold);
      ASSERT_TRUE(ahead->prepareSceneAhead());
      if (moment.hold) {
        steps->wait_held();
      } else {
        settle(*ahead, *steps);
        ASSERT_TRUE(ahead->sceneAheadReady());
        EXPECT_EQ(ahead->scenesMadeAheadAlive(), 1);
      }
      ASSERT_TRUE(change.apply(*ahead));
      ASSERT_TRUE(change.apply(*alone));
      name_makings(*ahead, steps, 1);
      // The making that follows is started by the window's turn, the first one still held.
      veloui::main_thread_queue().drain();
      steps->release();
      settle(*ahead, *steps);
      const bool taken = !(change.pdfOnly && !moment.hold);
      // A scene made before the making that follows (landed, or finished after a change that
      // left its making going) is the one that making changes: it is then the one alive.
      const int beside = !change.whole && (!moment.hold || change.pdfOnly) ? 1 : 0;
      EXPECT_EQ(ahead->sceneAheadStarts(), taken ? 2 : 1);
      EXPECT_EQ(ahead->scenesMadeAheadAlive(), 1);
      {
        std::lock_guard lock(steps->m);
        bool followed = false, overlapped = false;
        for (const Steps::Seen& e : steps->seen) {
          EXPECT_LE(e.alive, 1) << "step " << int(e.step) << " of making " << e.making;
          if (e.step == Step::project) {
            EXPECT_EQ(e.alive, e.making == 1 ? beside : 0)
                << "making " << e.making << " began beside a scene made ahead";
          }
          if (e.making == 1) followed = true;
          if (e.making == 0 && followed) overlapped = true;
        }
        EXPECT_EQ(followed, taken);
        EXPECT_FALSE(overlapped) << "the making that follows began before the one dropped ended";
      }
      ASSERT_TRUE(ahead->ensureScene());
      ASSERT_TRUE(alone->ensureScene());
      EXPECT_EQ(ahead->scenesTakenAhead(), taken ? 1 : 0);
      // A stale scene is freed aside: every worker joined, none is left.
      ahead->joinWorkers();
      EXPECT_EQ(ahead->scenesMadeAheadAlive(), 0);
      expect_alike(*ahead, *alone);
      expect_same_write_back(*ahead, *alone);
    }
  }
}

// The page grid (Organize) makes no scene ahead: entered before the making was asked for, while
// it was made, or after its scene landed, it leaves none alive. A press in the grid makes the
// scene at once, as without; leaving the grid unpressed starts the making again, and the press
// after takes a scene that is the one made at once in the layout left to.
TEST(SceneAhead, ThePageGridMakesNoSceneAheadAndLeavingItMakesOne) {
  VELO_REQUIRE_CORPUS();
  enum class Entered { beforeAsked, whileMade, afterLanded };
  struct Case {
    const char* name;
    Entered entered;
  };
  const std::vector<Case> cases = {{"before it was asked for", Entered::beforeAsked},
                                   {"while it was made", Entered::whileMade},
                                   {"after it landed", Entered::afterLanded}};
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  for (const Case& c : cases) {
    for (bool pressedInGrid : {false, true}) {
      SCOPED_TRACE(std::string("the grid entered ") + c.name + (pressedInGrid ? ", pressed there" : ", left unpressed"));
      std::unique_ptr<velo::Document> ahead = open_bytes(bytes), alone = open_bytes(bytes);
      ASSERT_TRUE(ahead && alone);
      std::shared_ptr<Steps> steps =
          watch(*ahead, c.entered == Entered::whileMade ? std::optional<Step>(Step::assemble) : std::nullopt);
      if (c.entered == Entered::beforeAsked) {
        ASSERT_TRUE(ahead->setGridColumns(3));
        EXPECT_FALSE(ahead->prepareSceneAhead());
      } else {
        ASSERT_TRUE(ahead->prepareSceneAhead());
        if (c.entered == Entered::whileMade) {
          steps->wait_held();
        } else {
          settle(*ahead, *steps);
          ASSERT_TRUE(ahead->sceneAheadReady());
        }
        ASSERT_TRUE(ahead->setGridColumns(3));
      }
      ASSERT_TRUE(alone->setGridColumns(3));
      veloui::main_thread_queue().drain();
      steps->release();
      settle(*ahead, *steps);
      const int before = c.entered == Entered::beforeAsked ? 0 : 1;
      EXPECT_EQ(ahead->sceneAheadStarts(), before) << "one made for the grid";
      EXPECT_FALSE(ahead->sceneAheadReady());
      ahead->joinWorkers();
      EXPECT_EQ(ahead->scenesMadeAheadAlive(), 0) << "the scene made before the grid outlived it";
      if (pressedInGrid) {
        ASSERT_TRUE(ahead->ensureScene());
        ASSERT_TRUE(alone->ensureScene());
        EXPECT_EQ(ahead->scenesTakenAhead(), 0);
        expect_alike(*ahead, *alone);
      }
      ASSERT_TRUE(ahead->setGridColumns(0));
      ASSERT_TRUE(alone->setGridColumns(0));
      settle(*ahead, *steps);
      EXPECT_EQ(ahead->sceneAheadStarts(), before + (pressedInGrid ? 0 : 1));
      EXPECT_EQ(ahead->sceneAheadReady(), !pressedInGrid);
      ASSERT_TRUE(ahead->ensureScene());
      ASSERT_TRUE(alone->ensureScene());
      EXPECT_EQ(ahead->scenesTakenAhead(), pressedInGrid ? 0 : 1);
      EXPECT_EQ(ahead->scenesMadeAheadAlive(), 0);
      expect_alike(*ahead, *alone);
      expect_same_write_back(*ahead, *alone);
    }
  }
}

// A document closed while its worker is held mid-making, and one closed with a scene made ahead
// and never taken: each lets go of it without the window's thread.
TEST(SceneAhead, ADocumentClosedWithAMakingUnderWayOrUntaken) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "untaken");
    std::unique_ptr<velo::Document> doc = open_bytes(bytes);
    ASSERT_TRUE(doc);
    std::shared_ptr<Steps> steps = watch(*doc, held ? std::optional<Step>(Step::parse) : std::nullopt);
    ASSERT_TRUE(doc->prepareSceneAhead());
    if (held) {
      steps->wait_held();
      steps->release();
    } else {
      settle(*doc, *steps);
      ASSERT_TRUE(doc->sceneAheadReady());
    }
    doc.reset();
    // What the worker posted finds the document gone.
    veloui::main_thread_queue().drain();
    EXPECT_GE(steps->done, 1);
  }
}


// Closed documents freed on the thread of their own for as long as a test runs.
struct Apart {
  Apart() { velo::Document::freeModelsApart(); }
  ~Apart() { velo::Document::endFreeingModelsApart(); }
  Apart(const Apart&) = delete;
  Apart& operator=(const Apart&) = delete;
};

// Where the last copy of what it holds was let go: the thread, noted as it goes.
struct FreedOn {
  std::shared_ptr<std::thread::id> where = std::make_shared<std::thread::id>();
  ~FreedOn() { *where = std::this_thread::get_id(); }
};

// A book of `pages` boxes with a scene made ahead and never taken: the making keeps its own copy
// of the hook, and with it the only hold of what notes (in *where) the thread it was freed on.
std::unique_ptr<velo::Document> open_with_untaken_scene(int pages, std::shared_ptr<std::thread::id>* where) {
  std::unique_ptr<velo::Document> doc = open_bytes(doctest_pdf::box_pages(pages));
  if (!doc) return doc;
  auto steps = std::make_shared<Steps>();
  auto freed = std::make_shared<FreedOn>();
  *where = freed->where;
  doc->sceneAheadHook = [steps, freed](Step s) { steps->on(s, 0, 0); };
  EXPECT_TRUE(doc->prepareSceneAhead());
  doc->sceneAheadHook = nullptr;
  freed.reset();
  settle(*doc, *steps);
  return doc;
}

// A long book's scene made ahead and never taken goes with its model to the thread that frees
// closed models: the closing thread (the window's, in the program) frees none of it.
TEST(SceneAhead, AClosedDocumentsUntakenSceneIsFreedBesideItsModelNotByTheClosingThread) {
  const Apart apart;
  std::shared_ptr<std::thread::id> where;
  std::unique_ptr<velo::Document> doc = open_with_untaken_scene(2000, &where);
  ASSERT_TRUE(doc && doc->sceneAheadReady());
  ASSERT_EQ(*where, std::thread::id());
  doc.reset();
  velo::Document::finishRetiredModels();
  EXPECT_NE(*where, std::thread::id()) << "freed once the models closed are";
  EXPECT_NE(*where, std::this_thread::get_id());
}


// A job of the document's own and a report's thread reading it, both held until release().
struct HeldReaders {
  std::promise<void> go;
  std::shared_future<void> may = go.get_future().share();
  std::shared_ptr<std::atomic<bool>> job_ended = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> report_ended = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> users;  // the report's, for the test to hand over or join

  // False when the document takes no job.
  bool start(velo::Document& doc) {
    std::promise<void> job_running;
    std::future<void> running = job_running.get_future();
    if (!doc.startWorker([may = may, &job_running, ended = job_ended] {
          job_running.set_value();
          may.wait();
          ended->store(true);
        }))
      return false;
    running.wait();
    users.emplace_back([may = may, ended = report_ended] {
      may.wait();
      ended->store(true);
    });
    return true;
  }
  void release() { go.set_value(); }
};

// A closing only tells a long book's jobs to stop: its own job and a report still reading it are
// joined, and the document destroyed, where closed models are freed, after the closing returned.
TEST(SceneAhead, AClosingThreadJoinsNoJobAndDestroysNoDocument) {
  const Apart apart;
  std::unique_ptr<velo::Document> doc = open_bytes(doctest_pdf::box_pages(1400));
  ASSERT_TRUE(doc);
  auto freed = std::make_shared<FreedOn>();
  const std::shared_ptr<std::thread::id> where = freed->where;
  // Held by the document alone: it goes when the document does.
  doc->sceneAheadHook = [freed](Step) {};
  freed.reset();
  HeldReaders held;
  ASSERT_TRUE(held.start(*doc));
  velo::Document::freeApart(std::move(doc), std::move(held.users));
  // Back with both still waiting for the test: neither was joined here.
  EXPECT_FALSE(held.job_ended->load());
  EXPECT_FALSE(held.report_ended->load());
  EXPECT_EQ(*where, std::thread::id());
  held.release();
  velo::Document::finishRetiredModels();
  EXPECT_TRUE(held.job_ended->load());
  EXPECT_TRUE(held.report_ended->load());
  EXPECT_NE(*where, std::thread::id()) << "destroyed once the closed models are freed";
  EXPECT_NE(*where, std::this_thread::get_id());
}

// At the program's end a closed long book, handed over whole with a job and a report still
// reading it or destroyed where it closed, is left to the process's end: its job and report are
// joined before the end returns (no thread runs on while the process tears down), but its
// memory is not freed block by block. A sanitizer build frees it all.
TEST(SceneAhead, AtTheProgramsEndAClosedBooksThreadsAreJoinedAndItsMemoryLeftToTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool freed_at_the_end = true;
#else
  constexpr bool freed_at_the_end = false;
#endif
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "handed over whole" : "destroyed where it closed");
    const Apart apart;
    std::shared_ptr<std::thread::id> where;
    std::unique_ptr<velo::Document> doc = open_with_untaken_scene(1400, &where);
    ASSERT_TRUE(doc && doc->sceneAheadReady());
    HeldReaders held;
    ASSERT_TRUE(held.start(*doc));
    velo::Document::leaveModelsToProcessEnd();
    if (whole) {
      velo::Document::freeApart(std::move(doc), std::move(held.users));
      EXPECT_FALSE(held.job_ended->load());
      held.release();
    } else {
      // The closing thread joins its own job; the report is the test's.
      held.release();
      doc.reset();
      for (std::thread& user : held.users) user.join();
    }
    velo::Document::endFreeingModelsApart();
    EXPECT_TRUE(held.job_ended->load());
    EXPECT_TRUE(held.report_ended->load());
    EXPECT_EQ(*where != std::thread::id(), freed_at_the_end) << "the closed book's scene freed at the end";
  }
  // Once the end has left what waited, a closing frees its model again, at once without the
  // thread apart.
  std::shared_ptr<std::thread::id> where;
  std::unique_ptr<velo::Document> doc = open_with_untaken_scene(20, &where);
  ASSERT_TRUE(doc && doc->sceneAheadReady());
  doc.reset();
  EXPECT_EQ(*where, std::this_thread::get_id());
}

// A worker's hold of the document (a page drawn ahead, a glyph table) from before a turn of the
// view until the test lets it go.
class Holder {
 public:
  explicit Holder(std::mutex& m) {
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    thread_ = std::thread([&m, holding = std::move(holding), go = go_.get_future()]() mutable {
      std::unique_lock<std::mutex> lock(m);
      holding.set_value();
      go.wait();
    });
    held.wait();
  }
  ~Holder() { release(); }
  void release() {
    if (!thread_.joinable()) return;
    go_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> go_;
  std::thread thread_;
};

std::size_t text_of(const pdfp::Proxy& proxy, std::int32_t page) {
  const auto it = proxy.resident.find(page);
  return it == proxy.resident.end() ? 0 : it->second.group.size() + it->second.defs.size();
}

// Whatever the budget of the projected text kept beside the pages in view, the page asked for
// and every page in view are kept, together past the budget or one page alone past it: the scene
// made ahead then keeps the pages a scene made at once keeps, and so does each turn of the view
// taken while a worker holds the document; past the budget, the pages let go are those farthest
// from the view, and the scene shows just the pages the projection keeps.
TEST(SceneAhead, ThePagesAskedAndInViewStayWhateverTheTextBudgetAndBothScenesKeepTheSame) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = corpus_bytes("tracemonkey.pdf");
  struct Budget {
    const char* name;
    std::size_t bytes;
    std::size_t shown;  // pages shown at once in the view that passes the budget (the pages passed
                        // project to a quarter to two thirds of a megabyte of text each)
  };
  const std::vector<Budget> budgets = {
      {"4 MB", std::size_t(4) << 20, 10},
      {"2 MB", std::size_t(2) << 20, 5},
      {"1 MB", std::size_t(1) << 20, 3},
      {"one page bigger than the budget", std::size_t(64) << 10, 1},
  };
  for (const Budget& budget : budgets) {
    SCOPED_TRACE(budget.name);
    std::unique_ptr<velo::Document> ahead = open_bytes(bytes), now = open_bytes(bytes);
    ASSERT_TRUE(ahead && now);
    ahead->proxy->text_budget = now->proxy->text_budget = budget.bytes;
    const std::vector<pdfp::PagePlacement> placements = ahead->pagePlacements;
    const std::size_t count = placements.size();
    ASSERT_GT(count, budget.shown + 2);
    // The pages shown from `at`, as a view of them places them, with the rectangle of that view.
    struct View {
      std::vector<std::int32_t> pages;
      double x, y, w, h;
    };
    const auto view_of = [&](std::size_t at, std::size_t shown) {
      View v;
      const pdfp::PagePlacement &top = placements[at], &bottom = placements[at + shown - 1];
      v.x = top.slot_x;
      v.y = top.slot_y;
      v.w = top.slot_width;
      v.h = bottom.slot_y + bottom.slot_height - top.slot_y - 1;  // short of the next page
      for (std::size_t k = at; k < at + shown; ++k) v.pages.push_back(placements[k].page);
      return v;
    };
    const View last = view_of(count - budget.shown, budget.shown);

    // Made ahead for the last pages, then taken by a press that asks for them.
    std::shared_ptr<Steps> steps = watch(*ahead);
    const std::vector<int> asked(last.pages.begin(), last.pages.end());
    ASSERT_TRUE(ahead->prepareSceneAhead(asked));
    settle(*ahead, *steps);
    ASSERT_TRUE(ahead->sceneAheadReady());
    ASSERT_TRUE(ahead->ensureScene(asked));
    ASSERT_TRUE(now->ensureScene(asked));
    EXPECT_EQ(ahead->scenesTakenAhead(), 1);
    std::size_t asked_text = 0;
    for (std::int32_t page : last.pages) {
      EXPECT_TRUE(ahead->proxy->resident.count(page)) << page;
      EXPECT_TRUE(now->proxy->resident.count(page)) << page;
      asked_text += text_of(*now->proxy, page);
    }
    EXPECT_GT(asked_text + text_of(*ahead->proxy, placements.front().page), budget.bytes)
        << "the budget lets a page go";
    expect_alike(*ahead, *now);

    // Turns of the view, each taken while a worker holds the document: one page at a time from
    // the first, the last pages, then back near the first.
    std::vector<std::pair<std::size_t, std::size_t>> turns;
    for (std::size_t at = 0; at < 5; ++at) turns.push_back({at, 1});
    turns.push_back({count - budget.shown, budget.shown});
    turns.push_back({2, 1});
    turns.push_back({count / 2, 1});
    velo::Document& doc = *ahead;
    for (const auto& [at, shown] : turns) {
      SCOPED_TRACE("view at " + std::to_string(at) + ", " + std::to_string(shown) + " shown");
      const View v = view_of(at, shown);
      const std::vector<std::int32_t> before = pdfp::resident_pages(*doc.proxy);
      {
        Holder holder(doc.mutex());
        doc.bringPagesIntoView(v.x, v.y, v.w, v.h);
      }
      doc.landComingPages();
      doc.joinWorkers();
      veloui::main_thread_queue().drain();
      const pdfp::Proxy& proxy = *doc.proxy;
      std::size_t in_view = 0, total = proxy.text_bytes();
      for (std::int32_t page : v.pages) {
        EXPECT_TRUE(proxy.resident.count(page)) << "page " << page << " in view";
        EXPECT_TRUE(proxy.held.count(page)) << "page " << page << " in view";
        in_view += text_of(proxy, page);
      }
      if (shown > 1 || budget.shown == 1) {
        EXPECT_GT(in_view, budget.bytes) << "the view passes the budget";
      }
      // The pages passed stay within the budget beside the view's, and are those nearest to it.
      const auto distance = [&](std::int32_t page) {
        std::size_t d = SIZE_MAX;
        for (std::int32_t h : proxy.held) d = std::min<std::size_t>(d, std::size_t(std::abs(page - h)));
        return d;
      };
      std::size_t nearest_gone = SIZE_MAX, farthest_kept = 0;
      for (std::int32_t page : before)
        if (!proxy.resident.count(page)) nearest_gone = std::min(nearest_gone, distance(page));
      bool passed = false;
      for (const auto& [page, r] : proxy.resident)
        if (!proxy.held.count(page)) {
          passed = true;
          farthest_kept = std::max(farthest_kept, distance(page));
        }
      if (passed) {
        EXPECT_LE(total, budget.bytes);
      }
      EXPECT_LE(farthest_kept, nearest_gone) << "a page nearer the view let go before a farther one";
      std::vector<std::string> groups;
      for (std::size_t k = 0; k < count; ++k)
        groups.push_back("p" + std::to_string(placements[k].page) +
                         (proxy.resident.count(placements[k].page) ? " projected" : " placeholder"));
      EXPECT_EQ(page_groups(doc), groups);
    }
    expect_shadows_current(doc);
  }
}

}  // namespace
}  // namespace ahead_test
