/*
 * Compiles the text of a PostScript-style calculator function into flat instruction lists and runs
 * them on a fixed-size operand stack. The lexer hands out one token at a time, and the parser
 * turns each brace block into an entry in the program's procedure list, where the outermost block
 * is entry 0. The machine walks a procedure's instructions and re-enters itself for the branches
 * of if and ifelse, so nested blocks share one stack and one step count. Malformed source throws
 * FnParseError during compilation, while a failure at run time is passed up as a false return.
 */
#include "pdf/colour/calculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace colr {
namespace {

// The position of a name is its operator code, so the order must match the kPs constants. Slot 0
// is null because codes start at 1. The parser refuses every code from kPsIf up as a plain
// operator, so a new one has to go before "if".
constexpr const char* kOpNames[] = {
    nullptr,  "abs",  "add",   "atan", "ceiling",  "cos",  "cvi",      "cvr",  "div",   "exp",
    "floor",  "idiv", "ln",    "log",  "mod",      "mul",  "neg",      "round", "sin",  "sqrt",
    "sub",    "truncate", "and", "bitshift", "eq", "false", "ge",      "gt",   "le",    "lt",
    "ne",     "not",  "or",    "true", "xor",      "copy", "dup",      "exch", "index", "pop",
    "roll",   "if",   "ifelse",
};
constexpr int kOpCount = static_cast<int>(sizeof(kOpNames) / sizeof(kOpNames[0]));
constexpr double kPi = 3.141592653589793;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The number truncated toward zero, when it fits a signed 32-bit integer.
bool to_int32(double v, std::int32_t* out) {
  const double t = std::trunc(v);
  // The range is tested after truncation, so 2147483647.9 still converts, to 2147483647. Casting
  // an out-of-range double would be undefined behaviour.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return false;  // NaN fails too
  *out = static_cast<std::int32_t>(t);
  return true;
}

}  // namespace

const char* ps_op_name(std::int32_t op) {
  if (op < 1 || op >= kOpCount) return nullptr;
  return kOpNames[op];
}

std::int32_t ps_op_code(std::string_view name) {
  // Starts at 1 because comparing a string_view with the null entry in slot 0 is undefined.
  for (int i = 1; i < kOpCount; ++i)
    if (name == kOpNames[i]) return i;
  return -1;
}

// -- Lexer

PsToken PsLexer::next() {
  for (;;) {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '%') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      // Goes round again because blanks or another comment may follow. The newline that ended this
      // comment is skipped as white space.
      continue;
    }
    break;
  }
  PsToken tok;
  if (pos_ >= text_.size()) {
    tok.kind = PsToken::kEnd;
    return tok;
  }
  const char c = text_[pos_];
  if (c == '{') {
    ++pos_;
    tok.kind = PsToken::kOpen;
    return tok;
  }
  if (c == '}') {
    ++pos_;
    tok.kind = PsToken::kClose;
    return tok;
  }
  if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
    const std::size_t start = pos_;
    const bool signed_start = (c == '+' || c == '-');
    if (signed_start) ++pos_;
    const std::size_t body = pos_;
    while (pos_ < text_.size()) {
      const char d = text_[pos_];
      if (is_digit(d) || d == '.' || d == 'e' || d == 'E') {
        // Digits, dots and exponent letters are gathered loosely here, and from_chars below
        // decides whether they form a number. Thus "1.2.3" is taken as one token and then refused,
        // not split in two.
        ++pos_;
      } else if ((d == '+' || d == '-') && pos_ > start && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')) {
        ++pos_;
      } else {
        break;
      }
    }
    if (signed_start && pos_ == body)
      throw FnParseError("type 4: stray sign at offset " + std::to_string(start));
    const std::string_view num = text_.substr(start, pos_ - start);
    // from_chars takes no '+'; the body after it never starts with another sign.
    std::string_view digits = num;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double v = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The end pointer must reach the end of the token, because from_chars stops quietly at the
    // first character it cannot use.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(v))
      throw FnParseError("type 4: bad number '" + std::string(num) + "'");
    tok.kind = PsToken::kNumber;
    tok.number = v;
    return tok;
  }
  if (is_alpha(c)) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_alpha(text_[pos_])) ++pos_;
    tok.kind = PsToken::kName;
    tok.name = std::string(text_.substr(start, pos_ - start));
    return tok;
  }
  throw FnParseError(std::string("type 4: unexpected character '") + c + "'");
}

