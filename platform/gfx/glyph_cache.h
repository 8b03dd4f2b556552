// Coverage masks of glyphs, rasterised once and shared by every raster device of the process.
//
// A mask is keyed by typeface (its unique id), glyph, synthetic bold, the linear part of the
// glyph's transform to device pixels and the sub-pixel offset of its origin, both quantised.
// The cache is bounded in bytes (least recently used masks go first) and safe to use from
// several threads; a mask handed out stays valid while its holder keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

// 8-bit coverage, rows `width` bytes apart. (left, top) is the mask's top-left pixel relative
// to the whole pixel its glyph origin falls in. Empty for glyphs that cover nothing.
struct GlyphMask {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  bool too_large = false;  // beyond the cache's size cap: draw the outline instead
};
using GlyphMaskPtr = std::shared_ptr<const GlyphMask>;

class GlyphCache {
 public:
  // Sub-pixel positions per pixel on each axis.
  static constexpr int kSubpixel = 4;
  // Linear parts are quantised to 1/kLinearSteps device pixel per em.
  static constexpr int kLinearSteps = 64;

  struct Key {
    std::uint64_t typeface = 0;
    std::uint32_t glyph = 0;
    std::uint32_t embolden = 0;  // synthetic bold, 1/16 font unit
    std::int32_t xx = 0, yx = 0, xy = 0, yy = 0;  // linear part, device pixels per em, quantised
    std::uint8_t sub_x = 0, sub_y = 0;            // origin offset in 1/kSubpixel pixel
    bool operator==(const Key&) const = default;
  };

  explicit GlyphCache(std::size_t budget_bytes);
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // The process-wide cache of the raster devices.
  static GlyphCache& shared();

  // The mask of a glyph whose outline (font units, y up) `outline` gives, under the key's
  // transform; rasterised on a miss. `outline` is called only on a miss and may leave its path
  // empty. `units_per_em` is the typeface's.
  template <class OutlineFn>
  GlyphMaskPtr get(const Key& key, int units_per_em, OutlineFn&& outline) {
    if (GlyphMaskPtr hit = find(key)) return hit;
    Path p;
    outline(&p);
    return insert(key, rasterise(p, key, units_per_em));
  }

  // Largest em, in device pixels, and largest mask side that are cached; beyond them the
  // mask comes back `too_large`.
  static constexpr double kMaxEm = 256;
  static constexpr int kMaxSide = 1024;

  // The key of a glyph drawn with `linear` (font units to device pixels, no translation) at
  // device point `origin`, and the whole pixel (*px, *py) its mask is placed from. False when
  // the transform is not finite or its em exceeds kMaxEm.
  static bool make_key(std::uint64_t typeface, std::uint32_t glyph, double embolden, const Matrix& linear,
                       int units_per_em, Point origin, Key* key, int* px, int* py);
  // The same in two steps: what the glyphs of a run share, then each glyph's own part.
  static bool make_run_key(std::uint64_t typeface, double embolden, const Matrix& linear, int units_per_em, Key* key);
  static bool place(Key* key, std::uint32_t glyph, Point origin, int* px, int* py);
  // The matrix a key stands for: font units to pixels of the mask's origin pixel.
  static Matrix key_matrix(const Key& key, int units_per_em);
  static GlyphMaskPtr rasterise(const Path& outline, const Key& key, int units_per_em);

  std::size_t bytes() const;
  std::size_t budget() const;
  void set_budget(std::size_t bytes);
  void clear();
  std::uint64_t hits() const;
  std::uint64_t misses() const;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Entry {
    GlyphMaskPtr mask;
    std::list<Key>::iterator age;
  };
  GlyphMaskPtr find(const Key& key);
  GlyphMaskPtr insert(const Key& key, GlyphMaskPtr mask);
  void trim_locked();

  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> map_;
  std::list<Key> ages_;  // most recently used first
  std::size_t bytes_ = 0;
  std::size_t budget_;
  std::uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace gfx
