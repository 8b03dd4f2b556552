// Process-wide timing trace: named scopes with their duration and a short detail, kept in a
// fixed ring that the performance palette reads. Recording never allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <thread>

#include "foundation/limits.h"

namespace velo {

struct PerfEntry {
  char name[limits::kPerfNameBytes];  // at most 63 bytes, zero-terminated; "?" for no name
  double ms;                          // duration in milliseconds
  double t;                           // seconds from the first entry since creation or reset to this one's end
  std::int32_t seq;                   // 1 for the first entry of the process; never reset
  bool on_creator_thread;             // recorded on the thread that created the trace
  char detail[limits::kPerfDetailBytes];  // at most 47 bytes, zero-terminated; empty for none
};

struct PerfTrace {
  std::shared_mutex lock;  // guards everything below but `enabled`; always taken exclusively
  PerfEntry ring[limits::kPerfRingSize];
  std::uint32_t next;       // slot written next
  std::uint32_t count;      // valid entries, at most the ring size
  std::int32_t last_seq;    // last sequence number given out
  std::int64_t base_tick;   // tick of the first entry since creation or reset; 0 when not yet set
  std::atomic<int> enabled; // 1 records, 0 does not; read and switched from any thread
  double ns_per_tick;       // nanoseconds per tick of perf_begin's clock
  std::thread::id creator_thread;
};

// The process-wide trace, created on first use (enabled) and never destroyed. The program makes
// it first on its window's thread, before any worker starts, so that "creator" means that thread.
PerfTrace& perf_trace();

// Start tick of a scope (steady clock). Creates the trace if needed.
std::int64_t perf_begin();

// Records the scope begun at `start` when tracing is enabled; nothing otherwise. Null name
// and detail are allowed. When LUMO_PERF_STDOUT is set and does not begin with "0", each
// recorded scope is also printed as a "[perf]" line on standard error.
void perf_end(std::int64_t start, const char* name, const char* detail);

// Records one entry unconditionally (the body of perf_end). Any thread.
void perf_record(const char* name, double ms, const char* detail);

// Copies, oldest first, the entries whose seq is greater than `after_seq`, up to `capacity`;
// returns how many. 0 for a null array or no capacity.
unsigned perf_read(PerfEntry* out, unsigned capacity, unsigned after_seq);

// Empties the ring and restarts the time base; sequence numbers continue.
void perf_reset();

bool perf_enabled();
void perf_set_enabled(bool enabled);

// Whether a LUMO_PERF_STDOUT value turns the "[perf]" mirror on: set, not empty, not "0...".
bool perf_mirror_wanted(const char* env_value);

// The mirror's line for one entry, newline included, written into `out` (cut to `size`):
// "[perf] <ms> ms  <name> <detail>", with " (worker)" at its end when it was not recorded on the
// thread that created the trace, so that a reader tells the window's steps from its workers'.
void perf_mirror_line(char* out, std::size_t size, const char* name, double ms, const char* detail,
                      bool on_creator_thread);

}  // namespace velo
