#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <clocale>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "foundation/threads.h"

namespace {

// The name the system holds for a thread that named itself `name`.
std::string name_taken(const char* name) {
  std::string seen;
  std::thread t([&seen, name] {
    velo::name_this_thread(name);
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) seen = buffer;
  });
  t.join();
  return seen;
}

TEST(Threads, AWorkerIsKnownByItsNameCutToWhatTheSystemKeeps) {
  EXPECT_EQ(name_taken("velo-thumbs"), "velo-thumbs");
  // A longer name is cut, not refused (the system refuses more than 15 bytes).
  EXPECT_EQ(name_taken("velo-a-name-longer-than-kept"), "velo-a-name-lon");
}

// A thread that took the C numbers reads "0.25" as a quarter after the process locale turned to
// a decimal comma under it, as the toolkit turns it while such threads run; one that did not
// reads 0.
TEST(Threads, AThreadKeepsTheCNumbersWhenTheProcessLocaleChanges) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh)";
  std::setlocale(LC_ALL, before.c_str());
  const auto read_after_change = [](bool keep) {
    std::promise<void> ready, changed;
    std::future<void> changed_seen = changed.get_future();
    double value = -1;
    std::thread t([&] {
      if (keep) velo::use_c_numbers_on_this_thread();
      ready.set_value();
      changed_seen.wait();
      value = std::atof("0.25");
    });
    ready.get_future().wait();
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    changed.set_value();
    t.join();
    return value;
  };
  const double kept = read_after_change(true);
  std::setlocale(LC_ALL, before.c_str());
  const double plain = read_after_change(false);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(kept, 0.25);
  EXPECT_EQ(plain, 0) << "the referee: a decimal comma reads 0.25 as 0";
}

int nice_of_this_thread() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return errno == 0 ? nice : -100;
}

int policy_of_this_thread() {
  int policy = -1;
  sched_param param{};
  return ::pthread_getschedparam(pthread_self(), &policy, &param) == 0 ? policy : -1;
}

// A background thread gives way (nice 10, and the batch class: a woken one never takes a core
// from the window's thread) and stays there when asked again; the thread that started it, the
// window's in the program, keeps its own share.
TEST(Threads, ABackgroundThreadGivesWayAndLeavesItsStarterAsItWas) {
  const int starter = nice_of_this_thread();
  const int starter_policy = policy_of_this_thread();
  ASSERT_NE(starter, -100);
  if (starter >= 10) GTEST_SKIP() << "the test runs at nice " << starter;
  if (starter_policy != SCHED_OTHER) GTEST_SKIP() << "the test runs in scheduling class " << starter_policy;
  int first = -100, again = -100, first_policy = -1, again_policy = -1;
  std::thread t([&] {
    velo::yield_processor_on_this_thread();
    first = nice_of_this_thread();
    first_policy = policy_of_this_thread();
    velo::yield_processor_on_this_thread();
    again = nice_of_this_thread();
    again_policy = policy_of_this_thread();
  });
  t.join();
  EXPECT_EQ(first, 10);
  EXPECT_EQ(again, 10);
  EXPECT_EQ(first_policy, SCHED_BATCH);
  EXPECT_EQ(again_policy, SCHED_BATCH);
  EXPECT_EQ(nice_of_this_thread(), starter);
  EXPECT_EQ(policy_of_this_thread(), starter_policy);
}

// The turn the system gives the calling thread, in nanoseconds, or -1 where it does not say.
long long turn_of_this_thread() {
  FILE* f = std::fopen("/proc/thread-self/sched", "r");
  if (!f) return -1;
  long long turn = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "se.slice", 8) == 0)
      if (const char* colon = std::strchr(line, ':')) turn = std::atoll(colon + 1);
  std::fclose(f);
  return turn;
}

// The window's thread takes a short turn, so that woken it takes a core from a worker at once;
// the workers it starts afterwards take the usual one, or they would cut in on it just as well
// (a kernel hands the turn down to new threads unless told not to). Its nice and class stay.
TEST(Threads, TheWindowsThreadTakesAShortTurnAndTheThreadsItStartsTheUsualOne) {
  long long usual = -1, window = -1, started = -1;
  int nice_before = -100, nice_after = -100, policy_after = -1;
  bool taken = false;
  std::thread t([&] {
    usual = turn_of_this_thread();
    nice_before = nice_of_this_thread();
    taken = velo::answer_wakes_promptly_on_this_thread();
    window = turn_of_this_thread();
    nice_after = nice_of_this_thread();
    policy_after = policy_of_this_thread();
    std::thread worker([&started] { started = turn_of_this_thread(); });
    worker.join();
  });
  t.join();
  if (usual < 0) GTEST_SKIP() << "the system does not show a thread's turn";
  if (!taken) GTEST_SKIP() << "the system keeps one turn for all threads";
  EXPECT_GT(window, 0);
  EXPECT_LT(window, usual);
  EXPECT_EQ(started, usual);
  EXPECT_EQ(nice_after, nice_before);
  EXPECT_EQ(policy_after, SCHED_OTHER);
}

// A thread woken by the window's thread waits for the core's running thread rather than taking
// its core (the batch class), and keeps its share: its nice is as before, so that holding a lock
// the window takes it runs as fast as ever.
TEST(Threads, AThreadGivingWayWhenWokenKeepsItsShare) {
  const int starter = nice_of_this_thread();
  const int starter_policy = policy_of_this_thread();
  ASSERT_NE(starter, -100);
  if (starter_policy != SCHED_OTHER) GTEST_SKIP() << "the test runs in scheduling class " << starter_policy;
  int nice = -100, policy = -1;
  std::thread t([&] {
    velo::give_way_when_woken();
    nice = nice_of_this_thread();
    policy = policy_of_this_thread();
  });
  t.join();
  EXPECT_EQ(policy, SCHED_BATCH);
  EXPECT_EQ(nice, starter);
  EXPECT_EQ(policy_of_this_thread(), starter_policy);
}

}  // namespace
