// The swatch table read from an SVG's text, and the small JSON reader of its swatch list.
#include <gtest/gtest.h>

#include <string>

#include "common/cpu_time.h"
#include "convert/swatches.h"
#include "foundation/json.h"

namespace {

using svgexport::MiniJson;
using svgexport::MiniJsonParser;
using svgexport::read_swatch_table;
using svgexport::SwatchCmyk;

// The hex is in capitals while the drawings below mostly write #ff0000, so finding this swatch by
// colour depends on ignoring case.
const char* kRed = R"({"name":"Red","hex":"#FF0000","id":"s1","c":0,"m":100,"y":100,"k":0})";

// The list goes into a double-quoted attribute as it is, so JSON text must pass through quoted()
// first; base64 text and bare brackets need no escaping.
std::string svg_with(const std::string& swatches, const std::string& body) {
  return "<svg xmlns:se='urn:se' se:swatches=\"" + swatches + "\">" + body + "</svg>";
}

std::string quoted(std::string json) {
  std::string out;
  for (char c : json) out += c == '"' ? std::string("&quot;") : std::string(1, c);
  return out;
}

// Succeeds only if one value, with optional space around it, takes up the whole text. A parser
// that stops early therefore counts as a failure: "1e" reads as 1 and leaves the e. `out` is
// filled even then, so look at it only after a true result.
bool parses(const std::string& text, MiniJson* out = nullptr) {
  MiniJsonParser p(text);
  MiniJson v;
  p.skip_space();
  const bool ok = p.parse_value(v);
  p.skip_space();
  if (out) *out = v;
  return ok && p.position() == text.size();
}

TEST(MiniJson, TheDialectOfTheSwatchList) {
  MiniJson v;
  ASSERT_TRUE(parses(R"({"a":[1,-2.5,+3,.5,5.,1e2,true,false,null,"x\u00e9\ud83d\ude00\n"],"a":7})", &v));
  // Kind 5 is an object; kind 2, set by hand further down, is a number.
  EXPECT_EQ(v.kind, 5);
  EXPECT_EQ(v.member("a")->to_text(), "7");  // a repeated key keeps the last value
  ASSERT_TRUE(parses(R"([1,-2.5,+3,.5,5.,1e2,true,false,null,"x\u00e9\ud83d\ude00\n"])", &v));
  ASSERT_EQ(v.items.size(), 10u);
  EXPECT_EQ(v.items[1].number, -2.5);
  EXPECT_EQ(v.items[2].number, 3);
  EXPECT_EQ(v.items[3].number, 0.5);
  EXPECT_EQ(v.items[4].number, 5);
  EXPECT_EQ(v.items[5].number, 100);
  // A boolean counts as a number here: true has the text "1". The swatch test with a true
  // percentage relies on this.
  EXPECT_TRUE(v.items[6].is_number());
  EXPECT_EQ(v.items[6].to_text(), "1");
  EXPECT_EQ(v.items[8].to_text(), "<null>");
  EXPECT_EQ(v.items[9].text, "x\xC3\xA9\xF0\x9F\x98\x80\n");
  MiniJson n;
  n.kind = 2;
  n.number = 1e20;
  EXPECT_EQ(n.to_text(), "1e+20");
  n.number = 0.25;
  EXPECT_EQ(n.to_text(), "0.25");
  // Each text breaks one rule: a trailing comma, a missing colon or comma, a raw tab in a string,
  // an unknown escape, a wrong hex digit, a cut-off word, a sign or point without digits, or
  // something left open.
  for (const char* bad : {"[1,]", "{\"a\" 1}", "[1 2]", "\"tab\there\"", "\"\\x\"", "\"\\u12G4\"", "tru", "-", ".",
                          "[", "{\"a\":1,}", "\"open"})
    EXPECT_FALSE(parses(bad)) << bad;
  // An exponent mark without digits ends the number before it.
  EXPECT_FALSE(parses("1e"));
  // Inside an array the leftover e stands where a comma or bracket must follow, so the parser
  // itself refuses.
  EXPECT_TRUE(parses("[1e]") == false);
}

TEST(MiniJson, NestingIsBoundedNotRecursedWithoutEnd) {
  // The bound is exactly 64 levels: 63 and 64 open brackets are read, 65 are refused.
  std::string deep(63, '[');
  deep += std::string(63, ']');
  EXPECT_TRUE(parses(deep));
  EXPECT_TRUE(parses(std::string(64, '[') + std::string(64, ']')));
  EXPECT_FALSE(parses(std::string(65, '[') + std::string(65, ']')));
  // 200,000 levels in the swatch attribute: refused at once, without exhausting the stack.
  const double start = testcpu::user_seconds();
  const std::string bomb = std::string(200000, '[') + std::string(200000, ']');
  // The drawing does use red, but a list that cannot be parsed gives an empty table, not an error.
  EXPECT_TRUE(read_swatch_table(svg_with(bomb, "<rect fill='#ff0000'/>")).empty());
  EXPECT_TRUE(read_swatch_table(svg_with(std::string(200000, '{'), "")).empty());
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);
}

