// svgscene::SceneRenderer: draws the element tree of one SVG document onto a gfx::Canvas and
// keeps what it derives from the tree (drawing paths, leaf boxes, laid-out text, images,
// rasterised meshes) across draws, keyed by node id. It observes its scene: a committed change
// set drops the cached data of the nodes it touched.
//
// Also the render context handed to every drawing routine (svgscene::Ctx) and the statistics
// every draw returns (svgscene::DrawStats). A draw never fails: what cannot be drawn as
// written is skipped or simplified and counted under a tag.
//
// Threads: a renderer is used by one thread at a time, and its scene must not change during a
// draw. Different renderers may draw on different threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gfx/canvas.h"
#include "scene/model/geometry.h"
#include "scene/model/scene.h"
#include "scene/render/style.h"

namespace svgscene {

// -- Statistics

struct DrawStats {
  int32_t elements = 0;  // elements that passed culling
  int32_t culled = 0;    // skipped because they lie outside the area
  int32_t shapes = 0;
  int32_t images = 0;
  int32_t texts = 0;
  int32_t groups = 0;
  int32_t uses = 0;
  int32_t clips = 0;
  int32_t gradients = 0;
  int32_t patterns = 0;
  int32_t meshes = 0;
  int32_t markers = 0;
  int32_t filters = 0;
  int32_t masks = 0;
  int32_t aligned_strokes = 0;
  int32_t non_scaling_strokes = 0;
  int32_t links_missing = 0;
  int32_t links_drawn = 0;
  int32_t layers = 0;  // layers opened for opacity or knockout
  int32_t tag_total = 0;
  // Features met and not drawn as written: "text", "text-advanced", "text-gradient",
  // "paint-unresolved", "mesh", "image-unresolved", "use-unresolved", "filter-unresolved",
  // "filter-primitive", "mask-unresolved", "mask-recursive", and "limit" (content nested
  // deeper than limits::kMaxDrawDepth, a pattern, marker or clip path reached again while it is
  // being expanded, the draw's budget of referenced elements spent, a mesh cut to its budgets).
  std::map<std::string, int32_t> tags;

  void count(const std::string& tag);
  bool operator==(const DrawStats&) const = default;
};

// The twenty counters by name, in order (for reports).
struct DrawStatsCounter {
  const char* name;
  int32_t DrawStats::*field;
};
extern const std::array<DrawStatsCounter, 20> kDrawStatsCounters;

// -- Caches (all keyed by node id; id 0 is never cached)

// A cull box: valid with an empty box draws nothing; not valid cannot be bounded.
struct CullBox {
  Rect box;
  bool valid = false;
  bool operator==(const CullBox&) const = default;
};

// `hash` in every entry is node_hash() of the element when the entry was made: adopting
// caches across a re-projection takes an entry only for an element that is still the same.
struct ShapeEntry {
  gfx::Path path;            // built with the nonzero rule; painters set the element's rule
  Rect box;                  // exact box of the outline, user space
  bool has_outline = false;  // the outline has at least one command
  uint64_t hash = 0;
};
// A linked graphic as a recording (PlacedGraphicProvider::make_recording): its units are the
// link's, from the origin of the area it covers, times `scale`.
struct PlacedRecording {
  gfx::PicturePtr picture;
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 0;
};
struct ImageCacheEntry {
  std::string key;  // the reference the image was made from
  gfx::ImagePtr image;
  uint64_t hash = 0;
  PlacedRecording recording;  // of a linked graphic had as one; then `image` is empty
};
struct MeshCacheEntry {
  Rect box;
  gfx::ImagePtr image;
  int32_t width = 0, height = 0;
  double scale_x = 1, scale_y = 1;  // pixels a user unit (below 1 past the raster's side cap)
  bool truncated = false;           // the mesh was cut to its raster budgets
};
struct BoundsEntry {
  CullBox bounds;
  uint64_t hash = 0;
};
struct TextChunk;  // laid-out text of the text layout (scene/render/text/)
struct TextCacheEntry {
  std::shared_ptr<const std::vector<TextChunk>> chunks;
  uint64_t hash = 0;  // node_hash(element, true): the text and its tspans
};
using PathCache = std::unordered_map<uint64_t, ShapeEntry>;
using ImageCache = std::unordered_map<uint64_t, ImageCacheEntry>;
using MeshCache = std::unordered_map<uint64_t, MeshCacheEntry>;
using BoundsCache = std::unordered_map<uint64_t, BoundsEntry>;
using TextChunkCache = std::unordered_map<uint64_t, TextCacheEntry>;
using CullMemo = std::unordered_map<uint64_t, CullBox>;
using IdIndex = std::unordered_map<std::string, const Node*>;

// FNV-1a over the element's attributes (names and values); with `subtree`, also over every
// descendant's attributes and the text of its character data, in document order. Iterative.
uint64_t node_hash(const Node& node, bool subtree);

// Work done by one draw that a later draw can reuse.
struct BuildCounts {
  int64_t paths = 0;   // drawing paths built from outlines
  int64_t bounds = 0;  // leaf boxes computed
  int64_t texts = 0;   // text elements laid out
  int64_t shaped = 0;  // shaper calls (plain text found in the shaped-run cache costs none)
  int64_t images = 0;  // image files and data read, and linked graphics requested
  int64_t meshes = 0;  // mesh gradients rasterised
};

// Content drawn by reference (use, pattern tiles, markers, clip-path use chains) during one
// draw: the references being expanded, innermost last, and what is left of the draw's budget of
// elements expanded through them. Shared by every copy of the context made during the draw.
struct ReferenceState {
  std::vector<const Node*> active;
  int64_t budget = 0;
  bool budget_counted = false;  // "limit" counted once the budget ran out
};

// Graphics the document only links to (placed pages and objects); the page canvas supplies
// them. Not owned by the renderer.
class PlacedGraphicProvider {
 public:
  virtual ~PlacedGraphicProvider() = default;
  // The linked graphic rendered at about `scale` device pixels per unit; null when unavailable.
  virtual gfx::ImagePtr make_image(const std::string& link, double scale) = 0;
  // The same as a recording to replay under the canvas's matrix, preferred to the image: it
  // lands on the device's pixels as the graphic drawn directly does, where an image of a
  // fractional size stretched onto its box loses or doubles a row or column of pixels. An empty
  // picture when only the image is had.
  virtual PlacedRecording make_recording(const std::string& link, double scale) {
    (void)link;
    (void)scale;
    return {};
  }
};

// -- The render context: built by each draw, handed by reference to every drawing routine.
// A copy (for drawing referenced content) shares every pointer of the one it was made from.
struct Ctx {
  gfx::Canvas* canvas = nullptr;
  DrawStats* stats = nullptr;
  const IdIndex* id_index = nullptr;
  PathCache* path_cache = nullptr;
  ImageCache* image_cache = nullptr;
  MeshCache* mesh_cache = nullptr;
  const std::string* base_dir = nullptr;
  PlacedGraphicProvider* provider = nullptr;
  double viewport_width = 0, viewport_height = 0;
  bool pdf_output = false;
  double pixel_size = 1.0;
  double stroke_scale = 1.0;
  std::unordered_set<const Node*> active_masks;
  const Rect* object_bbox = nullptr;
  bool knockout_member = false;
  const Rect* area = nullptr;  // user space of the draw; null: no culling
  BoundsCache* bounds_cache = nullptr;
  TextChunkCache* text_chunk_cache = nullptr;
  CullMemo* cull_bounds = nullptr;
  bool culling = true;
  const Node* root = nullptr;
  // Elements being drawn inside one another (see limits::kMaxDrawDepth).
  int draw_depth = 0;
  BuildCounts* built = nullptr;
  // Null outside a draw (nothing is expanded by reference then).
  ReferenceState* references = nullptr;
  // Set in the copies that draw pattern tiles and markers: their elements are charged to the
  // reference budget as those expanded by use are.
  bool reference_content = false;
  // Once set, no further element is drawn (a draw whose result nobody wants any more).
  const std::atomic<bool>* stop = nullptr;

