// Pictures the scene links to but does not hold (page rasters and single content objects), drawn
// from the PDF on demand and cached per power-of-two zoom step (an object's at the scale asked,
// one per step); and the write-back attachment.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <unistd.h>

#include "document/document.h"
#include "document/limits.h"
#include "foundation/threads.h"
#include "pdf/interp/interp.h"
#include "pdf/model/page_dict_aside.h"
#include "platform/gfx/surface.h"
#include "projection/layout.h"
#include "projection/page_surface.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"
#include "scene/render/images.h"

namespace velo {
namespace {

// One thread, for the life of the process, that frees what the scenes let go of. It holds no
// document and takes no lock but its own, so nothing waits for it but a test that drains it.
class NodeFreer {
 public:
  void take(std::shared_ptr<const void> nodes) {
    if (!nodes) return;
    std::unique_lock hold(lock_);
    // In a child forked from the process that has the thread, no thread is there to free it.
    if (started_ && ::getpid() != started_in_) {
      hold.unlock();
      nodes.reset();
      return;
    }
    waiting_.push_back(std::move(nodes));
    if (!started_) {
      started_ = true;
      started_in_ = ::getpid();
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_all();
  }

  void drain() {
    std::unique_lock hold(lock_);
    idle_.wait(hold, [this] { return waiting_.empty() && !freeing_; });
  }

 private:
  void run() {
    name_this_thread("velo-letgo");
    std::unique_lock hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return !waiting_.empty(); });
      std::shared_ptr<const void> nodes = std::move(waiting_.front());
      waiting_.pop_front();
      freeing_ = true;
      hold.unlock();
      nodes.reset();
      hold.lock();
      freeing_ = false;
      idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<std::shared_ptr<const void>> waiting_;
  pid_t started_in_ = 0;  // the process the thread runs in
  bool started_ = false;
  bool freeing_ = false;
};

// Never destroyed: its thread may still free while the process's statics go.
NodeFreer& node_freer() {
  static NodeFreer* const freer = new NodeFreer();
  return *freer;
}

std::size_t newest_page_images_budget(std::size_t budget) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  const std::size_t times =
      budget > kMost / limits::kNewestBudgetTimes ? kMost : budget * limits::kNewestBudgetTimes;
  return std::max(times, limits::kNewestBudgetFloor);
}

std::atomic<std::size_t>& page_image_bytes_allowed() {
  static std::atomic<std::size_t> bytes{limits::kDefaultPageImageBytes};
  return bytes;
}

std::size_t image_bytes(const gfx::ImagePtr& image) {
  return image ? std::size_t(std::max(0, image->width())) * std::size_t(std::max(0, image->height())) * 4 : 0;
}
constexpr double kMaxRasterSide = 4096;

// The zoom step of a requested scale and the scale its images are rendered at.
struct StepScale {
  int step = 0;
  double render = 1;
};

StepScale step_scale(double scale) {
  if (!(scale > 0)) scale = 1;
  scale = std::min(std::max(scale, 0.25), 8.0);
  StepScale s;
  s.step = zoom_step(scale);
  s.render = std::min(std::max(std::ldexp(1.0, s.step), 0.25), 8.0);
  return s;
}

std::mutex& object_raster_hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& object_raster_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& page_draw_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& page_parse_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& let_go_hook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& page_read_hook() {
  static std::function<void()> hook;
  return hook;
}


}  // namespace

int zoom_step(double scale) { return svgscene::zoom_step(scale); }

bool Document::readPageLettingGo(const std::shared_ptr<DocumentLink>& link, pdfm::Doc* doc, int page,
                                 std::unique_lock<std::mutex>& lock, const std::function<bool()>& between) {
  pdfm::PageDictionaryText text;
  if (!pdfm::page_dictionary_text(*doc, page, &text)) return true;
  const std::uint64_t serial = doc->serial, edits = doc->edit_generation();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> held(object_raster_hook_mutex());
    hook = page_read_hook();
  }
  lock.unlock();
  bool scanned = false;
  try {
    if (hook) hook();
    scanned = pdfm::scan_page_dictionary(&text);
  } catch (...) {
    DocumentMutex::retake(lock);
    throw;
  }
  DocumentMutex::retake(lock);
  if (link->doc != doc || doc->serial != serial || doc->edit_generation() != edits) return false;
  if (!scanned) {
    // QPDF reads it otherwise than the scan would: left to QPDF, and not scanned again.
    doc->page(page).dictionary_read = true;
    return true;
  }
  return pdfm::install_page_dictionary(*doc, text, between);
}

