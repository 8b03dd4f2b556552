#include "document/lock_witness.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/json.h"

namespace velo {
namespace {

struct Config {
  std::string path;
  double threshold_ms = 16;
};

Config& mutable_config() {
  static Config c = [] {
    Config out;
    if (const char* p = std::getenv("VELO_LOCK_WAITS")) out.path = p;
    if (const char* t = std::getenv("VELO_LOCK_WAITS_MS")) {
      // Locale-free: the toolkit sets the process's locale, and a decimal comma must not change
      // what the variable says.
      double v = -1;
      const char* end = t + std::strlen(t);
      const auto read = std::from_chars(t, end, v);
      if (read.ec == std::errc() && read.ptr == end && v >= 0 && v < 1e6) out.threshold_ms = v;
    }
    return out;
  }();
  return c;
}

const Config& config() { return mutable_config(); }

int thread_id() { return int(::syscall(SYS_gettid)); }

// A thread that named a site: where it keeps its site, and its processor clock.
struct Registered {
  const std::atomic<const LockSite*>* site = nullptr;
  clockid_t clock{};
  bool has_clock = false;
};

// Threads that named a site, by kernel thread id, so that a waiter can read its holder's site
// and processor time from the mutex's owner.
struct Registry {
  std::mutex mutex;
  std::map<int, Registered> sites;
  std::vector<std::string> waits;  // the file's entries, as written
  std::size_t dropped = 0;         // waits past the cap, only counted: each wait writes the whole file
};

constexpr std::size_t kMaxWaits = 1000;

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: threads may end after exit begins
  return *r;
}

struct ThreadSite {
  std::atomic<const LockSite*> site{nullptr};
  int registered = 0;  // the id it is registered under, 0 when not
  ~ThreadSite() {
    if (!registered) return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().sites.erase(registered);
  }
};

thread_local ThreadSite t_site;
thread_local bool t_watched = false;
thread_local bool t_window = false;

// The kernel id of the thread holding `mutex`, 0 when none or unknown.
int owner_of(std::mutex& mutex) {
#if defined(__GLIBC__)
  return __atomic_load_n(&mutex.native_handle()->__data.__owner, __ATOMIC_RELAXED);
#else
  (void)mutex;
  return 0;
#endif
}

std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (static_cast<unsigned char>(*c) >= 0x20) out += *c;
  }
  return out + "\"";
}

// A holder met during a wait, from the sample that first saw it hold to the next sample after
// the last that did (or the wait's end): its wall time and its thread's processor time, so that
// a long unit (processor close to wall) is told from a holder descheduled (processor far less).
struct Seen {
  int tid;
  const LockSite* site;
  int samples;
  double first_ms = 0, last_ms = 0;
  double cpu_first_ms = 0, cpu_last_ms = 0;
  bool cpu_known = false;
  bool has_clock = false;
  clockid_t clock{};
};

bool cpu_ms_of(clockid_t clock, double* ms) {
  timespec t{};
  if (::clock_gettime(clock, &t) != 0) return false;  // the thread has ended
  *ms = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  return true;
}

std::string ms_text(double ms) { return velowin::json_format_number(std::round(ms * 100) / 100); }

// ,"held_ms":W,"cpu_ms":P (null when its clock could not be read)
std::string hold_fields(const Seen& h) {
  return ",\"held_ms\":" + ms_text(h.last_ms - h.first_ms) +
         ",\"cpu_ms\":" + (h.cpu_known ? ms_text(h.cpu_last_ms - h.cpu_first_ms) : std::string("null"));
}

