/*
 * Pins the exact text that numbers, attributes and glyph-like outlines take in SVG output.
 * Doubles, floats and parsed content operands each have their own formatter, and they differ on
 * purpose-relevant points such as the sign of zero. The float formatter has a fast path that is
 * compared with the general one over a wide sweep.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pdf/model/content.h"
#include "projection/projector.h"
#include "projection/svg_text.h"
#include "projection/text_pass.h"

TEST(SvgText, NumbersAreShortestFixedText) {
  // Zero keeps its sign here, small values are written out without an exponent, and NaN and the
  // infinities become 0, since SVG has no number for them.
  const struct {
    double v;
    std::string text;
  } cases[] = {
      {0, "0"},          {-0.0, "-0"},      {0.1, "0.1"},       {2.5, "2.5"},    {100, "100"},
      {1e-7, "0.0000001"}, {-3.25, "-3.25"}, {1.0 / 3, "0.3333333333333333"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"}, {INFINITY, "0"}, {-INFINITY, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfp::format_svg_number(c.v), c.text) << c.v;
  // Past the small buffer: all the integer digits, still no exponent.
  const std::string big = pdfp::format_svg_number(1e300);
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
}

TEST(SvgText, EscapingAndAttributes) {
  std::string out;
  pdfp::append_attr(out, "data-x", "a&b<c>d\"e'f");
  // The leading space belongs to the output, so attributes can be appended one after another. The
  // apostrophe stays, as the value stands in double quotes.
  EXPECT_EQ(out, " data-x=\"a&amp;b&lt;c&gt;d&quot;e'f\"");
  EXPECT_EQ(pdfp::matrix_attr(svgscene::Mat3{1, 0, 0, -1, 0.5, 792}), "matrix(1 0 0 -1 0.5 792)");
}

TEST(SvgText, OperandNumbersKeepTheirTextWhenItReadsBackExactly) {
  const char* content = "0.50 007 .5 -3.25 +4 5. -.25 m";
  const pdfc::ContentList list = pdfc::parse_content(content);
  ASSERT_EQ(list.ops.size(), 1u);
  // A plus sign and a bare trailing point are dropped; leading and trailing zeros stay as written.
  const char* expected[] = {"0.50", "007", ".5", "-3.25", "4", "5", "-.25"};
  const auto& ops = list.ops[0].operands;
  ASSERT_EQ(ops.size(), 7u);
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind != pdfc::OperandKind::Number) continue;  // the tokenizer may not take every form
    std::string out;
    pdfp::append_operand_number(out, ops[i]);
    EXPECT_EQ(out, expected[i]) << ops[i].text;
  }
}

TEST(SvgText, ShortFloats) {
  const struct {
    float v;
    // Unlike format_svg_number, negative zero loses its sign.
    const char* text;
  } cases[] = {{0.1f, "0.1"}, {1, "1"}, {-0.0f, "0"}, {12.5f, "12.5"}, {123456.789f, "123456.79"},
               {INFINITY, "0"}, {-2.25f, "-2.25"}};
  for (const auto& c : cases) {
    std::string out;
    pdfp::append_short_float(out, c.v);
    EXPECT_EQ(out, c.text) << c.v;
  }
}

// The integer path must write what the standard conversions write: ladder steps, ties at nine
// decimals (to even), powers of two (narrower gap below), the ends of its range, then a sweep of
// bit patterns across every float and the neighbours of short decimals.
TEST(SvgText, ShortFloatsMatchTheGeneralPath) {
  // 0x1p-10 is 0.0009765625, a tie that goes down to the even 2, while 0x3p-10 is 0.0029296875 and
  // goes up to 8. A value that rounds to zero also drops its minus sign.
  const struct {
    float v;
    const char* text;
  } cases[] = {{0.01f, "0.01"},
               {0.001f, "0.001"},
               {0.00001f, "0.00001"},
               {1e-7f, "0.0000001"},
               {-1e-7f, "-0.0000001"},
               {0x1p-10f, "0.000976562"},
               {0x3p-10f, "0.002929688"},
               {0x1p-20f, "0.000000954"},
               {1e-10f, "0"},
               {-1e-10f, "0"},
               {1048575.9375f, "1048575.94"},
               {0x1p20f, "1048576"},
               {2.0f / 3, "0.666666687"},
               {100.125f, "100.125"},
               {-7.0f, "-7"},
               {1e30f, "1000000015047466219876688855040"}};
  for (const auto& c : cases) {
    std::string fast, general;
    pdfp::append_short_float(fast, c.v);
    pdfp::append_short_float_general(general, c.v);
    EXPECT_EQ(fast, c.text) << c.v;
    EXPECT_EQ(general, c.text) << c.v;
  }
  std::vector<float> sweep;
  // The counter has 64 bits because a 32-bit one would wrap before reaching the bound. The step
  // gives about a million patterns, NaNs included.
  for (uint64_t bits = 0; bits < 0x100000000u; bits += 4093)
    sweep.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  for (int i = -20000; i <= 20000; ++i) {
    const float v = static_cast<float>(i) / 1000;
    sweep.insert(sweep.end(), {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY)});
  }
  int mismatches = 0;
  for (float v : sweep) {
    std::string fast, general;
    pdfp::append_short_float(fast, v);
    pdfp::append_short_float_general(general, v);
    // Every mismatch is counted, but only the first five are printed.
    if (fast != general && ++mismatches <= 5)
      ADD_FAILURE() << std::hexfloat << v << ": " << fast << " vs " << general;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SvgText, OutlineDataRaisesQuadraticsToCubics) {
  gfx::Path p;
  p.move_to(0, 0);
  p.line_to(3, 0);
  p.quad_to(6, 3, 3, 6);
  p.cubic_to(2, 6, 1, 5, 0, 4);
  p.close();
  // The quadratic runs from 3,0 over 6,3 to 3,6. Each cubic control lies two thirds of the way
  // from an end to 6,3, which gives 5,2 and 5,4.
  EXPECT_EQ(pdfp::outline_path_data(p), "M 0 0 L 3 0 C 5 2 5 4 3 6 C 2 6 1 5 0 4 Z");
  EXPECT_EQ(pdfp::outline_path_data(gfx::Path{}), "");
}
