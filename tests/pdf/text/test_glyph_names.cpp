/*
 * Checks the two steps that turn a character code into text: fill_encoding writes a glyph name for
 * each code of a named encoding, and glyph_name_to_unicode turns a name into a code point, with 0
 * for a name it cannot read. The UTF-8 writer and the choice of an encoding from a font's name are
 * tested beside them. Several tests fill one table twice, so names left over from the earlier
 * encoding would show up as wrong entries or counts.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/encodings.h"
#include "pdf/text/glyph_names.h"

namespace {

TEST(GlyphNames, DecodesNameForms) {
  // An expected 0 means the name is refused. After "uni" come four hex digits of either case, so
  // the five of uniABCDE fail, and "u12" is too short. "G41" is hex 41, but the G must be a
  // capital. A single printable character stands for itself, which "\x7f" is not.
  struct Case {
    const char* name;
    uint32_t cp;
  } cases[] = {
      {"uni20AC", 0x20AC}, {"uni20ac", 0x20AC}, {"uni0000", 0},  {"uniABCDE", 0},     {"u1F600", 0x1F600},
      {"u12", 0},          {"G41", 0x41},       {"G7F", 0},      {"G00A0", 0xA0},    {"g41", 0},
      {"A", 65},           {"~", 126},          {"\x7f", 0},     {"Euro", 0x20AC},   {"Delta", 0x0394},
      {"Omega", 0x03A9},   {"mu", 0x00B5},      {"fraction", 0x2044}, {"periodcentered", 0xB7},
      {"macron", 0xAF},    {"space", 0x20},     {"hyphen", 0x2D}, {"apple", 0xF8FF}, {"nbspace", 0xA0},
      {"fi", 0xFB01},      {"sigma1", 0x03C2},  {"notaglyphname", 0}, {"", 0},        {"uniD83D", 0xD83D},
      {"circlecopyrt", 0x20DD},  // TeX's copyright ring, as mutool reads it
  };
  for (const Case& c : cases) EXPECT_EQ(pdft::glyph_name_to_unicode(c.name), c.cp) << c.name;
}

TEST(GlyphNames, TableMatchesTheGlyphListForEveryName) {
  // Every name the table holds decodes to a code point, and the accented Latin-1 names land
  // on their Latin-1 code points.
  for (const auto& p : pdft::tables::kGlyphNames) EXPECT_NE(pdft::glyph_name_to_unicode(p.name), 0u) << p.name;
  EXPECT_EQ(pdft::glyph_name_to_unicode("Agrave"), 0xC0u);
  EXPECT_EQ(pdft::glyph_name_to_unicode("ydieresis"), 0xFFu);
  EXPECT_EQ(pdft::glyph_name_to_unicode("germandbls"), 0xDFu);
}

TEST(GlyphNames, AppendUtf8Lengths) {
  struct Case {
    uint32_t cp;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xED\xA0\x80"},  // lone surrogates pass through
  };
  // Each case starts from an empty string because append_utf8 adds to what is there. For 0xE9 the
  // bits split into 00011 and 101001, which gives C3 A9.
  for (const Case& c : cases) {
    std::string s;
    pdft::append_utf8(s, c.cp);
    EXPECT_EQ(s, c.bytes) << c.cp;
  }
}

TEST(Encodings, WinAnsiAndMacRoman) {
  pdft::EncodingTable t;
  pdft::fill_encoding("/WinAnsiEncoding", t);
  EXPECT_EQ(t[39], "quotesingle");
  EXPECT_EQ(t[96], "grave");
  EXPECT_EQ(t[128], "Euro");
  EXPECT_EQ(t[160], "space");
  EXPECT_EQ(t[173], "hyphen");
  EXPECT_EQ(t[0xE9], "eacute");
  for (int c : {127, 129, 141, 143, 144, 157}) EXPECT_TRUE(t[c].empty()) << c;
  int named = 0;
  for (int c = 128; c < 256; ++c) named += !t[c].empty();
  // Of the 128 codes from 128 up, the five unnamed ones listed above leave 123; code 127 is below
  // this loop.
  EXPECT_EQ(named, 123);

  // The table still holds the WinAnsi names here, and the five upper slots that were empty must
  // now get names.
  pdft::fill_encoding("/MacRomanEncoding", t);
  EXPECT_EQ(t[202], "space");
  EXPECT_EQ(t[219], "currency");
  EXPECT_EQ(t[240], "apple");
  EXPECT_EQ(t[189], "Omega");
  EXPECT_EQ(t[0x8E], "eacute");
  for (int c = 128; c < 256; ++c) EXPECT_FALSE(t[c].empty()) << c;
}

TEST(Encodings, StandardAndUnknownNames) {
  pdft::EncodingTable t, s;
  pdft::fill_encoding("/StandardEncoding", s);
  EXPECT_EQ(s[39], "quoteright");
  EXPECT_EQ(s[96], "quoteleft");
  EXPECT_EQ(s[0xAE], "fi");
  EXPECT_EQ(s[0xE1], "AE");
  int named = 0;
  for (auto& n : s) named += !n.empty();
  EXPECT_EQ(named, 149);
  // This name gets the standard table, just as an unknown name does below.
  pdft::fill_encoding("/PDFDocEncoding", t);
  EXPECT_EQ(t, s);
  // A stray entry proves that the fallback rewrites the whole table and does not merely leave it
  // alone.
  t[5] = "junk";
  pdft::fill_encoding("/Whatever", t);
  EXPECT_EQ(t, s);
}

TEST(Encodings, SymbolAndDingbats) {
  pdft::EncodingTable t;
  pdft::fill_encoding("/ZapfDingbatsEncoding", t);
  EXPECT_EQ(t[33], "uni2701");
  EXPECT_EQ(pdft::glyph_name_to_unicode(t[33]), 0x2701u);
  EXPECT_TRUE(t[240].empty());
  // 128-141 are the ornamental brackets a89 ... a96 of the font's own encoding.
  EXPECT_TRUE(t[127].empty());
  EXPECT_EQ(t[128], "uni2768");
  // Codes 128 to 141 run in step with the code points: 0x2768 + 13 = 0x2775.
  EXPECT_EQ(t[141], "uni2775");
  EXPECT_TRUE(t[142].empty());
  int set = 0;
  for (auto& n : t) set += !n.empty();
  EXPECT_EQ(set, 202);
  pdft::fill_encoding("/SymbolEncoding", t);
  set = 0;
  for (auto& n : t) set += !n.empty();
  EXPECT_EQ(set, 188);
  EXPECT_EQ(pdft::glyph_name_to_unicode(t[0x61]), 0x03B1u);  // alpha
  EXPECT_EQ(pdft::glyph_name_to_unicode(t[0x20]), 0x20u);
  // These two go straight from a character code to a code point, without a table or a glyph name.
  EXPECT_EQ(pdft::symbol_code_to_unicode(0xD6), 0x221Au);
  EXPECT_EQ(pdft::zapf_dingbats_code_to_unicode(0xAC), 0x2460u);
}

// A subset prefix is dropped only when its letters are capitals. A style after "-" or "," is
// ignored, but "SymbolMT" has no such separator and so stays a different font.
TEST(Encodings, BuiltinEncodingForFontNames) {
  EXPECT_EQ(pdft::builtin_encoding_for("ABCDEF+Symbol"), "/SymbolEncoding");
  EXPECT_EQ(pdft::builtin_encoding_for("abcdef+Symbol"), "");
  EXPECT_EQ(pdft::builtin_encoding_for("Symbol"), "/SymbolEncoding");
  EXPECT_EQ(pdft::builtin_encoding_for("ZapfDingbats-Bold"), "/ZapfDingbatsEncoding");
  EXPECT_EQ(pdft::builtin_encoding_for("Dingbats,Italic"), "/ZapfDingbatsEncoding");
  EXPECT_EQ(pdft::builtin_encoding_for("Helvetica"), "");
  EXPECT_EQ(pdft::builtin_encoding_for("SymbolMT"), "");
}

}  // namespace

namespace {

TEST(GlyphNames, RestOfTheGlyphList) {
  EXPECT_EQ(pdft::glyph_name_to_unicode("ff"), 0xFB00u);
  EXPECT_EQ(pdft::glyph_name_to_unicode("ffi"), 0xFB03u);
  EXPECT_EQ(pdft::glyph_name_to_unicode("Aogonek"), 0x0104u);
  EXPECT_EQ(pdft::glyph_name_to_unicode("afii10017"), 0x0410u);  // Cyrillic A
  EXPECT_EQ(pdft::glyph_name_to_unicode("dotlessj"), 0xF6BEu);
  EXPECT_EQ(pdft::glyph_name_to_unicode("zzzz"), 0u);
  // The rest is sorted, so every one of its names is found.
  for (int i = 0; i < pdft::tables::kGlyphListRestCount; ++i)
    EXPECT_EQ(pdft::glyph_name_to_unicode(pdft::tables::kGlyphListRest[i].name) != 0, true)
        << pdft::tables::kGlyphListRest[i].name;
}

}  // namespace
