// The JSON and text helpers every report of the document writes with.
#include <gtest/gtest.h>

#include "document/json_text.h"
#include "foundation/json.h"
#include "foundation/utf.h"

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  velo::json_escape_into(text, out);
  return out;
}

TEST(JsonText, EscapesLikeEveryReport) {
  EXPECT_EQ(escaped("a\"b\\c\n"), "a\\\"b\\\\c\\n");
  EXPECT_EQ(escaped("\t\r\x01\b\f"), "\\t\\r\\u0001\\b\\f");
  // DEL and well-formed UTF-8 pass through unescaped. The literal is split after \x7f because a
  // hex escape takes in every hex digit that follows, and the c, a and f of the word are hex
  // digits.
  EXPECT_EQ(escaped("\x7f" "caf\xC3\xA9 \xF0\x9F\x98\x80"), "\x7f" "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // Starting from a non-empty string shows that the quoted text is appended; empty text still gets
  // its pair of quotes.
  std::string quoted = "x";
  velo::json_append_quoted("", quoted);
  EXPECT_EQ(quoted, "x\"\"");
}

// Raw PDF font names are often Latin-1 or Shift-JIS: each byte that is not well-formed UTF-8
// becomes U+FFFD, so the report parses; well-formed text around it is kept.
TEST(JsonText, BytesOutsideUtf8BecomeReplacementCharacters) {
  const struct {
    std::string raw, expect;
  } cases[] = {
      {"Caf\xE9", "Caf\xEF\xBF\xBD"},                                       // Latin-1 é
      {"\x82\xA0\x82\xA2-Mincho", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD-Mincho"},  // Shift-JIS
      {"\xC3\xA9\xC3", "\xC3\xA9\xEF\xBF\xBD"},                            // a sequence cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},             // an encoded surrogate
  };
  for (const auto& c : cases) {
    std::string json;
    velo::json_append_quoted(c.raw, json);
    EXPECT_TRUE(velo::utf8_is_valid(json));
    velowin::JsonValue v;
    ASSERT_TRUE(velowin::json_parse(json, &v, nullptr)) << json;
    // Comparing the parsed text, not the JSON, leaves open how the replacement character is
    // spelled there.
    EXPECT_EQ(v.text, c.expect);
  }
}

TEST(JsonText, NumbersInTheirShortestPlainForm) {
  EXPECT_EQ(velo::json_append_number(1.5), "1.5");
  EXPECT_EQ(velo::json_append_number(2.0), "2");
  EXPECT_EQ(velo::json_append_number(0.1), "0.1");
  EXPECT_EQ(velo::json_append_number(595.276), "595.276");
  // Large values are written out digit by digit, without an exponent.
  EXPECT_EQ(velo::json_append_number(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(velo::json_append_number(-0.0), "-0");
  // JSON has no spelling for infinity, so 0 stands in and the report still parses.
  EXPECT_EQ(velo::json_append_number(1.0 / 0.0), "0");
}

TEST(JsonText, CodePointNamedInAMessage) {
  EXPECT_EQ(velo::codepoint_in_message("no glyph for U+00E9 in font"), "\xC3\xA9");
  EXPECT_EQ(velo::codepoint_in_message("U+1F600x"), "\xF0\x9F\x98\x80");
  // The first code point named wins, and two hex digits are enough: 0x41 is A.
  EXPECT_EQ(velo::codepoint_in_message("U+41 and U+42"), "A");
  // In turn: a surrogate, zero, a lower-case prefix, three with no digits, and a value past
  // U+10FFFF.
  for (const char* none : {"U+D800", "U+0", "u+0041", "U+", "U", "", "U+110000"})
    EXPECT_FALSE(velo::codepoint_in_message(none)) << none;
}

TEST(JsonText, Utf16UnitsToUtf8) {
  // D83D DE00 is a pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600. D800 has no low half after it,
  // so it alone becomes U+FFFD and the b survives.
  const char16_t text[] = {u'a', 0xD83D, 0xDE00, 0xD800, u'b'};
  EXPECT_EQ(velo::utf8_from_utf16(text, 5), "a\xF0\x9F\x98\x80\xEF\xBF\xBD" "b");
  EXPECT_EQ(velo::utf8_from_utf16(text, 1), "a");  // exactly `count` units, no terminator
  EXPECT_EQ(velo::utf8_from_utf16(text, 0), "");
  EXPECT_EQ(velo::utf8_from_utf16(nullptr, 3), "");
}

TEST(MetadataText, StyleKeysDigitsAndValues) {
  EXPECT_EQ(velo::font_style_key("Times New Roman"), "timesnew");
  // "Roman" drops out even inside a name, while PS and MT stay.
  EXPECT_EQ(velo::font_style_key("TimesNewRomanPS-BoldMT"), "timesnewpsboldmt");
  EXPECT_EQ(velo::font_style_key("Arial,BoldOblique"), "arialbolditalic");
  EXPECT_EQ(velo::font_style_key("Arial Bold Italic"), velo::font_style_key("Arial-BoldItalic"));
  EXPECT_EQ(velo::font_style_key("Helvetica-Regular"), "helvetica");

  EXPECT_FALSE(velo::digits_at("D:20240102", 10, 2));
  EXPECT_TRUE(velo::digits_at("D:2024010215", 10, 2));
  // Zero digits are found at the very end, index 6 of six characters, but not beyond it at 7.
  EXPECT_TRUE(velo::digits_at("D:2024", 6, 0));
  EXPECT_FALSE(velo::digits_at("D:2024", 7, 0));
  EXPECT_FALSE(velo::digits_at("D:20x4", 2, 4));

  EXPECT_EQ(velo::value_after_key("<x pdfaid:part = '1' />", "pdfaid:part"), "1");
  EXPECT_EQ(velo::value_after_key("<pdfaid:conformance>B</pdfaid:conformance>", "pdfaid:conformance"), "B");
  EXPECT_EQ(velo::value_after_key("pdfaid:part=\"2\"", "pdfaid:part"), "2");
  EXPECT_EQ(velo::value_after_key("<x/>", "pdfaid:part"), "");
  EXPECT_EQ(velo::value_after_key("ab", "abc"), "");
}

}  // namespace
