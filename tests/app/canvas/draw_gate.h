// Holds each draw of the drawing thread until the test lets it go, and says when one began.
#pragma once

#include <condition_variable>
#include <mutex>

#include "app/canvas/page_pictures.h"

namespace canvastest {

struct DrawGate {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0, allowed = 0;
  DrawGate() {
    veloui::set_page_picture_draw_hook([this] {
      std::unique_lock lock(mutex);
      const int me = ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return allowed >= me; });
    });
  }
  ~DrawGate() {
    allow(1 << 30);
    veloui::wait_page_pictures_idle();
    veloui::set_page_picture_draw_hook(nullptr);
  }
  DrawGate(const DrawGate&) = delete;
  DrawGate& operator=(const DrawGate&) = delete;
  void wait_entered(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered >= n; });
  }
  void allow(int n) {
    std::lock_guard lock(mutex);
    allowed = n;
    changed.notify_all();
  }
};

}  // namespace canvastest
