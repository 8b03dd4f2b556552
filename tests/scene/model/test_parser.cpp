#include "scene/model/parser.h"
#include "scene/model/scene.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace svgscene;

namespace {
const Node& el(const Node& n, std::initializer_list<size_t> path) {
  const Node* cur = &n;
  for (size_t i : path) cur = &cur->children.at(i);
  return *cur;
}
}  // namespace

// Every input, well formed or not, writes back byte for byte.
TEST(Parser, RoundTripTable) {
  const std::vector<std::string> cases = {
      "",
      "plain text only",
      "<",
      "<svg",
      "<svg a='1",
      "<svg><g></svg>",
      "<a></b>",
      "</x></y>",
      "<svg:g></g>",
      "<svg:rect/>",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [ <!ENTITY a \"b\"> ]>\n<svg/>",
      "<!-- unterminated",
      "<![CDATA[ x <y> ]]><![CDATA[ open",
      "<?pi open",
      "<!DOCTYPE [[[ >",
      "<a x=1 y = '2' z\t=\n\"3\" w>text&amp;&bogus;</a >",
      "<a b='a>b'/>",
      "<a / b=\"1\">",          // stray '/' in front of an attribute
      "<a = b>",                  // stray '='
      "<a b==c>",
      "<a b=\"1\"/ c=2 />",
      "<a b=\"&#x41;&#65;&#xD800;&#0;&#12a;\"></a>",
      "<a b=/>",
      "<a b= >",
      "<a\n>\n</a\n>",
      "\xEF\xBB\xBF<svg>\r\n</svg>",
      "<a><b><c></a>tail</b>",
      "<>",
      "< a>",
      "<a/ >",
      "<a b='1'c='2'>",
      std::string("<a\0b c='\0'>\0</a>", 17),
  };
  for (const std::string& t : cases) {
    const ParseResult r = parse(t);
    EXPECT_EQ(to_text(r.root), t) << "input: " << t;
  }
}

TEST(Parser, ImplicitClosing) {
  ParseResult r = parse("<svg><g></svg>");
  const Node& svg = el(r.root, {0});
  EXPECT_EQ(svg.end_tag(), "</svg>");
  EXPECT_EQ(el(svg, {0}).end_tag(), "");
  EXPECT_EQ(r.stats.unclosed_elements, 0u);

  r = parse("<a></b>");
  const Node& a = el(r.root, {0});
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].kind, NodeKind::unmatched_end_tag);
  EXPECT_EQ(a.children[0].raw, "</b>");
  EXPECT_EQ(r.stats.unclosed_elements, 1u);
  EXPECT_EQ(r.stats.unmatched_end_tags, 1u);

  r = parse("<svg:rect/><svg:g></g>");
  EXPECT_TRUE(el(r.root, {0}).self_closing);
  EXPECT_EQ(el(r.root, {0}).tag, TagCode::rect);
  EXPECT_EQ(el(r.root, {1}).end_tag(), "</g>");
  EXPECT_EQ(r.stats.unclosed_elements, 0u);
}

TEST(Parser, QuotedGreaterThanAndFields) {
  ParseResult r = parse("<a b='a>b' c = \"x\" d\n/>");
  const Node& a = el(r.root, {0});
  ASSERT_EQ(a.attrs.size(), 3u);
  EXPECT_EQ(a.attrs[0].value, "a>b");
  EXPECT_EQ(a.attrs[0].quote, '\'');
  EXPECT_EQ(a.attrs[0].space, " ");
  EXPECT_EQ(a.attrs[1].raw, " c = \"x\"");
  EXPECT_FALSE(a.attrs[2].has_value);
  EXPECT_EQ(a.attrs[2].quote, '"');
  EXPECT_EQ(a.tail, "\n/>");
  EXPECT_TRUE(a.self_closing);
  EXPECT_EQ(to_text(a), "<a b='a>b' c = \"x\" d\n/>");
}

