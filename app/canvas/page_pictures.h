// The page-picture cache: one gfx::Picture per page, recorded in layout units from the
// document's scene through svgscene::SceneRenderer and replayed at any zoom. A page is recorded
// again when the model generation moved, or on every zoom change when it holds advanced text
// or placed graphics and baked images (drawn for one raster scale, they would be stretched
// onto another).
// At most 32 pictures stay, the least recently drawn going first. Process-wide (one scene at a
// time: the current window's); it reaches the document only through its eight seams.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/picture.h"

namespace svgscene {
class Scene;
class SceneRenderer;
}  // namespace svgscene

namespace veloui {

using SceneNodeMap = std::unordered_map<std::uint64_t, std::string>;

struct SceneProviderSeams {
  std::function<svgscene::Scene*()> current_scene;
  std::function<const SceneNodeMap*()> node_map;
  std::function<bool(double x, double y, double width, double height)> project_visible;
  std::function<std::int64_t()> generation;
  std::function<std::vector<std::array<double, 4>>()> page_rects;
  std::function<bool()> busy;
  std::function<void()> retry_later;
  std::function<bool(svgscene::Scene*)> scene_alive;
};
SceneProviderSeams& scene_provider_seams();

inline constexpr std::size_t kMaxPagePictures = 32;

struct PageCacheEntry {
  gfx::PicturePtr picture;
  std::int64_t generation = 0;
  std::int32_t bucket = 0;
  double inverse_zoom = 0;
  bool bucket_bound = false;
  bool zoom_bound = false;
  std::int64_t last_use = 0;
};

// Power-of-two step of a raster scale (device pixels per point), -15 .. 16.
std::int32_t zoom_bucket(double scale);

bool draw_page_picture(gfx::Canvas& canvas, int page, const gfx::Rect& destination, double zoom, double device_scale);
void sync_page_pictures(double x, double y, double width, double height);
void page_scene_renderer(svgscene::Scene* scene, const SceneNodeMap* node_map);
void detach_renderer(svgscene::Scene* scene, svgscene::SceneRenderer* renderer);
void reset_page_pictures();

// For tests and reports.
struct PagePictureStats {
  std::size_t pictures = 0;
  std::int32_t recordings = 0;
  bool has_renderer = false;
};
PagePictureStats page_picture_stats();
// The entry of a page, or null.
const PageCacheEntry* page_picture_entry(int page);

}  // namespace veloui
