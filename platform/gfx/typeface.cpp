/*
 * Opens font data with FreeType, serves glyph ids, advances, outlines, hulls and metrics from it,
 * and turns glyph runs into paths and bounds. The bytes come from memory or a read-only file
 * mapping and are shared, because FreeType reads them in place for as long as a face lives.
 * Typeface::open builds every instance, variation clones included, and queries on its face take
 * mutex_, as they change the face's state. Cairo gets a second face over the same bytes. Glyph
 * runs take outlines or hulls in font units from the typeface and place them with their own
 * matrix.
 */
#include "platform/gfx/typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

#include <cairo-ft.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "platform/gfx/limits.h"

namespace gfx {

namespace {

struct Decompose {
  Path* path;
};

int ft_move(const FT_Vector* to, void* u) {
  auto* d = static_cast<Decompose*>(u);
  // FreeType reports no end of contour, so each move closes the one before, and outline() closes
  // the last.
  d->path->close();
  d->path->move_to(double(to->x), double(to->y));
  return 0;
}
int ft_line(const FT_Vector* to, void* u) {
  static_cast<Decompose*>(u)->path->line_to(double(to->x), double(to->y));
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* u) {
  static_cast<Decompose*>(u)->path->quad_to(double(c->x), double(c->y), double(to->x), double(to->y));
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  static_cast<Decompose*>(u)->path->cubic_to(double(c1->x), double(c1->y), double(c2->x), double(c2->y),
                                             double(to->x), double(to->y));
  return 0;
}

// Synthetic bold outset as a fraction of the text size: 1/24 at 9 units and below, 1/32 at 36
// and above, interpolated between (the amount common synthetic emboldening uses).
double fake_bold_ratio(double size) {
  if (size <= 9) return 1.0 / 24;
  if (size >= 36) return 1.0 / 32;
  const double t = (size - 9) / 27;
  return 1.0 / 24 + t * (1.0 / 32 - 1.0 / 24);
}

std::uint64_t next_typeface_id() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Sets the face to the design coordinates (one per axis, in axis order); false when the face
// refuses them.
bool apply_design_coordinates(FT_Face face, const std::vector<Variation>& coords) {
  if (coords.empty()) return true;
  std::vector<FT_Fixed> fixed;
  fixed.reserve(coords.size());
  // FreeType takes 16.16 fixed point: 400 becomes 26214400.
  for (const Variation& v : coords) fixed.push_back(FT_Fixed(std::lround(v.value * 65536.0)));
  return FT_Set_Var_Design_Coordinates(face, FT_UInt(fixed.size()), fixed.data()) == 0;
}

}  // namespace

namespace {
// The face Cairo uses, freed when Cairo drops its last reference to the font face.
struct CairoOwnedFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontBytesPtr bytes;
};
void free_cairo_face(void* p) {
  auto* o = static_cast<CairoOwnedFace*>(p);
  // The face goes before its library, which would otherwise free it first. Either may be null when
  // set-up stopped early.
  if (o->face) FT_Done_Face(o->face);
  if (o->library) FT_Done_FreeType(o->library);
  delete o;
}
const cairo_user_data_key_t kOwnedFaceKey{};
}  // namespace

