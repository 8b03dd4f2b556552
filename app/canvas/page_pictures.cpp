#include "app/canvas/page_pictures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <time.h>

#include "document/document.h"
#include "foundation/allocator.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/threads.h"
#include "projection/registry.h"
#include "scene/model/scene.h"
#include "platform/gfx/surface.h"
#include "scene/render/renderer.h"

namespace veloui {

namespace {

// Page pictures are recorded from the page's own corner, not where the layout puts it: a late page
// of a long document lies millions of units down, past what a recording's fixed-point coordinates hold.
constexpr double kRecordBound = 10000000;
// Renderers the drawing thread keeps, one a page, for the caches a zoom change reuses, with the
// copies of the scene they draw from: those of the pages the last frame showed and one more, at
// least a few and at most eight. Each holds a copy of its page's part of the scene and the
// renderer's layouts of it.
constexpr std::size_t kFewestWorkerRenderers = 3;
constexpr std::size_t kMostWorkerRenderers = 8;
// A page is rastered whole at the zoom shown up to this many pixels (a letter page at 400 %);
// larger, the part in view and a margin round it are, with the whole page at most
// `kOverviewPixels` beneath for what scrolls into view before its part lands.
constexpr double kWholePagePixels = 8.0 * 1024 * 1024;
constexpr double kOverviewPixels = 4.0 * 1024 * 1024;
constexpr double kPartPixels = 12.0 * 1024 * 1024;
// The margin round the part in view, in device pixels, at least.
constexpr int kPartMargin = 512;
// Bytes of every page's rasters kept together until the screen's size is known; the least
// recently shown pages' go first, never those of the last two frames.
constexpr double kRasterBudget = 256.0 * 1024 * 1024;
// Screens' worth of pixels kept beyond the pages shown: the pictures' rasters, and the document's
// own page rasters (which stand in for them and are drawn ahead of the scroll; the pictures'
// rasters hold the same pages' pixels once drawn).
constexpr double kPictureRasterScreens = 2;
constexpr double kPageRasterScreens = 2;
// Copies made within a frame end this long after the frame began, whatever their share: a frame
// that spliced a page into the scene leaves its copies to a turn of their own.
constexpr auto kFrameCopiesEnd = std::chrono::milliseconds(8);
// The window thread's share of a frame for copying a page's scene, in microseconds.
int& copy_slice_microseconds() {
  static int share = 4000;
  return share;
}

class PlacedProvider : public svgscene::PlacedGraphicProvider {
 public:
  gfx::ImagePtr make_image(const std::string& link, double scale) override {
    if (!(scale > 0)) scale = 1;
    scale *= provider_scale;
    if (link.rfind("pdfobj://", 0) == 0) return pdfp::resolve_object_link(link, scale);
    if (link.rfind("pdfpage://", 0) == 0) return pdfp::resolve_page_link(link, scale);
    return nullptr;
  }
  svgscene::PlacedRecording make_recording(const std::string& link, double scale) override {
    if (link.rfind("pdfobj://", 0) != 0) return {};
    if (!(scale > 0)) scale = 1;
    const pdfp::ObjectRecording r = pdfp::resolve_object_recording(link, scale * provider_scale);
    return svgscene::PlacedRecording{r.picture, r.x, r.y, r.width, r.height, r.scale};
  }
  double provider_scale = 1;
};

// What a page's picture was recorded for: a result landing for another key is not the page now.
struct PictureKey {
  std::int64_t epoch = 0;
  std::int64_t generation = 0;
  std::int32_t bucket = 0;
  double inverse_zoom = 0;
  bool operator==(const PictureKey&) const = default;
};

// A copy of what one page draws from, taken on the window's thread and never changed after.
struct PageSnapshot {
  std::int64_t epoch = 0;
  std::int64_t generation = 0;
  std::shared_ptr<const svgscene::Node> root;
  std::size_t bytes = 0;  // what the copy holds, about
};

// Every copy of a page's scene alive, wherever it is held (kept, being made, queued, drawn from,
// under a renderer of the drawing thread, waiting to be freed): the page it is of and what it
// holds, about. Freed on either thread.
struct CopyLedger {
  std::mutex mutex;
  std::map<const svgscene::Node*, std::pair<int, std::size_t>> alive;
  std::size_t bytes = 0;  // of every finished copy alive, each counted once however many hold it
};

CopyLedger& copy_ledger() {
  static CopyLedger* ledger = new CopyLedger();
  return *ledger;
}

std::shared_ptr<svgscene::Node> new_copy_root(int page, svgscene::Node shell) {
  auto* root = new svgscene::Node(std::move(shell));
  {
    CopyLedger& ledger = copy_ledger();
    std::lock_guard lock(ledger.mutex);
    ledger.alive[root] = {page, 0};
  }
  return std::shared_ptr<svgscene::Node>(root, [](svgscene::Node* gone) {
    {
      CopyLedger& ledger = copy_ledger();
      std::lock_guard lock(ledger.mutex);
      if (const auto it = ledger.alive.find(gone); it != ledger.alive.end()) {
        ledger.bytes -= std::min(ledger.bytes, it->second.second);
        ledger.alive.erase(it);
      }
    }
    delete gone;
  });
}

void note_copy_bytes(const svgscene::Node* root, std::size_t bytes) {
  CopyLedger& ledger = copy_ledger();
  std::lock_guard lock(ledger.mutex);
  if (const auto it = ledger.alive.find(root); it != ledger.alive.end()) {
    ledger.bytes = ledger.bytes - std::min(ledger.bytes, it->second.second) + bytes;
    it->second.second = bytes;
  }
}

std::size_t copies_alive_bytes() {
  CopyLedger& ledger = copy_ledger();
  std::lock_guard lock(ledger.mutex);
  return ledger.bytes;
}

// What the drawing of pages keeps against one budget, beside the copies (the ledger above): the
// drawing thread's renderers' caches as it last counted them, and the window's pictures and
// rasters as it last counted them. Each side lets go of its own, the other's figure standing.
struct DrawingLedger {
  std::atomic<std::size_t> renderers{0};
  std::atomic<std::size_t> pictures{0};
};

DrawingLedger& drawing_ledger() {
  static DrawingLedger* ledger = new DrawingLedger();
  return *ledger;
}

std::size_t& drawing_bytes_allowed() {
  static std::size_t bytes = kDrawingBytes;
  return bytes;
}

// A raster to draw from a page's picture: `matrix` maps the picture into its pixels, `clip` is
// the page there.
struct RasterJob {
  PageRaster made;  // without its image and source yet
  gfx::Matrix matrix;
  gfx::Rect clip;
};

struct DrawJob {
  int page = 0;
  std::array<double, 4> rect{};
  double provider_scale = 1;
  PictureKey key;
  std::shared_ptr<const svgscene::Node> root;
  std::shared_ptr<std::atomic<bool>> cancel;
  // Set: only rasters of this picture are drawn, nothing is recorded.
  gfx::PicturePtr picture;
  std::size_t renderers_kept = kMostWorkerRenderers;
  std::size_t root_bytes = 0;     // what `root` holds, about
  std::size_t copy_bytes = SIZE_MAX;  // the bytes the drawing thread's copies keep together
  std::size_t drawing_bytes = SIZE_MAX;  // the budget of copies, renderers and pictures together
  std::vector<int> in_view;  // pages the last two frames drew: their renderers stay
  std::vector<RasterJob> rasters;
};

struct Landing {
  int page = 0;
  PictureKey key;
  gfx::PicturePtr picture;
  svgscene::DrawStats stats;
  double ms = 0;
  gfx::PicturePtr source;  // of a job of rasters only
  std::vector<PageRaster> rasters;
};

// What a page's last raster was asked for: a raster landing for another is not wanted now.
struct RasterAsk {
  gfx::PicturePtr source;
  double scale = 0, fx = 0, fy = 0;
  gfx::IRect area;
  bool operator==(const RasterAsk&) const = default;
};

// A copy of a page's scene being made on the window's thread, a slice at a time.
struct CopyItem {
  std::vector<std::uint32_t> path;  // of the source node, child indices from the scene's root
  svgscene::Node* target = nullptr;
  std::size_t next = 0;  // the next child to copy (of `picks`, when picked)
  // For the scene's svg element alone: the children kept, found once. A long document's holds
  // two for every page, and of the pages' groups only one is copied.
  std::vector<std::uint32_t> picks;
  std::size_t scanned = 0;  // of the children looked at for `picks`, a slice at a time
  bool picked = false;
  // Where the page's own group was found by its number, once the first group was met.
  bool own_looked_for = false;
  std::size_t own = std::numeric_limits<std::size_t>::max();
};
// Of the scene's svg element, what every page's copy keeps whichever page it is: the children
// that are not pages' groups nor the white space between them, and where the first group lies.
// Found by the first copy of a state of the scene, so that the next copies of that state do not
// look at every page's group again.
struct SharedPicks {
  const svgscene::Scene* scene = nullptr;
  std::uint64_t changes = 0;  // the scene's revision less its bumps that kept the svg element's children in kind
  std::int64_t epoch = 0;
  std::size_t children = 0;  // of the svg element, when they were looked at
  std::vector<std::uint32_t> others;
  std::size_t first_group = std::numeric_limits<std::size_t>::max();
};
struct PageCopy {
  DrawJob job;
  std::string group;  // the data-pdf-page of the page's group, the one group kept
  svgscene::Scene* scene = nullptr;
  std::uint64_t revision = 0;
  std::shared_ptr<svgscene::Node> root;
  std::vector<CopyItem> work;
  // The scene's shared picks: taken from it when they are of this state of the scene, else found
  // while looking and handed to it.
  SharedPicks* shared = nullptr;
  std::int64_t epoch = 0;
  SharedPicks found;
  std::size_t bytes = 0;  // of what was copied so far, about
  int slices = 0;         // slices it has taken so far (for the trace)
  // Of the slice under way, for the trace: the svg element's children looked at, the nodes copied.
  std::size_t scanned_now = 0, copied_now = 0;
};

// The drawing thread's own renderer over one page's snapshot.
struct WorkerPage {
  std::shared_ptr<const svgscene::Node> root;
  std::unique_ptr<svgscene::SceneRenderer> renderer;
  std::int64_t last_use = 0;
  std::size_t bytes = 0;  // of `root`, about
  std::size_t cache_bytes = 0;  // of the renderer's caches as its last draw left them, about
};

// The thread that records page pictures off the window's thread. It reads only the snapshots it
// is handed, its own renderers, and what the renderer reaches on any thread (fonts, the placed
// graphics' registry). Never destroyed: a draw may still run while the process's statics go.
struct Worker {
  std::mutex mutex;
  std::condition_variable work, idle;
  std::deque<DrawJob> queue;
  std::vector<Landing> landed;
  std::shared_ptr<std::atomic<bool>> running_cancel;  // of the job being drawn
  int running_page = -1;
  PictureKey running_key;
  bool running_rasters_only = false;
  std::thread thread;
  bool running = false, stop = false;
  std::function<void()> before_draw;
  // Copies of the scene, pictures and rasters to let go of: a long document's grid drops dozens
  // of pictures at once, each of many small blocks.
  std::vector<std::shared_ptr<const void>> graveyard;
  // Copies the window let go of for its budget: the renderers over them go too, rather than
  // keeping as many copies again of pages no longer shown.
  std::vector<std::weak_ptr<const svgscene::Node>> unkept;
  bool forget = false;  // the renderers below are of a scene no longer drawn
  bool burying = false;  // letting go of the graveyard and of the renderers not kept
  // Drawing thread only.
  std::map<int, WorkerPage> pages;
  std::int64_t use_clock = 0;
  // Copies the window let go of for its budget while a draw from them still waited: that draw
  // keeps no renderer over its copy once done.
  std::vector<std::weak_ptr<const svgscene::Node>> unkept_later;
  // The copies under `pages` as the drawing thread last left them (for reports), and the bytes of
  // each page's renderer's caches.
  std::vector<std::weak_ptr<const svgscene::Node>> kept_roots;
  std::map<int, std::size_t> renderer_bytes;
};

bool same_owner(const std::weak_ptr<const svgscene::Node>& a, const std::shared_ptr<const svgscene::Node>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Caller holds the worker's mutex; on the drawing thread.
void note_kept_roots(Worker& w) {
  w.kept_roots.clear();
  w.renderer_bytes.clear();
  std::size_t bytes = 0;
  for (const auto& [page, kept] : w.pages) {
    w.kept_roots.push_back(kept.root);
    w.renderer_bytes[page] = kept.cache_bytes;
    bytes += kept.cache_bytes;
  }
  drawing_ledger().renderers.store(bytes);
}

Worker& worker() {
  static Worker* w = new Worker();
  return *w;
}

struct PictureCache : PlacedProvider {
  std::unique_ptr<svgscene::SceneRenderer> renderer;
  svgscene::Scene* scene = nullptr;
  std::map<int, PageCacheEntry> entries;
  std::vector<std::array<double, 4>> rects;
  std::vector<std::string> groups;  // the page groups' keys, by page, when the shell gives them
  std::int64_t rects_generation = 0, rects_layout = 0;
  bool rects_by_page = false;  // asked page by page of the shell instead
  std::int64_t use_clock = 0;
  std::int32_t recordings = 0;
  std::int32_t recordings_aside = 0;
  // Bumped whenever the scene drawn from is another or was projected again: a picture drawn
  // before is not this scene's.
  std::int64_t epoch = 1;
  std::map<int, PictureKey> asked;  // the last draw asked of the drawing thread, a page
  std::map<int, RasterAsk> rasters_asked;  // the last rasters alone asked, a page
  std::int32_t rasters_aside = 0;
  std::int32_t replays = 0;
  double raster_scale = 0;
  double raster_budget = kRasterBudget;
  gfx::IRect screen;  // the device pixels of the last frame drawn to
  // The use clock as the last frame began, and as the one before it began: a page used since the
  // earlier one is on the screen now, or was a moment ago.
  std::int64_t frame_mark = 0, last_frame_mark = 0;
  std::map<int, PageSnapshot> snapshots;
  std::size_t renderers_kept = kFewestWorkerRenderers;  // follows the pages the frames show
  std::map<int, PageCopy> copies;  // copies under way, made a slice a frame
  SharedPicks shared_picks;
  bool copies_posted = false;
  // A scene other than the last was attached: once its first pictures have landed and nothing
  // more is asked, what its copies, drawings and the pages spliced meanwhile freed goes back to
  // the system (the first press on a page frees some megabytes over the threads' heap).
  bool trim_when_settled = false;
  std::int32_t heap_trims = 0;
  std::chrono::steady_clock::time_point copy_window_end, copy_deadline;
  std::chrono::steady_clock::time_point frame_began;  // as the last frame synced its view
  std::array<double, 4> view{};  // x, y, width, height in layout units, as the last frame synced it
  bool view_known = false;
};

// The pages drawn since the use clock stood at `mark`.
std::size_t pages_used_since(const PictureCache& cache, std::int64_t mark) {
  std::size_t used = 0;
  for (const auto& [page, entry] : cache.entries) used += entry.last_use > mark ? 1 : 0;
  return used;
}

bool page_rect_of(const PictureCache& cache, int page, std::array<double, 4>* rect) {
  if (page < 0) return false;
  if (cache.rects_by_page) {
    const SceneProviderSeams& seams = scene_provider_seams();
    return seams.page_entry && seams.page_entry(page, rect, nullptr);
  }
  if (std::size_t(page) >= cache.rects.size()) return false;
  *rect = cache.rects[std::size_t(page)];
  return true;
}

std::string page_group_of(const PictureCache& cache, int page) {
  if (cache.rects_by_page) {
    const SceneProviderSeams& seams = scene_provider_seams();
    std::array<double, 4> rect{};
    std::string group;
    if (seams.page_entry && seams.page_entry(page, &rect, &group) && !group.empty()) return group;
  } else if (page >= 0 && std::size_t(page) < cache.groups.size()) {
    return cache.groups[std::size_t(page)];
  }
  return "p" + std::to_string(page);
}

PictureCache& page_picture_cache() {
  static PictureCache cache;
  return cache;
}

std::int64_t current_generation() {
  const SceneProviderSeams& seams = scene_provider_seams();
  return seams.generation ? seams.generation() : 0;
}

bool drawn_aside() { return bool(scene_provider_seams().picture_landed); }

// -- The drawing thread

// What the renderer reads of a node: no source text kept for writing back (start tags, the
// attributes as written), which is most of a copy's cost.
svgscene::Node shell_of(const svgscene::Node& n) {
  svgscene::Node out;
  out.kind = n.kind;
  if (!n.is_element() || n.sheet) out.raw = n.raw;
  out.tag = n.tag;
  out.name = n.name;
  out.self_closing = n.self_closing;
  out.sheet = n.sheet;
  out.id = n.id;
  out.attrs.reserve(n.attrs.size());
  for (const svgscene::Attr& a : n.attrs) {
    svgscene::Attr& b = out.attrs.emplace_back();
    b.qname = a.qname;
    b.has_value = a.has_value;
    b.quote = a.quote;
    b.value = a.value;
  }
  return out;
}

// About what a copied node holds: its place among its parent's children, the texts too long to
// sit in place and its attributes.
std::size_t held_bytes(const svgscene::ShortText& t) { return t.size() > svgscene::ShortText::kInPlace ? t.size() + 1 : 0; }
std::size_t copy_bytes_of(const svgscene::Node& n) {
  std::size_t bytes = sizeof(svgscene::Node) + held_bytes(n.raw) + held_bytes(n.name) +
                      n.attrs.capacity() * sizeof(svgscene::Attr);
  for (const svgscene::Attr& a : n.attrs)
    bytes += held_bytes(a.qname) + (a.value.capacity() > 15 ? a.value.capacity() + 1 : 0);
  return bytes;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
}

// Read in place, without a copy of the value: the copy of a page asks it of every page's group.
bool attr_is(const svgscene::Node& n, const std::string& local, std::string_view value) {
  const svgscene::Attr* a = svgscene::find_attr(n, local);
  return a && a->value == value;
}

using svgscene::is_page_group;

std::size_t& svg_children_looked_at() {
  static std::size_t looked = 0;
  return looked;
}

std::size_t& group_keys_read() {
  static std::size_t read = 0;
  return read;
}

bool group_key_is(const svgscene::Node& n, std::string_view key) {
  static const std::string kPageAttr = "data-pdf-page";
  ++group_keys_read();
  std::string_view v;
  if (svgscene::bare_sheet(n)) return svgscene::bare_sheet_value(n, kPageAttr, &v) && v == key;
  return attr_is(n, kPageAttr, key);
}

void adopt_worker_caches(svgscene::SceneRenderer& fresh, const WorkerPage& old) {
  if (!old.renderer || !old.root) return;
  std::unordered_map<std::string, std::uint64_t> previous;
  std::vector<const svgscene::Node*> work{old.root.get()};
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    for (const svgscene::Node& c : n->children) work.push_back(&c);
    if (!n->is_element() || n->id == 0) continue;
    const svgscene::Attr* a = svgscene::find_attr(*n, "data-lumo-nid");
    if (a && !a->value.empty()) previous.emplace(a->value, n->id);
  }
  fresh.adopt_caches(old.renderer.get(), previous, "data-lumo-nid");
}

void draw_job(Worker& w, const DrawJob& job, Landing& out) {
  WorkerPage& mine = w.pages[job.page];
  if (mine.root != job.root) {
    auto fresh = std::make_unique<svgscene::SceneRenderer>(*job.root);
    adopt_worker_caches(*fresh, mine);
    mine.renderer = std::move(fresh);
    mine.root = job.root;
  }
  mine.last_use = ++w.use_clock;
  mine.bytes = job.root_bytes;
  // Within the count the frames show and the copies' bytes together (a grid of text-heavy pages
  // held a copy and its layouts for each of eight), the page drawn now always kept.
  const auto held = [&w] {
    std::size_t bytes = 0;
    for (const auto& [p, kept] : w.pages) bytes += kept.bytes;
    return bytes;
  };
  while (w.pages.size() > std::clamp(job.renderers_kept, kFewestWorkerRenderers, kMostWorkerRenderers) ||
         (w.pages.size() > 1 && held() > job.copy_bytes)) {
    auto oldest = w.pages.end();
    for (auto it = w.pages.begin(); it != w.pages.end(); ++it)
      if (it->first != job.page && (oldest == w.pages.end() || it->second.last_use < oldest->second.last_use)) oldest = it;
    if (oldest == w.pages.end()) break;
    w.pages.erase(oldest);
  }
  const std::int64_t start = velo::perf_begin();
  PlacedProvider provider;
  provider.provider_scale = job.provider_scale;
  svgscene::SceneRenderer& renderer = *mine.renderer;
  const double f = job.key.inverse_zoom;
  renderer.provider = &provider;
  renderer.pixel_size = f > 0 && std::isfinite(f) ? f : 1;
  renderer.stop = job.cancel.get();
  gfx::PictureRecorder recorder;
  gfx::Canvas& rec = recorder.begin_recording(gfx::Rect{-kRecordBound, -kRecordBound, kRecordBound, kRecordBound});
  const std::array<double, 4>& r = job.rect;
  rec.translate(-r[0], -r[1]);
  out.stats = renderer.draw(&rec, svgscene::Rect::from_xywh(r[0], r[1], r[2], r[3]));
  out.picture = recorder.finish();
  renderer.provider = nullptr;
  renderer.stop = nullptr;
  mine.cache_bytes = renderer.cache_bytes();
  char detail[64];
  std::snprintf(detail, sizeof detail, "page %d, %d forme %d testi", job.page, int(out.stats.shapes), int(out.stats.texts));
  velo::perf_end(start, "page picture drawn aside", detail);
  // A copy the window let go of while this draw waited keeps no renderer.
  std::erase_if(w.unkept_later, [](const auto& gone) { return gone.expired(); });
  const auto unkept = std::find_if(w.unkept_later.begin(), w.unkept_later.end(),
                                   [&job](const auto& gone) { return same_owner(gone, job.root); });
  if (unkept != w.unkept_later.end()) {
    w.unkept_later.erase(unkept);
    w.pages.erase(job.page);
  }
  // Within the budget shared with the copies and the window's pictures, the renderers of the pages
  // drawn longest ago go, never those of the pages the last frames drew.
  const auto total = [&w] {
    std::size_t bytes = copies_alive_bytes() + drawing_ledger().pictures.load();
    for (const auto& [p, kept] : w.pages) bytes += kept.cache_bytes;
    return bytes;
  };
  while (w.pages.size() > 1 && total() > job.drawing_bytes) {
    auto oldest = w.pages.end();
    for (auto it = w.pages.begin(); it != w.pages.end(); ++it)
      if (it->first != job.page && std::find(job.in_view.begin(), job.in_view.end(), it->first) == job.in_view.end() &&
          (oldest == w.pages.end() || it->second.last_use < oldest->second.last_use))
        oldest = it;
    if (oldest == w.pages.end()) break;
    w.pages.erase(oldest);
  }
}

// Draws the job's rasters of `picture`; false when told to stop on the way.
bool draw_rasters(const DrawJob& job, const gfx::PicturePtr& picture, std::vector<PageRaster>& out) {
  for (const RasterJob& r : job.rasters) {
    if (job.cancel->load()) return false;
    const std::int64_t start = velo::perf_begin();
    auto surface = gfx::RasterSurface::make_white(r.made.area.width(), r.made.area.height());
    if (!surface) continue;
    gfx::Canvas& c = surface->canvas();
    c.clip_rect(r.clip);
    c.concat(r.matrix);
    if (!picture->playback(c, *job.cancel)) return false;
    PageRaster made = r.made;
    made.image = gfx::RasterSurface::into_image(std::move(surface));
    made.source = picture;
    char detail[96];
    std::snprintf(detail, sizeof detail, "page %d, %dx%d%s", job.page, r.made.area.width(), r.made.area.height(),
                  r.made.whole ? " whole" : "");
    velo::perf_end(start, "page raster drawn aside", detail);
    if (made.image) out.push_back(std::move(made));
  }
  return true;
}

void worker_body(Worker& w) {
  std::unique_lock lock(w.mutex);
  for (;;) {
    w.work.wait(lock, [&w] { return w.stop || !w.queue.empty() || !w.graveyard.empty() || w.forget; });
    if (w.stop) break;
    std::vector<std::shared_ptr<const void>> gone = std::move(w.graveyard);
    w.graveyard.clear();
    std::vector<std::weak_ptr<const svgscene::Node>> unkept = std::move(w.unkept);
    w.unkept.clear();
    const bool forget = w.forget;
    w.forget = false;
    if (!gone.empty() || !unkept.empty() || forget) {
      // Large copies are let go here, not on the window's thread.
      w.burying = true;
      lock.unlock();
      if (forget) w.pages.clear();
      if (forget) w.unkept_later.clear();
      for (const auto& let_go : unkept) {
        const auto under = std::find_if(w.pages.begin(), w.pages.end(),
                                        [&let_go](const auto& item) { return same_owner(let_go, item.second.root); });
        if (under != w.pages.end()) {
          w.pages.erase(under);
        } else if (!let_go.expired()) {
          // Still held by a draw that waits: its renderer goes once it is drawn.
          w.unkept_later.push_back(let_go);
        }
      }
      gone.clear();
      lock.lock();
      note_kept_roots(w);
      w.burying = false;
      w.idle.notify_all();
      continue;
    }
    DrawJob job = std::move(w.queue.front());
    w.queue.pop_front();
    w.running = true;
    w.running_cancel = job.cancel;
    w.running_page = job.page;
    w.running_key = job.key;
    w.running_rasters_only = bool(job.picture);
    const std::function<void()> hook = w.before_draw;
    lock.unlock();
    if (hook) hook();
    Landing landing;
    landing.page = job.page;
    landing.key = job.key;
    bool wanted = !job.cancel->load();
    if (wanted) {
      try {
        if (job.picture) {
          landing.source = job.picture;
          wanted = draw_rasters(job, job.picture, landing.rasters);
        } else {
          draw_job(w, job, landing);
          if (landing.picture && !job.cancel->load()) wanted = draw_rasters(job, landing.picture, landing.rasters);
        }
      } catch (...) {
        // Landing without a picture: the page keeps its raster and is not asked again.
        landing.picture = nullptr;
        landing.rasters.clear();
      }
      wanted = wanted && !job.cancel->load();
    }
    job = DrawJob{};
    lock.lock();
    note_kept_roots(w);
    w.running = false;
    w.running_cancel.reset();
    w.running_page = -1;
    const bool land = wanted && !w.stop;
    if (land) w.landed.push_back(std::move(landing));
    w.idle.notify_all();
    if (land) {
      lock.unlock();
      post_to_main_thread([] {
        const SceneProviderSeams& seams = scene_provider_seams();
        if (seams.picture_landed) seams.picture_landed();
      });
      lock.lock();
    }
  }
  w.running = false;
  w.idle.notify_all();
}

// Stops what is asked of the drawing thread for this scene: the waiting draws go, the running
// one is told to stop and its result will not be taken. Never waits.
// `keep_renderers`: the same document projected again, whose unchanged elements the drawing
// thread's caches still describe.
void forget_drawn_aside(PictureCache& cache, bool keep_renderers = false) {
  ++cache.epoch;
  cache.asked.clear();
  cache.rasters_asked.clear();
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  for (auto& [page, copy] : cache.copies)
    if (copy.root) w.graveyard.push_back(std::move(copy.root));
  cache.copies.clear();
  for (auto& [page, snapshot] : cache.snapshots)
    if (snapshot.root) w.graveyard.push_back(std::move(snapshot.root));
  cache.snapshots.clear();
  // The draws waiting and the pictures landed, perhaps the last holders of copies and pictures.
  if (!w.queue.empty()) w.graveyard.push_back(std::make_shared<const std::deque<DrawJob>>(std::move(w.queue)));
  w.queue.clear();
  if (!w.landed.empty()) w.graveyard.push_back(std::make_shared<const std::vector<Landing>>(std::move(w.landed)));
  w.landed.clear();
  if (w.running_cancel) w.running_cancel->store(true);
  if (!keep_renderers) w.forget = true;
  if (w.thread.joinable()) w.work.notify_one();
}

// `for_budget`: the copy goes to keep the copies within their bytes, and the drawing thread's
// renderer over it with it (a draw from it still waiting keeps it until drawn). Otherwise (a copy
// of another state of the scene, or replaced) the renderer stays, for the caches the page's next
// copy takes over.
void drop_snapshot(PictureCache& cache, int page, bool for_budget = false) {
  const auto it = cache.snapshots.find(page);
  if (it == cache.snapshots.end()) return;
  if (it->second.root) {
    Worker& w = worker();
    std::lock_guard lock(w.mutex);
    if (for_budget) w.unkept.push_back(it->second.root);
    w.graveyard.push_back(std::move(it->second.root));
    if (w.thread.joinable()) w.work.notify_one();
  }
  cache.snapshots.erase(it);
}

// Caller holds the worker's mutex. The draws no longer wanted leave the queue; what they hold (a
// copy of a page's scene, a picture), perhaps its last holder, is freed on the drawing thread.
template <typename Unwanted>
void unqueue_draws(Worker& w, Unwanted unwanted) {
  std::erase_if(w.queue, [&](DrawJob& j) {
    if (!unwanted(j)) return false;
    if (j.root) w.graveyard.push_back(std::move(j.root));
    if (j.picture) w.graveyard.push_back(std::move(j.picture));
    return true;
  });
}

void queue_draw(DrawJob job) {
  Worker& w = worker();
  {
    std::lock_guard lock(w.mutex);
    if (w.stop) return;
    const bool rasters_only = bool(job.picture);
    if (rasters_only) {
      // Only the page's rasters asked before are wanted no more; they go first, being what the
      // window shows now, and short beside a recording.
      unqueue_draws(w, [&](const DrawJob& j) { return j.picture && j.page == job.page; });
      if (w.running_cancel && w.running_rasters_only && w.running_page == job.page) w.running_cancel->store(true);
      w.queue.push_front(std::move(job));
    } else {
      // A waiting draw of this page, or a recording of another state of the scene, is wanted no
      // more (rasters of the pictures on screen still are).
      unqueue_draws(w, [&](const DrawJob& j) {
        return j.page == job.page ||
               (!j.picture && (j.key.epoch != job.key.epoch || j.key.generation != job.key.generation));
      });
      if (w.running_cancel &&
          (w.running_page == job.page || (!w.running_rasters_only && (w.running_key.epoch != job.key.epoch ||
                                                                      w.running_key.generation != job.key.generation))))
        w.running_cancel->store(true);
      w.queue.push_back(std::move(job));
    }
    if (!w.thread.joinable()) {
      try {
        w.thread = std::thread([&w] {
          velo::name_this_thread("velo-pictures");
          worker_body(w);
        });
      } catch (const std::system_error&) {
        // No thread to spare: the pages keep their rasters rather than the window failing.
        w.queue.clear();
        return;
      }
    }
  }
  w.work.notify_one();
}

svgscene::Node* node_at(svgscene::Node& root, const std::vector<std::uint32_t>& path) {
  svgscene::Node* n = &root;
  for (const std::uint32_t i : path) {
    if (i >= n->children.size()) return nullptr;
    n = &n->children[i];
  }
  return n;
}

enum class CopyStep { done, more, broken };

// What a look at the svg element's child `at` adds to what every page's copy keeps.
void note_shared_pick(SharedPicks& found, const svgscene::Node& svg, std::size_t at) {
  const svgscene::Node& child = svg.children[at];
  if (child.kind == svgscene::NodeKind::text) {
    if (!is_blank(child.raw)) found.others.push_back(std::uint32_t(at));
  } else if (!is_page_group(child)) {
    found.others.push_back(std::uint32_t(at));
  } else if (found.first_group == std::numeric_limits<std::size_t>::max()) {
    found.first_group = at;
  }
}

// The page's picks from what an earlier copy of this state of the scene found, when its own group
// lies where its number puts it; else the children are looked at as by the first copy.
bool picks_from_shared(const PageCopy& copy, CopyItem& item, const svgscene::Node& svg) {
  const SharedPicks* known = copy.shared;
  // Pages brought in or let go since leave the children beside the pages where they were.
  if (!known || known->scene != copy.scene || known->changes != copy.revision - copy.scene->svg_kinds_kept ||
      known->epoch != copy.epoch || known->children != svg.children.size())
    return false;
  std::size_t own = std::numeric_limits<std::size_t>::max();
  if (known->first_group != std::numeric_limits<std::size_t>::max()) {
    const std::size_t expected = known->first_group + 2 * std::size_t(std::max(copy.job.page, 0));
    if (expected >= svg.children.size() || !is_page_group(svg.children[expected]) ||
        !group_key_is(svg.children[expected], copy.group))
      return false;
    own = expected;
  }
  item.picks.clear();
  item.picks.reserve(known->others.size() + 1);
  bool placed = own == std::numeric_limits<std::size_t>::max();
  for (const std::uint32_t i : known->others) {
    if (!placed && own < i) {
      item.picks.push_back(std::uint32_t(own));
      placed = true;
    }
    item.picks.push_back(i);
  }
  if (!placed) item.picks.push_back(std::uint32_t(own));
  return true;
}

// Copies on until the deadline. Between two slices the copy keeps index paths into the scene, not
// pointers, and a slice begins only while the scene's revision is the one the copy began at.
CopyStep copy_slice(PageCopy& copy, std::chrono::steady_clock::time_point deadline) {
  svgscene::Node& root = copy.scene->root;
  const svgscene::Node* svg = svgscene::findSvgRoot(root);
  const std::string& own = copy.group;
  constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
  // Everything but the other pages' groups and the white space between them (as many text nodes
  // as pages, kept by every copy otherwise): the shared clip definitions and whatever lies beside
  // the pages stay. The groups follow one another, each after the same white space, in the pages'
  // order unless pages were moved: the page's own is looked for first where its number puts it,
  // so that no other group's key is read; found elsewhere, every group's key is.
  const auto kept = [&](CopyItem& item, const svgscene::Node& parent, std::size_t at) {
    const svgscene::Node& child = parent.children[at];
    if (child.kind == svgscene::NodeKind::text) return !is_blank(child.raw);
    if (!is_page_group(child)) return true;
    if (!item.own_looked_for) {
      item.own_looked_for = true;
      const std::size_t expected = at + 2 * std::size_t(std::max(copy.job.page, 0));
      if (expected < parent.children.size() && is_page_group(parent.children[expected]) &&
          group_key_is(parent.children[expected], own))
        item.own = expected;
    }
    return item.own != kUnknown ? at == item.own : group_key_is(child, own);
  };
  // The clock is read again once this much was copied, whatever the nodes' count: one node can
  // hold a long path or text, and eight of them would run far past the share.
  constexpr std::size_t kCheckAfterBytes = 64 * 1024;
  std::uint32_t steps = 0;
  std::size_t unchecked = 0;  // bytes copied since the clock was last read
  while (!copy.work.empty()) {
    CopyItem& item = copy.work.back();
    const svgscene::Node* source = node_at(root, item.path);
    if (!source) return CopyStep::broken;
    if (source == svg && !item.picked && item.scanned == 0 && picks_from_shared(copy, item, *source)) {
      item.picked = true;
      item.target->children.reserve(item.picks.size());
    } else if (source == svg && !item.picked) {
      // Two children a page: the look is sliced as the copy is.
      for (; item.scanned < source->children.size(); ++item.scanned, ++copy.scanned_now) {
        if ((++steps & 255) == 0 && std::chrono::steady_clock::now() >= deadline) return CopyStep::more;
        if (kept(item, *source, item.scanned)) item.picks.push_back(std::uint32_t(item.scanned));
        note_shared_pick(copy.found, *source, item.scanned);
        ++svg_children_looked_at();
      }
      item.picked = true;
      item.target->children.reserve(item.picks.size());
      if (copy.shared) {
        copy.found.scene = copy.scene;
        copy.found.changes = copy.revision - copy.scene->svg_kinds_kept;
        copy.found.epoch = copy.epoch;
        copy.found.children = source->children.size();
        *copy.shared = std::move(copy.found);
        copy.found = SharedPicks{};
      }
    } else if (item.next == 0 && source != svg) {
      // Reserved whole: the copied children never move while their own children are copied.
      item.target->children.reserve(source->children.size());
    }
    bool paused = false;
    std::vector<CopyItem> deeper;
    const std::size_t end = item.picked ? item.picks.size() : source->children.size();
    while (item.next < end) {
      // Often, and after any big node.
      if ((++steps & 7) == 0 || unchecked >= kCheckAfterBytes) {
        unchecked = 0;
        if (std::chrono::steady_clock::now() >= deadline) {
          paused = true;
          break;
        }
      }
      const std::uint32_t i = item.picked ? item.picks[item.next++] : std::uint32_t(item.next++);
      if (i >= source->children.size()) return CopyStep::broken;
      const svgscene::Node& child = source->children[i];
      // More children than when the copy of this node began: the tree moved under the copy, and
      // growing the copied children would move those the deeper items point into.
      if (item.target->children.size() == item.target->children.capacity()) return CopyStep::broken;
      item.target->children.push_back(shell_of(child));
      ++copy.copied_now;
      const std::size_t bytes = copy_bytes_of(item.target->children.back());
      copy.bytes += bytes;
      unchecked += bytes;
      if (!child.children.empty()) {
        CopyItem next;
        next.path = item.path;
        next.path.push_back(i);
        next.target = &item.target->children.back();
        deeper.push_back(std::move(next));
      }
    }
    if (!paused) copy.work.pop_back();
    // `item` may be gone from here on.
    for (auto it = deeper.rbegin(); it != deeper.rend(); ++it) copy.work.push_back(std::move(*it));
    if (paused) return CopyStep::more;
  }
  return CopyStep::done;
}

void run_copies(PictureCache& cache, bool own_turn);
void keep_drawing_within(PictureCache& cache, int spared);

void let_go(std::shared_ptr<const void> what) {
  if (!what) return;
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  w.graveyard.push_back(std::move(what));
  if (w.thread.joinable()) w.work.notify_one();
}

// A raster's pixels and the picture it was drawn from (which may be its last holder) go the
// same way.
void let_go_raster(PageRaster& r) {
  if (r.image || r.source) {
    Worker& w = worker();
    std::lock_guard lock(w.mutex);
    if (r.image) w.graveyard.push_back(std::move(r.image));
    if (r.source) w.graveyard.push_back(std::move(r.source));
    if (w.thread.joinable()) w.work.notify_one();
  }
  r = PageRaster{};
}

// Pictures and rasters are freed on the drawing thread once it runs (the window's thread would
// free a megabyte of small blocks a picture); without it, here.
void let_go_entries(std::map<int, PageCacheEntry>& entries) {
  if (entries.empty()) return;
  Worker& w = worker();
  {
    std::lock_guard lock(w.mutex);
    if (w.thread.joinable() && !w.stop) {
      w.graveyard.push_back(std::make_shared<const std::map<int, PageCacheEntry>>(std::move(entries)));
      entries.clear();
      w.work.notify_one();
      return;
    }
  }
  entries.clear();
}

void post_copies(PictureCache& cache) {
  if (cache.copies.empty() || cache.copies_posted) return;
  cache.copies_posted = true;
  post_to_main_thread([] {
    PictureCache& c = page_picture_cache();
    c.copies_posted = false;
    run_copies(c, true);
  });
}

std::size_t& page_copy_bytes_allowed() {
  static std::size_t bytes = kPageCopyBytes;
  return bytes;
}

// The drawing thread's renderers, and of them those over a copy the window no longer keeps.
std::pair<std::size_t, std::size_t> worker_renderers(const PictureCache& cache) {
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  std::size_t apart = 0;
  // Compared without taking a share: the last one let go here would free a copy on this thread.
  for (const auto& kept : w.kept_roots)
    if (!kept.expired() && std::none_of(cache.snapshots.begin(), cache.snapshots.end(), [&kept](const auto& item) {
          return !kept.owner_before(item.second.root) && !item.second.root.owner_before(kept);
        }))
      ++apart;
  return {w.kept_roots.size(), apart};
}

std::size_t snapshot_bytes(const PictureCache& cache) {
  std::size_t bytes = 0;
  for (const auto& [p, snapshot] : cache.snapshots) bytes += snapshot.bytes;
  return bytes;
}

// Lets the copies of the pages shown longest ago go until `most` stay, `spared` among them, and
// until they hold no more than their bytes (one stays whatever it holds).
void keep_snapshots_within(PictureCache& cache, std::size_t most, int spared) {
  while (cache.snapshots.size() > most ||
         (cache.snapshots.size() > 1 && snapshot_bytes(cache) > page_copy_bytes_allowed())) {
    int oldest = -1;
    std::int64_t oldest_use = std::numeric_limits<std::int64_t>::max();
    for (const auto& [p, snapshot] : cache.snapshots) {
      if (p == spared) continue;
      const auto e = cache.entries.find(p);
      const std::int64_t use = e == cache.entries.end() ? 0 : e->second.last_use;
      if (oldest < 0 || use < oldest_use) {
        oldest = p;
        oldest_use = use;
      }
    }
    if (oldest < 0) return;
    drop_snapshot(cache, oldest, true);
  }
}

}  // namespace

ThreadClock thread_clock() {
  ThreadClock c;
  timespec t{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) c.cpu_ms = double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  rusage u{};
  if (::getrusage(RUSAGE_THREAD, &u) == 0) {
    c.waits = u.ru_nvcsw;
    c.preempted = u.ru_nivcsw;
  }
  return c;
}

namespace {

// A slice of every copy under way, within one frame's share of the window's thread (in a turn of
// its own, or within a frame: then at most one share every 16 ms); the copies done go to the
// drawing thread.
void run_copies(PictureCache& cache, bool own_turn) {
  const auto start = std::chrono::steady_clock::now();
  if (own_turn || start >= cache.copy_window_end) {
    cache.copy_window_end = start + std::chrono::milliseconds(16);
    cache.copy_deadline = start + std::chrono::microseconds(copy_slice_microseconds());
  }
  const auto deadline = own_turn ? cache.copy_deadline : std::min(cache.copy_deadline, cache.frame_began + kFrameCopiesEnd);
  // A turn of its own always takes a step (the first nodes come before the clock is read).
  if (!own_turn && start >= deadline) {
    post_copies(cache);
    return;
  }
  const std::int64_t generation = current_generation();
  // The copies run in turns of their own, which may come after the document replaced its scene
  // and before a frame told the cache: the scene attached is then gone, and is not read.
  const SceneProviderSeams& seams = scene_provider_seams();
  const bool attached_alive = cache.scene && seams.current_scene && seams.current_scene() == cache.scene;
  bool abandoned = false;
  std::size_t copied_bytes = 0;  // of the copies finished in this slice
  const bool traced = velo::perf_enabled();
  const ThreadClock clock_at_start = traced ? thread_clock() : ThreadClock{};
  double copy_ms = 0, hand_ms = 0;  // copying, and handing finished copies over
  int moved = 0, unwanted = 0, slices = 0;  // copies abandoned: the scene moved, or no longer asked
  std::size_t scanned = 0, copied = 0;
  for (auto it = cache.copies.begin(); it != cache.copies.end();) {
    PageCopy& copy = it->second;
    const auto asked = cache.asked.find(it->first);
    const bool same_tree = copy.scene == cache.scene && copy.scene->revision == copy.revision;
    const bool wanted = attached_alive && same_tree && copy.job.key.epoch == cache.epoch &&
                        copy.job.key.generation == generation && asked != cache.asked.end() && asked->second == copy.job.key;
    const auto copy_start = std::chrono::steady_clock::now();
    const CopyStep step = wanted ? copy_slice(copy, deadline) : CopyStep::broken;
    const auto copy_end = std::chrono::steady_clock::now();
    copy_ms += std::chrono::duration<double, std::milli>(copy_end - copy_start).count();
    ++copy.slices;
    scanned += copy.scanned_now;
    copied += copy.copied_now;
    copy.scanned_now = copy.copied_now = 0;
    if (step == CopyStep::more) break;
    if (step == CopyStep::broken) {
      if (wanted || (attached_alive && !same_tree))
        ++moved;
      else
        ++unwanted;
      // The scene moved under the copy: asked again at the next frame.
      if (asked != cache.asked.end() && asked->second == copy.job.key) cache.asked.erase(asked);
      let_go(std::move(copy.root));
      abandoned = true;
    } else {
      const int page = it->first;
      drop_snapshot(cache, page);
      PageSnapshot& made = cache.snapshots[page];
      made.epoch = copy.job.key.epoch;
      made.generation = copy.job.key.generation;
      made.root = copy.root;
      made.bytes = copy.bytes;
      note_copy_bytes(copy.root.get(), copy.bytes);
      copied_bytes += copy.bytes;
      slices = copy.slices;
      copy.job.root_bytes = copy.bytes;
      // Copies asked in one frame may all finish after it (a slice a turn): each ask counted
      // only the copies finished by then.
      keep_snapshots_within(cache, cache.renderers_kept, page);
      keep_drawing_within(cache, page);
      copy.job.root = std::move(copy.root);
      queue_draw(std::move(copy.job));
      hand_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copy_end).count();
    }
    it = cache.copies.erase(it);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (traced) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char detail[96] = "";
    if (copied_bytes > 0) {
      std::size_t alive = 0;
      {
        CopyLedger& ledger = copy_ledger();
        std::lock_guard lock(ledger.mutex);
        alive = ledger.alive.size();
      }
      std::snprintf(detail, sizeof detail, "%zu KB copied in %d slices, %zu alive", copied_bytes >> 10, slices, alive);
    }
    velo::perf_record("snapshot page scene", ms, detail);
    // Where the slice's time went: copying, handing copies over, or waiting for a core.
    const ThreadClock now = thread_clock();
    std::snprintf(detail, sizeof detail, "cpu %.1f copy %.1f hand %.1f sw %ld/%ld", now.cpu_ms - clock_at_start.cpu_ms,
                  copy_ms, hand_ms, now.waits - clock_at_start.waits, now.preempted - clock_at_start.preempted);
    velo::perf_record("snapshot slice parts", ms, detail);
    std::snprintf(detail, sizeof detail, "scanned %zu copied %zu mv %d un %d", scanned, copied, moved, unwanted);
    velo::perf_record("snapshot slice work", ms, detail);
  }
  post_copies(cache);
  if (abandoned) {
    if (seams.picture_landed) post_to_main_thread([] {
        const SceneProviderSeams& s = scene_provider_seams();
        if (s.picture_landed) s.picture_landed();
      });
  }
}

// Asks the drawing thread for the page's picture, unless it was asked for this key already: from
// the page's copy of this state of the scene, or from one copied first.
// Whether the page was drawn by this frame or the one before, or lies within a view's height of
// the view the last frame synced.
bool near_view(const PictureCache& cache, int page) {
  const auto entry = cache.entries.find(page);
  if (entry != cache.entries.end() && entry->second.last_use > cache.last_frame_mark) return true;
  std::array<double, 4> r{};
  if (!cache.view_known || !page_rect_of(cache, page, &r)) return true;
  const auto& v = cache.view;
  return r[0] < v[0] + v[2] && r[0] + r[2] > v[0] && r[1] < v[1] + 2 * v[3] && r[1] + r[3] > v[1] - v[3];
}

// The pictures asked of pages scrolled out of view go unasked: held PageDown asks one a page, each
// with its copy of the scene, and the drawing thread would draw every one of them after the view
// has passed (the copies waiting meanwhile, some megabytes each). A page shown again is asked again.
void drop_draws_out_of_view(PictureCache& cache) {
  if (!cache.view_known) return;
  const auto unask = [&cache](int page, const PictureKey& key) {
    const auto asked = cache.asked.find(page);
    if (asked != cache.asked.end() && asked->second == key) cache.asked.erase(asked);
  };
  for (auto& [page, copy] : cache.copies)
    if (!near_view(cache, page)) unask(page, copy.job.key);  // the copy is then abandoned
  Worker& w = worker();
  // The pages' places are asked of the shell without the drawing thread's mutex.
  std::vector<int> waiting;
  {
    std::lock_guard lock(w.mutex);
    for (const DrawJob& j : w.queue)
      if (!j.picture) waiting.push_back(j.page);
    if (w.running_cancel && !w.running_rasters_only && w.running_page >= 0) waiting.push_back(w.running_page);
  }
  std::vector<int> far;
  for (const int page : waiting)
    if (!near_view(cache, page)) far.push_back(page);
  if (far.empty()) return;
  const auto is_far = [&far](int page) { return std::find(far.begin(), far.end(), page) != far.end(); };
  std::lock_guard lock(w.mutex);
  std::erase_if(w.queue, [&](DrawJob& j) {
    if (j.picture || !is_far(j.page)) return false;
    unask(j.page, j.key);
    if (j.root) w.graveyard.push_back(std::move(j.root));
    return true;
  });
  if (w.running_cancel && !w.running_rasters_only && is_far(w.running_page)) {
    unask(w.running_page, w.running_key);
    w.running_cancel->store(true);
  }
  if (w.thread.joinable()) w.work.notify_one();
}

// The copies of pages the view has left go, and the drawing thread's renderers over them: a held
// PageDown passes a page a frame, and each page passed kept its copy and its renderer's layouts
// (megabytes for a page of text) until as many pages again had been copied. A page shown again is
// copied again.
void drop_copies_out_of_view(PictureCache& cache) {
  if (!cache.view_known) return;
  std::vector<int> far;
  for (const auto& [page, snapshot] : cache.snapshots)
    if (!near_view(cache, page)) far.push_back(page);
  for (const int page : far) drop_snapshot(cache, page, true);
}

void ask_aside(PictureCache& cache, int page, const std::array<double, 4>& rect, double provider_scale,
               const PictureKey& key, std::vector<RasterJob> rasters) {
  const auto asked = cache.asked.find(page);
  if (asked != cache.asked.end() && asked->second == key) return;
  if (!cache.scene) return;
  drop_draws_out_of_view(cache);
  DrawJob job;
  job.rasters = std::move(rasters);
  job.page = page;
  job.rect = rect;
  job.provider_scale = provider_scale;
  job.key = key;
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  // A frame showing more pages than the last one keeps them all from its first asks on.
  cache.renderers_kept = std::clamp(std::max(cache.renderers_kept, pages_used_since(cache, cache.frame_mark) + 1),
                                    kFewestWorkerRenderers, kMostWorkerRenderers);
  job.renderers_kept = cache.renderers_kept;
  job.copy_bytes = page_copy_bytes_allowed();
  job.drawing_bytes = drawing_bytes_allowed();
  job.in_view.push_back(page);
  for (const auto& [p, entry] : cache.entries)
    if (entry.last_use > cache.last_frame_mark && p != page) job.in_view.push_back(p);
  cache.asked[page] = key;
  const auto known = cache.snapshots.find(page);
  if (known != cache.snapshots.end() && known->second.root && known->second.epoch == key.epoch &&
      known->second.generation == key.generation) {
    job.root = known->second.root;
    job.root_bytes = known->second.bytes;
    queue_draw(std::move(job));
    return;
  }
  // Copies of other states of the scene are of no more use.
  std::vector<int> stale;
  for (const auto& [p, snapshot] : cache.snapshots)
    if (p != page && (snapshot.epoch != key.epoch || snapshot.generation != key.generation)) stale.push_back(p);
  for (const int p : stale) drop_snapshot(cache, p);
  // Beyond what is kept, the copies of the pages shown longest ago go.
  keep_snapshots_within(cache, cache.renderers_kept - 1, -1);
  PageCopy& copy = cache.copies[page];
  let_go(std::move(copy.root));  // a copy of this page under way, abandoned
  copy = PageCopy{};
  copy.job = std::move(job);
  copy.group = page_group_of(cache, page);
  copy.scene = cache.scene;
  copy.revision = cache.scene->revision;
  copy.shared = &cache.shared_picks;
  copy.epoch = cache.epoch;
  copy.root = new_copy_root(page, shell_of(cache.scene->root));
  CopyItem first;
  first.target = copy.root.get();
  copy.work.push_back(std::move(first));
  run_copies(cache, false);
}

void note_recording(PageCacheEntry& entry, const svgscene::DrawStats& stats) {
  const auto advanced = stats.tags.find("text-advanced");
  const int placed = stats.links_drawn + stats.links_missing;
  entry.bucket_bound = placed > 0;
  // The renderer counts advanced text when it lays the text out, and keeps the layout: a
  // later recording of the same page no longer reports it, so the flag stays once set.
  entry.zoom_bound = entry.zoom_bound || (advanced != stats.tags.end() && advanced->second > 0);
}

double raster_bytes(const PageRaster& r) { return r.image ? 4.0 * double(r.area.width()) * double(r.area.height()) : 0; }

// Rasters of the pages shown longest ago go until the rest fit the budget; `keep`'s stay.
void trim_rasters(PictureCache& cache, int keep) {
  double total = 0;
  for (const auto& [page, entry] : cache.entries) total += raster_bytes(entry.full) + raster_bytes(entry.part);
  while (total > cache.raster_budget) {
    PageCacheEntry* oldest = nullptr;
    for (auto& [page, entry] : cache.entries)
      if (page != keep && entry.last_use <= cache.last_frame_mark && (entry.full.image || entry.part.image) &&
          (!oldest || entry.last_use < oldest->last_use))
        oldest = &entry;
    if (!oldest) break;
    total -= raster_bytes(oldest->full) + raster_bytes(oldest->part);
    let_go_raster(oldest->full);
    let_go_raster(oldest->part);
  }
  // A page whose picture went before its rasters did holds nothing more.
  std::erase_if(cache.entries, [keep](const auto& item) {
    const PageCacheEntry& e = item.second;
    return item.first != keep && !e.picture && !e.full.image && !e.part.image;
  });
}

std::size_t page_bytes(const PageCacheEntry& entry) {
  return (entry.picture ? entry.picture->held_bytes() : 0) + std::size_t(raster_bytes(entry.full) + raster_bytes(entry.part));
}

// Within the budget shared with the drawing thread's renderers and the copies, what the pages drawn
// longest ago hold goes, a page at a time: its copy (and the renderer over it), its picture and its
// rasters; never what the pages the last two frames drew hold, nor `spared`'s. Drawn again, such a
// page is copied and recorded anew.
void keep_drawing_within(PictureCache& cache, int spared) {
  if (!drawn_aside()) return;
  const std::int64_t start = velo::perf_begin();
  std::size_t pictures = 0;
  for (const auto& [page, entry] : cache.entries) pictures += page_bytes(entry);
  drawing_ledger().pictures.store(pictures);
  const std::size_t allowed = drawing_bytes_allowed();
  std::map<int, std::size_t> renderers;
  {
    Worker& w = worker();
    std::lock_guard lock(w.mutex);
    renderers = w.renderer_bytes;
  }
  std::size_t total = pictures + copies_alive_bytes() + drawing_ledger().renderers.load();
  const auto last_use = [&cache](int page) -> std::int64_t {
    const auto e = cache.entries.find(page);
    return e == cache.entries.end() ? 0 : e->second.last_use;
  };
  bool let_go_any = false;
  while (total > allowed) {
    int oldest = -1;
    std::int64_t oldest_use = std::numeric_limits<std::int64_t>::max();
    const auto consider = [&](int page) {
      const std::int64_t use = last_use(page);
      if (page == spared || use > cache.last_frame_mark || use >= oldest_use) return;
      oldest = page;
      oldest_use = use;
    };
    for (const auto& [page, entry] : cache.entries)
      if (entry.picture || entry.full.image || entry.part.image) consider(page);
    for (const auto& [page, snapshot] : cache.snapshots) consider(page);
    if (oldest < 0) break;
    std::size_t released = 0;
    if (const auto it = cache.snapshots.find(oldest); it != cache.snapshots.end()) {
      released += it->second.bytes + renderers[oldest];
      drop_snapshot(cache, oldest, true);
    }
    if (const auto it = cache.entries.find(oldest); it != cache.entries.end()) {
      const std::size_t bytes = page_bytes(it->second);
      released += bytes;
      pictures -= std::min(pictures, bytes);
      let_go(std::move(it->second.picture));
      let_go_raster(it->second.full);
      let_go_raster(it->second.part);
      cache.entries.erase(it);
      cache.rasters_asked.erase(oldest);
    }
    total -= std::min(total, released);
    let_go_any = true;
  }
  drawing_ledger().pictures.store(pictures);
  // Reported as pictures land and as pages are let go, not for every page of every frame.
  if (velo::perf_enabled() && (spared < 0 || let_go_any)) {
    // What each holder keeps as the budget left it (the renderers' as the drawing thread last counted).
    std::size_t rasters = 0;
    for (const auto& [page, entry] : cache.entries) rasters += std::size_t(raster_bytes(entry.full) + raster_bytes(entry.part));
    char detail[160];
    std::snprintf(detail, sizeof detail, "copies %zu KB, renderers %zu KB, recordings %zu KB, rasters %zu KB, of %zu KB",
                  copies_alive_bytes() >> 10, drawing_ledger().renderers.load() >> 10, (pictures - std::min(pictures, rasters)) >> 10,
                  rasters >> 10, allowed >> 10);
    velo::perf_end(start, "keep drawing within budget", detail);
  }
}

// A landing's rasters replace the page's: a whole page without a part ends the part.
void take_rasters(PictureCache& cache, int page, PageCacheEntry& entry, std::vector<PageRaster>& rasters) {
  if (rasters.empty()) return;
  bool part = false;
  for (PageRaster& r : rasters) {
    part = part || !r.whole;
    PageRaster& kept = r.whole ? entry.full : entry.part;
    let_go_raster(kept);
    kept = std::move(r);
  }
  if (!part) let_go_raster(entry.part);
  ++cache.rasters_aside;
  // The zoom shown: the part comes last, after the whole page beneath it.
  cache.raster_scale = (part ? entry.part : entry.full).scale;
  trim_rasters(cache, page);
}

RasterAsk ask_of(const gfx::PicturePtr& source, const PageRaster& r) { return RasterAsk{source, r.scale, r.fx, r.fy, r.area}; }

// Takes in the pictures and rasters drawn aside that are still this scene's as it now stands.
void take_landed(PictureCache& cache, std::int64_t generation) {
  std::vector<Landing> landed;
  bool settled = false;
  {
    Worker& w = worker();
    std::lock_guard lock(w.mutex);
    landed.swap(w.landed);
    settled = !landed.empty() && cache.copies.empty() && w.queue.empty() && !w.running;
  }
  if (settled && cache.trim_when_settled) {
    cache.trim_when_settled = false;
    ++cache.heap_trims;
    velo::trim_heaps_aside();
  }
  for (Landing& l : landed) {
    if (l.source) {
      // Rasters alone: wanted while the page shows that picture and they are the ones asked last
      // (a raster of a zoom or a place left meanwhile is not).
      const auto asked = cache.rasters_asked.find(l.page);
      const auto entry = cache.entries.find(l.page);
      const bool wanted = asked != cache.rasters_asked.end() && !l.rasters.empty() &&
                          asked->second == ask_of(l.source, l.rasters.back()) && entry != cache.entries.end() &&
                          entry->second.picture == l.source;
      // A failed one stays asked, so it is not drawn again for this place.
      if (wanted) {
        cache.rasters_asked.erase(asked);
        take_rasters(cache, l.page, entry->second, l.rasters);
      }
      continue;
    }
    const auto asked = cache.asked.find(l.page);
    const bool current = l.key.epoch == cache.epoch && l.key.generation == generation;
    if (!l.picture && current) continue;  // failed: stays asked, so not drawn again for this key
    if (asked != cache.asked.end() && asked->second == l.key) cache.asked.erase(asked);
    if (!current) continue;
    PageCacheEntry& entry = cache.entries[l.page];
    let_go(std::move(entry.picture));
    entry.picture = std::move(l.picture);
    entry.generation = l.key.generation;
    entry.bucket = l.key.bucket;
    entry.inverse_zoom = l.key.inverse_zoom;
    note_recording(entry, l.stats);
    entry.last_use = ++cache.use_clock;
    ++cache.recordings;
    ++cache.recordings_aside;
    // Its rasters are of the new picture: whatever was asked of the old one is not wanted. Without
    // any (the page was out of the frame's clip), the old ones stand in until the next are drawn.
    cache.rasters_asked.erase(l.page);
    take_rasters(cache, l.page, entry, l.rasters);
  }
  if (landed.empty()) return;
  // What was not taken in (another state of the scene's pictures, rasters no longer asked).
  let_go(std::make_shared<const std::vector<Landing>>(std::move(landed)));
  keep_drawing_within(cache, -1);
}

// Where a page falls on the device and what of it the frame shows, for its rasters.
struct RasterPlan {
  bool ok = false;           // the page can be shown from rasters (`shown` may still be empty)
  gfx::Rect page;           // device pixels
  double scale = 0;         // device pixels a layout unit
  double fx = 0, fy = 0;    // of the page's top-left corner in its pixel
  double ox = 0, oy = 0;    // that pixel
  gfx::IRect pixels;        // the page's pixels, from that one
  gfx::IRect shown;         // the part the frame shows, the same way
  gfx::Matrix to_device;    // picture to device
  PageSheet sheet;          // the page as it now stands
};

// What puts a sheet whose device rectangle is `page` on the nearest whole pixel, as the page's
// own raster is put: drawn at the fraction the centring leaves, its strokes would fall on other
// pixels once its scene draws it than before, and its text would change under the first edit.
gfx::Point whole_pixel_shift(const gfx::Rect& page) {
  const double sx = std::round(page.x0) - page.x0, sy = std::round(page.y0) - page.y0;
  return std::isfinite(sx) && std::isfinite(sy) ? gfx::Point{sx, sy} : gfx::Point{0, 0};
}

RasterPlan plan_rasters(const gfx::Canvas& canvas, const gfx::Rect& destination, double e) {
  RasterPlan plan;
  const gfx::Matrix& base = canvas.matrix();
  // Only axis-kept matrices of one scale (the window's frame): anything else keeps the raster
  // the caller draws.
  if (!(base.b == 0 && base.c == 0 && base.a > 0 && base.a == base.d) || !base.is_finite()) return plan;
  plan.page = base.map_rect(destination).sorted();
  const gfx::Point shift = whole_pixel_shift(plan.page);
  plan.page = gfx::Rect{plan.page.x0 + shift.x, plan.page.y0 + shift.y, plan.page.x1 + shift.x, plan.page.y1 + shift.y};
  plan.scale = e * base.a;
  const double w = plan.page.x1 - std::floor(plan.page.x0), h = plan.page.y1 - std::floor(plan.page.y0);
  if (!(w >= 1 && h >= 1 && w < 1e7 && h < 1e7) || !(plan.scale > 0) || !std::isfinite(plan.scale)) return plan;
  plan.ox = std::floor(plan.page.x0);
  plan.oy = std::floor(plan.page.y0);
  plan.fx = plan.page.x0 - plan.ox;
  plan.fy = plan.page.y0 - plan.oy;
  plan.pixels = gfx::IRect{0, 0, int(std::ceil(w)), int(std::ceil(h))};
  const gfx::IRect clip = canvas.device_clip_bounds();
  const int cx = int(plan.ox), cy = int(plan.oy);
  plan.shown = plan.pixels.intersected(gfx::IRect{clip.x0 - cx, clip.y0 - cy, clip.x1 - cx, clip.y1 - cy});
  plan.to_device = gfx::Matrix::translate(shift.x, shift.y) * base * gfx::Matrix{e, 0, 0, e, destination.x0, destination.y0};
  plan.ok = true;
  return plan;
}

// Whether the raster was drawn of the page as it now stands (not turned or resized since).
bool same_sheet(const PageSheet& a, const PageSheet& b) {
  const auto near = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(y)); };
  return a.group == b.group && a.shown == b.shown && near(a.width, b.width) && near(a.height, b.height);
}

