// Reading Type 1 programs: PFB segments, PFA (binary and hex eexec), font dictionary,
// Private dictionary, Subrs and CharStrings.
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/type1_program.h"
#include "pdf/text/type1_to_cff.h"
#include "type1_builder.h"

namespace {

using namespace t1test;

// Holds the outcome of one read. The error text explains a false ok, and the tests compare it word
// for word.
struct Read {
  bool ok;
  std::string error;
  pdfp::Type1Program p;
};

Read read_program(const std::string& bytes) {
  Read r;
  r.ok = pdfp::read_type1_program(bytes.data(), bytes.size(), r.p, r.error);
  return r;
}

// Small font with two boxes and the usual subroutines 0 and 1, which end and start a flex. The
// glyph list gets .notdef in front, so "A" is at index 1 and "B" at index 2.
FontRecipe sample() {
  FontRecipe f = simple_font({{"A", box_glyph(10, 600, 500, 700)}, {"B", box_glyph(20, 650, 400, 700)}});
  f.subrs = {{0, charstring({N(3), N(0), kCallothersubr, kPop, kPop, kSetcurrentpoint, kReturn})},
             {1, charstring({N(0), N(1), kCallothersubr, kReturn})}};
  return f;
}

TEST(Type1Program, AllThreeFormsReadAlike) {
  const FontRecipe f = sample();
  for (const std::string& bytes : {pfa_binary(f), pfa_hex(f), pfa_hex(f, " "), pfa_hex(f, "\r\n"), pfb(f)}) {
    Read r = read_program(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.p.font_name, "TestFont");
    EXPECT_EQ(r.p.font_matrix, (std::vector<double>{0.001, 0, 0, 0.001, 0, 0}));
    EXPECT_EQ(r.p.font_bbox, (std::vector<double>{0, -200, 1000, 800}));
    EXPECT_EQ(r.p.glyph_names, (std::vector<std::string>{".notdef", "A", "B"}));
    // Compared with the plain charstring of the recipe: the reader must have removed both layers
    // of encryption, that of the eexec block and that of each charstring.
    EXPECT_EQ(r.p.charstrings[1], f.glyphs[1].charstring);
    ASSERT_EQ(r.p.subrs.size(), 2u);
    EXPECT_EQ(r.p.subrs[1], f.subrs[1].second);
    EXPECT_FALSE(r.p.custom_encoding);
    EXPECT_EQ(r.p.private_arrays.at("BlueValues"), (std::vector<double>{-20, 0, 700, 720}));
    EXPECT_EQ(r.p.private_arrays.at("StdVW"), (std::vector<double>{80}));
    EXPECT_FALSE(r.p.truncated);
  }
}

TEST(Type1Program, BinaryAfterWhiteSpace) {
  const FontRecipe f = sample();
  const std::string clear = cleartext(f);  // ends with "eexec\n"
  const std::string cipher = encrypt(private_text(f), 55665, 4);
  // Drops the final line feed, so that each separator below is all there is between the word eexec
  // and the cipher bytes.
  const std::string stem = clear.substr(0, clear.size() - 1);
  // From no separator at all up to four bytes. Binary cipher data may itself hold bytes that look
  // like white space, so the reader can only skip a limited number.
  for (const std::string& sep : {std::string(), std::string(" "), std::string("\r\n"), std::string(" \r\n\t")}) {
    Read r = read_program(stem + sep + cipher);
    EXPECT_TRUE(r.ok) << "separator of " << sep.size() << " bytes: " << r.error;
  }
  // Five white-space bytes are more than the reader looks past.
  EXPECT_EQ(read_program(stem + "\r\n\r\n " + cipher).error, "eexec block did not decrypt");
}

TEST(Type1Program, Failures) {
  const FontRecipe f = sample();
  // Input this short is turned down before its form is looked at.
  EXPECT_EQ(read_program(std::string(15, 'x')).error, "empty program");
  // Marker 0x80 with type 3 is the PFB end-of-file record. The data is therefore taken as PFB but
  // holds no segment to read.
  EXPECT_EQ(read_program(std::string("\x80\x03") + std::string(20, 'x')).error, "malformed PFB segments");
  EXPECT_EQ(read_program(std::string(40, 'x')).error, "no eexec section");
  EXPECT_EQ(read_program(cleartext(f) + std::string(64, '\x01')).error, "eexec block did not decrypt");
  // This block decrypts properly, so the error must come from the missing dictionary; the next
  // case has the dictionary but no entries in it.
  EXPECT_EQ(read_program(cleartext(f) + encrypt("/Private 3 dict dup begin /BlueValues [] def end", 55665, 4)).error,
            "no /CharStrings in the decrypted block");
  EXPECT_EQ(read_program(cleartext(f) + encrypt("/Private 3 dict /CharStrings 1 dict dup begin end end", 55665, 4)).error,
            "no charstrings");
  std::string cut = private_text(f);
  // Glyph "A" comes before the cut and is complete, yet the read as a whole fails instead of
  // returning part of a font.
  cut = cut.substr(0, cut.find("/B ") + 8);  // the length of /B promises more than is left
  EXPECT_EQ(read_program(cleartext(f) + encrypt(cut, 55665, 4)).error,
            "a charstring runs past the end of the program (truncated)");
}

TEST(Type1Program, PfbWithAnOverlongSegmentKeepsTheSegmentsBefore) {
  const FontRecipe f = sample();
  std::string bytes = pfb_segment(1, cleartext(f)) + pfb_segment(2, encrypt(private_text(f), 55665, 4));
  std::string bad = pfb_segment(1, trailer());
  bad[2] = '\x7f';  // declares far more than the file holds
  Read r = read_program(bytes + bad);
  // Only the trailer is lost, and nothing the reader needs is in it.
  EXPECT_TRUE(r.ok) << r.error;
  // When it is the second segment that overreaches, only the cleartext is left.
  std::string binary = pfb_segment(2, encrypt(private_text(f), 55665, 4));
  // Bytes 2 to 5 of a segment header are its length, low byte first. Setting byte 3 to 0x7f makes
  // the length at least 127 * 256 = 32512.
  binary[3] = '\x7f';
  EXPECT_EQ(read_program(pfb_segment(1, cleartext(f)) + binary).error, "eexec block did not decrypt");
}

TEST(Type1Program, CustomEncoding) {
  FontRecipe f = sample();
  // Two codes may share a glyph. Code 300 lies outside the one-byte range and must not spoil the
  // read, and an entry for .notdef leaves its slot empty.
  f.encoding = {{65, "A"}, {97, "A"}, {66, "B"}, {300, "B"}, {32, ".notdef"}};
  Read r = read_program(pfa_binary(f));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.p.custom_encoding);
  EXPECT_EQ(r.p.encoding[65], "A");
  EXPECT_EQ(r.p.encoding[97], "A");
  EXPECT_EQ(r.p.encoding[66], "B");
  EXPECT_EQ(r.p.encoding[32], "");
  // An Encoding array naming only .notdef is no custom encoding.
  f.encoding = {{32, ".notdef"}};
  // Were the flag set here, an array that names no real glyph would take the place of the standard
  // encoding.
  EXPECT_FALSE(read_program(pfa_binary(f)).p.custom_encoding);
}

