/*
 * Drives scenes through transactions and checks the text written back, the changes recorded and
 * the node ids announced to observers. An edit made through a transaction alters the tree at once;
 * commit_change then files the edits as one history entry and notifies the observers, unless
 * nothing was recorded. Undo and redo are tested by calling revert and apply on history entries
 * directly, mostly newest first. Nodes are addressed by id, numbered from 1 in document order with
 * text and comments included, so changing an input string, even its white space, shifts the
 * literal ids used with it.
 */
#include "scene/model/scene.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/model/changes.h"
#include "scene/model/geometry.h"
#include "scene/model/parser.h"

using namespace svgscene;

namespace {

// What one notification said, copied out so that tests can look at it after the commit. The label
// and the number of changes stay at their defaults unless the change was a ChangeSet.
struct Heard {
  std::string label;
  int kind = -1;
  size_t changes = 0;
  std::set<uint64_t> touched;
};

// Keeps a record of each notification in order of arrival. It expects direction 0 every time, so
// it suits tests that commit and not ones that announce an undo.
class RecordingObserver : public UndoObserver {
 public:
  void on_change(const Change& change, unsigned direction, const std::set<uint64_t>& touched) override {
    EXPECT_EQ(direction, 0u);
    Heard h;
    h.kind = change.kind();
    h.touched = touched;
    // The kind is checked before the cast, since on_change receives a plain Change.
    if (change.kind() == kChangeSet) {
      const auto& set = static_cast<const ChangeSet&>(change);
      h.label = set.label;
      h.changes = set.changes.size();
    }
    heard.push_back(h);
  }
  std::vector<Heard> heard;
};

// Ids after parsing kSvg: doc 1, svg 2, "\n" 3, g 4, rect 5, circle 6, path 7.
const std::string kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg'>\n<g id='g1'><rect fill='red' x=1 /></g><circle r='3'/><path d='M0 0'/></svg>";

const Node& node(const Scene& s, uint64_t id) {
  const Node* n = find_node(s.root, id);
  EXPECT_NE(n, nullptr) << id;
  return *n;
}

// Builds a self-closing element that belongs to no scene yet; insert_node gives it its id. The
// attributes are marked dirty because they have no source text and must be written from their
// fields. To hold children, the result needs self_closing cleared, a ">" tail and an end tag, as
// the insert test below does.
Node element(const std::string& name, std::vector<std::pair<std::string, std::string>> attrs = {}) {
  Node n;
  n.kind = NodeKind::element;
  n.name = name;
  n.tag = tag_code_of(name);
  for (auto& [k, v] : attrs) {
    Attr a;
    a.space = " ";
    a.qname = k;
    a.has_value = true;
    a.quote = '"';
    a.value = v;
    a.dirty = true;
    n.attrs.push_back(a);
  }
  n.tail = "/>";
  n.self_closing = true;
  return n;
}

}  // namespace

TEST(Scene, BuiltFromParse) {
  ParseResult r = parse(kSvg);
  const size_t count = count_nodes(r.root);
  Scene s(std::move(r));
  // Ids run from 1 without gaps, so the next free one is the node count plus one: 8 for the 7
  // nodes of kSvg.
  EXPECT_EQ(s.next_id, count + 1);
  EXPECT_EQ(s.history.cursor, 0u);
  EXPECT_FALSE(s.in_transaction);
  EXPECT_EQ(to_text(s.root), kSvg);
  // The scene takes over the parsed tree by move, which leaves the result without children.
  EXPECT_TRUE(r.root.children.empty());
}

