// PDF functions and the calculator.
#include <gtest/gtest.h>

#include <cmath>
#include <qpdf/QPDF.hh>

#include "interp_fixture.h"
#include "pdf/interp/function.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/ps_calc.h"

namespace {

struct Objects {
  QPDF q;
  Objects() { q.emptyPDF(); }
  QPDFObjectHandle dict(const std::string& text) { return QPDFObjectHandle::parse(&q, text); }
  QPDFObjectHandle stream(const std::string& dict_text, const std::string& data) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&q, data);
    QPDFObjectHandle d = QPDFObjectHandle::parse(&q, dict_text);
    for (const auto& key : d.getKeys()) s.getDict().replaceKey(key, d.getKey(key));
    return q.makeIndirectObject(s);
  }
};

bool calc(const std::string& program, std::vector<double> in, int n, std::vector<double>* out,
          bool* budget = nullptr) {
  pdfi::PsCalc c;
  if (!c.parse(program)) return false;
  out->assign(static_cast<size_t>(std::max(n, 0)), -999);
  return c.run(in.data(), static_cast<int>(in.size()), out->data(), n, budget);
}

}  // namespace

struct CalcCase {
  const char* program;
  std::vector<double> in;
  double expected;
};

TEST(InterpCalculator, OneResultTable) {
  const CalcCase cases[] = {
      {"{ }", {0.25}, 0.25},
      {"{ 2 copy gt { exch } if pop }", {3, 5}, 3},
      {"{ 2 copy gt { exch } if pop }", {7, 5}, 5},
      {"{ 0 div }", {4}, 0},
      {"{ -1 sqrt }", {}, 0},
      {"{ 0 ln }", {}, std::log(1e-12)},
      {"{ -2.5 round }", {}, -3},
      {"{ 2.5 round }", {}, 3},
      {"{ 7 -2 mod }", {}, 1},
      {"{ -7 2 mod }", {}, -1},
      {"{ 7 0 idiv }", {}, 0},
      {"{ -8 -1 bitshift }", {}, -4},
      {"{ 1 33 bitshift }", {}, 2},
      {"{ true not }", {}, 0},
      {"{ 5 not }", {}, -6},
      {"{ 0 -1 atan }", {}, 180},
      {"{ -1 0 atan }", {}, 270},
      {"{ 90 sin }", {}, 1},
      {"{ 1 2 add } % a comment", {}, 3},
      {"[{ 1 2 add }]", {}, 3},
      {"{ 1 } 2", {}, 1},
      {"{ 1 2 3 3 1 roll pop pop }", {}, 3},  // 3 1 2 after the roll
      {"{ 1 2 3 3 -1 roll pop pop }", {}, 2},  // 2 3 1
      {"{ 5 6 1 index }", {}, 5},
      {"{ 1 { 2 } { 3 } ifelse }", {}, 2},
      {"{ 0 { 2 } { 3 } ifelse }", {}, 3},
      {"{ 1.5e1 cvi }", {}, 15},
      {"{ -2147483648 -1 idiv }", {}, 2147483648.0},
  };
  for (const CalcCase& c : cases) {
    std::vector<double> out;
    ASSERT_TRUE(calc(c.program, c.in, 1, &out)) << c.program;
    EXPECT_NEAR(out[0], c.expected, 1e-9) << c.program;
  }
}

