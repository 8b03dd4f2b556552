/*
 * Checks the node tree's basic services: attribute lookup, tag classification, search by id, id
 * assignment and copying. Most trees come from parse, which numbers nodes from 1 in document
 * order, so the tests can name nodes by literal ids. Others are built by hand to control exactly
 * which ids and attribute texts are present.
 */
#include "scene/model/node.h"

#include <gtest/gtest.h>

#include "scene/model/parser.h"

using namespace svgscene;

TEST(Node, AttributeLookupsByLocalName) {
  ParseResult r = parse("<use xlink:href='#a' href='#b' x=' 12px' y='abc' w='' h='50%' z='1e999' n='-.5e-1'/>");
  const Node& use = r.root.children[0];
  // Both attributes have the local name href, and the first in document order wins. Lookup takes
  // the local name, so the qualified name on the next line finds nothing.
  EXPECT_EQ(href_of(use), "#a");
  EXPECT_EQ(find_attr(use, "xlink:href"), nullptr);
  EXPECT_NE(find_attr(use, "href"), nullptr);
  EXPECT_EQ(attr_index(use, "href"), 0);
  EXPECT_EQ(attr_index(use, "nope"), -1);
  EXPECT_EQ(attr_value(use, "nope"), "");
  EXPECT_FALSE(attr_optional(use, "nope").has_value());
  // An attribute with an empty value is present and differs from an absent one, though attr_value
  // returns "" for both.
  EXPECT_EQ(attr_optional(use, "w"), std::optional<std::string>(""));
  EXPECT_EQ(attr_number(use, "x", 7), 12);
  EXPECT_EQ(attr_number(use, "y", 7), 7);
  EXPECT_EQ(attr_number(use, "w", 7), 7);
  EXPECT_EQ(attr_number(use, "absent", 7), 7);
  EXPECT_EQ(attr_number(use, "h", 7), 50);
  EXPECT_EQ(attr_number(use, "z", 7), 7);  // overflow is not a number
  EXPECT_DOUBLE_EQ(attr_number(use, "n", 7), -0.05);
}

TEST(Node, NumbersNeverNaNOrInfinite) {
  // Texts that strtod would read as infinity, NaN or hex; one syntax here.
  for (const char* v : {"inf", "INF", "nan", "NaN(1)", "infinity", "1e400", "-1e400", "+", ".", "-.", "e5"}) {
    Node n;
    Attr a;
    a.qname = "v";
    a.value = v;
    a.has_value = true;
    n.attrs.push_back(a);
    // Each text must yield the fallback 3, not a non-finite value or a partial reading.
    EXPECT_EQ(attr_number(n, "v", 3), 3) << v;
  }
  Node n;
  Attr a;
  a.qname = "v";
  a.has_value = true;
  // Underflow is accepted as 0, unlike overflow. Reading stops at the first character that does
  // not fit, so 0x10 gives 0 and 2e+x gives 2. A vertical tab is not skipped as leading space, so
  // the last text gives the fallback.
  for (auto [text, want] : std::vector<std::pair<const char*, double>>{
           {"0x10", 0}, {"1e-400", 0}, {"5.", 5}, {".5", 0.5}, {"+3", 3}, {"2e+x", 2}, {"1e", 1}, {"\v1", 3}}) {
    a.value = text;
    n.attrs = {a};
    EXPECT_EQ(attr_number(n, "v", 3), want) << text;
  }
}

TEST(Node, LocalNameAndTagCodes) {
  EXPECT_EQ(local_name("xlink:href"), "href");
  // The cut is at the last colon, not the first.
  EXPECT_EQ(local_name("a:b:c"), "c");
  EXPECT_EQ(local_name("plain"), "plain");
  EXPECT_EQ(local_name("ends:"), "");
  EXPECT_EQ(tag_code_of("svg:rect"), TagCode::rect);
  EXPECT_EQ(tag_code_of("RECT"), TagCode::other);
  EXPECT_EQ(tag_code_of("feGaussianBlur"), TagCode::filter_primitive);
  // The fe prefix alone does not make a filter primitive: both fe and feature stay other.
  EXPECT_EQ(tag_code_of("fe"), TagCode::other);
  EXPECT_EQ(tag_code_of("feature"), TagCode::other);
  EXPECT_EQ(tag_code_of(""), TagCode::other);
  EXPECT_EQ(tag_code_of("text"), TagCode::text);
  EXPECT_EQ(tag_code_of("meshpatch"), TagCode::meshpatch);
}

TEST(Node, TreeLookups) {
  ParseResult r = parse("<svg><g><rect/></g><circle/></svg>");
  // ids: doc 1, svg 2, g 3, rect 4, circle 5
  EXPECT_EQ(find_node(r.root, 1), &r.root);
  EXPECT_EQ(find_node(r.root, 5)->tag, TagCode::circle);
  EXPECT_EQ(find_node(r.root, 99), nullptr);
  Node* parent = nullptr;
  size_t index = 7;
  // The start node has no parent within the tree, so the search fails and leaves the pointer null.
  EXPECT_FALSE(find_parent(r.root, 1, parent, index));
  EXPECT_EQ(parent, nullptr);
  ASSERT_TRUE(find_parent(r.root, 5, parent, index));
  EXPECT_EQ(parent->id, 2u);
  EXPECT_EQ(index, 1u);
  ASSERT_TRUE(find_parent(r.root, 4, parent, index));
  EXPECT_EQ(parent->id, 3u);
  EXPECT_EQ(max_id(r.root), 5u);

  Node fresh;
  fresh.children.resize(2);
  fresh.children[1].id = 40;
  fresh.children[0].children.resize(1);
  uint64_t counter = 10;
  // Nodes with id 0 are numbered parent first, depth first, and the counter ends at the next free
  // value. The child already holding 40 keeps it and uses up no number, so three nodes take 10 to
  // 12 and the counter stops at 13.
  assign_ids(fresh, counter);
  EXPECT_EQ(fresh.id, 10u);
  EXPECT_EQ(fresh.children[0].id, 11u);
  EXPECT_EQ(fresh.children[0].children[0].id, 12u);
  EXPECT_EQ(fresh.children[1].id, 40u);
  EXPECT_EQ(counter, 13u);
}

TEST(Node, DefaultNodeAndDeepCopy) {
  Node n;
  EXPECT_EQ(n.kind, NodeKind::element);
  EXPECT_EQ(n.tag, TagCode::other);
  EXPECT_EQ(n.id, 0u);
  ParseResult r = parse("<svg a='1'><g><!--x--></g></svg>");
  // Copying a node copies its whole subtree, ids included. The copy shares no storage with the
  // source, so clearing its attributes leaves the original's intact.
  Node copy = r.root;
  EXPECT_EQ(to_text(copy), to_text(r.root));
  EXPECT_EQ(copy.children[0].children[0].id, r.root.children[0].children[0].id);
  copy.children[0].attrs.clear();
  EXPECT_EQ(r.root.children[0].attrs.size(), 1u);
}
