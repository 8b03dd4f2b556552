// The page-thumbnail worker: one background thread for the whole process that renders page
// thumbnails for the Pages palette's strip and the pages sidebar's strip (and the pages pane,
// which reuses it). A strip asks for a thumbnail every time it draws a row; a cached one comes
// back at once, otherwise a request is queued and the row shows a placeholder until the worker
// has rendered the page and called the completion callback. The cache is bounded: past its limit
// the least recently shown thumbnails go, and are drawn again when next asked for.
//
// Each request carries the document host it was made for. A window that drops its host first
// calls page_thumbnails_forget_host, which removes that host's requests and ends a render on it
// and waits for that, so the worker never touches a host that is gone; a result is stored only when its
// host and epoch are still the current ones (two windows' documents may share generation
// numbers).
//
// An edit keeps the thumbnails: each carries the host's page_show_stamp it was drawn under and
// the generation it was last known good at. One of an older generation is still shown, and asked
// for again: the worker compares the page's stamp now with its own and, when they match, only
// marks it good, drawing again just the pages the edit changed (whose old image stays shown until
// the new one lands).
//
// A thumbnail is of a page, not of a position: keys are "page identity|pixel size" (the host's
// page_identity), so after a move every thumbnail goes with its page at once, and a deleted
// page's is never shown at another position. The worker draws by position and checks the page
// there is the one asked for, the same after the draw as before it (page_shown), or keeps
// nothing. A row whose page has an image of another size only (a turn changes the shape, and so
// the size asked for) shows that one until its own lands, and a page turned since its image was
// drawn shows the image turned by the difference (shown_page_thumbnail, page_thumbnail_turn):
// always its own page, in its present shape.
//
// All operations but the thread body and the completion callback run on the user-interface
// thread; every member is guarded by the mutex, and the host call runs without it. The host hands over pixels (page_thumbnail_image), not PNG bytes: nothing is
// encoded only to be decoded again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/image.h"

namespace veloui {

class DocumentHost;

struct PageThumbnailRequest {
  std::int32_t page = 0;  // the position drawn
  std::int64_t identity = -1;  // the page expected there (DocumentHost::page_identity)
  std::int32_t pixel_size = 0;
  std::int64_t epoch = 0;
  DocumentHost* host = nullptr;  // the host the request was made for
  std::string key;
  std::uint64_t generation = 0;  // the model's, when asked
  // For a thumbnail kept from an older generation: the stamp it was drawn under, which spares
  // the draw when the page still has it (0: drawn in any case).
  std::uint64_t stamp = 0;
};

struct PageThumbnailEntry {
  gfx::ImagePtr image;     // empty: the render gave nothing
  std::uint64_t used = 0;  // the worker's count of uses when it was last looked up or stored
  std::uint64_t stamp = 0;       // the page's show stamp read before it was drawn (0: none known)
  std::uint64_t generation = 0;  // the model generation it is known to show
  int rotation = -1;             // the page's turn in degrees when drawn (-1: not known)
  // The position and the key's parts as of `generation`: a count of what is ready reads the
  // cache, which is bounded, rather than asking about every page.
  std::int32_t page = -1;
  std::int64_t identity = -1;
  std::int32_t pixel_size = 0;
};

// What the thumbnails of one document may hold before the least recently shown go: scrolling a
// long document's strip would otherwise keep every page it passed.
inline constexpr std::size_t kThumbnailCacheBytes = std::size_t{96} << 20;
// Below that, while strips show thumbnails, the cache holds what each strip draws and this many
// screens of its rows either side, so that scrolling back a little finds them made, and a long
// document scrolled through does not fill the ceiling.
inline constexpr std::size_t kThumbnailScreensAround = 2;

struct PageThumbnailWorker {
  std::mutex mutex;
  std::condition_variable work;  // a request was queued (one waiter); stop (all)
  std::condition_variable idle;  // a render finished; the thread ended
  std::map<std::string, PageThumbnailEntry> cache;
  std::uint64_t uses = 0;
  std::size_t cache_bytes = 0;  // of the cached images' pixels
  std::size_t cache_limit = kThumbnailCacheBytes;  // the ceiling
  std::map<const void*, std::size_t> views;        // the rows each strip draws at once
  std::deque<PageThumbnailRequest> queue;
  std::set<std::string> pending;
  std::uint64_t generation = 0;
  std::int64_t epoch = 0;
  DocumentHost* host = nullptr;  // the host the cache belongs to
  bool stop = false;
  bool busy = false;
  DocumentHost* busy_host = nullptr;  // the host of the render in progress
  // Set by a quiesce to end the render in progress at its next step; cleared as the next begins.
  std::atomic<bool> give_up{false};
  std::int32_t given_up = 0;  // renders a quiesce ended, their results dropped
  std::int32_t completed = 0;  // requests over: drawn, or found still good
  std::int32_t drawn = 0;      // of them, the host's draws
  std::int32_t still_good = 0;  // of them, kept from an older generation, the page's stamp unchanged
  std::int32_t overtaken = 0;   // of them, dropped: another page at the position, or an edit during the draw
  std::thread thread;
  std::function<void()> callback;  // runs on the worker thread after a thumbnail was stored
};

// The process-wide handle: null until page_thumbnail_worker_state first creates the state.
PageThumbnailWorker*& page_thumbnails();
// The state, created on first use and kept until the process ends.
PageThumbnailWorker& page_thumbnail_worker_state();

// `identity` is the page's (DocumentHost::page_identity), not its position.
std::string page_thumbnail_key(std::int64_t identity, int pixel_size);
// The key of the page now at `page` on `host` (null: the current window's); empty for no page.
std::string page_thumbnail_key(DocumentHost* host, int page, int pixel_size);

// The cached image (possibly empty: the render gave nothing), or empty after queueing a request
// (also for one of an older generation, which find_page_thumbnail still gives).
// `generation` is the host's model generation read just before the call; host null means the
// current window's host.
gfx::ImagePtr queue_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                                   DocumentHost* host = nullptr);
// Both for the host (null: the current window's) and generation of the cache only: two windows'
// documents may share generation numbers.
bool page_thumbnail_cached(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                           DocumentHost* host = nullptr);
// Whether the render asked for is over: the cache holds the key, its image possibly empty (a page
// the host cannot render is over too, and never becomes cached).
bool page_thumbnail_made(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                         DocumentHost* host = nullptr);
// The cached image when the host (null: the current window's) is the cache's, else empty; of an
// older generation than `generation` too (the page as last drawn, while it is checked or drawn
// again); queues nothing.
gfx::ImagePtr find_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size, std::uint64_t generation,
                                  DocumentHost* host = nullptr);
