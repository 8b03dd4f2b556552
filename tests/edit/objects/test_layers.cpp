// Scene layer order: moving selected elements up, down, to the back and to the top among their
// siblings, skipping title, defs and non-element nodes, as one scene transaction committed with
// the caller's document lock released.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "edit/objects/layers.h"
#include "scene/model/parser.h"

namespace {

// The scene of `svg`.
svgscene::Scene scene_of(const std::string& svg) { return svgscene::Scene(svgscene::parse(svg)); }

const svgscene::Node* element_with_id(const svgscene::Node& n, const std::string& id) {
  for (const svgscene::Attr& a : n.attrs)
    if (a.qname == "id" && a.value == id) return &n;
  for (const svgscene::Node& c : n.children)
    if (const svgscene::Node* f = element_with_id(c, id)) return f;
  return nullptr;
}

uint64_t node(const svgscene::Scene& s, const std::string& id) {
  const svgscene::Node* n = element_with_id(s.root, id);
  return n ? n->id : 0;
}

// The children of the element `parent` (its id attribute), as their id attributes or local names.
std::string order_of(const svgscene::Scene& s, const std::string& parent = "root") {
  std::string out;
  for (const svgscene::Node& c : element_with_id(s.root, parent)->children) {
    if (!c.is_element()) continue;
    std::string name = svgscene::local_name(c.name);
    for (const svgscene::Attr& a : c.attrs)
      if (a.qname == "id") name = a.value;
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

enum Op { Up, Down, Back, Top };

bool run(svgscene::Scene& s, Op op, const std::vector<uint64_t>& ids, std::unique_lock<std::mutex>* held = nullptr) {
  switch (op) {
    case Up: return pdfw::layers_move_up(s, ids, held);
    case Down: return pdfw::layers_move_down(s, ids, held);
    case Back: return pdfw::layers_send_to_back(s, ids, held);
    case Top: return pdfw::layers_move_to_top(s, ids, held);
  }
  return false;
}

TEST(SceneLayers, Cases) {
  struct Case {
    const char* children;
    Op op;
    std::vector<std::string> list;
    bool moved;
    const char* after;
    const char* label;
  } cases[] = {
      {"<title>t</title><g id='A'/><g id='B'/>", Down, {"A"}, false, "title A B", nullptr},
      {"<title>t</title><g id='A'/><g id='B'/>", Up, {"A"}, true, "title B A", "Move Up"},
      {"<g id='A'/><g id='B'/><g id='C'/>", Up, {"A", "B"}, true, "C A B", "Move Up"},
      {"<g id='A'/><g id='B'/><g id='C'/>", Down, {"A", "B"}, false, "A B C", nullptr},
      {"<defs/><g id='X'/><g id='Y'/><g id='A'/><g id='B'/>", Back, {"A", "B"}, true, "defs A B X Y",
       "Send to Back"},
      {"<g id='X'/><g id='A'/><g id='B'/><g id='Y'/>", Top, {"A", "B"}, true, "X Y B A", "Move to top"},
      {"<g id='A'/><g id='B'/>", Top, {"nothing"}, false, "A B", nullptr},
  };
  for (const Case& c : cases) {
    svgscene::Scene s = scene_of(std::string("<svg id='root'>") + c.children + "</svg>");
    std::vector<uint64_t> ids;
    for (const std::string& name : c.list) ids.push_back(name == "nothing" ? 987654 : node(s, name));
    const size_t history = s.history.entries.size();
    EXPECT_EQ(run(s, c.op, ids), c.moved) << c.children;
    EXPECT_EQ(order_of(s), c.after) << c.children;
    if (c.label) {
      ASSERT_EQ(s.history.entries.size(), history + 1);
      EXPECT_EQ(s.history.entries.back().label, c.label);
    } else {
      EXPECT_EQ(s.history.entries.size(), history);
    }
  }
  // Nodes under different parents move among their own siblings only.
  svgscene::Scene s = scene_of("<svg id='root'><g id='P'><g id='A'/><g id='B'/></g><g id='Q'><g id='C'/>"
                               "<g id='D'/></g></svg>");
  EXPECT_TRUE(pdfw::layers_move_up(s, {node(s, "A"), node(s, "C")}));
  EXPECT_EQ(order_of(s, "P"), "B A");
  EXPECT_EQ(order_of(s, "Q"), "D C");
  EXPECT_FALSE(pdfw::layers_move_up(s, {}));
}

// An observer that, like the write-back, takes the document mutex while it is notified.
struct LockingObserver : svgscene::UndoObserver {
  std::mutex* mutex = nullptr;
  int notified = 0;
  bool locked = false;
  void on_change(const svgscene::Change&, unsigned, const std::set<uint64_t>&) override {
    ++notified;
    locked = mutex->try_lock();
    if (locked) mutex->unlock();
  }
};

TEST(SceneLayers, CommitsWithTheDocumentLockReleased) {
  svgscene::Scene s = scene_of("<svg id='root'><g id='A'/><g id='B'/></svg>");
  std::mutex document;
  LockingObserver observer;
  observer.mutex = &document;
  s.add_observer(&observer);
  std::unique_lock<std::mutex> held(document);
  for (Op op : {Up, Down, Top, Back}) {
    observer.locked = false;
    const int before = observer.notified;
    EXPECT_TRUE(run(s, op, {node(s, "A")}, &held));
    EXPECT_EQ(observer.notified, before + 1);
    EXPECT_TRUE(observer.locked);  // the observer could take the mutex
    EXPECT_TRUE(held.owns_lock());  // and the caller has it again
  }
  s.remove_observer(&observer);
}

}  // namespace
