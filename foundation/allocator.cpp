#include "foundation/allocator.h"
#include "foundation/threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

// jemalloc's control entry. Weak: it is there only where jemalloc serves the process, linked in
// (the window) or loaded ahead of the C library.
extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value,
                       std::size_t new_size) __attribute__((weak));

// jemalloc reads these before its first block; MALLOC_CONF, read after them, still overrides any.
// A background thread hands freed pages back within a tenth of a second, whatever the threads then
// do, and for good (muzzy_decay_ms:0: no lazily freed pages the resident size still counts); at a
// second the pages held meanwhile raised the peak, at none each free's own hand-back made a redo
// on 20,000 pages take two seconds.
// Blocks of 256 KiB and more (page rasters, parses, scene buffers) come from an arena of their own
// that hands their pages back as soon as they are freed, as glibc's own mappings of them did.
// Four arenas in place of four a core: every thread still allocates from a cache of its own, the
// arenas only refill the caches, and fewer arenas keep less free memory scattered between them.
extern "C" const char* malloc_conf;
const char* malloc_conf =
    "background_thread:true,dirty_decay_ms:100,muzzy_decay_ms:0,narenas:4,oversize_threshold:262144";

namespace velo {

bool jemalloc_in_use() { return mallctl != nullptr; }

void tune_allocator(int reserve_mib) {
#if defined(__GLIBC__)
  // The trim threshold below adds 64 MiB and must still fit an int.
  const int kReserve = (reserve_mib < 1 ? 1 : reserve_mib > 1024 ? 1024 : reserve_mib) << 20;
  // Every thread allocates from this one heap. A job thread's arena of its own grows a page at
  // a time, each step a system call (one page exported to Word made some 270 of them) over
  // memory the reserve below does not cover; per-thread caches keep the shared lock rare.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The free top is kept up to the reserve and a little more, so the reserve stays the heap's.
  mallopt(M_TRIM_THRESHOLD, kReserve + (64 << 20));
  mallopt(M_TOP_PAD, kReserve);
  char* const before = static_cast<char*>(sbrk(0));
  void* volatile probe = std::malloc(1 << 20);  // volatile: the pair must not be compiled away
  char* const after = static_cast<char*>(sbrk(0));
  std::free(probe);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default for any later growth
  // Nothing to advise when the heap could not grow (an allocator in front of glibc's, a limit
  // on the data segment): the process then runs as before.
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(after) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)reserve_mib;
#endif
}

void widen_this_threads_arena(std::size_t bytes) {
#if defined(__GLIBC__)
  if (jemalloc_in_use()) return;
  // Each block stays under the default threshold above which glibc maps a block of its own, so
  // each comes from the arena's top and widens it by its size at once.
  constexpr std::size_t kBlock = 96 << 10;
  const std::size_t count = std::min<std::size_t>(bytes, std::size_t(32) << 20) / kBlock;
  std::vector<void*> blocks;
  try {
    blocks.reserve(count);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    void* const block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  // Freed in the order taken, no block meets the top until the last: the whole run then joins it
  // and is trimmed once.
  for (void* block : blocks) std::free(block);
#else
  (void)bytes;
#endif
}

namespace {

struct HeapTrimmer {
  std::mutex mutex;
  std::condition_variable asked, done;
  std::uint64_t wanted = 0;  // the last pass asked for
  std::uint64_t running = 0;  // the pass under way, or the last one run
  std::uint64_t finished = 0;  // the last pass run
  bool started = false;
};

HeapTrimmer& heap_trimmer() {
  // Never destroyed: the helper may be in a pass while the process's statics go.
  static auto* t = new HeapTrimmer;
  return *t;
}

void run_heap_trimmer(HeapTrimmer& t) {
  name_this_thread("velo-trim");
  std::unique_lock lock(t.mutex);
  for (;;) {
    t.asked.wait(lock, [&t] { return t.wanted > t.finished; });
    const std::uint64_t pass = t.running = t.wanted;
    lock.unlock();
    if (jemalloc_in_use()) {
      // Every arena at once (jemalloc's MALLCTL_ARENAS_ALL).
      mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    } else {
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
    }
    lock.lock();
    t.finished = pass;
    t.done.notify_all();
  }
}

}  // namespace

std::uint64_t trim_heaps_aside() {
  HeapTrimmer& t = heap_trimmer();
  std::lock_guard lock(t.mutex);
  // A pass under way may have passed what this caller just freed: the one after it covers it.
  t.wanted = std::max(t.wanted, std::max(t.running, t.finished) + 1);
  if (!t.started) {
    try {
      std::thread([&t] { run_heap_trimmer(t); }).detach();
      t.started = true;
    } catch (const std::system_error&) {
      t.finished = t.wanted;  // no thread to be had: nothing trims, nobody waits
      return t.wanted;
    }
  }
  t.asked.notify_one();
  return t.wanted;
}

void wait_heaps_trimmed(std::uint64_t pass) {
  HeapTrimmer& t = heap_trimmer();
  std::unique_lock lock(t.mutex);
  t.done.wait(lock, [&] { return t.finished >= pass; });
}

void flush_this_threads_cache() {
  if (jemalloc_in_use()) mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
}

unsigned this_threads_arena() {
  if (!jemalloc_in_use()) return 0;
  unsigned arena = 0;
  std::size_t size = sizeof arena;
  return mallctl("thread.arena", &arena, &size, nullptr, 0) == 0 ? arena : 0;
}

void use_arena_on_this_thread(unsigned arena) {
  if (jemalloc_in_use()) mallctl("thread.arena", nullptr, nullptr, &arena, sizeof arena);
}

}  // namespace velo
