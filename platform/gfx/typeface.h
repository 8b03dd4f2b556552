// Typefaces (FreeType faces) and glyph runs.
//
// A `Typeface` is a heavy immutable resource shared as `TypefacePtr`. It owns the font bytes
// and one FT_Face behind its own mutex (an FT_Face is not thread-safe), so glyph outlines and
// metrics may be asked from any thread. Outlines are cached per glyph (unscaled, font units).
// Factories return null with a reason for bytes FreeType cannot open.
//
// Every typeface has a process-unique id, never handed out twice (unlike its address, which
// the next typeface may reuse): caches of glyphs and shaped text key on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/geometry.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct _cairo_font_face;

namespace gfx {

class Typeface;
using TypefacePtr = std::shared_ptr<const Typeface>;

// The convex hull of a glyph outline's points (control points included), in font units: an
// affine image of the outline has the bounds of its hull's image, so a glyph's box under any
// matrix is found from a few points. `points` is the outline's own point count.
struct GlyphHull {
  std::vector<Point> vertices;
  std::size_t points = 0;
};

// A font's bytes, immutable: held in memory (embedded programs) or a read-only map of an
// installed file, which only the pages FreeType and HarfBuzz touch are read from.
class FontBytes {
 public:
  explicit FontBytes(std::shared_ptr<const std::vector<std::uint8_t>> owned);
  ~FontBytes();
  FontBytes(const FontBytes&) = delete;
  FontBytes& operator=(const FontBytes&) = delete;
  // The file mapped whole: regular files only (a FIFO or device cannot stall the open), at
  // most limits::kMaxFontFileBytes; null with a reason otherwise.
  static std::shared_ptr<const FontBytes> map_file(const std::string& path, std::string* error = nullptr);

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  FontBytes() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> owned_;
  void* map_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
using FontBytesPtr = std::shared_ptr<const FontBytes>;

// An installed font file's bytes, under FontBytes::map_file's rules.
FontBytesPtr read_font_file(const std::string& path, std::string* error = nullptr);

// Vertical metrics at one size, y down (baseline at 0): ascent is negative, descent positive,
// an underline position below the baseline positive, a strike-out position negative. The
// *_valid flags say whether the font carried the value (post table, OS/2 table).
struct FontMetrics {
  double ascent = 0, descent = 0, leading = 0;
  double underline_position = 0, underline_thickness = 0;
  double strikeout_position = 0, strikeout_thickness = 0;
  bool underline_valid = false, strikeout_valid = false;
  bool operator==(const FontMetrics&) const = default;
};

// OpenType tag from four characters, the first in the highest byte.
constexpr std::uint32_t font_tag(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
         std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}

// One design axis of a variable font, in design units.
struct VariationAxis {
  std::uint32_t tag = 0;
  double min = 0, def = 0, max = 0;
  bool operator==(const VariationAxis&) const = default;
};
// A design coordinate on an axis.
struct Variation {
  std::uint32_t tag = 0;
  double value = 0;
  bool operator==(const Variation&) const = default;
};

class Typeface {
 public:
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  // Any format FreeType opens (TrueType, OpenType/CFF, bare CFF, Type 1). The bytes are kept.
  static TypefacePtr from_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int face_index = 0,
                               std::string* error = nullptr);
  static TypefacePtr from_data(FontBytesPtr bytes, int face_index = 0, std::string* error = nullptr);
  // The file is read with read_font_file's rules.
  static TypefacePtr from_file(const std::string& path, int face_index = 0, std::string* error = nullptr);

  int units_per_em() const { return upem_; }
  int glyph_count() const { return glyph_count_; }
  const std::string& family_name() const { return family_; }
  const std::string& style_name() const { return style_; }
  // FreeType's font format name ("TrueType", "CFF", "Type 1", ...).
  const std::string& format() const { return format_; }
  const FontBytesPtr& bytes() const { return bytes_; }
  int face_index() const { return index_; }
  // Process-unique, never reused; 0 is never an id.
  std::uint64_t unique_id() const { return id_; }

