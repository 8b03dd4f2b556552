// Basic shapes: fill, stroke (dashed, aligned inside or outside, non-scaling), markers, and
// the element's clip, opacity, filter and mask around them.
#include <algorithm>
#include <cmath>

#include "scene/model/gfx_bridge.h"
#include "scene/render/colour.h"
#include "scene/render/draw.h"
#include "scene/render/mesh.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

bool is_gradient(const Node* n) {
  return n && (n->tag == TagCode::linearGradient || n->tag == TagCode::radialGradient);
}

// One fill or stroke with a paint server: the server's shader, or the fallback colour when
// it yields none. `paint` carries everything but colour and shader.
struct ServerPaint {
  const std::string& server;
  bool fallback_none;
  uint32_t color;
  double opacity;
  bool tag_unresolved;  // fills count an unresolved reference, strokes do not
};

void paint_with_server(Ctx& ctx, const gfx::Path& path, gfx::Paint paint, const ServerPaint& sp, const Rect& box,
                       double fold) {
  const Node* s = ctx.find_by_id(sp.server);
  gfx::ShaderPtr shader;
  if (s && s->tag == TagCode::meshgradient) {
    const bool painted = paint.style == gfx::PaintStyle::Stroke ? paint_mesh_stroke(ctx, *s, box, path, paint, sp.opacity)
                                                                 : ctx.paint_mesh(*s, box, path, sp.opacity);
    if (painted) ++ctx.stats->meshes;
    else ctx.stats->count("mesh");
    return;
  }
  if (is_gradient(s)) {
    shader = gradient_paint_shader(ctx, *s, box, fold);
    if (shader) ++ctx.stats->gradients;
  } else if (s && s->tag == TagCode::pattern) {
    shader = build_pattern_shader(ctx, *s, box);
    if (shader) ++ctx.stats->patterns;
  } else if (sp.tag_unresolved) {
    ctx.stats->count("paint-unresolved");
  }
  if (shader) {
    paint.shader = std::move(shader);
    paint.alpha = float(sp.opacity);
  } else {
    // A fallback of "none" paints nothing, whether the reference failed or gave no shader.
    if (sp.fallback_none) return;
    paint.color = to_color4f(with_opacity(sp.color, fold * sp.opacity));
  }
  ctx.canvas->draw_path(path, paint);
}

gfx::Cap cap_of(int v) { return v == 1 ? gfx::Cap::Round : v == 2 ? gfx::Cap::Square : gfx::Cap::Butt; }
gfx::Join join_of(int v) { return v == 1 ? gfx::Join::Round : v == 2 ? gfx::Join::Bevel : gfx::Join::Miter; }

}  // namespace

uint32_t with_opacity(uint32_t argb, double opacity) {
  const double o = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  const uint32_t a = uint32_t(std::lround(double(argb >> 24) * o));
  return (a << 24) | (argb & 0x00FFFFFF);
}

ShapeEntry& shape_entry(Ctx& ctx, const Node& node, ShapeEntry& scratch) {
  const bool cached = node.id != 0 && ctx.path_cache;
  if (cached) {
    const auto it = ctx.path_cache->find(node.id);
    if (it != ctx.path_cache->end()) return it->second;
  }
  const PathData outline = element_to_path(node);
  ShapeEntry e;
  e.has_outline = !outline.empty();
  e.box = outline.bounds();
  if (e.has_outline) e.path = to_gfx_path(outline);
  if (ctx.built) ++ctx.built->paths;
  if (!cached) {
    scratch = std::move(e);
    return scratch;
  }
  e.hash = node_hash(node, false);
  return ctx.path_cache->emplace(node.id, std::move(e)).first->second;
}