TEST(InterpCalculator, Failures) {
  std::vector<double> out;
  EXPECT_FALSE(calc("{ }", {1}, 2, &out));              // too few results
  EXPECT_FALSE(calc("{ foo }", {1}, 1, &out));          // unknown operator: invalid
  EXPECT_FALSE(calc("{ 1 2 add", {}, 1, &out));         // unbalanced
  EXPECT_FALSE(calc("1 2 add", {}, 1, &out));           // no opening brace
  EXPECT_FALSE(calc("{ add }", {}, 1, &out));           // underflow
  EXPECT_FALSE(calc("{ 1 2 if }", {}, 1, &out));        // not a procedure
  EXPECT_FALSE(calc("{ { 1 } }", {}, 1, &out));         // a procedure among the results
  EXPECT_FALSE(calc("{ 1 5 copy }", {}, 1, &out));      // copy beyond the stack
  EXPECT_FALSE(calc("{ 1 1 index }", {}, 1, &out));     // index beyond the stack

  // Nesting 101 if-procedures fails when the innermost runs; 100 levels run.
  auto nested = [](int levels) {
    std::string p = "{ ";
    for (int i = 0; i < levels; ++i) p += "1 { ";
    p += "7";
    for (int i = 0; i < levels; ++i) p += " } if";
    return p + " }";
  };
  EXPECT_TRUE(calc(nested(100), {}, 1, &out));
  EXPECT_EQ(out[0], 7);
  EXPECT_FALSE(calc(nested(101), {}, 1, &out));
}

TEST(InterpCalculator, StepBudgetEndsAnEvaluation) {
  std::string p = "{";
  for (std::uint64_t i = 0; i < pdfi::limits::kMaxCalcSteps / 2 + 10; ++i) p += " 1 pop";
  p += " }";
  std::vector<double> out;
  bool budget = false;
  EXPECT_FALSE(calc(p, {0.5}, 1, &out, &budget));
  EXPECT_TRUE(budget);
}

TEST(InterpCalculator, OperatorTableSharedWithTheColourSubsystem) {
  EXPECT_EQ(pdfi::PsCalc::op_code("abs"), 3);
  EXPECT_EQ(pdfi::PsCalc::op_code("xor"), 36);
  EXPECT_EQ(pdfi::PsCalc::op_code("if"), 37);
  EXPECT_EQ(pdfi::PsCalc::op_code("ifelse"), 38);
  EXPECT_EQ(pdfi::PsCalc::op_code("copy"), 39);
  EXPECT_EQ(pdfi::PsCalc::op_code("roll"), 44);
  EXPECT_EQ(pdfi::PsCalc::op_code("moveto"), -1);
}

TEST(InterpFunction, Exponential) {
  Objects o;
  pdfi::PdfFn f = pdfi::PdfFn::load(o.dict("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1] /N 1 >>"), 0);
  ASSERT_TRUE(f.valid);
  EXPECT_EQ(f.output_count, 3);
  double out[3];
  ASSERT_TRUE(f.eval(0.5, out, 3));
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  EXPECT_DOUBLE_EQ(out[1], 0);
  EXPECT_DOUBLE_EQ(out[2], 0);

  pdfi::PdfFn g = pdfi::PdfFn::load(o.dict("<< /FunctionType 2 /Domain [0 1] /N 2 >>"), 0);
  ASSERT_TRUE(g.valid);
  ASSERT_TRUE(g.eval(0.5, out, 1));
  EXPECT_DOUBLE_EQ(out[0], 0.25);
  ASSERT_TRUE(g.eval(3, out, 1));  // clipped to the domain
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_FALSE(g.eval(0.5, out, 0));
}

TEST(InterpFunction, Stitching) {
  Objects o;
  pdfi::PdfFn f = pdfi::PdfFn::load(
      o.dict("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [0] "
             "/C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>"),
      0);
  ASSERT_TRUE(f.valid);
  double out[1];
  ASSERT_TRUE(f.eval(0.5, out, 1));  // a point on a bound belongs to the next function
  EXPECT_DOUBLE_EQ(out[0], 10);
  ASSERT_TRUE(f.eval(0.25, out, 1));  // missing Encode: [0 1] per subdomain
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  ASSERT_TRUE(f.eval(9, out, 1));
  EXPECT_DOUBLE_EQ(out[0], 20);

  // Nine levels of stitching are too deep.
  std::string deep = "<< /FunctionType 2 /Domain [0 1] >>";
  for (int i = 0; i < 9; ++i) deep = "<< /FunctionType 3 /Domain [0 1] /Functions [" + deep + "] >>";
  EXPECT_FALSE(pdfi::PdfFn::load(o.dict(deep), 0).valid);
}

