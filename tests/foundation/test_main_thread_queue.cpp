/*
 * Checks a queue that accepts callables from many threads and runs them on the thread that calls
 * drain. Posting stores the callable and then invokes the optional wake hook; drain runs one batch
 * in posting order and returns how many it ran. Most tests build a local queue, and the last one
 * uses the shared process-wide instance.
 */
#include "foundation/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test uses its own queue where it can, so that tests do not see each other's work.
TEST(MainThreadQueue, EmptyCallableIsIgnored) {
  veloui::MainThreadQueue q;
  int wakes = 0;
  q.set_wake([&] { ++wakes; });
  q.post(std::function<void()>());
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(q.drain(), 0u);
}

TEST(MainThreadQueue, RunsInPostingOrder) {
  veloui::MainThreadQueue q;
  std::string order;
  q.post([&] { order += 'a'; });
  q.post([&] { order += 'b'; });
  q.post([&] { order += 'c'; });
  EXPECT_EQ(order, "");
  EXPECT_EQ(q.drain(), 3u);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(q.drain(), 0u);
}

// A drain handles only what was queued when it began. Otherwise a callable that posts itself again
// could keep one drain running forever.
TEST(MainThreadQueue, PostFromCallableWaitsForNextDrain) {
  veloui::MainThreadQueue q;
  std::string order;
  q.post([&] {
    order += '1';
    q.post([&] { order += '3'; });
  });
  q.post([&] { order += '2'; });
  EXPECT_EQ(q.drain(), 2u);
  EXPECT_EQ(order, "12");
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(order, "123");
}

TEST(MainThreadQueue, WakeAfterCallableIsVisible) {
  veloui::MainThreadQueue q;
  int wakes = 0;
  unsigned drained_in_wake = 0;
  q.set_wake([&] {
    ++wakes;
    drained_in_wake += q.drain();  // the hook may drain: no lock is held while it runs
  });
  q.post([] {});
  q.post([] {});
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(drained_in_wake, 2u);
}

TEST(MainThreadQueue, ThrowingCallableDoesNotDropTheOthers) {
  veloui::MainThreadQueue q;
  std::string order;
  q.post([&] { order += 'a'; });
  q.post([] { throw std::runtime_error("boom"); });
  // Throws an int, which a handler for std::exception alone would let through. Callables that
  // throw still count towards the 4 returned.
  q.post([] { throw 7; });
  q.post([&] { order += 'b'; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(q.drain(), 4u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(order, "ab");
  EXPECT_NE(log.find("boom"), std::string::npos);
  EXPECT_EQ(q.drain(), 0u);
}

TEST(MainThreadQueue, ConcurrentPostsLoseNothingAndKeepPerThreadOrder) {
  veloui::MainThreadQueue q;
  std::atomic<int> wakes{0};
  q.set_wake([&] { wakes.fetch_add(1); });
  constexpr int kThreads = 8, kPosts = 2000;
  // No lock is needed: the callables append here, and they run only inside drain, on this one
  // thread.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPosts; ++i) q.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  go.store(true);
  unsigned ran = 0;
  // Drain on this thread while the others post, as the user-interface thread would.
  while (ran < unsigned(kThreads * kPosts)) ran += q.drain();
  for (auto& th : threads) th.join();
  // The loop has already counted all 16000, so this drain adds something only if a callable was
  // queued twice.
  ran += q.drain();
  EXPECT_EQ(ran, unsigned(kThreads * kPosts));
  EXPECT_EQ(wakes.load(), kThreads * kPosts);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(MainThreadQueue, ProcessWideInstance) {
  EXPECT_EQ(&veloui::main_thread_queue(), &veloui::main_thread_queue());
  int ran = 0;
  veloui::main_thread_queue().post([&] { ++ran; });
  // The count is ignored because other code may have left work in the shared queue.
  veloui::main_thread_queue().drain();
  EXPECT_EQ(ran, 1);
}

}  // namespace