TEST(SwatchTable, UsedSwatchesOnly) {
  struct Case {
    const char* what;
    std::string swatches;
    std::string body;
    size_t size;
  };
  // The JSON lists pass through quoted(), the base64 ones do not, and both forms must give the
  // same table.
  const std::string red = quoted(std::string("[") + kRed + "]");
  const std::string blue = R"({"name":"B","hex":"#0000ff","id":"b","c":100,"m":100,"y":0,"k":0})";
  const Case cases[] = {
      {"used by its colour (capitals against small letters)", red, "<rect fill='#ff0000'/>", 1},
      {"used by its id only", red, "<rect fill='#fe0000' se:fill-swatch=\"s1\"/>", 1},
      {"used by a stroke swatch id", red, "<rect se:stroke-swatch=\"s1\"/>", 1},
      // A list written as JSON holds its own hex texts, so only a base64 list can go unused.
      {"not used", velowin::base64_encode(std::string("[") + kRed + "]"), "<rect fill='#00ff00'/>", 0},
      {"empty list", "[]", "<rect fill='#ff0000'/>", 0},
      {"base64 list", velowin::base64_encode(std::string("[") + kRed + "]"), "<rect fill='#ff0000'/>", 1},
      {"bad base64", "W3sibmFtZSI6", "<rect fill='#ff0000'/>", 0},
      {"text after the array", quoted(std::string("[") + kRed + "] x"), "<rect fill='#ff0000'/>", 0},
      {"not an array", quoted(kRed), "<rect fill='#ff0000'/>", 0},
      {"third element lacks its name", quoted("[" + std::string(kRed) + "," + blue + R"(,{"hex":"#000000","id":"z"}])"),
       "#ff0000 #0000ff", 0},
      {"a string percentage skips that swatch only",
       quoted(R"([{"name":"R","hex":"#ff0000","id":"r","c":"0","m":1,"y":1,"k":0},)" + blue + "]"), "#ff0000 #0000ff", 1},
      {"hex none never qualifies", quoted(R"([{"name":"N","hex":"none","id":"n","c":0,"m":0,"y":0,"k":0}])"),
       "<rect fill='none' se:fill-swatch=\"n\"/>", 0},
  };
  // A table size of 0 can mean that the whole list was refused or that no swatch qualified. An
  // element without a name refuses the whole list, even with two good ones before it, whereas a
  // percentage given as a string drops just its own swatch and leaves blue, size 1.
  for (const Case& c : cases) EXPECT_EQ(read_swatch_table(svg_with(c.swatches, c.body)).size(), c.size) << c.what;
}

TEST(SwatchTable, ValuesAndPrecedence) {
  // Two used swatches of one colour: the first in list order; a true k is one percent.
  const std::string list = quoted(R"([{"name":"A","hex":"#FF0000","id":"a","c":0,"m":100,"y":100,"k":true},)"
                                  R"({"name":"B","hex":"#ff0000","id":"b","c":5,"m":5,"y":5,"k":5},)"
                                  R"({"name":"C","hex":"#102030","id":7,"c":10,"m":20,"y":30,"k":40}])");
  const svgexport::SwatchTable t = read_swatch_table(svg_with(list, "<rect fill='#f00' se:fill-swatch=\"7\"/> #ff0000"));
  // Three swatches give two entries because A and B share a key. The size is asserted first, since
  // at() throws on a missing colour.
  ASSERT_EQ(t.size(), 2u);
  // Percentages are divided by 100: A's 0, 100, 100 and true become 0, 1, 1 and 0.01. B's values
  // of 5 would show as 0.05 if the later swatch won.
  EXPECT_EQ(t.at(0xFF0000), (SwatchCmyk{0, 1, 1, 0.01}));
  EXPECT_EQ(t.at(0x102030), (SwatchCmyk{0.1, 0.2, 0.3, 0.4}));  // the number id 7 reads as "7"
}

}  // namespace