TEST(InterpFunction, Sampled) {
  Objects o;
  pdfi::PdfFn f = pdfi::PdfFn::load(
      o.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", std::string("\x00\xff", 2)),
      0);
  ASSERT_TRUE(f.valid);
  double out[1];
  ASSERT_TRUE(f.eval(0.25, out, 1));
  EXPECT_NEAR(out[0], 0.25, 1e-12);

  pdfi::PdfFn shortdata = pdfi::PdfFn::load(
      o.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>", std::string("\xff", 1)), 0);
  ASSERT_TRUE(shortdata.valid);
  ASSERT_TRUE(shortdata.eval(1, out, 1));
  EXPECT_EQ(out[0], 0);  // missing samples are 0

  EXPECT_FALSE(pdfi::PdfFn::load(
                   o.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12 >>", "abc"), 0)
                   .valid);
  EXPECT_FALSE(pdfi::PdfFn::load(o.stream("<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", "ab"), 0)
                   .valid);
  EXPECT_FALSE(pdfi::PdfFn::load(
                   o.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0] /Size [2] /BitsPerSample 8 >>", "ab"), 0)
                   .valid);
  EXPECT_FALSE(pdfi::PdfFn::load(
                   o.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2147483647 65536] >>", "ab"), 0)
                   .valid);
}

TEST(InterpFunction, SampledOfTwoInputsUsesBoth) {
  Objects o;
  // 2 x 2 table, one output: f(x, y) = x + y over the corners (0, 0.5, 0.5, 1) scaled to 8 bits.
  pdfi::PdfFn f = pdfi::PdfFn::load(
      o.stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>",
               std::string("\x00\x80\x80\xff", 4)),
      0);
  ASSERT_TRUE(f.valid);
  EXPECT_EQ(f.input_count, 2);
  double in[2] = {1, 1};
  double out[1];
  ASSERT_TRUE(f.eval_n(in, 2, out, 1));
  EXPECT_NEAR(out[0], 1, 1e-9);
  in[0] = 0;
  ASSERT_TRUE(f.eval_n(in, 2, out, 1));
  EXPECT_NEAR(out[0], 128 / 255.0, 1e-9);
  EXPECT_FALSE(f.eval(0.5, out, 1));  // one input is not enough
}

TEST(InterpFunction, Calculator) {
  Objects o;
  pdfi::PdfFn f = pdfi::PdfFn::load(o.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ pop 2.5 }"), 0);
  ASSERT_TRUE(f.valid);
  double out[1];
  ASSERT_TRUE(f.eval(0.3, out, 1));
  EXPECT_EQ(out[0], 1);  // clipped to the range

  pdfi::PdfFn two = pdfi::PdfFn::load(
      o.stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1] >>", "{ exch }"), 0);
  ASSERT_TRUE(two.valid);
  double in[2] = {0.2, 0.7};
  double res[2];
  ASSERT_TRUE(two.eval_n(in, 2, res, 2));
  EXPECT_DOUBLE_EQ(res[0], 0.7);
  EXPECT_DOUBLE_EQ(res[1], 0.2);

  EXPECT_FALSE(pdfi::PdfFn::load(o.dict("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>"), 0).valid);
  EXPECT_FALSE(pdfi::PdfFn::load(o.stream("<< /FunctionType 4 /Domain [0 1] >>", "{ }"), 0).valid);
}

TEST(InterpFunction, FunctionSets) {
  Objects o;
  pdfi::FnSet set = pdfi::FnSet::load(
      o.dict("[ << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] "
             "/C1 [0] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >> ]"));
  ASSERT_TRUE(set.valid);
  EXPECT_EQ(set.total_outputs, 3);
  double out[4] = {9, 9, 9, 9};
  ASSERT_TRUE(set.eval1(1, out, 4));
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_DOUBLE_EQ(out[1], 0);
  EXPECT_DOUBLE_EQ(out[2], 0.5);
  EXPECT_DOUBLE_EQ(out[3], 0);  // zero-filled
  double in2[2] = {0, 1};
  EXPECT_FALSE(set.eval(in2, 2, out, 3));  // one-input members refuse two inputs

  pdfi::FnSet bad = pdfi::FnSet::load(o.dict("[ << /FunctionType 2 >> << /FunctionType 7 >> ]"));
  EXPECT_FALSE(bad.valid);
  EXPECT_EQ(bad.functions.size(), 1u);
  EXPECT_FALSE(pdfi::FnSet::load(QPDFObjectHandle::newNull()).valid);
}

TEST(InterpFunction, CacheLoadsAnIndirectFunctionOnce) {
  interp_test::PdfSpec s;
  s.objects = {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", "<< /FunctionType 9 >>"};
  interp_test::Session ses(s);
  ASSERT_TRUE(ses.ok());
  QPDFObjectHandle f = ses.doc->qpdf->getObjectByID(5, 0);
  auto a = ses.interp->load_function(f);
  auto b = ses.interp->load_function(f);
  EXPECT_EQ(a.get(), b.get());
  QPDFObjectHandle bad = ses.doc->qpdf->getObjectByID(6, 0);
  auto c = ses.interp->load_function(bad);
  EXPECT_FALSE(c->valid);
  EXPECT_EQ(c.get(), ses.interp->load_function(bad).get());  // invalid ones are not retried
  auto d1 = ses.interp->load_function(QPDFObjectHandle::parse("<< /FunctionType 2 >>"));
  auto d2 = ses.interp->load_function(QPDFObjectHandle::parse("<< /FunctionType 2 >>"));
  EXPECT_NE(d1.get(), d2.get());  // direct objects are not cached
}

// The operand stack at its bound of 5000 entries: pushes up to one past it run, the next is
// refused, and so is a copy that would pass it; inputs beyond the bound are refused, not written
// past the stack.
TEST(InterpCalculator, StackBound) {
  auto repeat = [](const std::string& word, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += word;
    return s;
  };
  const struct {
    std::string program;
    int inputs;
    bool ok;
  } cases[] = {
      {"{ " + repeat("dup ", 5000) + "}", 1, true},
      {"{ " + repeat("dup ", 5001) + "}", 1, false},
      {"{ " + repeat("dup ", 4999) + "true }", 1, true},
      {"{ " + repeat("dup ", 4998) + "1 index }", 1, true},
      {"{ " + repeat("dup ", 2499) + "2500 copy }", 1, true},
      {"{ " + repeat("dup ", 2500) + "2501 copy }", 1, false},
      {"{ pop }", 6000, false},
      {"{ }", 6000, true},
  };
  for (const auto& c : cases) {
    std::vector<double> out;
    EXPECT_EQ(calc(c.program, std::vector<double>(static_cast<std::size_t>(c.inputs), 0.5), 1, &out), c.ok)
        << c.program.size() << " bytes, " << c.inputs << " inputs";
    if (c.ok) {
      EXPECT_EQ(out[0], c.program == "{ " + repeat("dup ", 4999) + "true }" ? 1.0 : 0.5);
    }
  }
}

// Programs whose procedures all feed an if or ifelse run as compiled jumps; a procedure used
// as an operand ("{ } pop" in front) sends the same program through the general machine. Both
// must give the same results, failures and budget ends, for every input.
TEST(InterpCalculator, CompiledProgramsMatchTheGeneralMachine) {
  const std::vector<std::string> bodies = {
      "pop exch 360 mul dup sin exch cos atan 360 div sub abs .1 exch sub dup 0 lt { pop 0 } if 10 mul sqrt 1 exch sub "
      "dup dup",
      "2 copy gt { exch } if pop dup 0.5 lt { 2 mul } { 0.5 sub 2 mul 1 exch sub } ifelse",
      "dup 0.25 lt { pop 0 } { dup 0.75 gt { pop 1 } { 0.25 sub 2 mul } ifelse } ifelse exch pop",
      "3 1 roll 1 index add 2 div exch 0.5 ge { 1 exch sub } if",
      "dup 255 mul cvi 16 mod 4 bitshift exch 0.5 gt not xor 255 div abs",
      "add add 3 div dup 1 exch sub 2 index 0 eq { pop pop 0 0 } if",
      "pop pop { 1 } if",               // a condition below the procedure is missing: fails
      "pop pop pop 1 { 2 } { 3 } ifelse",  // fine with one value left
      "pop pop pop { 2 } { 3 } ifelse",    // no condition: fails
      "exch pop exch pop ln 10 exp log",
      "dup mul dup mul 2 index ceiling 2 index floor round truncate cvr neg",
  };
  const double inputs[][3] = {{0, 0, 0}, {0.1, 0.9, 0.5}, {0.5, 0.5, 0.5}, {0.75, 0.25, 1}, {1, 1, 1}, {0.3, 0.6, 0.01}};
  for (const std::string& body : bodies) {
    pdfi::PsCalc compiled, general;
    ASSERT_TRUE(compiled.parse("{ " + body + " }")) << body;
    ASSERT_TRUE(general.parse("{ { } pop " + body + " }")) << body;
    for (const auto& in : inputs) {
      for (int n = 1; n <= 3; ++n) {
        double a[3] = {-7, -7, -7}, b[3] = {-7, -7, -7};
        const bool ok_a = compiled.run(in, 3, a, n);
        const bool ok_b = general.run(in, 3, b, n);
        ASSERT_EQ(ok_a, ok_b) << body << " with " << n << " results";
        for (int i = 0; ok_a && i < n; ++i) EXPECT_EQ(a[i], b[i]) << body << " result " << i;
      }
    }
  }
  // The step budget ends both at the same instruction: procedures and their if count as the
  // general machine counts them (a procedure, then the if).
  // Two steps, then three per pair: the last pair that fits is (budget - 2) / 3.
  const std::uint64_t fits = (pdfi::limits::kMaxCalcSteps - 2) / 3;
  for (std::uint64_t pairs : {fits - 1, fits, fits + 1}) {
    std::string body;
    for (std::uint64_t i = 0; i < pairs; ++i) body += " 1 { } if";
    // The general program spends two steps on "{ } pop": the compiled one spends them on "1 pop".
    pdfi::PsCalc compiled, general;
    ASSERT_TRUE(compiled.parse("{ 1 pop" + body + " }"));
    ASSERT_TRUE(general.parse("{ { } pop" + body + " }"));
    const double x = 0.5;
    double a = 0, b = 0;
    bool hit_a = false, hit_b = false;
    const bool ok = compiled.run(&x, 1, &a, 1, &hit_a);
    EXPECT_EQ(ok, general.run(&x, 1, &b, 1, &hit_b)) << pairs;
    EXPECT_EQ(ok, pairs <= fits) << pairs;
    EXPECT_EQ(hit_a, !ok) << pairs;
    EXPECT_EQ(hit_b, !ok) << pairs;
  }
}

// Many tuples at once give each what a run of it alone gives: lanes that branch apart, stacks
// of different depths meeting after an if, failures of some lanes only (index, roll and copy
// with operands from the inputs), failures of all, copies too deep for the lanes, and the
// programs that run one tuple at a time (long programs, the step budget, procedures as
// operands).
TEST(InterpCalculator, ManyTuplesAtOnceMatchRunsOfEach) {
  std::string long_body;
  for (int i = 0; i < 600; ++i) long_body += "0.001 add ";
  std::string budget_body = "1 pop";
  for (std::uint64_t i = 0; i < (pdfi::limits::kMaxCalcSteps - 2) / 3 + 1; ++i) budget_body += " 1 { } if";
  const std::vector<std::string> bodies = {
      "pop exch 360 mul dup sin exch cos atan 360 div sub abs .1 exch sub dup 0 lt { pop 0 } if 10 mul sqrt 1 exch sub "
      "dup dup",
      "dup 0.25 lt { pop 0 } { dup 0.75 gt { pop 1 } { 0.25 sub 2 mul } ifelse } ifelse exch pop",
      "dup 0.5 gt { 7 } if 3 index",                     // depths differ after the if
      "dup 0.5 gt { 7 8 } { 9 } ifelse add add add",     // and after an ifelse
      "2 index 4 mul cvi index",                         // index out of range for some lanes
      "dup 6 mul cvi 3 sub 3 roll",                      // roll by each lane's own amount
      "2 index 5 mul cvi 1 index 9 mul cvi roll",        // roll of a lane's own depth: some fail
      "3 1 roll 1 index add 2 div exch 0.5 ge { 1 exch sub } if",
      "dup 255 mul cvi 16 mod 4 bitshift exch 0.5 gt not xor 255 div abs idiv",
      "exch pop exch pop ln 10 exp log neg ceiling floor round truncate cvr cvi",
      "2 index 0.3 lt { pop pop pop } if",               // some lanes are left too few results
      "0.5 lt { pop pop } { 1 } ifelse",                 // some lanes fail below the top
      "pop pop pop pop",                                 // every lane underflows
      "1 index 0.5 le { 0.5 eq { 1 } if } if true false and or ne",
      "2 copy gt { exch } if pop",
      "dup 3 mul cvi copy",                              // each lane's own count: some run alone
      "pop pop pop 1 copy",                              // too few to copy: all fail
      "2 index 90 mul cvi copy 1 index add",             // counts beyond the lanes' room
      "3 copy 6 copy 12 copy 24 copy 48 copy 3 index add",  // all beyond it
      long_body,
      budget_body,
      "{ } pop dup 0.5 gt { 1 exch sub } if",            // the general machine
  };
  // 150 tuples: two full groups of lanes and part of a third.
  std::vector<double> in;
  for (int i = 0; i < 150; ++i) {
    in.push_back((i % 11) / 10.0);
    in.push_back(((i * 7) % 13) / 12.0);
    in.push_back(((i * 5) % 17) / 16.0);
  }
  const int count = static_cast<int>(in.size() / 3);
  for (const std::string& body : bodies) {
    pdfi::PsCalc c;
    ASSERT_TRUE(c.parse("{ " + body + " }")) << body;
    for (int n = 1; n <= 4; ++n) {
      std::vector<double> many(static_cast<std::size_t>(count * n), -7);
      std::vector<std::uint8_t> ok(static_cast<std::size_t>(count), 2);
      bool hit_many = false;
      c.run_many(in.data(), 3, many.data(), n, count, ok.data(), &hit_many);
      bool hit_each = false;
      int succeeded = 0;
      for (int t = 0; t < count; ++t) {
        double one[4] = {-7, -7, -7, -7};
        const bool ok_one = c.run(&in[static_cast<std::size_t>(t) * 3], 3, one, n, &hit_each);
        ASSERT_EQ(ok[static_cast<std::size_t>(t)], ok_one ? 1 : 0) << body << " tuple " << t << ", " << n << " results";
        succeeded += ok_one;
        for (int i = 0; ok_one && i < n; ++i)
          EXPECT_EQ(many[static_cast<std::size_t>(t * n + i)], one[i]) << body << " tuple " << t << " result " << i;
      }
      EXPECT_EQ(hit_many, hit_each) << body;
      if (body == budget_body) {
        EXPECT_TRUE(hit_many);
      }
      const bool all_fail = body == "pop pop pop pop" || body == "pop pop pop 1 copy" || body == budget_body;
      if (n == 1 && !all_fail) {
        EXPECT_GT(succeeded, 0) << body;
      }
    }
  }
}
