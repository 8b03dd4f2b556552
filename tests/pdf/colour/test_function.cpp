// PDF functions of types 0, 2 and 3: validation messages, evaluation and budgets.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "pdf/colour/function.h"
#include "pdf/colour/limits.h"

namespace {

using colr::FnDesc;
using colr::FnParseError;
using colr::PreparedFn;

// Builds function descriptions by hand, prepares them and evaluates the ones that are accepted.
// Constructing a PreparedFn does the validation and throws on a defect; refusal turns that into
// the message text, with an empty string meaning accepted. Many tests take a valid description and
// spoil one field at a time, so the exact message shows which check fired. The later tests cover
// the limits on inputs, work, nodes and bytes, and the use of one prepared function by several
// threads.
std::string refusal(const FnDesc& d) {
  try {
    PreparedFn f(d);
  } catch (const FnParseError& e) {
    return e.what();
  }
  return "";
}

// Empty C0 and C1 stand for the defaults 0 and 1, so type2({}, {}) with exponent 1 is the identity
// on 0..1.
FnDesc type2(std::vector<double> c0, std::vector<double> c1, double n = 1.0) {
  FnDesc d;
  d.type = 2;
  d.domain = {0, 1};
  d.c0 = std::move(c0);
  d.c1 = std::move(c1);
  d.exponent = n;
  return d;
}

// Size is taken from the number of samples, so a description starts out consistent. A test that
// wants a mismatch has to change samples or size afterwards.
FnDesc type0_1d(std::vector<std::uint8_t> samples) {
  FnDesc d;
  d.type = 0;
  d.domain = {0, 1};
  d.range = {0, 1};
  d.size = {static_cast<std::int32_t>(samples.size())};
  d.bits_per_sample = 8;
  d.samples = std::move(samples);
  return d;
}

TEST(Function, CommonChecks) {
  FnDesc d = type2({}, {});
  // Two input intervals are also wrong for type 2, but the reversed one is reported first because
  // Domain is checked before the rules of each type.
  d.domain = {0, 1, 1, 0};
  EXPECT_EQ(refusal(d), "function: Domain interval reversed");
  d.domain = {0, 1, 0};
  EXPECT_EQ(refusal(d), "function: Domain must hold 2m numbers");
  d.domain = {};
  EXPECT_EQ(refusal(d), "function: Domain must hold 2m numbers");
  // An interval of zero length is allowed; only a reversed one is refused.
  d.domain = {0.5, 0.5};
  EXPECT_EQ(refusal(d), "");
  // NaN fails every ordering comparison, so it is reported as a reversed interval instead of
  // slipping through.
  d.domain = {std::nan(""), 1};
  EXPECT_EQ(refusal(d), "function: Domain interval reversed");
  d.domain = {0, 1};
  d.type = 1;
  EXPECT_EQ(refusal(d), "FunctionType must be 0, 2, 3 or 4 (got 1)");
  d.type = -3;
  EXPECT_EQ(refusal(d), "FunctionType must be 0, 2, 3 or 4 (got -3)");
}

TEST(Function, Type2) {
  PreparedFn id(type2({}, {}));
  EXPECT_EQ(id.inputs(), 1);
  EXPECT_EQ(id.outputs(), 1);
  for (double x : {0.0, 0.3, 1.0}) {
    double out = -1;
    EXPECT_TRUE(id.eval(&x, &out));
    EXPECT_DOUBLE_EQ(out, x);
  }
  EXPECT_EQ(refusal(type2({0, 0}, {1})), "type 2: C0 and C1 must have the same length");

  FnDesc clamped = type2({}, {});
  clamped.range = {0, 0.5};
  PreparedFn c(clamped);
  double x = 0.8, out = 0;
  c.eval(&x, &out);
  EXPECT_EQ(out, 0.5);

  FnDesc bad_range = type2({0, 0}, {1, 1});
  // One pair for two outputs is a length mismatch, three numbers are not pairs at all, and the
  // last case has the right length but a reversed second pair.
  bad_range.range = {0, 1};
  EXPECT_EQ(refusal(bad_range), "type 2: Range length disagrees with C0/C1");
  bad_range.range = {0, 1, 1};
  EXPECT_EQ(refusal(bad_range), "type 2: Range must hold 2n numbers");
  bad_range.range = {0, 1, 1, 0};
  EXPECT_EQ(refusal(bad_range), "type 2: Range interval reversed");

  FnDesc two_in = type2({}, {});
  two_in.domain = {0, 1, 0, 1};
  EXPECT_EQ(refusal(two_in), "type 2: exactly one input (Domain of 2 numbers)");

  // With exponent 2 and input 0.5 the weight is 0.25, so the second output is 0.8 * 0.25 = 0.2 and
  // the third is 0.25.
  PreparedFn cmyk(type2({0, 0, 0, 0}, {0, 0.8, 1, 0}, 2.0));
  double t = 0.5, o[4];
  EXPECT_TRUE(cmyk.eval(&t, o));
  EXPECT_DOUBLE_EQ(o[1], 0.2);
  EXPECT_DOUBLE_EQ(o[2], 0.25);
}

TEST(Function, Type3) {
  FnDesc s;
  s.type = 3;
  s.domain = {0, 1};
  // The two subfunctions have separate output ranges, 0 to 1 and 10 to 20, so the result alone
  // shows which one ran.
  s.functions = {type2({0}, {1}), type2({10}, {20})};
  s.bounds = {0.5};
  s.encode = {0, 1, 0, 1};
  PreparedFn f(s);
  double x = 0.5, out = -1;
  EXPECT_TRUE(f.eval(&x, &out));
  EXPECT_EQ(out, 10.0);  // a bound belongs to the subdomain above it, e = 0
  // The first subdomain, 0 to 0.5, is stretched onto 0..1 by Encode, so 0.25 becomes 0.5 before
  // the subfunction sees it.
  x = 0.25;
  f.eval(&x, &out);
  EXPECT_DOUBLE_EQ(out, 0.5);
  // The upper end of Domain has no subdomain above it and belongs to the last one, where it
  // encodes to 1.
  x = 1.0;
  f.eval(&x, &out);
  EXPECT_DOUBLE_EQ(out, 20.0);

  FnDesc e = s;
  e.encode.clear();
  EXPECT_EQ(refusal(e), "type 3: Encode must hold 2k numbers (no spec default)");
  e = s;
  e.functions.clear();
  EXPECT_EQ(refusal(e), "type 3: Functions must not be empty");
  e = s;
  e.bounds = {};
  EXPECT_EQ(refusal(e), "type 3: Bounds must hold k-1 numbers");
  e = s;
  e.bounds = {1.5};
  EXPECT_EQ(refusal(e), "type 3: Bounds outside Domain");
  e = s;
  // A third subfunction calls for two bounds and six Encode numbers. Supplying them all leaves the
  // falling order of the bounds as the only defect.
  e.functions.push_back(type2({0}, {1}));
  e.bounds = {0.6, 0.4};
  e.encode = {0, 1, 0, 1, 0, 1};
  EXPECT_EQ(refusal(e), "type 3: Bounds must be non-decreasing");
  e = s;
  e.functions[1] = type2({0, 0}, {1, 1});
  EXPECT_EQ(refusal(e), "type 3: subfunctions disagree on output arity");
  e = s;
  // The replacement is a valid program function with two inputs and one output, so the number of
  // inputs is all that the stitching function can object to.
  e.functions[1].domain = {0, 1, 0, 1};
  e.functions[1].type = 4;
  e.functions[1].range = {0, 1};
  e.functions[1].program = "{ pop }";
  EXPECT_EQ(refusal(e), "type 3: subfunction is not 1-in");
  e = s;
  // A defect inside a subfunction is reported in its own words, without a type 3 prefix.
  e.functions[1].type = 9;
  EXPECT_EQ(refusal(e), "FunctionType must be 0, 2, 3 or 4 (got 9)");
  e = s;
  e.range = {0, 1, 0, 1};
  EXPECT_EQ(refusal(e), "type 3: Range length disagrees with subfunctions");
}

TEST(Function, Type0Basics) {
  PreparedFn f(type0_1d({0, 255}));
  double x = 0.5, out = -1;
  EXPECT_TRUE(f.eval(&x, &out));
  EXPECT_DOUBLE_EQ(out, 127.5 / 255.0);
  // An input beyond Domain is clamped to its end, so 2 reads the last sample.
  x = 2;
  f.eval(&x, &out);
  EXPECT_EQ(out, 1.0);

  FnDesc short_data = type0_1d({0, 255});
  short_data.samples.pop_back();
  EXPECT_EQ(refusal(short_data), "type 0: sample stream shorter than Size×n×BitsPerSample");
  FnDesc bps = type0_1d({0, 255});
  bps.bits_per_sample = 3;
  EXPECT_EQ(refusal(bps), "type 0: BitsPerSample must be 1/2/4/8/12/16/24/32");
  // Type 0 takes its number of outputs from Range, so Range cannot be left out as it can for type
  // 2.
  FnDesc no_range = type0_1d({0, 255});
  no_range.range.clear();
  EXPECT_EQ(refusal(no_range), "type 0: Range must hold 2n numbers");
  FnDesc sizes = type0_1d({0, 255});
  sizes.size = {2, 2};
  EXPECT_EQ(refusal(sizes), "type 0: Size needs one entry per input");
  sizes.size = {0};
  EXPECT_EQ(refusal(sizes), "type 0: Size entries must be >= 1");
  FnDesc enc = type0_1d({0, 255});
  enc.encode = {0};
  EXPECT_EQ(refusal(enc), "type 0: Encode must hold 2m numbers");
  FnDesc dec = type0_1d({0, 255});
  dec.decode = {0, 1, 2, 3};
  EXPECT_EQ(refusal(dec), "type 0: Decode must hold 2n numbers");
}

// Whole-byte samples of a 3 x 2 table of three outputs, the stream exactly as long as the table:
// every corner reads its own sample (the far one the stream's last bytes), and a point between
// corners their weighted mean.
TEST(Function, Type0WholeByteSamplesAtEveryCorner) {
  for (const int bps : {8, 16}) {
    FnDesc d;
    d.type = 0;
    d.domain = {0, 1, 0, 1};
    d.range = {0, 1, 0, 1, 0, 1};
    d.size = {3, 2};
    d.bits_per_sample = bps;
    // This is the largest value a sample can hold, 255 or 65535. The 18 samples are spread between
    // 1/19 and 18/19 of it, so neither an unread zero nor a saturated value can pass for a correct
    // one.
    const double max = std::ldexp(1.0, bps) - 1;
    // Sample j of grid point (i, k), first input fastest: distinct values over the whole range.
    auto value = [&](int i, int k, int j) { return std::floor(max * ((i + 3 * k) * 3 + j + 1) / 19.0); };
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const auto v = static_cast<std::uint32_t>(value(i, k, j));
          // Samples wider than a byte are stored with the high byte first.
          if (bps == 16) d.samples.push_back(static_cast<std::uint8_t>(v >> 8));
          d.samples.push_back(static_cast<std::uint8_t>(v & 255));
        }
    ASSERT_EQ(d.samples.size(), static_cast<std::size_t>(3 * 2 * 3 * bps / 8));
    PreparedFn f(d);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i) {
        const double in[2] = {i / 2.0, static_cast<double>(k)};
        double out[3];
        ASSERT_TRUE(f.eval(in, out));
        for (int j = 0; j < 3; ++j)
          EXPECT_DOUBLE_EQ(out[j], value(i, k, j) / max) << bps << " bits, corner " << i << ", " << k;
      }
    // The default encoding maps 0.75 to 0.75 * 2 = 1.5 and 0.5 to 0.5 * 1 = 0.5, so the four
    // surrounding corners weigh a quarter each.
    const double in[2] = {0.75, 0.5};  // halfway between grid columns 1 and 2, rows 0 and 1
    double out[3];
    ASSERT_TRUE(f.eval(in, out));
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(out[j], (value(1, 0, j) + value(2, 0, j) + value(1, 1, j) + value(2, 1, j)) / 4 / max, 1e-12) << bps;
  }
}

