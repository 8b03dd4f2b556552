/*
 * Pins the observable behaviour of a JSON parser, its writer, the member helpers and a Base64
 * encoder. Text goes through json_parse into a JsonValue tree, json_dump turns the tree back into
 * text, and many tests compare that text because it covers structure, order and number format at
 * once. Failures are judged by a boolean plus an exact Italian message that ends in a byte offset,
 * so a change of wording or position shows up here. A generator of mutated texts near the end
 * checks that parse and dump agree on inputs no table lists.
 */
#include "foundation/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using velowin::JsonValue;

namespace {

struct ParseError {
  const char* name;
  std::string text;
  std::string error;
};

// Wraps inner in depth pairs of brackets: nested(2, "1") gives "[[1]]". The depth becomes a string
// length, so it must not be negative.
std::string nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonParse, ErrorTextsAndOffsets) {
  // The depth rows show when the limit is checked. In "deep before whitespace", 64 brackets fill
  // offsets 0 to 63, the brace and key end with the colon at 68, and the error comes at 69, the
  // space. So depth is tested before white space is skipped; swapping the two would report 70.
  const ParseError cases[] = {
      {"empty", "", "fine prematura (offset 0)"},
      {"spaces", "  ", "fine prematura (offset 2)"},
      {"bom only", "\xEF\xBB\xBF", "fine prematura (offset 3)"},
      {"trailing data", "1 2", "spazzatura dopo il valore (offset 2)"},
      {"comma before bracket", "[1,]", "valore non riconosciuto (offset 3)"},
      {"comma before brace", "{\"a\":1,}", "attesa una stringa (offset 7)"},
      {"lone minus", "-", "valore non riconosciuto (offset 0)"},
      {"bad literal true", "tru", "atteso 'true' (offset 0)"},
      {"bad literal false", "[fals]", "atteso 'false' (offset 1)"},
      {"bad literal null", " nul", "atteso 'null' (offset 1)"},
      {"unknown byte", "@", "valore non riconosciuto (offset 0)"},
      {"array missing comma", "[1 2]", "atteso ',' o ']' (offset 3)"},
      {"array cut short", "[1", "atteso ',' o ']' (offset 2)"},
      {"object missing colon", "{\"a\" 1}", "atteso ':' (offset 5)"},
      {"object colon at end", "{\"a\"", "atteso ':' (offset 4)"},
      {"object missing comma", "{\"a\":1 \"b\":2}", "atteso ',' o '}' (offset 7)"},
      {"object cut short", "{\"a\":1", "atteso ',' o '}' (offset 6)"},
      {"object key not string", "{a:1}", "attesa una stringa (offset 1)"},
      {"unterminated string", "\"abc", "stringa non chiusa (offset 4)"},
      {"unterminated after escape", "\"ab\\n", "stringa non chiusa (offset 5)"},
      {"truncated escape", "\"ab\\", "escape troncato (offset 4)"},
      {"unknown escape", "\"a\\x\"", "escape sconosciuto (offset 4)"},
      {"short unicode escape", "\"\\u12\"", "\\u malformato (offset 3)"},
      {"bad hex in unicode escape", "\"\\u12G4\"", "\\u malformato (offset 3)"},
      {"raw control byte", "\"a\x01\"", "carattere di controllo non quotato (offset 2)"},
      {"raw line feed", "\"a\nb\"", "carattere di controllo non quotato (offset 2)"},
      {"too deep", nested(66), "annidamento troppo profondo (offset 65)"},
      {"too deep scalar", std::string(65, '[') + "1" + std::string(65, ']'), "annidamento troppo profondo (offset 65)"},
      {"too deep object", std::string(65, '[') + "{}" + std::string(65, ']'), "annidamento troppo profondo (offset 65)"},
      {"deep before whitespace", std::string(64, '[') + "{\"a\": 1}", "annidamento troppo profondo (offset 69)"},
      {"bom offsets count", "\xEF\xBB\xBF[1,]", "valore non riconosciuto (offset 6)"},
      {"literal then junk", "truex", "spazzatura dopo il valore (offset 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are new for each case, so a message left by the previous case cannot satisfy
    // the comparison.
    JsonValue v;
    std::string error;
    EXPECT_FALSE(velowin::json_parse(c.text, &v, &error));
    EXPECT_EQ(error, c.error);
  }
}

// A null output makes the call fail without writing to error, so a caller cannot rely on a message
// in that case. A null error pointer is accepted on failure and on success alike.
TEST(JsonParse, NullOutputAndNullError) {
  std::string error = "untouched";
  EXPECT_FALSE(velowin::json_parse("1", nullptr, &error));
  EXPECT_EQ(error, "untouched");
  JsonValue v;
  EXPECT_FALSE(velowin::json_parse("[", &v, nullptr));
  EXPECT_TRUE(velowin::json_parse("1", &v, nullptr));
}

TEST(JsonParse, FailureKeepsWhatWasBuilt) {
  JsonValue v;
  std::string error;
  EXPECT_FALSE(velowin::json_parse("[1,2,@]", &v, &error));
  ASSERT_EQ(v.type, JsonValue::kArray);
  // At least two, not exactly two: the element that failed may or may not have left a partly built
  // entry behind the finished ones.
  ASSERT_GE(v.items.size(), 2u);
  EXPECT_EQ(v.items[0].number, 1);
  EXPECT_EQ(v.items[1].number, 2);
}

// The accepting side of the limit: 65 levels pass, and 66 fail in the error table. A scalar counts
// as a level of its own, so "1" inside 64 arrays is at level 65 and just fits. Objects count like
// arrays, here 64 wrappers around an empty one.
TEST(JsonParse, DepthLimitExactly) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(velowin::json_parse(nested(65), &v, &error)) << error;
  EXPECT_TRUE(velowin::json_parse(std::string(64, '[') + "1" + std::string(64, ']'), &v, &error)) << error;
  std::string objects;
  for (int i = 0; i < 64; ++i) objects += "{\"k\":";
  objects += "{}";
  for (int i = 0; i < 64; ++i) objects += "}";
  EXPECT_TRUE(velowin::json_parse(objects, &v, &error)) << error;
}