// Whether the raster is of the plan's zoom and place, pixel for pixel.
bool in_step(const PageRaster& raster, const RasterPlan& plan) {
  return raster.image && same_sheet(raster.sheet, plan.sheet) && raster.scale == plan.scale &&
         std::abs(raster.fx - plan.fx) < 1e-9 && std::abs(raster.fy - plan.fy) < 1e-9;
}

bool covers(const PageRaster& raster, const RasterPlan& plan) {
  const gfx::IRect& a = raster.area;
  const gfx::IRect& s = plan.shown;
  return in_step(raster, plan) && a.x0 <= s.x0 && a.y0 <= s.y0 && a.x1 >= s.x1 && a.y1 >= s.y1;
}

// The rasters that would show the page as the plan asks: the whole page when it fits, else the
// part shown with a margin, and the whole page smaller unless there is one of this picture.
std::vector<RasterJob> rasters_for(const RasterPlan& plan, const std::array<double, 4>& r,
                                   const PageCacheEntry* entry, const gfx::PicturePtr& picture) {
  std::vector<RasterJob> out;
  const double pixels = double(plan.pixels.width()) * double(plan.pixels.height());
  const auto shown_here = [&](const gfx::IRect& area) {
    RasterJob job;
    job.made.scale = plan.scale;
    job.made.fx = plan.fx;
    job.made.fy = plan.fy;
    job.made.area = area;
    job.made.whole = area == plan.pixels;
    const double dx = plan.ox + area.x0, dy = plan.oy + area.y0;
    job.matrix = gfx::Matrix::translate(-dx, -dy) * plan.to_device;
    job.clip = gfx::Rect{plan.page.x0 - dx, plan.page.y0 - dy, plan.page.x1 - dx, plan.page.y1 - dy};
    return job;
  };
  if (pixels <= kWholePagePixels) {
    out.push_back(shown_here(plan.pixels));
    return out;
  }
  if (!(entry && entry->full.image && entry->full.source == picture)) {
    const double k = std::sqrt(kOverviewPixels / pixels), so = plan.scale * k;
    RasterJob job;
    job.made.scale = so;
    job.made.area = gfx::IRect{0, 0, std::max(1, int(std::ceil(so * r[2]))), std::max(1, int(std::ceil(so * r[3])))};
    job.made.whole = true;
    job.matrix = gfx::Matrix{so, 0, 0, so, 0, 0};
    job.clip = gfx::Rect{0, 0, so * r[2], so * r[3]};
    out.push_back(job);
  }
  const gfx::IRect& v = plan.shown;
  int mx = std::max(kPartMargin, v.width() / 2), my = std::max(kPartMargin, v.height() / 2);
  while ((double(v.width()) + 2 * mx) * (double(v.height()) + 2 * my) > kPartPixels && (mx > 64 || my > 64)) {
    mx = std::max(64, mx / 2);
    my = std::max(64, my / 2);
  }
  const gfx::IRect area = plan.pixels.intersected(gfx::IRect{v.x0 - mx, v.y0 - my, v.x1 + mx, v.y1 + my});
  // The part last of all: its ask is the one a landing is known by.
  if (double(area.width()) * double(area.height()) <= kPartPixels) out.push_back(shown_here(area));
  return out;
}

