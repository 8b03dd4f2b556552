/*
 * Feeds short content streams to pdfc::parse_content and checks the operator list that comes back.
 * An operator keeps its exact bytes in text, next to a code and decoded operands, and what no
 * operator claims goes to the list's tail. Joining the texts and the tail with concat_streams must
 * give the input again, even for damaged content, so many tests check that besides the decoded
 * values. Damage is counted in problems and does not stop the parse. The later tests cover inline
 * images, nesting depth, random bytes and the parse limits.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/content_limits.h"

namespace {

using pdfc::OpCode;
using pdfc::OperandKind;

// The length is passed along with the pointer, so NUL bytes inside a test string are parsed as
// content and do not end it.
pdfc::ContentList parse_ops(const std::string& s) { return pdfc::parse_content(s.data(), s.size()); }

// The weakest promise, for input too broken to have one right operator list: no byte is lost,
// added or moved.
void expect_lossless(const std::string& s) {
  pdfc::ContentList list = parse_ops(s);
  EXPECT_EQ(pdfc::concat_streams(list), s);
}

TEST(ContentParser, EmptyInput) {
  pdfc::ContentList list = parse_ops("");
  EXPECT_TRUE(list.ops.empty());
  EXPECT_TRUE(list.tail.empty());
  EXPECT_EQ(list.problems, 0u);
  // -1 means there is no such operator; 0 would be a valid index.
  EXPECT_EQ(list.first_opaque_op, -1);
}

TEST(ContentParser, WhitespaceAttachesToPrecedingOperator) {
  pdfc::ContentList list = parse_ops("q 1 0 0 1 10 20 cm\n");
  ASSERT_EQ(list.ops.size(), 2u);
  // The space after q belongs to q, not to the operands of cm, so the operator texts meet without
  // gaps or overlaps.
  EXPECT_EQ(list.ops[0].text, "q ");
  EXPECT_EQ(list.ops[0].code, OpCode::q);
  EXPECT_EQ(list.ops[1].text, "1 0 0 1 10 20 cm\n");
  EXPECT_EQ(list.ops[1].code, OpCode::cm);
  ASSERT_EQ(list.ops[1].operands.size(), 6u);
  EXPECT_EQ(list.ops[1].operands[4].number, 10);
  // The source spelling is kept beside the decoded number, here "20" as written.
  EXPECT_EQ(list.ops[1].operands[5].text, "20");
  EXPECT_TRUE(list.tail.empty());
  EXPECT_EQ(list.problems, 0u);
}

TEST(ContentParser, CommentOpensNextOperatorText) {
  pdfc::ContentList list = parse_ops("% a comment\nBT");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.ops[0].text, "% a comment\nBT");
  EXPECT_EQ(list.ops[0].code, OpCode::BT);
  // A comment right after an operator is not attached to it.
  list = parse_ops("Q % c\nq");
  ASSERT_EQ(list.ops.size(), 2u);
  EXPECT_EQ(list.ops[0].text, "Q ");
  EXPECT_EQ(list.ops[1].text, "% c\nq");
}

TEST(ContentParser, TrailingOperandsGoToTail) {
  pdfc::ContentList list = parse_ops("1 2");
  EXPECT_TRUE(list.ops.empty());
  EXPECT_EQ(list.tail, "1 2");
  list = parse_ops("q\n3 4 ");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.ops[0].text, "q\n");
  EXPECT_EQ(list.tail, "3 4 ");
}

TEST(ContentParser, EveryKeywordOfTheTableHasItsCode) {
  for (int i = 0; i < pdfc::kOpCodeCount; ++i) {
    const OpCode code = static_cast<OpCode>(i);
    const std::string kw = pdfc::op_keyword(code);
    ASSERT_FALSE(kw.empty()) << i;
    EXPECT_EQ(pdfc::op_code(kw), code) << kw;
    if (code == OpCode::ID) continue;  // needs image data; covered below
    // The operand in front shows that the keyword is recognised after a value and takes it. The
    // operators are tried alone and out of context, so ET needs no BT before it to get its code.
    pdfc::ContentList list = parse_ops("1 " + kw + " ");
    ASSERT_EQ(list.ops.size(), 1u) << kw;
    EXPECT_EQ(list.ops[0].code, code) << kw;
    EXPECT_EQ(list.ops[0].operands.size(), 1u) << kw;
  }
  // Near misses: case, length, a NUL inside, prefixes and extensions of real keywords.
  for (const std::string_view miss : {std::string_view("bt"), std::string_view("Tj2"), std::string_view(""),
                                      std::string_view("S\0", 2), std::string_view("\0S", 2), std::string_view("sc\0", 3),
                                      std::string_view("BD"), std::string_view("scnx"), std::string_view("T"),
                                      std::string_view("EMCEMC"), std::string_view("*")})
    EXPECT_EQ(pdfc::op_code(miss), OpCode::Unknown) << miss.size();
  // An unknown code has an empty keyword, not a null pointer, so the result can be put in a
  // std::string unchecked.
  EXPECT_STREQ(pdfc::op_keyword(OpCode::Unknown), "");
  // Spot-check the fixed numbering.
  EXPECT_EQ(static_cast<int>(OpCode::n), 16);
  EXPECT_EQ(static_cast<int>(OpCode::W_star), 18);
  EXPECT_EQ(static_cast<int>(OpCode::gs), 29);
  EXPECT_EQ(static_cast<int>(OpCode::dquote), 58);
  EXPECT_EQ(static_cast<int>(OpCode::ID), 61);
  EXPECT_EQ(static_cast<int>(OpCode::EX), 72);
  EXPECT_STREQ(pdfc::op_keyword(OpCode::quote), "'");
  EXPECT_STREQ(pdfc::op_keyword(OpCode::dquote), "\"");
}

TEST(ContentParser, UnknownKeywordCarriesOperands) {
  pdfc::ContentList list = parse_ops("/A 1 frobnicate");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.ops[0].code, OpCode::Unknown);
  ASSERT_EQ(list.ops[0].operands.size(), 2u);
  EXPECT_EQ(list.ops[0].operands[0].value, "/A");
  // An operator outside the table is not damage: it keeps its operands and leaves the problem
  // count at 0.
  EXPECT_EQ(list.problems, 0u);
}

// Numbers read exactly as std::from_chars reads them (the parser takes a shorter road for short
// ones): random decimals of every length, signs, leading and trailing zeros.
TEST(ContentParser, NumbersReadAsFromCharsReadsThem) {
  // The fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> samples = {"0", "-0", "-0.0", ".5", "-.5", "5.", "007", "0.000001", "1234567890123456",
                                      "0.1", "3.14159265358979", "-2.00000000000000000000001", "99999999999999.9"};
  const char digits[] = "0123456789";
  for (int i = 0; i < 4000; ++i) {
    std::string t = rng() % 3 == 0 ? "-" : "";
    // Up to 11 digits before the point and 25 after it, which goes well past what a double can
    // hold exactly.
    const int whole = int(rng() % 12), frac = int(rng() % 26);
    for (int k = 0; k < whole; ++k) t += digits[rng() % 10];
    // With no whole digits the sample still needs a point and at least one digit, or it would be
    // empty or a bare sign: whole 0 and frac 0 give, for example, ".7".
    if (frac > 0 || whole == 0) {
      t += '.';
      for (int k = 0; k < std::max(frac, 1); ++k) t += digits[rng() % 10];
    }
    samples.push_back(t);
  }
  std::string content;
  for (const std::string& t : samples) content += t + " ";
  // All the samples become operands of one unknown operator, so operand i must match sample i; the
  // size check below guards that pairing.
  const pdfc::ContentList list = parse_ops(content + "xx");
  ASSERT_EQ(list.ops.size(), 1u);
  ASSERT_EQ(list.ops[0].operands.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    double want = 0;
    // No sample starts with a plus sign, because std::from_chars does not accept one.
    std::from_chars(samples[i].data(), samples[i].data() + samples[i].size(), want, std::chars_format::fixed);
    const double got = list.ops[0].operands[i].number;
    // Comparing bytes is stricter than ==: it tells -0 from 0 and allows no rounding difference in
    // the last bit.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << samples[i];
  }
}

TEST(ContentParser, OperandKinds) {
  pdfc::ContentList list = parse_ops("-3 .5 +7 4. /Na#6De (lit) <4142> true false null xx");
  ASSERT_EQ(list.ops.size(), 1u);
  // The operands carry two forms: text is the source as written, value is the decoded content. The
  // name /Na#6De decodes to /Name because hex 6D is "m", and <4142> decodes to "AB".
  const auto& o = list.ops[0].operands;
  ASSERT_EQ(o.size(), 10u);
  EXPECT_EQ(o[0].kind, OperandKind::Number);
  EXPECT_EQ(o[0].number, -3);
  EXPECT_EQ(o[1].number, 0.5);
  EXPECT_EQ(o[2].number, 7);
  EXPECT_EQ(o[2].text, "+7");
  EXPECT_EQ(o[3].number, 4);
  EXPECT_EQ(o[4].kind, OperandKind::Name);
  EXPECT_EQ(o[4].text, "/Na#6De");
  EXPECT_EQ(o[4].value, "/Name");
  EXPECT_EQ(o[5].kind, OperandKind::String);
  EXPECT_EQ(o[5].value, "lit");
  EXPECT_EQ(o[6].kind, OperandKind::String);
  EXPECT_EQ(o[6].text, "<4142>");
  EXPECT_EQ(o[6].value, "AB");
  EXPECT_EQ(o[7].kind, OperandKind::Bool);
  EXPECT_TRUE(o[7].flag);
  EXPECT_FALSE(o[8].flag);
  EXPECT_EQ(o[9].kind, OperandKind::Null);
  EXPECT_EQ(o[9].text, "null");
}

TEST(ContentParser, LiteralStringEscapesAndNestedParens) {
  const std::string s = "(a\\(b\\) (nested (deep)) \\n\\101\\\nz) Tj";
  pdfc::ContentList list = parse_ops(s);
  ASSERT_EQ(list.ops.size(), 1u);
  ASSERT_EQ(list.ops[0].operands.size(), 1u);
  const auto& str = list.ops[0].operands[0];
  EXPECT_EQ(str.kind, OperandKind::String);
  // Escaped parentheses lose their backslash and balanced ones need none. Octal \101 is 65, the
  // letter A, and a backslash before a line end removes both, so z follows A directly.
  EXPECT_EQ(str.value, "a(b) (nested (deep)) \nAz");
  EXPECT_EQ(str.text, "(a\\(b\\) (nested (deep)) \\n\\101\\\nz)");
  EXPECT_EQ(pdfc::concat_streams(list), s);
}

TEST(ContentParser, HexStringWithSpacesAndOddDigits) {
  pdfc::ContentList list = parse_ops("<48 65 6C 6C 6> Tj");
  ASSERT_EQ(list.ops.size(), 1u);
  // A missing last digit counts as 0, so the final 6 reads as hex 60, the backquote. This is valid
  // PDF and adds no problem.
  EXPECT_EQ(list.ops[0].operands[0].value, std::string("Hell`"));
  EXPECT_EQ(list.problems, 0u);
}

TEST(ContentParser, UnclosedArrayBeforeKeyword) {
  pdfc::ContentList list = parse_ops("[1 2 Tj");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.problems, 1u);
  // The array that never closes is dissolved and its elements become operands of Tj themselves, at
  // the cost of one problem.
  ASSERT_EQ(list.ops[0].operands.size(), 2u);
  EXPECT_EQ(list.ops[0].operands[0].number, 1);
  EXPECT_EQ(list.ops[0].operands[1].number, 2);
}

TEST(ContentParser, StrayCloserIsIgnored) {
  pdfc::ContentList list = parse_ops("] Q");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.problems, 1u);
  EXPECT_TRUE(list.ops[0].operands.empty());
  // The stray bracket yields no operand but stays in the operator's text, which keeps the round
  // trip exact.
  EXPECT_EQ(list.ops[0].text, "] Q");
}

TEST(ContentParser, MismatchedCloserStillCloses) {
  pdfc::ContentList list = parse_ops("[1 2>> Tj");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.problems, 1u);
  ASSERT_EQ(list.ops[0].operands.size(), 1u);
  // The opening bracket decides the kind: closed by >>, this is still an array.
  EXPECT_EQ(list.ops[0].operands[0].kind, OperandKind::Array);
  EXPECT_EQ(list.ops[0].operands[0].text, "[1 2>>");
  EXPECT_EQ(list.ops[0].operands[0].children.size(), 2u);
}

TEST(ContentParser, DictionaryWithNestedArray) {
  pdfc::ContentList list = parse_ops("/Span <</K [3 (x\\)y)]>> BDC");
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.ops[0].code, OpCode::BDC);
  ASSERT_EQ(list.ops[0].operands.size(), 2u);
  const auto& d = list.ops[0].operands[1];
  EXPECT_EQ(d.kind, OperandKind::Dict);
  EXPECT_EQ(d.text, "<</K [3 (x\\)y)]>>");
  // A dictionary's children are a flat list of key, value, key, value, so one entry gives two
  // children.
  ASSERT_EQ(d.children.size(), 2u);
  EXPECT_EQ(d.children[0].value, "/K");
  ASSERT_EQ(d.children[1].kind, OperandKind::Array);
  ASSERT_EQ(d.children[1].children.size(), 2u);
  EXPECT_EQ(d.children[1].children[1].kind, OperandKind::String);
  EXPECT_EQ(d.children[1].children[1].value, "x)y");
  EXPECT_EQ(list.problems, 0u);
}

TEST(ContentParser, InlineImageWithBinaryData) {
  std::string data = "BI /W 2 /H 1 /BPC 8 /CS /G ID ";
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  data += std::string("\x00\xff", 2);
  data += "\nEI Q";
  pdfc::ContentList list = parse_ops(data);
  ASSERT_EQ(list.ops.size(), 4u);
  EXPECT_EQ(list.ops[0].code, OpCode::BI);
  EXPECT_EQ(list.ops[1].code, OpCode::ID);
  // An inline image is three operators. The dictionary's four pairs are the eight operands of ID,
  // not of BI, and the raw samples stay in the text of ID.
  EXPECT_EQ(list.ops[1].operands.size(), 8u);
  EXPECT_NE(list.ops[1].text.find(std::string("\x00\xff", 2)), std::string::npos);
  EXPECT_EQ(list.ops[2].code, OpCode::EI);
  EXPECT_EQ(list.ops[3].code, OpCode::Q);
  EXPECT_EQ(list.problems, 0u);
  EXPECT_EQ(pdfc::concat_streams(list), data);
}

TEST(ContentParser, InlineImageDataLooksLikeOperators) {
  // "EI" inside the data not followed by whitespace must not end the image.
  std::string data = "BI /W 4 /H 1 /BPC 8 /CS /G ID aEIb\nEI\n";
  pdfc::ContentList list = parse_ops(data);
  ASSERT_EQ(list.ops.size(), 3u);
  EXPECT_EQ(list.ops[2].code, OpCode::EI);
  EXPECT_EQ(pdfc::concat_streams(list), data);
}

// Data whose length the dictionary gives (/L, or the size of unfiltered samples) runs to that
// length when "EI" stands after it, so bytes inside reading "EI" and operators do not end the
// image; without a known length, or when no "EI" follows it, the end is searched for as before.
TEST(ContentParser, InlineImageOfKnownLengthEndsAfterItsSamples) {
  const std::string trick = " EI 0 0 m Q q ";  // 14 bytes
  const struct {
    std::string head;
    std::string samples;
    bool whole;  // the samples reach the ID operator whole
  } kCases[] = {
      {"/W 14 /H 1 /CS /G /BPC 8", trick, true},
      {"/Width 7 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", trick, true},
      {"/W 1 /W 14 /H 1 /CS /G /BPC 8", trick, true},  // the later key wins
      {"/W 112 /H 1 /IM true", trick, true},           // stencil: 1 bit, 14 bytes
      {"/W 2 /H 1 /CS [/I /RGB 255 <00>] /BPC 4 /W 28", trick, true},
      {"/W 14 /H 1 /CS /G /BPC 8 /F /AHx", trick, false},  // filtered: length unknown
      {"/W 14 /H 1 /CS /G /BPC 8 /F /AHx /L 14", trick, true},  // unless given
      {"/W 1 /H 1 /CS /CS0 /BPC 8 /Length 14", trick, true},
      {"/W 14 /H 1 /CS /G /BPC 8 /L 9", trick, false},          // no EI after 9 bytes
      {"/W 14 /H 1 /CS /G /BPC 8 /L 1000", trick, false},       // beyond the content
      {"/W 14 /H 1 /CS /CS0 /BPC 8", trick, false},        // colour space by resource name
      {"/W 10 /H 1 /CS /G /BPC 8", trick, false},          // no EI after 10 bytes
      {"/W 1000000 /H 1000000 /CS /RGB /BPC 16", trick, false},
  };
  for (const auto& c : kCases) {
    const std::string data = "q BI " + c.head + " ID " + c.samples + "\nEI Q";
    pdfc::ContentList list = parse_ops(data);
    EXPECT_EQ(pdfc::concat_streams(list), data) << c.head;
    std::size_t id = 0;
    while (id < list.ops.size() && list.ops[id].code != OpCode::ID) ++id;
    ASSERT_LT(id, list.ops.size()) << c.head;
    // The ID text must end exactly with the samples, so the line feed before the closing EI may
    // not be part of it.
    const bool whole = list.ops[id].text.size() >= c.samples.size() &&
                       list.ops[id].text.compare(list.ops[id].text.size() - c.samples.size(), c.samples.size(), c.samples) == 0;
    EXPECT_EQ(whole, c.whole) << c.head;
    if (c.whole) {
      // ID, EI and Q are all that may follow: one more operator would mean that sample bytes were
      // read as content.
      ASSERT_EQ(list.ops.size(), id + 3) << c.head;
      EXPECT_EQ(list.ops[id + 1].code, OpCode::EI) << c.head;
      EXPECT_EQ(list.ops[id + 2].code, OpCode::Q) << c.head;
    }
  }
}

TEST(ContentParser, InlineImageWithoutEndMarker) {
  std::string data = "BI /W 1 /H 1 ID \x01\x02\x03";
  pdfc::ContentList list = parse_ops(data);
  EXPECT_EQ(pdfc::concat_streams(list), data);
  ASSERT_GE(list.ops.size(), 2u);
  EXPECT_EQ(list.ops[1].code, OpCode::ID);
  // ID at the very end of the input.
  expect_lossless("BI ID");
  expect_lossless("BI /W 1 ID");
}

TEST(ContentParser, LoneSignOrPointIsZero) {
  const std::string text = "[(e)-4(x)-(t) + (e).(n)]TJ";
  pdfc::ContentList list = parse_ops(text);
  ASSERT_EQ(list.ops.size(), 1u);
  EXPECT_EQ(list.ops[0].code, OpCode::TJ);
  ASSERT_EQ(list.ops[0].operands.size(), 1u);
  const auto& a = list.ops[0].operands[0].children;
  // Five strings with four numbers between them. A lone sign or point must keep its place as a
  // number 0; dropping it would shift the elements after it.
  ASSERT_EQ(a.size(), 9u);
  const char* numbers[] = {"-4", "-", "+", "."};
  // Numbers stand at the odd indexes and strings at the even ones: i = 3 checks "." at 7 and (n)
  // at 8.
  for (int i = 0; i < 4; ++i) {
    const auto& n = a[static_cast<std::size_t>(2 * i + 1)];
    EXPECT_EQ(n.kind, OperandKind::Number) << numbers[i];
    EXPECT_EQ(n.text, numbers[i]);
    EXPECT_EQ(n.number, i == 0 ? -4 : 0);
    EXPECT_EQ(a[static_cast<std::size_t>(2 * i + 2)].kind, OperandKind::String);
  }
  EXPECT_EQ(list.problems, 0u);
  EXPECT_EQ(pdfc::concat_streams(list), text);
}

TEST(ContentParser, BracesAndBadTokensAreProblems) {
  pdfc::ContentList list = parse_ops("{ 1 } ) > q");
  // A lower bound, so that the exact count per bad token stays open; what matters is that the q
  // after them is still found.
  EXPECT_GE(list.problems, 3u);
  ASSERT_FALSE(list.ops.empty());
  EXPECT_EQ(list.ops.back().code, OpCode::q);
  EXPECT_EQ(pdfc::concat_streams(list), "{ 1 } ) > q");
}

TEST(ContentParser, DeepNestingIsBoundedAndLossless) {
  // Far more levels than the parser keeps. Code that called itself once per bracket could run out
  // of stack at this depth.
  const size_t depth = 200000;
  std::string s(depth, '[');
  s += "1";
  s += std::string(depth, ']');
  s += " TJ q";
  pdfc::ContentList list = parse_ops(s);
  EXPECT_EQ(pdfc::concat_streams(list), s);
  ASSERT_EQ(list.ops.size(), 2u);
  EXPECT_EQ(list.ops[0].code, OpCode::TJ);
  EXPECT_GT(list.problems, 0u);
  ASSERT_EQ(list.ops[0].operands.size(), 1u);
  // The kept tree is no deeper than the budget.
  const pdfc::Operand* o = &list.ops[0].operands[0];
  // The outermost array counts as level 1, and the walk follows first children down to a value
  // that has none.
  size_t levels = 1;
  while (!o->children.empty()) {
    o = &o->children[0];
    ++levels;
  }
  EXPECT_LE(levels, pdfc::kMaxOperandDepth);
  // Unclosed deep nesting, then more content.
  std::string t(depth, '<');
  t += " Q";
  list = parse_ops(t);
  EXPECT_EQ(pdfc::concat_streams(list), t);
  // Openers and closers of different kinds, both far over the budget; only the round trip is
  // required here.
  std::string u = std::string(depth, '[') + std::string(depth, '>') + "q";
  list = parse_ops(u);
  EXPECT_EQ(pdfc::concat_streams(list), u);
}

TEST(ContentParser, NestingWithinBudgetKeepsTree) {
  std::string s;
  for (size_t i = 0; i < pdfc::kMaxOperandDepth; ++i) s += "[";
  s += "7";
  for (size_t i = 0; i < pdfc::kMaxOperandDepth; ++i) s += "]";
  s += " TJ";
  pdfc::ContentList list = parse_ops(s);
  // Exactly the allowed number of arrays is no problem, and the number inside the innermost one is
  // not counted as a further level.
  EXPECT_EQ(list.problems, 0u);
  const pdfc::Operand* o = &list.ops.at(0).operands.at(0);
  while (!o->children.empty()) o = &o->children[0];
  EXPECT_EQ(o->kind, OperandKind::Number);
  EXPECT_EQ(o->number, 7);
}

TEST(ContentParser, GarbageIsLossless) {
  const std::vector<std::string> cases = {
      "(unterminated string q Q",
      "<abz> Tj",
      "<<<<>>>> q",
      "/ / /# /#zz Tf",
      "1.2.3 --4 -.- cm",
      "\\ \x01 \x7f q",
      std::string("\x00\x00q\x00", 4),
      "%comment without newline",
      "q\r\nQ\r\n",
      "BT ET ET ET ) ] >> } {",
      "EI EI ID",
      "(\\",
      "<",
      "<<",
      ">",
      "/",
  };
  // No operator list is expected for these inputs, which break off inside a string, name, comment,
  // dictionary or image.
  for (const auto& c : cases) expect_lossless(c);
}

TEST(ContentParser, RandomBytesAreLossless) {
  std::mt19937 rng(12345);
  const std::string alphabet = "()<>[]{}/%\\ \n\r\t0123456789.+-qQBTEIDcmTjfW*#abcxyz\x00\xff";
  for (int round = 0; round < 300; ++round) {
    std::string s;
    const size_t len = rng() % 400;
    for (size_t i = 0; i < len; ++i) {
      // About one byte in eight is fully random. The rest come from delimiters, digits and keyword
      // letters, so that strings, dictionaries and inline images form often enough to be tested.
      if (rng() % 8 == 0)
        s += static_cast<char>(rng() & 0xff);
      else
        s += alphabet[rng() % alphabet.size()];
    }
    pdfc::ContentList list = parse_ops(s);
    ASSERT_EQ(pdfc::concat_streams(list), s) << "round " << round;
  }
}

TEST(ContentParser, ManyOperandsWithoutOperator) {
  std::string s;
  for (int i = 0; i < 100000; ++i) s += "0 ";
  pdfc::ContentList list = parse_ops(s);
  EXPECT_TRUE(list.ops.empty());
  // With no operator to own them, all the operands stay in the tail, trailing space included.
  EXPECT_EQ(list.tail, s);
}

TEST(ContentParser, OperatorAndValueBudgetsLeaveTheRestInTheTail) {
  std::string s;
  for (int i = 0; i < 50; ++i) s += "0 0 m\n";
  // The first limit counts operators, the second operand values. One line is 6 bytes, so the tail
  // is 300 - 60 + 1 = 241 bytes.
  pdfc::ContentList list = pdfc::parse_content(s.data(), s.size(), pdfc::ParseLimits{10, 1000});
  EXPECT_EQ(list.ops.size(), 10u);
  EXPECT_EQ(list.problems, 1u);
  EXPECT_EQ(list.tail.size(), s.size() - 10 * 6 + 1);  // from the line feed after the tenth operator
  EXPECT_EQ(pdfc::concat_streams(list), s);
  list = pdfc::parse_content(s.data(), s.size(), pdfc::ParseLimits{1000, 7});
  // At two values per operator, three operators use 6 of the 7 allowed; the fourth would need 8
  // and stays in the tail.
  EXPECT_EQ(list.ops.size(), 3u);
  EXPECT_EQ(pdfc::concat_streams(list), s);
  // Exactly at the budget with nothing left over is not a problem.
  list = pdfc::parse_content("q Q", 3, pdfc::ParseLimits{2, 10});
  EXPECT_EQ(list.ops.size(), 2u);
  EXPECT_EQ(list.problems, 0u);
}

TEST(ContentParser, ApproxBytesGrowsWithContent) {
  pdfc::ContentList empty;
  EXPECT_EQ(empty.approx_bytes(), 136u);
  pdfc::ContentList list = parse_ops("[1 2] TJ");
  // The bound is 136 + 64 + 336 = 536 bytes. The three values are the array and its two numbers,
  // so nested operands have to be counted too.
  EXPECT_GT(list.approx_bytes(), 136u + 64u + 112u * 3u);
}

}  // namespace