  // The first element in document order with this id; null for an empty or unknown id.
  const Node* find_by_id(const std::string& id) const;
  // One device pixel in the user units of `world`; 1 when that is not finite and positive.
  double user_pixel(const Mat3& world) const;
  // Draws an image element (images, scene/render/seams.h).
  void draw_image(const Node& node, const Style& parent_style, const Mat3& world);
  void draw_recording(const Node& node, const Rect& box, const PlacedRecording& recording);
  // Paints a mesh gradient into the outline; false when it cannot (seams.h).
  bool paint_mesh(const Node& meshgradient, const Rect& box, const gfx::Path& outline, double opacity);
};

// -- The renderer

class SceneRenderer : public UndoObserver {
 public:
  // `root` (a document or any node above the svg element) must stay alive at the same address
  // for the renderer's lifetime. The renderer registers itself nowhere.
  explicit SceneRenderer(const Node& root);
  // Does not unregister: an owner that added it to a scene's observers removes it first.
  ~SceneRenderer() override;
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Draws the first svg element below the root into the canvas, limited to `area` (the svg's
  // user space before its own transform; an empty area draws everything without culling).
  // The canvas matrix maps that space to the device; the root's viewBox, x, y, width, height,
  // opacity and clip are the caller's business. Null canvas or no svg element: nothing drawn.
  DrawStats draw(gfx::Canvas* canvas, const Rect& area);

  // Drops the cached paths and boxes of the touched nodes, all laid-out text and all meshes.
  void on_change(const Change& change, unsigned direction, const std::set<uint64_t>& touched) override;

  // Takes over the entries of `previous` for elements of this tree whose `attribute` value maps
  // (through previous_ids) to an old node id, when the element hashes as the old one did.
  void adopt_caches(SceneRenderer* previous, const std::unordered_map<std::string, uint64_t>& previous_ids,
                    const char* attribute);

  // About what the caches hold (laid-out text, paths, boxes, meshes), for an owner that keeps
  // several renderers within a byte budget. Images are left out: they are shared with what drew them.
  std::size_t cache_bytes() const;

  const Node* root;
  std::unique_ptr<PathCache> path_cache;
  std::unique_ptr<ImageCache> image_cache;
  std::unique_ptr<MeshCache> mesh_cache;
  std::unique_ptr<BoundsCache> bounds_cache;
  std::unique_ptr<TextChunkCache> text_chunk_cache;

  // Options, set by the owner between draws.
  std::string base_dir;                          // image files are read only inside it; empty: none
  PlacedGraphicProvider* provider = nullptr;     // not owned
  bool pdf_output = false;                       // the canvas belongs to a PDF document
  double pixel_size = 1.0;                       // one device pixel in canvas units
  // Checked before each element; once set the draw ends early and what it recorded is partial.
  const std::atomic<bool>* stop = nullptr;       // not owned

  // What the last draw built (zero when everything came from the caches).
  BuildCounts built;
};

// The first svg element below `node` in document pre-order (node itself excluded).
const Node* findSvgRoot(const Node& node);

}  // namespace svgscene
