// Clip paths (one path of every shape outline they reach, one fill rule) and luminance masks
// (the mask's content recorded into a picture that becomes the soft mask of the element's
// layer).
#include "scene/render/clip_mask.h"

#include <memory>

#include "platform/gfx/picture.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/numbers.h"
#include "scene/render/colour.h"
#include "scene/render/draw.h"
#include "scene/render/limits.h"
#include "scene/render/references.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

// translate(box origin) x scale(box size), sizes that cannot scale replaced by 1.
Mat3 bbox_units(const Rect& box) {
  // With an empty box there is no size to scale to, so bounding-box content keeps its written
  // units.
  if (box.is_empty()) return Mat3::scale(1, 1);
  // A vertical line has a box of width 0, and scaling by 0 would flatten the content. A box from
  // (10,20) to (10,50) gives translate(10,20) x scale(1,30), so the unit point (0.5,0.5) lands on
  // (10.5,35).
  const double sx = box.width() > 0 ? box.width() : 1, sy = box.height() > 0 ? box.height() : 1;
  return Mat3::translate(box.x0, box.y0) * Mat3::scale(sx, sy);
}

// Walks a clip's subtree, following use references, and appends each outline to one path in the
// clipped element's user space. The shapes share one fill rule, so a single shape asking for
// evenodd switches the whole path.
class ClipCollector {
 public:
  explicit ClipCollector(Ctx& ctx) : ctx_(ctx) {}

  // `m` must already contain the transform of `n`; both call sites multiply it in before calling.
  void collect(const Node& n, const Mat3& m, int depth) {
    if (is_basic_shape(n.tag)) {
      std::string rule;
      const Attr* style = find_attr(n, "style");
      // A clip-rule in the style text wins over the attribute, which is read only when the style
      // has no such declaration.
      if (!(style && find_style_declaration(style->value, "clip-rule", &rule))) rule = attr_value(n, "clip-rule");
      if (value_key(rule) == "evenodd") evenodd_ = true;
      // Backs the entry when the shape cannot be cached, so it has to outlive the use of `e`.
      ShapeEntry scratch;
      const ShapeEntry& e = shape_entry(ctx_, n, scratch);
      if (e.has_outline) path_.add_path(e.path, m);
    }
    visit_children(n, m, depth);
  }

  void visit_children(const Node& n, const Mat3& m, int depth) {
    // Bounds the recursion: children at this depth are dropped and counted, while outlines
    // gathered so far stay in the clip.
    if (depth >= limits::kMaxDrawDepth) {
      ctx_.stats->count("limit");
      return;
    }
    for (const Node& k : n.children) {
      if (!k.is_element()) continue;
      if (k.tag != TagCode::use) {
        collect(k, m * transform_of(k), depth + 1);
        continue;
      }
      std::string ref = href_of(k);
      if (!ref.empty() && ref[0] == '#') ref.erase(0, 1);
      const Node* t = ctx_.find_by_id(ref);
      if (!t) continue;
      // The scope stays open while the target is collected, so it covers whatever the target
      // refers to in turn. A refused reference adds no outline, and the walk goes on with the next
      // sibling.
      const ReferenceScope scope(ctx_, *t);
      if (!scope.ok() || !charge_reference(ctx_)) continue;
      // Right to left: the target's own transform, the use's x and y, the use's transform, then
      // the parent space.
      const Mat3 placed = m * transform_of(k) * Mat3::translate(attr_x(k, 0), attr_y(k, 0)) * transform_of(*t);
      collect(*t, placed, depth + 1);
    }
  }

  gfx::Path& path() { return path_; }
  bool evenodd() const { return evenodd_; }

 private:
  Ctx& ctx_;
  gfx::Path path_;
  bool evenodd_ = false;
};

}  // namespace

LengthAttr read_length(const Node& node, const std::string& name) {
  LengthAttr out;
  const Attr* a = find_attr(node, name);
  if (!a || !a->has_value) return out;
  out.present = true;
  const std::string t = trim(a->value);
  out.percent = !t.empty() && t.back() == '%';
  out.value = parse_number(t, 0);
  return out;
}

// Right and bottom are measured from the resolved left and top. With a box starting at x 100 and
// 200 wide, x -10% and width 120% give l = 100 - 20 = 80 and r = 80 + 240 = 320.
gfx::Rect resolve_region(const LengthAttr& x, const LengthAttr& y, const LengthAttr& width, const LengthAttr& height,
                         bool bbox_units, const Rect& box, double viewport_width, double viewport_height) {
  double l, t, r, b;
  if (bbox_units) {
    const double bw = box.is_empty() ? 0 : box.width(), bh = box.is_empty() ? 0 : box.height();
    auto frac = [](const LengthAttr& v) { return v.percent ? v.value / 100 : v.value; };
    l = box.x0 + bw * frac(x);
    t = box.y0 + bh * frac(y);
    r = l + bw * frac(width);
    b = t + bh * frac(height);
  } else {
    auto user = [](const LengthAttr& v, double extent) { return v.percent ? v.value / 100 * extent : v.value; };
    l = user(x, viewport_width);
    t = user(y, viewport_height);
    r = l + user(width, viewport_width);
    b = t + user(height, viewport_height);
  }
  return gfx::Rect{double(float(l)), double(float(t)), double(float(r)), double(float(b))};
}

