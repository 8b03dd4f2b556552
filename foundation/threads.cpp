#include "foundation/threads.h"

#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace velo
