#include <gtest/gtest.h>

#include <string>

#include "pdf/text/text_limits.h"
#include "pdf/text/tounicode.h"

namespace {

pdft::ToUnicodeMap parse(const std::string& s) { return pdft::parse_tounicode(s.data(), s.size()); }

std::string text_of(const pdft::ToUnicodeMap& m, uint32_t code) {
  const std::string* t = m.find(code);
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
  EXPECT_EQ(m.code_bytes, 2);
  EXPECT_EQ(text_of(m, 0x20), "A");
  EXPECT_EQ(text_of(m, 0x21), "B");
  EXPECT_EQ(text_of(m, 0x22), "C");
  EXPECT_EQ(m.map.size(), 3u);
}

TEST(ToUnicode, RangeDestinationCarries) {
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
  EXPECT_EQ(m.map.size(), 2u);
}

TEST(ToUnicode, Surrogates) {
  auto m = parse("beginbfrange <01> <02> <D83DDE00> endbfrange");
  EXPECT_EQ(text_of(m, 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text_of(m, 2), "\xF0\x9F\x98\x81");
  m = parse("beginbfchar <01> <D800> endbfchar");
  EXPECT_EQ(text_of(m, 1), "\xED\xA0\x80");
  EXPECT_EQ(pdft::utf16be_to_utf8(std::string("\xD8\x3D\x00\x41", 4)), "\xED\xA0\xBD" "A");
  EXPECT_EQ(pdft::utf16be_to_utf8(std::string("\x00\x41\x00", 3)), "A");
}

TEST(ToUnicode, EmptyDestinationExists) {
  auto m = parse("beginbfchar <01> <0000> endbfchar");
  EXPECT_TRUE(m.ok);
  ASSERT_NE(m.find(1), nullptr);
  EXPECT_EQ(*m.find(1), "");
}

TEST(ToUnicode, HexStringsAndWords) {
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
  EXPECT_EQ(m.code_bytes, 2);
  EXPECT_TRUE(m.map.empty());
}

TEST(ToUnicode, NameDestinationIsSkipped) {
  auto m = parse("beginbfchar <01> /space <02> <0042> endbfchar");
  EXPECT_EQ(text_of(m, 1), "");
  EXPECT_EQ(text_of(m, 2), "<none>");
  EXPECT_EQ(m.map.size(), 1u);
}

TEST(ToUnicode, RangesAreBoundedPerRangeAndInTotal) {
  auto m = parse("beginbfrange <0000> <FFFFFF> <0041> endbfrange");
  EXPECT_EQ(m.map.size(), 65536u);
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
  EXPECT_EQ(m.map.size(), pdft::limits::kMaxToUnicodeEntries);
  // Ranges repeated over the same codes stop at the work budget instead of running on.
  std::string r = "beginbfrange\n";
  for (int i = 0; i < 200; ++i) r += "<0000> <FFFF> <0041>\n";
  r += "endbfrange";
  m = parse(r);
  EXPECT_EQ(m.map.size(), 65536u);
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
