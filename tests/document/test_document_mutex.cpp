// The document mutex's stepping aside: the window's thread, having let a waiting worker in,
// takes the mutex again as a counted locker, so the worker steps aside for it in turn at its
// next safe point instead of holding through all its work.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "document/document_mutex.h"
#include "document/lock_witness.h"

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
