// The element dispatch and the culling boxes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "scene/model/gfx_bridge.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/references.h"
#include "scene/render/seams.h"
#include "scene/render/text_seam.h"
#include "scene/render/values.h"
#include "scene/render/viewport.h"

namespace svgscene {

namespace {

// Elements that take effect only through references: defs, gradients, stops, patterns,
// clip paths, filters, mesh gradients with their rows and patches, and filter primitives.
bool drawn_by_reference_only(TagCode tag) {
  // Relies on the numeric order of TagCode: a code added or moved within 13..23 changes what is
  // skipped both here and in cull_bounds_of.
  const auto t = static_cast<uint32_t>(tag);
  return t >= 13 && t <= 23;
}

// Touching edges count as overlap: a box over x 0..10 meets an area over x 10..20. Comparisons
// with NaN are false, so a NaN box would look disjoint and be culled, which is why cull_bounds_of
// marks such boxes invalid first.
bool overlaps(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0; }

// Names of tag code 24 that are never drawn on their own.
bool is_undrawn_name(std::string_view n) {
  // Compared byte for byte, so the caller passes a lower-cased local name, as draw_element does.
  static constexpr std::string_view kNames[] = {
      "tspan", "symbol", "marker", "mask", "style", "title", "desc", "metadata", "rdf", "namedview",
      "script", "font-face", "svgtestcase", "testdescription", "passcriteria", "operatorscript",
      "flowroot", "work", "format", "type"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

bool is_paint_server(const Node* n) {
  // Accepts null, so the result of find_by_id can be passed straight in.
  return n && (n->tag == TagCode::linearGradient || n->tag == TagCode::radialGradient ||
               n->tag == TagCode::pattern || n->tag == TagCode::meshgradient);
}

void store_memo(Ctx& ctx, const Node& node, const CullBox& box) {
  // The first box stored for an id stays, since emplace does not overwrite. The key is the id
  // alone while the box also depends on the world matrix and the inherited stroke, so one map
  // serves one placement of the tree. Id 0 is not memoised.
  if (node.id != 0 && ctx.cull_bounds) ctx.cull_bounds->emplace(node.id, box);
}

}  // namespace

// The share of the stroke width that lies outside the outline: 0 inside, 1 outside, and 0.5 for a
// missing or unknown value.
double stroke_align_factor(const Node& node) {
  const Attr* a = find_attr(node, "data-lumo-stroke-align");
  if (!a) return 0.5;
  std::string_view v = a->value;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  const std::string k = ascii_lower(v);
  if (k == "inside") return 0;
  if (k == "outside") return 1.0;
  return 0.5;
}

// How far the stroke may reach beyond the mapped geometry, in world units. An upper bound is
// enough, because it only widens a culling box. Width 2, miter limit 4 and a world scale of 3 give
// a factor of 4 * 0.5 = 2 and an outset of 2 * 2 * 3 = 12.
double stroke_outset(const Ctx& ctx, const Node& node, const Mat3& world, const StrokeExtent& stroke) {
  if (stroke.none) return 0;
  // "url(#id) none" strokes nothing unless the reference names a paint server.
  if (stroke.fallback_none && !is_paint_server(ctx.find_by_id(stroke.server))) return 0;
  const double w = stroke.width;
  // Written as a negated comparison so that a NaN width also ends here.
  if (!(w > 0)) return 0;
  // The root of the absolute determinant is the mean scale of the matrix; a mirroring transform
  // has a negative determinant, hence fabs.
  const double k = std::sqrt(std::fabs(world.a * world.d - world.b * world.c));
  const double m = std::max(stroke.miter_limit, 1.0) * 0.5;
  // The miter factor is at least 0.5, so the alignment raises the result only for an outside
  // stroke with a miter limit below 2.
  const double f = std::max(m, stroke_align_factor(node));
  double result = f * w * k;
  // A non-scaling stroke keeps its width in pixels, so at small scales the pixel measure is the
  // larger one; taking the maximum covers both.
  if (has_non_scaling_stroke(node)) result = std::max(result, std::max(ctx.pixel_size, 0.0) * f * w);
  // Overflowing geometry reaches everywhere rather than nowhere.
  return result >= 0 ? result : std::numeric_limits<double>::infinity();
}

// The element's own box in its local coordinates, without transform, stroke or children. It is
// valid only for basic shapes and for images with a positive size, in both cases without filter or
// markers. A group therefore comes back invalid with an empty box, and cull_bounds_of has to tell
// that apart from a leaf of unknown extent.
CullBox leaf_bounds(Ctx& ctx, const Node& node) {
  if (node.id != 0 && ctx.bounds_cache) {
    const auto it = ctx.bounds_cache->find(node.id);
    if (it != ctx.bounds_cache->end()) return it->second.bounds;
  }
  CullBox result;
  if (!has_filter_or_markers(node)) {
    if (is_basic_shape(node.tag)) {
      ShapeEntry scratch;
      result.box = shape_entry(ctx, node, scratch).box;
      result.valid = true;
    } else if (node.tag == TagCode::image) {
      const double w = attr_width(node, 0), h = attr_height(node, 0);
      if (w > 0 && h > 0) {
        const double x = attr_x(node, 0), y = attr_y(node, 0);
        result.box = Rect{x, y, x + w, y + h};
        result.valid = true;
      }
    }
  }
  // Counts boxes worked out, not cache hits, which have returned above.
  if (ctx.built) ++ctx.built->bounds;
  // Invalid results are cached too, so an element without a box is not examined again.
  if (node.id != 0 && ctx.bounds_cache) ctx.bounds_cache->emplace(node.id, BoundsEntry{result, node_hash(node, false)});
  return result;
}

// The result has three meanings: valid with an area is the world box of all that is drawn, valid
// and empty means nothing is drawn, and invalid means the extent is unknown, so the element must
// not be culled. One invalid child makes all its ancestors up to the root of the walk invalid.
CullBox cull_bounds_of(Ctx& ctx, const Node& node, const Mat3& world, const StrokeExtent& parent_stroke) {
  // A post-order walk with an explicit stack: a group's box is the union of its children's,
  // and nesting depth is unbounded.
  struct Frame {
    const Node* node;
    Mat3 world;
    StrokeExtent stroke;
    CullBox result;
    size_t next = 0;
  };
  std::vector<Frame> stack;

  // Works out the element's own part; true when its children remain to be visited (a frame
  // was pushed), else `done` holds its box.
  auto open = [&](const Node& n, const Mat3& w, const StrokeExtent& inherited, CullBox& done) -> bool {
    if (n.id != 0 && ctx.cull_bounds) {
      const auto it = ctx.cull_bounds->find(n.id);
      if (it != ctx.cull_bounds->end()) {
        done = it->second;
        return false;
      }
    }
    CullBox result{Rect{}, true};
    // A folded sheet's box is its rect's (filled, not stroked); its children are not held.
    if (n.sheet) {
      double width = 0, height = 0;
      if (is_display_none(n)) {
        // Nothing drawn: the empty box.
      } else if (has_filter_or_markers(n) || !sheet_size(n, width, height) || !(width > 0) || !(height > 0)) {
        result.valid = false;  // never culled by it: the group drawn unfolded culls itself
      } else {
        const Rect b = map_rect(Rect{0, 0, width, height}, w);
        if (std::isnan(b.x0) || std::isnan(b.y0) || std::isnan(b.x1) || std::isnan(b.y1)) result.valid = false;
        else result.box = b;
      }
      store_memo(ctx, n, result);
      done = result;
      return false;
    }
    const uint32_t tag = static_cast<uint32_t>(n.tag);
    if (is_display_none(n) || is_guides_layer(n) || drawn_by_reference_only(n.tag)) {
      store_memo(ctx, n, result);
      done = result;
      return false;
    }
    // What these draw is not bounded by their own geometry and children here, so their extent is
    // left unknown rather than guessed.
    if (has_filter_or_markers(n) || n.tag == TagCode::svg || n.tag == TagCode::use) {
      result.valid = false;
      store_memo(ctx, n, result);
      done = result;
      return false;
    }
    const CullBox leaf = leaf_bounds(ctx, n);
    // Codes in this range and code 24 count as unknown when leaf_bounds finds no box, which keeps
    // text and unknown names from being culled as empty. Other tags, such as groups, go on and are
    // judged by their children.
    if (((tag >= 2 && tag <= 11) || tag == 24) && !leaf.valid) {
      result.valid = false;
      store_memo(ctx, n, result);
      done = result;
      return false;
    }
    const bool has_children = std::any_of(n.children.begin(), n.children.end(), [](const Node& c) { return c.is_element(); });
    // The stroke is resolved only where something will use it: the element's own box or children
    // that inherit it.
    StrokeExtent stroke = (!leaf.box.is_empty() || has_children) ? resolve_stroke_extent(inherited, n) : inherited;
    if (!leaf.box.is_empty()) {
      // The box is mapped first and widened afterwards, because stroke_outset already answers in
      // world units.
      Rect b = map_rect(leaf.box, w);
      const double o = stroke_outset(ctx, n, w, stroke);
      if (o > 0) b = Rect{b.x0 - o, b.y0 - o, b.x1 + o, b.y1 + o};
      // A box that overflowed into NaN bounds nothing: never cull by it.
      if (std::isnan(b.x0) || std::isnan(b.y0) || std::isnan(b.x1) || std::isnan(b.y1)) {
        result.valid = false;
        store_memo(ctx, n, result);
        done = result;
        return false;
      }
      result.box.unite(b);
    }
    if (!has_children) {
      store_memo(ctx, n, result);
      done = result;
      return false;
    }
    // The frame starts with the element's own part in its result; the children's boxes are united
    // into it as they finish.
    stack.push_back(Frame{&n, w, std::move(stroke), result, 0});
    return true;
  };

  CullBox out;
  if (!open(node, world, parent_stroke, out)) return out;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<Node>& kids = f.node->children;
    while (f.next < kids.size() && !kids[f.next].is_element()) ++f.next;
    // An invalid result cannot become valid again, so the remaining children are not visited.
    if (f.next >= kids.size() || !f.result.valid) {
      // Copied before the pop, which destroys the frame that `f` refers to.
      const CullBox r = f.result;
      store_memo(ctx, *f.node, r);
      stack.pop_back();
      if (stack.empty()) return r;
      Frame& parent = stack.back();
      if (r.valid) parent.result.box.unite(r.box);
      else parent.result.valid = false;
      continue;
    }
    // The index moves on before open() may push, so the walk resumes at the next sibling once the
    // child's frame is popped.
    const Node& child = kids[f.next++];
    const Mat3 child_world = f.world * transform_of(child);
    const StrokeExtent inherited = f.stroke;  // `f` may move when open() pushes
    CullBox done;
    if (!open(child, child_world, inherited, done)) {
      Frame& same = stack.back();
      if (done.valid) same.result.box.unite(done.box);
      else same.result.valid = false;
    }
  }
  return out;
}

// The order of the checks matters: stop flag, depth and reference budget come before any work,
// culling comes before the canvas is touched, and the element is counted only once it has passed
// them all. An element culled, or refused by a limit, therefore leaves the canvas as it was.
void draw_element(Ctx& ctx, const Node& node, const Style& parent_style, const Mat3& parent_world, int32_t use_depth) {
  if (!node.is_element()) return;
  // Relaxed order is enough for a flag that is merely polled; no other data is read on the
  // strength of it.
  if (ctx.stop && ctx.stop->load(std::memory_order_relaxed)) return;
  if (ctx.draw_depth >= limits::kMaxDrawDepth) {
    ctx.stats->count("limit");
    return;
  }
  if ((use_depth > 0 || ctx.reference_content) && !charge_reference(ctx)) return;
  const Mat3 own = transform_of(node);
  const Mat3 world = parent_world * own;
  if (ctx.area && ctx.culling) {
    const CullBox c = cull_bounds_of(ctx, node, world, stroke_extent_of(parent_style));
    // A valid empty box is culled as well, so a group with nothing to draw costs no further work.
    if (c.valid && (c.box.is_empty() || ctx.area->is_empty() || !overlaps(c.box, *ctx.area))) {
      ++ctx.stats->culled;
      return;
    }
  }
  if (node.sheet) {
    // Drawn as the group it stands for, with the same ids, so the caches keyed by them hold.
    const Node full = unfolded_copy(node);
    // Nothing has been applied to the canvas yet, so the parent's style and matrix are passed on
    // and the copy applies the transform itself, once. The copy is counted as the element; this
    // call is not.
    draw_element(ctx, full, parent_style, parent_world, use_depth);
    return;
  }
  ++ctx.stats->elements;
  if (is_display_none(node) || is_guides_layer(node)) return;
  if (drawn_by_reference_only(node.tag)) return;

  // Below a filter or markers the children's boxes no longer tell what will show, so the subtree
  // is drawn in full. Only the element that switched culling off switches it back on: a nested one
  // finds it already off and leaves it alone.
  const bool stop_culling = ctx.culling && has_filter_or_markers(node);
  if (stop_culling) ctx.culling = false;
  gfx::Canvas& canvas = *ctx.canvas;
  gfx::AutoRestore restore(canvas);
  if (!own.is_identity()) canvas.concat(own);
  gfx::BlendMode mode;
  if (blend_mode_of(node, mode)) {
    gfx::LayerSpec spec;
    spec.blend = mode;
    canvas.save_layer(spec);
  }
  // Paired with the decrement after the switch, so no case may return early; each one ends with
  // break.
  ++ctx.draw_depth;

  // Resolves the style only for the cases that draw as a group. draw_use gets the parent's style
  // instead, because it resolves the element's own itself.
  auto as_group = [&] {
    const Style style = resolve_style(parent_style, node);
    draw_group(ctx, node, style, world, use_depth);
  };
  switch (node.tag) {
    case TagCode::path:
    case TagCode::rect:
    case TagCode::circle:
    case TagCode::ellipse:
    case TagCode::line:
    case TagCode::polyline:
    case TagCode::polygon:
      draw_shape(ctx, node, resolve_style(parent_style, node), world);
      break;
    case TagCode::use:
      draw_use(ctx, node, parent_style, world, use_depth);
      break;
    case TagCode::svg: {
      const Style style = resolve_style(parent_style, node);
      Mat3 inner = world;
      const double x = attr_x(node, 0), y = attr_y(node, 0);
      const double w = attr_width(node, 0), h = attr_height(node, 0);
      // The clip is in the element's outer coordinates, so it has to be set before the viewport
      // matrix is concatenated.
      if (w > 0 && h > 0) canvas.clip_rect(gfx::Rect{x, y, x + w, y + h}, gfx::ClipOp::Intersect, false);
      const Mat3 v = viewport_matrix(node);
      if (!v.is_identity()) {
        canvas.concat(v);
        // Kept in step with the canvas: the children's culling boxes and stroke widths are worked
        // out from this matrix, not read from the canvas.
        inner = world * v;
      }
      draw_group(ctx, node, style, inner, use_depth);
      break;
    }
    case TagCode::g:
      as_group();
      break;
    case TagCode::text:
      draw_text_element(ctx, node, parent_style, world);
      break;
    case TagCode::image:
      ctx.draw_image(node, parent_style, world);
      break;
    case TagCode::tspan:
    case TagCode::meshgradient:
    case TagCode::meshrow:
    case TagCode::meshpatch:
      break;
    default: {
      const std::string n = ascii_lower(local_name(node.name));
      if (n == "text") draw_text_element(ctx, node, parent_style, world);
      else if (n == "textpath" || n == "tref") ctx.stats->count("text-advanced");
      else if (!is_undrawn_name(n)) as_group();  // a, switch and unknown names draw as groups
      break;
    }
  }

  --ctx.draw_depth;
  if (stop_culling) ctx.culling = true;
}

}  // namespace svgscene
