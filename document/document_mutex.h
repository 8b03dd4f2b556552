// The document mutex: a std::mutex whose lockers that find it held say so, so that a long
// holder (a page drawn ahead on a worker) can step aside for them at a safe point instead of
// keeping the window's thread waiting for its whole work.
#pragma once

#include <atomic>
#include <mutex>

#include "document/lock_witness.h"

namespace velo {

class DocumentMutex : public std::mutex {
 public:
  // Hides std::mutex::lock: a locker that has to wait is counted while it waits. Lockers that
  // name the base type still lock and unlock as ever; they only go uncounted.
  void lock() {
    if (std::mutex::try_lock()) return;
    waiting_.fetch_add(1);
    waiting_.notify_all();
    if (lock_witness::watching())
      lock_witness::lock_watched(*this);
    else
      std::mutex::lock();
    waiting_.fetch_sub(1);
    waiting_.notify_all();
  }

  // Whether someone waits for the mutex now.
  bool contended() const { return waiting_.load() != 0; }

  // For a holder at a safe point: lets the mutex go, waits until every locker counted waiting
  // has taken it, and takes it again. `held` holds this mutex when called and when it returns.
  // The window's thread takes it again as a counted locker: the worker let in steps aside for
  // it in turn at its next safe point, so the window waits for one unit of the worker's work
  // rather than all of it. Workers take it again uncounted: two drawing side by side would
  // otherwise hand the mutex to each other at every operator.
  void step_aside(std::unique_lock<std::mutex>& held) {
    held.unlock();
    for (int n = waiting_.load(); n != 0; n = waiting_.load()) waiting_.wait(n);
    if (lock_witness::window_thread()) {
      lock();
      held = std::unique_lock<std::mutex>(*this, std::adopt_lock);
    } else {
      held.lock();
    }
  }

  // Blocks until a locker waits (tests hold a draw at a safe point with it).
  void wait_for_waiter() const {
    while (waiting_.load() == 0) waiting_.wait(0);
  }

 private:
  std::atomic<int> waiting_{0};
};

}  // namespace velo
