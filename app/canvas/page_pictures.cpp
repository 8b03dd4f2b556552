#include "app/canvas/page_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "foundation/perf_trace.h"
#include "projection/registry.h"
#include "scene/model/scene.h"
#include "scene/render/renderer.h"

namespace veloui {

namespace {

constexpr double kRecordBound = 10000000;

class PlacedProvider : public svgscene::PlacedGraphicProvider {
 public:
  gfx::ImagePtr make_image(const std::string& link, double scale) override {
    if (!(scale > 0)) scale = 1;
    scale *= provider_scale;
    if (link.rfind("pdfobj://", 0) == 0) return pdfp::resolve_object_link(link, scale);
    if (link.rfind("pdfpage://", 0) == 0) return pdfp::resolve_page_link(link, scale);
    return nullptr;
  }
  double provider_scale = 1;
};

struct PictureCache : PlacedProvider {
  std::unique_ptr<svgscene::SceneRenderer> renderer;
  svgscene::Scene* scene = nullptr;
  std::map<int, PageCacheEntry> entries;
  std::vector<std::array<double, 4>> rects;
  std::int64_t rects_generation = 0;
  std::int64_t use_clock = 0;
  std::int32_t recordings = 0;
};

PictureCache& page_picture_cache() {
  static PictureCache cache;
  return cache;
}

std::int64_t current_generation() {
  const SceneProviderSeams& seams = scene_provider_seams();
  return seams.generation ? seams.generation() : 0;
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
  cache.entries.clear();
  cache.rects.clear();
  cache.rects_generation = 0;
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
  if (old && node_map) {
    std::unordered_map<std::string, std::uint64_t> previous;
    previous.reserve(node_map->size());
    for (const auto& [id, nid] : *node_map) previous.emplace(nid, id);
    fresh->adopt_caches(old.get(), previous, "data-lumo-nid");
  }
  if (old) detach_renderer(cache.scene, old.get());
  old.reset();
  scene->add_observer(fresh.get());
  cache.renderer = std::move(fresh);
  cache.scene = scene;
  cache.entries.clear();
}

}  // namespace

void page_scene_renderer(svgscene::Scene* scene, const SceneNodeMap* node_map) {
  attach_renderer(scene, node_map, false);
}

void sync_page_pictures(double x, double y, double width, double height) {
  const SceneProviderSeams& seams = scene_provider_seams();
  if (!seams.current_scene) return;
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
  const SceneNodeMap* map = seams.node_map ? seams.node_map() : nullptr;
  if (changed) {
    attach_renderer(scene, map, true);
  } else if (scene != cache.scene) {
    page_scene_renderer(scene, map);
  } else if (g == cache.rects_generation && !cache.rects.empty()) {
    return;
  }
  cache.rects = seams.page_rects ? seams.page_rects() : std::vector<std::array<double, 4>>{};
  cache.rects_generation = g;
}

bool draw_page_picture(gfx::Canvas& canvas, int page, const gfx::Rect& destination, double z, double a) {
  PictureCache& cache = page_picture_cache();
  if (page < 0 || !(z > 0) || !cache.renderer || !cache.scene || size_t(page) >= cache.rects.size()) return false;
  const std::array<double, 4>& r = cache.rects[size_t(page)];
  if (!(r[2] > 0) || !(r[3] > 0)) return false;
  if (!(a > 0)) a = 1;
  const double e = a * z, f = 1 / z;
  const std::int32_t n = zoom_bucket(e);
  const std::int64_t t = current_generation();
  PageCacheEntry& entry = cache.entries[page];
  // Placed graphics are drawn for the raster scale of their recording: stretched onto another
  // zoom, even of the same bucket, small text in them smears past reading.
  if (!entry.picture || entry.generation != t || ((entry.zoom_bound || entry.bucket_bound) && entry.inverse_zoom != f) ||
      (entry.bucket_bound && entry.bucket != n)) {
    const std::int64_t start = velo::perf_begin();
    cache.provider_scale = a;
    cache.renderer->pixel_size = f > 0 && std::isfinite(f) ? f : 1;
    gfx::PictureRecorder recorder;
    gfx::Canvas& rec = recorder.begin_recording(gfx::Rect{-kRecordBound, -kRecordBound, kRecordBound, kRecordBound});
    const svgscene::DrawStats stats = cache.renderer->draw(&rec, svgscene::Rect::from_xywh(r[0], r[1], r[2], r[3]));
    entry.picture = recorder.finish();
    entry.generation = t;
    entry.bucket = n;
    entry.inverse_zoom = f;
    const auto advanced = stats.tags.find("text-advanced");
    const int placed = stats.links_drawn + stats.links_missing;
    entry.bucket_bound = placed > 0;
    // The renderer counts advanced text when it lays the text out, and keeps the layout: a
    // later recording of the same page no longer reports it, so the flag stays once set.
    entry.zoom_bound = entry.zoom_bound || (advanced != stats.tags.end() && advanced->second > 0);
    ++cache.recordings;
    char detail[160];
    std::snprintf(detail, sizeof detail, "page %d, bucket %d, %d forme %d testi %d bake", page, int(n), int(stats.shapes),
                  int(stats.texts), int(stats.links_drawn));
    velo::perf_end(start, "record page picture", detail);
  }
  entry.last_use = ++cache.use_clock;
  while (cache.entries.size() > kMaxPagePictures) {
    auto oldest = cache.entries.begin();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    cache.entries.erase(oldest);
  }
  const auto found = cache.entries.find(page);
  if (found == cache.entries.end() || !found->second.picture) return false;
  const std::int64_t start = velo::perf_begin();
  {
    gfx::AutoRestore keep(canvas);
    canvas.clip_rect(destination);
    const gfx::Matrix m{e, 0, 0, e, destination.x0 - e * r[0], destination.y0 - e * r[1]};
    canvas.draw_picture(found->second.picture, &m);
  }
  velo::perf_end(start, "replay page picture", "");
  return true;
}

PagePictureStats page_picture_stats() {
  const PictureCache& cache = page_picture_cache();
  return PagePictureStats{cache.entries.size(), cache.recordings, cache.renderer != nullptr};
}

const PageCacheEntry* page_picture_entry(int page) {
  const PictureCache& cache = page_picture_cache();
  const auto it = cache.entries.find(page);
  return it == cache.entries.end() ? nullptr : &it->second;
}

}  // namespace veloui
