// The page-thumbnail worker against a fake host. Each test shuts the process-wide worker down
// and has the next test start a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "host/document_host.h"
#include "host/velo_document_host.h"
#include "common/corpus.h"
#include "app/palettes/pages_fake_host.h"
#include "app/palettes/thumbnail_worker.h"

using namespace veloui;
using navtest::PagesFakeHost;

namespace {

PagesFakeHost* g_host = nullptr;

class ThumbnailWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<PagesFakeHost>(4);
    g_host = host.get();
    set_document_host_provider([] { return static_cast<DocumentHost*>(g_host); });
  }
  void TearDown() override {
    page_thumbnails_shutdown();
    page_thumbnails_restart();
    set_document_host_provider(nullptr);
  }
  // Waits until the worker finished `n` renders: it signals `idle` after each one. The minute
  // only turns a hang into a failure.
  static bool wait_completed(int n) {
    PageThumbnailWorker* w = page_thumbnails();
    if (!w) return false;
    std::unique_lock lock(w->mutex);
    return w->idle.wait_for(lock, std::chrono::seconds(60), [w, n] { return w->completed >= n; });
  }
  // Waits until the window was told `n` times: the worker counts a render done before it tells,
  // outside its lock. The minute only turns a hang into a failure.
  static bool wait_told(const std::atomic<int>& calls, int n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls.load() < n)
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  // Whether the worker holds no request and draws none: nothing more will be rendered until
  // the next request.
  static bool nothing_to_render() {
    std::lock_guard lock(page_thumbnails()->mutex);
    return page_thumbnails()->queue.empty() && page_thumbnails()->pending.empty() && !page_thumbnails()->busy;
  }
  std::unique_ptr<PagesFakeHost> host;
};

}  // namespace

TEST_F(ThumbnailWorkerTest, TwoRequestsForOneThumbnailRenderOnce) {
  host->render_ms = 100;
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);
  ASSERT_TRUE(wait_completed(1));
  gfx::ImagePtr image = queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 48);
  EXPECT_EQ(host->renders.load(), 1);
  EXPECT_TRUE(wait_told(calls, 1));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  // Another pixel size is another key and another render.
  queue_page_thumbnail(page_thumbnails(), 0, 288, 1);
  ASSERT_TRUE(wait_completed(2));
  EXPECT_EQ(host->renders.load(), 2);
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 288, 1));
}

TEST_F(ThumbnailWorkerTest, AResultOfAnOlderGenerationIsDropped) {
  host->render_ms = 200;
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  queue_page_thumbnail(page_thumbnails(), 1, 192, 1);
  while (!host->rendering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  host->generation = 2;
  queue_page_thumbnail(page_thumbnails(), 2, 192, 2);  // discards the cache and the queue
  ASSERT_TRUE(wait_completed(2));
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 1, 192, 2));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 2, 192, 2));
  EXPECT_TRUE(wait_told(calls, 1));
  EXPECT_EQ(calls.load(), 1);
}

