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

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// glibc marks a mutex that a thread waits for with 2.
bool has_waiter(std::mutex& m) { return __atomic_load_n(&m.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2; }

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
