// Seeded random descriptions and programs: preparation may refuse them, but neither
// preparation nor evaluation may crash, read outside the samples or produce NaN from clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pdf/colour/function.h"

namespace {

using colr::FnDesc;

// Runs 3000 descriptions from a fixed seed. The constructor either throws FnParseError, which is
// caught and passes, or yields a function that is evaluated eight times against its own declared
// range.
TEST(FunctionFuzz, RandomSampledFunctions) {
  std::mt19937 rng(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int bps_choices[] = {1, 2, 3, 4, 8, 12, 16, 24, 32};
  int prepared = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    FnDesc d;
    d.type = 0;
    const int m = pick(1, 5), n = pick(1, 4);
    for (int i = 0; i < m; ++i) {
      // The low end is at most 0 and the high end at least 0, so an interval is never reversed,
      // but it can have zero width when both draws are 0.
      d.domain.push_back(pick(-2, 0));
      d.domain.push_back(pick(0, 3));
      d.size.push_back(pick(0, 6));
    }
    for (int j = 0; j < n; ++j) {
      d.range.push_back(0);
      d.range.push_back(pick(0, 2));
    }
    d.bits_per_sample = bps_choices[pick(0, 8)];
    if (pick(0, 3) == 0)
      for (int i = 0; i < 2 * m; ++i) d.encode.push_back(pick(-3, 8));
    if (pick(0, 3) == 0)
      for (int j = 0; j < 2 * n; ++j) d.decode.push_back(pick(-1, 2));
    // The byte count ignores /Size, outputs and bit depth, so tables can be too short: five axes
    // of 6 with 4 outputs at 32 bits need 124416 bytes, and at most 400 are given.
    d.samples.resize(static_cast<std::size_t>(pick(0, 400)));
    for (auto& b : d.samples) b = static_cast<std::uint8_t>(pick(0, 255));
    try {
      colr::PreparedFn f(d);
      ++prepared;
      std::vector<double> in(static_cast<std::size_t>(m)), out(static_cast<std::size_t>(n));
      for (int k = 0; k < 8; ++k) {
        // Inputs reach past the widest possible domain, [-2, 3], so clamping on the way in is
        // exercised too.
        for (auto& x : in) x = std::uniform_real_distribution<double>(-4, 4)(rng);
        if (k == 7) in[0] = std::nan("");
        ASSERT_TRUE(f.eval(in.data(), out.data()));
        for (int j = 0; j < n; ++j) {
          // Both comparisons are false for NaN, so they also catch a NaN result.
          EXPECT_GE(out[j], d.range[2 * j]);
          EXPECT_LE(out[j], d.range[2 * j + 1]);
        }
      }
    } catch (const colr::FnParseError&) {
    }
  }
  // Without this floor the test would pass even if preparation refused all the descriptions.
  EXPECT_GT(prepared, 100);
}

TEST(FunctionFuzz, RandomCalculatorPrograms) {
  std::mt19937 rng(777);
  const char* tokens[] = {"{", "}", "if", "ifelse", "1", "0", "-1", "2.5", "1e3", "100", "abs", "add", "atan",
                          "ceiling", "cos", "cvi", "cvr", "div", "exp", "floor", "idiv", "ln", "log", "mod", "mul",
                          "neg", "round", "sin", "sqrt", "sub", "truncate", "and", "bitshift", "eq", "false", "ge",
                          "gt", "le", "lt", "ne", "not", "or", "true", "xor", "copy", "dup", "exch", "index", "pop",
                          "roll", "%c\n", "-", "#", "1.2.3"};
  const int ntok = static_cast<int>(sizeof(tokens) / sizeof(tokens[0]));
  int compiled = 0, succeeded = 0;
  for (int iter = 0; iter < 5000; ++iter) {
    std::string p = "{";
    const int len = std::uniform_int_distribution<int>(0, 40)(rng);
    // Braces are drawn like other tokens, so many programs are unbalanced. The comment token
    // carries its own newline, which keeps the tokens after it live.
    for (int i = 0; i < len; ++i) p += std::string(" ") + tokens[std::uniform_int_distribution<int>(0, ntok - 1)(rng)];
    p += " }";
    FnDesc d;
    d.type = 4;
    d.domain = {0, 1, 0, 1};
    d.range = {-1e6, 1e6};
    d.program = p;
    try {
      colr::PreparedFn f(d);
      ++compiled;
      const double in[2] = {0.3, 0.9};
      // The start value lies inside the range, so the checks below hold even if a failed eval
      // leaves it untouched.
      double out = 42;
      if (f.eval(in, &out)) ++succeeded;
      EXPECT_FALSE(std::isnan(out)) << p;
      EXPECT_GE(out, -1e6) << p;
      EXPECT_LE(out, 1e6) << p;
    } catch (const colr::FnParseError&) {
    }
  }
  EXPECT_GT(compiled, 100);
  EXPECT_GT(succeeded, 10);
}

}  // namespace
