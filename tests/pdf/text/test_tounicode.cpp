/*
 * Feeds small CMap programs, written as string literals, to the ToUnicode parser and checks the
 * map from character codes to UTF-8 text that comes back. Results are read through lookups, the
 * entry count, ordered iteration and the two flags that describe the parse. Some cases go beneath
 * the map and drive the tokenizer, the UTF-16 conversion and the code reader directly. Each test
 * builds its own maps and shares no state, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/text_limits.h"
#include "pdf/text/tounicode.h"

namespace {

pdft::ToUnicodeMap parse(const std::string& s) { return pdft::parse_tounicode(s.data(), s.size()); }

std::string text_of(const pdft::ToUnicodeMap& m, uint32_t code) {
  const std::optional<std::string> t = m.find(code);
  return t ? *t : std::string("<none>");
}

TEST(ToUnicode, BfCharAndBfRange) {
  auto m = parse("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 "1 begincodespacerange <00> <FF> endcodespacerange\n"
                 "1 beginbfchar <01> <0041> endbfchar endcmap");
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.code_bytes, 1);
  EXPECT_EQ(text_of(m, 1), "A");

  m = parse("1 beginbfrange <0020> <0022> <0041> endbfrange");
  // No codespace range is given here, so the width of two bytes has to come from the codes of the
  // range itself.
  EXPECT_EQ(m.code_bytes, 2);
  EXPECT_EQ(text_of(m, 0x20), "A");
  EXPECT_EQ(text_of(m, 0x21), "B");
  EXPECT_EQ(text_of(m, 0x22), "C");
  EXPECT_EQ(m.size(), 3u);
}

TEST(ToUnicode, RangeDestinationCarries) {
  // The destination grows as a 16-bit number, not in its last byte alone: 00FF + 1 is 0100, which
  // is C4 80 in UTF-8.
  auto m = parse("beginbfrange <00FF> <0101> <00FF> endbfrange");
  EXPECT_EQ(text_of(m, 0xFF), "\xC3\xBF");
  EXPECT_EQ(text_of(m, 0x100), "\xC4\x80");
  EXPECT_EQ(text_of(m, 0x101), "\xC4\x81");
}

TEST(ToUnicode, RangeWithArrayDestinations) {
  auto m = parse("beginbfrange <01> <03> [<0061> <0062>] endbfrange");
  EXPECT_EQ(text_of(m, 1), "a");
  EXPECT_EQ(text_of(m, 2), "b");
  EXPECT_EQ(text_of(m, 3), "<none>");
  // Ligatures: one code, several characters.
  m = parse("beginbfrange <0005> <0006> [<00660069> <0066006C>] endbfrange");
  EXPECT_EQ(text_of(m, 5), "fi");
  EXPECT_EQ(text_of(m, 6), "fl");
  // An array longer than the range stops at the high code.
  m = parse("beginbfrange <10> <11> [<0061> <0062> <0063>] endbfrange");
  EXPECT_EQ(m.size(), 2u);
}

// Every code reads what the last assignment covering it gave, however ranges and single codes
// overlap; the cuts keep the destinations' steps.
TEST(ToUnicode, LaterAssignmentsReplaceEarlierOnes) {
  struct Case {
    const char* cmap;
    const char* expected;  // texts of codes 0x10..0x17, '.' for none
  };
  // Fifth case traced: the first two ranges give abcd at 10..13 and qrs at 15..17, then 12..15
  // becomes ABCD. Code 16 still reads r, because cutting the front off a range must advance the
  // destination of what remains.
  const Case cases[] = {
      {"beginbfrange <10> <17> <0061> endbfrange beginbfchar <12> <0058> endbfchar", "abXdefgh"},
      {"beginbfchar <12> <0058> endbfchar beginbfrange <10> <17> <0061> endbfrange", "abcdefgh"},
      {"beginbfrange <10> <17> <0061> <12> <14> <0041> endbfrange", "abABCfgh"},
      {"beginbfrange <12> <14> <0041> <10> <17> <0061> endbfrange", "abcdefgh"},
      {"beginbfrange <10> <13> <0061> <15> <17> <0071> <12> <15> <0041> endbfrange", "abABCDrs"},
      {"beginbfrange <10> <11> <0061> <16> <17> <0061> endbfrange beginbfrange <11> <16> [<0041> <0042>] endbfrange",
       "aAB...ab"},
      {"beginbfrange <10> <17> <0061> <10> <17> <0041> endbfrange", "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    const auto m = parse(c.cmap);
    std::string got;
    for (uint32_t code = 0x10; code <= 0x17; ++code) {
      const auto t = m.find(code);
      got += t ? *t : ".";
    }
    EXPECT_EQ(got, c.expected) << c.cmap;
    // A code assigned twice must count once, so iteration and size() have to agree after the
    // overlaps.
    size_t entries = 0;
    m.for_each([&](uint32_t, const std::string&) { ++entries; });
    EXPECT_EQ(entries, m.size()) << c.cmap;
  }
}

// An identity map over a whole two-byte space reads back every code, ascending.
TEST(ToUnicode, FullIdentityMap) {
  std::string s = "beginbfrange\n";
  for (int hi = 0; hi < 256; ++hi) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "<%02X00> <%02XFF> <%02X00>\n", hi, hi, hi);
    s += buf;
  }
  const auto m = parse(s + "endbfrange");
  // Code 0 is counted as well, although its destination <0000> yields an empty text.
  EXPECT_EQ(m.size(), 65536u);
  EXPECT_EQ(text_of(m, 0x4E2D), "\xE4\xB8\xAD");
  uint32_t expected = 0;
  bool ascending = true;
  m.for_each([&](uint32_t code, const std::string&) { ascending = ascending && code == expected++; });
  EXPECT_TRUE(ascending);
}

TEST(ToUnicode, Surrogates) {
  auto m = parse("beginbfrange <01> <02> <D83DDE00> endbfrange");
  EXPECT_EQ(text_of(m, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text_of(m, 2), "\xF0\x9F\x98\x81");
  m = parse("beginbfchar <01> <D800> endbfchar");
  EXPECT_EQ(text_of(m, 1), "\xED\xA0\x80");
  // A high surrogate followed by an ordinary unit is encoded alone in three bytes, and the 0041
  // after it is still read. The literal is split before A because A is a hex digit and would
  // otherwise join the \xBD escape.
  EXPECT_EQ(pdft::utf16be_to_utf8(std::string("\xD8\x3D\x00\x41", 4)), "\xED\xA0\xBD" "A");
  EXPECT_EQ(pdft::utf16be_to_utf8(std::string("\x00\x41\x00", 3)), "A");
}

TEST(ToUnicode, EmptyDestinationExists) {
  auto m = parse("beginbfchar <01> <0000> endbfchar");
  EXPECT_TRUE(m.ok);
  ASSERT_TRUE(m.find(1).has_value());
  EXPECT_EQ(*m.find(1), "");
}

TEST(ToUnicode, HexStringsAndWords) {
  // The odd digit count in <41 4> is filled up with a zero, giving 41 40, and the % comment ends
  // at the newline. Slashes and parentheses do not end a word, but the bracket does.
  pdft::CMapTokenizer tok("<41 4>%c\n[x/y(z)]", 17);
  ASSERT_EQ(tok.next(), 'h');
  EXPECT_EQ(tok.bytes(), std::string("\x41\x40", 2));
  ASSERT_EQ(tok.next(), '[');
  ASSERT_EQ(tok.next(), 'w');
  EXPECT_EQ(tok.word(), "x/y(z)");
  EXPECT_EQ(tok.next(), ']');
  EXPECT_EQ(tok.next(), 0);
  // An unterminated hex string ends at the end of the data.
  auto m = parse("beginbfchar <01> <0041");
  EXPECT_EQ(text_of(m, 1), "A");
}

TEST(ToUnicode, CodeSpaceOnly) {
  auto m = parse("begincodespacerange <0000> <FFFF> endcodespacerange");
  EXPECT_FALSE(m.ok);
  // The code width is kept even though ok is false for want of any mapping.
  EXPECT_EQ(m.code_bytes, 2);
  EXPECT_TRUE(m.empty());
}

TEST(ToUnicode, NameDestinationIsSkipped) {
  auto m = parse("beginbfchar <01> /space <02> <0042> endbfchar");
  // These results fit a reading where the name is dropped and <01> takes <02> as its destination:
  // a lone byte makes no UTF-16 unit, so the text is empty, and <0042> is left without a partner.
  EXPECT_EQ(text_of(m, 1), "");
  EXPECT_EQ(text_of(m, 2), "<none>");
  EXPECT_EQ(m.size(), 1u);
}

TEST(ToUnicode, RangesAreBoundedPerRangeAndInTotal) {
  auto m = parse("beginbfrange <0000> <FFFFFF> <0041> endbfrange");
  EXPECT_EQ(m.size(), 65536u);
  // The low code has two bytes and the high code three; the low one decides the width.
  EXPECT_EQ(m.code_bytes, 2);
  // Many full ranges at distinct offsets cannot grow the map past the total cap.
  std::string s = "beginbfrange\n";
  for (int i = 0; i < 16; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%02X0000> <%02XFFFF> <0041>\n", i, i);
    s += buf;
  }
  s += "endbfrange";
  m = parse(s);
  EXPECT_EQ(m.size(), pdft::limits::kMaxToUnicodeEntries);
  // A full map still takes replacements of codes it holds.
  m = parse(s + " beginbfrange <000000> <000001> <0061> endbfrange beginbfchar <05FFFF> <0041> endbfchar");
  EXPECT_EQ(text_of(m, 0), "a");
  // This code was not in the map when it filled up, so the bfchar would need a new entry and is
  // refused.
  EXPECT_EQ(text_of(m, 0x05FFFF), "<none>");
  // Ranges repeated over the same codes stop at the work budget instead of running on.
  std::string r = "beginbfrange\n";
  for (int i = 0; i < 200; ++i) r += "<0000> <FFFF> <0041>\n";
  r += "endbfrange";
  m = parse(r);
  EXPECT_EQ(m.size(), 65536u);
}

TEST(ToUnicode, ReversedRangeAddsNothing) {
  auto m = parse("beginbfrange <05> <01> <0041> endbfrange beginbfrange <05> <01> [<0041>] endbfrange");
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.code_bytes, 1);
}

TEST(ToUnicode, CodeValue) {
  EXPECT_EQ(pdft::code_value(std::string("\x01\x02", 2)), 0x0102u);
  EXPECT_EQ(pdft::code_value(""), 0u);
}

}  // namespace
