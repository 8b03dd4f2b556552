// A document host for the navigation palettes' tests: pages of given sizes and rotations, a
// generation the test moves, page moves and duplicates it records (and may refuse), and PNG
// thumbnails rendered on any thread, optionally slowly, with a count of renders.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/null_document_host.h"
#include "foundation/image_codec.h"

namespace navtest {

class PagesFakeHost : public veloui::NullDocumentHost {
 public:
  bool open = true;
  std::vector<PageSize> pages;
  std::int64_t generation = 1;
  bool refuse = false;
  std::vector<std::pair<std::vector<int>, int>> moves;
  std::vector<std::vector<int>> duplicates;
  std::atomic<int> renders{0};
  std::atomic<int> render_ms{0};
  std::atomic<bool> rendering{false};
  std::atomic<bool> cut_short{false};  // ends a render in progress at once
  bool broken_png = false;
  // A render held as one waiting for another thread's page raster: it ends only when the test
  // lets it go or the worker gives up and wakes it (wake_thumbnail_waits).
  bool hold = false;                  // under held_mutex
  bool held = false;                  // a render waits, under held_mutex
  bool let_go = false;                // under held_mutex
  int wakes = 0;                      // under held_mutex
  std::atomic<int> renders_given_up{0};
  std::mutex held_mutex;
  std::condition_variable held_cv;
  // Each page's show stamp, which a test draws afresh for a page it "edits"; none: 0 (unknown).
  std::vector<std::uint64_t> stamps;

  explicit PagesFakeHost(int count = 5) {
    for (int i = 0; i < count; ++i) pages.push_back(PageSize{612, 792, 0, true});
  }
  bool has_document() override { return open; }
  std::int64_t model_generation() override { return generation; }
  int page_count() override { return open ? int(pages.size()) : 0; }
  PageSize page_layout(int page) override {
    return page >= 0 && page < int(pages.size()) ? pages[std::size_t(page)] : PageSize{};
  }
  bool move_pages(const std::vector<int>& p, int to) override {
    moves.emplace_back(p, to);
    return !refuse;
  }
  bool duplicate_pages(const std::vector<int>& p) override {
    duplicates.push_back(p);
    return !refuse;
  }
  std::uint64_t page_show_stamp(int page) override {
    std::lock_guard lock(stamps_mutex);
    return page >= 0 && std::size_t(page) < stamps.size() ? stamps[std::size_t(page)] : 0;
  }
  void set_stamp(int page, std::uint64_t stamp) {
    std::lock_guard lock(stamps_mutex);
    if (std::size_t(page) >= stamps.size()) stamps.resize(std::size_t(page) + 1, 0);
    stamps[std::size_t(page)] = stamp;
  }
  std::mutex stamps_mutex;
  // Each position's page identity, which a test reorders as a move would; none: the position.
  std::vector<std::int64_t> order;  // under stamps_mutex
  std::int64_t page_identity(int position) override {
    std::lock_guard lock(stamps_mutex);
    if (position < 0) return -1;
    return std::size_t(position) < order.size() ? order[std::size_t(position)] : position;
  }
  PageShown page_shown(int position) override {
    const std::uint64_t stamp = page_show_stamp(position);
    return PageShown{page_identity(position), stamp, 0, -1};
  }
  void set_order(std::vector<std::int64_t> identities) {
    std::lock_guard lock(stamps_mutex);
    order = std::move(identities);
  }
  gfx::ImagePtr page_thumbnail_image(int page, int size, const std::atomic<bool>* give_up = nullptr) override {
    {
      std::unique_lock lock(held_mutex);
      if (hold) {
        held = true;
        held_cv.notify_all();
        held_cv.wait(lock, [&] { return let_go || (give_up && give_up->load()); });
        held = false;
        held_cv.notify_all();
      }
    }
    // Reads the host's own state after the wait: a host freed meanwhile shows under ASan.
    if (give_up && give_up->load() && open) {
      ++renders_given_up;
      return nullptr;
    }
    return NullDocumentHost::page_thumbnail_image(page, size, give_up);
  }
  void wake_thumbnail_waits() override {
    std::lock_guard lock(held_mutex);
    ++wakes;
    held_cv.notify_all();
  }
  // Waits until a render is held (the minute only turns a hang into a failure).
  bool wait_held() {
    std::unique_lock lock(held_mutex);
    return held_cv.wait_for(lock, std::chrono::seconds(60), [&] { return held; });
  }
  std::string page_thumbnail_png(int page, int size) override {
    rendering = true;
    ++renders;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(render_ms.load());
    while (std::chrono::steady_clock::now() < until && !cut_short) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Reads the host's own state after the wait: a host freed meanwhile shows under ASan.
    const bool ok = open && page >= 0 && page < int(pages.size());
    rendering = false;
    if (!ok) return {};
    if (broken_png) return "not a png";
    const int w = std::max(1, size / 4), h = std::max(1, size / 3);
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 0xFF);
    std::string png;
    encode_bgra_image(px.data(), w, h, true, &png);
    return png;
  }
};

}  // namespace navtest