_cairo_font_face* Typeface::cairo_face() const {
  // Runs once, even with several threads calling. A failure leaves cairo_face_ null and is not
  // tried again, so callers must expect null.
  std::call_once(cairo_once_, [this] {
    auto* owned = new CairoOwnedFace();
    owned->bytes = bytes_;
    if (FT_Init_FreeType(&owned->library) != 0 ||
        FT_New_Memory_Face(owned->library, bytes_->data(), FT_Long(bytes_->size()), index_, &owned->face) != 0 ||
        !apply_design_coordinates(owned->face, variations_)) {
      free_cairo_face(owned);
      return;
    }
    cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(owned->face, FT_LOAD_NO_HINTING);
    // Cairo may hold the font face in its caches after the typeface drops its reference, so the
    // owned face is tied to it as user data and freed with Cairo's last reference.
    if (cairo_font_face_status(ff) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(ff, &kOwnedFaceKey, owned, free_cairo_face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(ff);
      free_cairo_face(owned);
      return;
    }
    cairo_face_ = ff;
  });
  return cairo_face_;
}

// Also runs for a typeface that open() gave up on, which has nulled any handle it failed to make.
// bytes_ is released after this body, once face_ no longer reads it.
Typeface::~Typeface() {
  if (cairo_face_) cairo_font_face_destroy(cairo_face_);
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

TypefacePtr Typeface::from_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int face_index,
                                std::string* error) {
  if (!bytes) return open(nullptr, face_index, {}, error);
  return open(std::make_shared<const FontBytes>(std::move(bytes)), face_index, {}, error);
}

TypefacePtr Typeface::from_data(FontBytesPtr bytes, int face_index, std::string* error) {
  return open(std::move(bytes), face_index, {}, error);
}

TypefacePtr Typeface::open(FontBytesPtr bytes, int face_index, std::vector<Variation> coords, std::string* error) {
  auto fail = [&](const char* why) -> TypefacePtr {
    if (error) *error = why;
    return nullptr;
  };
  if (!bytes || bytes->empty()) return fail("no font data");
  if (face_index < 0) return fail("negative face index");
  auto tf = std::shared_ptr<Typeface>(new Typeface());
  tf->bytes_ = std::move(bytes);
  tf->index_ = face_index;
  // One library per face: FT_Library is not safe for concurrent face creation.
  if (FT_Init_FreeType(&tf->library_) != 0) {
    tf->library_ = nullptr;
    return fail("FreeType could not start");
  }
  if (FT_New_Memory_Face(tf->library_, tf->bytes_->data(), FT_Long(tf->bytes_->size()), face_index, &tf->face_) != 0) {
    tf->face_ = nullptr;
    return fail("FreeType cannot open the font");
  }
  if (!apply_design_coordinates(tf->face_, coords)) return fail("the font refuses the variation coordinates");
  tf->variations_ = std::move(coords);
  tf->id_ = next_typeface_id();
  FT_Face f = tf->face_;
  // A bitmap-only font can report 0 here; 1000 keeps later divisions by upem_ defined.
  tf->upem_ = f->units_per_EM > 0 ? f->units_per_EM : 1000;
  tf->glyph_count_ = int(f->num_glyphs);
  tf->family_ = f->family_name ? f->family_name : "";
  tf->style_ = f->style_name ? f->style_name : "";
  const char* fmt = FT_Get_Font_Format(f);
  tf->format_ = fmt ? fmt : "";
  return tf;
}

TypefacePtr Typeface::from_file(const std::string& path, int face_index, std::string* error) {
  auto bytes = read_font_file(path, error);
  if (!bytes) return nullptr;
  return from_data(std::move(bytes), face_index, error);
}

FontBytes::FontBytes(std::shared_ptr<const std::vector<std::uint8_t>> owned) : owned_(std::move(owned)) {
  if (owned_) {
    data_ = owned_->data();
    size_ = owned_->size();
  }
}

FontBytes::~FontBytes() {
  if (map_) ::munmap(map_, size_);
}

FontBytesPtr FontBytes::map_file(const std::string& path, std::string* error) {
  auto fail = [&](const char* why) -> FontBytesPtr {
    if (error) *error = why;
    return nullptr;
  };
  // Non-blocking so that a path naming a FIFO or device cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("cannot open the font file");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("the font path is not a regular file");
  }
  // mmap refuses a zero length. Sizes below zero end here too, so the unsigned cast below keeps
  // the value.
  if (st.st_size <= 0) {
    ::close(fd);
    return fail("the font file is empty");
  }
  if (std::uint64_t(st.st_size) > limits::kMaxFontFileBytes) {
    ::close(fd);
    return fail("the font file is larger than the font size budget");
  }
  // Mapped rather than read: a CJK collection is 20-30 MB of which a page needs a few tables and
  // glyphs. Installed fonts are replaced by package updates (a new inode), not rewritten in place.
  void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return fail("cannot read the font file");
  auto bytes = std::shared_ptr<FontBytes>(new FontBytes());
  bytes->map_ = map;
  bytes->data_ = static_cast<const std::uint8_t*>(map);
  bytes->size_ = std::size_t(st.st_size);
  return bytes;
}