TEST(Scene, SetAttrRecordsAndMerges) {
  Scene s(parse(kSvg));
  RecordingObserver obs;
  s.add_observer(&obs);

  // Same value: nothing recorded, nothing announced.
  auto tx = s.begin_change("same");
  EXPECT_TRUE(s.in_transaction);
  tx.set_attr(5, "fill", std::string("red"));
  // Setting blue and then the original red cancels out, so the merged change disappears instead of
  // staying as a change from red to red.
  EXPECT_TRUE(tx.set.changes.empty());
  s.commit_change(tx);
  EXPECT_FALSE(s.in_transaction);
  EXPECT_TRUE(obs.heard.empty());
  EXPECT_EQ(s.history.entries.size(), 0u);

  // There and back again: empty.
  tx = s.begin_change("back");
  tx.set_attr(5, "fill", std::string("blue"));
  tx.set_attr(5, "fill", std::string("red"));
  EXPECT_TRUE(tx.set.changes.empty());
  EXPECT_EQ(to_text(s.root), kSvg);  // the clean attribute is back, raw and all
  s.commit_change(tx);
  EXPECT_TRUE(obs.heard.empty());

  // Twice: one change holding the first before and the last after.
  tx = s.begin_change("twice");
  tx.set_attr(5, "fill", std::string("blue"));
  tx.set_attr(5, "fill", std::string("green"));
  ASSERT_EQ(tx.set.changes.size(), 1u);
  // The merged change must go from red to green; blue was an intermediate value, and an undo that
  // returned to it would be wrong.
  const auto& c = static_cast<const SetAttrChange&>(*tx.set.changes[0]);
  EXPECT_EQ(c.before->value, "red");
  EXPECT_EQ(c.after->value, "green");
  s.commit_change(tx);
  ASSERT_EQ(obs.heard.size(), 1u);
  EXPECT_EQ(obs.heard[0].label, "twice");
  EXPECT_EQ(obs.heard[0].touched, (std::set<uint64_t>{5}));
  EXPECT_EQ(s.history.entries.size(), 1u);
  EXPECT_EQ(s.history.cursor, 1u);
  // The untouched x=1 keeps its missing quotes, and the space in front of "/>" stays as well.
  EXPECT_NE(to_text(s.root).find("<rect fill='green' x=1 />"), std::string::npos);
}

TEST(Scene, NewAttributeSpacingAndQuote) {
  Scene s(parse(kSvg));
  auto tx = s.begin_change("add");
  tx.set_attr(5, "stroke", std::string("a\"b"));
  tx.set_attr(5, "x", std::string("2"));  // unquoted before: quoted after the edit
  tx.set_attr(6, "fill", std::string("x"));
  s.commit_change(tx);
  const std::string out = to_text(s.root);
  // The new stroke goes after the last attribute and takes the single quotes of fill, so the '"'
  // in its value needs no escape. The edited x had no quotes to keep and gets double ones.
  EXPECT_NE(out.find("<rect fill='red' x=\"2\" stroke='a\"b' />"), std::string::npos) << out;
  EXPECT_NE(out.find("<circle r='3' fill='x'/>"), std::string::npos) << out;
  // Removing.
  tx = s.begin_change("remove");
  tx.set_attr(6, "r", std::nullopt);
  tx.set_attr(6, "absent", std::nullopt);
  // Removing an attribute that isn't there records nothing, so the one change is the removal of r.
  EXPECT_EQ(tx.set.changes.size(), 1u);
  s.commit_change(tx);
  EXPECT_NE(to_text(s.root).find("<circle fill='x'/>"), std::string::npos);
}

TEST(Scene, EditorNamespaceDeclaredFirst) {
  Scene s(parse(kSvg));
  auto tx = s.begin_change("se");
  tx.set_attr(7, "se:fill-space", std::string("cmyk"));
  // The first use of the se prefix adds a change of its own: xmlns:se on the svg element, recorded
  // ahead of the attribute so that the prefix is declared before it is used.
  ASSERT_EQ(tx.set.changes.size(), 2u);
  const auto& first = static_cast<const SetAttrChange&>(*tx.set.changes[0]);
  EXPECT_EQ(first.node_id, 2u);
  EXPECT_EQ(first.after->qname, "xmlns:se");
  EXPECT_EQ(first.after->value, kEditorNamespaceUri);
  // Second time: already declared.
  tx.set_attr(6, "se:x", std::string("1"));
  // Two changes from before plus one for this attribute; a repeated declaration would make four.
  EXPECT_EQ(tx.set.changes.size(), 3u);
  s.commit_change(tx);
}

