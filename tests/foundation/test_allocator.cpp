#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

#if defined(__GLIBC__)
// What glibc's report tells: the heaps it has made so far, and the blocks mapped on their own now.
struct HeapReport {
  int heaps = 0;
  long mapped_blocks = 0;
};
HeapReport heap_report() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  HeapReport r;
  if (!out) return r;
  malloc_info(0, out);
  std::fclose(out);
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++r.heaps;
  // The process's totals come after the heaps'.
  const char* total = nullptr;
  for (const char* at = text; (at = std::strstr(at, "<total type=\"mmap\" count=\"")) != nullptr; ++at) total = at;
  if (total) r.mapped_blocks = std::strtol(total + std::strlen("<total type=\"mmap\" count=\""), nullptr, 10);
  std::free(text);
  return r;
}

// Many threads allocating at once, each holding a small block and one of 300 KiB until the report
// is read (so no thread can reuse a heap another has left): what it tells then.
HeapReport report_over_busy_threads() {
  constexpr int kThreads = 12;
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      // volatile: a block that is only freed may be compiled away with its allocation.
      void* volatile small = std::malloc(64);
      void* volatile large = std::malloc(300 << 10);
      holding.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
      std::free(large);
      std::free(small);
    });
  while (holding.load() < kThreads) std::this_thread::yield();
  const HeapReport r = heap_report();
  release = true;
  for (std::thread& t : threads) t.join();
  return r;
}
#endif

// The window's tuning: however many threads allocate at once, they share two heaps, and a
// block of a few hundred kilobytes is mapped on its own (handed back when freed). Without it
// glibc makes a heap for each busy thread, and serves such blocks from them once one was freed.
TEST(Allocator, TheWindowsThreadsShareTwoHeapsAndLargeBlocksAreMappedApart) {
#if defined(__GLIBC__)
  if (kOwnAllocator) GTEST_SKIP() << "glibc's arenas are not in use";
  // Each in a fresh process of its own: the tuning is the process's, and a forked copy of this
  // one would start with the heaps its other tests' threads made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        velo::tune_window_allocator();
        // A block freed first: glibc's own threshold would rise past it from here.
        void* volatile first = std::malloc(1 << 20);
        std::free(first);
        const HeapReport r = report_over_busy_threads();
        std::fprintf(stderr, "heaps %d, blocks mapped %ld\n", r.heaps, r.mapped_blocks);
        std::_Exit(r.heaps >= 1 && r.heaps <= velo::kWindowHeaps && r.mapped_blocks >= 12 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        void* volatile first = std::malloc(1 << 20);
        std::free(first);
        const HeapReport r = report_over_busy_threads();
        std::fprintf(stderr, "heaps %d, blocks mapped %ld\n", r.heaps, r.mapped_blocks);
        std::_Exit(r.heaps > velo::kWindowHeaps && r.mapped_blocks < 12 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "glibc only";
#endif
}

}  // namespace