FontBytesPtr read_font_file(const std::string& path, std::string* error) { return FontBytes::map_file(path, error); }

std::uint16_t Typeface::glyph_for_char(std::uint32_t cp) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const FT_UInt g = FT_Get_Char_Index(face_, cp);
  // 0 is the missing glyph. An index above 16 bits gives it too, as a plain cast would name
  // another glyph: 0x10005 would become 5.
  return g <= 0xFFFF ? std::uint16_t(g) : 0;
}

double Typeface::advance(std::uint16_t glyph) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (glyph >= glyph_count_) return 0;
  // The advance alone: read from the metrics tables where the font has them, without decoding
  // the glyph's outline as a load would (the same value for every face installed here).
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP, &advance) != 0) return 0;
  return double(advance);
}

namespace {

// What a cached outline holds: its arrays and the map's node.
std::size_t outline_bytes(const Path& p) {
  return p.verbs().capacity() * sizeof(p.verbs()[0]) + p.points().capacity() * sizeof(Point) + sizeof(Path) + 32;
}

}  // namespace

std::size_t Typeface::cached_outline_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outlines_.size();
}

std::size_t Typeface::cached_outline_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outline_bytes_;
}

// Gives the glyph in font units, y up. False leaves out empty: the glyph is out of range, blank, a
// bitmap, or failed to load. Plain outlines are cached, empty ones too; emboldened ones are built
// on each call.
bool Typeface::outline(std::uint16_t glyph, Path* out, double embolden) const {
  out->clear();
  if (glyph >= glyph_count_) return false;
  const bool bold = std::isfinite(embolden) && embolden > 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!bold) {
    auto it = outlines_.find(glyph);
    if (it != outlines_.end()) {
      *out = it->second;
      return !out->is_empty();
    }
  }
  Path p;
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline* o = &face_->glyph->outline;
    // Acts on the glyph slot, which the next load overwrites, so the face keeps its plain shapes.
    // The strength is in font units and at most one em.
    if (bold) FT_Outline_Embolden(o, FT_Pos(std::lround(std::min(embolden, double(upem_)))));
    FT_Outline_Funcs funcs{};
    funcs.move_to = ft_move;
    funcs.line_to = ft_line;
    funcs.conic_to = ft_conic;
    funcs.cubic_to = ft_cubic;
    Decompose d{&p};
    if (FT_Outline_Decompose(o, &funcs, &d) != 0) p.clear();
    p.close();
  }
  if (!bold) {
    const std::size_t bytes = outline_bytes(p);
    // The cache is emptied at once rather than entry by entry. Callers got copies, so none of them
    // loses anything. An outline larger than the whole budget is returned but not stored.
    if (outlines_.size() >= limits::kMaxCachedOutlines || outline_bytes_ + bytes > limits::kCachedOutlineBytes) {
      outlines_.clear();
      outline_bytes_ = 0;
    }
    if (bytes <= limits::kCachedOutlineBytes) {
      outlines_.emplace(glyph, p);
      outline_bytes_ += bytes;
    }
  }
  *out = std::move(p);
  return !out->is_empty();
}

