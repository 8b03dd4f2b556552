// The document mutex's stepping aside: the window's thread, having let a waiting worker in,
// takes the mutex again as a counted locker, so the worker steps aside for it in turn at its
// next safe point instead of holding through all its work. The witness of the window's waits
// tells a holder at work from one descheduled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doc_pdf.h"
#include "document/document_mutex.h"
#include "document/lock_witness.h"
#include "foundation/json.h"

TEST(DocumentMutex, TheWindowThatSteppedAsideTakesTheMutexAgainAsACountedLocker) {
  velo::lock_witness::watch_this_thread();  // the witness itself stays off: no file is named
  ASSERT_TRUE(velo::lock_witness::window_thread());
  velo::DocumentMutex m;
  std::unique_lock<std::mutex> held(m);
  bool counted = false;
  std::thread other([&] {
    std::lock_guard<velo::DocumentMutex> lock(m);
    // Let in, as a worker between its units: the one that stepped aside waits to come back.
    // Were its wait not counted, this would wait for ever, as the worker's safe points would
    // never let it back.
    m.wait_for_waiter();
    counted = m.contended();
  });
  m.wait_for_waiter();
  m.step_aside(held);
  EXPECT_TRUE(held.owns_lock());
  EXPECT_EQ(held.mutex(), &m);
  other.join();
  EXPECT_TRUE(counted);
  EXPECT_FALSE(m.contended());
}