bool Document::readEveryPageLettingGo(std::unique_lock<std::mutex>& lock, const std::function<bool()>& between) {
  if (!pdfDoc) return false;
  pdfm::Doc* doc = pdfDoc.get();
  const std::vector<std::int32_t> order = doc->model.page_order;
  for (const std::int32_t record : order)
    if (link->doc != doc || !readPageLettingGo(link, doc, record, lock, between)) return false;
  return true;
}

bool Document::parsePageLettingGo(const std::shared_ptr<DocumentLink>& link, pdfm::Doc* doc, int page,
                                  std::unique_lock<std::mutex>& lock, DocumentMutex* mutex) {
  if (page < 0 || std::size_t(page) >= doc->model.pages.size() || doc->page(page).parsed) return true;
  if (mutex) {
    bool overtaken = false;
    if (!readPageLettingGo(link, doc, page, lock, steppingAsidePoint(link, *mutex, lock, overtaken))) return false;
  } else if (!readPageLettingGo(link, doc, page, lock, nullptr)) {
    return false;
  }
  const std::uint64_t serial = doc->serial, edits = doc->edit_generation();
  pdfm::PageText text;
  bool overtaken = false;
  if (!doc->page_text(page, &text, nullptr, lettingGoPoint(link, lock, overtaken))) return !overtaken;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> held(object_raster_hook_mutex());
    hook = page_parse_hook();
  }
  lock.unlock();
  pdfc::ContentList content;
  try {
    if (hook) hook();
    content = pdfm::parse_page_text(std::move(text));
  } catch (...) {
    DocumentMutex::retake(lock);
    throw;
  }
  DocumentMutex::retake(lock);
  if (link->doc != doc || doc->serial != serial || doc->edit_generation() != edits) return false;
  if (!doc->page(page).parsed) doc->install_parsed_page(page, std::move(content));
  return true;
}

void set_page_image_budget(std::size_t bytes) { page_image_bytes_allowed().store(bytes, std::memory_order_relaxed); }

std::size_t page_image_budget() { return page_image_bytes_allowed().load(std::memory_order_relaxed); }

void PageImageCache::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  images.clear();
  order.clear();
  ++generation;
}

void PageImageCache::erase_record(int record) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = images.begin(); it != images.end();) it = it->first.first == record ? images.erase(it) : std::next(it);
  order.erase(std::remove_if(order.begin(), order.end(), [record](const PageImageKey& k) { return k.first == record; }),
              order.end());
  ++generation;
}

gfx::ImagePtr PageImageCache::try_find(int record, double scale, bool* exact) {
  const int step = step_scale(scale).step;
  if (exact) *exact = false;
  std::lock_guard<std::mutex> lock(mutex);
  gfx::ImagePtr nearest;
  int distance = 0;
  for (auto it = images.lower_bound(PageImageKey{record, std::numeric_limits<int>::min()});
       it != images.end() && it->first.first == record; ++it) {
    // A step above outranks one as far below: it is only made smaller on screen.
    const int d = std::abs(it->first.second - step) * 2 - (it->first.second > step ? 1 : 0);
    if (!nearest || d < distance) {
      nearest = it->second;
      distance = d;
    }
  }
  if (exact) *exact = nearest && distance == 0;
  return nearest;
}

