// Pages drawn ahead of the scroll. After a frame drawn from page rasters, the rasters of the next
// pages in the direction of the last scroll are made on one background thread, into the same
// cache the frame reads, so that the page a PageDown brings is only copied to the screen. A
// shown page's raster the frame did not find is made here too, first, and its landing repaints:
// the user-interface thread never draws one nor waits for one.
//
// A job is made on the user-interface thread and must be safe to run on another: it holds what
// it draws from and answers nothing once the document is gone. Each new list replaces the
// waiting one; the process's one thread starts with the first list and ends at
// stop_page_prefetch (at exit), and is never destroyed (a job may still run while statics go).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/image.h"

namespace veloui {

using PageImageJob = std::function<gfx::ImagePtr()>;
// The job making the raster of a page at a scale (device pixels per point), or empty for none.
using PageImageJobMaker = std::function<PageImageJob(int page, float scale)>;
void set_canvas_page_prefetch(PageImageJobMaker maker);
bool canvas_page_prefetch_installed();

struct PrefetchPage {
  std::int32_t page = 0;
  float scale = 1;
  bool shown = false;  // a frame shows the page without it: its landing calls the landed hook
  bool operator==(const PrefetchPage&) const = default;
};
// Called on the prefetch thread when a shown page's raster is made (the window's repaint, posted
// to its queue); empty for none.
void set_page_prefetch_landed(std::function<void()> hook);
// Replaces the waiting pages by these (in order); the same list as the last one is not asked again
// unless `again` (a list made for another document than the last).
void prefetch_pages(const std::vector<PrefetchPage>& pages, bool again = false);
// Whether nothing waits or runs, at this moment.
bool page_prefetch_idle();
// Until nothing waits or runs (for tests and reports).
void wait_page_prefetch_idle();
// Drops the waiting pages, waits for the one running and ends the thread; later lists are ignored.
void stop_page_prefetch();

}  // namespace veloui
