// The process-wide queue through which worker threads hand work back to the user-interface
// thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace veloui {

class MainThreadQueue {
 public:
  // Queues the callable (an empty one is ignored) and then calls the wake hook, outside the
  // lock, so that the user-interface thread comes round to drain. Any thread.
  void post(std::function<void()> callable);

  // Runs, in posting order and outside the lock, everything queued when the call starts;
  // returns how many it took. Callables posted meanwhile wait for the next drain. A callable
  // that throws is logged and skipped: the others of the same drain still run. Called on the
  // user-interface thread.
  unsigned drain();

  // Replaces the wake hook (the window layer installs one that wakes its event loop). The hook
  // must not post or drain synchronously on this queue's lock; it may post to the event loop.
  void set_wake(std::function<void()> hook);

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> pending_;
  std::function<void()> wake_;
};

// The process-wide queue, created on first use and never destroyed.
MainThreadQueue& main_thread_queue();

// Queues the callable on the process-wide queue.
inline void post_to_main_thread(std::function<void()> callable) { main_thread_queue().post(std::move(callable)); }

}  // namespace veloui