// An edit of one page of four: every thumbnail is still shown at once, and only the edited page is
// drawn again; the others are found still good by their stamps. A host that knows no stamps has
// every page drawn again, the old images shown meanwhile.
TEST_F(ThumbnailWorkerTest, AnEditDrawsAgainOnlyThePagesItChanged) {
  struct Case {
    bool stamps;
    int renders_after, kept;
  };
  for (const Case c : {Case{true, 5, 3}, Case{false, 8, 0}}) {
    SCOPED_TRACE(c.stamps ? "stamps known" : "no stamps");
    for (int p = 0; p < 4; ++p) host->set_stamp(p, c.stamps ? std::uint64_t(100 + p) : 0);
    host->generation = 1;
    host->renders = 0;
    for (int p = 0; p < 4; ++p) queue_page_thumbnail(page_thumbnails(), p, 192, 1);
    ASSERT_TRUE(wait_completed(4));
    std::vector<gfx::ImagePtr> before;
    for (int p = 0; p < 4; ++p) before.push_back(find_page_thumbnail(page_thumbnails(), p, 192, 1));
    ASSERT_EQ(host->renders.load(), 4);
    // Page 2 edited.
    host->generation = 2;
    if (c.stamps) host->set_stamp(2, 999);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), p, 192, 2), nullptr) << p;
      EXPECT_EQ(find_page_thumbnail(page_thumbnails(), p, 192, 2), before[std::size_t(p)]) << p;
    }
    ASSERT_TRUE(wait_completed(8));
    EXPECT_EQ(host->renders.load(), c.renders_after);
    EXPECT_EQ(page_thumbnails()->still_good, c.kept);
    EXPECT_EQ(page_thumbnails()->drawn, c.renders_after);
    for (int p = 0; p < 4; ++p) {
      EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), p, 192, 2)) << p;
      const bool drawn_again = !c.stamps || p == 2;
      EXPECT_EQ(find_page_thumbnail(page_thumbnails(), p, 192, 2) != before[std::size_t(p)], drawn_again) << p;
    }
    page_thumbnails_shutdown();
    page_thumbnails_restart();
  }
}

TEST_F(ThumbnailWorkerTest, AnotherHostWithTheSameGenerationDoesNotShareTheCache) {
  PagesFakeHost other(4);
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1, host.get());
  ASSERT_TRUE(wait_completed(1));
  EXPECT_NE(queue_page_thumbnail(page_thumbnails(), 0, 192, 1, host.get()), nullptr);
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 0, 192, 1, &other), nullptr);
  ASSERT_TRUE(wait_completed(2));
  EXPECT_EQ(other.renders.load(), 1);
}

TEST_F(ThumbnailWorkerTest, AnUnrenderablePageStaysAPlaceholder) {
  host->broken_png = true;
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  queue_page_thumbnail(page_thumbnails(), 9, 192, 1);
  ASSERT_TRUE(wait_completed(2));
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 9, 192, 1));
  // Cached as empty: no new render until the cache goes (nothing queued, nothing drawing).
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);
  EXPECT_TRUE(nothing_to_render());
  EXPECT_EQ(host->renders.load(), 2);
  EXPECT_EQ(decode_png_image(""), nullptr);
}

// A look-up gives what is cached and never queues: a page not asked for stays unmade, whatever
// the look-ups. A render that gave nothing is over (made) though no image is cached.
TEST_F(ThumbnailWorkerTest, ALookUpQueuesNothing) {
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);  // no worker yet
  EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), 0, 192, 1));
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 1, 192, 1), nullptr);
  const gfx::ImagePtr image = find_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image, queue_page_thumbnail(page_thumbnails(), 0, 192, 1));
  EXPECT_TRUE(page_thumbnail_made(page_thumbnails(), 0, 192, 1));
  // Another size or host is not this entry; a later generation still finds it (the page as last
  // drawn, shown until it is checked), though not as made.
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 0, 96, 1), nullptr);
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 0, 192, 2), image);
  PagesFakeHost other(4);
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 0, 192, 1, &other), nullptr);
  EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), 0, 192, 2));
  EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), 1, 192, 1));
  {
    std::lock_guard lock(page_thumbnails()->mutex);
    EXPECT_TRUE(page_thumbnails()->queue.empty());
    EXPECT_TRUE(page_thumbnails()->pending.empty());
  }
  EXPECT_EQ(host->renders.load(), 1);
  host->broken_png = true;
  queue_page_thumbnail(page_thumbnails(), 2, 192, 1);
  ASSERT_TRUE(wait_completed(2));
  EXPECT_TRUE(page_thumbnail_made(page_thumbnails(), 2, 192, 1));
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 2, 192, 1));
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 2, 192, 1), nullptr);
}

