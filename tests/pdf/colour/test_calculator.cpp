// The type 4 calculator: compile errors, every operator, run-time failures and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "pdf/colour/calculator.h"
#include "pdf/colour/function.h"

namespace {

using colr::FnDesc;
using colr::FnParseError;
using colr::PreparedFn;

// Builds the type 4 function description that the tests compile by constructing a PreparedFn and
// then run through eval. Each input gets the Domain -1e6 to 1e6 and each output the same lo to hi
// pair, so a test that cares about clamping passes its own Range while the others keep one wide
// enough not to touch ordinary results. compile_error goes through here to look only at
// construction, and run to look at both the eval result and the outputs.
FnDesc calc(const std::string& program, int inputs, int outputs, double lo = -1e13, double hi = 1e13) {
  FnDesc d;
  d.type = 4;
  for (int i = 0; i < inputs; ++i) {
    d.domain.push_back(-1e6);
    d.domain.push_back(1e6);
  }
  if (inputs == 0) d.domain = {0, 1};  // a Domain is required; the input is then unused
  for (int j = 0; j < outputs; ++j) {
    d.range.push_back(lo);
    d.range.push_back(hi);
  }
  d.program = program;
  return d;
}

// Constructing PreparedFn is what compiles the program, so nothing is evaluated here. Only
// FnParseError is turned into text; an exception of another type escapes and fails the calling
// test. Reaching the last return means the program compiled.
std::string compile_error(const std::string& program) {
  try {
    PreparedFn f(calc(program, 1, 1));
  } catch (const FnParseError& e) {
    return e.what();
  }
  return "";
}

// Runs a program with no real input (one dummy input popped first) and n outputs.
struct CalcRun {
  bool ok;
  // Outputs in stack order, deepest first, so the last element is the top of the stack: "1 2 exch"
  // gives {2, 1}.
  std::vector<double> out;
};
// The leading pop takes the dummy input off, so the body starts on an empty stack. That pop still
// counts as one step, which StepLimit has to include in its sum.
CalcRun run(const std::string& body, int outputs) {
  PreparedFn f(calc("{ pop " + body + " }", 1, outputs));
  // The outputs start at -777, a value inside the default Range that no test expects, so an output
  // eval left unwritten shows up as a mismatch.
  CalcRun r{false, std::vector<double>(static_cast<std::size_t>(outputs), -777)};
  const double in = 0;
  r.ok = f.eval(&in, r.out.data());
  return r;
}

// With nothing to execute, the input itself stays on the stack and becomes the output. The Domain
// leaves 1.7 alone, so it is the Range 0 to 1 that brings it down to 1, while 0.25 passes
// unchanged.
TEST(Calculator, EmptyProgramReturnsClampedInput) {
  PreparedFn f(calc("{ }", 1, 1, 0, 1));
  double in = 1.7, out = -1;
  EXPECT_TRUE(f.eval(&in, &out));
  EXPECT_EQ(out, 1.0);
  in = 0.25;
  EXPECT_TRUE(f.eval(&in, &out));
  EXPECT_EQ(out, 0.25);
}

TEST(Calculator, IfElseAndComments) {
  // dup keeps a copy of x under the comparison, which uses up the other one; each branch then pops
  // that copy before pushing its answer. gt is strict, so x = 0.5 takes the second branch and
  // gives 0.
  PreparedFn f(calc("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", 1, 1, 0, 1));
  for (double x : {0.0, 0.5, 0.51, 1.0}) {
    double out = -1;
    EXPECT_TRUE(f.eval(&x, &out));
    EXPECT_EQ(out, x > 0.5 ? 1.0 : 0.0) << x;
  }
  CalcRun r = run("1 % note, then a line feed\n 2 add", 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out[0], 3);
  // A carriage return does not end a comment: "2 add" is commented out.
  CalcRun cr = run("1 % note\r 2 add\n", 1);
  EXPECT_TRUE(cr.ok);
  EXPECT_EQ(cr.out[0], 1);
}

// Each row must match the whole message, so rewording an error in the compiler means changing it
// here too. Offsets count from zero at the start of the program text: in "{ - 1 }" the sign is at
// offset 2.
TEST(Calculator, CompileErrors) {
  struct Case {
    const char* program;
    const char* message;
  } cases[] = {
      {"1 2 add", "type 4: program must start with '{'"},
      {"  % only a comment\n", "type 4: program must start with '{'"},
      {"{ 1 } 2", "type 4: trailing tokens after the closing '}'"},
      {"{ 1 2", "type 4: unbalanced braces (missing '}')"},
      {"{ {1} {2} {3} }", "type 4: three procedures in a row"},
      {"{ {1} add }", "type 4: operator 'add' between a procedure and if/ifelse"},
      {"{ {1} 2 }", "type 4: number between a procedure and if/ifelse"},
      {"{ {1} }", "type 4: procedure not consumed by if/ifelse"},
      {"{ true {1} {2} if }", "type 4: 'if' needs exactly one procedure"},
      {"{ true {1} ifelse }", "type 4: 'ifelse' needs exactly two procedures"},
      {"{ if }", "type 4: 'if' needs exactly one procedure"},
      {"{ 1.2.3 }", "type 4: bad number '1.2.3'"},
      {"{ 1e }", "type 4: bad number '1e'"},
      {"{ 1e999 }", "type 4: bad number '1e999'"},
      {"{ . }", "type 4: bad number '.'"},
      {"{ - 1 }", "type 4: stray sign at offset 2"},
      {"{ 1 # }", "type 4: unexpected character '#'"},
      {"{ foo }", "type 4: unknown operator 'foo'"},
  };
  for (const Case& c : cases) EXPECT_EQ(compile_error(c.program), c.message) << c.program;
  EXPECT_EQ(compile_error(""), "type 4: empty program");
}

TEST(Calculator, NumbersWithSignsAndExponents) {
  // The running sum is 1.5 - 20 = -18.5, then -8.5, -8 and finally -8.25. It covers a leading
  // plus, an upper-case E, a number with no digit before the point and a negative zero exponent.
  CalcRun r = run("+1.5 -2e1 add 1E+1 add .5 add -.25e-0 add", 1);
  ASSERT_TRUE(r.ok);
  EXPECT_DOUBLE_EQ(r.out[0], 1.5 - 20 + 10 + 0.5 - 0.25);
}

TEST(Calculator, BraceNestingLimit) {
  // For example, nested(3) is "{ true { true { } if } if }": the outer brace plus two inner ones.
  auto nested = [](int levels) {
    // levels counts the outer braces; each inner procedure is taken by an `if`.
    std::string p = "{";
    for (int i = 1; i < levels; ++i) p += " true {";
    for (int i = 1; i < levels; ++i) p += " } if";
    return p + " }";
  };
  EXPECT_EQ(compile_error(nested(64)), "");
  EXPECT_EQ(compile_error(nested(65)), "type 4: brace nesting deeper than 64");
  // The error comes as soon as the 65th brace opens, whatever follows.
  std::string open(200000, '{');
  EXPECT_EQ(compile_error(open), "type 4: brace nesting deeper than 64");
}

// Goes further than the compile check by executing 64 levels. Only the innermost of the 63 nested
// procedures adds 1 to the starting 1, so the result 2 shows that it was reached, and reached
// once.
TEST(Calculator, DeepNestingRunsWithinDepth) {
  std::string p = "{ pop 1";
  for (int i = 1; i < 64; ++i) p += " true {";
  p += " 1 add";
  for (int i = 1; i < 64; ++i) p += " } if";
  p += " }";
  PreparedFn f(calc(p, 1, 1));
  double in = 0, out = 0;
  EXPECT_TRUE(f.eval(&in, &out));
  EXPECT_EQ(out, 2);
}

struct OpCase {
  const char* body;
  bool ok;
  // In a row that must fail only the number of values matters, as it sets how many outputs are
  // asked for; the values themselves are not compared.
  std::initializer_list<double> out;  // top last
};

// Booleans cannot be outputs, so rows that yield one turn it into 1 or 0 with ifelse. Some rows
// fix choices that are easy to break: idiv and mod truncate toward zero (-7 and 2 give -3 and -1),
// round takes halves upward (-2.5 gives -2), and bitshift works on 32 bits, so 1 shifted by 31 is
// -2147483648. Roll counts wrap: rolling 3 entries by 7 equals rolling them by 1.
TEST(Calculator, EveryOperator) {
  const OpCase cases[] = {
      {"-2.5 abs", true, {2.5}},
      {"1 2 add", true, {3}},
      {"0 1 atan", true, {0}},
      {"1 0 atan", true, {90}},
      {"-1 0 atan", true, {270}},
      {"0 -1 atan", true, {180}},
      {"0 0 atan", false, {0}},
      {"1.2 ceiling -1.2 ceiling", true, {2, -1}},
      {"60 cos", true, {0.5}},
      {"-3.9 cvi 3.9 cvi", true, {-3, 3}},
      {"3e9 cvi", false, {0}},
      {"7 cvr", true, {7}},
      {"1 4 div", true, {0.25}},
      {"1 0 div", false, {0}},
      {"2 10 exp", true, {1024}},
      {"10 400 exp", false, {0}},
      {"-8 0.5 exp", false, {0}},
      {"1.7 floor -1.2 floor", true, {1, -2}},
      {"7 2 idiv -7 2 idiv", true, {3, -3}},
      {"1 0 idiv", false, {0}},
      {"-2147483648 -1 idiv", false, {0}},
      {"1 ln", true, {0}},
      {"0 ln", false, {0}},
      {"100 log", true, {2}},
      {"-1 log", false, {0}},
      {"7 3 mod -7 3 mod", true, {1, -1}},
      {"7 0 mod", false, {0}},
      {"3 4 mul", true, {12}},
      {"5 neg", true, {-5}},
      {"2.5 round -2.5 round 2.4 round", true, {3, -2, 2}},
      {"30 sin", true, {0.5}},
      {"16 sqrt", true, {4}},
      {"-1 sqrt", false, {0}},
      {"5 7 sub", true, {-2}},
      {"-3.7 truncate 5e12 truncate", true, {-3, 5e12}},
      {"12 10 and", true, {8}},
      {"true false and { 1 } { 0 } ifelse", true, {0}},
      {"true 1 and", false, {0}},
      {"-8 -1 bitshift", true, {-4}},
      {"1 32 bitshift", true, {0}},
      {"1 31 bitshift", true, {-2147483648.0}},
      {"-1 -32 bitshift", true, {0}},
      {"1 1 eq { 1 } { 0 } ifelse", true, {1}},
      {"1 true eq { 1 } { 0 } ifelse", true, {0}},
      {"true true eq { 1 } { 0 } ifelse", true, {1}},
      {"false { 1 } { 0 } ifelse", true, {0}},
      {"2 1 ge { 1 } { 0 } ifelse 1 1 ge { 1 } { 0 } ifelse", true, {1, 1}},
      {"1 1 gt { 1 } { 0 } ifelse", true, {0}},
      {"1 2 le { 1 } { 0 } ifelse", true, {1}},
      {"2 1 lt { 1 } { 0 } ifelse", true, {0}},
      {"true 1 lt", false, {0}},
      {"1 2 ne { 1 } { 0 } ifelse", true, {1}},
      {"5 not", true, {-6}},
      {"false not { 1 } { 0 } ifelse", true, {1}},
      {"true false or { 1 } { 0 } ifelse", true, {1}},
      {"12 3 or", true, {15}},
      {"true { 1 } if", true, {1}},
      {"12 10 xor", true, {6}},
      {"true true xor { 1 } { 0 } ifelse", true, {0}},
      {"1 2 3 2 copy", true, {1, 2, 3, 2, 3}},
      {"1 0 copy", true, {1}},
      {"1 2 3 copy", false, {0}},
      {"1 -1 copy", false, {0}},
      {"4 dup", true, {4, 4}},
      {"1 2 exch", true, {2, 1}},
      {"1 exch", false, {0}},
      {"1 2 3 2 index", true, {1, 2, 3, 1}},
      {"1 2 3 3 index", false, {0}},
      {"1 2 pop", true, {1}},
      {"pop", false, {0}},
      {"1 2 3 3 1 roll", true, {3, 1, 2}},
      {"1 2 3 3 -1 roll", true, {2, 3, 1}},
      {"1 2 3 3 7 roll", true, {3, 1, 2}},
      {"1 2 3 0 5 roll", true, {1, 2, 3}},
      {"1 2 3 4 1 roll", false, {0}},
      {"1 { 2 } if", false, {0}},
      {"1 { 2 } { 3 } ifelse", false, {0}},
      {"true { 1 0 div } if", false, {0}},
      {"1 add", false, {0}},
  };
  for (const OpCase& c : cases) {
    const int n = static_cast<int>(c.out.size());
    CalcRun r = run(c.body, n);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    for (int j = 0; j < n; ++j) {
      // A failed run must still write its outputs. They are 0 here because run's Range contains 0;
      // FailureOutputsAreClampedToRange covers a Range that does not.
      const double want = c.ok ? c.out.begin()[j] : 0.0;
      EXPECT_NEAR(r.out[j], want, 1e-9) << c.body << " output " << j;
    }
  }
}

TEST(Calculator, BooleanAmongOutputsFails) {
  // The boolean is the second output, yet the first must be 0 as well: one bad output discards
  // them all, including the valid 1.
  CalcRun r = run("1 true", 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out[0], 0);
  EXPECT_EQ(r.out[1], 0);
  // A boolean below the outputs is ignored.
  CalcRun below = run("true 1", 1);
  EXPECT_TRUE(below.ok);
  EXPECT_EQ(below.out[0], 1);
  // Too few entries fails.
  CalcRun few = run("1", 2);
  EXPECT_FALSE(few.ok);
}

TEST(Calculator, FailureOutputsAreClampedToRange) {
  // The failure value 0 lies below this Range, so both outputs come back as 0.2 rather than 0.
  PreparedFn f(calc("{ pop 1 0 div }", 1, 2, 0.2, 1));
  double in = 0, out[2] = {-1, -1};
  EXPECT_FALSE(f.eval(&in, out));
  EXPECT_EQ(out[0], 0.2);
  EXPECT_EQ(out[1], 0.2);
}

TEST(Calculator, StackOverflowAndUnderflow) {
  // The stack holds at most 100 entries. run's pop has already freed the input's place, so these
  // hundred pushes fill it exactly, and one more push or a dup must fail.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "1 ";
  CalcRun full = run(hundred, 1);
  EXPECT_TRUE(full.ok);
  CalcRun over = run(hundred + "1 ", 1);
  EXPECT_FALSE(over.ok);
  CalcRun dup_over = run(hundred + "dup", 1);
  EXPECT_FALSE(dup_over.ok);
  // copy may fill the stack exactly, never beyond it.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "1 ";
  EXPECT_TRUE(run(fifty + "50 copy", 1).ok);
  EXPECT_FALSE(run(fifty + "1 50 copy", 1).ok);
  // After run's pop the stack is empty, so each of these operators lacks even its first operand.
  for (const char* op : {"add", "sub", "mul", "exch", "dup", "pop", "neg", "abs", "roll", "index", "copy", "eq"})
    EXPECT_FALSE(run(op, 1).ok) << op;
}

TEST(Calculator, StepLimit) {
  std::string body;
  // Each "1 pop" is two steps; the leading pop is one step.
  for (int i = 0; i < 49999; ++i) body += "1 pop ";
  body += "1";  // total steps: 1 + 99998 + 1 = 100000
  EXPECT_TRUE(run(body, 1).ok);
  // Two more steps pass the limit of 100000. The stack never holds more than one entry in this
  // program, so the failure can only come from the step count.
  EXPECT_FALSE(run(body + " pop 1", 1).ok);
}

TEST(Calculator, NonFiniteValuesNeverBecomeIntegers) {
  // 1e308 * 10 is infinite; cvi, idiv, bitshift and roll must refuse it.
  EXPECT_FALSE(run("1e308 10 mul cvi", 1).ok);
  EXPECT_FALSE(run("1e308 10 mul 2 idiv", 1).ok);
  EXPECT_FALSE(run("1 1e308 10 mul bitshift", 1).ok);
  EXPECT_FALSE(run("1 2 1e308 10 mul 1 roll", 1).ok);
  // Infinity minus infinity gives NaN, which must be refused as an integer just like infinity.
  EXPECT_FALSE(run("1e308 10 mul dup sub cvi", 1).ok);  // NaN
  EXPECT_FALSE(run("1e308 10 mul dup sub not", 1).ok);
  // Infinite values that stay numbers are fine and clamp to Range.
  CalcRun inf = run("1e308 10 mul", 1);
  EXPECT_TRUE(inf.ok);
  // 1e13 is the default upper bound set by calc.
  EXPECT_EQ(inf.out[0], 1e13);
  // NaN outputs clamp to the Range's lower bound.
  CalcRun nan = run("1e308 10 mul dup sub", 1);
  EXPECT_TRUE(nan.ok);
  EXPECT_EQ(nan.out[0], -1e13);
}

TEST(Calculator, OpcodeTable) {
  EXPECT_EQ(colr::ps_op_code("abs"), 1);
  EXPECT_EQ(colr::ps_op_code("roll"), 40);
  EXPECT_EQ(colr::ps_op_code("if"), 41);
  EXPECT_EQ(colr::ps_op_code("ifelse"), 42);
  EXPECT_EQ(colr::ps_op_code("nope"), -1);
  EXPECT_STREQ(colr::ps_op_name(24), "eq");
  EXPECT_EQ(colr::ps_op_name(0), nullptr);
  // Procedures are numbered in the order their braces open: 0 is the whole program, 1 is { 2 }, 2
  // is { 3 { 4 } if } and 3 is { 4 }. The condition is the number 1, which compiles although
  // running it would fail, since operand types are checked only at run time.
  colr::PsProgram p = colr::ps_compile("{ 1 { 2 } { 3 { 4 } if } ifelse }");
  ASSERT_EQ(p.procs.size(), 4u);
  // Just the push of 1 and the ifelse: the two procedures are not instructions of their own but
  // indexes held by the ifelse. The assertions on sizes stop the test before a missing element is
  // read.
  ASSERT_EQ(p.procs[0].size(), 2u);
  EXPECT_EQ(p.procs[0][1].op, colr::kPsIfelse);
  EXPECT_EQ(p.procs[0][1].proc_true, 1);
  EXPECT_EQ(p.procs[0][1].proc_false, 2);
  EXPECT_EQ(p.procs[2][1].op, colr::kPsIf);
  EXPECT_EQ(p.procs[2][1].proc_true, 3);
  // An if has no second procedure, which is marked by -1 because 0 is a valid index.
  EXPECT_EQ(p.procs[2][1].proc_false, -1);
}

}  // namespace