TEST(Scene, InsertNumbersAndUndoOfAppend) {
  Scene s(parse(kSvg));
  const std::string before = to_text(s.root);
  const uint64_t first_free = s.next_id;
  Node group = element("g");
  group.self_closing = false;
  group.tail = ">";
  group.set_end_tag("</g>");
  group.children.push_back(element("rect", {{"width", "4"}}));
  group.children.push_back(element("circle"));

  auto tx = s.begin_change("insert");
  // A missing parent gives 0, which is no node's id, and uses up no id: the next insert still gets
  // first_free.
  EXPECT_EQ(tx.insert_node(999, 0, element("rect")), 0u);
  EXPECT_TRUE(tx.set.changes.empty());
  const uint64_t id = tx.insert_node(2, 50, group);  // past the end: appended
  EXPECT_EQ(id, first_free);
  EXPECT_EQ(node(s, 2).children.back().id, first_free);
  // The inserted subtree is numbered in document order. With 8 as the first free id, the group
  // gets 8, the rect 9 and the circle 10, which leaves 11 as next_id.
  EXPECT_EQ(node(s, 2).children.back().children[0].id, first_free + 1);
  EXPECT_EQ(node(s, 2).children.back().children[1].id, first_free + 2);
  EXPECT_EQ(s.next_id, first_free + 3);
  s.commit_change(tx);
  const std::string after = to_text(s.root);
  EXPECT_NE(after.find("<g><rect width=\"4\"/><circle/></g></svg>"), std::string::npos) << after;

  // Undo removes the appended node; redo puts it back.
  ChangeSet& set = s.history.entries.back();
  set.revert(s.root);
  EXPECT_EQ(to_text(s.root), before);
  EXPECT_EQ(find_node(s.root, first_free), nullptr);
  set.apply(s.root);
  EXPECT_EQ(to_text(s.root), after);
  set.revert(s.root);
  set.revert(s.root);  // reverting twice changes nothing more
  EXPECT_EQ(to_text(s.root), before);
}

TEST(Scene, RemoveAndMove) {
  Scene s(parse("<svg><a/><b/><c/></svg>"));  // svg 2, a 3, b 4, c 5
  RecordingObserver obs;
  s.add_observer(&obs);
  auto tx = s.begin_change("move");
  tx.remove_node(1);    // the document node: nothing
  tx.remove_node(99);   // unknown: nothing
  tx.move_node(3, 99, 0);  // missing parent: nothing
  tx.move_node(2, 3, 0);   // into its own subtree: nothing
  EXPECT_TRUE(tx.set.changes.empty());
  tx.move_node(3, 2, 5);
  ASSERT_EQ(tx.set.changes.size(), 1u);
  // The target index counts the children without the moved node: with <a/> taken out, <b/><c/>
  // remain, and the requested 5 is cut down to 2, the end.
  EXPECT_EQ(static_cast<const ReorderNodeChange&>(*tx.set.changes[0]).to_index, 2u);
  EXPECT_EQ(to_text(s.root), "<svg><b/><c/><a/></svg>");
  s.commit_change(tx);
  ASSERT_EQ(obs.heard.size(), 1u);
  // The old and new parent are the same node here, so the set holds svg once beside the moved
  // node.
  EXPECT_EQ(obs.heard[0].touched, (std::set<uint64_t>{2, 3}));

  tx = s.begin_change("remove");
  tx.remove_node(4);
  EXPECT_EQ(to_text(s.root), "<svg><c/><a/></svg>");
  s.commit_change(tx);
  EXPECT_EQ(obs.heard[1].touched, (std::set<uint64_t>{2, 4}));
  // Newest first: the removal was recorded in the order left by the move, so <b/> returns to the
  // front of that list before the move itself is undone.
  s.history.entries.back().revert(s.root);
  EXPECT_EQ(to_text(s.root), "<svg><b/><c/><a/></svg>");
  s.history.entries.front().revert(s.root);
  EXPECT_EQ(to_text(s.root), "<svg><a/><b/><c/></svg>");
}

