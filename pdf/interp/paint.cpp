// Paints from the graphics state, and the path-painting operators.
#include <algorithm>
#include <cmath>

#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"

namespace pdfi {

namespace {

gfx::Cap cap_of(std::int32_t v) { return v == 1 ? gfx::Cap::Round : v == 2 ? gfx::Cap::Square : gfx::Cap::Butt; }
gfx::Join join_of(std::int32_t v) { return v == 1 ? gfx::Join::Round : v == 2 ? gfx::Join::Bevel : gfx::Join::Miter; }

}  // namespace

bool Interp::fill_paint(gfx::Paint& paint, const gfx::Matrix& cp) {
  paint = gfx::Paint{};
  paint.antialias = true;
  paint.style = gfx::PaintStyle::Fill;
  if (gstate.fill.is_pattern) {
    if (!pattern_paint(paint, gstate.fill, cp)) return false;
  } else {
    paint.color = gstate.fill.color;
  }
  paint.alpha = gstate.fill_alpha;
  paint.blend = gfx::blend_mode_from_int(gstate.blend_mode);
  return true;
}

bool Interp::stroke_paint(gfx::Paint& paint, const gfx::Matrix& cp) {
  paint = gfx::Paint{};
  paint.antialias = true;
  paint.style = gfx::PaintStyle::Stroke;
  if (gstate.stroke.is_pattern) {
    if (!pattern_paint(paint, gstate.stroke, cp)) return false;
  } else {
    paint.color = gstate.stroke.color;
  }
  paint.alpha = gstate.stroke_alpha;
  paint.blend = gfx::blend_mode_from_int(gstate.blend_mode);

  // No stroke thinner than one unit of the space the device matrix acts on (or the options'
  // part of one). Under a matrix that scales alike in every direction that is a wider line;
  // under one that does not, the pen (the line width mapped by the matrix) is widened only where
  // it is thin, in device space, so that a trace squeezed in one direction does not swell in
  // the other.
  const double least = std::isfinite(options.min_stroke_px) && options.min_stroke_px > 0
                           ? std::min(double(options.min_stroke_px), 1.0)
                           : 1.0;
  const double s = std::sqrt(std::fabs(cp.a * cp.d - cp.c * cp.b));
  double width = gstate.line_width;
  const double tol = 1e-6 * std::max({std::fabs(cp.a), std::fabs(cp.b), std::fabs(cp.c), std::fabs(cp.d)});
  const bool uniform = (std::fabs(cp.a - cp.d) <= tol && std::fabs(cp.b + cp.c) <= tol) ||
                       (std::fabs(cp.a + cp.d) <= tol && std::fabs(cp.b - cp.c) <= tol);
  if (s > 0 && std::isfinite(s) && !uniform) {
    const double unit = std::sqrt(std::fabs(device_matrix.determinant()));
    if (unit > 0 && std::isfinite(unit)) paint.stroke.min_device_width = unit * least;
    // The pen's thinnest extent, in units: the width times the smaller singular value.
    const double p = cp.a * cp.a + cp.b * cp.b, q = cp.a * cp.c + cp.b * cp.d, r = cp.c * cp.c + cp.d * cp.d;
    const double thin = std::sqrt(std::max(0.0, (p + r) / 2 - std::sqrt((p - r) * (p - r) / 4 + q * q)));
    if (!(std::max(width, 0.0) * thin >= least)) bump(stats.strokes_widened);
    paint.stroke.width = std::max(width, 0.0);
  } else {
    if (s > 0 && std::isfinite(s) && width < least / s) {
      width = least / s;
      bump(stats.strokes_widened);
    }
    if (width >= 0) paint.stroke.width = width;
  }
  paint.stroke.cap = cap_of(gstate.line_cap);
  paint.stroke.join = join_of(gstate.line_join);
  paint.stroke.miter_limit = gstate.miter_limit;
  bool any_positive = false;
  for (float d : gstate.dash) any_positive = any_positive || d > 0;
  if (any_positive) {
    paint.stroke.dashes.assign(gstate.dash.begin(), gstate.dash.end());
    if (paint.stroke.dashes.size() % 2 == 1) {
      paint.stroke.dashes.insert(paint.stroke.dashes.end(), gstate.dash.begin(), gstate.dash.end());
    }
    paint.stroke.dash_phase = gstate.dash_phase;
  }
  return true;
}

void Interp::paint_path(pdfc::OpCode kind) {
  using pdfc::OpCode;
  const bool close = kind == OpCode::s || kind == OpCode::b || kind == OpCode::b_star;
  const bool fill = kind == OpCode::f || kind == OpCode::F || kind == OpCode::f_star || kind == OpCode::B ||
                    kind == OpCode::B_star || kind == OpCode::b || kind == OpCode::b_star;
  const bool even_odd = kind == OpCode::f_star || kind == OpCode::B_star || kind == OpCode::b_star;
  const bool stroke = kind == OpCode::S || kind == OpCode::s || kind == OpCode::B || kind == OpCode::B_star ||
                      kind == OpCode::b || kind == OpCode::b_star;

  if (path_open && !replay_only && hidden_depth == 0 && canvas) {
    if (close) path.close();
    path.set_fill_rule(even_odd ? gfx::FillRule::EvenOdd : gfx::FillRule::NonZero);
    set_canvas_matrix(path_ctm);
    // A path both filled and stroked is one object for transparency: under an alpha the stroke
    // knocks out the fill beneath it instead of darkening it, as MuPDF composites them.
    bool knockout = false;
    if (fill && stroke && !separation_preview && (gstate.fill_alpha < 0.999f || gstate.stroke_alpha < 0.999f)) {
      gfx::LayerSpec layer;
      layer.isolated = false;
      layer.knockout = true;
      if (gstate.line_width > 0) {
        // Room for the stroke's miters around the path.
        const double pad = gstate.line_width * std::max(2.0f, gstate.miter_limit);
        const gfx::Rect b = path.bounds();
        layer.has_bounds = b.is_finite();
        layer.bounds = gfx::Rect{b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
      }
      canvas->save_layer(layer);
      knockout = true;
    }
    // A path over much of a raster fills for long (in a knockout group, tens of milliseconds),
    // as does one of thousands of pieces: its paint made, a worker's draw fills it with the
    // document let go.
    bool large = false;
    if (options.let_go) {
      const gfx::Rect box = path.bounds();
      const gfx::IRect area = box.is_finite() ? gfx::IRect::round_out((device_matrix * path_ctm).map_rect(box))
                                                    .intersected(canvas->device_clip_bounds())
                                              : gfx::IRect{};
      large = (!area.is_empty() && std::uint64_t(area.width()) * std::uint64_t(area.height()) >= kLargeDrawPixels) ||
              path.verbs().size() >= kLongPathElements;
    }
    gfx::Paint paint;
    if (fill && !preview_skips(gstate.fill, 0) &&
        !fill_with_shading_pattern(gstate.fill, path, even_odd, path_ctm) && fill_paint(paint, path_ctm)) {
      set_canvas_matrix(path_ctm);
      pixels_aside(*this, large, [&] { canvas->draw_path(path, paint); });
    }
    if (!overtaken && stroke && !preview_skips(gstate.stroke, 1) && stroke_paint(paint, path_ctm)) {
      set_canvas_matrix(path_ctm);
      pixels_aside(*this, large, [&] { canvas->draw_path(path, paint); });
    }
    if (knockout) canvas->restore();
  }
  apply_pending_clip();
  path.clear();
  path.set_fill_rule(gfx::FillRule::NonZero);
  path_open = false;
}

}  // namespace pdfi