TEST(Function, Type0TwoInputsAndBitDepths) {
  // 2 × 2 table of 2 outputs at 12 bits, first input fastest.
  FnDesc d;
  d.type = 0;
  d.domain = {0, 1, 0, 1};
  d.range = {0, 1, 0, 1};
  d.size = {2, 2};
  d.bits_per_sample = 12;
  // Samples (out0, out1) at (0,0), (1,0), (0,1), (1,1): 0/4095 values packed MSB first.
  const std::uint16_t v[8] = {0, 4095, 4095, 0, 0, 0, 4095, 4095};
  std::vector<std::uint8_t> bytes;
  // Two 12-bit samples fill three bytes, and the middle byte takes the low four bits of the first
  // and the high four of the second. The pair 0, 4095 becomes 00 0F FF.
  for (int i = 0; i < 8; i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(v[i] >> 4));
    bytes.push_back(static_cast<std::uint8_t>(((v[i] & 15) << 4) | (v[i + 1] >> 8)));
    bytes.push_back(static_cast<std::uint8_t>(v[i + 1] & 255));
  }
  d.samples = bytes;
  PreparedFn f(d);
  double in[2] = {1, 0}, out[2];
  f.eval(in, out);
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_DOUBLE_EQ(out[1], 0);
  // At the centre the corners weigh a quarter each. Each output is 1 at two of the four corners,
  // hence 0.5.
  in[0] = 0.5;
  in[1] = 0.5;
  f.eval(in, out);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  EXPECT_DOUBLE_EQ(out[1], 0.5);

  for (int bps : {1, 2, 4, 16, 24, 32}) {
    FnDesc b;
    b.type = 0;
    b.domain = {0, 1};
    b.range = {0, 1};
    b.size = {2};
    b.bits_per_sample = bps;
    b.samples.assign(static_cast<std::size_t>((2 * bps + 7) / 8), 0);
    // Second sample all ones.
    for (int bit = bps; bit < 2 * bps; ++bit) b.samples[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    PreparedFn pf(b);
    double x = 1, o = -1;
    EXPECT_TRUE(pf.eval(&x, &o));
    EXPECT_DOUBLE_EQ(o, 1.0) << bps;
    x = 0;
    pf.eval(&x, &o);
    EXPECT_DOUBLE_EQ(o, 0.0) << bps;
  }
}