  // Metrics at `size` (em scaled to size units); all zero for a non-finite or non-positive size.
  FontMetrics metrics(double size) const;
  // The face's variation axes; empty for a font that is not variable.
  std::vector<VariationAxis> variation_axes() const;
  // The design coordinates this typeface was made at (every axis, in axis order); empty for
  // the font's default instance.
  const std::vector<Variation>& variations() const { return variations_; }
  // A new typeface over the same bytes at the given design coordinates: a coordinate names its
  // axis by tag (the last one for a tag wins), is clamped to the axis range, and axes without
  // one keep their default. Null when the font has no axes or none of the tags is an axis.
  TypefacePtr with_variations(const std::vector<Variation>& coords) const;

  // Glyph of a Unicode code point through the face's charmap; 0 when none.
  std::uint16_t glyph_for_char(std::uint32_t code_point) const;
  // Horizontal advance in font units (unhinted); 0 for unknown glyphs.
  double advance(std::uint16_t glyph) const;
  // Outline in font units, y up, origin at the glyph origin, thickened by `embolden` font
  // units in total width when positive. False (out cleared) when the glyph has no outline
  // (bitmap-only, out of range, empty).
  bool outline(std::uint16_t glyph, Path* out, double embolden = 0) const;
  // Glyph outlines kept for outline(), and the bytes they hold (about: their arrays and the
  // map's nodes), within limits::kCachedOutlineBytes and kMaxCachedOutlines.
  std::size_t cached_outline_count() const;
  std::size_t cached_outline_bytes() const;
  // The hull of outline(glyph, embolden)'s points; null when that has none. Kept per glyph and
  // thickening within limits::kCachedHullBytes.
  std::shared_ptr<const GlyphHull> outline_hull(std::uint16_t glyph, double embolden = 0) const;
  std::size_t cached_hull_bytes() const;
  // Runs fn with the face locked; fn must not keep the face.
  void with_face(const std::function<void(FT_FaceRec_*)>& fn) const;
  // For the PDF device: a Cairo font face over a second FT_Face of the same bytes (Cairo locks
  // that one itself), made on first use; owned by the typeface. Null when Cairo refuses it.
  _cairo_font_face* cairo_face() const;

 private:
  Typeface() = default;
  static TypefacePtr open(FontBytesPtr bytes, int face_index, std::vector<Variation> coords, std::string* error);
  FontBytesPtr bytes_;
  int index_ = 0;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::uint16_t, Path> outlines_;
  mutable std::size_t outline_bytes_ = 0;
  mutable std::unordered_map<std::uint64_t, std::shared_ptr<const GlyphHull>> hulls_;
  mutable std::size_t hull_bytes_ = 0;
  mutable std::once_flag cairo_once_;
  mutable _cairo_font_face* cairo_face_ = nullptr;
  std::uint64_t id_ = 0;
  std::vector<Variation> variations_;
  int upem_ = 1000;
  int glyph_count_ = 0;
  std::string family_, style_, format_;
};

// Glyphs of one typeface at one size, each at its own position. Glyph outlines are y-down in
// run space: a glyph's outline is scaled by size / units-per-em, its y flipped, sheared by
// skew_x and stretched by scale_x, then moved to its position. fake_bold thickens outlines by
// a size-dependent amount (as synthetic bold does). Positions beyond the glyph count are
// ignored; a run with no typeface or a non-finite or non-positive size draws nothing.
struct GlyphRun {
  TypefacePtr typeface;
  double size = 12;
  std::vector<std::uint16_t> glyphs;
  std::vector<Point> positions;
  bool fake_bold = false;
  double scale_x = 1;
  double skew_x = 0;

  bool operator==(const GlyphRun&) const = default;
  // The matrix from font units (y up) to run space for a glyph at the origin.
  Matrix glyph_matrix() const;
  // Synthetic bold thickening in font units (0 without fake_bold).
  double embolden_units() const;
  // All outlines as one non-zero path in run space. Glyphs without outlines are skipped.
  Path outlines() const;
  // Outline of glyph i alone (run space); false when it has none.
  bool glyph_outline(std::size_t i, Path* out) const;
  // Bounds of glyph i's outline in run space mapped by `then`, the same as the bounds of
  // glyph_outline's path so mapped, found from the glyph's hull; `points` gets the outline's
  // point count. False when the glyph has no outline or no finite point under the maps.
  bool glyph_bounds(std::size_t i, const Matrix& then, Rect* out, std::size_t* points) const;
};

}  // namespace gfx
