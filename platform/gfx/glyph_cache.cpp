#include "platform/gfx/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>


namespace gfx {

namespace {

// What one entry takes of the heap beyond its pixels: the mask and its control block (80 bytes
// as the allocator hands them out), the map's node (96) and bucket (8), the list's node (64).
// Thumbnails and far zooms cache thousands of masks of a few pixels each, whose cost this is.
constexpr std::size_t kEntryOverhead = 248;

// Default budget of the shared cache: a few thousand masks of text sizes, a few pages' glyphs
// at the zoom shown beside the thumbnails' small ones.
constexpr std::size_t kSharedBudget = std::size_t{4} << 20;

// The pixels as the allocator hands them out: 8 bytes of its own, in steps of 16, 32 at least.
std::size_t pixel_chunk(std::size_t n) { return n == 0 ? 0 : std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t(15)); }

std::size_t cost(const GlyphMaskPtr& m) { return kEntryOverhead + (m ? pixel_chunk(m->pixels.capacity()) : 0); }

// FreeType libraries are not safe to share between threads: one per thread that rasterises.
FT_Library thread_library() {
  struct Holder {
    FT_Library lib = nullptr;
    Holder() {
      if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~Holder() {
      if (lib) FT_Done_FreeType(lib);
    }
  };
  thread_local Holder holder;
  return holder.lib;
}

bool quantise(double v, double steps, std::int32_t* out) {
  const double q = std::round(v * steps);
  if (!(std::fabs(q) < 2e9)) return false;
  *out = std::int32_t(q);
  return true;
}

}  // namespace

GlyphCache::GlyphCache(std::size_t budget_bytes) : budget_(budget_bytes) {
  // A first page fills the cache from empty: its growth rehashed every mask several times over.
  // Room for the masks of a few text pages, about a kilobyte each.
  map_.reserve(std::min<std::size_t>(budget_bytes / 1024, 8192));
}

GlyphCache& GlyphCache::shared() {
  static GlyphCache* cache = new GlyphCache(kSharedBudget);  // never destroyed: used until exit
  return *cache;
}

std::size_t GlyphCache::KeyHash::operator()(const Key& k) const {
  std::uint64_t h = k.typeface * 0x9E3779B97F4A7C15ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull + (h >> 29); };
  mix(k.glyph);
  mix(k.embolden);
  mix(std::uint32_t(k.xx));
  mix(std::uint32_t(k.yx));
  mix(std::uint32_t(k.xy));
  mix(std::uint32_t(k.yy));
  mix(std::uint64_t(k.sub_x) << 8 | k.sub_y);
  return std::size_t(h ^ (h >> 32));
}

bool GlyphCache::make_run_key(std::uint64_t typeface, double embolden, const Matrix& linear, int units_per_em,
                              Key* key) {
  if (units_per_em <= 0 || !linear.is_finite()) return false;
  const double em = double(units_per_em);
  if (!(linear.max_scale() * em <= kMaxEm)) return false;
  if (!(embolden >= 0 && embolden < 1e6)) return false;
  Key k;
  k.typeface = typeface;
  k.embolden = std::uint32_t(std::lround(embolden * 16));
  if (!quantise(linear.a * em, kLinearSteps, &k.xx) || !quantise(linear.b * em, kLinearSteps, &k.yx) ||
      !quantise(linear.c * em, kLinearSteps, &k.xy) || !quantise(linear.d * em, kLinearSteps, &k.yy))
    return false;
  *key = k;
  return true;
}

bool GlyphCache::place(Key* key, std::uint32_t glyph, Point origin, int* px, int* py) {
  if (!(std::fabs(origin.x) < 1e9 && std::fabs(origin.y) < 1e9)) return false;
  const double qx = std::floor(origin.x * kSubpixel + 0.5), qy = std::floor(origin.y * kSubpixel + 0.5);
  const double fx = std::floor(qx / kSubpixel), fy = std::floor(qy / kSubpixel);
  *px = int(fx);
  *py = int(fy);
  key->glyph = glyph;
  key->sub_x = std::uint8_t(qx - fx * kSubpixel);
  key->sub_y = std::uint8_t(qy - fy * kSubpixel);
  return true;
}

bool GlyphCache::make_key(std::uint64_t typeface, std::uint32_t glyph, double embolden, const Matrix& linear,
                          int units_per_em, Point origin, Key* key, int* px, int* py) {
  Key k;
  if (!make_run_key(typeface, embolden, linear, units_per_em, &k) || !place(&k, glyph, origin, px, py)) return false;
  *key = k;
  return true;
}