TEST_F(ThumbnailWorkerTest, AQuiesceEndsTheRenderInFlightAndReturnsWithTheWorkerIdle) {
  using clock = std::chrono::steady_clock;
  page_thumbnails_quiesce();  // no worker yet
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(1));
  // Idle: no wait at all. A quiesce that waited on something all the same would not manage a
  // hundred in the minute, whatever the load.
  int quiesced = 0;
  for (const auto until = clock::now() + std::chrono::seconds(60); quiesced < 100 && clock::now() < until; ++quiesced)
    page_thumbnails_quiesce();
  EXPECT_EQ(quiesced, 100);
  // A render waiting for a page raster that another thread draws, which the test never lets land
  // before the quiesce is back: the quiesce wakes it, it gives up, and the worker is idle.
  {
    std::lock_guard lock(host->held_mutex);
    host->hold = true;
  }
  queue_page_thumbnail(page_thumbnails(), 1, 192, 1);
  queue_page_thumbnail(page_thumbnails(), 2, 192, 1);
  ASSERT_TRUE(host->wait_held());
  page_thumbnails_quiesce();
  bool busy = false, queued = false;
  {
    std::lock_guard lock(page_thumbnails()->mutex);
    busy = page_thumbnails()->busy;
    queued = !page_thumbnails()->queue.empty() || !page_thumbnails()->pending.empty();
  }
  int wakes = 0;
  bool held = false;
  {
    std::lock_guard lock(host->held_mutex);
    wakes = host->wakes;
    held = host->held;
    host->hold = false;
    host->let_go = true;
  }
  host->held_cv.notify_all();
  EXPECT_FALSE(busy) << "the quiesce came back with the render still in flight";
  EXPECT_FALSE(queued);
  EXPECT_FALSE(held);
  EXPECT_GE(wakes, 1);
  EXPECT_EQ(host->renders_given_up.load(), 1);
  // The render given up is not kept; page 2 was dropped unasked. Asked again, page 1 is drawn.
  EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), 1, 192, 1));
  EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), 2, 192, 1));
  EXPECT_EQ(page_thumbnails_completed(page_thumbnails()), 2);
  queue_page_thumbnail(page_thumbnails(), 1, 192, 1);
  ASSERT_TRUE(wait_completed(3));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 1, 192, 1));
  EXPECT_TRUE(nothing_to_render());
}

TEST_F(ThumbnailWorkerTest, AWindowClosedWhileARenderWaitsForARasterEndsItBeforeTheHostGoes) {
  // The render waits for a raster that never lands: forgetting the host ends it, so the host is
  // freed with nothing on it (the fake reads its own state as the render ends: ASan sees a use
  // after free), and the next window's render is not held up.
  auto closing = std::make_unique<PagesFakeHost>(3);
  {
    std::lock_guard lock(closing->held_mutex);
    closing->hold = true;
  }
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  queue_page_thumbnail(page_thumbnails(), 0, 192, 7, closing.get());
  ASSERT_TRUE(closing->wait_held());
  page_thumbnails_forget_host(closing.get());
  {
    std::lock_guard lock(closing->held_mutex);
    EXPECT_FALSE(closing->held);
  }
  EXPECT_EQ(closing->renders_given_up.load(), 1);
  closing.reset();
  queue_page_thumbnail(page_thumbnails(), 0, 192, 7, host.get());
  ASSERT_TRUE(wait_completed(2));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 192, 7));
  ASSERT_TRUE(wait_told(calls, 1));
  EXPECT_EQ(calls.load(), 1);  // the closed window's render told nobody
}