TEST(Function, Type0SizeOneIgnoresInput) {
  FnDesc d;
  d.type = 0;
  d.domain = {0, 1, 0, 1};
  d.range = {0, 1};
  // With a single column the first input has nothing to interpolate between. The second input, 0,
  // selects the sample 51, and 51 / 255 = 0.2.
  d.size = {1, 2};
  d.bits_per_sample = 8;
  d.samples = {51, 255};
  PreparedFn f(d);
  double a[2] = {0.9, 0}, b[2] = {0.1, 0}, oa, ob;
  f.eval(a, &oa);
  f.eval(b, &ob);
  EXPECT_EQ(oa, ob);
  EXPECT_DOUBLE_EQ(oa, 0.2);
}

TEST(Function, Type0SizeProductOverflowNeverWraps) {
  // 2^32 × 2^32 wraps to 0 in 64 bits: the product must be refused, not wrapped.
  FnDesc d;
  d.type = 0;
  d.domain = {0, 1, 0, 1, 0, 1};
  d.range = {0, 1};
  d.bits_per_sample = 8;
  d.samples = {1, 2, 3, 4};
  d.size = {65536, 65536, 65536};
  EXPECT_EQ(refusal(d), "type 0: Size product overflows");
  // The last multiplication: before it the product is exactly 2^40 (allowed), after it far beyond.
  d.domain = {0, 1, 0, 1};
  d.size = {1 << 20, 1 << 21};
  EXPECT_EQ(refusal(d), "type 0: Size product overflows");
  d.size = {2147483647, 2147483647};
  EXPECT_EQ(refusal(d), "type 0: Size product overflows");
  // A huge table that fits the product limit still needs its data.
  d.size = {1 << 20, 1 << 10};
  EXPECT_EQ(refusal(d), "type 0: sample stream shorter than Size×n×BitsPerSample");
  // n × BitsPerSample × product beyond 64 bits counts as too many.
  FnDesc wide;
  wide.type = 0;
  wide.domain = {0, 1};
  wide.size = {1 << 30};
  wide.bits_per_sample = 32;
  // A million Range pairs make a million outputs. The loop raises the upper end of each pair to 1.
  wide.range.assign(2 * 1000000, 0.0);
  for (std::size_t i = 1; i < wide.range.size(); i += 2) wide.range[i] = 1;
  wide.samples = {0};
  EXPECT_EQ(refusal(wide), "type 0: sample stream shorter than Size×n×BitsPerSample");
}

