// Pages not brought in are held as folded sheets in the scene: the scenes of real files, every
// page projected in full and as placeholders, hold the tree, the text and the drawing the groups
// parsed whole give; and edits on shown and placeholder pages leave the scene as a whole rebuild
// makes it, with the pages not shown still folded.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "corpus_projections.h"
#include "common/shell.h"
#include "common/folded_scene.h"
#include "document/document.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/trace.h"
#include "projection/proxy.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "scene/render/renderer.h"
#include "writeback/writeback.h"

namespace {

using svgscene::Node;

using folded_scene::folded_count;
using folded_scene::parse_whole;

// Node for node alike once `folded`'s sheets are unfolded; ids compared when `ids`.
void expect_same_tree(const Node& folded, const Node& whole, bool ids) {
  Node a = folded;
  std::vector<std::pair<Node*, const Node*>> work{{&a, &whole}};
  size_t differing = 0;
  while (!work.empty() && differing < 5) {
    auto [x, y] = work.back();
    work.pop_back();
    svgscene::unfold_sheet(*x);
    const bool same = (!ids || x->id == y->id) && x->kind == y->kind && x->tag == y->tag &&
                      x->self_closing == y->self_closing && !y->sheet && x->raw == y->raw && x->name == y->name &&
                      x->end_tag() == y->end_tag() && x->tail == y->tail && x->attrs == y->attrs &&
                      x->children.size() == y->children.size();
    if (!same) {
      ++differing;
      ADD_FAILURE() << "node " << y->id << " <" << y->name << "> differs";
      continue;
    }
    for (size_t i = 0; i < y->children.size(); ++i) work.emplace_back(&x->children[i], &y->children[i]);
  }
}

// The drawing calls of the scene, over `area` (culled) or all of it.
std::string drawn(const Node& root, const svgscene::Rect& area) {
  svgscene::SceneRenderer renderer(root);
  gfx::TraceDevice device;
  gfx::Canvas canvas(&device, gfx::IRect{0, 0, 400, 400});
  canvas.set_matrix(svgscene::Mat3{0.5, 0, 0, 0.5, 0, 0});
  renderer.draw(&canvas, area);
  canvas.restore_to_count(1);
  return device.text();
}

TEST(FoldedPages, RealFilesFullAndAsPlaceholdersHoldWhatTheWholeGroupsHold) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : corpus_projections::files()) {
    SCOPED_TRACE(name);
    std::unique_ptr<velo::Document> doc;
    std::string full, bare;
    ASSERT_NO_FATAL_FAILURE(corpus_projections::open_and_project(name, &doc, &full, &bare));
    const std::vector<pdfp::PagePlacement> placements = doc->pagePlacements;
    ASSERT_FALSE(placements.empty());
    for (const std::string* svg : {&full, &bare}) {
      SCOPED_TRACE(svg == &full ? "full" : "placeholders");
      const svgscene::ParseResult folded = svgscene::parse(*svg);
      const svgscene::ParseResult whole = parse_whole(*svg);
      // Every page is folded as a placeholder; a page projected in full never is.
      if (svg == &bare) EXPECT_EQ(folded_count(folded.root), placements.size());
      else EXPECT_EQ(folded_count(folded.root), 0u);
      EXPECT_EQ(svgscene::to_text(folded.root), *svg);
      EXPECT_EQ(svgscene::to_text(whole.root), *svg);
      EXPECT_EQ(svgscene::count_nodes(folded.root), svgscene::count_nodes(whole.root));
      EXPECT_EQ(svgscene::max_id(folded.root), svgscene::max_id(whole.root));
      expect_same_tree(folded.root, whole.root, true);
      // Drawn whole, and over the lower half of the last page alone (the others culled), the calls
      // are the same.
      const pdfp::PagePlacement& last = placements.back();
      const svgscene::Rect page{last.x, last.y + last.height / 2, last.x + last.width, last.y + last.height};
      for (const svgscene::Rect& area : {svgscene::Rect{}, page}) {
        const std::string a = drawn(folded.root, area), b = drawn(whole.root, area);
        EXPECT_FALSE(b.empty());
        EXPECT_TRUE(a == b) << "the folded scene draws otherwise";
      }
    }
  }
}

// Edits on a shown page and on a placeholder page of a real book (square, text box, turn, a move
// of the page in the order, undo and redo): each leaves the scene writing what a whole rebuild
// writes, holding the tree its own text parses to when whole, with the other pages still folded.
TEST(FoldedPages, EditsOnShownAndPlaceholderPagesLeaveTheSceneAsRebuilt) {
  VELO_REQUIRE_CORPUS();
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), &bytes));
  velo::Error e;
  auto doc = velo::Document::initWithData(bytes, "", &e);
  ASSERT_TRUE(doc) << e.hint;
  ASSERT_TRUE(doc->projectPages({0, 1}));
  auto at = [&](int page) { return doc->pagePlacements[std::size_t(page)]; };
  std::optional<std::string> refusal;
  struct Step {
    const char* name;
    std::function<bool()> edit;
  };
  const std::vector<Step> steps = {
      {"square on a placeholder",
       [&] { return doc->addSquareOnPage(9, at(9).x + 40, at(9).y + 40, at(9).x + 90, at(9).y + 90, 0, 0, 1, 1) > 0; }},
      {"square on a shown page",
       [&] { return doc->addSquareOnPage(1, at(1).x + 50, at(1).y + 60, at(1).x + 150, at(1).y + 200, 1, 0, 0, 2) > 0; }},
      {"text box on a placeholder",
       [&] {
         return doc->addTextBoxOnPage(11, velo::Rect{60, 80, 200, 40}, "Far", 10, 0, 0, 0, false, 0, 0, 0,
                                      "Helvetica", 0, &refusal) > 0;
       }},
      {"placeholder turned", [&] { return doc->rotatePages({7}, 90); }},
      {"shown page turned", [&] { return doc->rotatePages({0}, 90); }},
      {"placeholder moved before the shown pages", [&] { return doc->movePages({12}, 0); }},
      {"shown page moved among the placeholders", [&] { return doc->movePages({1}, 10); }},
      {"undo", [&] { return doc->undo(); }},
      {"undo again", [&] { return doc->undo(); }},
      {"redo", [&] { return doc->undoRedo(false); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.edit()) << refusal.value_or("");
    const std::string patched = svgscene::to_text(doc->currentScene()->root);
    EXPECT_GT(folded_count(doc->scene->root), 8u) << "the pages not shown are held folded";
    expect_same_tree(doc->scene->root, parse_whole(patched).root, false);
    const std::vector<std::int32_t> shown = pdfp::resident_pages(*doc->proxy);
    doc->rebuildResidentPages({}, false);
    EXPECT_EQ(pdfp::resident_pages(*doc->proxy), shown);
    EXPECT_EQ(patched, svgscene::to_text(doc->scene->root));
  }
}

}  // namespace
