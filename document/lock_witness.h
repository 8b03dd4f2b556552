// Who kept a watched thread (the window's) waiting for a document mutex. Each long holder names
// its site with a `LockSiteScope`; with VELO_LOCK_WAITS=<file> set (read once), a wait of the
// watched thread longer than VELO_LOCK_WAITS_MS (default 16) is written to the file, with the
// holder's site, by atomic replacement:
//
//   {"waits":[{"holder":"page draw","bounded":true,"ms":3.1,"held_ms":3.0,"cpu_ms":2.9,
//              "waiter":"status bar","holders":[...]}, ...],"dropped":0}
//
// Each holder met has "held_ms", the wall time the wait saw it hold, and "cpu_ms", its thread's
// processor time over the same span (null for a thread that named no site or has ended): near
// "held_ms" for a long unit, far less for a holder descheduled while holding. A holder that named
// no site reads "untagged" (with its thread's id). Without the variable a scope costs a
// thread-local store.
#pragma once

#include <mutex>
#include <string>

namespace velo {

// A holder site: its short name, and whether it lets a waiting locker in within a bounded hold
// (it steps aside at safe points or holds only for slices).
struct LockSite {
  const char* name;
  bool bounded;
};

// Names the site of the document locks this thread takes while it lives; nested scopes restore
// the outer one.
class LockSiteScope {
 public:
  explicit LockSiteScope(const LockSite& site);
  ~LockSiteScope();
  LockSiteScope(const LockSiteScope&) = delete;
  LockSiteScope& operator=(const LockSiteScope&) = delete;

 private:
  const LockSite* outer_;
};

namespace lock_witness {

// Whether waits are recorded (the variable is set).
bool enabled();
// Makes the calling thread the one whose waits are recorded, and writes the file with none yet;
// marks it as the window's thread, recorded or not.
void watch_this_thread();
// Whether the calling thread's waits are recorded.
bool watching();
// Whether the calling thread is the window's (it called watch_this_thread).
bool window_thread();
// Locks `mutex` (held by another thread now), recording the wait when it is long.
void lock_watched(std::mutex& mutex);
// For tests: records into `path` (waits from `threshold_ms` on) instead of what the variables say,
// the record emptied. Called before any other thread uses the witness.
void record_to(const std::string& path, double threshold_ms);

}  // namespace lock_witness
}  // namespace velo