TEST(Function, InputsBeyondSixteen) {
  FnDesc d;
  d.type = 0;
  for (int i = 0; i < 17; ++i) {
    d.domain.push_back(0);
    d.domain.push_back(1);
    // A size of 1 in each dimension keeps the table to a single sample, so preparation succeeds
    // and it is evaluation that refuses the 17 inputs.
    d.size.push_back(1);
  }
  d.range = {0, 1};
  d.bits_per_sample = 8;
  d.samples = {7};
  PreparedFn f(d);
  EXPECT_EQ(f.inputs(), 17);
  std::vector<double> in(17, 0.5);
  double out = -42;
  EXPECT_FALSE(f.eval(in.data(), &out));
  EXPECT_EQ(out, -42);  // untouched

  // A program function with as many inputs behaves the same way: it can be prepared, but eval
  // returns false and leaves the output alone.
  FnDesc c;
  c.type = 4;
  c.domain = d.domain;
  c.range = {0, 1};
  c.program = "{ }";
  PreparedFn g(c);
  EXPECT_FALSE(g.eval(in.data(), &out));
  EXPECT_EQ(out, -42);
}

TEST(Function, Type0SixteenInputsWithinWorkBudget) {
  FnDesc d;
  d.type = 0;
  for (int i = 0; i < 16; ++i) {
    d.domain.push_back(0);
    d.domain.push_back(1);
    d.size.push_back(2);
  }
  d.range = {0, 1};
  d.bits_per_sample = 8;
  d.samples.assign(65536, 255);
  PreparedFn f(d);
  // At 0.5 in each dimension all 2^16 corners have the same nonzero weight, so none can be skipped
  // and the full table is read.
  std::vector<double> in(16, 0.5);
  double out = 0;
  EXPECT_TRUE(f.eval(in.data(), &out));
  EXPECT_DOUBLE_EQ(out, 1.0);
}

