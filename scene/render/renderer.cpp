/*
 * A draw indexes the tree's ids, fills a Ctx with pointers to the renderer's caches and to its own
 * locals, and hands the svg's element children to draw_element. The caches outlive the draw and
 * the locals do not, so no copy of the Ctx may be kept past it. Between draws, on_change drops
 * entries that an edit may have made stale, and adopt_caches copies entries from another renderer
 * where node_hash shows the element unchanged.
 */
#include "scene/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/model/gfx_bridge.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/text/text_content.h"
#include "scene/render/values.h"

namespace svgscene {

const std::array<DrawStatsCounter, 20> kDrawStatsCounters = {{
    {"elements", &DrawStats::elements},
    {"culled", &DrawStats::culled},
    {"shapes", &DrawStats::shapes},
    {"images", &DrawStats::images},
    {"texts", &DrawStats::texts},
    {"groups", &DrawStats::groups},
    {"uses", &DrawStats::uses},
    {"clips", &DrawStats::clips},
    {"gradients", &DrawStats::gradients},
    {"patterns", &DrawStats::patterns},
    {"meshes", &DrawStats::meshes},
    {"markers", &DrawStats::markers},
    {"filters", &DrawStats::filters},
    {"masks", &DrawStats::masks},
    {"aligned_strokes", &DrawStats::aligned_strokes},
    {"non_scaling_strokes", &DrawStats::non_scaling_strokes},
    {"links_missing", &DrawStats::links_missing},
    {"links_drawn", &DrawStats::links_drawn},
    {"layers", &DrawStats::layers},
    {"tag_total", &DrawStats::tag_total},
}};

void DrawStats::count(const std::string& tag) {
  ++tag_total;
  ++tags[tag];
}

namespace {

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void bytes(std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
  // Takes the eight bytes lowest first by shifting, so the result does not depend on the machine's
  // byte order.
  void value(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

void hash_node(Fnv& f, const Node& n) {
  f.value(static_cast<uint64_t>(n.kind));
  f.bytes(n.name);
  f.value(n.attrs.size());
  for (const Attr& a : n.attrs) {
    f.bytes(a.qname);
    // The length goes in ahead of the value. An attribute without a value puts in all ones
    // instead, which sets it apart from an empty value, whose length is 0.
    f.value(a.has_value ? a.value.size() : ~0ull);
    if (a.has_value) f.bytes(a.value);
  }
  if (!n.is_element() || n.sheet) f.bytes(n.raw);
  // The child count records the shape of the tree: in a subtree hash, a child moved out to become
  // a sibling changes the result. It also makes an element's own hash change when a child is added
  // or removed.
  f.value(n.children.size());
}

}  // namespace

uint64_t node_hash(const Node& node, bool subtree) {
  Fnv f;
  if (!subtree) {
    hash_node(f, node);
    return f.h;
  }
  std::vector<const Node*> work{&node};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    hash_node(f, *n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
  return f.h;
}

const Node* Ctx::find_by_id(const std::string& id) const {
  if (id.empty() || !id_index) return nullptr;
  const auto it = id_index->find(id);
  return it == id_index->end() ? nullptr : it->second;
}

// The root of the determinant is the mean scale of the matrix: with pixel_size 1 and a scale of 2
// on both axes, det is 4 and a device pixel is 0.5 units. The floor of 1e-12 keeps a singular
// matrix from dividing by zero, and a NaN fails the last test and gives 1.
double Ctx::user_pixel(const Mat3& world) const {
  const double det = std::fabs(world.a * world.d - world.b * world.c);
  const double r = pixel_size / std::sqrt(std::max(det, 1e-12));
  return r > 0 && std::isfinite(r) ? r : 1.0;
}

const Node* findSvgRoot(const Node& node) {
  // Pre-order over the descendants, children pushed in reverse so the first is visited first.
  std::vector<const Node*> work;
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) work.push_back(&*it);
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    if (n->is_element() && n->tag == TagCode::svg) return n;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
  return nullptr;
}

SceneRenderer::SceneRenderer(const Node& root_node)
    : root(&root_node),
      path_cache(std::make_unique<PathCache>()),
      image_cache(std::make_unique<ImageCache>()),
      mesh_cache(std::make_unique<MeshCache>()),
      bounds_cache(std::make_unique<BoundsCache>()),
      text_chunk_cache(std::make_unique<TextChunkCache>()) {}

SceneRenderer::~SceneRenderer() = default;

DrawStats SceneRenderer::draw(gfx::Canvas* canvas, const Rect& area) {
  DrawStats stats;
  // Reset ahead of the early returns, so that a draw with nothing to do does not report the work
  // of the one before.
  built = BuildCounts{};
  if (!canvas) return stats;
  const Node* svg = findSvgRoot(*root);
  if (!svg) return stats;

  IdIndex index;
  size_t elements = 0;
  {
    std::vector<const Node*> work;
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) work.push_back(&*it);
    while (!work.empty()) {
      const Node* n = work.back();
      work.pop_back();
      if (n->is_element()) {
        ++elements;
        const Attr* id = find_attr(*n, "id");
        // emplace leaves an existing entry alone and the walk runs in document order, so the first
        // of two elements sharing an id is kept. The walk starts at the root, which lets
        // references reach elements outside the drawn svg.
        if (id && !id->value.empty()) index.emplace(id->value, n);
      }
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
    }
  }

  Ctx ctx;
  ctx.canvas = canvas;
  ctx.stats = &stats;
  ctx.id_index = &index;
  ctx.path_cache = path_cache.get();
  ctx.image_cache = image_cache.get();
  ctx.mesh_cache = mesh_cache.get();
  ctx.base_dir = &base_dir;
  ctx.provider = provider;
  ctx.pdf_output = pdf_output;
  ctx.pixel_size = pixel_size;
  ctx.bounds_cache = bounds_cache.get();
  ctx.text_chunk_cache = text_chunk_cache.get();
  ctx.root = root;
  ctx.built = &built;
  ctx.stop = stop;
  // Lives on the stack and is reached by pointer, so copies of the context draw on one budget
  // instead of each getting a fresh one.
  ReferenceState references;
  references.budget = limits::kMaxReferencedElements;
  ctx.references = &references;

  // A viewBox counts only with exactly four numbers: "0 0 200 100" gives a viewport of 200 by 100.
  // Otherwise the width and height attributes are used, with 0 as their default.
  const std::vector<double> vb = lenient_number_list(attr_value(*svg, "viewBox"));
  if (vb.size() == 4) {
    ctx.viewport_width = vb[2];
    ctx.viewport_height = vb[3];
  } else {
    ctx.viewport_width = attr_width(*svg, 0);
    ctx.viewport_height = attr_height(*svg, 0);
  }

  gfx::AutoRestore guard(*canvas);
  CullMemo memo;
  if (!area.is_empty()) {
    // The clip must come before the svg's transform is concatenated below, because the area is
    // given in the space before that transform. The guard undoes both on return.
    canvas->clip_rect(gfx::Rect{area.x0, area.y0, area.x1, area.y1}, gfx::ClipOp::Intersect, false);
    ctx.area = &area;
    memo.reserve(elements);
    ctx.cull_bounds = &memo;
  }
  const Mat3 world = transform_of(*svg);
  if (!world.is_identity()) canvas->concat(world);
  // Resolved against a default style, so the svg inherits nothing from elements above it.
  const Style style = resolve_style(Style{}, *svg);
  for (const Node& child : svg->children)
    if (child.is_element()) draw_element(ctx, child, style, world, 0);
  return stats;
}

void SceneRenderer::on_change(const Change&, unsigned, const std::set<uint64_t>& touched) {
  if (touched.empty()) return;
  // Meshes and laid-out text are dropped whole. A touched id may be that of a tspan, for example,
  // whose layout is stored under its text element, and erasing by id would miss it.
  mesh_cache->clear();
  for (uint64_t id : touched) {
    path_cache->erase(id);
    bounds_cache->erase(id);
  }
  text_chunk_cache->clear();
}

// Matches elements by attribute value: if "a7" maps to old id 12 and the element carrying "a7"
// here has id 40, entries under 12 are copied to 40 when the hashes agree. The previous renderer
// keeps its own entries. Mesh entries carry no hash to compare and are not taken over.
void SceneRenderer::adopt_caches(SceneRenderer* previous, const std::unordered_map<std::string, uint64_t>& previous_ids,
                                 const char* attribute) {
  if (!previous || previous == this || previous_ids.empty() || !attribute) return;
  const std::string name = attribute;
  std::vector<const Node*> work{root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
    if (!n->is_element() || n->id == 0) continue;
    const Attr* a = find_attr(*n, name);
    if (!a || a->value.empty()) continue;
    const auto mapped = previous_ids.find(a->value);
    if (mapped == previous_ids.end()) continue;
    const uint64_t old_id = mapped->second, new_id = n->id;
    // Hashes are computed once per element and only when some cache holds the old id.
    uint64_t own = 0, whole = 0;
    bool have_own = false, have_whole = false;
    auto own_hash = [&] {
      if (!have_own) own = node_hash(*n, false), have_own = true;
      return own;
    };
    auto whole_hash = [&] {
      if (!have_whole) whole = node_hash(*n, true), have_whole = true;
      return whole;
    };
    auto adopt = [&](auto& mine, const auto& theirs, auto hash_of) {
      const auto it = theirs.find(old_id);
      // The stored hash must have been made with the same `subtree` choice as the one compared
      // here, or unchanged elements will not match. A match replaces whatever this renderer
      // already holds for the new id.
      if (it != theirs.end() && it->second.hash == hash_of()) mine.insert_or_assign(new_id, it->second);
    };
    adopt(*path_cache, *previous->path_cache, own_hash);
    adopt(*bounds_cache, *previous->bounds_cache, own_hash);
    adopt(*image_cache, *previous->image_cache, own_hash);
    // A layout also depends on the tspans below the element, so it needs the subtree hash; the
    // element's own would miss an edited tspan.
    adopt(*text_chunk_cache, *previous->text_chunk_cache, whole_hash);
  }
}

namespace {

// A hash map's node for each entry and its bucket array.
template <class Map>
std::size_t map_bytes(const Map& map) {
  // With 8-byte pointers, 10 entries of 40 bytes in 13 buckets come to 10 * 56 + 13 * 8 = 664
  // bytes.
  return map.size() * (sizeof(typename Map::value_type) + 2 * sizeof(void*)) + map.bucket_count() * sizeof(void*);
}

// Capacities up to 15 are taken to fit inside the string object and add nothing; a capacity of 31
// adds 32, with the terminator.
std::size_t string_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

}  // namespace

std::size_t SceneRenderer::cache_bytes() const {
  std::size_t bytes = map_bytes(*path_cache) + map_bytes(*bounds_cache) + map_bytes(*image_cache) +
                      map_bytes(*mesh_cache) + map_bytes(*text_chunk_cache);
  for (const auto& [id, entry] : *path_cache)
    bytes += entry.path.verbs().capacity() * sizeof(gfx::Verb) + entry.path.points().capacity() * sizeof(gfx::Point);
  // Counts four bytes a pixel, so 100 by 50 adds 20000. Negative sizes are raised to 0 before the
  // cast, which would otherwise turn them into huge unsigned numbers.
  for (const auto& [id, entry] : *mesh_cache)
    if (entry.image) bytes += 4 * std::size_t(std::max(entry.width, 0)) * std::size_t(std::max(entry.height, 0));
  for (const auto& [id, entry] : *text_chunk_cache) {
    if (!entry.chunks) continue;
    // Adopted layouts are shared by pointer with the previous renderer, yet both count them in
    // full.
    bytes += sizeof(std::vector<TextChunk>) + entry.chunks->capacity() * sizeof(TextChunk);
    for (const TextChunk& chunk : *entry.chunks) {
      bytes += chunk.runs.capacity() * sizeof(TextRun);
      for (const TextRun& run : chunk.runs)
        bytes += string_bytes(run.text) + string_bytes(run.font.family) +
                 run.font.variations.capacity() * sizeof(FontVariation) +
                 (run.fill.stroke.dashes.capacity() + run.stroke.stroke.dashes.capacity()) * sizeof(double);
    }
  }
  return bytes;
}

}  // namespace svgscene