namespace {

// The smallest of the record's rasters from `least` to `most` times width x height pixels; the
// mutex held.
gfx::ImagePtr covering_locked(const PageImageMap& images, int record, int width, int height, double least,
                              double most) {
  const auto within = [&](int side, int of) { return side >= least * of && side <= most * of; };
  gfx::ImagePtr best;
  for (auto it = images.lower_bound(PageImageKey{record, std::numeric_limits<int>::min()});
       it != images.end() && it->first.first == record; ++it) {
    const gfx::ImagePtr& image = it->second;
    if (image && within(image->width(), width) && within(image->height(), height) &&
        (!best || image->width() < best->width()))
      best = image;
  }
  return best;
}

}  // namespace

gfx::ImagePtr PageImageCache::find_covering(int record, int width, int height, double least, double most,
                                            std::optional<PageImageKey>* drawn, std::uint64_t* gen) {
  if (drawn) drawn->reset();
  std::lock_guard<std::mutex> lock(mutex);
  if (gen) *gen = generation;
  if (gfx::ImagePtr kept = covering_locked(images, record, width, height, least, most)) return kept;
  if (drawn)
    if (const auto it = drawing.lower_bound(PageImageKey{record, std::numeric_limits<int>::min()});
        it != drawing.end() && it->first == record)
      *drawn = *it;
  return nullptr;
}

gfx::ImagePtr PageImageCache::wait_covering(const PageImageKey& key, int width, int height, double least, double most,
                                            std::uint64_t gen, const std::atomic<bool>* give_up) {
  std::unique_lock<std::mutex> lock(mutex);
  ++waiting;
  landed.notify_all();
  const auto given_up = [give_up] { return give_up && give_up->load(std::memory_order_acquire); };
  landed.wait(lock, [&] { return drawing.count(key) == 0 || given_up(); });
  --waiting;
  if (generation != gen || given_up()) return nullptr;
  return covering_locked(images, key.first, width, height, least, most);
}