TEST(JsonParse, HostileNestingDoesNotRecurseDeep) {
  // A megabyte of opening brackets must fail quickly at the limit, not exhaust the stack.
  JsonValue v;
  std::string error;
  EXPECT_FALSE(velowin::json_parse(std::string(1 << 20, '['), &v, &error));
  EXPECT_EQ(error, "annidamento troppo profondo (offset 65)");
  // A second brace stands where a key must be, so this input fails on syntax at offset 1 before
  // depth matters. Nested objects need real keys to reach the limit, hence the loop below.
  EXPECT_FALSE(velowin::json_parse(std::string(1 << 20, '{'), &v, &error));
  EXPECT_EQ(error, "attesa una stringa (offset 1)");
  std::string objects;
  // Each level adds five bytes, so 65 levels end at 65 * 5 = 325, which is where the value of the
  // 66th level would start.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(velowin::json_parse(objects, &v, &error));
  EXPECT_EQ(error, "annidamento troppo profondo (offset 325)");
}

// Number syntax is looser than the JSON standard: a leading plus, leading zeros and a bare ".5"
// are accepted. The parser consumes the whole run of number characters but converts the longest
// prefix that makes sense, so "1.2.3" gives 1.2 with no trailing-data error, "1e" gives 1, and
// "e5", which has no usable prefix, gives 0.
TEST(JsonParse, Numbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},         {"-0", 0},       {"+5", 5},        {"007", 7},      {".5", 0.5},
      {"1.2.3", 1.2},   {"-1.5e3", -1500}, {"1E2", 100},   {"2e-3", 0.002}, {"1e", 1},
      {"12345678901234567890", 12345678901234567890.0},   {"0.1", 0.1},  {"e5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(velowin::json_parse(c.text, &v, &error)) << error;
    EXPECT_EQ(v.type, JsonValue::kNumber);
    EXPECT_EQ(v.number, c.value);
  }
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse("1e999", &v, nullptr));
  EXPECT_TRUE(std::isinf(v.number));
  // JSON has no spelling for infinity, so an overflowed number is accepted on input but written as
  // 0. The value does not survive a round trip.
  EXPECT_EQ(velowin::json_dump(v), "0");
  ASSERT_TRUE(velowin::json_parse("-1e999", &v, nullptr));
  EXPECT_TRUE(std::isinf(v.number) && v.number < 0);
  ASSERT_TRUE(velowin::json_parse("1e-999", &v, nullptr));
  EXPECT_EQ(v.number, 0.0);
}

// Runs of about a million characters rule out a fixed-size copy buffer. The nines overflow to
// infinity, and the tiny fraction underflows to zero rather than being refused.
TEST(JsonParse, HugeNumberRunsAreHandled) {
  JsonValue v;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(std::string(1 << 20, '9'), &v, &error)) << error;
  EXPECT_TRUE(std::isinf(v.number));
  ASSERT_TRUE(velowin::json_parse("0." + std::string(1 << 20, '0') + "1", &v, &error)) << error;
  EXPECT_EQ(v.number, 0.0);
  // 65536 minus signs and a digit form one run that is accepted as a number. The resulting value
  // is deliberately left unchecked.
  ASSERT_TRUE(velowin::json_parse("[" + std::string(1 << 16, '-') + "1]", &v, &error)) << error;
}

