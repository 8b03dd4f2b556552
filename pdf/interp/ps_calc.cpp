#include "pdf/interp/ps_calc.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <type_traits>

#include "pdf/colour/calculator.h"
#include "pdf/interp/limits.h"

namespace pdfi {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum Code : int {
  kAbs = 3, kAdd, kAtan, kCeiling, kCos, kCvi, kCvr, kDiv, kExp, kFloor, kIdiv, kLn, kLog, kMod, kMul,
  kNeg, kRound, kSin, kSqrt, kSub, kTruncate, kAnd, kBitshift, kEq, kFalse, kGe, kGt, kLe, kLt, kNe,
  kNot, kOr, kTrue, kXor, kIf, kIfelse, kCopy, kDup, kExch, kIndex, kPop, kRoll,
  kJump = -1,  // compiled programs only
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

// How far roll moves the top k elements (k > 0) toward the top: j modulo k, made positive.
std::int64_t roll_shift(std::int32_t j, std::int32_t k) { return ((static_cast<std::int64_t>(j) % k) + k) % k; }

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
  compiled_.clear();
  compiled_ok_ = false;
  has_copy_ = false;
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
  compiled_.clear();
  compiled_ok_ = valid_ && compile_range(1, match_[0], 0);
  if (!compiled_ok_) compiled_.clear();
  return valid_;
}

bool PsCalc::compile_range(int first, int end, int depth) {
  // Deeper bodies fail when they run: the general machine keeps that.
  if (depth > limits::kPsMaxDepth) return false;
  for (int i = first; i < end; ++i) {
    const Token& t = tokens_[static_cast<std::size_t>(i)];
    if (t.kind == 0) {
      compiled_.push_back({0, t.number, 0});
    } else if (t.kind == 1) {
      const int close = match_[static_cast<std::size_t>(i)];
      const int next = close + 1;
      if (next < end && tokens_[static_cast<std::size_t>(next)].kind == kIf) {
        const std::size_t at = compiled_.size();
        compiled_.push_back({kIf, 0, 0});
        if (!compile_range(i + 1, close, depth + 1)) return false;
        compiled_[at].target = static_cast<int>(compiled_.size());
        i = next;
        continue;
      }
      if (next < end && tokens_[static_cast<std::size_t>(next)].kind == 1) {
        const int close2 = match_[static_cast<std::size_t>(next)];
        if (close2 + 1 < end && tokens_[static_cast<std::size_t>(close2 + 1)].kind == kIfelse) {
          const std::size_t at = compiled_.size();
          compiled_.push_back({kIfelse, 0, 0});
          if (!compile_range(i + 1, close, depth + 1)) return false;
          const std::size_t jump = compiled_.size();
          compiled_.push_back({kJump, 0, 0});
          compiled_[at].target = static_cast<int>(compiled_.size());
          if (!compile_range(next + 1, close2, depth + 1)) return false;
          compiled_[jump].target = static_cast<int>(compiled_.size());
          i = close2 + 1;
          continue;
        }
      }
      return false;  // a procedure used as an operand: only the general machine runs it
    } else if (t.kind == 2 || t.kind == kIf || t.kind == kIfelse) {
      return false;
    } else {
      if (t.kind == kCopy) has_copy_ = true;
      compiled_.push_back({t.kind, 0, 0});
    }
  }
  return true;
}

bool PsCalc::run(const double* in, int m, double* out, int n, bool* budget_hit) const {
  if (!valid_ || n <= 0 || !out) return false;
  if (compiled_ok_) return run_compiled(in, m, out, n, budget_hit);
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

namespace {

// The operators that replace their operands with one result, given to `v` as un (one
// operand), bin (two) or lit (none): the one definition of what each computes, for the stacks of
// single runs and for the lanes of many.
template <class F>
constexpr auto on_ints(F f) {
  return [f](double a, double b) { return static_cast<double>(f(to_int(a), to_int(b))); };
}
template <class V>
[[gnu::always_inline]] inline bool value_op(int code, V&& v) {
  switch (code) {
    case kAbs: return v.un([](double a) { return std::fabs(a); });
    case kAdd: return v.bin([](double a, double b) { return a + b; });
    case kAtan:
      return v.bin([](double a, double b) {
        double r = std::atan2(a, b) * 180.0 / kPi;
        if (r < 0) r += 360.0;
        return r;
      });
    case kCeiling: return v.un([](double a) { return std::ceil(a); });
    case kCos: return v.un([](double a) { return std::cos(a * kPi / 180.0); });
    case kCvi: return v.un([](double a) { return std::trunc(a); });
    case kCvr: return v.un([](double a) { return a; });
    case kDiv: return v.bin([](double a, double b) { return b == 0 ? 0.0 : a / b; });
    case kExp: return v.bin([](double a, double b) { return std::pow(a, b); });
    case kFloor: return v.un([](double a) { return std::floor(a); });
    case kIdiv:
      return v.bin(on_ints([](std::int32_t a, std::int32_t b) -> std::int64_t {
        if (b == 0) return 0;
        return static_cast<std::int64_t>(a) / b;  // 64-bit: INT32_MIN / -1 does not trap
      }));
    case kLn: return v.un([](double a) { return std::log(std::max(a, 1e-12)); });
    case kLog: return v.un([](double a) { return std::log10(std::max(a, 1e-12)); });
    case kMod:
      return v.bin(on_ints([](std::int32_t a, std::int32_t b) -> std::int64_t {
        if (b == 0) return 0;
        return static_cast<std::int64_t>(a) % b;
      }));
    case kMul: return v.bin([](double a, double b) { return a * b; });
    case kNeg: return v.un([](double a) { return -a; });
    case kRound: return v.un([](double a) { return std::round(a); });
    case kSin: return v.un([](double a) { return std::sin(a * kPi / 180.0); });
    case kSqrt: return v.un([](double a) { return std::sqrt(std::max(a, 0.0)); });
    case kSub: return v.bin([](double a, double b) { return a - b; });
    case kTruncate: return v.un([](double a) { return std::trunc(a); });
    case kAnd: return v.bin(on_ints([](std::int32_t a, std::int32_t b) { return a & b; }));
    case kOr: return v.bin(on_ints([](std::int32_t a, std::int32_t b) { return a | b; }));
    case kXor: return v.bin(on_ints([](std::int32_t a, std::int32_t b) { return a ^ b; }));
    case kBitshift:
      return v.bin(on_ints([](std::int32_t a, std::int32_t b) -> std::int32_t {
        if (b >= 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b % 32));
        const int sh = static_cast<int>((-static_cast<std::int64_t>(b)) % 32);
        return a >> sh;
      }));
    case kEq: return v.bin([](double a, double b) { return a == b ? 1.0 : 0.0; });
    case kNe: return v.bin([](double a, double b) { return a != b ? 1.0 : 0.0; });
    case kGe: return v.bin([](double a, double b) { return a >= b ? 1.0 : 0.0; });
    case kGt: return v.bin([](double a, double b) { return a > b ? 1.0 : 0.0; });
    case kLe: return v.bin([](double a, double b) { return a <= b ? 1.0 : 0.0; });
    case kLt: return v.bin([](double a, double b) { return a < b ? 1.0 : 0.0; });
    case kFalse: return v.lit(0.0);
    case kTrue: return v.lit(1.0);
    case kNot:
      return v.un([](double a) { return a == 0 ? 1.0 : a == 1 ? 0.0 : static_cast<double>(~to_int(a)); });
    default: return false;
  }
}

// The value operators on one stack. They replace their operands in place: a tint transform
// runs these a few dozen times per image sample.
template <class S>
struct OnStack {
  S& s;
  template <class F>
  bool un(F f) {
    auto& a = s.back();
    a = S::make(f(S::num(a)));
    return true;
  }
  template <class F>
  bool bin(F f) {
    const double b = S::num(s.back());
    s.pop_back();
    auto& a = s.back();
    a = S::make(f(S::num(a), b));
    return true;
  }
  bool lit(double v) {
    s.push_back(S::make(v));
    return true;
  }
};

// The operators other than if and ifelse, on either stack: the general one, whose entries may
// be procedures (a procedure operand reads as 0), or the plain number stack of compiled
// programs. Inlined into both loops, which run it once per operator.
template <class S>
[[gnu::always_inline]] inline bool stack_op(int code, S& s) {
  if (s.size() < static_cast<std::size_t>(needs(code))) return false;
  using Item = typename S::Item;
  auto num = [](const Item& e) { return S::num(e); };
  switch (code) {
    case kCopy: {
      const std::int32_t k = to_int(num(s.back()));
      s.pop_back();
      if (k < 0 || static_cast<std::size_t>(k) > s.size()) return false;
      if (s.size() + static_cast<std::size_t>(k) > limits::kPsMaxStack + 1) return false;
      s.spill();
      const std::size_t from = s.size() - static_cast<std::size_t>(k);
      for (std::size_t i = 0; i < static_cast<std::size_t>(k); ++i) s.push_back(s[from + i]);
      return true;
    }
    case kDup: s.push_back(s.back()); return true;
    case kExch: {
      const Item b = s.back();
      s.back() = s.below();
      s.below() = b;
      return true;
    }
    case kIndex: {
      const std::int32_t k = to_int(num(s.back()));
      s.pop_back();
      if (k < 0 || static_cast<std::size_t>(k) >= s.size()) return false;
      s.spill();
      s.push_back(s[s.size() - 1 - static_cast<std::size_t>(k)]);
      return true;
    }
    case kPop: s.pop_back(); return true;
    case kRoll: {
      const std::int32_t j = to_int(num(s.back()));
      s.pop_back();
      const std::int32_t k = to_int(num(s.back()));
      s.pop_back();
      if (k < 0 || static_cast<std::size_t>(k) > s.size()) return false;
      if (k == 0) return true;
      const std::int64_t r = roll_shift(j, k);
      s.spill();
      const auto first = s.end() - k;
      std::rotate(first, s.end() - r, s.end());
      s.fill();
      return true;
    }
    default: return value_op(code, OnStack<S>{s});
  }
}

// The plain number stack of compiled programs: a view of storage sized before the run, kept
// in registers by the run's loop, its top element apart from the rest (in `top`), so that an
// operator reads its last result from a register rather than back from memory. Storage has one
// slot before `data`, which the empty stack's top spills to. Indexing and end() see the whole
// stack after spill(); fill() takes the top back after the stored elements changed.
struct NumberStack {
  using Item = double;
  static double num(double v) { return v; }
  static double make(double v) { return v; }
  double* data;
  std::size_t count;
  double top = 0;
  std::size_t size() const { return count; }
  void push_back(double v) {
    data[count - 1] = top;
    top = v;
    ++count;
  }
  void pop_back() {
    --count;
    top = data[count - 1];
  }
  double& back() { return top; }
  double& below() { return data[count - 2]; }
  void spill() { data[count - 1] = top; }
  void fill() { top = data[count - 1]; }
  double& operator[](std::size_t i) { return data[i]; }
  double* end() { return data + count; }
};

}  // namespace

[[gnu::always_inline]] inline bool PsCalc::apply(int code, Stack& st, int depth) const {
  auto& s = st.items;
  if (code == kIf) {
    if (s.size() < 2) return false;
    const Entry proc = s.back();
    s.pop_back();
    const Entry cond = s.back();
    s.pop_back();
    if (!proc.proc) return false;
    if (!cond.proc && cond.number != 0) return run_range(proc.first, proc.end, st, depth + 1);
    return true;
  }
  if (code == kIfelse) {
    if (s.size() < 3) return false;
    const Entry p2 = s.back();
    s.pop_back();
    const Entry p1 = s.back();
    s.pop_back();
    const Entry cond = s.back();
    s.pop_back();
    if (!p1.proc || !p2.proc) return false;
    const Entry& p = !cond.proc && cond.number != 0 ? p1 : p2;
    return run_range(p.first, p.end, st, depth + 1);
  }
  return stack_op(code, s);
}

// The compiled program counts the same steps and makes the same stack checks, in the same
// order, as the general machine running the program's tokens, so both end alike: a procedure
// literal and the if or ifelse after it are one instruction here.
bool PsCalc::run_compiled(const double* in, int m, double* out, int n, bool* budget_hit) const {
  thread_local std::vector<double> storage;
  const std::size_t capacity =
      std::max<std::size_t>(static_cast<std::size_t>(std::max(m, 0)), limits::kPsMaxStack + 1) + 1;
  if (storage.size() < capacity + 1) storage.resize(capacity + 1);
  NumberStack st{storage.data() + 1, 0};
  for (int i = 0; i < m; ++i) st.push_back(in ? in[i] : 0.0);
  constexpr std::size_t kMax = limits::kPsMaxStack;
  const Instr* code = compiled_.data();
  const int count = static_cast<int>(compiled_.size());
  // Jumps only go forward, so each instruction runs once at most, counts three steps at most
  // and pushes one number at most (copy aside): a short program without copy can neither
  // spend the budget nor outgrow the stack, and runs without those checks.
  const bool checked = has_copy_ || compiled_.size() * 3 > limits::kMaxCalcSteps ||
                       static_cast<std::size_t>(std::max(m, 0)) + compiled_.size() + 3 > kMax;
  auto loop = [&](auto checks) {
    constexpr bool kChecked = decltype(checks)::value;
    std::uint64_t steps = 0;
    auto step = [&]() {
      if constexpr (kChecked) {
        if (++steps <= limits::kMaxCalcSteps) return true;
        if (budget_hit) *budget_hit = true;
        return false;
      }
      return true;
    };
    auto room = [&](std::size_t extra) {
      if constexpr (kChecked) return st.size() + extra <= kMax;
      return true;
    };
    for (int pc = 0; pc < count; ++pc) {
      const Instr& op = code[pc];
      if (op.code == kJump) {
        pc = op.target - 1;
        continue;
      }
      if (!step() || !room(0)) return false;
      switch (op.code) {
        case 0:
          st.push_back(op.number);
          break;
        case kIf: {
          // The procedure is on the stack when the if runs.
          if (!step() || !room(1) || st.size() < 1) return false;
          const double cond = st.back();
          st.pop_back();
          if (cond == 0) pc = op.target - 1;
          break;
        }
        case kIfelse: {
          if (!step() || !room(1)) return false;
          if (!step() || !room(2) || st.size() < 1) return false;
          const double cond = st.back();
          st.pop_back();
          if (cond == 0) pc = op.target - 1;
          break;
        }
        default:
          if (!stack_op(op.code, st)) return false;
      }
    }
    return true;
  };
  if (!(checked ? loop(std::true_type{}) : loop(std::false_type{}))) return false;
  if (st.size() < static_cast<std::size_t>(n)) return false;
  st.spill();
  const std::size_t base = st.size() - static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i) out[i] = st[base + static_cast<std::size_t>(i)];
  return true;
}

