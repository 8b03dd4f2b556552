// A page's blank sheet group held folded: which groups fold, that a folded tree writes, counts
// and numbers as the group it stands for, and that edits reaching into it see that group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/folded_scene.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace {

using svgscene::Node;

const std::string kSheet =
    "  <g class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"translate(0, 812)\" data-pdf-pagem=\"1 0 0 -1 0 792\">\n"
    "    <rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" fill=\"#ffffff\" stroke=\"none\" data-lumo-locked=\"true\"/>\n"
    "  </g>\n";

std::string in_svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"700\" height=\"2000\">\n" + body + "</svg>\n";
}

using folded_scene::folded_count;
using folded_scene::parse_whole;

// Every field of both trees alike, node for node, after `a`'s sheets are unfolded.
void expect_same_tree(const Node& folded, const Node& b) {
  Node a = folded;
  std::vector<std::pair<Node*, const Node*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    svgscene::unfold_sheet(*x);
    ASSERT_EQ(x->id, y->id) << y->name;
    EXPECT_TRUE(x->kind == y->kind && x->tag == y->tag && x->self_closing == y->self_closing && !y->sheet &&
                x->raw == y->raw && x->name == y->name && x->end_tag() == y->end_tag() && x->tail == y->tail &&
                x->attrs == y->attrs)
        << "node " << y->id;
    ASSERT_EQ(x->children.size(), y->children.size()) << "node " << y->id;
    for (size_t i = 0; i < y->children.size(); ++i) work.emplace_back(&x->children[i], &y->children[i]);
  }
}

