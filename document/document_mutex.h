// The document mutex: a std::mutex whose lockers that find it held say so, so that a long
// holder (a page drawn ahead on a worker) can step aside for them at a safe point instead of
// keeping the window's thread waiting for its whole work. The window's thread goes first: its
// wait is counted apart from the workers', a worker at a safe point always steps aside for it,
// and a worker coming to the mutex while the window waits lets the window in before it.
//
// A thread drawing for the screen (a page's raster, a thumbnail: ScreenDrawScope) comes next: its
// waits are counted apart again, a walk of the whole document (a report) steps aside for it at
// its safe points as for the window, and any other worker coming to the mutex while it waits lets
// it in first (a report taking the mutex again at once between its short holds would otherwise
// keep a page's raster waiting for the whole walk); two such draws do not step aside for each
// other.
#pragma once

#include <atomic>
#include <mutex>

#include "document/lock_witness.h"

namespace velo {

namespace screen_draw {
// How many ScreenDrawScopes this thread is inside.
inline thread_local int depth = 0;
inline bool here() { return depth > 0; }
}  // namespace screen_draw

// While one lives, this thread draws for the screen: its waits for the document mutex are counted
// as a drawer's.
struct ScreenDrawScope {
  ScreenDrawScope() { ++screen_draw::depth; }
  ~ScreenDrawScope() { --screen_draw::depth; }
  ScreenDrawScope(const ScreenDrawScope&) = delete;
  ScreenDrawScope& operator=(const ScreenDrawScope&) = delete;
};

class DocumentMutex : public std::mutex {
 public:
  // Hides std::mutex::lock: a locker that has to wait is counted while it waits, the window's
  // thread apart from the others, and a worker that finds the window waiting lets it in first.
  // Lockers that name the base type still lock and unlock as ever; they only go uncounted and
  // may take the mutex before the window.
  void lock() {
    if (lock_witness::window_thread()) {
      lock_as_window();
      return;
    }
    // The window's wait comes first: a worker neither takes the mutex from under it nor counts
    // itself waiting, which would make the holder step aside for a worker the window then waits
    // behind.
    wait_for_none_first();
    if (std::mutex::try_lock()) {
      if (!first_waits()) return;
      std::mutex::unlock();
    }
    waiting_.fetch_add(1);
    waiting_.notify_all();
    lock_behind_window();
    waiting_.fetch_sub(1);
    waiting_.notify_all();
  }

  // Locks uncounted, after the window's thread if it waits: for a worker that takes the mutex
  // often for short holds (a page at a time), so that the holder does not step aside for it.
  // On the window's thread, locks as the window.
  void lock_behind_window() {
    if (lock_witness::window_thread()) {
      lock_as_window();
      return;
    }
    const bool drawer = screen_draw::here();
    for (;;) {
      wait_for_none_first();
      if (!drawer) {
        std::mutex::lock();
      } else if (!std::mutex::try_lock()) {
        waiting_.fetch_add(kDrawer);
        waiting_.notify_all();
        std::mutex::lock();
        waiting_.fetch_sub(kDrawer);
        waiting_.notify_all();
      }
      // The window (or a drawer) may have come while this one waited for the base mutex: it goes
      // first.
      if (!first_waits()) return;
      std::mutex::unlock();
    }
  }

  // The mutex held, taken as lock_behind_window takes it.
  std::unique_lock<std::mutex> hold_behind_window() {
    lock_behind_window();
    return std::unique_lock<std::mutex>(*this, std::adopt_lock);
  }

  // Takes again, as lock_behind_window does, a document mutex that `lock` let go for a while.
  static void retake(std::unique_lock<std::mutex>& lock) {
    DocumentMutex& mutex = *static_cast<DocumentMutex*>(lock.release());
    mutex.lock_behind_window();
    lock = std::unique_lock<std::mutex>(mutex, std::adopt_lock);
  }

  // Whether a locker a holder steps aside for waits now: the window or a counted worker, and for a
  // holder not drawing for the screen a drawer too.
  bool contended() const { return (waiting_.load() & yielded_to()) != 0; }
  // Whether a thread drawing for the screen waits for it now.
  bool drawer_waits() const { return (waiting_.load() & kDrawers) != 0; }
  // Whether the window's thread waits for it now.
  bool window_waits() const { return waiting_.load() >= kWindow; }

  // For a holder at a safe point: lets the mutex go, waits until every locker counted waiting
  // has taken it, and takes it again. `held` holds this mutex when called and when it returns.
  // The window's thread takes it again as the window: the worker let in steps aside for it in
  // turn at its next safe point, so the window waits for one unit of the worker's work rather
  // than all of it. Workers take it again uncounted (and after the window): two drawing side by
  // side would otherwise hand the mutex to each other at every operator.
  void step_aside(std::unique_lock<std::mutex>& held) {
    held.unlock();
    const int yielded = yielded_to();
    for (int n = waiting_.load(); (n & yielded) != 0; n = waiting_.load()) waiting_.wait(n);
    if (lock_witness::window_thread()) {
      lock_as_window();
      held = std::unique_lock<std::mutex>(*this, std::adopt_lock);
    } else {
      lock_behind_window();
      held = std::unique_lock<std::mutex>(*this, std::adopt_lock);
    }
  }

  // Blocks until a locker waits, the window or a counted worker (tests hold a draw at a safe point
  // with it).
  void wait_for_waiter() const {
    for (int n = waiting_.load(); (n & ~kDrawers) == 0; n = waiting_.load()) waiting_.wait(n);
  }
  // Blocks until the window's thread waits.
  void wait_for_window() const {
    for (int n = waiting_.load(); n < kWindow; n = waiting_.load()) waiting_.wait(n);
  }

 private:
  // The window's waits are counted in the high part, the workers' in the low: one word, so that
  // a holder waits for both with one atomic wait.
  static constexpr int kWindow = 1 << 16;
  // Between them, the drawers' (fewer than 256 counted workers wait at once).
  static constexpr int kDrawer = 1 << 8;
  static constexpr int kDrawers = kWindow - kDrawer;

  // The waits this thread's hold gives way to: neither the window nor a draw for the screen gives
  // way to a draw.
  static int yielded_to() { return screen_draw::here() || lock_witness::window_thread() ? ~kDrawers : ~0; }

  void lock_as_window() {
    if (std::mutex::try_lock()) return;
    waiting_.fetch_add(kWindow);
    waiting_.notify_all();
    if (lock_witness::watching())
      lock_witness::lock_watched(*this);
    else
      std::mutex::lock();
    waiting_.fetch_sub(kWindow);
    waiting_.notify_all();
  }

  // The lockers that go before this thread: the window, and for a worker not drawing for the
  // screen the drawers too.
  static int goes_first() { return screen_draw::here() ? ~(kWindow - 1) : ~(kDrawer - 1); }
  bool first_waits() const { return (waiting_.load() & goes_first()) != 0; }
  void wait_for_none_first() const {
    const int first = goes_first();
    for (int n = waiting_.load(); (n & first) != 0; n = waiting_.load()) waiting_.wait(n);
  }

  std::atomic<int> waiting_{0};
};

}  // namespace velo
