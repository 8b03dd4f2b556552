#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

extern "C" int mallctl(const char*, void*, std::size_t*, void*, std::size_t) __attribute__((weak));
extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator stands in front of glibc's
#else
constexpr bool kOwnAllocator = false;
#endif

// These tests run twice: in the foundation suite, on glibc's allocator, and linked as the window
// is, on its own (jemalloc where the build found it).
#if defined(VELO_PROGRAM_JEMALLOC)
constexpr bool kProgramJemalloc = true;
#else
constexpr bool kProgramJemalloc = false;
#endif

bool glibc_arenas() { return !kOwnAllocator && !velo::jemalloc_in_use(); }

template <typename T>
T jemalloc_value(const char* name) {
  T value{};
  std::size_t size = sizeof value;
  EXPECT_EQ(mallctl(name, &value, &size, nullptr, 0), 0) << name;
  return value;
}

// The settings the program asks of jemalloc, and what it reports in effect; with `given` (the
// user's MALLOC_CONF, in a run of this test of its own) what that names wins.
TEST(Allocator, TheProgramsAllocatorRunsWithTheSettingsItAsks) {
  if (!kProgramJemalloc) GTEST_SKIP() << "linked with glibc's allocator";
  ASSERT_TRUE(velo::jemalloc_in_use()) << "built to link jemalloc, but malloc is not jemalloc's";
  // The blocks this thread takes come from jemalloc: its count of this thread's moves.
  const auto before = jemalloc_value<std::uint64_t>("thread.allocated");
  constexpr std::size_t kBlock = std::size_t(8) << 20;
  char* const block = static_cast<char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);
  asm volatile("" : : "r"(block) : "memory");  // the block is taken, not compiled away
  const auto during = jemalloc_value<std::uint64_t>("thread.allocated");
  std::free(block);
  EXPECT_GE(during, before + kBlock);
  const char* given = std::getenv("VELO_TEST_GIVEN_NARENAS");
  EXPECT_EQ(jemalloc_value<unsigned>("opt.narenas"), given ? unsigned(std::atoi(given)) : 4u);
  EXPECT_EQ(jemalloc_value<ssize_t>("opt.dirty_decay_ms"), 100);
  EXPECT_EQ(jemalloc_value<ssize_t>("opt.muzzy_decay_ms"), 0);
  EXPECT_EQ(jemalloc_value<std::size_t>("opt.oversize_threshold"), std::size_t(256) << 10);
  EXPECT_TRUE(jemalloc_value<bool>("opt.background_thread"));
  EXPECT_TRUE(jemalloc_value<bool>("background_thread")) << "asked for, but not running";
}

// A user's MALLOC_CONF still overrides what the program asks, as glibc lets MALLOC_ARENA_MAX do.
TEST(Allocator, AUsersOwnAllocatorSettingsWinOverTheProgramsOwn) {
  if (!kProgramJemalloc) GTEST_SKIP() << "linked with glibc's allocator";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MALLOC_CONF=", 12) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
  env.emplace_back("MALLOC_CONF=narenas:3");
  env.emplace_back("VELO_TEST_GIVEN_NARENAS=3");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=Allocator.TheProgramsAllocatorRunsWithTheSettingsItAsks";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run with MALLOC_CONF=narenas:3 did not find it in effect";
}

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
  if (!glibc_arenas()) GTEST_SKIP() << "glibc's arenas are not in use";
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
  // glibc hands a later thread an arena an earlier one left, already widened: only a narrower one grows.
  if (before < kWiden - (std::size_t(96) << 10)) {
    EXPECT_GT(after, before);
  }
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
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator is in use";
  // The helper is running before the heap below is laid out: its start allocates nothing there.
  velo::wait_heaps_trimmed(velo::trim_heaps_aside());
  struct Case {
    std::size_t block;
    int blocks;
  };
  // Blocks under glibc's threshold of a mapping of their own, and blocks of a page raster's size.
  const Case cases[] = {{std::size_t(64) << 10, 48}, {std::size_t(8) << 20, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::size_t before = 0, after = 0, kept = 0;
    std::thread worker([&] {
      std::vector<char*> blocks;
      for (int i = 0; i < c.blocks; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(c.block)));
        std::memset(blocks.back(), 1, c.block);
      }
      // Still in use above them: the freed run is the heap's middle, not its top.
      char* const above = static_cast<char*>(std::malloc(c.block));
      std::memset(above, 2, c.block);
      for (char* b : blocks) std::free(b);
      const char* middle = blocks[c.blocks / 2];
      before = resident_pages(middle, c.block);
      velo::wait_heaps_trimmed(velo::trim_heaps_aside());
      after = resident_pages(middle, c.block);
      kept = resident_pages(above, c.block);
      // What is in use stays as it was.
      for (std::size_t i = 0; i < c.block; ++i)
        if (above[i] != 2) {
          kept = 0;
          break;
        }
      std::free(above);
    });
    worker.join();
    const std::size_t pages = c.block / std::size_t(sysconf(_SC_PAGESIZE));
    // glibc keeps them until asked (jemalloc's own thread may hand them back before).
    if (glibc_arenas() && c.block < (std::size_t(128) << 10)) {
      EXPECT_GE(before, pages - 1) << "freed in the middle, the pages stayed until trimmed";
    }
    EXPECT_EQ(after, 0u);
    EXPECT_GE(kept, pages - 1);
  }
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