gfx::ImagePtr Document::recordPagePicture(const std::shared_ptr<DocumentLink>& link,
                                          const std::shared_ptr<DocumentMutex>& mutex,
                                          const std::shared_ptr<PageImageCache>& cache, int page, double scale,
                                          const std::atomic<bool>* give_up, bool worker) {
  if (!link || !mutex || !cache) return nullptr;
  const StepScale s = step_scale(scale);
  const PageImageKey key{page, s.step};
  {
    std::unique_lock<std::mutex> lock(cache->mutex);
    cache->landed.wait(lock, [&] { return cache->drawing.count(key) == 0; });
    if (const auto hit = cache->images.find(key); hit != cache->images.end()) return hit->second;
    cache->drawing.insert(key);
  }
  // However this ends, the page is no longer being drawn and those waiting for it look again.
  // Declared before the document lock below, so that it lands after that lock is let go.
  struct Landing {
    PageImageCache& cache;
    const PageImageKey key;
    gfx::ImagePtr image;
    std::uint64_t generation = 0;
    bool drawn = false;
    ~Landing() {
      {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.drawing.erase(key);
        if (image && drawn && generation == cache.generation) {
          cache.images[key] = image;
          cache.order.push_back(key);
          std::size_t bytes = 0;
          for (const auto& kept : cache.images) bytes += image_bytes(kept.second);
          const std::size_t budget = page_image_budget();
          const std::size_t newest_budget = newest_page_images_budget(budget);
          const std::size_t small = budget / limits::kSmallPageImageShare;
          // Past the newest few, a large raster (a page read at a zoom, scrolled past) goes first:
          // it is seldom shown again, while a grid's small ones are all asked for at every frame.
          if (cache.order.size() > limits::kFewestPageImages) {
            const auto past = cache.order.end() - std::ptrdiff_t(limits::kFewestPageImages);
            const auto large = std::remove_if(cache.order.begin(), past, [&](const PageImageKey& k) {
              const auto it = cache.images.find(k);
              if (it == cache.images.end()) return true;
              const std::size_t b = image_bytes(it->second);
              if (b <= small) return false;
              bytes -= b;
              cache.images.erase(it);
              return true;
            });
            cache.order.erase(large, past);
          }
          while (cache.order.size() > limits::kMostPageImages ||
                 (cache.order.size() > limits::kFewestPageImages && bytes > budget) ||
                 (cache.order.size() > limits::kNewestPageImages && bytes > newest_budget)) {
            if (const auto old = cache.images.find(cache.order.front()); old != cache.images.end()) {
              bytes -= image_bytes(old->second);
              cache.images.erase(old);
            }
            cache.order.pop_front();
          }
        }
      }
      cache.landed.notify_all();
    }
  } landing{*cache, key, nullptr};

  // The page shown, or about to be: a report's walk lets it in between its steps.
  const ScreenDrawScope for_the_screen;
  static constexpr LockSite kPageDraw{"page draw", true};
  const LockSiteScope site(kPageDraw);
  std::unique_lock<std::mutex> lock = mutex->hold_behind_window();
  pdfm::Doc* doc = link->doc;
  if (!doc) return nullptr;
  if (page < 0 || std::size_t(page) >= doc->model.pages.size()) return nullptr;
  const pdfm::PageRec& rec = doc->page(page);
  if (rec.tombstone || !(rec.width > 0) || !(rec.height > 0)) return nullptr;
  const auto [width, height] = pdfp::page_display_size(rec);
  double render = s.render;
  const double longest = std::max(width, height);
  if (longest * render > kMaxRasterSide) render = kMaxRasterSide / longest;
  const int w = int(std::max(1L, std::lround(width * render)));
  const int h = int(std::max(1L, std::lround(height * render)));
  pdfi::RenderOptions options;
  options.scale = float(render);
  options.draw_annotations = true;
  // The raster is drawn once at its size: the window shows it until the scene is made, so a
  // page only looked at keeps neither its parse (many times its content's bytes) nor its
  // pictures decoded far beyond the pixels they cover. Drawn straight into its pixels, not
  // recorded first: a recording would hold the page's whole drawing (every path of a map, every
  // picture decoded) at once.
  options.transient_content = true;
  options.reduce_detail = true;
  // A page can take long to draw: whoever waits for the document (the window's thread above
  // all) is let in between operators, not kept waiting for the whole page. An edit meanwhile
  // may have changed what the draw holds on to, so the draw ends and its raster is dropped.
  bool overtaken = false;
  std::function<bool()> step_aside = steppingAsidePoint(link, *mutex, lock, overtaken, page);
  options.safe_point = [&overtaken, give_up, step_aside = std::move(step_aside)] {
    if (give_up && !overtaken && give_up->load(std::memory_order_acquire)) overtaken = true;
    return step_aside();
  };
  if (worker) options.let_go = lettingGoPoint(link, lock, overtaken, page);
  // A large page's pixels take long to fill white: made with the document let go on a worker.
  std::unique_ptr<gfx::RasterSurface> surface;
  const auto make = [&] { surface = gfx::RasterSurface::make_white(w, h); };
  if (!options.let_go) make();
  else if (!options.let_go(make)) return nullptr;
  if (!surface) return nullptr;
  if (!readPageLettingGo(link, doc, page, lock, options.safe_point)) return nullptr;
  pdfi::draw_page(*doc, page, &surface->canvas(), &options, nullptr);
  if (overtaken) return nullptr;
  // A page's pixels are handed from its surface to its image (a large page's take long to finish)
  // with the document let go on a worker.
  const auto finish = [&] { landing.image = gfx::RasterSurface::into_image(std::move(surface)); };
  if (!options.let_go) finish();
  else if (!options.let_go(finish)) return nullptr;
  // Edits change the document with its mutex held and clear the rasters: read now, the count of
  // clears tells whether this raster is still the page when it lands.
  std::lock_guard<std::mutex> images(cache->mutex);
  landing.generation = cache->generation;
  landing.drawn = true;
  return landing.image;
}

