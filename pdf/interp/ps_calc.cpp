#include "pdf/interp/ps_calc.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "pdf/colour/calculator.h"
#include "pdf/interp/limits.h"

namespace pdfi {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum Code : int {
  kAbs = 3, kAdd, kAtan, kCeiling, kCos, kCvi, kCvr, kDiv, kExp, kFloor, kIdiv, kLn, kLog, kMod, kMul,
  kNeg, kRound, kSin, kSqrt, kSub, kTruncate, kAnd, kBitshift, kEq, kFalse, kGe, kGt, kLe, kLt, kNe,
  kNot, kOr, kTrue, kXor, kIf, kIfelse, kCopy, kDup, kExch, kIndex, kPop, kRoll,
};

// Operands each operator needs on the stack, by code (a table: it is read once per operator run).
constexpr int needs_of(int code) {
  switch (code) {
    case kFalse: case kTrue: return 0;
    case kAbs: case kCeiling: case kCos: case kCvi: case kCvr: case kFloor: case kLn: case kLog:
    case kNeg: case kRound: case kSin: case kSqrt: case kTruncate: case kNot: case kCopy: case kDup:
    case kIndex: case kPop: return 1;
    case kIfelse: return 3;
    default: return 2;
  }
}
constexpr auto kNeeds = [] {
  std::array<std::uint8_t, kRoll + 1> t{};
  for (int c = 0; c <= kRoll; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(needs_of(c));
  return t;
}();
int needs(int code) { return code >= 0 && code <= kRoll ? kNeeds[static_cast<std::size_t>(code)] : 2; }

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Truncated toward zero into int32; out of range and NaN give INT32_MIN.
std::int32_t to_int(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int PsCalc::op_code(const std::string& name) {
  const std::int32_t c = colr::ps_op_code(name);  // the one operator table of the code base
  if (c >= colr::kPsAbs && c <= colr::kPsXor) return c + 2;
  if (c >= colr::kPsCopy && c <= colr::kPsRoll) return c - colr::kPsCopy + kCopy;
  if (c == colr::kPsIf) return kIf;
  if (c == colr::kPsIfelse) return kIfelse;
  return -1;
}

bool PsCalc::parse(const std::string& program) {
  tokens_.clear();
  match_.clear();
  valid_ = false;
  if (program.size() > limits::kPsMaxProgramBytes) return false;
  const char* s = program.c_str();
  const std::size_t n = program.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
    } else if (c == '{') {
      tokens_.push_back({1, 0});
      ++i;
    } else if (c == '}') {
      tokens_.push_back({2, 0});
      ++i;
    } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      char* end = nullptr;
      const double v = strtod_l(s + i, &end, c_locale());
      if (end == s + i || end == nullptr) {
        ++i;  // a lone sign or point
      } else {
        tokens_.push_back({0, v});
        i = static_cast<std::size_t>(end - s);
      }
    } else if (is_letter(c)) {
      std::size_t j = i;
      while (j < n && is_letter(static_cast<unsigned char>(s[j]))) ++j;
      const int code = op_code(program.substr(i, j - i));
      if (code < 0) {
        tokens_.clear();
        return false;
      }
      tokens_.push_back({code, 0});
      i = j;
    } else {
      ++i;
    }
  }
  match_.assign(tokens_.size(), -1);
  std::vector<int> open;
  for (std::size_t t = 0; t < tokens_.size(); ++t) {
    if (tokens_[t].kind == 1) {
      open.push_back(static_cast<int>(t));
    } else if (tokens_[t].kind == 2) {
      if (open.empty()) return false;
      match_[static_cast<std::size_t>(open.back())] = static_cast<int>(t);
      open.pop_back();
    }
  }
  valid_ = open.empty() && !tokens_.empty() && tokens_[0].kind == 1;
  return valid_;
}