namespace {

// Lanes of a lock-step run: their stacks side by side, level d of lane l at v[d * kLanes + l].
constexpr int kLanes = 64;
// Longer programs run one tuple at a time (the lanes' stacks would outgrow the caches).
constexpr std::size_t kMaxLaneProgram = 512;

// The lanes at work: the `n` listed in `at`, or, when `dense`, lanes 0 .. n-1 (then the loops
// run without the list, and the compiler may vectorise them).
struct Lanes {
  const std::uint8_t* at;
  int n;
  bool dense;
  template <class G>
  [[gnu::always_inline]] void each(G g) const {
    if (dense) {
      for (int l = 0; l < n; ++l) g(l);
    } else {
      for (int i = 0; i < n; ++i) g(at[i]);
    }
  }
};

// The value operators over the lanes at work, whose stacks are `depth` deep.
struct OnLanes {
  double* v;
  Lanes lanes;
  int& depth;
  double* level(int d) const { return v + static_cast<std::ptrdiff_t>(d) * kLanes; }
  template <class F>
  bool un(F f) {
    double* a = level(depth - 1);
    lanes.each([&](int l) { a[l] = f(a[l]); });
    return true;
  }
  template <class F>
  bool bin(F f) {
    double* a = level(depth - 2);
    const double* b = level(depth - 1);
    lanes.each([&](int l) { a[l] = f(a[l], b[l]); });
    --depth;
    return true;
  }
  bool lit(double x) {
    double* a = level(depth);
    lanes.each([&](int l) { a[l] = x; });
    ++depth;
    return true;
  }
};

}  // namespace

