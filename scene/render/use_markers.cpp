/*
 * Draws markers at the vertices of an outline and the content that use elements refer to. For
 * markers, the outline is first reduced to vertices with their incoming and outgoing directions;
 * each vertex then gets an angle from the marker's orient, and the marker's children are drawn
 * under a canvas transform built from both. Both paths end in draw_element, which can lead back
 * here for nested references. A use passes a depth that grows by one per level and is capped,
 * while a marker holds a ReferenceScope that refuses one already being drawn.
 */
#include "scene/render/use_markers.h"

#include <cmath>

#include "scene/model/gfx_bridge.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/references.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"
#include "scene/render/viewport.h"

namespace svgscene {

namespace {

constexpr double kPi = 3.141592653589793;

// Compares squared lengths, so a vector no longer than 1e-9 counts as having no direction.
bool degenerate(double dx, double dy) { return dx * dx + dy * dy <= 1e-18; }

// The direction of the first of the vectors that is not degenerate (the last one in any case).
double first_direction(std::initializer_list<Point> vectors) {
  Point chosen{};
  for (const Point& v : vectors) {
    chosen = v;
    if (!degenerate(v.x, v.y)) break;
  }
  return std::atan2(chosen.y, chosen.x);
}

Point minus(const Point& a, const Point& b) { return Point{a.x - b.x, a.y - b.y}; }

// A reference to an element of another kind is treated like a missing one.
const Node* marker_named(const Ctx& ctx, const std::string& id) {
  const Node* n = ctx.find_by_id(id);
  return n && n->is_element() && ascii_lower(local_name(n->name)) == "marker" ? n : nullptr;
}

// The target of an href, one leading '#' removed.
const Node* referenced(const Ctx& ctx, const Node& node) {
  std::string ref = href_of(node);
  if (!ref.empty() && ref[0] == '#') ref.erase(0, 1);
  return ctx.find_by_id(ref);
}

}  // namespace

// Where two segments meet, the angle is that of the sum of their unit vectors, which bisects the
// turn: in 0 and out pi/2 sum to (1, 1), giving pi/4. Averaging the angles would fail across the
// jump at pi: 170 and -170 degrees average to 0, while the sum points to 180.
double MarkerVertex::auto_angle(bool is_start, Orient kind, double fixed) const {
  if (kind == Orient::Fixed) return fixed;
  double a = 0;
  if (has_in && has_out) {
    const double sy = std::sin(in_angle) + std::sin(out_angle), sx = std::cos(in_angle) + std::cos(out_angle);
    // Opposite directions cancel out and leave no bisector, so the incoming one is used.
    a = sx * sx + sy * sy < 1e-18 ? in_angle : std::atan2(sy, sx);
  } else if (has_in) {
    a = in_angle;
  } else if (has_out) {
    a = out_angle;
  }
  if (kind == Orient::AutoStartReverse && is_start) a += kPi;
  return a;
}

// Each segment sets the outgoing angle of the last vertex and adds its end point with an incoming
// one. For (0,0), (10,0), (10,10) joined by lines, the first vertex has only out 0, the second in
// 0 and out pi/2, the third only in pi/2. All subpaths share one list.
std::vector<MarkerVertex> marker_vertices(const PathData& path) {
  std::vector<MarkerVertex> v;
  Point cur, start;
  auto set_out = [&](double a) {
    // Does nothing when there is no vertex yet or the angle is already set, so the first segment
    // leaving a vertex decides.
    if (!v.empty() && !v.back().has_out) {
      v.back().out_angle = a;
      v.back().has_out = true;
    }
  };
  auto push = [&](const Point& p, double a) {
    MarkerVertex m;
    m.x = p.x;
    m.y = p.y;
    m.in_angle = a;
    m.has_in = true;
    v.push_back(m);
  };
  auto segment = [&](double out, const Point& end, double in) {
    set_out(out);
    push(end, in);
    cur = end;
  };
  std::vector<Cubic> arc;
  for (const PathCmd& c : path.cmds) {
    switch (c.type) {
      case PathCmd::move: {
        MarkerVertex m;
        m.x = c.pts[0].x;
        m.y = c.pts[0].y;
        v.push_back(m);
        cur = start = c.pts[0];
        break;
      }
      case PathCmd::line: {
        const double d = first_direction({minus(c.pts[0], cur)});
        segment(d, c.pts[0], d);
        break;
      }
      case PathCmd::quad: {
        const Point& k = c.pts[0];
        const Point& e = c.pts[1];
        // When control points coincide with an end point, the next vector stands in for the
        // tangent. The zero vector at the end gives a fully collapsed curve the angle 0.
        const double s = first_direction({minus(k, cur), minus(e, cur), Point{}});
        const double d = first_direction({minus(e, k), minus(e, cur), Point{}});
        segment(s, e, d);
        break;
      }
      case PathCmd::cubic: {
        const Point &k1 = c.pts[0], &k2 = c.pts[1], &e = c.pts[2];
        const double s = first_direction({minus(k1, cur), minus(k2, cur), minus(e, cur)});
        const double d = first_direction({minus(e, k2), minus(e, k1), minus(e, cur)});
        segment(s, e, d);
        break;
      }
      case PathCmd::arc: {
        const Point& e = c.pts[0];
        arc.clear();
        arc_to_cubics(cur, c.rx, c.ry, c.x_axis_rotation, c.large_arc, c.sweep, e, arc);
        // With no cubics to take tangents from, the arc counts as a straight line to its end
        // point, at angle 0 if it has no length.
        if (arc.empty()) {
          const Point d = minus(e, cur);
          const double a = degenerate(d.x, d.y) ? 0 : std::atan2(d.y, d.x);
          segment(a, e, a);
        } else {
          const Cubic& f = arc.front();
          const Cubic& l = arc.back();
          const double s = first_direction({minus(f.p1, f.p0), minus(f.p2, f.p0), minus(f.p3, f.p0)});
          const double d = first_direction({minus(l.p3, l.p2), minus(l.p3, l.p1), minus(l.p3, l.p0)});
          segment(s, e, d);
        }
        break;
      }
      case PathCmd::close: {
        const Point d = minus(start, cur);
        // Adds a vertex only when closing really draws a line, so a path that has already returned
        // to its start gets no second one there. Closing (0,0), (10,0), (10,10) adds (0,0) with
        // the incoming angle atan2(-10, -10), or -3pi/4.
        if (!degenerate(d.x, d.y)) {
          const double a = std::atan2(d.y, d.x);
          set_out(a);
          push(start, a);
        }
        cur = start;
        break;
      }
      default:
        break;
    }
  }
  return v;
}

double marker_orient_angle(const Node& marker, const MarkerVertex& vertex, bool is_start) {
  const std::string orient = value_key(attr_value(marker, "orient"));
  if (orient == "auto") return vertex.auto_angle(is_start, MarkerVertex::Orient::Auto, 0);
  if (orient == "auto-start-reverse") return vertex.auto_angle(is_start, MarkerVertex::Orient::AutoStartReverse, 0);
  // A missing or unreadable orient gives 0; "45" gives pi/4.
  return parse_number(orient, 0) * kPi / 180;
}

bool draw_marker(Ctx& ctx, const Node& marker, const MarkerVertex& vertex, double angle, double stroke_width) {
  const double mw = parse_number(attr_value(marker, "markerWidth"), 3);
  const double mh = parse_number(attr_value(marker, "markerHeight"), 3);
  // A marker without a positive size draws nothing but still returns true; false is kept for a
  // refused scope.
  if (!(mw > 0) || !(mh > 0)) return true;
  const bool stroke_units = value_key(attr_value(marker, "markerUnits")) != "userspaceonuse";
  Point ref{parse_number(attr_value(marker, "refX"), 0), parse_number(attr_value(marker, "refY"), 0)};
  Mat3 fit;
  const bool has_fit = viewbox_fit(attr_value(marker, "viewBox"),
                                   parse_aspect_ratio(attr_value(marker, "preserveAspectRatio")), mw, mh, false, fit);
  // The reference point is subtracted outside the fit, so it must be in the marker's viewport
  // units: under a fit that scales by 0.3, refX 5 becomes 1.5.
  if (has_fit) ref = map_point(fit, ref);
  std::string overflow;
  const Attr* style = find_attr(marker, "style");
  // A declaration in the style attribute wins over the overflow attribute. Without either the key
  // is empty, and the marker is clipped.
  if (!(style && find_style_declaration(style->value, "overflow", &overflow))) overflow = attr_value(marker, "overflow");
  const std::string ov = value_key(overflow);
  const bool clip = ov != "visible" && ov != "auto";

  // Taken before the canvas is touched and held until the children are drawn, so a marker whose
  // content leads back to itself is refused.
  const ReferenceScope scope(ctx, marker);
  if (!scope.ok()) return false;
  gfx::Canvas& canvas = *ctx.canvas;
  gfx::AutoRestore restore(canvas);
  // Each call applies inside the one before: move to the vertex, turn, scale to stroke widths,
  // then bring the reference point to the origin. With stroke width 2 a marker 3 wide covers 6
  // units. The clip comes before the fit because its size is in viewport units, not viewBox units.
  canvas.translate(vertex.x, vertex.y);
  canvas.concat(gfx::Matrix::rotate_degrees(angle * 180 / kPi));
  if (stroke_units) canvas.scale(stroke_width, stroke_width);
  canvas.translate(-ref.x, -ref.y);
  if (clip) canvas.clip_rect(gfx::Rect{0, 0, mw, mh}, gfx::ClipOp::Intersect, false);
  if (has_fit) canvas.concat(fit);
  Ctx content = content_context(ctx, ctx.canvas, true);
  // The children start from a default style, so they inherit nothing from the shape that carries
  // the marker.
  const Style none;
  for (const Node& child : marker.children)
    if (child.is_element()) draw_element(content, child, none, Mat3::identity(), 0);
  return true;
}

void draw_markers(Ctx& ctx, const Node&, const Style& style, const PathData& outline) {
  const Node* start = marker_named(ctx, style.marker_start);
  const Node* mid = marker_named(ctx, style.marker_mid);
  const Node* end = marker_named(ctx, style.marker_end);
  if (!start && !mid && !end) return;
  const std::vector<MarkerVertex> vertices = marker_vertices(outline);
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    // First and last refer to the whole outline, so the ends of inner subpaths get the mid marker.
    const Node* m = i == 0 ? start : i == n - 1 ? end : mid;
    if (!m) continue;
    if (draw_marker(ctx, *m, vertices[i], marker_orient_angle(*m, vertices[i], i == 0), style.stroke_width))
      ++ctx.stats->markers;
  }
}