bool PsCalc::run(const double* in, int m, double* out, int n, bool* budget_hit) const {
  if (!valid_ || n <= 0 || !out) return false;
  // A tint transform runs once per sample of an image: each thread keeps its stack's storage
  // from run to run instead of allocating it every time (runs never nest). Every push is
  // checked against kPsMaxStack first (the inputs aside), and passes it by one at most.
  thread_local Stack st;
  st.items.reset(std::max<std::size_t>(static_cast<std::size_t>(std::max(m, 0)), limits::kPsMaxStack + 1) + 1);
  st.steps = 0;
  st.budget_hit = false;
  for (int i = 0; i < m; ++i) st.items.push_back(Entry{false, in ? in[i] : 0.0, 0, 0});
  const bool ok = run_range(1, match_[0], st, 0);
  if (st.budget_hit && budget_hit) *budget_hit = true;
  if (!ok) return false;
  if (st.items.size() < static_cast<std::size_t>(n)) return false;
  const std::size_t base = st.items.size() - static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i) {
    const Entry& e = st.items[base + static_cast<std::size_t>(i)];
    if (e.proc) return false;
    out[i] = e.number;
  }
  return true;
}

// Inlined into run_range, which runs it once per operator.
[[gnu::always_inline]] inline bool PsCalc::apply(int code, Stack& st, int depth) const {
  auto& s = st.items;
  if (s.size() < static_cast<std::size_t>(needs(code))) return false;
  auto num = [](const Entry& e) { return e.proc ? 0.0 : e.number; };
  auto pop = [&]() {
    const Entry e = s.back();
    s.pop_back();
    return e;
  };
  auto push = [&](double v) { s.push_back(Entry{false, v, 0, 0}); };
  // The arithmetic operators replace their operands in place: a tint transform runs these a
  // few dozen times per image sample.
  auto un = [&](auto f) {
    Entry& a = s.back();
    a = Entry{false, f(num(a)), 0, 0};
    return true;
  };
  auto bin = [&](auto f) {
    Entry* top = s.end();
    const double b = num(top[-1]);
    const double a = num(top[-2]);
    top[-2] = Entry{false, f(a, b), 0, 0};
    s.pop_back();
    return true;
  };
  auto ibin = [&](auto f) {
    Entry* top = s.end();
    const std::int32_t b = to_int(num(top[-1]));
    const std::int32_t a = to_int(num(top[-2]));
    top[-2] = Entry{false, static_cast<double>(f(a, b)), 0, 0};
    s.pop_back();
    return true;
  };
  switch (code) {
    case kAbs: return un([](double a) { return std::fabs(a); });
    case kAdd: return bin([](double a, double b) { return a + b; });
    case kAtan:
      return bin([](double a, double b) {
        double r = std::atan2(a, b) * 180.0 / kPi;
        if (r < 0) r += 360.0;
        return r;
      });
    case kCeiling: return un([](double a) { return std::ceil(a); });
    case kCos: return un([](double a) { return std::cos(a * kPi / 180.0); });
    case kCvi: return un([](double a) { return std::trunc(a); });
    case kCvr: return un([](double a) { return a; });
    case kDiv: return bin([](double a, double b) { return b == 0 ? 0.0 : a / b; });
    case kExp: return bin([](double a, double b) { return std::pow(a, b); });
    case kFloor: return un([](double a) { return std::floor(a); });
    case kIdiv:
      return ibin([](std::int32_t a, std::int32_t b) -> std::int64_t {
        if (b == 0) return 0;
        return static_cast<std::int64_t>(a) / b;  // 64-bit: INT32_MIN / -1 does not trap
      });
    case kLn: return un([](double a) { return std::log(std::max(a, 1e-12)); });
    case kLog: return un([](double a) { return std::log10(std::max(a, 1e-12)); });
    case kMod:
      return ibin([](std::int32_t a, std::int32_t b) -> std::int64_t {
        if (b == 0) return 0;
        return static_cast<std::int64_t>(a) % b;
      });
    case kMul: return bin([](double a, double b) { return a * b; });
    case kNeg: return un([](double a) { return -a; });
    case kRound: return un([](double a) { return std::round(a); });
    case kSin: return un([](double a) { return std::sin(a * kPi / 180.0); });
    case kSqrt: return un([](double a) { return std::sqrt(std::max(a, 0.0)); });
    case kSub: return bin([](double a, double b) { return a - b; });
    case kTruncate: return un([](double a) { return std::trunc(a); });
    case kAnd: return ibin([](std::int32_t a, std::int32_t b) { return a & b; });
    case kOr: return ibin([](std::int32_t a, std::int32_t b) { return a | b; });
    case kXor: return ibin([](std::int32_t a, std::int32_t b) { return a ^ b; });
    case kBitshift:
      return ibin([](std::int32_t a, std::int32_t b) -> std::int32_t {
        if (b >= 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b % 32));
        const int sh = static_cast<int>((-static_cast<std::int64_t>(b)) % 32);
        return a >> sh;
      });
    case kEq: return bin([](double a, double b) { return a == b ? 1.0 : 0.0; });
    case kNe: return bin([](double a, double b) { return a != b ? 1.0 : 0.0; });
    case kGe: return bin([](double a, double b) { return a >= b ? 1.0 : 0.0; });
    case kGt: return bin([](double a, double b) { return a > b ? 1.0 : 0.0; });
    case kLe: return bin([](double a, double b) { return a <= b ? 1.0 : 0.0; });
    case kLt: return bin([](double a, double b) { return a < b ? 1.0 : 0.0; });
    case kFalse: push(0); return true;
    case kTrue: push(1); return true;
    case kNot: {
      const double a = num(pop());
      if (a == 0) push(1);
      else if (a == 1) push(0);
      else push(static_cast<double>(~to_int(a)));
      return true;
    }
    case kIf: {
      const Entry proc = pop();
      const Entry cond = pop();
      if (!proc.proc) return false;
      if (num(cond) != 0) return run_range(proc.first, proc.end, st, depth + 1);
      return true;
    }
    case kIfelse: {
      const Entry p2 = pop();
      const Entry p1 = pop();
      const Entry cond = pop();
      if (!p1.proc || !p2.proc) return false;
      const Entry& p = num(cond) != 0 ? p1 : p2;
      return run_range(p.first, p.end, st, depth + 1);
    }
    case kCopy: {
      const std::int32_t k = to_int(num(pop()));
      if (k < 0 || static_cast<std::size_t>(k) > s.size()) return false;
      if (s.size() + static_cast<std::size_t>(k) > limits::kPsMaxStack + 1) return false;
      const std::size_t from = s.size() - static_cast<std::size_t>(k);
      for (std::size_t i = 0; i < static_cast<std::size_t>(k); ++i) s.push_back(s[from + i]);
      return true;
    }
    case kDup: s.push_back(s.back()); return true;
    case kExch: std::swap(s[s.size() - 1], s[s.size() - 2]); return true;
    case kIndex: {
      const std::int32_t k = to_int(num(pop()));
      if (k < 0 || static_cast<std::size_t>(k) >= s.size()) return false;
      s.push_back(s[s.size() - 1 - static_cast<std::size_t>(k)]);
      return true;
    }
    case kPop: s.pop_back(); return true;
    case kRoll: {
      const std::int32_t j = to_int(num(pop()));
      const std::int32_t k = to_int(num(pop()));
      if (k < 0 || static_cast<std::size_t>(k) > s.size()) return false;
      if (k == 0) return true;
      const std::int64_t r = ((static_cast<std::int64_t>(j) % k) + k) % k;
      const auto first = s.end() - k;
      std::rotate(first, s.end() - r, s.end());
      return true;
    }
    default: return false;
  }
}

bool PsCalc::run_range(int first, int end, Stack& st, int depth) const {
  if (depth > limits::kPsMaxDepth) return false;
  for (int i = first; i < end; ++i) {
    if (++st.steps > limits::kMaxCalcSteps) {
      st.budget_hit = true;
      return false;
    }
    const Token& t = tokens_[static_cast<std::size_t>(i)];
    if (t.kind == 0) {
      if (st.items.size() > limits::kPsMaxStack) return false;
      st.items.push_back(Entry{false, t.number, 0, 0});
    } else if (t.kind == 1) {
      if (st.items.size() > limits::kPsMaxStack) return false;
      const int close = match_[static_cast<std::size_t>(i)];
      st.items.push_back(Entry{true, 0, i + 1, close});
      i = close;
    } else if (t.kind == 2) {
      continue;
    } else {
      if (st.items.size() > limits::kPsMaxStack) return false;
      if (!apply(t.kind, st, depth)) return false;
    }
  }
  return true;
}

}  // namespace pdfi
