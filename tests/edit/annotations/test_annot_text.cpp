/*
 * Tests the helpers that write PDF text for annotations: paths, strings, numbers and whole
 * appearance streams, and the shifting of coordinates in tokenized dictionary text. Results are
 * compared as exact text, so a change in spacing or number format fails here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit/annotations/annot_text.h"

using pdfm::DictTokens;

TEST(CurvePaths, Ellipse) {
  std::string out;
  // Centre 50 50 with radii 10 and 20: the path starts at the rightmost point, 50 + 10 = 60.
  pdfm::ellipse_path(out, 50, 50, 10, 20);
  EXPECT_EQ(out.substr(0, out.find('\n')), "60 50 m");
  EXPECT_EQ(out.substr(out.size() - 2), "h\n");

  std::string zero;
  // Zero radii get no special case: the four curves are still written, all on the centre.
  pdfm::ellipse_path(zero, 3, 4, 0, 0);
  EXPECT_EQ(zero, "3 4 m\n3 4 3 4 3 4 c\n3 4 3 4 3 4 c\n3 4 3 4 3 4 c\n3 4 3 4 3 4 c\nh\n");
}

TEST(CurvePaths, RoundedRectWithZeroRadiusIsFourSides) {
  std::string out;
  pdfm::rounded_rect_path(out, 0, 0, 10, 5, 0);
  EXPECT_EQ(out,
            "0 0 m\n10 0 l\n10 0 10 0 10 0 c\n10 5 l\n10 5 10 5 10 5 c\n0 5 l\n0 5 0 5 0 5 c\n0 0 l\n"
            "0 0 0 0 0 0 c\nh\n");
}

// Bad UTF-8 becomes FFFD and never fails the call. A code point above FFFF becomes a surrogate
// pair: 1F600 less 10000 is F600, whose upper and lower ten bits give D83D and DE00.
TEST(TextStrings, Utf16WithReplacement) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"Hi", "<FEFF00480069>"},
      {"\xC3\xA9", "<FEFF00E9>"},
      {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
      {"", "<FEFF>"},
      {"\xC3\x41", "<FEFFFFFD0041>"},      // the byte that broke the sequence is read again
      {"a\xE2\x82", "<FEFF0061FFFD>"},     // cut short by the end
      {"\x80x", "<FEFFFFFD0078>"},         // lone continuation byte
      {"\xF8", "<FEFFFFFD>"},              // no such first byte
  };
  for (const Case& c : cases) EXPECT_EQ(pdfm::pdf_text_string(c.in), c.out);
}

TEST(NumberText, RealsAndArrays) {
  EXPECT_EQ(pdfm::real_text(10), "10");
  EXPECT_EQ(pdfm::real_text(110.5), "110.5");
  EXPECT_EQ(pdfm::real_text(1.0 / 3), "0.333333");
  // PDF has no notation for infinity, so 0 is written to keep the output parseable.
  EXPECT_EQ(pdfm::real_text(std::numeric_limits<double>::infinity()), "0");
  EXPECT_EQ(pdfm::number_array_text({10, 20, 30, 40.5}), "[ 10 20 30 40.5 ]");
  EXPECT_EQ(pdfm::number_array_text({}), "[ ]");
  const double v[] = {10, 20, 110.5, 220};
  EXPECT_EQ(pdfm::real_array(v, 4).unparse(), "[ 10 20 110.5 220 ]");
  const double q[] = {1, 9, 5, 9, 1, 2, 5, 2};
  // Even places are x (1, 5, 1, 5) and odd ones y (9, 9, 2, 2). The result is min x, min y, max x,
  // max y.
  EXPECT_EQ(pdfm::quad_bounds(q), (std::array<double, 4>{1, 5, 2, 9}));
}

TEST(StyleOperators, MarkupAppearance) {
  EXPECT_EQ(pdfm::markup_appearance_content("P\n", 1, 0, 0, 2, false, 0, 0, 0, {}),
            "q\n1 0 0 RG\n2 w\n1 J\n1 j\nP\nS\nQ\n");
  // An interior adds rg and turns the final S into B, fill and stroke. The negative width is
  // written as 0.
  EXPECT_EQ(pdfm::markup_appearance_content("P\n", 0, 0, 1, -1, true, 0.5, 1, 0, {3, 2}),
            "q\n0.5 1 0 rg\n0 0 1 RG\n0 w\n[ 3 2 ] 0 d\n1 J\n1 j\nP\nB\nQ\n");
  // NaN compares false with everything, so a plain "less than 0" test would let it through.
  EXPECT_NE(pdfm::markup_appearance_content("", 0, 0, 0, std::nan(""), false, 0, 0, 0, {0}).find("0 w\n[ 0 ] 0 d\n"),
            std::string::npos);
  // The rectangle is inset by half the line width on each side. Here 10 - 20 would be negative, so
  // the size stops at 0.
  EXPECT_EQ(pdfm::square_path(0, 0, 10, 10, 20), "10 10 0 0 re\n");
  // Inset 1: 10 + 1 = 11, 20 + 1 = 21, 100 - 2 = 98, 50 - 2 = 48.
  EXPECT_EQ(pdfm::square_path(10, 20, 110, 70, 2), "11 21 98 48 re\n");
}

namespace {

DictTokens tokens(const char* text) {
  DictTokens t;
  EXPECT_TRUE(pdfm::tokenize_dict_text(text, &t));
  return t;
}

}  // namespace

TEST(ShiftNumberArrays, EvenXOddYAtAnyDepth) {
  DictTokens t = tokens("[ [ 1 2 3 4 ] ]");
  // x and y alternate within the inner array: 1 + 5, 2 - 1, 3 + 5, 4 - 1.
  ASSERT_TRUE(pdfm::shift_number_arrays(t, 0, t.size(), 5, -1));
  EXPECT_EQ(pdfm::join_dict_tokens(t), "[ [ 6 1 8 3 ] ]");
  t = tokens("[ 5 +2.5 ]");
  // Even a shift by 0 rewrites each number: "+2.5" loses its sign, and the integer 5 becomes a
  // real token that still reads "5".
  ASSERT_TRUE(pdfm::shift_number_arrays(t, 0, t.size(), 0, 0));
  EXPECT_EQ(pdfm::join_dict_tokens(t), "[ 5 2.5 ]");
  EXPECT_EQ(t[1].type, QPDFTokenizer::tt_real);
}

TEST(ShiftNumberArrays, RefusesAndLeavesTokens) {
  // Refused are an odd count, numbers mixed with arrays, other element types, and text that is not
  // one closed array. In "[ [ 1 2 ] 3 ]" the inner pair alone would be valid, yet it must stay
  // unshifted.
  for (const char* bad : {"[ 1 2 3 ]", "[ [ 1 2 ] 3 ]", "[ 1 /N ]", "[ << >> ]", "1 2", "[ 1 2", "] ["}) {
    DictTokens t = tokens(bad);
    const DictTokens before = t;
    EXPECT_FALSE(pdfm::shift_number_arrays(t, 0, t.size(), 1, 1)) << bad;
    EXPECT_EQ(pdfm::join_dict_tokens(t), pdfm::join_dict_tokens(before));
  }
}