TEST(Function, Type0CornerWorkBeyondBudgetFails) {
  // 2^16 corners × 128 outputs exceeds one evaluation's work budget.
  FnDesc d;
  d.type = 0;
  for (int i = 0; i < 16; ++i) {
    d.domain.push_back(0);
    d.domain.push_back(1);
    d.size.push_back(2);
  }
  for (int j = 0; j < 128; ++j) {
    d.range.push_back(0);
    d.range.push_back(1);
  }
  d.bits_per_sample = 1;
  // One bit per sample keeps the table at 1 MiB although it holds 65536 * 128 = 8388608 samples.
  d.samples.assign(65536 * 128 / 8, 0xFF);
  PreparedFn f(d);
  std::vector<double> in(16, 0.5), out(128, -1);
  EXPECT_FALSE(f.eval(in.data(), out.data()));
  // The outputs started at -1, so the zeros show that a failure on the work budget clears them,
  // whereas too many inputs leaves them untouched.
  for (double o : out) EXPECT_EQ(o, 0);
}

TEST(Function, NonFiniteInputsStayInsideTheTable) {
  PreparedFn f(type0_1d({10, 20, 30}));
  for (double x : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    double out = -1;
    EXPECT_TRUE(f.eval(&x, &out));
    EXPECT_TRUE(std::isfinite(out));
  }
  // Infinite Encode or Domain values cannot push the cell out of range either.
  FnDesc d = type0_1d({10, 20, 30});
  // Input 0.5 encodes to infinity, which is clamped to the last grid point, so the result is the
  // third sample, 30 / 255.
  d.encode = {0, std::numeric_limits<double>::infinity()};
  PreparedFn g(d);
  double x = 0.5, out = -1;
  EXPECT_TRUE(g.eval(&x, &out));
  EXPECT_DOUBLE_EQ(out, 30.0 / 255.0);
  FnDesc dom = type0_1d({10, 20, 30});
  dom.domain = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  PreparedFn h(dom);
  EXPECT_TRUE(h.eval(&x, &out));
  EXPECT_TRUE(std::isfinite(out));
}