TEST_F(ThumbnailWorkerTest, AWindowClosedDuringARenderLeavesNothingBehind) {
  // The window's host is freed right after the worker forgot it: the render in progress must be
  // over by then, and its result must not reach the cache.
  auto closing = std::make_unique<PagesFakeHost>(3);
  closing->render_ms = 300;
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  queue_page_thumbnail(page_thumbnails(), 0, 192, 7, closing.get());
  queue_page_thumbnail(page_thumbnails(), 1, 192, 7, closing.get());
  while (!closing->rendering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  page_thumbnails_forget_host(closing.get());
  EXPECT_FALSE(closing->rendering.load());
  EXPECT_EQ(closing->renders.load(), 1);
  closing.reset();
  // The worker goes on for the next window. Once it draws that window's page it is past any
  // callback for the closed one's render; the test then lets the draw end.
  host->render_ms = 60000;
  queue_page_thumbnail(page_thumbnails(), 0, 192, 7, host.get());
  while (!host->rendering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(calls.load(), 0);
  host->cut_short = true;
  ASSERT_TRUE(wait_completed(2));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 192, 7));
}

TEST_F(ThumbnailWorkerTest, AfterShutdownNothingRendersOrCallsBack) {
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(1));
  page_thumbnails_shutdown();
  const int renders = host->renders;
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 1, 192, 1), nullptr);
  {
    // No thread is left to take the request, nor was one started for it.
    std::lock_guard lock(page_thumbnails()->mutex);
    EXPECT_FALSE(page_thumbnails()->thread.joinable());
    EXPECT_FALSE(page_thumbnails()->busy);
  }
  EXPECT_EQ(host->renders.load(), renders);
  EXPECT_TRUE(wait_told(calls, 1));
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(ThumbnailWorkerTest, ResetDiscardsTheCacheAndRefreshes) {
  int refreshed = 0;
  set_page_thumbnails_reset_listener([&refreshed] { ++refreshed; });
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(1));
  page_thumbnails_reset();
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  EXPECT_EQ(refreshed, 1);
  set_page_thumbnails_reset_listener(nullptr);
}

// Past its limit the cache lets the least recently shown thumbnails go: one looked up again and
// again stays, the oldest others are drawn again when next asked for.
TEST_F(ThumbnailWorkerTest, PastItsLimitTheLeastRecentlyShownGo) {
  host = std::make_unique<PagesFakeHost>(16);
  g_host = host.get();
  const std::size_t one = std::size_t(192 / 4) * std::size_t(192 / 3) * 4;
  page_thumbnail_worker_state().cache_limit = 10 * one;
  for (int page = 0; page < 16; ++page) {
    queue_page_thumbnail(page_thumbnails(), page, 192, 1);
    ASSERT_TRUE(wait_completed(page + 1));
    ASSERT_NE(find_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr) << page;  // shown all along
  }
  std::vector<int> cached;
  for (int page = 0; page < 16; ++page)
    if (page_thumbnail_cached(page_thumbnails(), page, 192, 1)) cached.push_back(page);
  EXPECT_EQ(cached, (std::vector<int>{0, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(page_thumbnails()->cache_bytes, 10 * one);
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 1, 192, 1), nullptr);  // drawn again
  ASSERT_TRUE(wait_completed(17));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 1, 192, 1));
  EXPECT_EQ(host->renders.load(), 17);
}

// While strips draw, the cache keeps what they told it, summed: a strip telling fewer rows, or
// going, lets the least recently shown go at once; with none left only the bytes bound it.
TEST_F(ThumbnailWorkerTest, TheStripsTellHowManyThumbnailsAreKept) {
  host = std::make_unique<PagesFakeHost>(16);
  g_host = host.get();
  const int a = 0, b = 0;  // two strips
  EXPECT_EQ(page_thumbnails_kept(nullptr), SIZE_MAX);
  set_page_thumbnail_view(page_thumbnails(), &a, 6);
  set_page_thumbnail_view(page_thumbnails(), &b, 4);
  EXPECT_EQ(page_thumbnails_kept(page_thumbnails()), 10u);
  auto cached = [] {
    std::vector<int> out;
    for (int page = 0; page < 16; ++page)
      if (page_thumbnail_cached(page_thumbnails(), page, 192, 1)) out.push_back(page);
    return out;
  };
  for (int page = 0; page < 16; ++page) {
    queue_page_thumbnail(page_thumbnails(), page, 192, 1);
    ASSERT_TRUE(wait_completed(page + 1));
  }
  EXPECT_EQ(cached(), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  struct Step {
    const void* view;
    std::size_t rows;
    std::vector<int> left;
  } steps[] = {
      {&a, 3, {9, 10, 11, 12, 13, 14, 15}},  // fewer rows drawn
      {&b, 0, {13, 14, 15}},                 // a strip gone
      {&a, 0, {13, 14, 15}},                 // none left: nothing more goes
  };
  for (const Step& step : steps) {
    set_page_thumbnail_view(page_thumbnails(), step.view, step.rows);
    EXPECT_EQ(cached(), step.left) << step.rows;
  }
  EXPECT_EQ(page_thumbnails_kept(page_thumbnails()), SIZE_MAX);
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(17));
  EXPECT_EQ(cached(), (std::vector<int>{0, 13, 14, 15}));
}

