#include <gtest/gtest.h>
#include <pthread.h>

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

}  // namespace
