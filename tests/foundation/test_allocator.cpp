#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <cstring>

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

// The pages of [at, at + bytes) wholly inside it that are resident, by mincore.
std::size_t resident_pages(const void* at, std::size_t bytes) {
  const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(page - 1);
  if (to <= from) return 0;
  std::vector<unsigned char> in((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return 0;
  std::size_t n = 0;
  for (const unsigned char c : in) n += c & 1;
  return n;
}

TEST(Allocator, WhatAThreadFreedInTheMiddleOfItsHeapGoesBackOnceTheHeapsAreTrimmed) {
  if (kOwnAllocator) GTEST_SKIP() << "glibc's arenas are not in use";
  // The helper is running before the heap below is laid out: its start allocates nothing there.
  velo::wait_heaps_trimmed(velo::trim_heaps_aside());
  constexpr std::size_t kBlock = std::size_t(64) << 10;  // under the threshold of a mapping of its own
  constexpr int kBlocks = 48;
  std::size_t before = 0, after = 0, kept = 0;
  std::thread worker([&] {
    std::vector<char*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
      std::memset(blocks.back(), 1, kBlock);
    }
    // Still in use above them: the freed run is the heap's middle, not its top.
    char* const above = static_cast<char*>(std::malloc(kBlock));
    std::memset(above, 2, kBlock);
    for (char* b : blocks) std::free(b);
    const char* middle = blocks[kBlocks / 2];
    before = resident_pages(middle, kBlock);
    velo::wait_heaps_trimmed(velo::trim_heaps_aside());
    after = resident_pages(middle, kBlock);
    kept = resident_pages(above, kBlock);
    // What is in use stays as it was.
    for (std::size_t i = 0; i < kBlock; ++i)
      if (above[i] != 2) {
        kept = 0;
        break;
      }
    std::free(above);
  });
  worker.join();
  const std::size_t pages = kBlock / std::size_t(sysconf(_SC_PAGESIZE));
  EXPECT_GE(before, pages - 1) << "freed in the middle, the pages stayed until trimmed";
  EXPECT_EQ(after, 0u);
  EXPECT_GE(kept, pages - 1);
}

// Asked while a pass is under way, another pass follows: each caller's wait covers what it freed.
TEST(Allocator, EachAskToTrimIsCoveredByAPassThatStartsAfterIt) {
  std::vector<std::uint64_t> passes;
  for (int i = 0; i < 4; ++i) passes.push_back(velo::trim_heaps_aside());
  for (std::size_t i = 1; i < passes.size(); ++i) EXPECT_GE(passes[i], passes[i - 1]);
  velo::wait_heaps_trimmed(passes.back());
  EXPECT_GT(velo::trim_heaps_aside(), passes.back());
}

}  // namespace
