/*
 * Pins down how text moves between UTF-8, UTF-16, PDF strings and XML, above all what happens to
 * malformed input. The decoder sets the rule the UTF-8 tests build on: a byte that starts no valid
 * sequence becomes one U+FFFD and decoding resumes at the very next byte. Most tests are tables of
 * input and expected result, with the bytes written as escapes so that the source encoding plays
 * no part. The last test covers caret positions, where a base character and its combining marks
 * count as one unit.
 */
#include "foundation/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Decode, Table) {
  // A failed decode gives U+FFFD and moves on by one byte, however long the sequence claimed to
  // be. For C3 followed by a quote this leaves the quote to be read next and not swallowed. Only a
  // position at the end gives 0 bytes, so a loop that adds the result must check the end itself.
  struct Case {
    const char* name;
    std::string text;
    size_t pos;
    char32_t cp;
    size_t bytes;
  } cases[] = {
      {"ascii", "A", 0, U'A', 1},
      {"two bytes", "\xC3\xA9", 0, 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0, 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"lone lead at end", "x\xC3", 1, 0xFFFD, 1},
      {"cut-short three", "\xE2\x82", 0, 0xFFFD, 1},
      {"stray continuation", "\x80", 0, 0xFFFD, 1},
      {"0xF8 and up", "\xF8\x88\x80\x80\x80", 0, 0xFFFD, 1},
      {"0xFF", "\xFF", 0, 0xFFFD, 1},
      {"bad continuation keeps the quote", "\xC3\"", 0, 0xFFFD, 1},
      {"bad second continuation", "\xE2\x82(", 0, 0xFFFD, 1},
      {"over-long slash", "\xC0\xAF", 0, 0xFFFD, 1},
      {"over-long three", "\xE0\x80\xAF", 0, 0xFFFD, 1},
      {"over-long four", "\xF0\x80\x80\xAF", 0, 0xFFFD, 1},
      {"surrogate value", "\xED\xA0\x80", 0, 0xFFFD, 1},
      {"last before surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0xFFFD, 1},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0xFFFD, 1},
      {"past the end", "ab", 2, 0xFFFD, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 0, so the check below also shows that the decoder writes the value on
    // failure.
    char32_t cp = 0;
    EXPECT_EQ(velo::utf8_decode_at(c.text, c.pos, cp), c.bytes);
    EXPECT_EQ(cp, c.cp);
  }
}

TEST(Utf8ToUtf16, ConversionAndLength) {
  // The emoji row worked through: 0x1F600 - 0x10000 = 0xF600; its upper ten bits are 0x3D and its
  // lower ten 0x200, giving D83D and DE00. The NUL row passes its length, because a plain literal
  // would end at the zero byte.
  struct Case {
    const char* name;
    std::string text;
    std::u16string units;
  } cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"emoji", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'z'}},
      {"invalid bytes one unit each", "a\xFF\xC3(\x80", std::u16string{u'a', 0xFFFD, 0xFFFD, u'(', 0xFFFD}},
      {"U+10000", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
      {"nul byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(velo::utf8_decode_to_utf16(c.text), c.units);
    // The length function has to agree with the real conversion for malformed text too, where each
    // bad byte counts as one unit.
    EXPECT_EQ(velo::utf8_utf16_length(c.text), c.units.size());
  }
}