TEST(JsonParse, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma (when installed) must not change parsing or writing.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string behind the returned pointer, so the name is
  // copied before the locale changes.
  const std::string saved = old ? old : "C";
  // The German locale is tried only if the Italian one is not installed. If neither is, the checks
  // still run, under whatever locale was active.
  const bool switched = std::setlocale(LC_NUMERIC, "it_IT.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse("[1.5,0.25]", &v, nullptr));
  EXPECT_EQ(v.items[0].number, 1.5);
  EXPECT_EQ(velowin::json_dump(v), "[1.5,0.25]");
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
}

// A high and a low surrogate join into one character: D83D and DE00 give 0x10000 + 0x3D * 0x400 +
// 0x200 = 0x1F600, four bytes in UTF-8. A half without its partner becomes U+FFFD and decoding
// goes on with what follows, so a high half before a valid pair does not swallow the pair's first
// half.
TEST(JsonParse, Strings) {
  struct Case {
    const char* name;
    std::string text;
    // Expected values are std::string so that one can hold a NUL, given with its length of 3. Some
    // literals are split in two because a hex escape would otherwise absorb a following letter
    // such as A.
    std::string value;
  } cases[] = {
      {"escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"upper-case hex", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {"high then ascii", R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {"lone low", R"("\udc00")", "\xEF\xBF\xBD"},
      {"high at end", R"("\ud800")", "\xEF\xBF\xBD"},
      {"high then text", R"("\ud800x")", "\xEF\xBF\xBD" "x"},
      {"high then high then low", R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"nul escape", R"("a\u0000b")", std::string("a\0b", 3)},
      {"two-byte escape", R"("\u00e9")", "\xC3\xA9"},
      {"raw utf-8 kept", "\"\xC3\xA9\xE2\x82\xAC\"", "\xC3\xA9\xE2\x82\xAC"},
      {"invalid utf-8 kept as bytes", "\"\xFF\xC3(\x80\"", "\xFF\xC3(\x80"},
      {"0x7f kept", "\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(velowin::json_parse(c.text, &v, &error)) << error;
    EXPECT_EQ(v.type, JsonValue::kString);
    // Raw bytes pass through the parser unchanged even when they are not valid UTF-8. Replacement
    // happens on output, as the json_escape checks show.
    EXPECT_EQ(v.text, c.value);
  }
}

// The repeated "a" overwrites the value in its first slot instead of adding a member, so the order
// stays a, b while the value is the last one, 2.
TEST(JsonParse, DuplicateKeysKeepPositionAndLastValue) {
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse(R"({"a":1,"b":3,"a":2})", &v, nullptr));
  ASSERT_EQ(v.members.size(), 2u);
  EXPECT_EQ(v.members[0].first, "a");
  EXPECT_EQ(v.members[0].second.number, 2);
  EXPECT_EQ(velowin::json_dump(v), R"({"a":2,"b":3})");
}

TEST(JsonParse, ManyKeysStayLinear) {
  // Duplicate detection over many members must not go quadratic (a hang on hostile input).
  std::string text = "{";
  // Builds "k0":0,"k1":1 and so on, with a comma before each member but the first. Comparing every
  // new key with all earlier ones would take about 20 billion comparisons.
  for (int i = 0; i < 200000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  // One duplicate at the very end must still find its way back to slot 17, leaving the member
  // count at 200000.
  text += ",\"k17\":-1}";
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse(text, &v, nullptr));
  ASSERT_EQ(v.members.size(), 200000u);
  EXPECT_EQ(v.members[17].second.number, -1);
  EXPECT_EQ(velowin::json_find_member(v, "k199999")->number, 199999);
}

TEST(JsonParse, WhitespaceAndBom) {
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse("\xEF\xBB\xBF \t\r\n{ \"a\" : [ 1 , true , null ] }\n", &v, nullptr));
  EXPECT_EQ(velowin::json_dump(v), R"({"a":[1,true,null]})");
  // Form feed is not JSON white space.
  std::string error;
  EXPECT_FALSE(velowin::json_parse("\f1", &v, &error));
  EXPECT_EQ(error, "valore non riconosciuto (offset 0)");
}

// Each text is already in the writer's own form, because the dump is compared with the input
// itself: no spaces, lower-case hex, a signed exponent. The 21-digit integer is the exact value of
// its double; below 1e21, integers are written out in full.
TEST(JsonDump, RoundTrips) {
  const char* texts[] = {
      "null", "true", "false", "0", "-1", "0.1", "1e+21", "[]", "{}", "[[[]]]",
      R"({"b":[1,2,{"c":"d"}],"a":null})", R"(["\u0001\t\"\\"])", "\"\xC3\xA9\"", "[1.7976931348623157e+308]",
      "[5e-324]", "[123456789012345683968]", "[-0.000001234]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    JsonValue v;
    std::string error;
    ASSERT_TRUE(velowin::json_parse(text, &v, &error)) << error;
    const std::string dumped = velowin::json_dump(v);
    EXPECT_EQ(dumped, text);
    JsonValue again;
    ASSERT_TRUE(velowin::json_parse(dumped, &again, &error)) << error;
    EXPECT_EQ(velowin::json_dump(again), dumped);
  }
}