// Only the group exactly as the projection writes a blank page folds; anything else about it,
// however small, keeps it whole. Either way the text writes back byte for byte.
TEST(FoldedSheet, OnlyTheExactBlankSheetFoldsAndEveryFormWritesBack) {
  auto with = [](const std::string& from, const std::string& to) {
    std::string s = kSheet;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string group;
    bool folds;
  };
  const std::vector<Case> cases = {
      {"the blank sheet", kSheet, true},
      {"sizes with fractions", with("width=\"612\" height=\"792\"", "width=\"595.28\" height=\"841.89\""), true},
      {"grey paper", with("#ffffff", "#fffffe"), false},
      {"an object id on the rect", with("data-lumo-locked", "data-pdf-oid=\"p3/0\" data-lumo-locked"), false},
      {"the rect unlocked", with("\"true\"", "\"false\""), false},
      {"another class", with("lumo-pdf-page\"", "lumo-pdf-paper\""), false},
      {"single quotes", with("fill=\"#ffffff\"", "fill='#ffffff'"), false},
      {"two spaces", with(" stroke=", "  stroke="), false},
      {"a width with an entity", with("width=\"612\"", "width=\"6&#49;2\""), false},
      {"a width with a space", with("width=\"612\"", "width=\"612 \""), false},
      {"other indentation", with("\n    <rect", "\n   <rect"), false},
      {"a second rect", with("/>\n  </g>", "/>\n    <rect/>\n  </g>"), false},
      {"the rect holds a child", with("\"true\"/>", "\"true\"><title>t</title></rect>"), false},
      {"no end tag", with("  </g>\n", ""), false},
      {"an end tag with a space", with("</g>", "</g >"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = in_svg(c.group + c.group);
    const svgscene::ParseResult parsed = svgscene::parse(text);
    EXPECT_EQ(svgscene::to_text(parsed.root), text);
    EXPECT_EQ(folded_count(parsed.root), c.folds ? 2u : 0u);
    const svgscene::ParseResult whole = parse_whole(text);
    EXPECT_EQ(svgscene::count_nodes(parsed.root), svgscene::count_nodes(whole.root));
    EXPECT_EQ(svgscene::max_id(parsed.root), svgscene::max_id(whole.root));
    expect_same_tree(parsed.root, whole.root);
  }
}

// Edits by id reach the folded sheet's rect and children as they reach the whole group's: set on
// the rect, insert into the group, move into it and out, remove, undo and redo all write what the
// same edits make of the group parsed whole, and fresh ids never take the hidden ones.
TEST(FoldedSheet, EditsReachingIntoTheSheetSeeTheWholeGroup) {
  const std::string text = in_svg(kSheet + kSheet + "  <rect id=\"loose\" width=\"5\" height=\"5\"/>\n");
  svgscene::Scene folded(svgscene::parse(text));
  svgscene::Scene whole(parse_whole(text));
  ASSERT_EQ(folded_count(folded.root), 2u);
  ASSERT_EQ(folded.next_id, whole.next_id);
  const Node* svg = &folded.root.children.at(0);
  const uint64_t first = svg->children.at(1).id, second = svg->children.at(3).id;
  const uint64_t loose = svg->children.at(5).id;
  ASSERT_TRUE(svg->children.at(1).sheet && svg->children.at(3).sheet);

  Node square;
  square.name = "rect";
  square.tag = svgscene::TagCode::rect;
  square.self_closing = true;
  square.tail = "/>";
  square.attrs.push_back(svgscene::Attr{" ", "width", "9", "", true, '"', false});

  struct Step {
    const char* name;
    void (*edit)(svgscene::SceneTransaction&, uint64_t first, uint64_t second, uint64_t loose, const Node& square);
  };
  const std::vector<Step> steps = {
      {"the hidden rect filled",
       [](svgscene::SceneTransaction& tx, uint64_t first, uint64_t, uint64_t, const Node&) {
         tx.set_attr(first + 2, "fill", std::string("#eeeeee"));
       }},
      {"a square put into the other sheet",
       [](svgscene::SceneTransaction& tx, uint64_t, uint64_t second, uint64_t, const Node& square) {
         tx.insert_node(second, 2, square);
       }},
      {"the loose rect moved into the first sheet",
       [](svgscene::SceneTransaction& tx, uint64_t first, uint64_t, uint64_t loose, const Node&) {
         tx.move_node(loose, first, 1);
       }},
      {"the first sheet's white space removed",
       [](svgscene::SceneTransaction& tx, uint64_t first, uint64_t, uint64_t, const Node&) {
         tx.remove_node(first + 3);
       }},
      {"the group moved on the page", [](svgscene::SceneTransaction& tx, uint64_t, uint64_t second, uint64_t, const Node&) {
         tx.set_attr(second, "transform", std::string("translate(5, 900)"));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (svgscene::Scene* s : {&folded, &whole}) {
      svgscene::SceneTransaction tx = s->begin_change(step.name);
      step.edit(tx, first, second, loose, square);
      s->commit_change(tx);
    }
    EXPECT_EQ(svgscene::to_text(folded.root), svgscene::to_text(whole.root));
    EXPECT_EQ(folded.next_id, whole.next_id);
    expect_same_tree(folded.root, whole.root);
  }
  ASSERT_EQ(folded.history.entries.size(), steps.size());
  ASSERT_EQ(whole.history.entries.size(), steps.size());
  for (int redo = 0; redo < 2; ++redo) {
    for (size_t k = 0; k < steps.size(); ++k) {
      const size_t i = redo ? k : steps.size() - 1 - k;
      SCOPED_TRACE(std::string(redo ? "redo " : "undo ") + steps[i].name);
      for (svgscene::Scene* s : {&folded, &whole}) {
        if (redo) s->history.entries[i].apply(s->root);
        else s->history.entries[i].revert(s->root);
      }
      EXPECT_EQ(svgscene::to_text(folded.root), svgscene::to_text(whole.root));
      expect_same_tree(folded.root, whole.root);
    }
    if (!redo) {
      EXPECT_EQ(svgscene::to_text(folded.root), text);
    }
  }
}

// A copy made for another tree (ids cleared, then numbered there) keeps its sheet folded, and
// takes its hidden ids from the counter as the whole group takes its children's: the nodes after
// it are numbered past them.
TEST(FoldedSheet, AnInsertedCopyNumbersItsHiddenChildren) {
  const std::string text = in_svg("  <g id=\"wrap\">\n" + kSheet + "  <rect id=\"after\"/>\n  </g>\n");
  svgscene::Scene folded(svgscene::parse(text));
  svgscene::Scene whole(parse_whole(text));
  for (svgscene::Scene* s : {&folded, &whole}) {
    Node copy = s->root.children.at(0).children.at(1);
    svgscene::reset_ids(copy);
    const uint64_t svg = s->root.children.at(0).id;
    svgscene::SceneTransaction tx = s->begin_change("copy");
    const uint64_t id = tx.insert_node(svg, 0, copy);
    s->commit_change(tx);
    EXPECT_NE(id, 0u);
  }
  EXPECT_TRUE(folded.root.children.at(0).children.at(0).children.at(1).sheet);
  EXPECT_EQ(folded.next_id, whole.next_id);
  expect_same_tree(folded.root, whole.root);
  EXPECT_EQ(svgscene::to_text(folded.root), svgscene::to_text(whole.root));
}

// A page not brought in holds its own four attributes in its text, none stored; any other group
// keeps its attributes stored. Either way every lookup by name answers as the group parsed whole
// answers, the text writes back byte for byte, and an edit of the group (which stores them again)
// undoes to the bytes it was parsed from.
TEST(FoldedSheet, APagesOwnAttributesAreHeldInItsTextAndReadByNameAsStored) {
  const std::string body =
      ">\n    <rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" fill=\"#ffffff\" stroke=\"none\" data-lumo-locked=\"true\"/>\n"
      "  </g>\n";
  struct Case {
    const char* name;
    std::string attrs;  // the group's, as written
    bool bare;
  };
  const std::vector<Case> cases = {
      {"a page's", " class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"translate(0, 812)\" data-pdf-pagem=\"1 0 0 -1 0 792\"", true},
      {"far down and turned",
       " class=\"lumo-pdf-page\" data-pdf-page=\"p20999\" transform=\"translate(-12.5, 15843120.25)\" data-pdf-pagem=\"0 1 1 0 0 0\"", true},
      {"an empty page key", " class=\"lumo-pdf-page\" data-pdf-page=\"\" transform=\"translate(0, 0)\" data-pdf-pagem=\"\"", true},
      {"an id besides", " class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"translate(0, 812)\" data-pdf-pagem=\"1 0 0 -1 0 792\" id=\"g\"", false},
      {"another order", " class=\"lumo-pdf-page\" transform=\"translate(0, 812)\" data-pdf-page=\"p3\" data-pdf-pagem=\"1 0 0 -1 0 792\"", false},
      {"a matrix for a translation", " class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"matrix(1 0 0 1 0 812)\" data-pdf-pagem=\"1\"", false},
      {"a translation unclosed", " class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"translate(0, 812\" data-pdf-pagem=\"1\"", false},
      {"a page key quoted singly", " class=\"lumo-pdf-page\" data-pdf-page='p3' transform=\"translate(0, 812)\" data-pdf-pagem=\"1\"", false},
      {"a line in the matrix", " class=\"lumo-pdf-page\" data-pdf-page=\"p3\" transform=\"translate(0, 812)\" data-pdf-pagem=\"1&#10;0\"", false},
      {"a prefixed page key", " class=\"lumo-pdf-page\" x:data-pdf-page=\"p3\" transform=\"translate(0, 812)\" data-pdf-pagem=\"1\"", false},
  };
  const std::vector<std::string> names = {"class", "data-pdf-page", "transform", "data-pdf-pagem", "id", "fill", "page", ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = "  <g" + c.attrs + body;
    const std::string text = in_svg(group + group);
    svgscene::Scene folded(svgscene::parse(text));
    const svgscene::ParseResult whole = parse_whole(text);
    ASSERT_EQ(folded_count(folded.root), 2u);
    EXPECT_EQ(svgscene::to_text(folded.root), text);
    const Node& f = folded.root.children.at(0).children.at(1);
    const Node& w = whole.root.children.at(0).children.at(1);
    EXPECT_EQ(svgscene::bare_sheet(f), c.bare);
    if (c.bare) {
      EXPECT_EQ(f.attrs.capacity(), 0u) << "no attribute stored";
    }
    const Node copy = f;
    for (const Node* n : {&f, &copy}) {
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(svgscene::attr_value(*n, name), svgscene::attr_value(w, name));
        EXPECT_EQ(svgscene::attr_optional(*n, name), svgscene::attr_optional(w, name));
        EXPECT_EQ(svgscene::attr_number(*n, name, -7), svgscene::attr_number(w, name, -7));
        const svgscene::Attr* a = svgscene::find_attr(*n, name);
        const svgscene::Attr* b = svgscene::find_attr(w, name);
        ASSERT_EQ(a != nullptr, b != nullptr);
        if (a) {
          EXPECT_EQ(*a, *b);
        }
      }
      double width = 0, height = 0;
      EXPECT_TRUE(svgscene::sheet_size(*n, width, height));
      EXPECT_EQ(width, 612);
      EXPECT_EQ(height, 792);
    }
    // Every pointer handed out for one node still reads its own attribute while the others are asked.
    std::vector<const svgscene::Attr*> asked;
    for (const std::string& name : names) asked.push_back(svgscene::find_attr(f, name));
    for (size_t i = 0; i < names.size(); ++i)
      if (asked[i]) {
        EXPECT_EQ(asked[i]->value, svgscene::attr_value(w, names[i])) << names[i];
      }
    expect_same_tree(folded.root, whole.root);

    // Edited on the group by name, then undone.
    svgscene::Scene parsed_whole(parse_whole(text));
    const uint64_t id = f.id;
    for (svgscene::Scene* s : {&folded, &parsed_whole}) {
      svgscene::SceneTransaction tx = s->begin_change("on the group");
      tx.set_attr(id, "transform", std::string("translate(1, 2)"));
      tx.set_attr(id, "data-mark", std::string("1"));
      s->commit_change(tx);
    }
    EXPECT_EQ(svgscene::to_text(folded.root), svgscene::to_text(parsed_whole.root));
    for (svgscene::Scene* s : {&folded, &parsed_whole}) s->history.entries.back().revert(s->root);
    EXPECT_EQ(svgscene::to_text(folded.root), text);
    expect_same_tree(folded.root, parsed_whole.root);
  }
}

}  // namespace

// The folded group's own texts as written, either side of what a node field holds in place (15
// bytes): spaces before its attributes, names, an attribute kept as written. Each folds, writes
// back byte for byte and, edited on the group and in its sheet, undoes and redoes to the bytes the
// group parsed whole gives.
TEST(FoldedSheet, TheGroupsOwnTextsOfEveryLengthWriteBackAndUndo) {
  const std::string head = "  <g class=\"lumo-pdf-page\" data-pdf-page=\"p3\"";
  const std::string body =
      ">\n    <rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" fill=\"#ffffff\" stroke=\"none\" data-lumo-locked=\"true\"/>\n"
      "  </g>\n";
  struct Case {
    const char* name;
    std::string attrs;  // after data-pdf-page, through the last attribute
    const char* edited;  // the attribute the edit sets on the group
  };
  const std::vector<Case> cases = {
      {"fifteen spaces", std::string(15, ' ') + "transform=\"translate(0, 812)\"", "transform"},
      {"sixteen spaces and a line", std::string(15, ' ') + "\ntransform=\"translate(0, 812)\"", "transform"},
      {"a name of fifteen bytes", " data-abcdefghij=\"1\"", "data-abcdefghij"},
      {"a name of sixteen bytes", " data-abcdefghijk=\"1\"", "data-abcdefghijk"},
      {"a name of forty bytes", " data-" + std::string(34, 'n') + "=\"1\"", "data-nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
      {"kept as written, short", " a='&#49;'", "a"},
      {"kept as written, long", "   \t  data-long-value='&#49;&#50;&#51;&#52;&#53;'", "data-long-value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = in_svg(head + c.attrs + body + head + c.attrs + body);
    svgscene::Scene folded(svgscene::parse(text));
    svgscene::Scene whole(parse_whole(text));
    ASSERT_EQ(folded_count(folded.root), 2u);
    EXPECT_EQ(svgscene::to_text(folded.root), text);
    expect_same_tree(folded.root, whole.root);
    const uint64_t group = folded.root.children.at(0).children.at(1).id;
    for (svgscene::Scene* s : {&folded, &whole}) {
      svgscene::SceneTransaction tx = s->begin_change("on the group");
      tx.set_attr(group, c.edited, std::string("translate(1, 2)"));
      s->commit_change(tx);
      tx = s->begin_change("in its sheet");
      tx.set_attr(group + 2, "fill", std::string("#abcdef"));
      s->commit_change(tx);
    }
    const std::string edited = svgscene::to_text(whole.root);
    EXPECT_EQ(svgscene::to_text(folded.root), edited);
    EXPECT_NE(edited, text);
    for (int round = 0; round < 2; ++round) {
      for (svgscene::Scene* s : {&folded, &whole})
        for (size_t i = s->history.entries.size(); i-- > 0;) s->history.entries[i].revert(s->root);
      EXPECT_EQ(svgscene::to_text(folded.root), text);
      EXPECT_EQ(svgscene::to_text(whole.root), text);
      for (svgscene::Scene* s : {&folded, &whole})
        for (size_t i = 0; i < s->history.entries.size(); ++i) s->history.entries[i].apply(s->root);
      EXPECT_EQ(svgscene::to_text(folded.root), edited);
      expect_same_tree(folded.root, whole.root);
    }
  }
}