// The working host on a real file: the worker's thumbnails are the host's PNG thumbnails
// decoded, pixel for pixel, though no PNG is made on the way.
TEST_F(ThumbnailWorkerTest, RealPagesLookAsTheirPngDecoded) {
  VELO_REQUIRE_CORPUS();
  const std::string path = testcorpus::corpus_path("pdfjs/tracemonkey_annotation_on_page_8.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  VeloDocumentHost real;
  std::string error;
  ASSERT_TRUE(real.open_file(path, &error)) << error;
  const int pages = std::min(real.page_count(), 10);
  ASSERT_GT(pages, 0);
  const std::uint64_t generation = std::uint64_t(real.model_generation());
  for (int p = 0; p < pages; ++p) queue_page_thumbnail(page_thumbnails(), p, 288, generation, &real);
  ASSERT_TRUE(wait_completed(pages));
  for (int p = 0; p < pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const gfx::ImagePtr shown = queue_page_thumbnail(page_thumbnails(), p, 288, generation, &real);
    const gfx::ImagePtr decoded = decode_png_image(real.page_thumbnail_png(p, 288));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(shown->width(), decoded->width());
    ASSERT_EQ(shown->height(), decoded->height());
    ASSERT_EQ(shown->draw_stride(), decoded->draw_stride());
    EXPECT_EQ(std::memcmp(shown->draw_pixels(), decoded->draw_pixels(),
                          std::size_t(shown->draw_stride()) * std::size_t(shown->draw_height())),
              0);
  }
  page_thumbnails_forget_host(&real);
}

// The working host: a page turned, and the turn undone, draw that page's thumbnail again and no
// other; the turned page's is drawn turned, the others' stay the very images shown before.
TEST_F(ThumbnailWorkerTest, ATurnedPageAloneIsDrawnAgainOnTheWorkingHost) {
  VELO_REQUIRE_CORPUS();
  const std::string path = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  VeloDocumentHost real;
  std::string error;
  ASSERT_TRUE(real.open_file(path, &error)) << error;
  constexpr int kPages = 5;
  ASSERT_GE(real.page_count(), kPages);
  auto ask_all = [&real] {
    const std::uint64_t generation = std::uint64_t(real.model_generation());
    for (int p = 0; p < kPages; ++p) queue_page_thumbnail(page_thumbnails(), p, 192, generation, &real);
  };
  auto images = [&real] {
    std::vector<gfx::ImagePtr> out;
    for (int p = 0; p < kPages; ++p)
      out.push_back(find_page_thumbnail(page_thumbnails(), p, 192, std::uint64_t(real.model_generation()), &real));
    return out;
  };
  ask_all();
  ASSERT_TRUE(wait_completed(kPages));
  const std::vector<gfx::ImagePtr> upright = images();
  for (const gfx::ImagePtr& image : upright) ASSERT_NE(image, nullptr);
  ASSERT_LT(upright[2]->width(), upright[2]->height());
  ASSERT_TRUE(real.rotate_pages({2}, 90));
  // Before the worker answers, every row still has its image.
  EXPECT_EQ(images(), upright);
  ask_all();
  ASSERT_TRUE(wait_completed(2 * kPages));
  const std::vector<gfx::ImagePtr> turned = images();
  EXPECT_EQ(page_thumbnails()->drawn, kPages + 1);
  EXPECT_EQ(page_thumbnails()->still_good, kPages - 1);
  for (int p = 0; p < kPages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), p, 192, std::uint64_t(real.model_generation()), &real));
    if (p == 2) {
      ASSERT_NE(turned[2], nullptr);
      EXPECT_GT(turned[2]->width(), turned[2]->height());
    } else {
      EXPECT_EQ(turned[std::size_t(p)], upright[std::size_t(p)]);
    }
  }
  real.undo();
  ask_all();
  ASSERT_TRUE(wait_completed(3 * kPages));
  EXPECT_EQ(page_thumbnails()->drawn, kPages + 2);
  const std::vector<gfx::ImagePtr> back = images();
  ASSERT_NE(back[2], nullptr);
  EXPECT_LT(back[2]->width(), back[2]->height());
  page_thumbnails_forget_host(&real);
}

