// Holds a document's lock on a thread of its own from hold() until end(), and says whether
// anyone asked for the lock in between: the holder lets it go to its first waiter, so a call
// that should not have waited still returns, and the test fails instead of hanging. Held for the
// window alone, only the window's thread counts (workers an edit starts may wait for it too), and
// end() must be called on the window's thread.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "document/document_mutex.h"

namespace testlock {

class LockHolder {
 public:
  explicit LockHolder(velo::DocumentMutex& mutex, bool window_alone = false)
      : mutex_(mutex), window_alone_(window_alone) {}
  ~LockHolder() {
    if (thread_.joinable()) {
      ending_.store(true);
      { std::lock_guard lock(mutex_); }
      thread_.join();
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Returns once the other thread holds the lock.
  void hold() {
    std::promise<void> held;
    std::future<void> is_held = held.get_future();
    thread_ = std::thread([this, &held] {
      std::unique_lock<std::mutex> lock(mutex_);
      held.set_value();
      if (window_alone_)
        mutex_.wait_for_window();
      else
        mutex_.wait_for_waiter();
      asked_before_end_ = !ending_.load();
    });
    is_held.wait();
  }
  // Ends the hold by asking for the lock; true when someone asked for it before.
  bool end() {
    ending_.store(true);
    { std::lock_guard lock(mutex_); }
    thread_.join();
    return asked_before_end_.load();
  }

 private:
  velo::DocumentMutex& mutex_;
  const bool window_alone_;
  std::thread thread_;
  std::atomic<bool> ending_{false};
  std::atomic<bool> asked_before_end_{false};
};

}  // namespace testlock