TEST(Type1Program, LenIvAndSubrNumbers) {
  FontRecipe f = sample();
  // A lenIV of -1 means that the charstrings are not encrypted at all, so the reader must copy
  // them without decrypting or dropping lead bytes.
  f.len_iv = -1;
  f.write_len_iv = true;
  Read r = read_program(pfa_binary(f));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.p.len_iv, -1);
  EXPECT_EQ(r.p.private_scalars.at("lenIV"), -1);
  EXPECT_EQ(r.p.charstrings[1], f.glyphs[1].charstring);  // stored as in the file

  f = sample();
  // The declared count is lower than the numbers in use. The list grows to the highest accepted
  // number plus one, here 5 + 1 = 6, with empty entries in the gaps. Number 70000 is left out;
  // following it would make the list 70001 entries long.
  f.subrs_declared = 3;
  f.subrs.push_back({5, charstring({kReturn})});
  f.subrs.push_back({70000, charstring({kReturn})});
  r = read_program(pfa_binary(f));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.p.subrs.size(), 6u);
  EXPECT_TRUE(r.p.subrs[3].empty());
  EXPECT_EQ(r.p.subrs[5], charstring({kReturn}));
}

TEST(Type1Program, PrivateValues) {
  FontRecipe f = sample();
  f.private_extra =
      "/BlueValues [-20 0 700 720 800] def /StdHW [50 60] def /StemSnapH [80 90 120] def "
      "/BlueScale 0.039625 def /BlueShift 7 def /BlueFuzz x def /ForceBold true def "
      "/LanguageGroup 1 def /ExpansionFactor 0.06 def /UniqueID 5 def\n";
  Read r = read_program(pfa_binary(f));
  ASSERT_TRUE(r.ok);
  // StdHW is a single-value entry, so only the first of its two numbers is kept.
  EXPECT_EQ(r.p.private_arrays.at("StdHW"), (std::vector<double>{50}));
  // The odd fifth value stays: the reader does not cut the list to pairs, so whoever needs pairs
  // has to deal with it.
  EXPECT_EQ(r.p.private_arrays.at("BlueValues").size(), 5u);
  EXPECT_DOUBLE_EQ(r.p.private_scalars.at("BlueScale"), 0.039625);
  // A value that is no number is stored as 0 and not left out, while true is stored as 1. Keys the
  // reader does not collect, such as UniqueID, are absent, so at() would throw for them.
  EXPECT_EQ(r.p.private_scalars.at("BlueFuzz"), 0);
  EXPECT_EQ(r.p.private_scalars.at("ForceBold"), 1);
  EXPECT_EQ(r.p.private_scalars.count("UniqueID"), 0u);
}