// Adds the clip to the canvas's current state without saving it, so the caller owns the save and
// restore around it.
bool applyClip(Ctx& ctx, const Node& clip, const Rect& box) {
  const Mat3 units = value_key(attr_value(clip, "clipPathUnits")) == "objectboundingbox" ? bbox_units(box) : Mat3{};
  ClipCollector collector(ctx);
  {
    const ReferenceScope scope(ctx, clip);
    if (scope.ok()) collector.visit_children(clip, units, 0);
  }
  gfx::Path& path = collector.path();
  if (path.is_empty()) return true;  // a clip path without outlines clips nothing
  path.set_fill_rule(collector.evenodd() ? gfx::FillRule::EvenOdd : gfx::FillRule::NonZero);
  ctx.canvas->clip_path(path, gfx::ClipOp::Intersect, true);
  return true;
}

// Opens the masked layer for an element; the caller draws the element and then passes the returned
// scope to end_mask. A scope whose `mask` is null means that no layer was opened.
MaskScope begin_mask(Ctx& ctx, const Node& element, const Rect& box) {
  MaskScope scope;
  scope.box = box;
  const Attr* a = find_attr(element, "mask");
  if (!a) return scope;
  const std::string key = value_key(a->value);
  if (key.empty() || key == "none") return scope;
  const Node* mask = ctx.find_by_id(parse_paint(a->value).server);
  if (!mask || !mask->is_element() || ascii_lower(local_name(mask->name)) != "mask") {
    ctx.stats->count("mask-unresolved");
    return scope;
  }
  if (ctx.active_masks.count(mask)) {
    ctx.stats->count("mask-recursive");
    return scope;
  }
  const bool bbox = value_key(attr_value(*mask, "maskUnits")) != "userspaceonuse";
  auto length = [&](const char* name, double fallback_percent) {
    LengthAttr v = read_length(*mask, name);
    if (!v.present) v = LengthAttr{fallback_percent, true, true};
    return v;
  };
  const gfx::Rect bounds = resolve_region(length("x", -10), length("y", -10), length("width", 120),
                                          length("height", 120), bbox, box, ctx.viewport_width, ctx.viewport_height);
  // Written as negations so that a NaN edge is refused too. Leaving here precedes the insert into
  // active_masks, so there is nothing to undo.
  if (!(bounds.x1 > bounds.x0) || !(bounds.y1 > bounds.y0)) return scope;

  // The content, in the element's user space, inheriting from the mask element alone.
  ctx.active_masks.insert(mask);
  gfx::PictureRecorder recorder;
  gfx::Canvas& canvas = recorder.begin_recording(bounds);
  const Mat3 content = value_key(attr_value(*mask, "maskContentUnits")) == "objectboundingbox" ? bbox_units(box) : Mat3{};
  if (!content.is_identity()) canvas.concat(content);
  // The content draws through a context of its own onto the recording canvas; the page canvas is
  // untouched until save_layer.
  Ctx content_ctx = content_context(ctx, &canvas, false);
  const Style style = resolve_style(Style{}, *mask);
  for (const Node& child : mask->children)
    if (child.is_element()) draw_element(content_ctx, child, style, content, 0);

  // Coverage is the luminance of the premultiplied content over a transparent backdrop: the
  // content's luminance times its alpha.
  auto soft = std::make_shared<gfx::SoftMask>();
  soft->kind = gfx::SoftMask::Kind::Luminosity;
  soft->content = recorder.finish();
  soft->backdrop = gfx::Color4f{0, 0, 0, 0};
  soft->weights = {kMaskWeights[0], kMaskWeights[1], kMaskWeights[2]};
  gfx::LayerSpec spec;
  spec.has_bounds = true;
  spec.bounds = bounds;
  spec.mask = std::move(soft);
  scope.restore_count = ctx.canvas->save_layer(spec);
  scope.mask = mask;
  scope.bounds = bounds;
  return scope;
}

// Closing the layer is what applies the soft mask to the element's pixels. The mask leaves
// active_masks here, so a scope that is opened and not ended would block later uses of the same
// mask.
void end_mask(Ctx& ctx, const MaskScope& scope) {
  if (!scope.mask) return;
  ctx.canvas->restore_to_count(scope.restore_count);
  ctx.active_masks.erase(scope.mask);
  ++ctx.stats->masks;
}

}  // namespace svgscene