// The rasters to ask, each marked with the page as it stands now.
std::vector<RasterJob> sheet_rasters(const RasterPlan& plan, const std::array<double, 4>& r,
                                     const PageCacheEntry* entry, const gfx::PicturePtr& picture) {
  std::vector<RasterJob> out = rasters_for(plan, r, entry, picture);
  for (RasterJob& job : out) job.made.sheet = plan.sheet;
  return out;
}

// The page's own space (y up) to its sheet as shown (points from its top-left corner, y down),
// and the sheet's size; false for a turn or box it cannot show.
bool space_to_sheet(const PageShown& shown, gfx::Matrix* out, double* width, double* height) {
  const auto& [x0, y0, x1, y1] = shown.box;
  const double w = x1 - x0, h = y1 - y0;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
  const gfx::Matrix upright{1, 0, 0, -1, -x0, y1};
  gfx::Matrix turn;
  *width = h;
  *height = w;
  switch (shown.turn) {
    case 0: *width = w; *height = h; break;
    case 90: turn = gfx::Matrix{0, 1, -1, 0, h, 0}; break;
    case 180: turn = gfx::Matrix{-1, 0, 0, -1, w, h}; *width = w; *height = h; break;
    case 270: turn = gfx::Matrix{0, -1, 1, 0, 0, w}; break;
    default: return false;
  }
  *out = turn * upright;
  return true;
}