// -- Parser

void PsParser::parse_block(std::int32_t proc, int level) {
  // The level counts the outermost brace as 1. The limit also bounds the recursion of this
  // function on hostile or broken nesting.
  if (level > limits::kPsBraceNesting) throw FnParseError("type 4: brace nesting deeper than 64");
  // Blocks that have been read but not yet claimed by if or ifelse. Only those two may follow a
  // block, so a procedure never becomes a value on the run-time stack.
  std::int32_t pending[2] = {-1, -1};
  int npending = 0;
  for (;;) {
    PsToken tok = lex_.next();
    switch (tok.kind) {
      case PsToken::kOpen: {
        if (npending == 2) throw FnParseError("type 4: three procedures in a row");
        // The index is taken before the entry is added and the block parsed, so an outer block has
        // a lower number than the blocks inside it. In "{ 0.5 gt {1} {0} ifelse }" the outer block
        // is 0, {1} is 1 and {0} is 2.
        const auto idx = static_cast<std::int32_t>(prog_.procs.size());
        prog_.procs.emplace_back();
        parse_block(idx, level + 1);
        pending[npending++] = idx;
        break;
      }
      case PsToken::kClose:
        if (npending) throw FnParseError("type 4: procedure not consumed by if/ifelse");
        return;
      case PsToken::kNumber: {
        if (npending) throw FnParseError("type 4: number between a procedure and if/ifelse");
        PsInstr ins;
        ins.op = kPsPush;
        ins.number = tok.number;
        // The list is looked up by index each time. A reference kept across the loop could dangle,
        // since parsing a nested block grows procs.
        prog_.procs[proc].push_back(ins);
        break;
      }
      case PsToken::kName: {
        PsInstr ins;
        if (tok.name == "if") {
          if (npending != 1) throw FnParseError("type 4: 'if' needs exactly one procedure");
          ins.op = kPsIf;
          ins.proc_true = pending[0];
        } else if (tok.name == "ifelse") {
          if (npending != 2) throw FnParseError("type 4: 'ifelse' needs exactly two procedures");
          ins.op = kPsIfelse;
          // Source order decides the branches: the first block runs on true, the second on false.
          ins.proc_true = pending[0];
          ins.proc_false = pending[1];
        } else {
          if (npending)
            throw FnParseError("type 4: operator '" + tok.name + "' between a procedure and if/ifelse");
          const std::int32_t code = ps_op_code(tok.name);
          if (code < 1 || code >= kPsIf) throw FnParseError("type 4: unknown operator '" + tok.name + "'");
          ins.op = code;
        }
        npending = 0;
        prog_.procs[proc].push_back(ins);
        break;
      }
      default:
        throw FnParseError("type 4: unbalanced braces (missing '}')");
    }
  }
}

PsProgram ps_compile(std::string_view text) {
  PsProgram prog;
  PsLexer lex(text);
  // The opening brace is consumed here because parse_block starts just inside its block and
  // consumes only the closing one.
  if (lex.next().kind != PsToken::kOpen) throw FnParseError("type 4: program must start with '{'");
  // Entry 0 must exist before parsing, as parse_block appends to procs[0].
  prog.procs.emplace_back();
  PsParser parser(lex, prog);
  parser.parse_block(0, 1);
  if (lex.next().kind != PsToken::kEnd) throw FnParseError("type 4: trailing tokens after the closing '}'");
  return prog;
}

// -- Machine

bool PsMachine::push(PsValue v) {
  if (sp_ >= limits::kPsStackSize) return false;
  stack_[sp_++] = v;
  return true;
}

bool PsMachine::push_number(double v) { return push(PsValue{v, false}); }

bool PsMachine::pop_any(PsValue* v) {
  if (sp_ <= 0) return false;
  *v = stack_[--sp_];
  return true;
}

// A boolean on top is refused and left in place, so arithmetic never treats true as 1.
bool PsMachine::pop_num(double* v) {
  if (sp_ <= 0 || stack_[sp_ - 1].boolean) return false;
  *v = stack_[--sp_].v;
  return true;
}

// Accepts any number and drops its fraction, so -3.7 becomes -3. A value outside 32 bits has
// already been popped when this returns false.
bool PsMachine::pop_int(std::int32_t* v) {
  double d;
  return pop_num(&d) && to_int32(d, v);
}

