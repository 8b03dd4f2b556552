// The scene's index of nodes by id: after every kind of edit, made through a transaction or
// straight on the tree, each lookup finds what a walk of the whole tree finds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scene/model/node_index.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace {

using svgscene::Node;
using svgscene::Scene;

std::string sheet(int page) {
  return "  <g class=\"lumo-pdf-page\" data-pdf-page=\"p" + std::to_string(page) + "\" transform=\"translate(0, " +
         std::to_string(page * 800) + ")\" data-pdf-pagem=\"1 0 0 -1 0 792\">\n"
         "    <rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" fill=\"#ffffff\" stroke=\"none\" "
         "data-lumo-locked=\"true\"/>\n"
         "  </g>\n";
}

std::string page(int page) {
  return "  <g class=\"lumo-pdf-page\" data-pdf-page=\"p" + std::to_string(page) +
         "\"><rect width=\"5\"/><g id=\"inner" + std::to_string(page) + "\"><path d=\"M0 0\"/><text>t</text></g></g>\n";
}

// A long document's scene: 300 pages, every tenth brought in, the rest blank sheets (folded).
std::string long_text(int pages = 300) {
  std::string s = "<?xml version=\"1.0\"?>\n<!-- made -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <defs><clipPath id=\"c\"/></defs>\n";
  for (int p = 0; p < pages; ++p) s += p % 10 == 0 ? page(p) : sheet(p);
  return s + "</svg>\n";
}

Node* svg_of(Scene& scene) {
  for (Node& c : scene.root.children)
    if (c.tag == svgscene::TagCode::svg) return &c;
  return nullptr;
}

const Node* svg_of_parse(const svgscene::ParseResult& parsed) {
  for (const Node& c : parsed.root.children)
    if (c.tag == svgscene::TagCode::svg) return &c;
  return nullptr;
}

// The id of the svg's child `at`.
uint64_t child_id(Scene& scene, size_t at) { return svg_of(scene)->children.at(at).id; }

Node element(const char* name) {
  Node n;
  n.kind = svgscene::NodeKind::element;
  n.name = name;
  n.tag = svgscene::tag_code_of(name);
  n.tail = "/>";
  n.self_closing = true;
  return n;
}

// Every id up to past the counter: the index finds what the walk finds, const and not, and the
// same parent.
void expect_like_walk(Scene& scene, const std::string& step) {
  const uint64_t top = scene.next_id + 3;
  for (uint64_t id = 0; id <= top; ++id) {
    const Node* walked = svgscene::find_node(std::as_const(scene.root), id);
    ASSERT_EQ(std::as_const(scene).find(id), walked) << step << ": const lookup of " << id;
  }
  for (uint64_t id = 0; id <= top; ++id) {
    Node* walked = svgscene::find_node(scene.root, id);  // unfolds first, as the index would
    ASSERT_EQ(scene.find(id), walked) << step << ": lookup of " << id;
    Node* p1 = nullptr;
    Node* p2 = nullptr;
    size_t i1 = 0, i2 = 0;
    const bool f1 = svgscene::find_parent(scene.root, id, p1, i1);
    const bool f2 = scene.find_parent(id, p2, i2);
    ASSERT_EQ(f1, f2) << step << ": parent of " << id;
    if (f1) {
      ASSERT_EQ(p1, p2) << step << ": parent of " << id;
      ASSERT_EQ(i1, i2) << step << ": index of " << id;
    }
  }
}