namespace {

// Twice the signed area of the triangle o, a, b: above zero for a left turn with y up, zero for
// points in line. (0, 0), (1, 0), (0, 1) gives 1.
double cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain: the hull's vertices, counter-clockwise, collinear points left out
// (they never hold an extreme that the vertices beside them do not).
std::vector<Point> convex_hull(std::vector<Point> pts) {
  // Sorted by x, then y: the passes below rely on this order, and it puts equal points side by
  // side for unique.
  std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  pts.erase(std::unique(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
            pts.end());
  if (pts.size() < 3) return pts;
  std::vector<Point> hull(2 * pts.size());
  std::size_t k = 0;
  // The lower chain, left to right: a vertex is popped when it does not make a strict left turn
  // towards p.
  for (const Point& p : pts) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The upper chain, back from the point before the last, which is already on the stack. lower
  // stops the popping at the end of the first chain.
  for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The second chain ends on the starting point again, so one entry is dropped: a unit square
  // gives five and keeps four.
  hull.resize(k - 1);
  return hull;
}

}  // namespace

std::shared_ptr<const GlyphHull> Typeface::outline_hull(std::uint16_t glyph, double embolden) const {
  if (glyph >= glyph_count_) return nullptr;
  // In the key the glyph takes the low 16 bits and the strength plus one the bits above, so a
  // strength that rounds to 0 still differs from plain. Glyph 5 at strength 38 gives 5 + 39 *
  // 65536 = 2555909.
  const bool bold = std::isfinite(embolden) && embolden > 0;
  // Keyed as outline() thickens: by the rounded strength.
  const std::uint64_t key =
      bold ? glyph | (std::uint64_t(std::lround(std::min(embolden, double(upem_)))) + 1) << 16 : glyph;
  {
    // Released before outline(), which locks the same mutex; holding it there would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hulls_.find(key);
    if (it != hulls_.end()) return it->second;
  }
  Path p;
  if (!outline(glyph, &p, embolden)) return nullptr;
  auto hull = std::make_shared<GlyphHull>();
  hull->points = p.points().size();
  // Control points are included. A curve stays within the hull of its control points, so the hull
  // covers the shape but may exceed it.
  hull->vertices = convex_hull(p.points());
  hull->vertices.shrink_to_fit();
  const std::size_t bytes = hull->vertices.capacity() * sizeof(Point) + sizeof(GlyphHull) + 64;
  std::lock_guard<std::mutex> lock(mutex_);
  if (hull_bytes_ + bytes > limits::kCachedHullBytes) {
    hulls_.clear();
    hull_bytes_ = 0;
  }
  // Another thread may have stored this key while the lock was free; emplace then fails and the
  // bytes are not counted twice.
  if (bytes <= limits::kCachedHullBytes && hulls_.emplace(key, hull).second) hull_bytes_ += bytes;
  return hull;
}

std::size_t Typeface::cached_hull_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hull_bytes_;
}

FontMetrics Typeface::metrics(double size) const {
  FontMetrics m;
  if (!std::isfinite(size) || size <= 0) return m;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FT_IS_SCALABLE(face_)) return m;
  // y runs down, so ascent comes out negative. With 1000 units per em, ascender 800, descender
  // -200, height 1200 and size 10, ascent is -8, descent 2 and leading 2.
  const double k = size / upem_;
  m.ascent = -double(face_->ascender) * k;
  m.descent = -double(face_->descender) * k;
  m.leading = double(face_->height - face_->ascender + face_->descender) * k;
  if (face_->underline_thickness > 0) {
    m.underline_thickness = double(face_->underline_thickness) * k;
    // FreeType gives the stem's centre, y up; the top edge, y down, is wanted.
    m.underline_position = -(double(face_->underline_position) + face_->underline_thickness / 2.0) * k;
    m.underline_valid = true;
  }
  // The table belongs to the face and is null when absent; FreeType also marks a missing OS/2
  // table by version 0xFFFF.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    m.strikeout_thickness = double(os2->yStrikeoutSize) * k;
    m.strikeout_position = -double(os2->yStrikeoutPosition) * k;
    m.strikeout_valid = true;
  }
  return m;
}

std::vector<VariationAxis> Typeface::variation_axes() const {
  std::vector<VariationAxis> axes;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FT_HAS_MULTIPLE_MASTERS(face_)) return axes;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face_, &mm) != 0 || !mm) return axes;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    axes.push_back(VariationAxis{std::uint32_t(a.tag), a.minimum / 65536.0, a.def / 65536.0, a.maximum / 65536.0});
  }
  FT_Done_MM_Var(library_, mm);
  return axes;
}

