// One piece of work at a time on a thread of its own, its result taken in on the window's thread:
// a palette's long answer is parsed here so that no frame waits for it. Starting anew or stopping
// drops what ran before, even once its result is posted; the window's thread never waits for a
// worker to notice. User-interface thread only (the work itself runs on the worker).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/main_thread_queue.h"

namespace veloui {

class AsideWorker {
 public:
  AsideWorker() : self_(std::make_shared<AsideWorker*>(this)) {}
  ~AsideWorker() {
    stop();
    for (auto& [thread, state] : retired_) thread.join();
  }
  AsideWorker(const AsideWorker&) = delete;
  AsideWorker& operator=(const AsideWorker&) = delete;

  // Runs `work(stop)` on the worker (`stop` turns true once it is no longer wanted; the work may
  // look at it to end early) and then `land(result)` on the window's thread, unless stopped or
  // started anew meanwhile. `land` runs while this worker lives, so it may use its owner.
  template <class Work, class Land>
  void start(Work work, Land land) {
    stop();
    auto state = std::make_shared<State>();
    state_ = state;
    const std::uint64_t token = token_;
    thread_ = std::thread([work = std::move(work), land = std::move(land), state, token,
                           alive = std::weak_ptr<AsideWorker*>(self_)]() mutable {
      using Result = std::decay_t<decltype(work(state->stop))>;
      auto result = std::make_shared<Result>(work(state->stop));
      if (state->stop.load()) return state->done.store(true);
      post_to_main_thread([result, land = std::move(land), state, token, alive]() mutable {
        auto p = alive.lock();
        if (!p || !*p || state->stop.load()) return;
        AsideWorker& self = **p;
        if (token != self.token_) return;
        // Done but for returning: the join is at most that.
        if (self.thread_.joinable()) self.thread_.join();
        self.state_.reset();
        ++self.token_;
        land(std::move(*result));
      });
      state->done.store(true);
    });
  }

  // What runs is dropped, even once posted; joins only workers already done.
  void stop() {
    if (state_) state_->stop.store(true);
    if (thread_.joinable()) retired_.emplace_back(std::move(thread_), state_);
    state_.reset();
    ++token_;
    std::erase_if(retired_, [](auto& r) {
      if (!r.second->done.load()) return false;
      r.first.join();
      return true;
    });
  }

 private:
  struct State {
    std::atomic<bool> stop{false}, done{false};
  };
  std::thread thread_;
  std::shared_ptr<State> state_;
  // Stopped workers not joined yet: each is joined once it says it is done (or at the end).
  std::vector<std::pair<std::thread, std::shared_ptr<State>>> retired_;
  std::uint64_t token_ = 0;
  std::shared_ptr<AsideWorker*> self_;
};

// A palette's ask of the host for its report, answered as JSON on the window's thread (to the
// view's on_read, with the host asked): nothing is asked while the view is `current` or a read for
// this host is on its way; a parse of an older answer still running is dropped first. False when
// the host has no such ask, so that the view reads the report itself.
template <class View, class Ask>
bool ask_report_aside(bool force, bool current, std::uint64_t host, bool& reading, std::uint64_t& requested_host,
                      AsideWorker& parser, const std::shared_ptr<View*>& self,
                      void (View::*on_read)(const std::string&, std::uint64_t, std::uint64_t), Ask ask) {
  if (!force && current) return true;
  if (!force && reading && host == requested_host) return true;  // the read on its way answers for now
  // A parse of an older read still under way is not shown over the answer asked for now.
  parser.stop();
  std::weak_ptr<View*> alive = self;
  if (!ask([alive, host, on_read](const std::string& json, std::uint64_t generation) {
        if (auto p = alive.lock(); p && *p) ((*p)->*on_read)(json, generation, host);
      }))
    return false;
  reading = true;
  requested_host = host;
  return true;
}

}  // namespace veloui