TEST(NodeIndex, EveryLookupFindsWhatTheWalkFindsAcrossEdits) {
  Scene scene(svgscene::parse(long_text()));
  ASSERT_TRUE(scene.index.indexing());
  struct Edit {
    const char* name;
    std::function<void(Scene&)> run;
  };
  // svg children: a text, the defs, then per page a text and its group.
  const auto group_at = [](int page) { return size_t(3 + 2 * page); };
  uint64_t inserted = 0;
  const std::vector<Edit> edits = {
      {"none", [](Scene&) {}},
      {"an element inserted into a page",
       [&](Scene& s) {
         auto tx = s.begin_change("insert");
         inserted = tx.insert_node(child_id(s, group_at(20)), 1, element("circle"));
         s.commit_change(tx);
       }},
      {"an element inserted into a folded sheet",
       [&](Scene& s) {
         auto tx = s.begin_change("insert");
         tx.insert_node(child_id(s, group_at(33)), 0, element("ellipse"));
         s.commit_change(tx);
       }},
      {"the inserted element moved to another page",
       [&](Scene& s) {
         auto tx = s.begin_change("move");
         tx.move_node(inserted, child_id(s, group_at(250)), 0);
         s.commit_change(tx);
       }},
      {"an attribute set on a sheet's hidden rect",
       [&](Scene& s) {
         auto tx = s.begin_change("attr");
         tx.set_attr(child_id(s, group_at(41)) + 2, "fill", std::string("#000000"));
         s.commit_change(tx);
       }},
      {"a node removed from a page",
       [&](Scene& s) {
         auto tx = s.begin_change("remove");
         tx.remove_node(svg_of(s)->children[group_at(30)].children[1].id);
         s.commit_change(tx);
       }},
      {"a page group inserted among the pages",
       [&](Scene& s) {
         Node g = element("g");
         g.self_closing = false;
         g.tail = ">";
         g.set_end_tag("</g>");
         g.children.push_back(element("rect"));
         auto tx = s.begin_change("page");
         tx.insert_node(svg_of(s)->id, group_at(100), std::move(g));
         s.commit_change(tx);
       }},
      {"a page group moved to the front",
       [&](Scene& s) {
         auto tx = s.begin_change("reorder");
         tx.move_node(child_id(s, group_at(200)), svg_of(s)->id, 1);
         s.commit_change(tx);
       }},
      {"every sheet unfolded straight on the tree",
       [](Scene& s) {
         for (Node& c : svg_of(s)->children) svgscene::unfold_sheet(c);
       }},
      {"sheets folded again straight on the tree",
       [](Scene& s) {
         for (Node& c : svg_of(s)->children) svgscene::fold_sheet(c);
       }},
      {"a page's children replaced straight on the tree (a page brought in)",
       [](Scene& s) {
         Node& g = svg_of(s)->children[3 + 2 * 70];
         svgscene::unfold_sheet(g);
         g.children.clear();
         for (int k = 0; k < 5; ++k) {
           Node c = element("path");
           c.id = s.next_id++;
           g.children.push_back(std::move(c));
         }
       }},
      {"pages taken off the end straight on the tree",
       [](Scene& s) {
         auto& kids = svg_of(s)->children;
         kids.erase(kids.end() - 40, kids.end());
       }},
      {"the tree parsed again with ids from 1 (a rebuild)",
       [](Scene& s) {
         svgscene::ParseResult fresh = svgscene::parse(long_text(280));
         s.root = std::move(fresh.root);
         s.next_id = svgscene::max_id(s.root) + 1;
       }},
      {"a short tree in place of the long one",
       [](Scene& s) {
         s.root = svgscene::parse(long_text(5)).root;
         s.next_id = svgscene::max_id(s.root) + 1;
       }},
      {"the long tree back with its ids shifted",
       [](Scene& s) {
         svgscene::ParseResult fresh = svgscene::parse(long_text());
         svgscene::reset_ids(fresh.root);
         uint64_t counter = 5000;
         svgscene::assign_ids(fresh.root, counter);
         s.root = std::move(fresh.root);
         s.next_id = counter;
       }},
  };
  ASSERT_EQ(svgscene::attr_value(svg_of(scene)->children[group_at(30)], "data-pdf-page"), "p30");
  for (const Edit& e : edits) {
    e.run(scene);
    expect_like_walk(scene, e.name);
    if (HasFatalFailure()) return;
  }
}