TEST(JsonDump, SortedKeys) {
  JsonValue v;
  ASSERT_TRUE(velowin::json_parse(R"({"b":1,"a":{"z":1,"y":2},"ab":[{"d":1,"c":2}],"\u00e9":0,"B":0})", &v, nullptr));
  // Keys sort by unsigned byte value at every level, including objects inside arrays. "B" (0x42)
  // precedes "a" (0x61), "a" precedes its extension "ab", and the accented key comes last because
  // it starts with 0xC3. A signed char comparison would put it first.
  EXPECT_EQ(velowin::json_dump(v, true), "{\"B\":0,\"a\":{\"y\":2,\"z\":1},\"ab\":[{\"c\":2,\"d\":1}],\"b\":1,\"\xC3\xA9\":0}");
  EXPECT_EQ(velowin::json_dump(v, false), "{\"b\":1,\"a\":{\"z\":1,\"y\":2},\"ab\":[{\"d\":1,\"c\":2}],\"\xC3\xA9\":0,\"B\":0}");
  // Equal keys added by hand keep their insertion order.
  JsonValue dup = JsonValue::object();
  dup.members.emplace_back("k", JsonValue(1));
  dup.members.emplace_back("a", JsonValue(0));
  dup.members.emplace_back("k", JsonValue(2));
  EXPECT_EQ(velowin::json_dump(dup, true), R"({"a":0,"k":1,"k":2})");
  // Lookup returns the last of several equal keys, which matches the parser's rule that the last
  // value wins.
  EXPECT_EQ(velowin::json_find_member(dup, "k")->number, 2);
}