// A raster of the page as it showed its space before (turned, cropped or both since, or that
// undone), put where the same points of the page now show, cut to the sheet, until the page's
// new one lands: the sheet shows what it held rather than going white meanwhile. False when
// either way of showing is not known.
bool put_reshaped(gfx::Canvas& canvas, const PageRaster& raster, const RasterPlan& plan) {
  const PageSheet& was = raster.sheet;
  const PageSheet& now = plan.sheet;
  gfx::Matrix before, after, back;
  double w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  if (!space_to_sheet(was.shown, &before, &w0, &h0) || !space_to_sheet(now.shown, &after, &w1, &h1)) return false;
  if (!before.invert(&back) || !(was.width > 0) || !(was.height > 0) || !(raster.scale > 0)) return false;
  // The raster's pixels to the layout units of the page as drawn, to the points of its sheet
  // then, through the page's space to its sheet now, to layout units and device pixels.
  const double s0 = raster.scale;
  const gfx::Matrix from_pixels{1 / s0, 0, 0, 1 / s0, (raster.area.x0 - raster.fx) / s0, (raster.area.y0 - raster.fy) / s0};
  const gfx::Matrix to_points = gfx::Matrix::scale(w0 / was.width, h0 / was.height);
  const gfx::Matrix to_layout = gfx::Matrix::scale(now.width / w1, now.height / h1);
  const gfx::Matrix to_device{plan.scale, 0, 0, plan.scale, plan.page.x0, plan.page.y0};
  const gfx::Matrix m = to_device * to_layout * after * back * to_points * from_pixels;
  if (!m.is_finite()) return false;
  gfx::AutoRestore keep(canvas);
  canvas.concat(m);
  canvas.draw_image(raster.image, 0, 0, gfx::Sampling::Linear);
  return true;
}