void draw_use(Ctx& ctx, const Node& use, const Style& parent_style, const Mat3& world, int32_t depth) {
  if (depth >= limits::kMaxUseDepth) return;
  const Node* target = referenced(ctx, use);
  if (!target) {
    ctx.stats->count("use-unresolved");
    return;
  }
  const Style v = resolve_style(parent_style, use);
  gfx::Canvas& canvas = *ctx.canvas;
  const int base = canvas.save();
  const double x = attr_x(use, 0), y = attr_y(use, 0);
  canvas.translate(x, y);
  // Follows the canvas translation, so that the world matrix handed to the content matches what
  // the canvas applies.
  Mat3 content = world * Mat3::translate(x, y);
  const bool culling = ctx.culling;
  if (target->tag == TagCode::svg || ascii_lower(local_name(target->name)) == "symbol") {
    // The size set on the use wins; a missing or non-positive one falls back to the target's own.
    double w = attr_width(use, 0), h = attr_height(use, 0);
    if (!(w > 0)) w = attr_width(*target, 0);
    if (!(h > 0)) h = attr_height(*target, 0);
    const std::string overflow = value_key(attr_value(*target, "overflow"));
    if (w > 0 && h > 0 && overflow != "visible" && overflow != "auto")
      canvas.clip_rect(gfx::Rect{0, 0, w, h}, gfx::ClipOp::Intersect, false);
    Mat3 fit;
    if (viewbox_fit(attr_value(*target, "viewBox"), parse_aspect_ratio(attr_value(*target, "preserveAspectRatio")), w, h,
                    true, fit)) {
      canvas.concat(fit);
      content = content * fit;
    }
    const Style u = resolve_style(v, *target);
    // The target itself is not passed to draw_element here, only its children, so its style and
    // opacity have to be applied in this branch.
    const double o = ctx.knockout_member ? 1.0 : element_opacity(*target);
    if (o < 1) {
      canvas.save_layer_alpha(layer_alpha(o));
      ++ctx.stats->layers;
    }
    // The memo in cull_bounds_of is keyed by id, so with culling on, a target also drawn in its
    // own place could be judged by the box it has there. The caller's setting is put back below.
    ctx.culling = false;
    for (const Node& child : target->children)
      if (child.is_element()) draw_element(ctx, child, u, content, depth + 1);
  } else {
    if (attr_is_set(use, "filter")) {
      // The bounds include the target's own transform, which puts them in the space of the use
      // after its x and y shift.
      Rect box;
      subtree_geometry_bounds(*target, transform_of(*target), box);
      apply_filter(ctx, use, box);
    }
    ctx.culling = false;
    draw_element(ctx, *target, v, content, depth + 1);
  }
  ctx.culling = culling;
  // Undoes the shift, clip and fit and closes the opacity layer, however many saves this path has
  // made.
  canvas.restore_to_count(base);
  ++ctx.stats->uses;
}

}  // namespace svgscene