TEST(JsonDump, Escaping) {
  EXPECT_EQ(velowin::json_escape(std::string("a\tb\x01/\x7F\b\f\n\r\"\\\x1F", 13)),
            "a\\tb\\u0001/\x7F\\b\\f\\n\\r\\\"\\\\\\u001f");
  EXPECT_EQ(velowin::json_escape(std::string("\0", 1)), "\\u0000");
  EXPECT_EQ(velowin::json_escape("\xC3\xA9"), "\xC3\xA9");
  // Bytes that are not UTF-8 (a GBK name, a CESU-8 surrogate) never reach the output as they are.
  EXPECT_EQ(velowin::json_escape("\xCB\xCE\"\xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\\\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The tag can hold numbers outside the known kinds. Such a value dumps as no text at all, not as
// null, so the result is not JSON.
TEST(JsonDump, UnknownTagPrintsNothing) {
  JsonValue v;
  v.type = 42;
  EXPECT_EQ(velowin::json_dump(v), "");
}

// Output is the shortest text that reads back as the same double, with fixed notation from 1e-6 up
// to but not including 1e21 and an exponent of at least two digits elsewhere. Zero of either sign
// and values that are not finite all print as 0.
TEST(JsonFormatNumber, Table) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {0.1, "0.1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {0.000001234, "0.000001234"},
      {1e-6, "0.000001"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velowin::json_format_number(c.x), c.text);
  }
}

TEST(JsonMembers, FindAndSet) {
  JsonValue v;
  EXPECT_EQ(velowin::json_find_member(v, "a"), nullptr);
  v.text = "kept";
  JsonValue one(1);
  // Setting a member on a null value turns it into an object. The moved-from argument must end as
  // null, which a defaulted move would not give, since it would leave the type tag behind.
  velowin::json_set_member(v, "a", std::move(one));
  EXPECT_EQ(v.type, JsonValue::kObject);
  EXPECT_EQ(v.text, "kept");  // other payloads are left alone
  EXPECT_EQ(one.type, JsonValue::kNull);
  velowin::json_set_member(v, "b", JsonValue("x"));
  JsonValue list = JsonValue::array();
  list.items.emplace_back(true);
  // Replacing "a" keeps it ahead of "b", as the dump below shows.
  velowin::json_set_member(v, "a", std::move(list));
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(velowin::json_dump(v), R"({"a":[true],"b":"x"})");
  ASSERT_NE(velowin::json_find_member(v, "b"), nullptr);
  EXPECT_EQ(velowin::json_find_member(v, "b")->text, "x");
  EXPECT_EQ(velowin::json_find_member(v, "B"), nullptr);
}

TEST(JsonValueType, ConstructorsAndCopies) {
  // A string literal converts to bool more readily than to std::string, so this guards the
  // overload that makes it text.
  EXPECT_EQ(JsonValue("text").type, JsonValue::kString);
  EXPECT_EQ(JsonValue(std::string("t")).text, "t");
  EXPECT_EQ(JsonValue(3).type, JsonValue::kNumber);
  EXPECT_EQ(JsonValue(true).type, JsonValue::kBool);
  EXPECT_EQ(JsonValue(2.5).number, 2.5);
  JsonValue a;
  ASSERT_TRUE(velowin::json_parse(R"({"x":[1,{"y":"z"}]})", &a, nullptr));
  // The copy must be deep: a change four levels down in b may not show in a.
  JsonValue b = a;
  b.members[0].second.items[1].members[0].second.text = "changed";
  EXPECT_EQ(velowin::json_dump(a), R"({"x":[1,{"y":"z"}]})");
  JsonValue c = std::move(b);
  EXPECT_EQ(velowin::json_dump(c), R"({"x":[1,{"y":"changed"}]})");
}

// Three bytes become four characters, and a shorter last group is padded with "=". FF FE 00 gives
// "//4A" and the lone 80 gives "gA==". The explicit length keeps the embedded NUL from ending the
// input.
TEST(Base64, Encode) {
  EXPECT_EQ(velowin::base64_encode(""), "");
  EXPECT_EQ(velowin::base64_encode("a"), "YQ==");
  EXPECT_EQ(velowin::base64_encode("ab"), "YWI=");
  EXPECT_EQ(velowin::base64_encode("abc"), "YWJj");
  EXPECT_EQ(velowin::base64_encode(std::string("\xFF\xFE\x00\x80", 4)), "//4AgA==");
  EXPECT_EQ(velowin::base64_encode("Many hands make light work."), "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu");
}

}  // namespace

namespace {

// Mutated and random texts: the parser never crashes, and whatever it accepts prints back to
// text that parses to the same printout.
TEST(JsonParse, MutatedInputsNeverCrash) {
  // The third seed is malformed from the start, so some rounds begin from a text that the parser
  // rejects.
  const std::string seeds[] = {
      R"({"a":[1,2.5e3,-0.1,true,false,null],"b":{"c":"\u00e9\ud83d\ude00\n"},"d":""})",
      R"([[[[{"k":[{"k":[]}]}]]]])",
      "\"\\u12\\ud800\\\"\xC3\xA9\xFF\"",
  };
  const char alphabet[] = "{}[]\",:\\u0123456789abcdefABCDEF+-.eEtrunlsf \t\n\r\x01\x7F\x80\xC3\xFF";
  unsigned state = 12345;
  // A linear congruential step that relies on unsigned wrap-around. Bits 16 to 30 are returned
  // because the low bits of such a generator repeat after short cycles. The fixed start value
  // makes a failing round repeatable.
  const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 3];
    const int edits = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t pos = text.empty() ? 0 : next() % text.size();
      // The subtraction keeps the terminating NUL of the array out of the draw.
      const char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0: if (!text.empty()) text[pos] = c; break;
        case 1: text.insert(text.begin() + static_cast<long>(pos), c); break;
        // Removes one to four bytes; std::string::erase stops at the end of the text when fewer
        // remain.
        default: if (!text.empty()) text.erase(pos, 1 + next() % 4); break;
      }
    }
    JsonValue v;
    std::string error;
    if (velowin::json_parse(text, &v, &error)) {
      // Sorting alternates with the round while seeds rotate by three, so each seed is tried in
      // both modes. The first dump is compared with a second one, not with the input, which may
      // hold spaces or duplicate keys.
      const std::string once = velowin::json_dump(v, round % 2 == 0);
      JsonValue again;
      ASSERT_TRUE(velowin::json_parse(once, &again, &error)) << once << ": " << error;
      ASSERT_EQ(velowin::json_dump(again, round % 2 == 0), once);
    } else {
      ASSERT_NE(error.find(" (offset "), std::string::npos) << error;
    }
  }
}

}  // namespace