namespace {

// glibc marks a mutex that a thread waits for with 2.
bool has_waiter(std::mutex& m) { return __atomic_load_n(&m.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2; }

}  // namespace

// A worker holds the mutex through a long job with safe points; a second worker queues for it,
// then the window's thread. At the holder's next safe point the window takes the mutex first,
// however the second worker asked: counted (it made the holder step aside), uncounted behind
// the window, or uncounted on the base mutex's own lock.
TEST(DocumentMutex, TheWindowTakesTheMutexBeforeAWorkerQueuedAheadOfIt) {
  velo::lock_witness::watch_this_thread();
  ASSERT_TRUE(velo::lock_witness::window_thread());
  enum class Ask { counted, behind_window };
  for (const Ask ask : {Ask::counted, Ask::behind_window}) {
    SCOPED_TRACE(ask == Ask::counted ? "a counted worker" : "a worker behind the window");
    velo::DocumentMutex m;
    std::vector<std::string> order;  // who took the mutex, written under it
    std::promise<void> holding;
    std::thread holder([&] {
      std::unique_lock<std::mutex> held = m.hold_behind_window();
      holding.set_value();
      // The job's units: at each safe point it lets in whoever waits. The first safe point
      // comes once the window waits too, as if the unit ended then.
      m.wait_for_window();
      for (int unit = 0; unit < 3; ++unit)
        if (m.contended()) m.step_aside(held);
    });
    holding.get_future().wait();
    std::thread worker([&] {
      if (ask == Ask::counted) {
        m.lock();
      } else {
        m.lock_behind_window();
      }
      order.push_back("worker");
      m.unlock();
    });
    // Queued: counted, or blocked on the mutex itself.
    if (ask == Ask::counted)
      m.wait_for_waiter();
    else
      while (!has_waiter(m)) std::this_thread::yield();
    {
      std::lock_guard<velo::DocumentMutex> window(m);
      order.push_back("window");
    }
    worker.join();
    holder.join();
    EXPECT_EQ(order, (std::vector<std::string>{"window", "worker"}));
    EXPECT_FALSE(m.contended());
  }
}

// A worker that steps aside for the window does not take the mutex back before it, nor does a
// worker between its short holds (the page counts' page at a time): each one coming back while
// the window waits lets it in first.
TEST(DocumentMutex, AWorkerComingBackWhileTheWindowWaitsLetsItInFirst) {
  velo::lock_witness::watch_this_thread();
  velo::DocumentMutex m;
  std::vector<std::string> order;
  std::promise<void> holding;
  std::thread holder([&] {
    std::unique_lock<std::mutex> held = m.hold_behind_window();
    holding.set_value();
    m.wait_for_window();
    // Let go as between two holds, and taken again at once, the window still waiting.
    held.unlock();
    velo::DocumentMutex::retake(held);
    order.push_back("worker");
  });
  holding.get_future().wait();
  {
    std::lock_guard<velo::DocumentMutex> window(m);
    order.push_back("window");
  }
  holder.join();
  EXPECT_EQ(order, (std::vector<std::string>{"window", "worker"}));
}

// A report between its short holds lets the mutex go and takes it again at once; a page's raster
// drawn for the screen waiting meanwhile takes it first, as the window would, instead of waiting
// for the report's whole walk.
TEST(DocumentMutex, AWorkerComingBackWhileADrawerWaitsLetsItInFirst) {
  velo::DocumentMutex m;
  std::vector<std::string> order;
  std::promise<void> holding;
  std::thread report([&] {
    std::unique_lock<std::mutex> held = m.hold_behind_window();
    holding.set_value();
    while (!m.drawer_waits()) std::this_thread::yield();
    for (int hold = 0; hold < 3; ++hold) {
      held.unlock();
      velo::DocumentMutex::retake(held);
      order.push_back("report");
    }
  });
  holding.get_future().wait();
  std::thread drawer([&] {
    velo::ScreenDrawScope drawing;
    std::lock_guard<velo::DocumentMutex> lock(m);
    order.push_back("drawer");
  });
  drawer.join();
  report.join();
  EXPECT_EQ(order, (std::vector<std::string>{"drawer", "report", "report", "report"}));
}

namespace {

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

// The witness tells a holder at work from one that holds without running: beside the wall time
// it saw the holder hold, it gives the holder's own processor time over the same span.
TEST(LockWitness, EachHoldersProcessorTimeStandsBesideItsWallTime) {
  constexpr double kHoldMs = 40;
  const std::string path = ::testing::TempDir() + "lock_waits_" + std::to_string(::getpid()) + ".json";
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "a holder at work" : "a holder asleep");
    velo::lock_witness::record_to(path, 0);
    velo::lock_witness::watch_this_thread();
    std::mutex m;
    std::atomic<bool> held{false};
    std::promise<void> read;
    std::thread holder([&, seen = read.get_future()] {
      static constexpr velo::LockSite kSite{"test holder", true};
      const velo::LockSiteScope site(kSite);
      std::unique_lock<std::mutex> lock(m);
      held = true;
      // From here the waiter has seen this thread hold; the hold it sees is what follows.
      while (!has_waiter(m)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (busy) {
        const double from = thread_cpu_ms();
        while (thread_cpu_ms() - from < kHoldMs) {
        }
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kHoldMs));
      }
      lock.unlock();
      seen.wait();  // alive until the waiter has read its clock
    });
    while (!held) std::this_thread::yield();
    velo::lock_witness::lock_watched(m);
    m.unlock();
    read.set_value();
    holder.join();
    velowin::JsonValue record;
    ASSERT_TRUE(velowin::json_parse(doctest_pdf::read_file(path), &record, nullptr));
    const velowin::JsonValue* waits = velowin::json_find_member(record, "waits");
    ASSERT_TRUE(waits && waits->items.size() == 1u);
    const velowin::JsonValue& wait = waits->items[0];
    EXPECT_EQ(velowin::json_find_member(wait, "holder")->text, "test holder");
    const velowin::JsonValue* held_ms = velowin::json_find_member(wait, "held_ms");
    const velowin::JsonValue* cpu_ms = velowin::json_find_member(wait, "cpu_ms");
    ASSERT_TRUE(held_ms && held_ms->is_number() && cpu_ms && cpu_ms->is_number());
    EXPECT_GE(held_ms->number, kHoldMs - 0.01);
    EXPECT_LE(cpu_ms->number, held_ms->number + 0.02);
    if (busy)
      EXPECT_GE(cpu_ms->number, kHoldMs - 0.01);
    else
      EXPECT_LT(cpu_ms->number, kHoldMs / 4);
    // Each holder met carries the same two fields.
    const velowin::JsonValue* holders = velowin::json_find_member(wait, "holders");
    ASSERT_TRUE(holders && holders->items.size() == 1u);
    EXPECT_EQ(velowin::json_find_member(holders->items[0], "cpu_ms")->number, cpu_ms->number);
  }
  velo::lock_witness::record_to("", 16);
  std::remove(path.c_str());
}