// A removal told where the node sits records what the plain one records; told wrong, it finds
// the node itself, and a wrong node named there is never taken instead.
TEST(Scene, RemoveWhereTheNodeIsToldRecordsAsThePlainRemoval) {
  // The parent and index are what the caller claims about the node's place, right or wrong; after
  // is the text that must result either way.
  const struct {
    const char* what;
    uint64_t id, parent;
    size_t index;
    const char* after;
  } cases[] = {
      {"told right", 4, 2, 1, "<svg><a/><g><x/></g></svg>"},
      {"index past the end", 4, 2, 9, "<svg><a/><g><x/></g></svg>"},
      {"another child there", 4, 2, 0, "<svg><a/><g><x/></g></svg>"},
      {"another parent", 6, 2, 0, "<svg><a/><b/><g></g></svg>"},
      {"missing parent", 6, 99, 0, "<svg><a/><b/><g></g></svg>"},
      {"unknown node", 99, 2, 0, "<svg><a/><b/><g><x/></g></svg>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s(parse("<svg><a/><b/><g><x/></g></svg>"));  // svg 2, a 3, b 4, g 5, x 6
    RecordingObserver obs;
    s.add_observer(&obs);
    auto tx = s.begin_change("remove");
    tx.remove_node(c.id, c.parent, c.index);
    EXPECT_EQ(to_text(s.root), c.after);
    s.commit_change(tx);
    // An unknown id records nothing, so there is no notification to read and no history entry to
    // revert.
    if (c.id == 99) {
      EXPECT_TRUE(obs.heard.empty());
      continue;
    }
    ASSERT_EQ(obs.heard.size(), 1u);
    // The parent announced is the real one: 5 for <x/>, even where the caller named 2 or 99.
    EXPECT_EQ(obs.heard[0].touched, (std::set<uint64_t>{c.id == 6 ? 5u : 2u, c.id}));
    s.history.entries.back().revert(s.root);
    EXPECT_EQ(to_text(s.root), "<svg><a/><b/><g><x/></g></svg>");
  }
}

TEST(Scene, MoveAnnouncesNodeAndBothParentsOnly) {
  Scene s(parse("<svg><g><x><y/></x></g><h/></svg>"));  // svg 2 g 3 x 4 y 5 h 6
  RecordingObserver obs;
  s.add_observer(&obs);
  auto tx = s.begin_change("m");
  tx.move_node(4, 6, 0);
  s.commit_change(tx);
  ASSERT_EQ(obs.heard.size(), 1u);
  // <y/> travels along inside <x/> but is not listed, nor is the svg above both parents. An
  // observer that cares about descendants has to look below the listed nodes itself.
  EXPECT_EQ(obs.heard[0].touched, (std::set<uint64_t>{3, 4, 6}));
}

// A script of edits of every kind: undo returns the exact original text, redo the edited one,
// and observers hear each commit's ids in registration order.
TEST(Scene, ScriptedUndoRedoIsByteExact) {
  const std::string original =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width='10'>\n"
      "  <g id=\"a\" transform = \"translate(1,2)\"><rect x=\"1\" y='2' width=3 height=\"4\"/></g>\n"
      "  <!-- c --><text x=\"5\">hi &amp; bye</text>\n</svg>\n";
  Scene s(parse(original));
  std::vector<std::string> order;
  struct Named : UndoObserver {
    Named(std::string n, std::vector<std::string>& o) : name(std::move(n)), order(o) {}
    void on_change(const Change&, unsigned, const std::set<uint64_t>& t) override {
      std::string ids;
      for (uint64_t id : t) ids += " " + std::to_string(id);
      order.push_back(name + ":" + ids);
    }
    std::string name;
    std::vector<std::string>& order;
  } first("first", order), second("second", order);
  s.add_observer(&first);
  s.add_observer(&second);

  // The XML declaration is node 2 and the line break after it 3. White space takes 5 and 8 and the
  // comment 9, which puts the text element at 10.
  const uint64_t svg = 4, g = 6, rect = 7, text = 10;
  ASSERT_EQ(node(s, g).name, "g");
  ASSERT_EQ(node(s, rect).name, "rect");
  ASSERT_EQ(node(s, text).name, "text");
  // states[i] is the text before history entry i and states[i + 1] the text after it; the undo and
  // redo loops below rely on this.
  std::vector<std::string> states{original};
  uint64_t circle = 0;
  {
    auto tx = s.begin_change("attrs");
    tx.set_attr(rect, "width", std::string("30"));
    tx.set_attr(rect, "fill", std::string("#f00"));
    tx.set_attr(g, "transform", std::nullopt);
    // The value contains the quote character that surrounds this attribute, so writing it needs an
    // escape, and undo must bring back the plain source.
    tx.set_attr(svg, "width", std::string("1'0"));
    s.commit_change(tx);
    states.push_back(to_text(s.root));
  }
  {
    auto tx = s.begin_change("tree");
    tx.move_node(text, g, 0);
    circle = tx.insert_node(g, 100, element("circle", {{"r", "2"}}));
    // Removes a node that the first commit edited, so undoing both entries has to restore it with
    // its edited attributes first and its original ones after.
    tx.remove_node(rect);
    std::vector<Attr> attrs = node(s, svg).attrs;
    std::swap(attrs[0], attrs[1]);
    // Replaces the whole list with the same attributes in another order, a difference that shows
    // in the text though no value changed.
    tx.set_attrs(svg, attrs);
    tx.set_selection({g});
    s.commit_change(tx);
    EXPECT_EQ(s.selection, (std::vector<uint64_t>{g}));
    states.push_back(to_text(s.root));
  }
  EXPECT_EQ(circle, count_nodes(parse(original).root) + 1);
  // svg is the old parent of the text and has its attributes swapped, g is the new parent, and the
  // rect, text and circle are touched themselves. A std::set iterates in ascending order, so the
  // circle, with the highest id, comes last.
  const std::string second_ids = " 4 6 7 10 " + std::to_string(circle);
  EXPECT_EQ(order, (std::vector<std::string>{"first: 4 6 7", "second: 4 6 7", "first:" + second_ids,
                                             "second:" + second_ids}));
  ASSERT_EQ(s.history.entries.size(), 2u);
  // The second round shows that redo leaves the entries fit to be undone again.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = s.history.entries.size(); i-- > 0;) {
      s.history.entries[i].revert(s.root);
      EXPECT_EQ(to_text(s.root), states[i]);
    }
    for (size_t i = 0; i < s.history.entries.size(); ++i) {
      s.history.entries[i].apply(s.root);
      EXPECT_EQ(to_text(s.root), states[i + 1]);
    }
  }
}

