// Type 1 charstrings interpreted into Type 2 operators, and Type 2 encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/text/type1_charstring.h"
#include "type1_builder.h"

namespace {

using namespace t1test;
using pdfp::T2Op;
using Ops = std::vector<T2Op>;

// Keeps the builder beside the result, so a test can look at the ops, the width, the stack and the
// flags after interpretation has ended, also when it failed.
struct Run {
  bool ok;
  pdfp::Type1GlyphBuilder b;
};

// Starts at nesting depth 0, the level of the glyph's own charstring; subroutine calls count up
// from there. Each call gets a fresh builder, so no stack, flex state or width carries over
// between two runs in one test.
Run interpret(const std::string& cs, const std::vector<std::string>& subrs = {}) {
  Run r;
  r.ok = r.b.interpret(cs, subrs, 0);
  return r;
}

TEST(Type1Charstring, SimpleGlyph) {
  auto r = interpret(charstring({N(0), N(100), kHsbw, N(10), N(20), kRmoveto, N(30), N(0), kRlineto, kClosepath, kEndchar}));
  ASSERT_TRUE(r.ok);
  // A T2Op lists the operator byte, the byte after an escape (0 if there is none) and the
  // operands. The hsbw turns into an hmoveto (22) by the side bearing, even when that is 0, while
  // closepath adds nothing because Type 2 closes subpaths implicitly.
  EXPECT_EQ(r.b.ops, (Ops{{22, 0, {0}}, {21, 0, {10, 20}}, {5, 0, {30, 0}}, {14, 0, {}}}));
  EXPECT_EQ(r.b.width, 100);
  EXPECT_EQ(r.b.side_bearing, 0);
}

TEST(Type1Charstring, OperatorTable) {
  // Each operator with its operands, after sbw (which emits rmoveto sbx sby).
  auto r = interpret(charstring({N(5), N(6), N(500), N(0), kSbw, N(1), N(2), kHstem, N(3), N(4), kVstem, N(7), kVmoveto,
                                 N(8), kHlineto, N(9), kVlineto, N(1), N(2), N(3), N(4), N(5), N(6), kRrcurveto, N(1),
                                 N(2), N(3), N(4), kVhcurveto, N(4), N(3), N(2), N(1), kHvcurveto, N(11), kHmoveto,
                                 kDotsection, N(1), N(2), kSetcurrentpoint, kEndchar, N(2), kVlineto}));
  ASSERT_TRUE(r.ok);
  // hstem, vstem, dotsection and setcurrentpoint read their operands but leave no op behind, so
  // the list goes from the sbw moveto straight to vmoveto.
  EXPECT_EQ(r.b.ops, (Ops{{21, 0, {5, 6}},
                         {4, 0, {7}},
                         {6, 0, {8}},
                         {7, 0, {9}},
                         {8, 0, {1, 2, 3, 4, 5, 6}},
                         {30, 0, {1, 2, 3, 4}},
                         {31, 0, {4, 3, 2, 1}},
                         {22, 0, {11}},
                         {14, 0, {}},
                         {7, 0, {2}}}));  // bytes after endchar are still read
  EXPECT_EQ(r.b.width, 500);
  EXPECT_EQ(r.b.side_bearing, 5);
}

TEST(Type1Charstring, NoHsbwMeansZeroWidth) {
  auto r = interpret(charstring({N(1), N(2), kRlineto}));
  ASSERT_TRUE(r.ok);
  // Without hsbw or sbw no leading moveto is made up either: the line is the only op.
  EXPECT_EQ(r.b.width, 0);
  EXPECT_EQ(r.b.ops, (Ops{{5, 0, {1, 2}}}));
}

TEST(Type1Charstring, SurplusOperandsAreDropped) {
  auto r = interpret(charstring({N(9), N(9), N(1), N(2), kRlineto, N(3), kHlineto}));
  ASSERT_TRUE(r.ok);
  // Operands are taken from the top of the stack: of 9 9 1 2, rlineto gets 1 2, and the two nines
  // do not turn up in a later op.
  EXPECT_EQ(r.b.ops, (Ops{{5, 0, {1, 2}}, {6, 0, {3}}}));
}

TEST(Type1Charstring, StackLimit) {
  std::string ok96, bad97;
  // Charstrings here are plain bytes, so pieces can be joined. The 96 numbers have no operator
  // after them, which shows that values left on the stack and a missing endchar are no errors; the
  // 97th push is what fails.
  for (int i = 0; i < 96; ++i) ok96 += charstring({N(1)});
  bad97 = ok96 + charstring({N(1)});
  EXPECT_TRUE(interpret(ok96).ok);
  EXPECT_FALSE(interpret(bad97).ok);
}

TEST(Type1Charstring, Failures) {
  struct Case {
    const char* what;
    std::string cs;
  } cases[] = {
      {"unknown operator 2", charstring({Op(2)})},
      {"unknown operator 0", charstring({Op(0)})},
      {"unknown escape", charstring({Esc(3)})},
      {"escape cut off", std::string(1, '\x0c')},
      {"number cut off", std::string(1, '\xf8')},
      {"long number cut off", std::string("\xff\x00\x01", 3)},
      {"too few operands", charstring({N(1), kRlineto})},
      {"division by zero", charstring({N(1), N(0), kDiv})},
      {"subr out of range", charstring({N(3), kCallsubr})},
      {"negative subr", charstring({N(-1), kCallsubr})},
      {"flex end with too few values", charstring({N(1), N(2), N(3), N(0), kCallothersubr})},
      {"hsbw without operands", charstring({N(1), kHsbw})},
  };
  // Three empty subroutines are passed, so number 3 is the first index past the end. An empty
  // subroutine is itself valid, which leaves the bad index as the reason for the failure.
  for (const auto& c : cases) EXPECT_FALSE(interpret(c.cs, {"", "", ""}).ok) << c.what;
}

// Operator 15, obsolete and undocumented, appears in old Linotype programs: it takes its
// operands and draws nothing, as FreeType's Type 1 reader takes it.
TEST(Type1Charstring, ObsoleteOperator15DrawsNothing) {
  auto r = interpret(charstring({N(0), N(278), kHsbw, N(0), N(0), Op(15), N(10), kHlineto, kEndchar}));
  ASSERT_TRUE(r.ok);
  // The hlineto gets its 10 and no trace of the two zeros is left in the ops.
  EXPECT_EQ(r.b.ops, (Ops{{22, 0, {0}}, {6, 0, {10}}, {14, 0, {}}}));
  EXPECT_EQ(r.b.width, 278);
}

TEST(Type1Charstring, DivAndFractionalOperands) {
  auto r = interpret(charstring({N(7), N(2), kDiv, kHlineto}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.b.ops, (Ops{{6, 0, {3.5}}}));
  // Fractions are written as 255 and a 16.16 number: 3.5 * 65536 is 0x00038000, hence the bytes 0,
  // 3, 128, 0, followed by operator 6.
  EXPECT_EQ(pdfp::encode_type2(r.b.ops), (std::vector<std::uint8_t>{255, 0, 3, 128, 0, 6}));
}

TEST(Type1Charstring, Type2NumberForms) {
  const Ops ops{{5, 0, {0, 107}}, {5, 0, {108, -1131}}, {5, 0, {1132, -32768}}, {6, 0, {40000}}, {0, 35, {-0.5}}};
  // The pairs sit on the edges of the number forms: 107 is the last one-byte value (246), 108 to
  // 1131 in size take two bytes, and 1132 to the 16-bit limit take 28 and two bytes. 40000 does
  // not fit in 16.16, so it is clamped to 32767 (0x7FFF0000). An op whose first field is 0 is
  // written as 12 and its second field.
  EXPECT_EQ(pdfp::encode_type2(ops),
            (std::vector<std::uint8_t>{139, 246, 5, 247, 0, 254, 255, 5, 28, 0x04, 0x6C, 28, 0x80, 0x00, 5,
                                       255, 0x7F, 0xFF, 0, 0, 6, 255, 0xFF, 0xFF, 0x80, 0x00, 12, 35}));
}

TEST(Type1Charstring, SubroutinesAndDepth) {
  // Number 1 is empty: running off the end without a return counts as a normal return. Numbers 2
  // and 3 call themselves, once with a return after the call and once without.
  const std::vector<std::string> subrs{charstring({N(10), kHlineto, kReturn}), charstring({}),
                                       charstring({N(2), kCallsubr, kReturn}), charstring({N(3), kCallsubr})};
  auto r = interpret(charstring({N(0), kCallsubr, N(1), kCallsubr, N(5), kVlineto}), subrs);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.b.ops, (Ops{{6, 0, {10}}, {7, 0, {5}}}));
  // A subroutine calling itself fails once the depth passes 10.
  EXPECT_FALSE(interpret(charstring({N(2), kCallsubr}), subrs).ok);
  EXPECT_FALSE(interpret(charstring({N(3), kCallsubr}), subrs).ok);
  // Subroutines nest ten deep below the charstring, not eleven.
  std::vector<std::string> chain;
  // Subroutine i calls i + 1, so numbers 0 to 8 lead to number 9, which draws the line. That makes
  // ten levels below the glyph.
  for (int i = 0; i < 9; ++i) chain.push_back(charstring({N(i + 1), kCallsubr, kReturn}));
  chain.push_back(charstring({N(4), kHlineto, kReturn}));
  EXPECT_TRUE(interpret(charstring({N(0), kCallsubr}), chain).ok);
  chain.back() = charstring({N(11), kCallsubr, kReturn});
  chain.push_back(charstring({N(4), kHlineto, kReturn}));
  EXPECT_FALSE(interpret(charstring({N(0), kCallsubr}), chain).ok);
}

TEST(Type1Charstring, ExponentialSubroutinesHitTheWorkBudget) {
  // Each subroutine calls the next one twice: 2^9 calls of the deepest body per glyph,
  // with a long body that takes the glyph over its budget.
  std::vector<std::string> subrs;
  // Ten subroutines, 0 to 9, stay within the allowed nesting, so it has to be the budget and not
  // the depth that stops this glyph.
  for (int i = 0; i < 9; ++i) subrs.push_back(charstring({N(i + 1), kCallsubr, N(i + 1), kCallsubr, kReturn}));
  std::string body;
  // 200 rounds of three numbers and an operator are 800 tokens; 512 runs of the body would read
  // 409600 of them. The surplus number in each round does no harm to hstem.
  for (int i = 0; i < 200; ++i) body += charstring({N(1), N(2), N(3), kHstem});
  subrs.push_back(body + charstring({kReturn}));
  pdfp::Type1GlyphBuilder b;
  EXPECT_FALSE(b.interpret(charstring({N(0), kCallsubr}), subrs, 0));
  // The flag tells a glyph that ran out of budget from one that is malformed, since interpret
  // returns false for both.
  EXPECT_TRUE(b.over_budget);
  // The step that crosses the limit may be counted, but work must stop there rather than unwind
  // through the remaining calls.
  EXPECT_LE(b.steps, pdft::limits::kMaxGlyphSteps + 1);
}

TEST(Type1Charstring, SeacRecordsItsParts) {
  auto r = interpret(charstring({N(20), N(600), kHsbw, N(5), N(100), N(200), N(65), N(194), kSeac, N(7), kHlineto}));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.b.is_seac);
  // The accent is placed from the side bearing of the glyph, less the accent's own (the first seac
  // operand), plus the given offset: 20 - 5 + 100 = 115.
  EXPECT_EQ(r.b.accent_dx, 20 - 5 + 100);
  EXPECT_EQ(r.b.accent_dy, 200);
  EXPECT_EQ(r.b.base_code, 65);
  EXPECT_EQ(r.b.accent_code, 194);
  // seac ends the charstring: the hlineto after it is not read.
  EXPECT_EQ(r.b.ops, (Ops{{22, 0, {20}}, {14, 0, {}}}));
  // Inside a subroutine it ends that subroutine only.
  const std::vector<std::string> subrs{charstring({N(0), N(0), N(0), N(65), N(194), kSeac, N(1), kHlineto})};
  auto s = interpret(charstring({N(0), kCallsubr, N(9), kVlineto}), subrs);
  ASSERT_TRUE(s.ok);
  // The endchar (14) that seac emits stands in the middle of the ops here, because the caller
  // reads on and adds its vlineto. Code that uses the ops cannot take 14 to be the last one.
  EXPECT_EQ(s.b.ops, (Ops{{14, 0, {}}, {7, 0, {9}}}));
}