// A long scene is indexed when it is made, and lookups of every node, a node inserted since
// included, leave the index as it was: the walk is not made again for each.
TEST(NodeIndex, MadeWithTheSceneAndNotMadeAgainPerLookup) {
  Scene scene(svgscene::parse(long_text()));
  ASSERT_TRUE(scene.index.indexing());
  const uint64_t made = scene.index.remakes();
  auto tx = scene.begin_change("insert");
  const uint64_t id = tx.insert_node(child_id(scene, 3 + 2 * 120), 0, element("circle"));
  scene.commit_change(tx);
  for (int round = 0; round < 3; ++round)
    for (uint64_t k = 1; k < scene.next_id; ++k) (void)scene.find(k);
  EXPECT_NE(scene.find(id), nullptr);
  EXPECT_EQ(scene.index.remakes(), made);
  // A node on a late page is reached through its page alone, never past the pages before it.
  const size_t nodes = svgscene::count_nodes(scene.root);
  const uint64_t late = svg_of(scene)->children[3 + 2 * 290].children[1].id;
  const uint64_t before = scene.index.visited();
  ASSERT_NE(scene.find(late), nullptr);
  Node* parent = nullptr;
  size_t at = 0;
  ASSERT_TRUE(scene.find_parent(late, parent, at));
  EXPECT_LT(scene.index.visited() - before, 20u) << "of " << nodes;
  // Pages moved out of order leave the others in order: only the moved pages' nodes are noted
  // apart, however far they went.
  auto move = scene.begin_change("reorder");
  for (int p : {250, 251, 252}) move.move_node(child_id(scene, 3 + 2 * p), svg_of(scene)->id, 1);
  move.move_node(child_id(scene, 3 + 2 * 1), svg_of(scene)->id, svg_of(scene)->children.size());
  scene.commit_change(move);
  scene.index.remake(scene.root);
  EXPECT_LT(scene.index.strays(), 30u);
  expect_like_walk(scene, "pages moved");
  // A short tree has nothing to index and is walked.
  Scene small(svgscene::parse(long_text(3)));
  EXPECT_FALSE(small.index.indexing());
}

// Pages swapped in place for subtrees numbered as they are put in, each of more nodes than the
// scene has pages (a page of figures in a long document), leave the index standing: each page's
// nodes are looked for in that page alone, the index is not made again page after page, and
// every lookup finds what the walk finds.
TEST(NodeIndex, PagesSwappedInWholeLeaveTheIndexStanding) {
  Scene scene(svgscene::parse(long_text()));
  ASSERT_TRUE(scene.index.indexing());
  const uint64_t made = scene.index.remakes();
  std::string figure = "<svg><g class=\"lumo-pdf-page\">";
  for (int k = 0; k < 700; ++k) figure += "<path d=\"M0 0\"/>";
  figure += "</g></svg>";
  for (int page : {41, 42, 250, 7, 42}) {
    SCOPED_TRACE(page);
    Node* svg = svg_of(scene);
    ASSERT_LT(svg->children.size(), 700u);
    svgscene::ParseResult parsed = svgscene::parse(figure);
    Node g = std::move(svg_of_parse(parsed)->children.front());
    svgscene::reset_ids(g);
    svgscene::assign_ids(g, scene.next_id);
    const size_t at = 3 + 2 * size_t(page);
    svg->children[at] = std::move(g);
    ++scene.revision;
    scene.index.note_replaced(scene.root, svg->id, at, svg->children[at]);
    ASSERT_TRUE(scene.index.indexing());
    const Node& fresh = svg->children[at];
    const uint64_t before = scene.index.visited();
    for (const Node& c : fresh.children) ASSERT_EQ(scene.find(c.id), &c);
    EXPECT_LE(scene.index.visited() - before, fresh.children.size() * (fresh.children.size() + 1));
  }
  EXPECT_EQ(scene.index.remakes(), made);
  expect_like_walk(scene, "pages swapped in whole");
}

}  // namespace