namespace {

// Where a recording of an object is kept beside the object's images, in the same cache (so that
// every clear and every page's drop takes both): its key's step, moved past any zoom step.
constexpr int kRecordingStep = 1 << 10;

constexpr LockSite kSceneObject{"scene object", true};

// Keeps `entry` under `key`, the least recently used going beyond the budget; the cache's
// mutex held.
void keep_object_entry(LUMOPdfObjCache& cache, const LUMOPdfObjCache::Key& key, LUMOPdfObjCache::Entry entry) {
  if (const auto again = cache.entries.find(key); again != cache.entries.end()) {
    cache.totalBytes -= again->second.bytes;
    cache.order.erase(again->second.position);
    cache.entries.erase(again);
  }
  cache.order.push_back(key);
  cache.totalBytes += entry.bytes;
  entry.position = std::prev(cache.order.end());
  cache.entries[key] = std::move(entry);
  // The newest entry stays even when it alone passes the budget.
  while (cache.totalBytes > limits::kObjectPictureBytes && cache.order.size() > 1) {
    const auto it = cache.entries.find(cache.order.front());
    if (it != cache.entries.end()) {
      cache.totalBytes -= it->second.bytes;
      cache.entries.erase(it);
    }
    cache.order.pop_front();
  }
}

}  // namespace

// Records the object for the scene at `render` (lowered to the raster cap when `capped`), the
// document mutex held only while it is read. Empty `recorded.picture` and `own_copy` when it
// could not be read; `*serial`, `*edits` and `*cleared` tell whether it is still the document's
// when it is kept.
bool Document::recordObjectForScene(const std::shared_ptr<DocumentLink>& link, const std::shared_ptr<DocumentMutex>& mutex,
                                    const std::shared_ptr<LUMOPdfObjCache>& cache, const std::string& objectId,
                                    double render, bool capped, pdfp::RecordedPicture* recorded, std::uint64_t* serial,
                                    std::uint64_t* edits, std::uint64_t* cleared) {
  std::unique_lock<std::mutex> lock = mutex->hold_behind_window();
  pdfm::Doc* doc = link->doc;
  if (!doc) return false;
  const std::size_t slash = objectId.find('/');
  if (slash == std::string::npos || objectId.empty() || objectId[0] != 'p') return false;
  const long page = std::atol(objectId.substr(1, slash - 1).c_str());
  if (page < 0 || std::size_t(page) >= doc->model.pages.size()) return false;
  const pdfm::PageRec& rec = doc->page(int(page));
  const double longest = std::max(rec.width, rec.height);
  if (capped && longest > 0 && longest * render > kMaxRasterSide) render = kMaxRasterSide / longest;
  *serial = doc->serial;
  *edits = doc->edit_generation();
  // An object (a page's whole drawing, a placed graphic in a clip) can take long to record:
  // a waiting locker is let in between its operators, as by a page's draw, and an edit
  // meanwhile ends the recording with nothing drawn or kept. A trim of its page's parsed content
  // alone changed nothing the object shows, and the picture of the page it is in would keep the
  // hole: it is recorded again, a few times at most. A trim of other pages' (a walk of the
  // whole document beside it) frees nothing the recording reads, and leaves it going on.
  for (int tries = 0;; ++tries) {
    // An annotation's picture needs no parse of the page.
    if (objectId[slash + 1] != 'a' && !parsePageLettingGo(link, doc, int(page), lock, mutex.get())) return false;
    *cleared = cache->clears;
    bool overtaken = false;
    const std::function<bool()> step_aside = steppingAsidePoint(link, *mutex, lock, overtaken, int(page));
    // What touches nothing of the document (a long page's list of objects growing, an image's
    // codec) is done with the document let go; a change meanwhile ends the recording as at a
    // safe point.
    const std::function<bool(const std::function<void()>&)> let_go = lettingGoPoint(link, lock, overtaken, int(page));
    *recorded = pdfp::record_object_picture(*doc, objectId, render, true, step_aside, let_go);
    if (!overtaken) return true;
    if (tries == 2 || link->doc != doc || doc->serial != *serial || doc->edit_generation() != *edits) return false;
  }
}