TEST(Type1Charstring, FlexBecomesTheType2FlexOperator) {
  // The standard flex sequence: start, reference point and six points, end.
  std::initializer_list<Item> flex = {
      N(0),  N(500), kHsbw,   N(100), N(0),  kRmoveto,                     // current point (100, 0)
      N(0),  N(1),   kCallothersubr,                                        // start
      N(10), N(20),  kRmoveto, N(0), N(2),  kCallothersubr,                 // reference point
      N(1),  N(2),   kRmoveto, N(0), N(2),  kCallothersubr,                 // points 1-6
      N(3),  kHmoveto, N(0),  N(2),  kCallothersubr,
      N(5),  N(6),   kRmoveto, N(0), N(2),  kCallothersubr,
      N(7),  kVmoveto, N(0),  N(2),  kCallothersubr,
      N(9),  N(10),  kRmoveto, N(0), N(2),  kCallothersubr,
      N(11), N(12),  kRmoveto, N(0), N(2),  kCallothersubr,
      N(50), N(140), N(50),  N(3),  N(0),  kCallothersubr,                 // depth, end point, end
      kPop,  kPop,   kSetcurrentpoint, N(5), kHlineto, kEndchar};
  auto r = interpret(charstring(flex));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.b.ops.size(), 5u);
  // The moves inside flex are collected instead of emitted. The reference point move (10, 20) is
  // added to the first point (1, 2), which gives 11, 22. A single-axis move fills the other axis
  // with 0: hmoveto 3 is 3, 0 and vmoveto 7 is 0, 7. The last operand, 50, is the flex depth, and
  // the absolute end point is not among the operands.
  EXPECT_EQ(r.b.ops[2], (T2Op{0, 35, {11, 22, 3, 0, 5, 6, 0, 7, 9, 10, 11, 12, 50}}));
  EXPECT_EQ(r.b.ops[3], (T2Op{6, 0, {5}}));
  // The two pops bring back the end point and setcurrentpoint takes it off again. Values left here
  // would reach the operators that follow, and a flag left set would make later moves count as
  // flex points.
  EXPECT_TRUE(r.b.stack.empty());
  EXPECT_FALSE(r.b.in_flex);
}