void record(const std::vector<Seen>& holders, double ms) {
  const LockSite* waiter = t_site.site.load(std::memory_order_relaxed);
  std::string holder_list;
  for (const Seen& h : holders) {
    char tail[96];
    std::snprintf(tail, sizeof tail, ",\"bounded\":%s,\"thread\":%d,\"samples\":%d}",
                  h.site && h.site->bounded ? "true" : "false", h.tid, h.samples);
    holder_list += std::string(holder_list.empty() ? "" : ",") + "{\"holder\":" +
                   quoted(h.site ? h.site->name : "untagged") + hold_fields(h) + tail;
  }
  const std::string timing = ms_text(ms);
  // The first holder is the one that made the wait; the others took the mutex during it.
  const Seen* first = holders.empty() ? nullptr : &holders.front();
  std::string entry = "{\"holder\":" + quoted(first && first->site ? first->site->name : "untagged") +
                      ",\"bounded\":" + (first && first->site && first->site->bounded ? "true" : "false") +
                      ",\"ms\":" + timing + (first ? hold_fields(*first) : std::string()) + ",\"waiter\":" + quoted(waiter ? waiter->name : "") + ",\"holders\":[" +
                      holder_list + "]}";
  Registry& r = registry();
  std::string text;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.waits.size() < kMaxWaits)
      r.waits.push_back(std::move(entry));
    else
      ++r.dropped;
    text = "{\"waits\":[";
    for (std::size_t i = 0; i < r.waits.size(); ++i) text += (i ? "," : "") + r.waits[i];
    text += "],\"dropped\":" + std::to_string(r.dropped) + "}\n";
  }
  (void)replace_file(config().path, text, 0644);
}

}  // namespace

LockSiteScope::LockSiteScope(const LockSite& site) : outer_(t_site.site.load(std::memory_order_relaxed)) {
  t_site.site.store(&site, std::memory_order_relaxed);
  if (!t_site.registered && lock_witness::enabled()) {
    const int tid = thread_id();
    Registered entry;
    entry.site = &t_site.site;
    entry.has_clock = ::pthread_getcpuclockid(::pthread_self(), &entry.clock) == 0;
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().sites[tid] = entry;
    t_site.registered = tid;
  }
}

LockSiteScope::~LockSiteScope() { t_site.site.store(outer_, std::memory_order_relaxed); }

namespace lock_witness {

bool enabled() { return !config().path.empty(); }

void watch_this_thread() {
  t_window = true;
  t_watched = enabled();
  // An empty record from the start: a reader tells a run without long waits from one unwatched.
  if (t_watched) (void)replace_file(config().path, "{\"waits\":[],\"dropped\":0}\n", 0644);
}

bool watching() { return t_watched; }

bool window_thread() { return t_window; }

void record_to(const std::string& path, double threshold_ms) {
  mutable_config() = Config{path, threshold_ms};
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().waits.clear();
  registry().dropped = 0;
}

void lock_watched(std::mutex& mutex) {
  const auto start = std::chrono::steady_clock::now();
  const auto wall_ms = [&start] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<Seen> holders;
  Seen* last = nullptr;  // the holder of the latest sample
  // The latest sample's holder held until this sample at least.
  const auto close_last = [&](double now) {
    if (!last) return;
    last->last_ms = now;
    if (last->cpu_known) last->cpu_known = cpu_ms_of(last->clock, &last->cpu_last_ms);
    last = nullptr;
  };
  const auto sample = [&] {
    close_last(wall_ms());
    const int tid = owner_of(mutex);
    if (tid == 0) return;
    const LockSite* site = nullptr;
    Registered entry;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      const auto it = registry().sites.find(tid);
      if (it != registry().sites.end()) {
        entry = it->second;
        site = entry.site->load(std::memory_order_relaxed);
      }
    }
    const double now = wall_ms();
    for (Seen& h : holders)
      if (h.tid == tid && h.site == site) {
        ++h.samples;
        h.last_ms = now;
        if (h.cpu_known) h.cpu_known = cpu_ms_of(h.clock, &h.cpu_last_ms);
        last = &h;
        return;
      }
    Seen h{tid, site, 1};
    h.first_ms = h.last_ms = now;
    h.has_clock = entry.has_clock;
    h.clock = entry.clock;
    h.cpu_known = h.has_clock && cpu_ms_of(h.clock, &h.cpu_first_ms);
    h.cpu_last_ms = h.cpu_first_ms;
    holders.push_back(h);
    last = &holders.back();
  };
  // Waited for in steps of a millisecond, so that each holder met during the wait is seen.
  for (;;) {
    sample();
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_nsec -= 1000000000;
      ++until.tv_sec;
    }
    const int r = ::pthread_mutex_clocklock(mutex.native_handle(), CLOCK_MONOTONIC, &until);
    if (r == 0) break;
    if (r != ETIMEDOUT) {
      mutex.lock();
      break;
    }
  }
  const double ms = wall_ms();
  close_last(ms);
  if (ms >= config().threshold_ms) record(holders, ms);
}

}  // namespace lock_witness
}  // namespace velo
