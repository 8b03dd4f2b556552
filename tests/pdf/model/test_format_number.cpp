/*
 * Holds the number writer to three demands: its text reads back as the same double, has no
 * exponent and carries no needless digits. A fixed table, the limits of double and seeded random
 * values are put through it. The results go through read_back() and, for a tenth of the scaled
 * random values, are compared with the slow search in reference().
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "pdf/model/format_number.h"

namespace {

// from_chars stops at the first character it cannot use, so the end pointer has to be checked:
// "1.5x" would otherwise pass as 1.5.
double read_back(const std::string& s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_EQ(r.ptr, s.data() + s.size()) << s;
  return v;
}

// The plain-decimal search by rising precision, in the C locale: the reference the writer must
// agree with.
std::string reference(double v) {
  char buf[1152];
  // The first precision that reads back wins: 0.5 prints as "0" at p = 0 and as "0.5" at p = 1. No
  // double needs more than 1074 decimals.
  for (int p = 0; p <= 1074; ++p) {
    std::snprintf(buf, sizeof buf, "%.*f", p, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  // Without a point the zeros are part of the value: 100 must not become 1.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

TEST(FormatNumber, Table) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {612, "612"},
      {0.3333333333333333, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {-1.5e-5, "-0.000015"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfc::format_number(c.v), c.want) << c.v;
}

TEST(FormatNumber, ExtremesRoundTripWithoutExponent) {
  const double values[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(), 1e300, 1e-300, 2.5e-308};
  for (double v : values) {
    const std::string s = pdfc::format_number(v);
    EXPECT_EQ(s.find_first_of("eE"), std::string::npos) << s;
    EXPECT_EQ(read_back(s), v);
  }
  // One digit is enough for the smallest double, 5e-324: "0.", 323 zeros and the 5 make 326
  // characters.
  EXPECT_EQ(pdfc::format_number(std::numeric_limits<double>::denorm_min()).size(), 326u);
}

TEST(FormatNumber, RandomValuesRoundTripAndMatchReference) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> exp10(-12, 12);
  for (int i = 0; i < 20000; ++i) {
    const double v = mant(rng) * std::pow(10.0, exp10(rng));
    const std::string s = pdfc::format_number(v);
    ASSERT_EQ(read_back(s), v) << s;
    ASSERT_EQ(s.find_first_of("eE"), std::string::npos) << s;
    if (s.find('.') != std::string::npos) {
      ASSERT_NE(s.back(), '0') << s;
      ASSERT_NE(s.back(), '.') << s;
    }
    if (i % 10 == 0) {
      ASSERT_EQ(s, reference(v));
    }
  }
  // Arbitrary bit patterns, skipping non-finite ones.
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(read_back(pdfc::format_number(v)), v);
  }
}

}  // namespace