// Puts the raster on the device where its pixels fall on the page as now shown.
void put_raster(gfx::Canvas& canvas, const PageRaster& raster, const RasterPlan& plan) {
  if (!raster.image || raster.sheet.group != plan.sheet.group) return;
  if (!(raster.sheet.shown == plan.sheet.shown) && put_reshaped(canvas, raster, plan)) return;
  if (in_step(raster, plan)) {
    canvas.draw_image(raster.image, plan.ox + raster.area.x0, plan.oy + raster.area.y0, gfx::Sampling::Nearest);
    return;
  }
  const double k = plan.scale / raster.scale;
  const gfx::Rect to{plan.page.x0 + k * (raster.area.x0 - raster.fx), plan.page.y0 + k * (raster.area.y0 - raster.fy),
                     plan.page.x0 + k * (raster.area.x1 - raster.fx), plan.page.y0 + k * (raster.area.y1 - raster.fy)};
  canvas.draw_image_rect(raster.image, to, gfx::Sampling::Linear);
}

}  // namespace

SceneProviderSeams& scene_provider_seams() {
  static SceneProviderSeams seams;
  return seams;
}

std::int32_t zoom_bucket(double e) {
  std::int32_t n = 0;
  double g = e;
  if (!(g > 0) || !std::isfinite(g)) return 0;
  while (g >= 2 && n < 16) {
    g /= 2;
    ++n;
  }
  while (g < 1 && n >= -15) {
    g *= 2;
    --n;
  }
  return n;
}

