// Processor time for the tests' time bounds.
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

}  // namespace testcpu