Matrix GlyphCache::key_matrix(const Key& k, int units_per_em) {
  const double s = 1.0 / (double(kLinearSteps) * units_per_em);
  return Matrix{k.xx * s, k.yx * s, k.xy * s, k.yy * s, double(k.sub_x) / kSubpixel, double(k.sub_y) / kSubpixel};
}

GlyphMaskPtr GlyphCache::rasterise(const Path& outline, const Key& key, int units_per_em) {
  auto mask = std::make_shared<GlyphMask>();
  if (outline.is_empty() || units_per_em <= 0) return mask;
  const Matrix m = key_matrix(key, units_per_em);
  const Rect b = m.map_rect(outline.bounds());
  if (!b.is_finite()) return mask;
  const IRect r = IRect::round_out(b);
  if (r.is_empty()) return mask;
  // FreeType's outlines count points in 16 bits.
  if (r.width() > kMaxSide || r.height() > kMaxSide || outline.points().size() > 32000) {
    mask->too_large = true;
    return mask;
  }
  FT_Library lib = thread_library();
  if (!lib) return mask;
  // The outline in 26.6 pixels of the mask, y up from its bottom row (FreeType's bitmap space).
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  points.reserve(outline.points().size());
  tags.reserve(outline.points().size());
  const auto& pts = outline.points();
  std::size_t i = 0;
  auto add = [&](const Point& p, char tag) {
    // Both are at least 0 inside the mask's bounds: truncation rounds.
    const Point d = m.map(p);
    points.push_back(FT_Vector{FT_Pos((d.x - r.x0) * 64 + 0.5), FT_Pos((r.y1 - d.y) * 64 + 0.5)});
    tags.push_back(tag);
  };
  auto end_contour = [&]() {
    if (!points.empty() && (ends.empty() || ends.back() != short(points.size() - 1))) ends.push_back(short(points.size() - 1));
  };
  for (Verb v : outline.verbs()) {
    switch (v) {
      case Verb::Move:
        end_contour();
        add(pts[i++], FT_CURVE_TAG_ON);
        break;
      case Verb::Line: add(pts[i++], FT_CURVE_TAG_ON); break;
      case Verb::Quad:
        add(pts[i], FT_CURVE_TAG_CONIC);
        add(pts[i + 1], FT_CURVE_TAG_ON);
        i += 2;
        break;
      case Verb::Cubic:
        add(pts[i], FT_CURVE_TAG_CUBIC);
        add(pts[i + 1], FT_CURVE_TAG_CUBIC);
        add(pts[i + 2], FT_CURVE_TAG_ON);
        i += 3;
        break;
      case Verb::Close: break;
    }
  }
  end_contour();
  if (points.size() > 32767 || ends.empty()) return mask;
  FT_Outline o{};
  o.n_contours = short(ends.size());
  o.n_points = short(points.size());
  o.points = points.data();
  o.tags = tags.data();
  o.contours = ends.data();
  o.flags = outline.fill_rule() == FillRule::EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  mask->pixels.assign(std::size_t(r.width()) * r.height(), 0);
  FT_Bitmap bm{};
  bm.rows = unsigned(r.height());
  bm.width = unsigned(r.width());
  bm.pitch = r.width();
  bm.buffer = mask->pixels.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(lib, &o, &bm) != 0) {
    mask->pixels.clear();
    return mask;
  }
  mask->left = r.x0;
  mask->top = r.y0;
  mask->width = r.width();
  mask->height = r.height();
  return mask;
}

GlyphMaskPtr GlyphCache::find(const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return it->second.mask;
}

GlyphMaskPtr GlyphCache::insert(const Key& key, GlyphMaskPtr mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cost(mask) > budget_) {
    auto it = map_.find(key);
    return it != map_.end() ? it->second.mask : mask;  // drawn once, never held
  }
  // One lookup: a mask another thread made meanwhile is the one kept.
  const auto [it, inserted] = map_.try_emplace(key, Entry{mask, ages_.end()});
  if (!inserted) return it->second.mask;
  ages_.push_front(key);
  it->second.age = ages_.begin();
  bytes_ += cost(mask);
  trim_locked();
  return mask;
}

void GlyphCache::trim_locked() {
  while (bytes_ > budget_ && !ages_.empty()) {
    auto it = map_.find(ages_.back());
    if (it != map_.end()) {
      bytes_ -= cost(it->second.mask);
      map_.erase(it);
    }
    ages_.pop_back();
  }
}

std::size_t GlyphCache::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::size_t GlyphCache::budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void GlyphCache::set_budget(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = bytes;
  trim_locked();
}

void GlyphCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  map_.clear();
  ages_.clear();
  bytes_ = 0;
}

std::uint64_t GlyphCache::hits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hits_;
}

std::uint64_t GlyphCache::misses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return misses_;
}

}  // namespace gfx