// A reload while the document is the one the thumbnails were drawn from (a window activated, a
// report arrived) keeps them, and the render in progress too; one after a model change is a reset.
TEST_F(ThumbnailWorkerTest, AReloadKeepsThumbnailsOfAnUnchangedDocument) {
  int refreshed = 0;
  set_page_thumbnails_reset_listener([&refreshed] { ++refreshed; });
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  ASSERT_TRUE(wait_completed(1));
  host->render_ms = 300;
  queue_page_thumbnail(page_thumbnails(), 1, 192, 1);
  while (!host->rendering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  page_thumbnails_reload();
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  ASSERT_TRUE(wait_completed(2));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 1, 192, 1));
  EXPECT_TRUE(wait_told(calls, 2));
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(host->renders.load(), 2);
  host->render_ms = 0;
  host->generation = 2;
  page_thumbnails_reload();
  EXPECT_EQ(refreshed, 2);
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 0, 192, 2));
  // Another window's host with the same generation is a change as well.
  queue_page_thumbnail(page_thumbnails(), 0, 192, 2);
  ASSERT_TRUE(wait_completed(3));
  PagesFakeHost other(4);
  other.generation = 2;
  g_host = &other;
  page_thumbnails_reload();
  EXPECT_EQ(refreshed, 3);
  EXPECT_FALSE(page_thumbnail_cached(page_thumbnails(), 0, 192, 2));
  g_host = host.get();
  set_page_thumbnails_reset_listener(nullptr);
}

namespace {

// Waits until the worker has nothing queued or drawing: every request made is answered. The
// minute only turns a hang into a failure.
bool settled() {
  PageThumbnailWorker* w = page_thumbnails();
  if (!w) return false;
  std::unique_lock lock(w->mutex);
  return w->idle.wait_for(lock, std::chrono::seconds(60),
                          [w] { return w->queue.empty() && w->pending.empty() && !w->busy; });
}

bool same_pixels(const gfx::ImagePtr& a, const gfx::ImagePtr& b) {
  return a && b && a->width() == b->width() && a->height() == b->height() && a->read_rgba() == b->read_rgba();
}

}  // namespace