gfx::ImagePtr Document::renderPageForScene(const std::shared_ptr<DocumentLink>& link,
                                           const std::shared_ptr<DocumentMutex>& mutex,
                                           const std::shared_ptr<LUMOPdfObjCache>& cache,
                                           const std::string& objectId, double scale) {
  if (!link || !mutex || !cache) return nullptr;
  const LockSiteScope site(kSceneObject);
  const StepScale s = step_scale(scale);
  // Drawn at the scale asked, not at its step's: a picture drawn smaller or larger and stretched
  // onto the screen smears small text past reading.
  const double render = std::min(std::max(scale > 0 ? scale : 1.0, 0.25), 8.0);
  const LUMOPdfObjCache::Key key{objectId, s.step};
  const double asked = render;
  {
    std::lock_guard<std::mutex> lock(*mutex);
    const auto hit = cache->entries.find(key);
    if (hit != cache->entries.end()) {
      if (hit->second.scale == render) {
        cache->order.splice(cache->order.end(), cache->order, hit->second.position);
        return hit->second.image;
      }
      cache->totalBytes -= hit->second.bytes;
      cache->order.erase(hit->second.position);
      cache->entries.erase(hit);
    }
  }
  pdfp::RecordedPicture recorded;
  std::uint64_t cleared = 0, serial = 0, edits = 0;
  if (!recordObjectForScene(link, mutex, cache, objectId, render, true, &recorded, &serial, &edits, &cleared)) return nullptr;
  // Rasterized without the document: a large or detailed object takes long to fill in, and the
  // window's thread must not wait for that when this runs on another.
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> held(object_raster_hook_mutex());
    hook = object_raster_hook();
  }
  if (hook) hook();
  gfx::ImagePtr image = pdfp::draw_recorded_picture(recorded).image;
  if (!image) return nullptr;
  const std::size_t bytes = std::size_t(4) * std::size_t(image->width()) * std::size_t(image->height());
  std::lock_guard<std::mutex> lock(*mutex);
  // An edit or a clear since the recording: the picture is not kept, though shown this once.
  pdfm::Doc* doc = link->doc;
  if (!doc || doc->serial != serial || doc->edit_generation() != edits || cache->clears != cleared) return image;
  LUMOPdfObjCache::Entry entry;
  entry.image = image;
  entry.bytes = bytes;
  entry.scale = asked;
  keep_object_entry(*cache, key, std::move(entry));
  return image;
}

pdfp::ObjectRecording Document::recordingForScene(const std::shared_ptr<DocumentLink>& link,
                                                  const std::shared_ptr<DocumentMutex>& mutex,
                                                  const std::shared_ptr<LUMOPdfObjCache>& cache,
                                                  const std::string& objectId, double scale) {
  if (!link || !mutex || !cache) return {};
  const LockSiteScope site(kSceneObject);
  const StepScale s = step_scale(scale);
  const double render = std::min(std::max(scale > 0 ? scale : 1.0, 0.25), 8.0);
  const LUMOPdfObjCache::Key key{objectId, s.step + kRecordingStep};
  const auto of_entry = [](const LUMOPdfObjCache::Entry& e) {
    return pdfp::ObjectRecording{e.picture, e.box[0], e.box[1], e.box[2], e.box[3], e.scale_drawn};
  };
  {
    std::lock_guard<std::mutex> lock(*mutex);
    const auto hit = cache->entries.find(key);
    if (hit != cache->entries.end()) {
      if (hit->second.scale == render) {
        cache->order.splice(cache->order.end(), cache->order, hit->second.position);
        return of_entry(hit->second);
      }
      cache->totalBytes -= hit->second.bytes;
      cache->order.erase(hit->second.position);
      cache->entries.erase(hit);
    }
  }
  pdfp::RecordedPicture recorded;
  std::uint64_t cleared = 0, serial = 0, edits = 0;
  // Not capped: a recording is replayed at the device's own scale, so it costs no pixels here.
  if (!recordObjectForScene(link, mutex, cache, objectId, render, false, &recorded, &serial, &edits, &cleared)) return {};
  LUMOPdfObjCache::Entry entry;
  // A graphic copied out of another file is drawn from that copy, as an image only: kept empty
  // here so the next ask goes to the image at once.
  entry.picture = recorded.picture;
  entry.box = {recorded.box.x, recorded.box.y, recorded.box.width, recorded.box.height};
  entry.scale_drawn = recorded.scale;
  entry.scale = render;
  // What the recording's store holds; its images the images' own cache counts.
  entry.bytes = sizeof(LUMOPdfObjCache::Entry) + (recorded.picture ? recorded.picture->held_bytes() : 0);
  const pdfp::ObjectRecording out = of_entry(entry);
  std::lock_guard<std::mutex> lock(*mutex);
  pdfm::Doc* doc = link->doc;
  if (!doc || doc->serial != serial || doc->edit_generation() != edits || cache->clears != cleared) return out;
  keep_object_entry(*cache, key, std::move(entry));
  return out;
}

