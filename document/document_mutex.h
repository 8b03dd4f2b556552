// The document mutex: a std::mutex whose lockers that find it held say so, so that a long
// holder (a page drawn ahead on a worker) can step aside for them at a safe point instead of
// keeping the window's thread waiting for its whole work. The window's thread goes first: its
// wait is counted apart from the workers', a worker at a safe point always steps aside for it,
// and a worker coming to the mutex while the window waits lets the window in before it.
#pragma once

#include <atomic>
#include <mutex>

#include "document/lock_witness.h"

namespace velo {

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
    wait_for_no_window();
    if (std::mutex::try_lock()) {
      if (!window_waits()) return;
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
    for (;;) {
      wait_for_no_window();
      std::mutex::lock();
      // The window may have come while this one waited for the base mutex: it goes first.
      if (!window_waits()) return;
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

  // Whether someone waits for the mutex now.
  bool contended() const { return waiting_.load() != 0; }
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
    for (int n = waiting_.load(); n != 0; n = waiting_.load()) waiting_.wait(n);
    if (lock_witness::window_thread()) {
      lock_as_window();
      held = std::unique_lock<std::mutex>(*this, std::adopt_lock);
    } else {
      lock_behind_window();
      held = std::unique_lock<std::mutex>(*this, std::adopt_lock);
    }
  }

  // Blocks until a locker waits (tests hold a draw at a safe point with it).
  void wait_for_waiter() const {
    for (int n = waiting_.load(); n == 0; n = waiting_.load()) waiting_.wait(n);
  }
  // Blocks until the window's thread waits.
  void wait_for_window() const {
    for (int n = waiting_.load(); n < kWindow; n = waiting_.load()) waiting_.wait(n);
  }

 private:
  // The window's waits are counted in the high part, the workers' in the low: one word, so that
  // a holder waits for both with one atomic wait.
  static constexpr int kWindow = 1 << 16;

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

  void wait_for_no_window() const {
    for (int n = waiting_.load(); n >= kWindow; n = waiting_.load()) waiting_.wait(n);
  }

  std::atomic<int> waiting_{0};
};

}  // namespace velo