void detach_renderer(svgscene::Scene* scene, svgscene::SceneRenderer* renderer) {
  if (!scene || !renderer) return;
  const SceneProviderSeams& seams = scene_provider_seams();
  const bool alive = seams.scene_alive ? seams.scene_alive(scene)
                                       : (seams.current_scene && seams.current_scene() == scene);
  if (!alive) return;
  auto& list = scene->observers;
  list.erase(std::remove(list.begin(), list.end(), static_cast<svgscene::UndoObserver*>(renderer)), list.end());
}

void reset_page_pictures() {
  PictureCache& cache = page_picture_cache();
  if (cache.renderer) detach_renderer(cache.scene, cache.renderer.get());
  cache.renderer.reset();
  cache.scene = nullptr;
  let_go_entries(cache.entries);
  cache.rects.clear();
  cache.groups.clear();
  cache.rects_generation = cache.rects_layout = 0;
  cache.rects_by_page = false;
  cache.renderers_kept = kFewestWorkerRenderers;
  forget_drawn_aside(cache);
}

namespace {

// A new renderer over the scene (also over the attached one when `force`: the scene changed
// under it), taking over the old renderer's per-node caches through the node map.
void attach_renderer(svgscene::Scene* scene, const SceneNodeMap* node_map, bool force) {
  if (!scene) {
    reset_page_pictures();
    return;
  }
  PictureCache& cache = page_picture_cache();
  if (!force && scene == cache.scene && cache.renderer) return;
  std::unique_ptr<svgscene::SceneRenderer> old = std::move(cache.renderer);
  auto fresh = std::make_unique<svgscene::SceneRenderer>(scene->root);
  fresh->provider = &cache;
  // Drawn aside, this renderer draws nothing and has nothing to hand over.
  if (old && node_map && !drawn_aside()) {
    std::unordered_map<std::string, std::uint64_t> previous;
    previous.reserve(node_map->size());
    for (const auto& [id, nid] : *node_map) previous.emplace(nid, id);
    fresh->adopt_caches(old.get(), previous, "data-lumo-nid");
  }
  if (old) detach_renderer(cache.scene, old.get());
  old.reset();
  scene->add_observer(fresh.get());
  const bool same_scene = scene == cache.scene;
  if (!same_scene) cache.trim_when_settled = true;
  cache.renderer = std::move(fresh);
  cache.scene = scene;
  forget_drawn_aside(cache, same_scene);
  if (drawn_aside() && (same_scene || force)) {
    // The same document projected again (into a new scene when a page not yet projected is
    // turned to): its pages' pictures and rasters stay on screen until the new ones land, rather
    // than their own rasters standing in meanwhile.
    for (auto& [page, entry] : cache.entries) entry.generation = std::numeric_limits<std::int64_t>::min();
  } else {
    let_go_entries(cache.entries);
  }
}

// A new renderer over the same scene, changed in place, taking over nothing (drawn aside it draws
// nothing itself) and leaving what was drawn and asked as it is.
void renew_renderer(svgscene::Scene* scene) {
  PictureCache& cache = page_picture_cache();
  auto fresh = std::make_unique<svgscene::SceneRenderer>(scene->root);
  fresh->provider = &cache;
  if (cache.renderer) detach_renderer(cache.scene, cache.renderer.get());
  scene->add_observer(fresh.get());
  cache.renderer = std::move(fresh);
}

}  // namespace