TEST(Function, NaNOutputsClampToRange) {
  FnDesc d = type2({0}, {1}, 0.5);
  // Domain has to admit negative inputs here; with 0..1 the input would be clamped to 0 and the
  // NaN would never arise.
  d.domain = {-1, 1};
  d.range = {0.1, 1};
  PreparedFn f(d);
  double x = -0.5, out = -1;  // (-0.5)^0.5 is NaN
  f.eval(&x, &out);
  // NaN has no nearest end, and the rule is that it becomes the lower bound of Range.
  EXPECT_EQ(out, 0.1);
}

// Nests stitching functions to the given depth, with the same subtree copied into each of the
// fanout places. Descriptions are held by value, so the number of nodes is 1 + f + f^2 and so on
// up to f^depth, and grows quickly.
FnDesc shared_tree(int depth, int fanout) {
  FnDesc leaf = type2({0}, {1});
  FnDesc node = leaf;
  for (int level = 0; level < depth; ++level) {
    FnDesc up;
    up.type = 3;
    up.domain = {0, 1};
    for (int i = 0; i < fanout; ++i) {
      up.functions.push_back(node);
      up.encode.push_back(0);
    up.encode.push_back(1);
      // There is one bound fewer than there are subfunctions, and the bounds split 0..1 evenly:
      // with a fanout of 10 they are 0.1 to 0.9.
      if (i > 0) up.bounds.push_back(static_cast<double>(i) / fanout);
    }
    node = std::move(up);
  }
  return node;
}

TEST(Function, StitchingTreesAreBounded) {
  // 3 levels of 10 subfunctions: 1111 nodes, prepared and evaluated along one path.
  PreparedFn ok(shared_tree(3, 10));
  double x = 0.55, out = -1;
  EXPECT_TRUE(ok.eval(&x, &out));
  EXPECT_GE(out, 0);
  EXPECT_LE(out, 1);
  // 4 levels of 10: 11111 nodes, refused before the work grows further.
  EXPECT_EQ(refusal(shared_tree(4, 10)), "function too large: more than 4096 function nodes");
}

TEST(Function, PayloadBudget) {
  FnDesc big = type0_1d({});
  // The helper was given no samples and so set a size of 0; it has to match the 2^20 bytes added
  // on the next line.
  big.size = {1 << 20};
  big.samples.assign(std::size_t{1} << 20, 0);
  FnDesc s;
  s.type = 3;
  s.domain = {0, 1};
  // The limit of 67108864 bytes is exactly 64 tables of 2^20 bytes, so the 65th goes over it.
  // Equal contents do not help, since each copy counts.
  for (int i = 0; i < 65; ++i) {
    s.functions.push_back(big);
    s.encode.push_back(0);
    s.encode.push_back(1);
    if (i) s.bounds.push_back(i / 65.0);
  }
  EXPECT_EQ(refusal(s), "function too large: more than 67108864 bytes of samples and programs");
}

TEST(Function, EvaluatesFromManyThreadsAtOnce) {
  FnDesc d;
  d.type = 4;
  d.domain = {0, 1};
  d.range = {0, 10};
  // The value is duplicated because the comparison consumes one copy. Input 0.6 gives 6, which is
  // above 5 and becomes 5, while input 0.5 gives exactly 5 and stays.
  d.program = "{ 10 mul dup 5 gt { 1 sub } if }";
  PreparedFn f(d);
  std::vector<std::thread> threads;
  // The counter is atomic because the threads add to it at the same time. They also share the one
  // prepared function without a lock, and each keeps its own input and output.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i <= 1000; ++i) {
        double x = i / 1000.0, out;
        f.eval(&x, &out);
        const double want = x * 10 > 5 ? x * 10 - 1 : x * 10;
        if (std::fabs(out - want) > 1e-12) ++bad;
      }
    });
  }
  // The threads hold references to locals of this test, so they must finish before the counter is
  // read and before those locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
