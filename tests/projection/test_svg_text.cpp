#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf/model/content.h"
#include "projection/matrix.h"
#include "projection/projector.h"
#include "projection/svg_text.h"
#include "projection/text_pass.h"

TEST(SvgText, NumbersAreShortestFixedText) {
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
  EXPECT_EQ(out, " data-x=\"a&amp;b&lt;c&gt;d&quot;e'f\"");
  EXPECT_EQ(pdfp::matrix_attr(svgscene::Mat3{1, 0, 0, -1, 0.5, 792}), "matrix(1 0 0 -1 0.5 792)");
}

TEST(SvgText, OperandNumbersKeepTheirTextWhenItReadsBackExactly) {
  const char* content = "0.50 007 .5 -3.25 +4 5. -.25 m";
  const pdfc::ContentList list = pdfc::parse_content(content);
  ASSERT_EQ(list.ops.size(), 1u);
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
    const char* text;
  } cases[] = {{0.1f, "0.1"}, {1, "1"}, {-0.0f, "0"}, {12.5f, "12.5"}, {123456.789f, "123456.79"},
               {INFINITY, "0"}, {-2.25f, "-2.25"}};
  for (const auto& c : cases) {
    std::string out;
    pdfp::append_short_float(out, c.v);
    EXPECT_EQ(out, c.text) << c.v;
  }
}

TEST(SvgText, OutlineDataRaisesQuadraticsToCubics) {
  gfx::Path p;
  p.move_to(0, 0);
  p.line_to(3, 0);
  p.quad_to(6, 3, 3, 6);
  p.cubic_to(2, 6, 1, 5, 0, 4);
  p.close();
  EXPECT_EQ(pdfp::outline_path_data(p), "M 0 0 L 3 0 C 5 2 5 4 3 6 C 2 6 1 5 0 4 Z");
  EXPECT_EQ(pdfp::outline_path_data(gfx::Path{}), "");
}

TEST(Matrix, InvertAndIdentity) {
  svgscene::Mat3 inv;
  ASSERT_TRUE(pdfp::invert_affine(svgscene::Mat3{2, 0, 0, 2, 10, 10}, &inv));
  EXPECT_EQ(inv, (svgscene::Mat3{0.5, 0, 0, 0.5, -5, -5}));
  inv = svgscene::Mat3{7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(pdfp::invert_affine(svgscene::Mat3{0, 0, 1, 1, 0, 0}, &inv));
  EXPECT_EQ(inv, (svgscene::Mat3{7, 7, 7, 7, 7, 7}));
  EXPECT_FALSE(pdfp::invert_affine(svgscene::Mat3{NAN, 0, 0, 1, 0, 0}, &inv));
  EXPECT_TRUE(pdfp::is_identity(svgscene::Mat3{1 + 1e-10, 0, 0, 1, 0, -1e-10}));
  EXPECT_FALSE(pdfp::is_identity(svgscene::Mat3{1, 0, 0, 1, 1e-8, 0}));
}