void page_scene_renderer(svgscene::Scene* scene, const SceneNodeMap* node_map) {
  attach_renderer(scene, node_map, false);
}

void sync_page_pictures(double x, double y, double width, double height) {
  const SceneProviderSeams& seams = scene_provider_seams();
  if (!seams.current_scene) return;
  {
    PictureCache& cache = page_picture_cache();
    cache.frame_began = std::chrono::steady_clock::now();
    // The pages the frame that ended used: their copies and renderers stay, and one more's.
    if (const std::size_t shown = pages_used_since(cache, cache.frame_mark); shown > 0)
      cache.renderers_kept = std::clamp(shown + 1, kFewestWorkerRenderers, kMostWorkerRenderers);
    cache.last_frame_mark = cache.frame_mark;
    cache.frame_mark = cache.use_clock;
    cache.view = {x, y, width, height};
    cache.view_known = width > 0 && height > 0;
    if (drawn_aside()) drop_copies_out_of_view(cache);
  }
  bool changed = false;
  if (seams.busy && seams.busy()) {
    if (seams.retry_later) seams.retry_later();
  } else if (width > 0 && height > 0 && seams.project_visible) {
    changed = seams.project_visible(x, y, width, height);
  }
  svgscene::Scene* scene = seams.current_scene();
  if (!scene) {
    reset_page_pictures();
    return;
  }
  PictureCache& cache = page_picture_cache();
  const std::int64_t g = current_generation();
  const std::int64_t layout = seams.layout_generation ? seams.layout_generation() : g;
  const SceneNodeMap* map = seams.node_map ? seams.node_map() : nullptr;
  // A layout change moves the page groups of the same scene where the new layout puts them: what
  // was drawn and copied of them is of the old places.
  const bool moved = scene == cache.scene && layout != cache.rects_layout;
  if (changed && scene == cache.scene && !moved && drawn_aside()) {
    // Pages spliced into the scene in place, or let go of it: every other page's group is as it
    // was, and a page's content at one model generation is the same whenever it is projected. The
    // pictures, copies and draws under way stay (a copy the splice moved under is made again);
    // asked again, a grid's every page would be copied and drawn anew for each page that lands.
    renew_renderer(scene);
  } else if (changed || moved) {
    attach_renderer(scene, map, true);
  } else if (scene != cache.scene) {
    page_scene_renderer(scene, map);
  } else if (g == cache.rects_generation && layout == cache.rects_layout && (cache.rects_by_page || !cache.rects.empty())) {
    return;
  }
  cache.rects_by_page = bool(seams.page_entry);
  cache.rects = seams.page_rects && !cache.rects_by_page ? seams.page_rects() : std::vector<std::array<double, 4>>{};
  cache.groups = seams.page_groups && !cache.rects_by_page ? seams.page_groups() : std::vector<std::string>{};
  cache.rects_generation = g;
  cache.rects_layout = layout;
}

namespace {

// Asks the drawing thread for rasters of the page's picture, unless an ask still under way holds
// what is shown.
void ask_rasters(PictureCache& cache, int page, const std::array<double, 4>& rect, const PageCacheEntry& entry,
                 const RasterPlan& plan, std::vector<RasterJob> rasters) {
  if (rasters.empty() || !entry.picture) return;
  const RasterAsk ask = ask_of(entry.picture, rasters.back().made);
  const auto asked = cache.rasters_asked.find(page);
  if (asked != cache.rasters_asked.end()) {
    const RasterAsk& a = asked->second;
    const bool holds = a.source == ask.source && a.scale == plan.scale && std::abs(a.fx - plan.fx) < 1e-9 &&
                       std::abs(a.fy - plan.fy) < 1e-9 && a.area.x0 <= plan.shown.x0 && a.area.y0 <= plan.shown.y0 &&
                       a.area.x1 >= plan.shown.x1 && a.area.y1 >= plan.shown.y1;
    if (holds || a == ask) return;
  }
  cache.rasters_asked[page] = ask;
  DrawJob job;
  job.page = page;
  job.rect = rect;
  job.key = PictureKey{cache.epoch, entry.generation, entry.bucket, entry.inverse_zoom};
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.picture = entry.picture;
  job.rasters = std::move(rasters);
  queue_draw(std::move(job));
}

// The raster budgets follow the size of what the frames are drawn to.
void note_screen(PictureCache& cache, const gfx::IRect& screen) {
  if (screen == cache.screen || screen.is_empty()) return;
  cache.screen = screen;
  const double bytes = 4.0 * double(screen.width()) * double(screen.height());
  cache.raster_budget = kPictureRasterScreens * bytes;
  velo::set_page_image_budget(std::size_t(kPageRasterScreens * bytes));
}

std::size_t& page_picture_bytes_allowed() {
  static std::size_t bytes = kPagePictureBytes;
  return bytes;
}

// At most kMaxPagePictures pictures stay, and within kPagePictureBytes, the least recently drawn
// going first. Drawn aside, a page beyond them keeps its rasters, which are what the frames show:
// a frame of more pages than that (Organize's grid) would otherwise let go of pictures it drew a
// moment ago, ask them again, and so on for as long as the grid shows. The rasters let go of
// their picture too (a picture holds about a megabyte, a thumbnail's raster some kilobytes);
// without either the entry goes.
void keep_recent_pictures(PictureCache& cache) {
  const bool aside = drawn_aside();
  std::size_t held = 0, bytes = 0;
  for (const auto& [page, entry] : cache.entries)
    if (entry.picture) {
      ++held;
      bytes += entry.picture->held_bytes();
    }
  const std::size_t allowed = page_picture_bytes_allowed();
  while (held > kMaxPagePictures || (bytes > allowed && held > kPagePicturesAlwaysKept)) {
    auto oldest = cache.entries.end();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
      if (it->second.picture && (oldest == cache.entries.end() || it->second.last_use < oldest->second.last_use))
        oldest = it;
    if (oldest == cache.entries.end()) break;
    --held;
    PageCacheEntry& entry = oldest->second;
    bytes -= std::min(bytes, entry.picture->held_bytes());
    // Only rasters of this picture show the page as it stands; one of an earlier picture was a
    // stand-in until this one's landed.
    if (entry.full.source != entry.picture) let_go_raster(entry.full);
    if (entry.part.source != entry.picture) let_go_raster(entry.part);
    if (!aside || (!entry.full.image && !entry.part.image)) {
      if (aside) let_go(std::move(entry.picture));
      cache.entries.erase(oldest);
      continue;
    }
    let_go(std::move(entry.picture));
    entry.picture = nullptr;
    entry.full.source = nullptr;
    entry.part.source = nullptr;
    cache.rasters_asked.erase(oldest->first);
  }
}

// How the page shows its space, asked of the shell once a model generation.
PageShown page_shown_now(PageCacheEntry& entry, int page, std::int64_t generation) {
  const SceneProviderSeams& seams = scene_provider_seams();
  if (!seams.page_shown) return PageShown{};
  if (entry.shown_generation != generation) {
    PageShown shown;
    entry.shown = seams.page_shown(page, &shown) ? shown : PageShown{};
    entry.shown_generation = generation;
  }
  return entry.shown;
}

// The plan of the page's rasters in this frame, with the page as it now stands; the entry's
// rasters of another page (the pages moved or were deleted since) go.
RasterPlan plan_for_page(const gfx::Canvas& canvas, const gfx::Rect& destination, double e, int page,
                         const std::array<double, 4>& r, const std::string& group, PageCacheEntry& entry) {
  RasterPlan plan = plan_rasters(canvas, destination, e);
  plan.sheet.group = group;
  plan.sheet.width = r[2];
  plan.sheet.height = r[3];
  plan.sheet.shown = page_shown_now(entry, page, current_generation());
  if (entry.full.image && entry.full.sheet.group != group) let_go_raster(entry.full);
  if (entry.part.image && entry.part.sheet.group != group) let_go_raster(entry.part);
  return plan;
}

// A page still on its way into the scene: its last rasters stand in (turned or cut, as the page
// was meanwhile), and nothing is asked until the page is in. False when it has none.
bool draw_coming(PictureCache& cache, gfx::Canvas& canvas, int page, const gfx::Rect& destination,
                 const std::array<double, 4>& r, const std::string& group, double e) {
  const auto found = cache.entries.find(page);
  if (found == cache.entries.end()) return false;
  PageCacheEntry& entry = found->second;
  const RasterPlan plan = plan_for_page(canvas, destination, e, page, r, group, entry);
  if (!plan.ok || (!entry.full.image && !entry.part.image)) return false;
  entry.last_use = ++cache.use_clock;
  if (plan.shown.is_empty()) return true;
  const std::int64_t start = velo::perf_begin();
  {
    gfx::AutoRestore keep(canvas);
    canvas.set_matrix(gfx::Matrix::identity());
    canvas.clip_rect(plan.page);
    put_raster(canvas, entry.full, plan);
    put_raster(canvas, entry.part, plan);
  }
  velo::perf_end(start, "composite page raster", "coming");
  return true;
}

// The window's frame: the page's picture is recorded and rastered on the drawing thread, and only
// rasters are put on the screen here. False when there is none yet (the caller draws the page's
// own raster).
bool draw_aside(PictureCache& cache, gfx::Canvas& canvas, int page, const gfx::Rect& destination,
                const std::array<double, 4>& r, const std::string& group, double e, double a, const PictureKey& key,
                bool stale) {
  PageCacheEntry& entry = cache.entries[page];
  const RasterPlan plan = plan_for_page(canvas, destination, e, page, r, group, entry);
  // A page whose picture was let go while its rasters stayed needs it again only for what those
  // rasters do not show as the page now stands.
  const bool new_picture = stale || (!entry.picture && !(plan.ok && (covers(entry.full, plan) || covers(entry.part, plan))));
  if (new_picture) {
    // Meanwhile the last picture's rasters show (turned or cut, as the page was), or the page's
    // own raster.
    std::vector<RasterJob> rasters;
    if (plan.ok && !plan.shown.is_empty()) rasters = sheet_rasters(plan, r, nullptr, nullptr);
    ask_aside(cache, page, r, a, key, std::move(rasters));
  }
  if (!plan.ok || (!entry.picture && !entry.full.image && !entry.part.image)) {
    if (!entry.picture && !entry.full.image && !entry.part.image) cache.entries.erase(page);
    return false;
  }
  entry.last_use = ++cache.use_clock;
  keep_recent_pictures(cache);
  keep_drawing_within(cache, page);
  // Nothing of the page in this frame's clip: nothing to put, nor to ask.
  if (plan.shown.is_empty()) return true;
  const bool current = (covers(entry.full, plan) && entry.full.source == entry.picture) ||
                       (covers(entry.part, plan) && entry.part.source == entry.picture);
  if (!new_picture && !current) ask_rasters(cache, page, r, entry, plan, sheet_rasters(plan, r, &entry, entry.picture));
  if (!entry.full.image && !entry.part.image) return false;
  const std::int64_t start = velo::perf_begin();
  {
    gfx::AutoRestore keep(canvas);
    canvas.set_matrix(gfx::Matrix::identity());
    canvas.clip_rect(plan.page);
    if (covers(entry.full, plan)) {
      put_raster(canvas, entry.full, plan);
    } else if (covers(entry.part, plan)) {
      put_raster(canvas, entry.part, plan);
    } else {
      // Another zoom's, or a part from elsewhere on the page: scaled, over the whole page's.
      put_raster(canvas, entry.full, plan);
      put_raster(canvas, entry.part, plan);
    }
  }
  velo::perf_end(start, "composite page raster", current ? "" : "stand-in");
  return true;
}

}  // namespace

