/*
 * Times named scopes and keeps the latest results in a ring shared by the whole process. A caller
 * takes a tick from perf_begin and passes it to perf_end, which works out the duration and hands
 * it to perf_record; that prints the optional mirror line and then fills the next slot under the
 * lock. Readers copy entries out under the same lock and use sequence numbers to ask only for what
 * is new.
 */
#include "foundation/perf_trace.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velo {

namespace {

std::int64_t now_tick() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Copies at most size - 1 bytes and terminates; a cut never splits a UTF-8 sequence, so the
// palette never shows half a character.
void copy_bounded(char* dst, std::size_t size, const char* src) {
  std::size_t n = 0;
  if (src) {
    n = strnlen(src, size);
    if (n >= size) {
      // src[n] is the first byte left out. While it is a continuation byte the cut lies inside a
      // character, so the cut moves back to that character's lead byte, which is dropped too.
      n = size - 1;
      while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
  }
  dst[n] = '\0';
}

bool mirror_on() {
  // The environment is read once, at the first record; later changes to the variable have no
  // effect.
  static const bool on = perf_mirror_wanted(std::getenv("LUMO_PERF_STDOUT"));
  return on;
}

}  // namespace

bool perf_mirror_wanted(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

void perf_mirror_line(char* out, std::size_t size, const char* name, double ms, const char* detail,
                      bool on_creator_thread) {
  if (!out || size == 0) return;
  // The duration is formatted without the locale so that scripts can read the lines.
  char number[400];
  // The largest double has 309 digits before the point, so 400 bytes hold any value with two
  // decimals.
  const auto r = std::to_chars(number, number + sizeof number - 1, ms, std::chars_format::fixed, 2);
  *(r.ec == std::errc() ? r.ptr : number) = '\0';
  const int n = std::snprintf(out, size, "[perf] %8s ms  %-44s %s%s\n", number, name ? name : "?",
                              detail ? detail : "", on_creator_thread ? "" : " (worker)");
  // A cut line still ends the line, so that the next one starts on its own.
  if (n >= static_cast<int>(size) && size >= 2) {
    out[size - 2] = '\n';
    out[size - 1] = '\0';
  }
}

PerfTrace& perf_trace() {
  static PerfTrace* const trace = [] {
    auto* t = new PerfTrace();  // value-initialised: ring, indices and base tick zero
    t->enabled.store(1);
    t->ns_per_tick = 1.0;
    t->creator_thread = std::this_thread::get_id();
    return t;
  }();
  return *trace;
}

std::int64_t perf_begin() {
  // Created before the clock is read, so the first scope does not include the trace's own set-up.
  perf_trace();
  return now_tick();
}

void perf_end(std::int64_t start, const char* name, const char* detail) {
  PerfTrace& trace = perf_trace();
  if (!trace.enabled.load(std::memory_order_relaxed)) return;
  const double ms = static_cast<double>(now_tick() - start) * trace.ns_per_tick / 1e6;
  perf_record(name, ms, detail);
}

void perf_record(const char* name, double ms, const char* detail) {
  PerfTrace& trace = perf_trace();
  if (!name) name = "?";
  const bool on_creator = std::this_thread::get_id() == trace.creator_thread;
  // Printed before the lock is taken, so slow output does not hold up other threads.
  if (mirror_on()) {
    char line[512];
    perf_mirror_line(line, sizeof line, name, ms, detail, on_creator);
    std::fputs(line, stderr);
  }
  const std::int64_t tick = now_tick();
  std::unique_lock<std::shared_mutex> guard(trace.lock);
  if (trace.base_tick == 0) trace.base_tick = tick;
  PerfEntry& e = trace.ring[trace.next];
  copy_bounded(e.name, sizeof e.name, name);
  e.ms = ms;
  e.t = static_cast<double>(tick - trace.base_tick) * trace.ns_per_tick / 1e6 / 1e3;
  e.seq = ++trace.last_seq;
  e.on_creator_thread = on_creator;
  copy_bounded(e.detail, sizeof e.detail, detail);
  trace.next = (trace.next + 1) % limits::kPerfRingSize;
  if (trace.count < limits::kPerfRingSize) ++trace.count;
}

unsigned perf_read(PerfEntry* out, unsigned capacity, unsigned after_seq) {
  if (!out || capacity == 0) return 0;
  PerfTrace& trace = perf_trace();
  std::unique_lock<std::shared_mutex> guard(trace.lock);
  unsigned copied = 0;
  const std::uint32_t size = limits::kPerfRingSize;
  // The oldest entry lies count slots behind next. In a full ring that is next itself; with next =
  // 3 and count = 3 it is slot 0. Adding size first keeps the unsigned subtraction from wrapping.
  std::uint32_t slot = (trace.next + size - trace.count) % size;
  for (std::uint32_t i = 0; i < trace.count && copied < capacity; ++i, slot = (slot + 1) % size) {
    const PerfEntry& e = trace.ring[slot];
    if (static_cast<std::int64_t>(e.seq) > static_cast<std::int64_t>(after_seq)) out[copied++] = e;
  }
  return copied;
}

void perf_reset() {
  PerfTrace& trace = perf_trace();
  std::unique_lock<std::shared_mutex> guard(trace.lock);
  // Old entries stay in their slots, but a count of zero hides them from perf_read.
  trace.next = 0;
  trace.count = 0;
  trace.base_tick = 0;
}

bool perf_enabled() { return perf_trace().enabled.load() != 0; }

void perf_set_enabled(bool enabled) { perf_trace().enabled.exchange(enabled ? 1 : 0); }

}  // namespace velo
