/*
 * Keeps a queue of raster jobs that one lazily started thread takes from the front and runs in
 * order, with one mutex guarding everything the two threads share. prefetch_pages builds its jobs
 * through the installed maker with the mutex free, then swaps them in for whatever waited. A job
 * already running is left to finish. Stopping is final: the flag is never cleared, and later lists
 * return early.
 */
#include "app/canvas/page_prefetch.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/perf_trace.h"
#include "foundation/threads.h"

namespace veloui {

namespace {

struct Prefetch {
  std::mutex mutex;
  std::condition_variable work, idle;
  std::deque<PageImageJob> queue;
  std::vector<PrefetchPage> last;
  PageImageJobMaker maker;
  std::function<void()> landed;
  std::thread thread;
  bool running = false, stop = false;
};

Prefetch& state() {
  static Prefetch* p = new Prefetch();  // never destroyed: see the header
  return *p;
}

void body(Prefetch& p) {
  std::unique_lock lock(p.mutex);
  for (;;) {
    p.work.wait(lock, [&p] { return p.stop || !p.queue.empty(); });
    if (p.stop) break;
    PageImageJob job = std::move(p.queue.front());
    p.queue.pop_front();
    p.running = true;
    lock.unlock();
    try {
      job();  // the raster lands in the job's cache; nothing is kept here
    } catch (...) {
      // A page that cannot be drawn ahead is drawn (or found wanting) when it is shown.
    }
    // Frees what the job captured while the mutex is free and `running` still true, so an idle
    // answer before a stop means that no job still holds its captures.
    job = nullptr;
    lock.lock();
    p.running = false;
    p.idle.notify_all();
  }
  p.running = false;
  p.idle.notify_all();
}

}  // namespace

void set_canvas_page_prefetch(PageImageJobMaker maker) {
  Prefetch& p = state();
  std::lock_guard lock(p.mutex);
  p.maker = std::move(maker);
  p.queue.clear();
  // Forgetting the last list lets the same pages be asked again of the new maker.
  p.last.clear();
}

void set_page_prefetch_landed(std::function<void()> hook) {
  Prefetch& p = state();
  std::lock_guard lock(p.mutex);
  p.landed = std::move(hook);
}

bool page_prefetch_idle() {
  Prefetch& p = state();
  std::lock_guard lock(p.mutex);
  return p.stop || (p.queue.empty() && !p.running);
}

bool canvas_page_prefetch_installed() {
  Prefetch& p = state();
  std::lock_guard lock(p.mutex);
  return p.maker != nullptr && !p.stop;
}

void prefetch_pages(const std::vector<PrefetchPage>& pages, bool again) {
  Prefetch& p = state();
  PageImageJobMaker maker;
  {
    std::lock_guard lock(p.mutex);
    if (p.stop || !p.maker || (pages == p.last && !again)) return;
    // Remembered before any job is made, so a list for which the maker gives nothing is also
    // skipped when repeated.
    p.last = pages;
    maker = p.maker;
  }
  // Jobs are made here, on the user-interface thread, which alone may read the document.
  std::deque<PageImageJob> jobs;
  for (const PrefetchPage& page : pages) {
    PageImageJob job = maker(page.page, page.scale);
    if (!job) continue;
    // Wrapped inside the landed hook's wrapper below, so the time traced leaves the hook out. With
    // 100 ns a tick, 30000 ticks between asking and starting print as 3.0 ms waiting.
    if (velo::perf_enabled())
      job = [made = std::move(job), number = page.page, shown = page.shown, asked = velo::perf_begin()] {
        const std::int64_t start = velo::perf_begin();
        gfx::ImagePtr image = made();
        char detail[96];
        std::snprintf(detail, sizeof detail, "page %d%s, %.1f ms waiting", number, shown ? " shown" : "",
                      double(start - asked) * velo::perf_trace().ns_per_tick / 1e6);
        velo::perf_end(start, "page raster drawn ahead", detail);
        return image;
      };
    if (page.shown)
      job = [&p, made = std::move(job)] {
        gfx::ImagePtr image = made();
        std::function<void()> landed;
        {
          std::lock_guard lock(p.mutex);
          // Copied out so that the hook runs without the mutex and may itself call functions here
          // that lock it.
          landed = p.landed;
        }
        // A page that cannot be drawn repaints nothing: its frame would only ask again.
        if (image && landed) landed();
        return image;
      };
    jobs.push_back(std::move(job));
  }
  {
    std::lock_guard lock(p.mutex);
    // A stop may have come while the jobs were being made unlocked.
    if (p.stop) return;
    p.queue = std::move(jobs);
    if (p.queue.empty()) return;
    if (!p.thread.joinable()) p.thread = std::thread([&p] {
      velo::name_this_thread("velo-prefetch");
      body(p);
    });
  }
  p.work.notify_one();
}

void wait_page_prefetch_idle() {
  Prefetch& p = state();
  std::unique_lock lock(p.mutex);
  p.idle.wait(lock, [&p] { return p.stop || (p.queue.empty() && !p.running); });
}

void stop_page_prefetch() {
  Prefetch& p = state();
  {
    std::lock_guard lock(p.mutex);
    if (p.stop) return;
    p.stop = true;
    p.queue.clear();
  }
  p.work.notify_all();
  // Joined with the mutex released, since the thread must take it again to see `stop`.
  if (p.thread.joinable()) p.thread.join();
}

}  // namespace veloui
