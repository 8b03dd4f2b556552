// Processor time for the tests' time bounds, which only a blow-up on hostile input crosses
// (speed itself is measured by bench/).
//
// A bound counts user time only. System time here is mostly the kernel faulting in fresh pages,
// which costs several times more on some virtual machines (about 8 us a page) and grows with
// parallel load, so a document that draws in 1.2 s of user time could take 2.4 s in all while
// doing the same work; the memory it takes has bounds of its own (peak resident size).
#pragma once

#include <sys/resource.h>

namespace testcpu {

inline double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// User processor time of this process (all its threads) so far.
inline double user_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds(u.ru_utime);
}

// User processor time of the child processes waited for so far, theirs included.
inline double children_user_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return seconds(u.ru_utime);
}

// A bound on hostile input is about ten times what the work costs alone in the optimised build:
// load stays below it, a blow-up does not. The sanitizer builds do the same work up to ten times
// slower, and scale their bounds by this.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildSlowdown = 10;
#else
inline constexpr double kBuildSlowdown = 1;
#endif

}  // namespace testcpu