void Document::setObjectRasterHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(object_raster_hook_mutex());
  object_raster_hook() = std::move(hook);
}

void Document::drawOpeningPage(ReadModel& model, double scale, const std::atomic<bool>* give_up) {
  if (!model.doc || model.doc->model.page_order.empty()) return;
  try {
    // Nothing else reaches the model yet: a lock and a link of its own, and the cache it fills
    // goes to the document.
    auto link = std::make_shared<DocumentLink>();
    link->doc = model.doc.get();
    auto images = std::make_shared<PageImageCache>();
    PerfScope timing("read ahead: the first page");
    timing.detail = "not drawn";
    if (recordPagePicture(link, std::make_shared<DocumentMutex>(), images, model.doc->model.page_order.front(), scale,
                          give_up)) {
      model.pageImages = std::move(images);
      timing.detail = "drawn";
    }
  } catch (const std::exception&) {
    // Drawn when the window asks for it.
  }
}

namespace {

// What tells that a draw's parsed content may have been let go: the record's own count of
// unloads, or without a record every trim's.
std::uint64_t unload_mark(const pdfm::Doc* doc, int record) {
  if (!doc || record == Document::kNoParsedContent) return 0;
  if (record >= 0 && std::size_t(record) < doc->model.pages.size()) return doc->model.pages[std::size_t(record)].unloads;
  return doc->trim_generation;
}

}  // namespace

std::function<bool()> Document::steppingAsidePoint(const std::shared_ptr<DocumentLink>& link, DocumentMutex& mutex,
                                                  std::unique_lock<std::mutex>& lock, bool& overtaken, int record) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> held(object_raster_hook_mutex());
    hook = page_draw_hook();
  }
  pdfm::Doc* doc = link->doc;
  const std::uint64_t serial = doc ? doc->serial : 0, edits = doc ? doc->edit_generation() : 0;
  const std::uint64_t trims = unload_mark(doc, record);
  return [&link = *link, &mutex, &lock, &overtaken, hook = std::move(hook), doc, serial, edits, trims, record] {
    if (overtaken) return false;  // the drawings nested in the page (masks, patterns) end too
    if (hook) hook();
    if (!mutex.contended()) return true;
    mutex.step_aside(lock);
    // A trim meanwhile may have freed the parsed content the draw is walking.
    overtaken = link.doc != doc || !doc || doc->serial != serial || doc->edit_generation() != edits ||
                unload_mark(doc, record) != trims;
    return !overtaken;
  };
}

std::function<bool(const std::function<void()>&)> Document::lettingGoPoint(const std::shared_ptr<DocumentLink>& link,
                                                                           std::unique_lock<std::mutex>& lock,
                                                                           bool& overtaken, int record) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> held(object_raster_hook_mutex());
    hook = let_go_hook();
  }
  pdfm::Doc* doc = link->doc;
  const std::uint64_t serial = doc ? doc->serial : 0, edits = doc ? doc->edit_generation() : 0;
  const std::uint64_t trims = unload_mark(doc, record);
  return [&link = *link, &lock, &overtaken, hook = std::move(hook), doc, serial, edits, trims,
          record](const std::function<void()>& work) {
    if (overtaken) return false;
    lock.unlock();
    try {
      if (hook) hook();
      work();
    } catch (...) {
      DocumentMutex::retake(lock);
      throw;
    }
    DocumentMutex::retake(lock);
    overtaken = link.doc != doc || !doc || doc->serial != serial || doc->edit_generation() != edits ||
                unload_mark(doc, record) != trims;
    return !overtaken;
  };
}