TEST(Scene, UntrackedAndRetire) {
  Scene s(parse(kSvg));
  struct Retirer : UndoObserver {
    Scene* scene = nullptr;
    int calls = 0;
    void on_change(const Change& change, unsigned, const std::set<uint64_t>&) override {
      ++calls;
      // The untracked commit below notifies observers too and so comes back into this method;
      // without this return it would nest without end.
      if (calls > 1) return;
      // Nested untracked edit, then retirement, from inside the notification.
      auto tx = scene->begin_change("nested");
      tx.set_attr(6, "r", std::string("9"));
      scene->commit_untracked(tx);
      scene->history.retire();
      // The announced set is still alive and readable.
      EXPECT_EQ(static_cast<const ChangeSet&>(change).label, "outer");
    }
  } retirer;
  retirer.scene = &s;
  s.add_observer(&retirer);
  auto tx = s.begin_change("outer");
  tx.set_attr(5, "fill", std::string("blue"));
  s.commit_change(tx);
  EXPECT_EQ(retirer.calls, 2);
  EXPECT_EQ(s.history.entries.size(), 0u);
  // The one retired entry is "outer". The nested edit was committed untracked and never became an
  // entry.
  EXPECT_EQ(s.history.retired.size(), 1u);
  EXPECT_EQ(s.history.cursor, 0u);
  s.clear_history();
  // Clearing the history leaves retired entries in place.
  EXPECT_EQ(s.history.retired.size(), 1u);
  s.remove_observer(&retirer);
  EXPECT_TRUE(s.observers.empty());
}