void PsCalc::run_many(const double* in, int m, double* out, int n, int count, std::uint8_t* ok,
                      bool* budget_hit) const {
  if (count <= 0 || !ok) return;
  // Each instruction pushes one number at most, copy aside, whose copies get kCopyRoom levels:
  // a lane whose copy would need more runs again alone. Within these levels, far below the
  // stack's bound, and this program length the compiled loop's checks never fail, so the lanes
  // run without them.
  constexpr std::size_t kCopyRoom = 64;
  const std::size_t levels = static_cast<std::size_t>(std::max(m, 0)) + compiled_.size() + 2 + kCopyRoom;
  const bool lanes = valid_ && compiled_ok_ && in && out && n > 0 && m >= 0 && compiled_.size() <= kMaxLaneProgram &&
                     compiled_.size() * 3 <= limits::kMaxCalcSteps && levels + 3 <= limits::kPsMaxStack;
  if (!lanes) {
    for (int i = 0; i < count; ++i) {
      const std::size_t t = static_cast<std::size_t>(i);
      ok[i] = run(in ? in + t * static_cast<std::size_t>(std::max(m, 0)) : nullptr, m,
                  out ? out + t * static_cast<std::size_t>(std::max(n, 0)) : nullptr, n, budget_hit);
    }
    return;
  }
  const int size = static_cast<int>(compiled_.size());
  const Instr* code = compiled_.data();
  thread_local std::vector<double> storage;
  if (storage.size() < levels * kLanes) storage.resize(levels * kLanes);
  double* v = storage.data();
  auto level = [&](int d) { return v + static_cast<std::ptrdiff_t>(d) * kLanes; };
  for (int base = 0; base < count; base += kLanes) {
    const int lanes_here = std::min(kLanes, count - base);
    // Each lane's place while it waits: its instruction, its depth, dead (pc -1), or to run
    // again alone (pc -2).
    int pc_of[kLanes], depth_of[kLanes];
    for (int l = 0; l < lanes_here; ++l) {
      const double* src = in + static_cast<std::size_t>(base + l) * static_cast<std::size_t>(m);
      for (int i = 0; i < m; ++i) level(i)[l] = src[i];
      pc_of[l] = 0;
      depth_of[l] = m;
    }
    // The lanes at work: all at instruction pc with stacks depth deep. Lanes that branch apart
    // wait; the lowest instruction any lane waits at runs next (jumps only go forward), so
    // lanes that part at an if meet again after it.
    std::uint8_t at[kLanes];
    int n_at = 0, pc = 0, depth = m;
    int wait_pc = size;  // the lowest instruction a lane waits at beyond pc
    bool dense = true;   // the lanes at work are 0 .. n_at - 1
    auto working = [&]() { return Lanes{at, n_at, dense}; };
    auto park = [&](int to_pc) {
      for (int i = 0; i < n_at; ++i) {
        pc_of[at[i]] = to_pc;
        depth_of[at[i]] = depth;
      }
      n_at = 0;
    };
    auto gather = [&]() {
      int low = size;
      for (int l = 0; l < lanes_here; ++l)
        if (pc_of[l] >= 0 && pc_of[l] < low) low = pc_of[l];
      if (low == size) return false;
      pc = low;
      depth = -1;
      wait_pc = size;
      for (int l = 0; l < lanes_here; ++l) {
        if (pc_of[l] < 0) continue;
        if (pc_of[l] > low) wait_pc = std::min(wait_pc, pc_of[l]);
        if (pc_of[l] != low || (depth >= 0 && depth_of[l] != depth)) continue;
        depth = depth_of[l];
        at[n_at++] = static_cast<std::uint8_t>(l);
      }
      dense = n_at == lanes_here;
      return true;
    };
    for (int l = 0; l < lanes_here; ++l) at[n_at++] = static_cast<std::uint8_t>(l);
    while (n_at > 0 || gather()) {
      if (pc == size) {
        park(size);
        continue;
      }
      if (pc >= wait_pc) {
        // Lanes wait here: they join these when their stacks are as deep.
        park(pc);
        continue;
      }
      const Instr& op = code[pc];
      if (op.code == kJump) {
        park(op.target);
        continue;
      }
      if (op.code == kIf || op.code == kIfelse) {
        if (depth < 1) {
          park(-1);
          continue;
        }
        --depth;
        const double* cond = level(depth);
        // Lanes whose condition is false leave for the target; the rest go on.
        int kept = 0;
        for (int i = 0; i < n_at; ++i) {
          const int l = at[i];
          if (cond[l] == 0) {
            pc_of[l] = op.target;
            depth_of[l] = depth;
          } else {
            at[kept++] = static_cast<std::uint8_t>(l);
          }
        }
        if (kept < n_at) {
          wait_pc = std::min(wait_pc, op.target);
          dense = false;
        }
        n_at = kept;
        ++pc;
        continue;
      }
      if (op.code == 0) {
        double* a = level(depth);
        working().each([&](int l) { a[l] = op.number; });
        ++depth;
        ++pc;
        continue;
      }
      if (depth < needs(op.code)) {
        park(-1);
        continue;
      }
      bool fine = true;
      switch (op.code) {
        case kCopy: {
          // Lanes copying another count than the first lane's run again alone.
          const double* top = level(depth - 1);
          const std::int32_t k = to_int(top[at[0]]);
          int kept = 0;
          for (int i = 0; i < n_at; ++i) {
            const int l = at[i];
            if (to_int(top[l]) != k) {
              pc_of[l] = -2;
              continue;
            }
            at[kept++] = static_cast<std::uint8_t>(l);
          }
          dense = dense && kept == n_at;
          n_at = kept;
          --depth;
          if (k < 0 || k > depth) {
            fine = false;
            break;
          }
          if (static_cast<std::size_t>(depth) + static_cast<std::size_t>(k) + static_cast<std::size_t>(size - pc) >
              levels) {
            park(-2);
            continue;
          }
          for (std::int32_t e = 0; e < k; ++e) {
            double* to = level(depth + e);
            const double* from = level(depth - k + e);
            working().each([&](int l) { to[l] = from[l]; });
          }
          depth += k;
          break;
        }
        case kDup: {
          double* a = level(depth);
          const double* b = level(depth - 1);
          working().each([&](int l) { a[l] = b[l]; });
          ++depth;
          break;
        }
        case kExch: {
          double* a = level(depth - 2);
          double* b = level(depth - 1);
          working().each([&](int l) { std::swap(a[l], b[l]); });
          break;
        }
        case kPop: --depth; break;
        case kIndex: {
          double* top = level(depth - 1);
          int kept = 0;
          for (int i = 0; i < n_at; ++i) {
            const int l = at[i];
            const std::int32_t k = to_int(top[l]);
            if (k < 0 || k >= depth - 1) {
              pc_of[l] = -1;
              continue;
            }
            top[l] = level(depth - 2 - k)[l];
            at[kept++] = static_cast<std::uint8_t>(l);
          }
          dense = dense && kept == n_at;
          n_at = kept;
          break;
        }
        case kRoll: {
          const double* js = level(depth - 1);
          const double* ks = level(depth - 2);
          const int below = depth - 2;
          int kept = 0;
          for (int i = 0; i < n_at; ++i) {
            const int l = at[i];
            const std::int32_t j = to_int(js[l]), k = to_int(ks[l]);
            if (k < 0 || k > below) {
              pc_of[l] = -1;
              continue;
            }
            at[kept++] = static_cast<std::uint8_t>(l);
            if (k == 0) continue;
            const std::int64_t r = roll_shift(j, k);
            // Element i of the top k moves to (i + r) mod k, as std::rotate puts it.
            thread_local std::vector<double> moved;
            moved.resize(static_cast<std::size_t>(k));
            for (std::int32_t e = 0; e < k; ++e)
              moved[static_cast<std::size_t>((e + r) % k)] = level(below - k + e)[l];
            for (std::int32_t e = 0; e < k; ++e) level(below - k + e)[l] = moved[static_cast<std::size_t>(e)];
          }
          dense = dense && kept == n_at;
          n_at = kept;
          depth -= 2;
          break;
        }
        default:
          fine = value_op(op.code, OnLanes{v, working(), depth});
      }
      if (!fine) {
        park(-1);
        continue;
      }
      ++pc;
    }
    for (int l = 0; l < lanes_here; ++l) {
      const std::size_t t = static_cast<std::size_t>(base + l);
      if (pc_of[l] == -2) {
        ok[t] = run(in + t * static_cast<std::size_t>(m), m, out + t * static_cast<std::size_t>(n), n, budget_hit);
        continue;
      }
      ok[t] = pc_of[l] == size && depth_of[l] >= n;
      if (!ok[t]) continue;
      for (int i = 0; i < n; ++i) out[t * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] = level(depth_of[l] - n + i)[l];
    }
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