TEST(Utf16ToUtf8, PairsAndLoneSurrogates) {
  EXPECT_EQ(velo::utf16_to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(velo::utf16_to_utf8(std::u16string{u'a', 0xD83D}), "a\xEF\xBF\xBD");
  // The expected text is split in two because a hex escape takes every hex digit after it, and "b"
  // is one.
  EXPECT_EQ(velo::utf16_to_utf8(std::u16string{0xDE00, u'b'}), "\xEF\xBF\xBD" "b");
  // The first high surrogate is followed by another high one and is replaced alone; the second
  // still pairs with the low one.
  EXPECT_EQ(velo::utf16_to_utf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
  // Round trip of well-formed text is exact.
  const std::string text = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  EXPECT_EQ(velo::utf16_to_utf8(velo::utf8_decode_to_utf16(text)), text);
}

TEST(Utf8Validity, ValidAndSanitize) {
  EXPECT_TRUE(velo::utf8_is_valid(""));
  EXPECT_TRUE(velo::utf8_is_valid("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(velo::utf8_is_valid("\xC0\xAF"));
  EXPECT_FALSE(velo::utf8_is_valid("ab\xC3"));
  EXPECT_EQ(velo::utf8_sanitize("ok"), "ok");
  EXPECT_EQ(velo::utf8_sanitize("a\xC3(b"), "a\xEF\xBF\xBD(b");
  // An encoded surrogate is not one bad character but three bad bytes, so it yields three
  // replacements.
  EXPECT_EQ(velo::utf8_sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string out;
  // Code points that UTF-8 cannot carry, surrogates and values above 0x10FFFF, are appended as
  // U+FFFD and not dropped.
  velo::utf8_append(out, 0xD800);
  velo::utf8_append(out, 0x110000);
  velo::utf8_append(out, 0x7F);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\x7F");
}

// Text strings as the file says: byte-order marks, else PDFDocEncoding (where it differs from
// Latin-1, and its undefined codes); an unpaired surrogate is one U+FFFD, not the whole string.
TEST(PdfText, TextStringsDecode) {
  // FE FF marks big-endian units, so 00 41 is "A"; FF FE marks little-endian, so 41 00 is the same
  // letter. EF BB BF marks UTF-8, and the mark itself never appears in the result. Rows with zero
  // bytes give their length explicitly.
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80\x84\x93\xA0", "\xE2\x80\xA2\xE2\x80\x94\xEF\xAC\x81\xE2\x82\xAC"},  // bullet, em dash, fi, euro
      {"\x18\x1F", "\xCB\x98\xCB\x9C"},                                            // breve, small tilde
      {"\x7F\x9F\xAD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                    // undefined
      {"a\x01\x17", "a\x01\x17"},                                                  // controls stay
      {std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8), "A\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\xD8\x00\x00\x41", 6), "\xEF\xBF\xBD" "A"},
      {std::string("\xFE\xFF\x00\x41\xFF\xFF\x00", 7), "A\xEF\xBF\xBF"},          // odd last byte dropped
      {std::string("\xFF\xFE\x41\x00", 4), "A"},
      {"\xEF\xBB\xBF\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(velo::pdf_text_string_to_utf8(c.bytes), c.text) << c.bytes;
}

// A name that is not UTF-8 keeps its ASCII and nothing that only looks like a character: the
// EUC-KR bytes BB EA B5 B9 hold the well-formed UTF-8 EA B5 B9, which is not what they mean.
TEST(PdfText, NamesDecode) {
  EXPECT_EQ(velo::pdf_name_to_utf8("\xE5\xAE\x8B\xE4\xBD\x93"), "\xE5\xAE\x8B\xE4\xBD\x93");
  // The name as a whole is not valid UTF-8, so all four high bytes are replaced one by one, even
  // the three that would form a character, while "X@" and "-H" stay.
  EXPECT_EQ(velo::pdf_name_to_utf8("X@\xBB\xEA\xB5\xB9-H"),
            "X@\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD-H");
}

TEST(XmlText, EscapesAndReplacesWhatXmlForbids) {
  EXPECT_FALSE(velo::xml_allows(0x01));
  EXPECT_TRUE(velo::xml_allows(0x09));
  EXPECT_FALSE(velo::xml_allows(0xFFFE));
  EXPECT_FALSE(velo::xml_allows(0xD800));
  EXPECT_TRUE(velo::xml_allows(0x10FFFF));
  // The six replacements in a row come from 01, U+FFFF and U+FFFE with one each, and the encoded
  // surrogate with three. The final lone E9 adds the seventh after the valid é.
  const std::string input = "<a&b>\"'\t\x01\xEF\xBF\xBF\xEF\xBF\xBE\xED\xA0\x80\xC3\xA9\xE9";
  const std::string fffd = "\xEF\xBF\xBD";
  std::string text;
  velo::xml_append_escaped(text, input);
  EXPECT_EQ(text, "&lt;a&amp;b&gt;&quot;'\t" + fffd + fffd + fffd + fffd + fffd + fffd + "\xC3\xA9" + fffd);
  std::string attr;
  // Only the chosen quote is escaped, so the double quote stays here as the apostrophe did above.
  // Tab, newline and return are written as references because an XML parser turns the plain
  // characters into spaces inside an attribute.
  velo::xml_append_escaped(attr, "<a>'\"\t\n\r", {.quote = '\'', .escape_gt = false, .white_space_refs = true});
  EXPECT_EQ(attr, "&lt;a>&apos;\"&#x9;&#xA;&#xD;");
}

TEST(Utf16ClampCaret, Clusters) {
  const std::u16string accent = u"e\u0301x";           // e + combining acute, then x
  const std::u16string emoji = u"a\U0001F600b";         // a, pair, b
  const std::u16string marks = u"a\u0301\u0302\u0303";  // a with three marks
  const std::u16string emoji_mark = u"\U0001F600\u20D0x";
  const std::u16string wide_mark = u"x\U0001F600";  // not a mark: its own cluster
  // Positions and lengths count UTF-16 units. In emoji_mark the pair takes units 0 and 1 and the
  // mark unit 2, so a caret at 2 goes back to 0 with length 3. A caret beyond the end moves to the
  // last cluster.
  struct Case {
    const char* name;
    const std::u16string* text;
    size_t caret;
    size_t start, length;
  } cases[] = {
      {"on base", &accent, 0, 0, 2},
      {"on accent", &accent, 1, 0, 2},
      {"after cluster", &accent, 2, 2, 1},
      {"beyond end", &accent, 99, 2, 1},
      {"pair start", &emoji, 1, 1, 2},
      {"pair low half", &emoji, 2, 1, 2},
      {"after pair", &emoji, 3, 3, 1},
      {"many marks from last", &marks, 3, 0, 4},
      {"mark after pair", &emoji_mark, 2, 0, 3},
      {"pair after ascii", &wide_mark, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [start, length] = velo::utf16_clamp_caret(*c.text, c.caret);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
  }
  // With no text there is no cluster to move to, so both start and length are 0.
  EXPECT_EQ(velo::utf16_clamp_caret(u"", 5), (std::pair<size_t, size_t>{0, 0}));
  // Marks at the very start have no base: the cluster starts at 0.
  EXPECT_EQ(velo::utf16_clamp_caret(u"\u0301\u0301a", 1), (std::pair<size_t, size_t>{0, 2}));
  // Lone surrogates are single units.
  EXPECT_EQ(velo::utf16_clamp_caret(std::u16string{0xDC00, u'a'}, 0), (std::pair<size_t, size_t>{0, 1}));
  // An unpaired surrogate is neither joined to the letter before it nor treated as a mark, so the
  // caret stays at 1.
  EXPECT_EQ(velo::utf16_clamp_caret(std::u16string{u'a', 0xDC00}, 1), (std::pair<size_t, size_t>{1, 1}));
  EXPECT_EQ(velo::utf16_clamp_caret(std::u16string{u'a', 0xD800}, 1), (std::pair<size_t, size_t>{1, 1}));
}

}  // namespace