// After a move, a delete and an insert of pages, and after each is undone, every position shows
// its own page's thumbnail or none, never the one of the page that was there before: at once,
// before the worker answers, and after it. The referee is the page drawn afresh at that position.
TEST_F(ThumbnailWorkerTest, EveryPositionShowsItsOwnPageOrNoneAfterPagesMove) {
  VELO_REQUIRE_CORPUS();
  const std::string path = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  VeloDocumentHost real;
  std::string error;
  ASSERT_TRUE(real.open_file(path, &error)) << error;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  constexpr int kShown = 6, kSize = 192;
  ASSERT_GE(real.page_count(), kShown + 1);
  auto ask_all = [&real] {
    const std::uint64_t generation = std::uint64_t(real.model_generation());
    for (int p = 0; p < kShown; ++p) queue_page_thumbnail(page_thumbnails(), p, kSize, generation, &real);
  };
  auto check = [&real](const std::string& when, bool all_made) {
    SCOPED_TRACE(when);
    for (int p = 0; p < kShown; ++p) {
      SCOPED_TRACE("position " + std::to_string(p + 1));
      const gfx::ImagePtr shown =
          shown_page_thumbnail(page_thumbnails(), p, kSize, std::uint64_t(real.model_generation()), &real).image;
      if (!shown) {
        EXPECT_FALSE(all_made);
        continue;
      }
      EXPECT_TRUE(same_pixels(shown, decode_png_image(real.page_thumbnail_png(p, kSize))));
    }
  };
  struct Step {
    const char* name;
    std::function<bool()> edit;
  };
  const Step steps[] = {
      {"the first page moved after the fourth", [&real] { return real.move_pages({0}, 4); }},
      {"the move undone", [&real] { return real.undo(), true; }},
      {"the second page deleted", [&real] { return real.delete_pages({1}); }},
      {"the delete undone", [&real] { return real.undo(), true; }},
      {"the first page inserted again second",
       [&] {
         const DocumentHost::InsertOutcome inserted = real.insert_pages_from_file(bytes, {1}, 1, "");
         EXPECT_EQ(inserted.pages_inserted, 1) << inserted.message;
         return inserted.ok;
       }},
      {"the insert undone", [&real] { return real.undo(), true; }},
      {"the last two shown pages moved first", [&real] { return real.move_pages({4, 5}, 0); }},
  };
  ask_all();
  ASSERT_TRUE(settled());
  check("open", true);
  for (const Step& step : steps) {
    const std::int64_t before = real.model_generation();
    ASSERT_TRUE(step.edit()) << step.name;
    ASSERT_NE(real.model_generation(), before) << step.name;
    check(std::string(step.name) + ", before the worker answers", false);
    ask_all();
    ASSERT_TRUE(settled());
    check(std::string(step.name) + ", answered", true);
  }
  page_thumbnails_forget_host(&real);
}

// A draw under way while its page moves away from the position drawn is kept as no page's
// thumbnail: the image is of whatever page the position held when drawn.
TEST_F(ThumbnailWorkerTest, ADrawWhosePageMovedAwayMeanwhileIsNotKept) {
  std::atomic<int> calls{0};
  set_page_thumbnail_callback(nullptr, [&calls] { ++calls; });
  {
    std::lock_guard lock(host->held_mutex);
    host->hold = true;
  }
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);
  ASSERT_TRUE(host->wait_held());
  host->set_order({1, 0, 2, 3});  // the first two pages exchanged while the first is drawn
  {
    std::lock_guard lock(host->held_mutex);
    host->let_go = true;
    host->held_cv.notify_all();
  }
  ASSERT_TRUE(wait_completed(1));
  EXPECT_EQ(page_thumbnails()->overtaken, 1);
  EXPECT_EQ(page_thumbnails()->drawn, 0);
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 0, 192, 1), nullptr);  // page 1, now first
  EXPECT_EQ(find_page_thumbnail(page_thumbnails(), 1, 192, 1), nullptr);  // page 0, drawn as it left
  EXPECT_TRUE(wait_told(calls, 1));  // told, so the strips ask again
  {
    std::lock_guard lock(host->held_mutex);
    host->hold = false;
  }
  // Asked again, each page is drawn at its own position.
  queue_page_thumbnail(page_thumbnails(), 0, 192, 1);
  queue_page_thumbnail(page_thumbnails(), 1, 192, 1);
  ASSERT_TRUE(wait_completed(3));
  EXPECT_EQ(page_thumbnails()->drawn, 2);
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 0, 192, 1));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 1, 192, 1));
  EXPECT_EQ(page_thumbnail_key(host.get(), 0, 192), page_thumbnail_key(1, 192));
}
