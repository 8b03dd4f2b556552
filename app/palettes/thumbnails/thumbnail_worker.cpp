// The page-thumbnail worker.
#include "app/palettes/thumbnails/thumbnail_worker.h"

#include <cstdint>

#include "host/document_host.h"
#include "foundation/threads.h"

namespace veloui {

namespace {

std::function<void()>& reset_listener() {
  static std::function<void()> listener;
  return listener;
}

// Caller holds the mutex.
void discard_locked(PageThumbnailWorker& w) {
  ++w.epoch;
  w.cache.clear();
  w.cache_bytes = 0;
  w.queue.clear();
  w.pending.clear();
}

// Caller holds the mutex. After an edit: what was asked for before it goes, and a draw in
// progress is not kept; the thumbnails stay, to be checked as they are asked for again.
void age_locked(PageThumbnailWorker& w) {
  ++w.epoch;
  w.queue.clear();
  w.pending.clear();
}

std::size_t pixel_bytes(const gfx::ImagePtr& image) {
  return image ? std::size_t(image->width()) * std::size_t(image->height()) * 4 : 0;
}

// Caller holds the mutex.
std::size_t kept_locked(const PageThumbnailWorker& w) {
  std::size_t rows = 0;
  for (const auto& [view, count] : w.views) rows += count;
  return rows == 0 ? SIZE_MAX : rows;
}

// Caller holds the mutex. Past the bytes or the count, the least recently used go, never `keep`.
void trim_locked(PageThumbnailWorker& w, const std::string* keep) {
  const std::size_t kept = kept_locked(w);
  while ((w.cache_bytes > w.cache_limit || w.cache.size() > kept) && w.cache.size() > (keep ? 1u : 0u)) {
    auto oldest = w.cache.end();
    for (auto it = w.cache.begin(); it != w.cache.end(); ++it)
      if ((!keep || it->first != *keep) && (oldest == w.cache.end() || it->second.used < oldest->second.used))
        oldest = it;
    w.cache_bytes -= pixel_bytes(oldest->second.image);
    w.cache.erase(oldest);
  }
}

// Caller holds the mutex.
void store_locked(PageThumbnailWorker& w, const PageThumbnailRequest& request, gfx::ImagePtr image, std::uint64_t stamp,
                  int rotation) {
  const std::string& key = request.key;
  const std::uint64_t generation = request.generation;
  PageThumbnailEntry& entry = w.cache[key];
  w.cache_bytes -= pixel_bytes(entry.image);
  w.cache_bytes += pixel_bytes(image);
  entry.image = std::move(image);
  entry.used = ++w.uses;
  entry.stamp = stamp;
  entry.generation = generation;
  entry.rotation = rotation;
  entry.page = request.page;
  entry.identity = request.identity;
  entry.pixel_size = request.pixel_size;
  trim_locked(w, &key);
}

// Caller holds the mutex. The cache's entry under `key` when it is of this host and generation.
const PageThumbnailEntry* current_locked(const PageThumbnailWorker& w, const std::string& key,
                                         std::uint64_t generation, const DocumentHost* host) {
  if (generation != w.generation || host != w.host) return nullptr;
  auto it = w.cache.find(key);
  return it != w.cache.end() && it->second.generation == generation ? &it->second : nullptr;
}

// Caller holds the mutex. The render in progress (on `only`, when given) ends at its next step.
// The host is alive: whoever frees it waits for busy_host to change first, under this mutex.
void give_up_locked(PageThumbnailWorker& w, const DocumentHost* only = nullptr) {
  if (!w.busy || !w.busy_host || (only && w.busy_host != only)) return;
  w.give_up.store(true, std::memory_order_release);
  w.busy_host->wake_thumbnail_waits();
}

// Caller holds the mutex. Without a deadline: once the render gave up this is one drawing step,
// and the caller may free what it reads next.
void wait_idle_locked(PageThumbnailWorker& w, std::unique_lock<std::mutex>& lock) {
  give_up_locked(w);
  w.idle.wait(lock, [&w] { return !w.busy; });
}

}  // namespace

PageThumbnailWorker*& page_thumbnails() {
  static PageThumbnailWorker* handle = nullptr;
  return handle;
}

PageThumbnailWorker& page_thumbnail_worker_state() {
  PageThumbnailWorker*& h = page_thumbnails();
  // Never destroyed: the thread may still be finishing a render while statics go.
  if (!h) h = new PageThumbnailWorker();
  return *h;
}

std::string page_thumbnail_key(std::int64_t identity, int pixel_size) {
  return std::to_string(identity) + "|" + std::to_string(pixel_size);
}

std::string page_thumbnail_key(DocumentHost* host, int page, int pixel_size) {
  if (!host) host = document_host();
  const std::int64_t identity = host ? host->page_identity(page) : -1;
  return identity < 0 ? std::string() : page_thumbnail_key(identity, pixel_size);
}

gfx::ImagePtr queue_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                                   DocumentHost* host) {
  PageThumbnailWorker& w = handle ? *handle : page_thumbnail_worker_state();
  if (!host) host = document_host();
  const std::int64_t identity = host->page_identity(page);
  {
    std::unique_lock lock(w.mutex);
    if (host != w.host) {
      w.generation = generation;
      w.host = host;
      discard_locked(w);
    } else if (generation != w.generation) {
      w.generation = generation;
      age_locked(w);
    }
    if (identity < 0) return nullptr;  // no page there: nothing to draw
    const std::string key = page_thumbnail_key(identity, pixel_size);
    std::uint64_t stamp = 0;
    if (auto it = w.cache.find(key); it != w.cache.end()) {
      it->second.used = ++w.uses;
      if (it->second.generation == generation) return it->second.image;
      stamp = it->second.stamp;
    }
    if (w.pending.count(key)) return nullptr;
    w.pending.insert(key);
    w.queue.push_back(PageThumbnailRequest{page, identity, pixel_size, w.epoch, host, key, generation, stamp});
    if (!w.thread.joinable() && !w.stop) w.thread = std::thread([&w] {
      velo::name_this_thread("velo-thumbs");
      page_thumbnail_worker(w);
    });
  }
  w.work.notify_one();
  return nullptr;
}