void draw_shape(Ctx& ctx, const Node& node, const Style& style, const Mat3& world) {
  // An invisible shape and one without an outline both draw and count nothing; the order of
  // the two tests is free, and visibility is the cheaper one.
  if (!style.visible) return;
  ShapeEntry scratch;
  ShapeEntry& entry = shape_entry(ctx, node, scratch);
  if (!entry.has_outline) return;
  const Rect box = entry.box;
  gfx::Path& path = entry.path;
  path.set_fill_rule(style.fill_evenodd ? gfx::FillRule::EvenOdd : gfx::FillRule::NonZero);

  const std::string align_key = value_key(attr_value(node, "data-lumo-stroke-align"));
  const int align = align_key == "inside" ? 1 : align_key == "outside" ? 2 : 0;
  const bool non_scaling = has_non_scaling_stroke(node);
  const double d = non_scaling ? ctx.user_pixel(world) : 1.0;
  const double w = d * style.stroke_width;

  gfx::Canvas& canvas = *ctx.canvas;
  const int base = canvas.save_count();
  if (const Node* clip = clip_path_target(ctx, node)) push_clip(ctx, *clip, box);

  const double o = ctx.knockout_member ? 1.0 : element_opacity(node);
  const bool stroke_drawn = !style.stroke_none && style.stroke_width > 0;
  double fold = 1;
  bool folded = false;
  if (ctx.pdf_output && o < 1) {
    const bool fill_gradient = !style.fill_none && !style.fill_server.empty() && is_gradient(ctx.find_by_id(style.fill_server));
    const bool stroke_gradient = stroke_drawn && !style.stroke_server.empty() && is_gradient(ctx.find_by_id(style.stroke_server));
    if ((fill_gradient && !stroke_drawn) || (stroke_gradient && style.fill_none)) {
      fold = o;
      folded = true;
    }
  }
  if (o < 1 && !folded) {
    canvas.save_layer_alpha(layer_alpha(o));
    ++ctx.stats->layers;
  }
  apply_filter(ctx, node, box);
  const MaskScope scope = begin_mask(ctx, node, box);

  if (!style.fill_none) {
    gfx::Paint paint;
    paint.antialias = true;
    if (!style.fill_server.empty()) {
      paint_with_server(ctx, path, paint,
                        ServerPaint{style.fill_server, style.fill_fallback_none, style.fill_color, style.fill_opacity, true},
                        box, fold);
    } else {
      paint.color = to_color4f(with_opacity(style.fill_color, style.fill_opacity));
      canvas.draw_path(path, paint);
    }
  }

  if (stroke_drawn) {
    int aligned_count = -1;
    if (align != 0) {
      aligned_count = canvas.save();
      canvas.clip_path(path, align == 1 ? gfx::ClipOp::Intersect : gfx::ClipOp::Difference, true);
      ++ctx.stats->aligned_strokes;
    }
    gfx::Paint paint;
    paint.antialias = true;
    paint.style = gfx::PaintStyle::Stroke;
    paint.stroke.width = align != 0 ? 2 * w : w;
    paint.stroke.cap = cap_of(style.line_cap);
    paint.stroke.join = join_of(style.line_join);
    paint.stroke.miter_limit = style.miter_limit;
    // A page's own strokes follow the page renderer: none thinner than one device pixel, so that
    // a hairline keeps its look when the scene takes over from the page's first picture. Kept in
    // the paint, the floor holds at whatever zoom a recorded picture is replayed.
    if (find_attr(node, "data-pdf-oid")) paint.stroke.min_device_width = 1;
    if (!style.dash_array.empty()) {
      paint.stroke.dashes.reserve(style.dash_array.size());
      for (float v : style.dash_array) paint.stroke.dashes.push_back(d != 1 ? double(v) * d : double(v));
      paint.stroke.dash_phase = d * style.dash_offset;
    }
    if (non_scaling) ++ctx.stats->non_scaling_strokes;
    // Dashes that are all of zero length leave nothing to see with butt caps; the rasteriser
    // would still draw the join of one that falls on a corner.
    bool all_zero_dashes = !paint.stroke.dashes.empty();
    for (size_t i = 0; i < style.dash_array.size() && all_zero_dashes; i += 2) all_zero_dashes = style.dash_array[i] == 0;
    // Dots of round caps: one that falls on a corner would otherwise carry the corner's join.
    if (all_zero_dashes && paint.stroke.cap == gfx::Cap::Round) paint.stroke.join = gfx::Join::Round;
    // A gap of zero length still ends one dash and starts the next, without a join between
    // them, as at any other dash end; the rasteriser would run the two into one line.
    bool zero_gap = false;
    for (size_t i = 1; i < style.dash_array.size(); i += 2) zero_gap = zero_gap || style.dash_array[i] == 0;
    const bool cut_here = zero_gap && !all_zero_dashes;
    gfx::Path dashed;
    if (cut_here) {
      dashed = gfx::dash_path(path, paint.stroke.dashes, paint.stroke.dash_phase,
                              0.1 / std::max(canvas.matrix().max_scale(), 1e-9));
      paint.stroke.dashes.clear();
    }
    const gfx::Path& stroked = cut_here ? dashed : path;
    if (all_zero_dashes && paint.stroke.cap == gfx::Cap::Butt) {
      // nothing to draw
    } else if (!style.stroke_server.empty()) {
      paint_with_server(
          ctx, stroked, paint,
          ServerPaint{style.stroke_server, style.stroke_fallback_none, style.stroke_color, style.stroke_opacity, false},
          box, fold);
    } else {
      paint.color = to_color4f(with_opacity(style.stroke_color, style.stroke_opacity));
      canvas.draw_path(stroked, paint);
    }
    if (aligned_count >= 0) canvas.restore_to_count(aligned_count);
  }

  const bool markable = node.tag == TagCode::path || node.tag == TagCode::line || node.tag == TagCode::polyline ||
                        node.tag == TagCode::polygon;
  if (markable && (!style.marker_start.empty() || !style.marker_mid.empty() || !style.marker_end.empty()))
    draw_markers(ctx, node, style, element_to_path(node));

  end_mask(ctx, scope);
  canvas.restore_to_count(base);
  ++ctx.stats->shapes;
}

}  // namespace svgscene