TEST(Type1Program, DuplicateNamesAreKeptByTheReader) {
  FontRecipe f = sample();
  f.glyphs.push_back({"A", box_glyph(0, 999, 10, 10)});
  Read r = read_program(pfa_binary(f));
  ASSERT_TRUE(r.ok);
  // Names and charstrings are parallel lists, and a name may occur twice, here at 1 and 3. A
  // lookup by name must decide which one counts.
  EXPECT_EQ(r.p.glyph_names, (std::vector<std::string>{".notdef", "A", "B", "A"}));
}

TEST(Type1Program, HostileInputNeverCrashes) {
  // Every prefix and a few corruptions of a real program: the reader and the converter
  // answer with a result, whatever the bytes.
  const std::string good = pfb(sample());
  // Lengths run 0, 7, 14 and so on, so empty input is tried too.
  for (std::size_t n = 0; n <= good.size(); n += 7) {
    const std::string part = good.substr(0, n);
    (void)pdfp::convert_type1(part.data(), part.size());
  }
  std::string bytes = pfa_binary(sample());
  // A fixed seed gives the same corruptions in each run, so a crash can be reproduced. The
  // arithmetic is unsigned and may wrap.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string mutated = bytes;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      // One step of the generator gives both the position, by remainder, and the new byte, from
      // bits 16 to 23. Up to four bytes change per round, always starting from the intact program.
      mutated[seed % mutated.size()] = static_cast<char>(seed >> 16);
    }
    (void)pdfp::convert_type1(mutated.data(), mutated.size());
  }
  // The results are ignored on purpose, as a damaged font may convert or fail; getting here
  // without a crash is the whole test.
  SUCCEED();
}

}  // namespace