TEST(Scene, ObserverThatUnregistersDuringNotification) {
  Scene s(parse(kSvg));
  struct Leaver : UndoObserver {
    Scene* scene = nullptr;
    UndoObserver* other = nullptr;
    void on_change(const Change&, unsigned, const std::set<uint64_t>&) override { scene->remove_observer(other); }
  } leaver;
  RecordingObserver removed;
  leaver.scene = &s;
  leaver.other = &removed;
  // The order matters: the leaver is told first and removes the other before its turn. Registered
  // the other way round, the recorder would already have heard the change.
  s.add_observer(&leaver);
  s.add_observer(&removed);
  auto tx = s.begin_change("x");
  tx.set_attr(5, "fill", std::string("blue"));
  s.commit_change(tx);
  EXPECT_TRUE(removed.heard.empty());
}

TEST(Scene, InsertRevertFindsItsOwnNode) {
  // Another record inserted a sibling in front after this insert: revert still removes the
  // node it inserted, not the one now at its index.
  Scene s(parse("<svg><a/></svg>"));
  auto tx1 = s.begin_change("one");
  const uint64_t b = tx1.insert_node(2, 1, element("b"));
  s.commit_change(tx1);
  auto tx2 = s.begin_change("two");
  tx2.insert_node(2, 0, element("c"));
  s.commit_change(tx2);
  EXPECT_EQ(to_text(s.root), "<svg><c/><a/><b/></svg>");
  // Undone out of order on purpose. The entry was made for index 1, but with <c/> in front that is
  // now <a/>, and <b/> has moved to 2.
  s.history.entries[0].revert(s.root);
  EXPECT_EQ(to_text(s.root), "<svg><c/><a/></svg>");
  EXPECT_EQ(find_node(s.root, b), nullptr);
}

// Edits, lookups and undo on a very deep tree stay off the call stack.
TEST(Scene, DeepTreeEditsAndUndo) {
  constexpr size_t depth = 300000;
  std::string t;
  for (size_t i = 0; i < depth; ++i) t += "<g transform='translate(1)'>";
  for (size_t i = 0; i < depth; ++i) t += "</g>";
  Scene s(parse(t));
  // The document node is 1 and the nested groups follow from 2, so the innermost one has id depth
  // + 1.
  const uint64_t deepest = depth + 1;
  // Each group shifts x by 1, so the sum equals the depth, and whole numbers of this size add up
  // exactly in a double.
  EXPECT_EQ(world_transform_of(s.root, deepest).e, static_cast<double>(depth));
  auto tx = s.begin_change("deep");
  const uint64_t id = tx.insert_node(deepest, 0, element("rect"));
  tx.set_attr(id, "fill", std::string("red"));
  tx.move_node(deepest, 2, 0);  // lift the deepest group (and its new rect) to the top
  // This has to come after the move: node 3 was an ancestor of the deepest group, and removing it
  // first would have taken that group along.
  tx.remove_node(3);            // and drop the old chain below the first group
  s.commit_change(tx);
  EXPECT_EQ(to_text(s.root), "<g transform='translate(1)'><g transform='translate(1)'><rect fill=\"red\"/></g></g>");
  s.history.entries.back().revert(s.root);
  EXPECT_EQ(to_text(s.root), t);
}

TEST(Scene, DefaultSceneIsAnEmptyDocument) {
  Scene s;
  EXPECT_EQ(s.root.kind, NodeKind::document);
  EXPECT_EQ(s.root.id, 1u);
  EXPECT_EQ(s.next_id, 2u);
  auto tx = s.begin_change("first");
  // The document node can be a parent itself, and the first insert gets id 2, the same number
  // parsing would have given it.
  EXPECT_EQ(tx.insert_node(1, 0, element("svg")), 2u);
  s.commit_change(tx);
  EXPECT_EQ(to_text(s.root), "<svg/>");
}