bool draw_page_picture(gfx::Canvas& canvas, int page, const gfx::Rect& destination, double z, double a) {
  PictureCache& cache = page_picture_cache();
  note_screen(cache, canvas.device_size());
  std::array<double, 4> r{};
  if (page < 0 || !(z > 0) || !cache.renderer || !cache.scene || !page_rect_of(cache, page, &r)) return false;
  if (!(r[2] > 0) || !(r[3] > 0)) return false;
  if (!(a > 0)) a = 1;
  const double e = a * z, f = 1 / z;
  const bool aside = drawn_aside();
  const std::int64_t t = current_generation();
  if (aside) take_landed(cache, t);
  const std::string group = aside ? page_group_of(cache, page) : std::string();
  if (const SceneProviderSeams& seams = scene_provider_seams(); seams.page_coming && seams.page_coming(page))
    return aside && draw_coming(cache, canvas, page, destination, r, group, e);
  // Drawn or copied from its group (and its neighbours', which can reach into its rectangle) where
  // the layout puts it, whatever the edit before left lying.
  const std::vector<std::int64_t> near{page - 1, page, page + 1};
  const std::uint64_t revision_before = cache.scene->revision;
  const std::int64_t settle_start = velo::perf_begin();
  cache.scene->settle_page_groups(&near);
  // Told only when it moved a group: that also ends the copies under way.
  if (cache.scene->revision != revision_before) {
    char detail[48];
    std::snprintf(detail, sizeof detail, "page %d, %d copies under way", page, int(cache.copies.size()));
    velo::perf_end(settle_start, "settle groups near a page", detail);
  }
  const std::int32_t n = zoom_bucket(e);
  PageCacheEntry& entry = cache.entries[page];
  // Placed graphics are drawn for the raster scale of their recording: stretched onto another
  // zoom, even of the same bucket, small text in them smears past reading.
  const bool stale = entry.generation != t || ((entry.zoom_bound || entry.bucket_bound) && entry.inverse_zoom != f) ||
                     (entry.bucket_bound && entry.bucket != n);
  if (aside)
    return draw_aside(cache, canvas, page, destination, r, group, e, a, PictureKey{cache.epoch, t, n, f}, stale);
  const bool new_picture = !entry.picture || stale;
  if (new_picture) {
    const std::int64_t start = velo::perf_begin();
    cache.provider_scale = a;
    cache.renderer->pixel_size = f > 0 && std::isfinite(f) ? f : 1;
    gfx::PictureRecorder recorder;
    gfx::Canvas& rec = recorder.begin_recording(gfx::Rect{-kRecordBound, -kRecordBound, kRecordBound, kRecordBound});
    rec.translate(-r[0], -r[1]);
    const svgscene::DrawStats stats = cache.renderer->draw(&rec, svgscene::Rect::from_xywh(r[0], r[1], r[2], r[3]));
    entry.picture = recorder.finish();
    entry.generation = t;
    entry.bucket = n;
    entry.inverse_zoom = f;
    note_recording(entry, stats);
    ++cache.recordings;
    char detail[160];
    std::snprintf(detail, sizeof detail, "page %d, bucket %d, %d forme %d testi %d bake", page, int(n),
                  int(stats.shapes), int(stats.texts), int(stats.links_drawn));
    velo::perf_end(start, "record page picture", detail);
  }
  entry.last_use = ++cache.use_clock;
  keep_recent_pictures(cache);
  const auto found = cache.entries.find(page);
  if (found == cache.entries.end() || !found->second.picture) return false;
  const std::int64_t start = velo::perf_begin();
  {
    gfx::AutoRestore keep(canvas);
    const gfx::Matrix& base = canvas.matrix();
    gfx::Rect to = destination;
    // Under a plain scale (the frame's), the sheet lands on whole pixels as in a raster.
    if (base.b == 0 && base.c == 0 && base.a > 0 && base.d > 0 && base.is_finite()) {
      const gfx::Point shift = whole_pixel_shift(base.map_rect(destination).sorted());
      to = gfx::Rect{to.x0 + shift.x / base.a, to.y0 + shift.y / base.d, to.x1 + shift.x / base.a, to.y1 + shift.y / base.d};
    }
    canvas.clip_rect(to);
    const gfx::Matrix m{e, 0, 0, e, to.x0, to.y0};
    canvas.draw_picture(found->second.picture, &m);
  }
  ++cache.replays;
  velo::perf_end(start, "replay page picture", "");
  return true;
}

void take_page_pictures() {
  if (drawn_aside()) take_landed(page_picture_cache(), current_generation());
}

bool page_pictures_pending() {
  if (!page_picture_cache().copies.empty()) return true;
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  return !w.stop && (w.running || !w.queue.empty() || !w.landed.empty());
}

bool copy_page_slice() {
  PictureCache& cache = page_picture_cache();
  if (cache.copies.empty()) return false;
  run_copies(cache, true);
  return !cache.copies.empty();
}

void finish_page_copies() {
  while (copy_page_slice()) {
  }
}

void set_page_copy_slice(int microseconds) {
  copy_slice_microseconds() = std::max(microseconds, 0);
  page_picture_cache().copy_window_end = {};
}

void wait_page_pictures_idle() {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  w.idle.wait(lock, [&w] {
    return w.stop || !w.thread.joinable() ||
           (w.queue.empty() && !w.running && !w.burying && w.graveyard.empty() && w.unkept.empty() && !w.forget);
  });
}

void settle_page_pictures(const std::function<void()>& draw_frame) {
  if (!draw_frame) return;
  for (int round = 0; round < 8; ++round) {
    draw_frame();
    if (!drawn_aside()) return;
    finish_page_copies();
    {
      Worker& w = worker();
      std::lock_guard lock(w.mutex);
      if (w.stop || (w.queue.empty() && !w.running)) return;
    }
    wait_page_pictures_idle();
  }
  draw_frame();
}

void stop_page_pictures() {
  Worker& w = worker();
  {
    std::lock_guard lock(w.mutex);
    if (w.stop) return;
    w.stop = true;
    w.queue.clear();
    w.landed.clear();
    if (w.running_cancel) w.running_cancel->store(true);
  }
  w.work.notify_all();
  if (w.thread.joinable()) w.thread.join();
}

void set_page_picture_draw_hook(std::function<void()> hook) {
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  w.before_draw = std::move(hook);
}

std::size_t set_page_copy_bytes(std::size_t bytes) { return std::exchange(page_copy_bytes_allowed(), bytes); }

std::size_t set_drawing_bytes(std::size_t bytes) { return std::exchange(drawing_bytes_allowed(), bytes); }

std::size_t set_page_picture_bytes(std::size_t bytes) {
  return std::exchange(page_picture_bytes_allowed(), bytes);
}

PagePictureStats page_picture_stats() {
  const PictureCache& cache = page_picture_cache();
  std::size_t pictures = 0, bytes = 0;
  for (const auto& [page, entry] : cache.entries)
    if (entry.picture) {
      ++pictures;
      bytes += entry.picture->held_bytes();
    }
  const auto [renderers, renderers_apart] = worker_renderers(cache);
  PagePictureStats stats{pictures,              cache.recordings,  cache.renderer != nullptr,
                         cache.recordings_aside, cache.rasters_aside, cache.replays,
                         cache.raster_scale,     cache.snapshots.size(), cache.heap_trims, bytes,
                         snapshot_bytes(cache),  renderers,         renderers_apart};
  for (const auto& [page, entry] : cache.entries)
    stats.raster_bytes += std::size_t(raster_bytes(entry.full) + raster_bytes(entry.part));
  stats.renderer_cache_bytes = drawing_ledger().renderers.load();
  stats.group_keys_read = group_keys_read();
  stats.svg_children_looked_at = svg_children_looked_at();
  CopyLedger& ledger = copy_ledger();
  std::lock_guard lock(ledger.mutex);
  stats.drawing_bytes = ledger.bytes + stats.renderer_cache_bytes + stats.picture_bytes + stats.raster_bytes;
  std::map<int, std::size_t> of_page;
  for (const auto& [root, held] : ledger.alive) {
    ++stats.copies_alive;
    stats.copies_alive_bytes += held.second;
    stats.most_copies_of_a_page = std::max(stats.most_copies_of_a_page, ++of_page[held.first]);
  }
  return stats;
}

std::size_t page_copies_alive(int page) {
  CopyLedger& ledger = copy_ledger();
  std::lock_guard lock(ledger.mutex);
  return std::size_t(std::count_if(ledger.alive.begin(), ledger.alive.end(),
                                   [page](const auto& item) { return item.second.first == page; }));
}

const PageCacheEntry* page_picture_entry(int page) {
  const PictureCache& cache = page_picture_cache();
  const auto it = cache.entries.find(page);
  return it == cache.entries.end() ? nullptr : &it->second;
}

}  // namespace veloui
