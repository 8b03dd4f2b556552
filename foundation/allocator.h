// Process-wide tuning of the C allocator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velo {

// True when jemalloc serves this process's blocks (the window links it where it is installed):
// then glibc's arenas and their tuning below are not in use.
bool jemalloc_in_use();

// Keeps the memory one large operation frees for the next one, and lets the heap be backed by
// huge pages. By default glibc hands every block of 128 KiB or more back to the system when it
// is freed, and trims the heap's free top, so each edit of a long page (a drag of many objects
// re-projects and re-segments the whole page) touched its tens of megabytes afresh; on virtual
// machines a first touch of a page costs microseconds, and velotool opening a 20,000-operator
// page and dragging 100 of its objects touched some 26,000 pages. Blocks up to 32 MiB now come
// from the heap; the heap reserves 256 MiB of address space up front (touched only as it is
// used) and asks for transparent huge pages over it, where the system grants them on request,
// so the same run faults some 1,500 times; free heap top up to 320 MiB is kept. Threads share
// that heap rather than growing arenas of their own page by page. `reserve_mib` (at most 1024)
// sets the address space reserved up front; a drawing of one page of a large file wants more than
// the default, since the objects its parse keeps can take hundreds of megabytes. Call once, first
// thing in main; does nothing where the C library is not glibc.
void tune_allocator(int reserve_mib = 256);

// Makes the calling thread's arena writable over `bytes` in a few steps, up front. Left to itself
// glibc widens a thread's arena by what each allocation lacks, one system call every few pages:
// the window's reading thread made some 1,200 of them parsing a 300-page book's table. The
// blocks taken for it are freed at once and their pages go back to the system (only the address
// space stays writable), so the resident size is what it would be. At most 32 MiB; does nothing
// where the C library is not glibc, the process runs with one arena (tune_allocator) or jemalloc
// serves it.
void widen_this_threads_arena(std::size_t bytes);

// Hands the free pages inside every thread's heap back to the system, on a helper thread of its
// own, and returns at once. A heap keeps what its thread freed in its middle (only a free top is
// given back): a palette's thumbnails left some 17 MB resident in their thread's heap after the
// palette closed. Under jemalloc every arena's unused pages go at once, rather than over the
// tenth of a second its own decay takes. Asked again while a pass is under way, one more pass
// follows it. Each heap is locked only while its own free pages go, a fraction of a frame for tens
// of megabytes. Returns the pass that will cover this call, which `wait_heaps_trimmed` waits for.
// Does nothing where neither glibc's allocator nor jemalloc serves the process.
std::uint64_t trim_heaps_aside();
// Waits until the pass `trim_heaps_aside` returned has run (for tests; never on the window's thread).
void wait_heaps_trimmed(std::uint64_t pass);

// Under jemalloc, hands the blocks the calling thread freed and keeps for its next allocations
// back to their arenas, where other threads take them again: for a helper that frees what
// another thread made, page after page, which would otherwise hold a page's worth of each size.
void flush_this_threads_cache();

// Under jemalloc, the arena the calling thread's blocks come from (0 elsewhere), and the calling
// thread put on one: a helper that takes over part of another thread's work, blocks passing
// between them, then keeps no free pages of its own beside the other's.
unsigned this_threads_arena();
void use_arena_on_this_thread(unsigned arena);

}  // namespace velo