TEST(Parser, EntityDecoding) {
  EXPECT_EQ(decode_entities("&#x41;&#65;&amp;&bogus;"), "AA&&bogus;");
  EXPECT_EQ(decode_entities("&#x110000;"), "&#x110000;");
  EXPECT_EQ(decode_entities("&#0;&#xD800;&#12a;&#;"), "&#0;&#xD800;&#12a;&#;");
  EXPECT_EQ(decode_entities("&quot;&apos;&lt;&gt;&AMP;&nbsp;"), "\"'<>&AMP;&nbsp;");
  EXPECT_EQ(decode_entities("&#x20AC;&#128512;"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_entities("&#99999999999999999999;"), "&#99999999999999999999;");
  EXPECT_EQ(decode_entities("&"), "&");
  EXPECT_EQ(decode_entities("&#x"), "&#x");
}

TEST(Parser, EscapingOfEditedValues) {
  Attr a;
  a.space = " ";
  a.qname = "title";
  a.has_value = true;
  a.quote = '\'';
  a.value = "say \"hi\" & 'bye'\n<";
  a.dirty = true;
  EXPECT_EQ(attr_text(a), " title='say \"hi\" &amp; &apos;bye&apos;&#xA;&lt;'");
  a.quote = '"';
  EXPECT_EQ(attr_text(a), " title=\"say &quot;hi&quot; &amp; 'bye'&#xA;&lt;\"");
  a.quote = 0;  // once unquoted, written quoted
  a.value = "1>0\t\r";
  EXPECT_EQ(attr_text(a), " title=\"1>0&#x9;&#xD;\"");
}

TEST(Parser, IdsInDocumentOrder) {
  ParseResult r = parse("<svg><rect/>text</svg>");
  EXPECT_EQ(r.root.id, 1u);
  EXPECT_EQ(el(r.root, {0}).id, 2u);
  EXPECT_EQ(el(r.root, {0, 0}).id, 3u);
  EXPECT_EQ(el(r.root, {0, 1}).id, 4u);
  EXPECT_EQ(el(r.root, {0, 1}).kind, NodeKind::text);
}

TEST(Parser, LoneLessThan) {
  ParseResult r = parse("abc<");
  ASSERT_EQ(r.root.children.size(), 2u);
  EXPECT_EQ(r.root.children[1].kind, NodeKind::text);
  EXPECT_EQ(r.root.children[1].raw, "<");
}

TEST(Parser, Stats) {
  ParseResult r = parse("<?xml?><!DOCTYPE x><svg><foo/><foo/><bar/><feBlend/><!--c--><![CDATA[d]]></zz></svg>");
  EXPECT_EQ(r.stats.elements, 5u);
  EXPECT_EQ(r.stats.known_elements, 2u);
  EXPECT_EQ(r.stats.unknown_elements, 3u);
  EXPECT_EQ(r.stats.unknown_names, (std::vector<std::string>{"foo", "bar"}));
  EXPECT_EQ(r.stats.unknown_name_counts, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(r.stats.comments, 1u);
  EXPECT_EQ(r.stats.cdata_sections, 1u);
  EXPECT_EQ(r.stats.processing_instructions, 1u);
  EXPECT_EQ(r.stats.declarations, 1u);
  EXPECT_EQ(r.stats.unmatched_end_tags, 1u);
}

// 300,000 nested elements (far past what the stack holds for recursion): parse, write back,
// copy, walk and destroy without recursion.
TEST(Parser, DeepNestingIsIterative) {
  constexpr size_t depth = 300000;
  std::string t;
  t.reserve(depth * 8);
  for (size_t i = 0; i < depth; ++i) t += "<g>";
  for (size_t i = 0; i < depth; ++i) t += "</g>";
  {
    ParseResult r = parse(t);
    EXPECT_EQ(r.stats.elements, depth);
    EXPECT_EQ(to_text(r.root), t);
    EXPECT_EQ(max_id(r.root), depth + 1);
    EXPECT_EQ(count_nodes(r.root), depth + 1);
    ASSERT_NE(find_node(r.root, depth + 1), nullptr);
    Node* parent = nullptr;
    size_t index = 0;
    EXPECT_TRUE(find_parent(r.root, depth + 1, parent, index));
    Node copy = r.root;
    EXPECT_EQ(to_text(copy), t);
    // Moving a subtree over its own ancestor.
    copy = std::move(copy.children[0].children[0]);
    EXPECT_EQ(copy.id, 3u);
  }
  // Unclosed and unmatched at depth: linear, not quadratic.
  std::string u;
  for (size_t i = 0; i < depth; ++i) u += "<a>";
  for (size_t i = 0; i < depth; ++i) u += "</b>";
  ParseResult r = parse(u);
  EXPECT_EQ(r.stats.unmatched_end_tags, depth);
  EXPECT_EQ(r.stats.unclosed_elements, depth);
  EXPECT_EQ(to_text(r.root), u);
}

// Random byte soup over the markup alphabet: always written back exactly, ids always dense.
TEST(Parser, RandomInputsRoundTripWithDenseIds) {
  const std::string alphabet = "<>/='\"!?-[] \n\tabsvgx:&#;0\xff";
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string t(next() % 200, ' ');
    for (char& c : t) c = alphabet[next() % alphabet.size()];
    const ParseResult r = parse(t);
    ASSERT_EQ(to_text(r.root), t);
    ASSERT_EQ(max_id(r.root), count_nodes(r.root));
  }
}

// Tags whose attribute quotes pair up differently from the tag's own quote scan: reading
// them stays linear and writes back exactly.
TEST(Parser, MisPairedQuotesStayLinear) {
  std::string t;
  for (int i = 0; i < 100000; ++i) t += "<a b=x\"y c=\"z>";
  const ParseResult r = parse(t);
  EXPECT_EQ(r.stats.elements, 100000u);
  EXPECT_EQ(to_text(r.root), t);
  const Node& a = r.root.children[0];
  ASSERT_EQ(a.attrs.size(), 2u);
  EXPECT_EQ(a.attrs[0].value, "x\"y");
  EXPECT_EQ(a.attrs[1].value, "z");
}

// An attribute keeps its source text only where its fields would write it otherwise; either
// way the scene writes the source back, an edit writes the new value, and undoing the edit
// writes the source again.
TEST(Parser, AttributesKeepTheirSourceOnlyWhereTheFieldsWriteItOtherwise) {
  struct Case {
    const char* source;  // the attribute as written, its white space included
    const char* value;   // what the field holds
    bool kept;           // whether the source is kept beside the fields
  };
  const std::vector<Case> cases = {
      {" a=\"1\"", "1", false},
      {" a='1'", "1", false},
      {"\n  xlink:href=\"#x\"", "#x", false},
      {" a", "", false},
      {" a = \"1\"", "1", true},
      {" a=1", "1", true},
      {" a=\"x&amp;y\"", "x&y", true},
      {" a=\"x>y\"", "x>y", false},
      {" a=\"it's\"", "it's", true},
      {" a=\"\xC3\xA9\"", "\xC3\xA9", true},
      {" a=\"\ty\"", "\ty", true},
      {" / a=\"1\"", "1", false},
      {" a=\"\"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string text = std::string("<svg><g") + c.source + " b=\"2\"/></svg>";
    Scene scene(parse(text));
    const Node& g = el(scene.root, {0, 0});
    ASSERT_EQ(g.attrs.size(), 2u);
    EXPECT_EQ(g.attrs[0].value, c.value);
    EXPECT_EQ(!g.attrs[0].raw.empty(), c.kept);
    EXPECT_EQ(to_text(scene.root), text);
    if (!g.attrs[0].has_value) continue;
    const std::string name = local_name(g.attrs[0].qname);
    const char q = g.attrs[0].quote ? g.attrs[0].quote : '"';
    auto tx = scene.begin_change("edit");
    tx.set_attr(g.id, name, std::string("v"));
    scene.commit_change(tx);
    const std::string edited = to_text(scene.root);
    EXPECT_NE(edited.find(name + "=" + q + "v" + q), std::string::npos) << edited;
    scene.history.entries.back().revert(scene.root);
    EXPECT_EQ(to_text(scene.root), text);
  }
}

// A parsed list of children keeps about as much room as it holds (a long document's root has two
// nodes a page, a page's text thousands of spans, and a list left as it grew holds up to as many
// again): closed elements, elements left open at the end, the document node and lists that lost a
// folded sheet's children alike. The text still writes back byte for byte.
TEST(Parser, ChildListsKeepNoRoomTheyGrewBy) {
  std::string many = "<svg>";
  for (int i = 0; i < 1000; ++i) many += "<g class=\"lumo-pdf-page\"><rect/><rect/><rect/></g>\n";
  many += "</svg>";
  std::string spans = "<svg><g><text>";
  for (int i = 0; i < 5000; ++i) spans += "<tspan x=\"" + std::to_string(i) + "\">a</tspan>";
  spans += "</text></g>\n</svg>";
  const std::vector<std::string> cases = {
      many,
      many.substr(0, many.size() - 6),  // the svg left open
      spans,
      "<a><b/><b/><b/><b/><b/></a><a><b/><b/><b/><b/><b/><b/><b/><b/><b/></a>text<!--c-->",
      "<a><b><c/><c/><c/><c/><c/></b><b><c/><c/><c/></b></a></x>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const ParseResult r = parse(text);
    EXPECT_EQ(to_text(r.root), text);
    std::vector<const Node*> work{&r.root};
    size_t lists = 0;
    while (!work.empty()) {
      const Node* n = work.back();
      work.pop_back();
      // A short run's few spare nodes are not worth moving it.
      EXPECT_LE(n->children.capacity(), n->children.size() + n->children.size() / 8 + 16) << "node " << n->id;
      lists += n->children.empty() ? 0 : 1;
      for (const Node& c : n->children) work.push_back(&c);
    }
    EXPECT_GT(lists, 1u);
  }
}

// A long list of children is sized ahead from how fast its children came so far: whether the
// rest of the text holds far fewer, far more or no more of them, every node is kept, numbered in
// order and written back byte for byte.
TEST(Parser, LongListsSizedAheadKeepEveryNode) {
  const std::string small = "<rect/>", big = "<g><path d=\"M0 0 L1 1 L2 2 L3 3 L4 4 L5 5 L6 6\"/></g>";
  struct Case {
    const char* name;
    int first, second;
    const std::string* early;
    const std::string* late;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"small then big children", 3000, 3000, &small, &big, ""},
      {"big then small children", 3000, 9000, &big, &small, ""},
      {"one run of children", 5000, 0, &small, &small, ""},
      {"a long text after the list", 2000, 10, &small, &small, "<!--" + std::string(200000, 'x') + "-->"},
  };
  for (const Case& c : cases) {
    std::string text = "<svg>";
    for (int i = 0; i < c.first; ++i) text += *c.early;
    for (int i = 0; i < c.second; ++i) text += *c.late;
    text += "</svg>" + c.after;
    const ParseResult r = parse(text);
    EXPECT_EQ(to_text(r.root), text) << c.name;
    ASSERT_FALSE(r.root.children.empty()) << c.name;
    const Node& svg = r.root.children[0];
    ASSERT_EQ(svg.children.size(), size_t(c.first + c.second)) << c.name;
    EXPECT_LE(svg.children.capacity() - svg.children.size(), svg.children.size() / 8 + 16) << c.name;
    uint64_t last = svg.id;
    for (const Node& k : svg.children) {
      ASSERT_GT(k.id, last) << c.name;
      last = svgscene::max_id(k);
    }
  }
}
