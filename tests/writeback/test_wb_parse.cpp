// The write-back's attribute readers: each dialect's accepted forms and the inputs it refuses.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "writeback/wb_parse.h"

namespace {

// `want` must hold six numbers in the order a, b, c, d, e, f, since the loop indexes it without a
// size check. The tolerance absorbs rounding in the trigonometric cases, where a value that is 1
// or 0 on paper can miss it slightly.
void expect_matrix(const svgscene::Mat3& m, std::vector<double> want, const std::string& what) {
  const double got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[static_cast<size_t>(i)], 1e-12) << what << " entry " << i;
}

TEST(WbParse, TransformListsGiveTheirMatrices) {
  // The cosine of this rounded quarter turn is a tiny non-zero number, so the rotation rows use
  // the computed pair. For rotate(90 10 0), e is 10 - 10c, about 10, and f is -10s, which is -10.
  const double c = std::cos(3.141592653589793 / 2), s = std::sin(3.141592653589793 / 2);
  struct Case {
    const char* text;
    std::vector<double> m;
  } cases[] = {
      {"", {1, 0, 0, 1, 0, 0}},
      {" ,, ", {1, 0, 0, 1, 0, 0}},
      {"translate(5)", {1, 0, 0, 1, 5, 0}},
      {"translate(5, 0)", {1, 0, 0, 1, 5, 0}},
      {"translate(10,-2.5e1)", {1, 0, 0, 1, 10, -25}},
      {"scale(2)", {2, 0, 0, 2, 0, 0}},
      {"scale(2 3)", {2, 0, 0, 3, 0, 0}},
      {"matrix(1,2,3,4,5,6)", {1, 2, 3, 4, 5, 6}},
      {"rotate(90)", {c, s, -s, c, 0, 0}},
      // About (10, 0): the origin goes to (10, -10).
      {"rotate(90 10 0)", {c, s, -s, c, 10, -10}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
      // The first item is the outermost: scale applies after the translation.
      {"scale(2) translate(5,0)", {2, 0, 0, 2, 10, 0}},
      {"translate(5,0),scale(2)", {2, 0, 0, 2, 5, 0}},
      {"translate (+1 .5)", {1, 0, 0, 1, 1, 0.5}},
  };
  for (const Case& k : cases) {
    // Nines in each entry show that success writes the whole matrix: the empty list has to replace
    // them with the identity.
    svgscene::Mat3 m{9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(pdfp::parse_transform_list(k.text, &m)) << k.text;
    expect_matrix(m, k.m, k.text);
  }
}

TEST(WbParse, TransformListsRefuseOtherForms) {
  // Wrong argument counts, a capital letter, units, missing brackets and trailing text are all
  // refused. Separators alone are accepted as a whole list but not as the arguments of translate.
  for (const char* text : {"matrix(1,2,3,4,5)", "translate(1,2,3)", "Translate(1)", "translate", "translate 1",
                           "translate(1", "scale()", "rotate(1,2)", "skewX(1,2)", "matrix(1,2,3,4,5,6,7)",
                           "translate(1px)", "foo(1)", "translate(1) x", "translate(1)(2)", "translate(,)"}) {
    svgscene::Mat3 m{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(pdfp::parse_transform_list(text, &m)) << text;
    EXPECT_EQ(m.a, 7) << text << ": written on failure";
  }
}

TEST(WbParse, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma must not change how "2.5" reads.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // If the locale is not installed, `set` is null and the checks still run under the locale
  // already in force.
  svgscene::Mat3 m;
  EXPECT_TRUE(pdfp::parse_transform_list("translate(2.5)", &m));
  EXPECT_EQ(m.e, 2.5);
  std::vector<double> list;
  // The comma stays a separator here, so "0,5" gives 0 and 5, not one half.
  EXPECT_TRUE(pdfp::parse_number_list("0.25 0,5", &list));
  EXPECT_EQ(list, (std::vector<double>{0.25, 0, 5}));
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // checks above are EXPECT, not ASSERT, so a failing one still reaches this line.
  if (set) std::setlocale(LC_NUMERIC, "C");
}

TEST(WbParse, PathDataInTheProjectionDialect) {
  pdfw::PathGeometry segs;
  // The second pair has no letter, and after M it reads as a line, hence verb 1 for (10, 10).
  ASSERT_TRUE(pdfp::parse_path_data("M 0 0 10 10 Z", &segs));
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].verb, 0);
  EXPECT_EQ(segs[1].verb, 1);
  EXPECT_EQ(segs[1].x[0], 10);
  EXPECT_EQ(segs[1].y[0], 10);
  EXPECT_EQ(segs[2].verb, 3);

  // `segs` still holds three segments from the first parse. Six afterwards, not nine, shows that a
  // parse replaces the old contents.
  ASSERT_TRUE(pdfp::parse_path_data("M1,2L3,4C5 6 7 8 9 10 11 12 13 14 15 16Z M0 0", &segs));
  ASSERT_EQ(segs.size(), 6u);
  // A cubic takes three points, and index 2 is its end point: 5 6 7 8 9 10 ends at (9, 10).
  EXPECT_EQ(segs[2].verb, 2);
  EXPECT_EQ(segs[2].x[2], 9);
  EXPECT_EQ(segs[2].y[2], 10);
  EXPECT_EQ(segs[3].verb, 2);  // a second cubic without its letter
  EXPECT_EQ(segs[3].x[0], 11);
  EXPECT_EQ(segs[4].verb, 3);
  EXPECT_EQ(segs[5].verb, 0);

  // Relative letters, H, V, Q and A are refused, as are incomplete coordinates, numbers after Z
  // and data that does not start with M.
  for (const char* d : {"", "   ", "m 0 0", "M 0 0 l 1 1", "M 0 0 H 5", "M 0 0 V 5", "M 0 0 Z 5", "M 0", "L", "10 10",
                        "M 0 0 C 1 1 2 2", "M 0 0 Q 1 1 2 2", "M 0 0 A 1 1 0 0 0 2 2"})
    EXPECT_FALSE(pdfp::parse_path_data(d, &segs)) << "'" << d << "'";
}

TEST(WbParse, Base64) {
  std::string bytes;
  ASSERT_TRUE(pdfp::decode_base64("aGVsbG8gd29ybGQ=", &bytes));
  EXPECT_EQ(bytes, "hello world");
  // Broken into lines, it reads the same.
  ASSERT_TRUE(pdfp::decode_base64("aGVs\r\nbG8g\td29y bGQ=\n", &bytes));
  EXPECT_EQ(bytes, "hello world");
  // Not a multiple of four: the complete bytes, the leftover bits dropped.
  ASSERT_TRUE(pdfp::decode_base64("aGVsbG8gd29ybGQ", &bytes));
  // Fifteen characters are three groups of four, giving nine bytes, plus three characters carrying
  // 18 bits, which give two more bytes and drop two bits.
  EXPECT_EQ(bytes, "hello world");
  ASSERT_TRUE(pdfp::decode_base64("aGk= =", &bytes));
  EXPECT_EQ(bytes, "hi");
  for (const char* text : {"aGk-", "aG_k", "aGk=a", "aGk=.", "a%Gk"}) {
    // Unlike the transform parser, which leaves its output alone on failure, this decoder must
    // empty it.
    bytes = "x";
    EXPECT_FALSE(pdfp::decode_base64(text, &bytes)) << text;
    EXPECT_TRUE(bytes.empty()) << text;
  }
}

TEST(WbParse, DataUrls) {
  std::string mime, bytes;
  ASSERT_TRUE(pdfp::parse_data_url("data:image/png;base64,aGk=", &mime, &bytes));
  EXPECT_EQ(mime, "image/png");
  EXPECT_EQ(bytes, "hi");
  ASSERT_TRUE(pdfp::parse_data_url("data:image/png;charset=x;base64,aGk=", &mime, &bytes));
  // Everything between "data:" and ";base64," is returned as the type, parameters included.
  EXPECT_EQ(mime, "image/png;charset=x");
  ASSERT_TRUE(pdfp::parse_data_url("data:;base64,", &mime, &bytes));
  EXPECT_EQ(mime, "");
  for (const char* url : {"data:image/png,aGk=", "DATA:image/png;base64,aGk=", "data:image/png;base64", "image.png",
                          "data:image/png;base64,aGk=x"})
    EXPECT_FALSE(pdfp::parse_data_url(url, &mime, &bytes)) << url;
}

TEST(WbParse, NumberLists) {
  std::vector<double> out;
  ASSERT_TRUE(pdfp::parse_number_list(" 1, 2 ,3e0,-4", &out));
  EXPECT_EQ(out, (std::vector<double>{1, 2, 3, -4}));
  // A list needs at least one number, and each must be finite: 1e999 overflows a double and is
  // refused.
  for (const char* text : {"", " , ", "1 x", "inf", "1 nan", "1e999", "1;2"})
    EXPECT_FALSE(pdfp::parse_number_list(text, &out)) << text;
}

TEST(WbParse, PickerColours) {
  colr::ColorSpec c;
  ASSERT_TRUE(pdfp::parse_picker_colour("#ABC", &c));
  EXPECT_EQ(c.family, colr::SpecFamily::Rgb);
  // Each short digit is doubled, so A becomes AA, which is 170, before the division by 255.
  EXPECT_EQ(c.comps, (std::vector<double>{170 / 255.0, 187 / 255.0, 204 / 255.0}));
  colr::ColorSpec lower, upper;
  ASSERT_TRUE(pdfp::parse_picker_colour("#abcdef", &lower));
  ASSERT_TRUE(pdfp::parse_picker_colour("#ABCDEF", &upper));
  EXPECT_EQ(lower.comps, upper.comps);
  EXPECT_EQ(lower.comps[0], 0xab / 255.0);
  for (const char* text : {"#ABCD", "ABCDEF", "red", "#GGGGGG", "rgb(1,2,3)", "#abcdef ", ""})
    EXPECT_FALSE(pdfp::parse_picker_colour(text, &c)) << text;
}

TEST(WbParse, AlternateColours) {
  colr::ColorSpec c;
  ASSERT_TRUE(pdfp::parse_alternate_colour("DeviceCMYK 0 0.5 1 0", &c));
  EXPECT_EQ(c.family, colr::SpecFamily::Cmyk);
  EXPECT_EQ(c.comps, (std::vector<double>{0, 0.5, 1, 0}));
  ASSERT_TRUE(pdfp::parse_alternate_colour("DeviceGray 0.5", &c));
  EXPECT_EQ(c.family, colr::SpecFamily::Gray);
  for (const char* text : {"DeviceCMYK 0 0.5", "Separation 1", "DeviceRGB", "devicergb 1 0 0", "DeviceRGB 1 0 x",
                           "Lab 1 0 0"})
    EXPECT_FALSE(pdfp::parse_alternate_colour(text, &c)) << text;
  // The nines reveal a write on refusal; only `family` is checked for it. "Separation" is accepted
  // by this function, though the alternate colour reader above refuses it.
  int family = 9, count = 9;
  EXPECT_FALSE(velo::parse_device_space(" DeviceRGB", &family, &count));
  EXPECT_FALSE(velo::parse_device_space("ICCBased", &family, &count));
  EXPECT_EQ(family, 9);
  ASSERT_TRUE(velo::parse_device_space("Separation", &family, &count));
  EXPECT_EQ(family, 5);
  EXPECT_EQ(count, 1);
}

TEST(WbParse, PlainNumbers) {
  double v = 0;
  EXPECT_TRUE(pdfp::parse_plain_number(" 12.5", &v));
  EXPECT_EQ(v, 12.5);
  // A leading space is allowed but a trailing one is not.
  for (const char* text : {"", "10px", "12 ", "inf", "nan", "1e400"}) EXPECT_FALSE(pdfp::parse_plain_number(text, &v)) << text;
}

}  // namespace
