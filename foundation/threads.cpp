#include "foundation/threads.h"

#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace velo {

void name_this_thread(const char* name) {
  if (!name) return;
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  (void)pthread_setname_np(pthread_self(), kept);
}

void use_c_numbers_on_this_thread() {
  // The whole C locale, the one a process starts in: the C library hands out its own static
  // object for it, so nothing is allocated or copied from the process locale, which the toolkit
  // may be setting on another thread meanwhile.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (c_locale) (void)uselocale(c_locale);
}

void give_way_when_woken() {
  const sched_param none{};
  (void)::pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

void yield_processor_on_this_thread() {
  constexpr int kBackgroundNice = 10;
  // On Linux a thread's nice value is its own, named by its thread id.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && now < kBackgroundNice) (void)::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
  // A lower nice alone still lets the thread, once woken, take a busy core from the window's
  // thread for a whole slice (milliseconds); a woken thread of the batch class takes none. Not the
  // idle class: a quit waits for this work, which that class starves on a busy machine.
  give_way_when_woken();
}

namespace {

// The kernel's sched_attr in its first form (its header clashes with the C library's).
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime, sched_deadline, sched_period;
};
constexpr std::uint64_t kResetOnFork = 0x01;

}  // namespace

bool answer_wakes_promptly_on_this_thread() {
  // A woken thread takes the core when its turn is shorter than the running one's (2.8 ms by
  // default). Half of that: a turn of 0.5 ms let a woken worker cut into the window's own longer
  // steps in turn (menu states of 3-4 ms where 1 ms was usual).
  constexpr std::uint64_t kTurnNanoseconds = 1'400'000;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return false;
  int policy = -1;
  sched_param param{};
  if (::pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy != SCHED_OTHER) return false;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
  // Reset on fork: the threads and programs started from here take the usual turn, and no
  // privilege is needed for a thread to shorten its own.
  attr.sched_flags = kResetOnFork;
  attr.sched_nice = nice;
  attr.sched_runtime = kTurnNanoseconds;
  return ::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
}

}  // namespace velo
