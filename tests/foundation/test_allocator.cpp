#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/allocator.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator stands in front of glibc's
#else
constexpr bool kOwnAllocator = false;
#endif

// The size of the writable mapping that holds `at`, from the process's map; 0 if none holds it.
std::size_t writable_span_holding(const void* at) {
  const auto where = reinterpret_cast<std::uintptr_t>(at);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) != 3) continue;
    if (where >= from && where < to) return perms[0] == 'r' && perms[1] == 'w' ? to - from : 0;
  }
  return 0;
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

TEST(Allocator, AWidenedArenaIsWritableAheadWithoutItsPagesKept) {
  if (kOwnAllocator) GTEST_SKIP() << "glibc's arenas are not in use";
  constexpr std::size_t kWiden = std::size_t(16) << 20;
  std::size_t before = 0, after = 0, resident_before = 0, resident_after = 0;
  // A thread of its own: glibc gives it an arena apart from the main heap.
  std::thread worker([&] {
    void* probe = std::calloc(1, 64);
    before = writable_span_holding(probe);
    resident_before = resident_bytes();
    velo::widen_this_threads_arena(kWiden);
    after = writable_span_holding(probe);
    resident_after = resident_bytes();
    std::free(probe);
  });
  worker.join();
  ASSERT_GT(before, 0u);
  // Writable over what was asked (less the last block's part) ...
  EXPECT_GE(after, kWiden - (std::size_t(96) << 10));
  EXPECT_GT(after, before);
  // ... while the blocks taken for it went back: only their headers' pages were touched.
  EXPECT_LT(resident_after, resident_before + (std::size_t(2) << 20));
}

}  // namespace