bool page_thumbnail_cached(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                           DocumentHost* host) {
  if (!handle) return false;
  if (!host) host = document_host();
  const std::string key = page_thumbnail_key(host, page, pixel_size);
  std::lock_guard lock(handle->mutex);
  const PageThumbnailEntry* entry = current_locked(*handle, key, generation, host);
  return entry && entry->image != nullptr;
}

bool page_thumbnail_made(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                         DocumentHost* host) {
  if (!handle) return false;
  if (!host) host = document_host();
  const std::string key = page_thumbnail_key(host, page, pixel_size);
  std::lock_guard lock(handle->mutex);
  return current_locked(*handle, key, generation, host) != nullptr;
}

gfx::ImagePtr find_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t /*generation*/,
                                  DocumentHost* host) {
  if (!handle) return nullptr;
  if (!host) host = document_host();
  const std::string key = page_thumbnail_key(host, page, pixel_size);
  std::lock_guard lock(handle->mutex);
  // Of an older generation too: the page as last drawn stays shown until it is checked or drawn
  // again, not a blank.
  if (host != handle->host || key.empty()) return nullptr;
  auto it = handle->cache.find(key);
  if (it == handle->cache.end()) return nullptr;
  it->second.used = ++handle->uses;
  return it->second.image;
}

ShownPageThumbnail shown_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size,
                                        std::uint64_t generation, DocumentHost* host) {
  if (!handle) return {};
  if (!host) host = document_host();
  const std::int64_t identity = host->page_identity(page);
  if (identity < 0) return {};
  const std::string key = page_thumbnail_key(identity, pixel_size);
  const std::string prefix = std::to_string(identity) + "|";
  std::lock_guard lock(handle->mutex);
  if (host != handle->host) return {};
  auto found = handle->cache.find(key);
  const bool exact = found != handle->cache.end() && found->second.image;
  if (!exact) {
    // The same page at another size, the most lately shown.
    found = handle->cache.end();
    for (auto it = handle->cache.lower_bound(prefix);
         it != handle->cache.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
      if (it->second.image && (found == handle->cache.end() || it->second.used > found->second.used)) found = it;
  }
  if (found == handle->cache.end()) return {};
  found->second.used = ++handle->uses;
  return ShownPageThumbnail{found->second.image, found->second.rotation,
                            exact && generation == handle->generation && found->second.generation == generation};
}

int page_thumbnail_turn(int drawn, int now) {
  if (drawn < 0 || now < 0) return 0;
  return ((now - drawn) % 360 + 360) % 360 / 90 * 90;
}

void set_page_thumbnail_view(PageThumbnailWorker* handle, const void* view, std::size_t rows) {
  PageThumbnailWorker& w = handle ? *handle : page_thumbnail_worker_state();
  std::lock_guard lock(w.mutex);
  if (rows == 0) w.views.erase(view);
  else w.views[view] = rows;
  trim_locked(w, nullptr);
}

std::size_t page_thumbnails_kept(PageThumbnailWorker* handle) {
  PageThumbnailWorker& w = handle ? *handle : page_thumbnail_worker_state();
  std::lock_guard lock(w.mutex);
  return kept_locked(w);
}

void set_page_thumbnail_callback(PageThumbnailWorker* handle, std::function<void()> callback) {
  PageThumbnailWorker& w = handle ? *handle : page_thumbnail_worker_state();
  std::lock_guard lock(w.mutex);
  w.callback = std::move(callback);
}

int page_thumbnails_completed(PageThumbnailWorker* handle) {
  if (!handle) return 0;
  std::lock_guard lock(handle->mutex);
  return handle->completed;
}

std::vector<ReadyPageThumbnail> ready_page_thumbnails(PageThumbnailWorker* handle, std::uint64_t generation,
                                                      DocumentHost* host) {
  std::vector<ReadyPageThumbnail> ready;
  if (!handle) return ready;
  if (!host) host = document_host();
  std::lock_guard lock(handle->mutex);
  if (generation != handle->generation || host != handle->host) return ready;
  for (const auto& [key, entry] : handle->cache)
    if (entry.image && entry.generation == generation && entry.page >= 0)
      ready.push_back(ReadyPageThumbnail{entry.page, entry.identity, entry.pixel_size});
  return ready;
}

void page_thumbnails_quiesce() {
  PageThumbnailWorker* w = page_thumbnails();
  if (!w) return;
  std::unique_lock lock(w->mutex);
  w->queue.clear();
  w->pending.clear();
  wait_idle_locked(*w, lock);
}

void page_thumbnails_reset() {
  DocumentHost* host = document_host();
  const std::uint64_t generation = std::uint64_t(host->model_generation());
  PageThumbnailWorker& w = page_thumbnail_worker_state();
  {
    std::unique_lock lock(w.mutex);
    discard_locked(w);
    w.generation = generation;
    w.host = host;
    wait_idle_locked(w, lock);
  }
  if (reset_listener()) reset_listener()();
}

void page_thumbnails_reload() {
  DocumentHost* host = document_host();
  const std::uint64_t generation = std::uint64_t(host->model_generation());
  bool same_host = false;
  if (PageThumbnailWorker* w = page_thumbnails()) {
    std::lock_guard lock(w->mutex);
    same_host = w->host == host;
    if (same_host && w->generation != generation) {
      w->generation = generation;
      age_locked(*w);
    }
  }
  if (!same_host) {
    page_thumbnails_reset();
    return;
  }
  if (reset_listener()) reset_listener()();
}

void page_thumbnails_forget_host(DocumentHost* host) {
  PageThumbnailWorker* w = page_thumbnails();
  if (!w || !host) return;
  std::unique_lock lock(w->mutex);
  for (auto it = w->queue.begin(); it != w->queue.end();)
    if (it->host == host) {
      w->pending.erase(it->key);
      it = w->queue.erase(it);
    } else {
      ++it;
    }
  if (w->host == host) {
    discard_locked(*w);
    w->host = nullptr;
  }
  give_up_locked(*w, host);
  w->idle.wait(lock, [w, host] { return w->busy_host != host; });
}

void stop_page_thumbnail_worker(PageThumbnailWorker* handle) {
  if (!handle) return;
  {
    std::lock_guard lock(handle->mutex);
    if (handle->stop) return;
    handle->stop = true;
    handle->queue.clear();
    handle->pending.clear();
    give_up_locked(*handle);  // the join below waits for one drawing step, not a whole render
  }
  handle->work.notify_all();
  if (handle->thread.joinable()) handle->thread.join();
}

void page_thumbnails_shutdown() {
  PageThumbnailWorker* w = page_thumbnails();
  if (!w) return;
  set_page_thumbnail_callback(w, nullptr);
  stop_page_thumbnail_worker(w);
}

void page_thumbnails_restart() {
  PageThumbnailWorker*& w = page_thumbnails();
  if (!w) return;
  {
    std::lock_guard lock(w->mutex);
    if (!w->stop) return;
  }
  w = nullptr;  // its thread was joined; a caller may still hold the pointer, so it stays
}

void page_thumbnail_worker(PageThumbnailWorker& w) {
  std::unique_lock lock(w.mutex);
  for (;;) {
    w.work.wait(lock, [&w] { return w.stop || !w.queue.empty(); });
    if (w.stop) {
      w.busy = false;
      w.busy_host = nullptr;
      lock.unlock();
      w.idle.notify_all();
      return;
    }
    const PageThumbnailRequest request = w.queue.front();
    w.queue.pop_front();
    w.busy = true;
    w.busy_host = request.host;
    w.give_up.store(false, std::memory_order_relaxed);
    lock.unlock();
    gfx::ImagePtr image;
    std::uint64_t stamp = 0;
    DocumentHost::PageShown shown;
    bool still_good = false, moved = false;
    try {
      // Read before the draw: an edit meanwhile gives the page a newer stamp than the drawing's.
      if (request.host) shown = request.host->page_shown(request.page);
      stamp = shown.stamp;
      // Another page there now (a move, a delete): its image would be kept as this page's.
      moved = shown.identity != request.identity;
      still_good = !moved && stamp != 0 && stamp == request.stamp;
      // The host's pixels as they are: a PNG would only be encoded here to be decoded again.
      if (!still_good && !moved && request.host) {
        image = request.host->page_thumbnail_image(request.page, request.pixel_size, &w.give_up);
        // The draw reads the position afresh: an edit since the look above may have put another
        // page there, or turned this one.
        moved = image && request.host->page_shown(request.page) != shown;
      }
    } catch (...) {
      image = nullptr;  // a render that throws leaves the placeholder
      still_good = moved = false;
    }
    lock.lock();
    ++w.completed;
    if (still_good) ++w.still_good;
    else if (moved) ++w.overtaken;
    else ++w.drawn;
    w.pending.erase(request.key);
    // A render that was asked to give up is no thumbnail, even one that ended before it looked.
    const bool gave_up = w.give_up.load(std::memory_order_relaxed);
    if (gave_up) ++w.given_up;
    bool stored = !gave_up && !moved && request.epoch == w.epoch && request.host == w.host;
    if (stored && still_good) {
      // The page shows what it did when its thumbnail was drawn: the thumbnail is of this state too.
      auto it = w.cache.find(request.key);
      stored = it != w.cache.end() && it->second.stamp == stamp;
      if (stored) {
        it->second.generation = request.generation;
        it->second.page = request.page;
      }
    } else if (stored) {
      store_locked(w, request, image, stamp, shown.rotation);
    }
    w.busy = false;
    w.busy_host = nullptr;
    // Given up or overtaken on the window's host: the strips ask again for what they still show.
    std::function<void()> callback = stored || ((gave_up || moved) && request.host == w.host) ? w.callback : nullptr;
    lock.unlock();
    w.idle.notify_all();
    if (callback) callback();
    lock.lock();
  }
}

void set_page_thumbnails_reset_listener(std::function<void()> listener) { reset_listener() = std::move(listener); }

}  // namespace veloui
