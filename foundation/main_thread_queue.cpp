#include "foundation/main_thread_queue.h"

#include <exception>
#include <string>
#include <vector>

#include "foundation/log.h"

namespace veloui {

void MainThreadQueue::post(std::function<void()> callable) {
  if (!callable) return;
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(std::move(callable));
    wake = wake_;
  }
  if (wake) wake();
}

unsigned MainThreadQueue::drain() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.reserve(pending_.size());
    for (auto& callable : pending_) taken.push_back(std::move(callable));
    pending_.clear();
  }
  // One failing callable must not cost the others their turn: results handed back by worker
  // threads (a finished export, a signature check) would otherwise vanish without a trace.
  for (auto& callable : taken) {
    try {
      callable();
    } catch (const std::exception& e) {
      velo::log_line(std::string("main-thread queue: a queued task threw: ") + e.what());
    } catch (...) {
      velo::log_line("main-thread queue: a queued task threw a non-standard exception");
    }
  }
  return static_cast<unsigned>(taken.size());
}

void MainThreadQueue::set_wake(std::function<void()> hook) {
  std::function<void()> old;
  {
    std::lock_guard<std::mutex> guard(lock_);
    old = std::move(wake_);
    wake_ = std::move(hook);
  }
  // The old hook is destroyed here, outside the lock, in case its captures post on destruction.
}

MainThreadQueue& main_thread_queue() {
  static MainThreadQueue* const queue = new MainThreadQueue;
  return *queue;
}

}  // namespace veloui
