#include "services/feedback/crash_test.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velofeedback {

namespace {

volatile int g_crash_sink = 0;
volatile int g_no_depth = -1;  // never reached: the recursion ends only by overflowing

// Deep enough to overflow any stack; each frame keeps a live buffer so nothing folds the calls.
[[gnu::noinline]] int recurse_without_end(int depth) {
  volatile char frame[512];
  frame[depth & 511] = char(depth);
  if (depth == g_no_depth) return 0;
  return recurse_without_end(depth + 1) + frame[(depth * 7) & 511];
}

[[gnu::noinline]] void throw_for_test() { throw std::runtime_error("crash test"); }
// An exception leaving a function that promised none: nothing can catch it.
[[gnu::noinline]] void throw_into_noexcept() noexcept { throw_for_test(); }

}  // namespace

void crash_deliberately(CrashKind kind) {
  switch (kind) {
    case CrashKind::Abort: std::abort();
    case CrashKind::UncaughtException: throw_into_noexcept(); break;
    case CrashKind::StackOverflow: g_crash_sink = recurse_without_end(0); break;
    case CrashKind::IntegerDivide: {
      // Both operands unknown to the compiler, so a real division is made.
      volatile int dividend = 7, divisor = 0;
      g_crash_sink = dividend / divisor;
      break;
    }
    case CrashKind::AccessViolation: {
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
      break;
    }
  }
  std::abort();
}

CrashKind crash_kind_for_test_number(int number) {
  switch (number) {
    case 2: return CrashKind::Abort;
    case 3: return CrashKind::UncaughtException;
    case 4: return CrashKind::StackOverflow;
  }
  return CrashKind::AccessViolation;
}

bool crash_test_request(const char* value, int* kind_number, bool* at_once) {
  if (!value) return false;
  int n = 0;
  const char* end = value + std::strlen(value);
  const auto r = std::from_chars(value, end, n);
  if (r.ec != std::errc() || r.ptr != end || n < 1 || n > 1000) return false;
  if (at_once) *at_once = n >= 11;
  if (kind_number) *kind_number = n >= 11 ? n - 10 : n;
  return true;
}

}  // namespace velofeedback