bool PsMachine::run(std::int32_t proc, int depth) {
  if (depth > limits::kPsRunDepth) return false;
  if (proc < 0 || static_cast<std::size_t>(proc) >= prog_.procs.size()) return false;
  for (const PsInstr& ins : prog_.procs[static_cast<std::size_t>(proc)]) {
    // steps_ is a member, so instructions in nested procedures count toward the same limit as
    // those of the caller.
    if (++steps_ > step_limit_) return false;
    if (!exec(ins, depth)) return false;
  }
  return true;
}

bool PsMachine::exec(const PsInstr& ins, int depth) {
  auto num1 = [&](double (*f)(double)) {
    double x;
    return pop_num(&x) && push_number(f(x));
  };
  auto num2 = [&](double (*f)(double, double)) {
    double a, b;
    // The top of the stack is the second operand, hence b is popped first: "7 2 sub" computes 7 -
    // 2.
    return pop_num(&b) && pop_num(&a) && push_number(f(a, b));
  };
  auto cmp = [&](bool (*f)(double, double)) {
    double a, b;
    return pop_num(&b) && pop_num(&a) && push(PsValue{f(a, b) ? 1.0 : 0.0, true});
  };
  // and, or, xor: two booleans, or two integers bitwise.
  auto logic = [&](int which) {
    PsValue b, a;
    if (!pop_any(&b) || !pop_any(&a)) return false;
    if (a.boolean != b.boolean) return false;
    if (a.boolean) {
      const bool x = a.v != 0, y = b.v != 0;
      const bool r = which == 0 ? (x && y) : which == 1 ? (x || y) : (x != y);
      return push(PsValue{r ? 1.0 : 0.0, true});
    }
    std::int32_t x, y;
    if (!to_int32(a.v, &x) || !to_int32(b.v, &y)) return false;
    const std::int32_t r = which == 0 ? (x & y) : which == 1 ? (x | y) : (x ^ y);
    return push_number(r);
  };
  auto equal = [&](bool* out) {
    PsValue b, a;
    if (!pop_any(&b) || !pop_any(&a)) return false;
    *out = a.boolean == b.boolean && a.v == b.v;
    return true;
  };

  switch (ins.op) {
    case kPsPush: return push_number(ins.number);
    case kPsAbs: return num1([](double x) { return std::fabs(x); });
    case kPsAdd: return num2([](double a, double b) { return a + b; });
    case kPsAtan: {
      double num, den;
      if (!pop_num(&den) || !pop_num(&num)) return false;
      if (num == 0 && den == 0) return false;
      double r = std::atan2(num, den) * 180.0 / kPi;
      // atan2 returns -180 to 180 degrees, and negative angles are moved up a full turn. "-1 0
      // atan" yields -90 and then 270.
      if (r < 0) r += 360.0;
      return push_number(r);
    }
    case kPsCeiling: return num1([](double x) { return std::ceil(x); });
    case kPsCos: return num1([](double x) { return std::cos(x * kPi / 180.0); });
    case kPsCvi: {
      std::int32_t i;
      return pop_int(&i) && push_number(i);
    }
    case kPsCvr: {
      double x;
      return pop_num(&x) && push_number(x);
    }
    case kPsDiv: {
      double a, b;
      if (!pop_num(&b) || !pop_num(&a) || b == 0) return false;
      return push_number(a / b);
    }
    case kPsExp: {
      double a, b;
      if (!pop_num(&b) || !pop_num(&a)) return false;
      const double r = std::pow(a, b);
      // pow gives NaN for a negative base with a fractional exponent, and infinity on overflow;
      // both stop the program.
      return std::isfinite(r) && push_number(r);
    }
    case kPsFloor: return num1([](double x) { return std::floor(x); });
    case kPsIdiv:
    case kPsMod: {
      std::int32_t a, b;
      if (!pop_int(&b) || !pop_int(&a) || b == 0) return false;
      if (a == INT32_MIN && b == -1) return false;  // the quotient does not fit
      // Division truncates toward zero and the remainder takes the sign of a: -7 and 2 give -3 and
      // -1.
      return push_number(ins.op == kPsIdiv ? a / b : a % b);
    }
    case kPsLn:
    case kPsLog: {
      double x;
      if (!pop_num(&x) || !(x > 0)) return false;
      return push_number(ins.op == kPsLn ? std::log(x) : std::log10(x));
    }
    case kPsMul: return num2([](double a, double b) { return a * b; });
    case kPsNeg: return num1([](double x) { return -x; });
    // Halves go up, toward positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
    case kPsRound: return num1([](double x) { return std::floor(x + 0.5); });
    case kPsSin: return num1([](double x) { return std::sin(x * kPi / 180.0); });
    case kPsSqrt: {
      double x;
      if (!pop_num(&x) || x < 0) return false;
      return push_number(std::sqrt(x));
    }
    case kPsSub: return num2([](double a, double b) { return a - b; });
    case kPsTruncate: return num1([](double x) { return std::trunc(x); });
    case kPsAnd: return logic(0);
    case kPsOr: return logic(1);
    case kPsXor: return logic(2);
    case kPsBitshift: {
      std::int32_t v, s;
      if (!pop_int(&s) || !pop_int(&v)) return false;
      std::int32_t r;
      // C++ leaves shifts by 32 or more undefined, so larger counts are answered here with 0.
      if (s < -31 || s > 31) r = 0;
      else if (s >= 0) r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << s);
      else r = v >> -s;  // arithmetic shift keeps the sign
      return push_number(r);
    }
    case kPsEq:
    case kPsNe: {
      bool e;
      if (!equal(&e)) return false;
      if (ins.op == kPsNe) e = !e;
      return push(PsValue{e ? 1.0 : 0.0, true});
    }
    case kPsFalse: return push(PsValue{0.0, true});
    case kPsTrue: return push(PsValue{1.0, true});
    case kPsGe: return cmp([](double a, double b) { return a >= b; });
    case kPsGt: return cmp([](double a, double b) { return a > b; });
    case kPsLe: return cmp([](double a, double b) { return a <= b; });
    case kPsLt: return cmp([](double a, double b) { return a < b; });
    case kPsNot: {
      PsValue a;
      if (!pop_any(&a)) return false;
      if (a.boolean) return push(PsValue{a.v != 0 ? 0.0 : 1.0, true});
      std::int32_t x;
      if (!to_int32(a.v, &x)) return false;
      // Numbers are inverted bitwise, so 5 becomes -6, while booleans were negated logically
      // above.
      return push_number(~x);
    }
    case kPsCopy: {
      std::int32_t n;
      if (!pop_int(&n) || n < 0) return false;
      // The count has already been popped, so n is checked against the remaining values, and then
      // against the free room.
      if (n > sp_ || sp_ > limits::kPsStackSize - n) return false;
      const int base = sp_ - n;
      for (int i = 0; i < n; ++i) stack_[sp_ + i] = stack_[base + i];
      sp_ += n;
      return true;
    }
    case kPsDup: {
      if (sp_ <= 0) return false;
      return push(stack_[sp_ - 1]);
    }
    case kPsExch: {
      if (sp_ < 2) return false;
      std::swap(stack_[sp_ - 1], stack_[sp_ - 2]);
      return true;
    }
    case kPsIndex: {
      std::int32_t n;
      if (!pop_int(&n) || n < 0 || n >= sp_) return false;
      // Position 0 is the top, so "0 index" acts like dup. With 10 20 30 on the stack, "2 index"
      // pushes 10.
      return push(stack_[sp_ - 1 - n]);
    }
    case kPsPop: {
      PsValue v;
      return pop_any(&v);
    }
    case kPsRoll: {
      std::int32_t n, j;
      if (!pop_int(&j) || !pop_int(&n) || n < 0 || n > sp_) return false;
      // Rolling nothing succeeds, and leaving here keeps the modulo below from dividing by zero.
      if (n == 0) return true;
      std::int64_t r = j % n;
      // C++ remainders follow the sign of j, so this brings r into 0 to n - 1. A roll of 3 by -1
      // becomes one by 2.
      if (r < 0) r += n;
      PsValue* first = stack_ + (sp_ - n);
      // Positive j moves the top values to the bottom of the group. For 1 2 3 with n = 3 and j =
      // 1, the element at first + 2 comes first, giving 3 1 2.
      std::rotate(first, first + (n - r), stack_ + sp_);
      return true;
    }
    case kPsIf:
    case kPsIfelse: {
      if (sp_ <= 0 || !stack_[sp_ - 1].boolean) return false;
      // The condition is removed before the branch runs, so the branch sees only the operands
      // beneath it.
      const bool cond = stack_[--sp_].v != 0;
      if (cond) return run(ins.proc_true, depth + 1);
      if (ins.op == kPsIfelse) return run(ins.proc_false, depth + 1);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace colr
