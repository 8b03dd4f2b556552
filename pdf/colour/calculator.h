// The type 4 (PostScript calculator) function language: lexer, compiler and machine.
//
// A program is compiled once into procedures of instructions; each evaluation runs procedure 0
// on a fresh fixed-size operand stack with a step count. Compiling throws FnParseError;
// running never throws and reports failure as false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/colour/function.h"
#include "pdf/colour/limits.h"

namespace colr {

struct PsToken {
  enum Kind : std::int32_t { kOpen = 0, kClose = 1, kNumber = 2, kName = 3, kEnd = 4 };
  std::int32_t kind = kEnd;
  double number = 0;
  std::string name;
};

// Opcodes: 0 push, 1..40 the operators in table order, 41 if, 42 ifelse.
enum PsOp : std::int32_t {
  kPsPush = 0,
  kPsAbs, kPsAdd, kPsAtan, kPsCeiling, kPsCos, kPsCvi, kPsCvr, kPsDiv, kPsExp, kPsFloor,
  kPsIdiv, kPsLn, kPsLog, kPsMod, kPsMul, kPsNeg, kPsRound, kPsSin, kPsSqrt, kPsSub,
  kPsTruncate, kPsAnd, kPsBitshift, kPsEq, kPsFalse, kPsGe, kPsGt, kPsLe, kPsLt, kPsNe,
  kPsNot, kPsOr, kPsTrue, kPsXor, kPsCopy, kPsDup, kPsExch, kPsIndex, kPsPop, kPsRoll,
  kPsIf, kPsIfelse,
};

// Operator name for opcodes 1..42, nullptr otherwise.
const char* ps_op_name(std::int32_t op);
// Opcode of an operator name (1..42), or -1.
std::int32_t ps_op_code(std::string_view name);

struct PsInstr {
  std::int32_t op = kPsPush;
  double number = 0;
  std::int32_t proc_true = -1;
  std::int32_t proc_false = -1;
};

// Procedure 0 is the outer one; nested ones are numbered in the order of their opening braces.
struct PsProgram {
  std::vector<std::vector<PsInstr>> procs;
};

struct PsValue {
  double v = 0;
  bool boolean = false;
};

class PsLexer {
 public:
  explicit PsLexer(std::string_view text) : text_(text) {}
  PsToken next();  // throws FnParseError on a lexical defect
  std::size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

class PsParser {
 public:
  PsParser(PsLexer& lexer, PsProgram& program) : lex_(lexer), prog_(program) {}
  // Fills procedure `proc` up to its closing brace; `level` counts the outer braces as 1.
  void parse_block(std::int32_t proc, int level);

 private:
  PsLexer& lex_;
  PsProgram& prog_;
};

// Compiles a whole program text ("{ ... }"); throws FnParseError.
PsProgram ps_compile(std::string_view text);

class PsMachine {
 public:
  explicit PsMachine(const PsProgram& program) : prog_(program) {}

  bool push_number(double v);
  // Runs procedure `proc` at execution depth `depth`; false on any run-time error.
  bool run(std::int32_t proc, int depth);

  int size() const { return sp_; }
  const PsValue& at(int i) const { return stack_[i]; }
  std::uint64_t steps() const { return steps_; }
  // Caps the steps of this run below the calculator's own limit (shared evaluation budgets).
  void set_step_limit(std::uint64_t limit) { step_limit_ = limit; }

 private:
  bool exec(const PsInstr& ins, int depth);
  bool pop_num(double* v);
  bool pop_int(std::int32_t* v);
  bool pop_any(PsValue* v);
  bool push(PsValue v);

  const PsProgram& prog_;
  PsValue stack_[limits::kPsStackSize];
  int sp_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t step_limit_ = limits::kPsMaxSteps;
};

}  // namespace colr
