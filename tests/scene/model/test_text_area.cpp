/*
 * Edits parsed documents through begin_change and commit_change and checks how the commit refits a
 * rect to the text it is paired with by id. Most cases build one small document with area_svg,
 * edit a single node through touch and compare the rect's attributes as one string. The cases with
 * their own markup have other node ids and look at one attribute or at the length of the last
 * history entry. The last test calls the helpers directly.
 */
#include "scene/model/text_area.h"

#include <gtest/gtest.h>

#include "scene/model/changes.h"
#include "scene/model/numbers.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

using namespace svgscene;

namespace {
// ids: doc 1, svg 2, g 3, text 4, "T" 5, rect 6, other 7
std::string area_svg(const std::string& area, const std::string& rect_attrs = "",
                     const std::string& text_extra = " transform='scale(2)'") {
  return "<svg><g><text id='t1' x='10' y='20' data-lumo-area='" + area + "' data-lumo-area-shape='#r1'" + text_extra +
         ">T</text><rect id='r1' data-lumo-area-text='t1'" + rect_attrs + "/><circle id='o'/></g></svg>";
}

// The edited attribute has no part in the geometry, so whatever changes on the rect comes from the
// commit. Node 6 must exist, as it is dereferenced unchecked; "-" stands for an absent attribute.
std::string touch(Scene& s, uint64_t id) {
  auto tx = s.begin_change("touch");
  tx.set_attr(id, "data-touch", std::string("1"));
  s.commit_change(tx);
  const Node* r = find_node(s.root, 6);
  std::string out;
  for (const char* n : {"x", "y", "width", "height", "transform"}) {
    out += n;
    out += '=';
    out += attr_optional(*r, n).value_or("-");
    out += ' ';
  }
  return out;
}
}  // namespace

TEST(TextArea, FrameFollowsText) {
  Scene s(parse(area_svg("100,40")));
  // The frame starts half a unit inside the text's 10,20 and is one unit smaller than the 100 by
  // 40 area. The edit plus these five attributes give the six changes counted below.
  EXPECT_EQ(touch(s, 4), "x=10.5 y=20.5 width=99 height=39 transform=scale(2) ");
  // All recorded in the same change set, after the touching edit.
  EXPECT_EQ(s.history.entries.back().changes.size(), 6u);
}

TEST(TextArea, TinyAreaAndTolerance) {
  Scene s(parse(area_svg("0.5,0.5", " x='10.5000001'")));
  // 0.5 less 1 would be negative, so each side stops at 1. The x is close enough to 10.5 to keep
  // its own digits. Editing the rect refits it too.
  EXPECT_EQ(touch(s, 6), "x=10.5000001 y=20.5 width=1 height=1 transform=scale(2) ");
}

TEST(TextArea, LeftAlone) {
  // A wrong separator, a negative side, no number and a value past double's range leave the rect
  // bare; the x trailing 40 is ignored.
  for (const std::string area : {"100;40", "100,-5", "100, 40x", "abc", "1e999,5"}) {
    Scene s(parse(area_svg(area)));
    const std::string expect = area == "100, 40x" ? "x=10.5 y=20.5 width=99 height=39 transform=scale(2) "
                                                  : "x=- y=- width=- height=- transform=- ";
    EXPECT_EQ(touch(s, 4), expect) << area;
  }
  // An edit that touches neither.
  Scene s(parse(area_svg("100,40")));
  EXPECT_EQ(touch(s, 7), "x=- y=- width=- height=- transform=- ");
  // The rect names another text.
  Scene other(parse("<svg><text id='t1' x='1' data-lumo-area='5,5' data-lumo-area-shape='r1'>T</text>"
                    "<rect id='r1' data-lumo-area-text='#zz'/></svg>"));
  auto tx = other.begin_change("x");
  // Without a g the text is node 3 and the rect node 5.
  tx.set_attr(3, "x", std::string("2"));
  other.commit_change(tx);
  EXPECT_EQ(attr_optional(*find_node(other.root, 5), "x"), std::nullopt);
}

TEST(TextArea, TransformRemovedAndFirstIdWins) {
  Scene s(parse(area_svg("100,40", " transform='rotate(3)'", "")));
  // The text has no transform, so the rect loses its rotate(3).
  EXPECT_EQ(touch(s, 4), "x=10.5 y=20.5 width=99 height=39 transform=- ");
  // Duplicate id: the first element (a circle) is not a rect, so nothing moves.
  Scene d(parse("<svg><circle id='r1'/><text id='t' data-lumo-area='5,5' data-lumo-area-shape='r1'>T</text>"
                "<rect id='r1'/></svg>"));
  auto tx = d.begin_change("x");
  tx.set_attr(4, "x", std::string("2"));
  d.commit_change(tx);
  // The one change is the edit itself.
  EXPECT_EQ(d.history.entries.back().changes.size(), 1u);
}

TEST(TextArea, Helpers) {
  EXPECT_EQ(format_attr_number(1.5), "1.5");
  EXPECT_EQ(format_attr_number(2), "2");
  EXPECT_EQ(format_attr_number(10), "10");
  // 0.125 is exact in binary, so this is a true tie, and it rounds up.
  EXPECT_EQ(format_attr_number(0.125), "0.13");
  EXPECT_EQ(format_attr_number(-0.001), "0");
  EXPECT_EQ(format_attr_number(-2.5), "-2.5");
  EXPECT_EQ(format_attr_number(1234567.891), "1234567.89");
  double big = 0;  // too large for hundredths: kept whole
  // 1e307 times 100 would pass the largest double, about 1.8e308.
  EXPECT_TRUE(leading_number(format_attr_number(1e307), big));
  EXPECT_EQ(big, 1e307);
  EXPECT_EQ(strip_hash("#a"), "a");
  EXPECT_EQ(strip_hash("##a"), "#a");
  EXPECT_EQ(strip_hash(""), "");
  ParseResult r = parse("<svg><g><text data-lumo-area='' data-lumo-area-shape=''/></g></svg>");
  // Empty attribute values still count, and the search reaches below the node given, while
  // is_text_area judges that node alone.
  EXPECT_TRUE(has_text_area(r.root));
  EXPECT_FALSE(is_text_area(r.root));
  EXPECT_FALSE(has_text_area(parse("<svg><text data-lumo-area='1,1'/></svg>").root));
}