void Document::setLetGoHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(object_raster_hook_mutex());
  let_go_hook() = std::move(hook);
}

void Document::setPageDrawHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(object_raster_hook_mutex());
  page_draw_hook() = std::move(hook);
}

void Document::setPageParseHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(object_raster_hook_mutex());
  page_parse_hook() = std::move(hook);
}

void Document::setPageReadHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(object_raster_hook_mutex());
  page_read_hook() = std::move(hook);
}

std::function<gfx::ImagePtr(int page, double scale)> Document::pagePictureCallback() const {
  return [link = link, mutex = documentMutex, images = pageImages](int page, double scale) {
    return recordPagePicture(link, mutex, images, page, scale);
  };
}

std::function<gfx::ImagePtr(const std::string& objectId, double scale)> Document::pageRenderCallback() const {
  return [link = link, mutex = documentMutex, cache = objectImages](const std::string& objectId, double scale) {
    return renderPageForScene(link, mutex, cache, objectId, scale);
  };
}

pdfp::PageRecorder Document::pageRecordingCallback() const {
  return [link = link, mutex = documentMutex, cache = objectImages](const std::string& objectId, double scale) {
    return recordingForScene(link, mutex, cache, objectId, scale);
  };
}

void Document::finishLetGoNodes() { node_freer().drain(); }

void Document::letGoNodeIdIndex() {
  if (nodeIdIndex.empty()) return;
  // A long document's shown pages hold tens of thousands of ids, each with its text.
  node_freer().take(std::make_shared<const std::unordered_map<std::uint64_t, std::string>>(std::move(nodeIdIndex)));
  nodeIdIndex.clear();
}

void Document::lumo_attachWriteBack() {
  if (!pdfDoc || !scene) return;
  auto fresh = std::make_unique<pdfp::ProxyWriteBack>(pdfDoc.get(), scene.get(), pageRendererId, documentMutex.get());
  writeBack = std::move(fresh);
  writeBack->layout_mode = layoutMode();
  writeBack->layout_param = layoutColumns();
  hookWriteBack();
}

void Document::hookWriteBack() {
  if (!writeBack) return;
  // The write-back's locks are the window's: counted, as this document's own are.
  writeBack->lock_doc = [mutex = documentMutex.get()] { mutex->lock(); };
  // Every replacement of the projection is followed by a new attachment, so the projection
  // read here is the one current when the hook is called.
  writeBack->resident_pages = [this]() {
    std::set<std::int32_t> pages;
    if (proxy)
      for (std::int32_t page : pdfp::resident_pages(*proxy)) pages.insert(page);
    return pages;
  };
  writeBack->on_changed = [this](const std::string& label, bool refused, const std::string&) {
    if (!refused) invalidateCaches();
    if (onModelChanged) onModelChanged(std::string(label), refused);
  };
  writeBack->on_reprojected = [this](std::int32_t page, const std::string* group, const std::string* defs) {
    std::lock_guard lock(*documentMutex);
    if (!proxy) return;
    if (group && defs) pdfp::refresh_resident_page(*proxy, page, *group, *defs);
    else pdfp::refresh_resident_pages(*proxy);
  };
  writeBack->on_selection = [this](const std::vector<std::string>& refs) {
    if (onSelectionRestored) onSelectionRestored(refs);
  };
  // What the write-back lets go of (a page's group swapped for its sheet, the grid's pages when
  // it is left) is freed on a worker rather than within the window's frame.
  writeBack->let_go = [](std::shared_ptr<pdfp::LetGoNodes> nodes) { node_freer().take(std::move(nodes)); };
}

}  // namespace velo