TypefacePtr Typeface::with_variations(const std::vector<Variation>& coords) const {
  const std::vector<VariationAxis> axes = variation_axes();
  if (axes.empty() || coords.empty()) return nullptr;
  std::vector<Variation> design;
  design.reserve(axes.size());
  // FreeType matches coordinates by position, so there must be one for each axis in the font's
  // order, named by the caller or not.
  for (const VariationAxis& a : axes) design.push_back(Variation{a.tag, a.def});
  // Start from this typeface's own instance, so a clone of a clone keeps the earlier axes.
  for (const Variation& v : variations_)
    for (Variation& d : design)
      if (d.tag == v.tag) d.value = v.value;
  bool any = false;
  for (const Variation& v : coords) {
    if (!std::isfinite(v.value)) continue;
    for (std::size_t i = 0; i < axes.size(); ++i) {
      if (axes[i].tag != v.tag) continue;
      // Limits are sorted first, as std::clamp needs low <= high and a font may give them
      // reversed. On an axis from 100 to 900, 950 becomes 900; for a tag given twice the last
      // finite value stays.
      design[i].value = std::clamp(v.value, std::min(axes[i].min, axes[i].max), std::max(axes[i].min, axes[i].max));
      any = true;
    }
  }
  if (!any) return nullptr;
  return open(bytes_, index_, std::move(design), nullptr);
}

void Typeface::with_face(const std::function<void(FT_FaceRec_*)>& fn) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs under mutex_, so fn must not call methods of this typeface that lock it, such as
  // outline() or metrics(): that would deadlock.
  fn(face_);
}

Matrix GlyphRun::glyph_matrix() const {
  if (!typeface) return Matrix{0, 0, 0, 0, 0, 0};
  // At size 16 with 2048 units per em, k is 1/128, so the font point (1024, 2048) lands at (8,
  // -16) before skew and stretch.
  const double k = size / typeface->units_per_em();
  // font units (y up) -> y-down em space scaled to size, then skew and horizontal stretch.
  return Matrix{scale_x, 0, skew_x, 1, 0, 0} * Matrix::scale(k, -k);
}

double GlyphRun::embolden_units() const {
  if (!fake_bold || !typeface || !std::isfinite(size) || size <= 0) return 0;
  return fake_bold_ratio(size) * typeface->units_per_em();
}

bool GlyphRun::glyph_outline(std::size_t i, Path* out) const {
  out->clear();
  if (!typeface || !std::isfinite(size) || size <= 0 || i >= glyphs.size() || i >= positions.size()) return false;
  if (!std::isfinite(scale_x) || !std::isfinite(skew_x)) return false;
  Path font_units;
  if (!typeface->outline(glyphs[i], &font_units, embolden_units())) return false;
  // The position is applied last, so size, skew and stretch do not move the glyph's origin.
  const Matrix m = Matrix::translate(positions[i].x, positions[i].y) * glyph_matrix();
  out->add_path(font_units, m);
  return !out->is_empty();
}

bool GlyphRun::glyph_bounds(std::size_t i, const Matrix& then, Rect* out, std::size_t* points) const {
  if (!typeface || !std::isfinite(size) || size <= 0 || i >= glyphs.size() || i >= positions.size()) return false;
  if (!std::isfinite(scale_x) || !std::isfinite(skew_x)) return false;
  // An affine map keeps the extremes at hull vertices, so these few points give the same bounds as
  // all the outline's points.
  const std::shared_ptr<const GlyphHull> hull = typeface->outline_hull(glyphs[i], embolden_units());
  if (!hull) return false;
  // Mapped in the same two steps as glyph_outline's path and its placement, so the extremes
  // come out as they would from every point.
  const Matrix m = Matrix::translate(positions[i].x, positions[i].y) * glyph_matrix();
  bool any = false;
  Rect r;
  for (const Point& v : hull->vertices) {
    const Point q = then.map(m.map(v));
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    if (!any) {
      r = Rect{q.x, q.y, q.x, q.y};
      any = true;
    } else {
      r.x0 = std::min(r.x0, q.x);
      r.y0 = std::min(r.y0, q.y);
      r.x1 = std::max(r.x1, q.x);
      r.y1 = std::max(r.y1, q.y);
    }
  }
  if (!any) return false;
  *out = r;
  *points = hull->points;
  return true;
}

Path GlyphRun::outlines() const {
  Path all;
  // Stops at the shorter list, and at the limit however long the run is.
  const std::size_t n = std::min({glyphs.size(), positions.size(), limits::kMaxGlyphsPerRun});
  Path one;
  for (std::size_t i = 0; i < n; ++i)
    if (glyph_outline(i, &one)) all.add_path(one);
  return all;
}

}  // namespace gfx