struct ShownPageThumbnail {
  gfx::ImagePtr image;   // the page's own, or null
  int rotation = -1;     // the page's turn when it was drawn (-1: not known)
  bool current = false;  // of this size and generation: the page has not turned since
};
// What a row of the page at `page` shows now: its thumbnail at this size, or else one of the same
// page at another size (a turn changes the shape); of an older generation too, as
// find_page_thumbnail; never another page's. Queues nothing.
ShownPageThumbnail shown_page_thumbnail(PageThumbnailWorker* handle, int page, int pixel_size,
                                        std::uint64_t generation, DocumentHost* host = nullptr);
// The clockwise turn in degrees (0, 90, 180 or 270) from an image of a page drawn at `drawn`
// degrees to the page at `now`; 0 unless both are known.
int page_thumbnail_turn(int drawn, int now);
// A strip (`view`) tells how many of its thumbnails are worth keeping: those it draws and
// kThumbnailScreensAround screens either side; 0 when it draws none or goes. The least recently
// shown thumbnails past what the cache may keep go at once.
void set_page_thumbnail_view(PageThumbnailWorker* handle, const void* view, std::size_t rows);
// How many thumbnails the cache may keep now (within `cache_limit` bytes): what the strips told,
// summed; no count while no strip draws any.
std::size_t page_thumbnails_kept(PageThumbnailWorker* handle);
void set_page_thumbnail_callback(PageThumbnailWorker* handle, std::function<void()> callback);
int page_thumbnails_completed(PageThumbnailWorker* handle);
// The thumbnails with an image of the host (null: the current window's) at `generation`, as
// page_thumbnail_cached finds them, each with the position it was asked for at: at most what
// the cache holds, whatever the page count.
struct ReadyPageThumbnail {
  std::int32_t page = 0;
  std::int64_t identity = -1;
  std::int32_t pixel_size = 0;
};
std::vector<ReadyPageThumbnail> ready_page_thumbnails(PageThumbnailWorker* handle, std::uint64_t generation,
                                                      DocumentHost* host = nullptr);

// Drops waiting requests and ends the render in progress, then waits for the worker to be idle:
// the render gives up at its next step (a wait of its for a page raster is woken), its result
// dropped, so the wait is one drawing step long, never another thread's work. Once it returns no
// render reads the host's document, which may then be replaced or closed.
void page_thumbnails_quiesce();
// Discards everything for the current generation, then refreshes both strips and the pane.
void page_thumbnails_reset();
// The palettes' reload: a reset when the window's host is not the cache's. After an edit (the
// generation moved) the thumbnails stay, to be checked against the pages' stamps as they are
// asked for, and the strips and the pane refresh. Otherwise the document is the one the thumbnails were drawn from (the reload came from
// a window activated or a background report arriving): what is cached or being drawn stays and
// only the strips and the pane refresh, without waiting for the worker.
void page_thumbnails_reload();
// Before a window drops its host: that host's requests go, a render on it is ended as a quiesce
// ends it and waited for (without a deadline: the host must outlive it), and a cache made from it
// is discarded.
void page_thumbnails_forget_host(DocumentHost* host);
void stop_page_thumbnail_worker(PageThumbnailWorker* handle);
// Clears the completion callback, then stops the worker.
void page_thumbnails_shutdown();
// After a shut-down, the next request starts a fresh worker (for a process that goes on, such
// as a test's); nothing otherwise. The stopped one is kept, as every worker is.
void page_thumbnails_restart();

// The thread body.
void page_thumbnail_worker(PageThumbnailWorker& state);

// What page_thumbnails_reset refreshes after discarding the cache (the strips, the pane).
void set_page_thumbnails_reset_listener(std::function<void()> listener);

}  // namespace veloui