TEST(Type1Charstring, HintReplacementLeavesNoHints) {
  // subr# 1 3 callothersubr pop callsubr: the hint subroutine runs and its hints vanish.
  const std::vector<std::string> subrs{charstring({kReturn}), charstring({kReturn}), charstring({kReturn}),
                                       charstring({kReturn}),
                                       charstring({N(10), N(20), kHstem, N(30), N(40), kVstem, kReturn})};
  auto r = interpret(charstring({N(0), N(500), kHsbw, N(4), N(1), N(3), kCallothersubr, kPop, kCallsubr, N(10),
                                 kHlineto, kEndchar}),
                     subrs);
  ASSERT_TRUE(r.ok);
  // Nothing of subroutine 4 reaches the ops: the line follows the side bearing move directly.
  EXPECT_EQ(r.b.ops, (Ops{{22, 0, {0}}, {6, 0, {10}}, {14, 0, {}}}));
}

TEST(Type1Charstring, EndPointAndMoveOffsets) {
  const Ops ops{{22, 0, {10}},         {21, 0, {1, 2}},      {4, 0, {3}},
                {8, 0, {1, 1, 1, 1, 1, 1}}, {30, 0, {1, 2, 3, 4}}, {31, 0, {1, 2, 3, 4}},
                {0, 35, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 50}}, {5, 0, {1}} /* too few: nothing */};
  auto [x, y] = pdfp::t2_end_point(ops);
  // The terms follow the ops in order. vhcurveto 1 2 3 4 starts vertical and ends horizontal, so x
  // gains 2 + 4 and y gains 1 + 3; hvcurveto is the reverse. Flex adds its six point pairs and
  // leaves out the depth of 50. The totals are x = 29 and y = 25.
  EXPECT_EQ(x, 10 + 1 + 3 + (2 + 4) + (1 + 2) + 6);
  EXPECT_EQ(y, 2 + 3 + 3 + (1 + 3) + (3 + 4) + 6);
  EXPECT_EQ((T2Op{22, 0, {7}}).moveto_offset(), (std::pair<double, double>{7, 0}));
  EXPECT_EQ((T2Op{4, 0, {7}}).moveto_offset(), (std::pair<double, double>{0, 7}));
  // An rmoveto with one operand gives no offset at all, not half of one.
  EXPECT_EQ((T2Op{21, 0, {7}}).moveto_offset(), (std::pair<double, double>{0, 0}));
  double dx = 1, dy = 1;
  pdft::ops_displacement(ops, dx, dy);
  // ops_displacement adds to the values passed in, so a start of 1 gives 30. Callers must set dx
  // and dy first.
  EXPECT_EQ(dx, x + 1);
}

}  // namespace
