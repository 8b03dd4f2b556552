// Pattern paints: tiling patterns as repeating pictures of their cell, shading patterns as
// gradients (axial, radial) or, for fills with any other shading, the shading drawn inside the
// path. A pattern's /Matrix is relative to the transformation at the start of the content
// stream (base_matrix), not to the current one.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/colour/stream_data.h"
#include "pdf/interp/colour.h"
#include "pdf/interp/image_draw.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/shading_limits.h"
#include "platform/gfx/picture.h"

namespace pdfi {

namespace sl = shading_limits;

namespace {

// Stands in for a pattern that cannot be turned into a shader. It is opaque here, but fill_paint
// and stroke_paint set the graphics state's alpha on the paint afterwards.
constexpr gfx::Color4f kPatternFallback{0.5f, 0.5f, 0.5f, 1.0f};

// A handle that is neither stream nor dictionary comes back unchanged, so callers still have to
// test isDictionary().
QPDFObjectHandle pattern_dict_of(QPDFObjectHandle h) { return h.isStream() ? h.getDict() : h; }

// The clamp comes before the narrowing so that an oversized value cannot wrap into a valid one:
// 4294967298 would narrow to 2, but gives 1000 here and matches no pattern type.
int int_or(QPDFObjectHandle v, int fallback) {
  if (!v.isInteger()) return fallback;
  const long long x = v.getIntValue();
  return x < -1000 ? -1000 : x > 1000 ? 1000 : static_cast<int>(x);
}

gfx::Matrix pattern_matrix(QPDFObjectHandle dict) {
  const std::vector<double> m = number_array(dict.getKey("/Matrix"));
  if (m.size() != 6) return gfx::Matrix{};
  return gfx::Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
}

}  // namespace

// The canvas already applies `cp` when the paint is used, so its inverse is put in front to cancel
// it: cp * inv * bp leaves bp. With a `cp` that scales by 2 and everything else identity, the
// result scales by 0.5 and the pattern keeps its size. A singular `cp` cannot be cancelled, and bp
// is used as it is.
gfx::Matrix Interp::pattern_local_matrix(const gfx::Matrix& p, const gfx::Matrix& cp) const {
  const gfx::Matrix bp = base_matrix * p;
  if (cp.is_identity()) return bp;
  gfx::Matrix inv;
  if (!cp.invert(&inv)) return bp;
  return inv * bp;
}

// False means that nothing may be painted, and fill_paint and stroke_paint pass it on so that the
// draw is skipped; only the nesting limit gives it. Other failures return true with the grey
// fallback, so the shape still shows.
bool Interp::pattern_paint(gfx::Paint& paint, const PaintState& record, const gfx::Matrix& cp) {
  paint.shader = nullptr;
  QPDFObjectHandle pattern = record.pattern;
  QPDFObjectHandle dict;
  try {
    dict = pattern_dict_of(pattern);
    if (!dict.isDictionary()) {
      paint.color = kPatternFallback;
      return true;
    }
    const int type = int_or(dict.getKey("/PatternType"), 0);
    const gfx::Matrix p = pattern_matrix(dict);
    if (type == 2) {
      QPDFObjectHandle shading = dict.getKey("/Shading");
      gfx::ShaderPtr shader = gradient_shader(shading);
      if (!shader) {
        paint.color = kPatternFallback;
        return true;
      }
      QPDFObjectHandle sd = pattern_dict_of(shading);
      const std::vector<double> bg = number_array(sd.getKey("/Background"));
      if (!bg.empty()) {
        QPDFObjectHandle cs = sd.getKey("/ColorSpace");
        const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
        shader = shader->with_background(color_of(ref, cs, bg));
      }
      if (shader) shader = shader->with_local_matrix(pattern_local_matrix(p, cp));
      if (!shader) {
        paint.color = kPatternFallback;
        return true;
      }
      paint.shader = std::move(shader);
      bump(stats.patterns_shading);
      return true;
    }
    if (type == 1) {
      // A cell that paints with its own pattern (or patterns nested past the limit) ends
      // there: nothing is painted, as other viewers cut the recursion.
      if (pattern_depth >= sl::kMaxPatternDepth) {
        bump(stats.patterns_fallback);
        return false;
      }
      const int paint_type = int_or(dict.getKey("/PaintType"), 1);
      const bool uncoloured = paint_type == 2;
      // A tint counts only for an uncoloured pattern. Without one the cell keeps the colours of
      // its default graphics state.
      const gfx::Color4f* tint = uncoloured && record.has_tint ? &record.tint : nullptr;
      gfx::ShaderPtr shader = tiling_shader(pattern, p, tint, uncoloured, cp);
      if (shader) {
        paint.shader = std::move(shader);
        bump(stats.patterns_tiling);
        return true;
      }
    }
  } catch (const std::exception&) {
  }
  // Reached by an unknown pattern type, a tiling pattern that gave no shader, or an exception.
  bump(stats.patterns_fallback);
  paint.shader = nullptr;
  paint.color = kPatternFallback;
  return true;
}

// Records the cell once as a picture, folds its overlapping copies into a tile one step wide and
// high, and returns a shader that repeats the tile. Null makes pattern_paint fall back to grey.
// The parsed content is cached but the recording is not, so each call that gets as far as drawing
// uses up one of the allowed cells.
gfx::ShaderPtr Interp::tiling_shader(QPDFObjectHandle pattern, const gfx::Matrix& p, const gfx::Color4f* tint,
                                     bool uncoloured, const gfx::Matrix& cp) {
  if (pattern_depth >= sl::kMaxPatternDepth) return nullptr;
  if (stopped || pattern_cells >= sl::kMaxPatternCells) return nullptr;
  try {
    if (!pattern.isStream()) return nullptr;
    QPDFObjectHandle dict = pattern.getDict();
    const std::vector<double> bb = number_array(dict.getKey("/BBox"));
    if (bb.size() != 4) return nullptr;
    const gfx::Rect r{static_cast<float>(std::min(bb[0], bb[2])), static_cast<float>(std::min(bb[1], bb[3])),
                      static_cast<float>(std::max(bb[0], bb[2])), static_cast<float>(std::max(bb[1], bb[3]))};
    // The negated comparisons also turn away NaN, which a plain `<= 0` would let through.
    if (!r.is_finite() || !(r.width() > 0) || !(r.height() > 0)) return nullptr;
    auto step = [&](const char* key, double size) {
      QPDFObjectHandle v = dict.getKey(key);
      if (v.isNumber()) {
        const double s = v.getNumericValue();
        if (std::isfinite(s) && s > 0) return static_cast<double>(static_cast<float>(s));
      }
      return size;
    };
    const double sx = step("/XStep", r.width()), sy = step("/YStep", r.height());
    // A tiny step such as 1e-60 is above 0 as a double but becomes 0 as a float. It has to be
    // caught here, before the copy counts divide by it.
    if (!(sx > 0) || !(sy > 0)) return nullptr;

    std::shared_ptr<const pdfc::ContentList> content;
    // The key is just an object number and generation, which identify an object within a single
    // document, so content is cached only for patterns that pass this test.
    const bool cacheable = owns_object(pattern);
    const std::pair<int, int> key{pattern.getObjectID(), pattern.getGeneration()};
    if (cacheable) {
      auto it = form_cache.find(key);
      if (it != form_cache.end()) content = it->second;
    }
    if (!content) {
      std::string data;
      colr::read_stream_data(pattern, limits::kMaxStreamBytes, &data);
      content = std::make_shared<const pdfc::ContentList>(pdfc::parse_content(data));
      if (cacheable) form_cache[key] = content;
    }

    // The cell, drawn in pattern space by a nested interpreter.
    ++pattern_cells;
    gfx::PictureRecorder cell_rec;
    {
      gfx::Canvas& cc = cell_rec.begin_recording(r);
      cc.clip_rect(r, gfx::ClipOp::Intersect, false);
      Interp cell(*doc, &cc, options);
      // This is what ends a cell that paints with its own pattern: each level adds one until
      // pattern_paint refuses.
      cell.pattern_depth = pattern_depth + 1;
      // The cell is recorded in plain pattern space, and its placement on the page comes solely
      // from the shader's local matrix. A pattern used inside the cell is in turn relative to the
      // cell's space, not the page's.
      cell.device_matrix = cell.page_matrix = cell.base_matrix = gfx::Matrix{};
      cell.gstate = cell.default_gstate();
      cell.gstate.ctm = gfx::Matrix{};
      cell.page_box = r;
      // The render's budgets cover the cells it draws.
      cell.ops_total = ops_total;
      cell.op_budget = op_budget;
      cell.pattern_cells = pattern_cells;
      if (tint) {
        cell.gstate.fill.color = cell.gstate.stroke.color = *tint;
        bump(stats.patterns_uncoloured);
      }
      // An uncoloured cell is a stencil: its colour operators have no effect.
      if (uncoloured) cell.color_locked = true;
      Resources scope;
      scope.fill_from(dict.getKey("/Resources"));
      // An exception ends the cell but keeps what it has drawn so far. It is caught here so that
      // the counters below are still copied back.
      try {
        cell.run(*content, scope, 0);
        cell.pop_soft_masks(0);
      } catch (const std::exception&) {
      }
      // The totals went in as starting values, so they are assigned, not added: 900 operators
      // before and 50 in the cell come back as 950. The stats began empty in the new interpreter
      // and are added instead.
      ops_total = cell.ops_total;
      pattern_cells = cell.pattern_cells;
      if (cell.stopped) stopped = true;
      stats += cell.stats;
    }
    // The nested interpreter went out of scope with the block above, so nothing still refers to
    // the canvas when its recording is closed.
    gfx::PicturePtr cell_pic = cell_rec.finish();
    if (!cell_pic) return nullptr;

    // Copies of the cell that reach into the tile, folded into it. Counts are bounded in
    // floating point before they become integers.
    const gfx::Rect t{r.x0, r.y0, r.x0 + sx, r.y0 + sy};
    // Counts how many steps back a copy can start and still reach the tile. A cell 25 wide with a
    // step of 10 gives 3, so shifts of -30, -20, -10 and 0 are tried; the one at -30 ends 5 short
    // of the tile and is skipped below. Positive shifts would start at or beyond the tile's far
    // edge.
    double nxd = std::max(1.0, std::ceil(r.width() / sx));
    double nyd = std::max(1.0, std::ceil(r.height() / sy));
    if (!std::isfinite(nxd) || !std::isfinite(nyd) || nxd * nyd > sl::kMaxTileCopies) {
      nxd = nyd = sl::kClampedTileCopies;
      bump(stats.pattern_tiles_clamped);
    }
    const int nx = static_cast<int>(nxd), ny = static_cast<int>(nyd);
    gfx::PictureRecorder tile_rec;
    gfx::Canvas& tc = tile_rec.begin_recording(t);
    // The loop order decides which copy lies on top where they overlap: the unshifted one is drawn
    // last.
    for (int y = -ny; y <= 0; ++y) {
      for (int x = -nx; x <= 0; ++x) {
        const double dx = x * sx, dy = y * sy;
        if (std::min(r.x1 + dx, t.x1) > std::max(r.x0 + dx, t.x0) &&
            std::min(r.y1 + dy, t.y1) > std::max(r.y0 + dy, t.y0)) {
          const gfx::Matrix at = gfx::Matrix::translate(dx, dy);
          tc.draw_picture(cell_pic, &at);
        }
      }
    }
    gfx::PicturePtr tile_pic = tile_rec.finish();
    if (!tile_pic) return nullptr;
    return gfx::Shader::picture(tile_pic, t, gfx::Extend::Repeat, gfx::Extend::Repeat, gfx::Sampling::Nearest,
                                pattern_local_matrix(p, cp));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// True means the fill is done; false sends paint_path on to fill_paint, so this has to be tried
// first.
bool Interp::fill_with_shading_pattern(const PaintState& record, const gfx::Path& path, bool even_odd,
                                       const gfx::Matrix& cp) {
  if (!record.is_pattern || !canvas) return false;
  // Taken before anything is saved, so that the normal exit and the exception handler both unwind
  // to the caller's state.
  const int saved = canvas->save_count();
  try {
    QPDFObjectHandle dict = pattern_dict_of(record.pattern);
    if (!dict.isDictionary() || int_or(dict.getKey("/PatternType"), 0) != 2) return false;
    QPDFObjectHandle shading = dict.getKey("/Shading");
    QPDFObjectHandle sd = pattern_dict_of(shading);
    if (!sd.isDictionary()) return false;
    QPDFObjectHandle st = sd.getKey("/ShadingType");
    const long long type = st.isInteger() ? st.getIntValue() : 0;
    // Axial and radial shadings come here only to be cut to their /BBox; otherwise they fill
    // as a gradient paint.
    const std::vector<double> bbox = number_array(sd.getKey("/BBox"));
    const bool gradient = (type == 2 || type == 3) && bbox.size() == 4;
    // Types 1 and 4 to 7 go on, as do 2 and 3 with a four-number /BBox. An axial shading without
    // one returns here and becomes a shader in pattern_paint.
    if (type != 1 && (type < 4 || type > 7) && !gradient) return false;
    const gfx::Matrix m = base_matrix * pattern_matrix(dict);
    gfx::ShaderPtr shader;
    if (gradient) {
      // Built before the canvas is saved, so these early returns have nothing to undo.
      shader = gradient_shader(shading);
      if (!shader) return false;
      const std::vector<double> bg = number_array(sd.getKey("/Background"));
      if (!bg.empty()) {
        QPDFObjectHandle cs = sd.getKey("/ColorSpace");
        const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
        shader = shader->with_background(color_of(ref, cs, bg));
        if (!shader) return false;
      }
    }
    canvas->save();
    set_canvas_matrix(cp);
    gfx::Path clip = path;
    clip.set_fill_rule(even_odd ? gfx::FillRule::EvenOdd : gfx::FillRule::NonZero);
    canvas->clip_path(clip, gfx::ClipOp::Intersect, true);
    if (gradient) {
      // The path was clipped under `cp`; the box and the gradient are in pattern space and need
      // `m`. As the canvas matrix is now the pattern's own, the shader takes no local matrix.
      set_canvas_matrix(m);
      canvas->clip_rect(gfx::Rect{bbox[0], bbox[1], bbox[2], bbox[3]}.sorted(), gfx::ClipOp::Intersect, true);
      gfx::Paint paint;
      paint.antialias = true;
      paint.shader = std::move(shader);
      paint.alpha = gstate.fill_alpha;
      paint.blend = gfx::blend_mode_from_int(gstate.blend_mode);
      paint_clip_aside(*this, paint);
    } else {
      draw_shading(shading, m, gstate.fill_alpha, gstate.blend_mode, true);
    }
    canvas->restore_to_count(saved);
    bump(stats.patterns_shading);
    return true;
  } catch (const std::exception&) {
    canvas->restore_to_count(saved);
    return false;
  }
}

}  // namespace pdfi
