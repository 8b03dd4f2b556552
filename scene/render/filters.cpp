// Filter elements: reading the primitives into a graph in user space, and running it on a
// layer's pixels.
#include "scene/render/filters.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <utility>

#include "platform/gfx/canvas.h"
#include "platform/gfx/limits.h"
#include "scene/model/gfx_bridge.h"
#include "scene/render/clip_mask.h"
#include "scene/render/colour.h"
#include "scene/render/seams.h"
#include "scene/render/style.h"
#include "scene/render/values.h"

namespace svgscene {

namespace fx = gfx::effects;

namespace {

// Work of one run, in pixel operations: past it the element is left unfiltered.
constexpr double kMaxFilterWork = double(1 << 28);

// Element names are compared through this, so the strings they are tested against must be
// lower-case.
std::string lname(const Node& n) { return ascii_lower(local_name(n.name)); }

double number(const Node& n, const char* name, double fallback) { return parse_number(attr_value(n, name), fallback); }

// The first and second numbers of a list attribute; the second defaults to the first.
bool number_pair(const Node& n, const char* name, double fallback, double& first, double& second) {
  // "3" gives 3 and 3, "3 5" gives 3 and 5, and an empty list gives the fallback twice. The result
  // tells whether a number was read.
  const std::vector<double> v = lenient_number_list(attr_value(n, name));
  first = v.empty() ? fallback : v[0];
  second = v.size() > 1 ? v[1] : first;
  return !v.empty();
}

// The casts keep the low byte of each shift, which takes 0xAARRGGBB apart without masks.
fx::Rgba8 rgba(uint32_t argb) {
  return fx::Rgba8{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

// flood-color with flood-opacity: only the colour's red, green and blue carry over.
fx::Rgba8 flood_colour(const Node& n) {
  // A missing, unreadable or currentcolor value floods with black. An alpha written in the colour
  // itself is replaced by the opacity: 0.5 gives 127.5, stored as 128.
  std::string text;
  if (!own_property(n, "flood-color", &text)) text.clear();
  const std::string k = value_key(text);
  uint32_t c = 0xFF000000;
  if (!k.empty() && k != "currentcolor" && !parse_color(trim(text), c)) c = 0xFF000000;
  std::string op;
  const double opacity = own_property(n, "flood-opacity", &op) ? parse_opacity(op, 1) : 1;
  fx::Rgba8 out = rgba(c);
  out.a = uint8_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
  return out;
}

// White is the answer in each case where no colour can be read: a missing property, empty text,
// currentcolor or text that is not a colour.
uint32_t lighting_colour(const Node& n) {
  std::string text;
  if (!own_property(n, "lighting-color", &text)) return 0xFFFFFFFF;
  const std::string k = value_key(text);
  uint32_t c = 0xFFFFFFFF;
  if (k.empty() || k == "currentcolor" || !parse_color(trim(text), c)) return 0xFFFFFFFF;
  return c;
}

// Plain minimum and maximum of the edges, so an empty rectangle still stretches the result to its
// corners.
gfx::Rect unite(const gfx::Rect& a, const gfx::Rect& b) {
  return gfx::Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// What later primitives need to know of an earlier one: where its pixels come from and the
// subregion from which they derive their default.
struct Stored {
  FilterRef ref;
  gfx::Rect subregion;
};

// Reads the primitives in document order and appends an op for each valid one. An op's inputs are
// looked up before the op is added, so they have smaller indexes; finish() and Runner both depend
// on that order. results_ and last_ describe the primitives read so far, which is what makes named
// and default inputs resolve to earlier ones.
class Builder {
 public:
  // The two unit attributes default differently: the filter region is relative to the box unless
  // userspaceonuse is written, while primitive lengths are in user units unless objectboundingbox
  // is written.
  Builder(const Node& filter, const Rect& box, double vw, double vh) : filter_(filter), box_(box), vw_(vw), vh_(vh) {
    graph_ = std::make_shared<FilterGraph>();
    bbox_primitives_ = value_key(attr_value(filter, "primitiveUnits")) == "objectboundingbox";
    const bool bbox_region = value_key(attr_value(filter, "filterUnits")) != "userspaceonuse";
    auto length = [&](const char* name, double fallback) {
      LengthAttr v = read_length(filter, name);
      if (!v.present) v = LengthAttr{fallback, true, true};
      return v;
    };
    // With nothing written, a box of 100 by 50 at the origin gets a region from (-10,-5) to
    // (110,55).
    graph_->region = resolve_region(length("x", -10), length("y", -10), length("width", 120), length("height", 120),
                                    bbox_region, box, vw, vh);
    // Factors applied to the primitives' lengths: 1 in user units, the box's size in box units. An
    // empty box gives 0, so such lengths collapse to nothing.
    sx_ = bbox_primitives_ ? (box.is_empty() ? 0 : box.width()) : 1;
    sy_ = bbox_primitives_ ? (box.is_empty() ? 0 : box.height()) : 1;
  }

  // Returns null when there is neither a primitive nor an effect, which apply_filter takes as no
  // filter. Otherwise the graph's final reference is the last primitive's result, or the source
  // when an effect stands alone.
  std::shared_ptr<FilterGraph> build() {
    FilterGraph& g = *graph_;
    g.effect = read_effect_params(filter_);
    if (g.effect.unknown_name) g.unsupported = true;
    bool any = false;
    for (const Node& child : filter_.children) {
      if (!child.is_element()) continue;
      const std::string name = lname(child);
      // Children of other kinds, such as a description, are skipped and do not disturb the default
      // input of the next primitive. A child with the prefix counts as a primitive even when
      // primitive() does not know it.
      if (name.size() < 2 || name.compare(0, 2, "fe") != 0) continue;
      any = true;
      // Has to run before last_ is replaced below, because the default subregion refers to the
      // primitive before this one.
      const gfx::Rect sub = subregion(child);
      int space = interpolation_of(child, filter_);
      const FilterRef r = primitive(child, name, space, sub);
      const Attr* result = find_attr(child, "result");
      // A repeated name replaces the older entry. Primitives already read hold op indexes rather
      // than names, so they keep the result that was current when they were read.
      if (result && !result->value.empty()) results_[result->value] = Stored{r, sub};
      last_ = Stored{r, sub};
      has_last_ = true;
    }
    if (!any && g.effect.kind == EffectKind::none) return nullptr;
    g.final = any ? last_.ref : FilterRef{-1, 0};
    // Needs g.final, since it works backwards from it to find the ops in use.
    finish();
    return graph_;
  }

 private:
  // -- Inputs
  FilterRef lookup(const FilterInput& in) {
    // Op -1 stands for the source graphic. It is also the answer for a first primitive's default
    // input, for a name that no earlier result has, and for the background and paint keywords.
    switch (in.kind) {
      case FilterInputKind::previous: return has_last_ ? last_.ref : FilterRef{-1, 0};
      case FilterInputKind::source_alpha: {
        // The alpha-only copy of the source is made at most once and shared by its readers. It is
        // appended during the lookup, so it precedes the op that asked for it.
        if (source_alpha_ < 0) {
          FilterOp op;
          op.kind = FilterOp::Kind::source_alpha;
          op.inputs = {FilterRef{-1, 0}};
          op.subregion = graph_->region;
          source_alpha_ = add(std::move(op));
        }
        return FilterRef{source_alpha_, 0};
      }
      case FilterInputKind::named: {
        const auto it = results_.find(in.name);
        return it == results_.end() ? FilterRef{-1, 0} : it->second.ref;
      }
      default: return FilterRef{-1, 0};
    }
  }

  // Mirrors lookup() for rectangles: wherever no earlier primitive is found, the whole filter
  // region stands in.
  gfx::Rect input_subregion(const FilterInput& in) const {
    if (in.kind == FilterInputKind::previous) return has_last_ ? last_.subregion : graph_->region;
    if (in.kind == FilterInputKind::named) {
      const auto it = results_.find(in.name);
      return it == results_.end() ? graph_->region : it->second.subregion;
    }
    return graph_->region;
  }

  // The default is the union of the inputs' subregions. It falls back to the filter region when
  // there are no inputs, when one of them is a standard input such as SourceGraphic, or when the
  // previous result is missing or is the source itself.
  gfx::Rect subregion(const Node& p) const {
    const std::vector<FilterInput> inputs = primitive_inputs(p);
    bool use_region = inputs.empty();
    for (const FilterInput& in : inputs) {
      if (in.kind != FilterInputKind::previous && in.kind != FilterInputKind::named) use_region = true;
      if (in.kind == FilterInputKind::previous && (!has_last_ || last_.ref.op < 0)) use_region = true;
    }
    gfx::Rect d = graph_->region;
    if (!use_region) {
      d = input_subregion(inputs[0]);
      for (size_t i = 1; i < inputs.size(); ++i) d = unite(d, input_subregion(inputs[i]));
    }
    // In box units a position is offset by the box's origin and a size is not. For a box at x 20
    // and 200 wide, x 0.1 or 10% gives 20 + 20 = 40, and width 0.5 gives 100. In user units a
    // percentage refers to the viewport.
    auto coord = [&](const char* name, bool horizontal, bool size, double fallback) {
      const LengthAttr v = read_length(p, name);
      if (!v.present) return fallback;
      if (bbox_primitives_) {
        const double f = v.percent ? v.value / 100 : v.value;
        return size ? (horizontal ? sx_ : sy_) * f : (horizontal ? box_.x0 : box_.y0) + (horizontal ? sx_ : sy_) * f;
      }
      return v.percent ? v.value / 100 * (horizontal ? vw_ : vh_) : v.value;
    };
    const double x = coord("x", true, false, d.x0), y = coord("y", false, false, d.y0);
    // Width and height default on their own, so writing only x moves the default rectangle and
    // keeps its size.
    const double w = coord("width", true, true, d.width()), h = coord("height", false, true, d.height());
    return gfx::Rect{double(float(x)), double(float(y)), double(float(x + w)), double(float(y + h))};
  }

  FilterRef resolve(const FilterInput& in) { return lookup(in); }

  // Ops are only appended, so the returned index stays good for the builder's lifetime.
  int add(FilterOp op) {
    graph_->ops.push_back(std::move(op));
    return int(graph_->ops.size()) - 1;
  }

  // No op is added. The reference names the source's pixels as if they were already in `space`, so
  // input() hands them unconverted to an op working in that space.
  FilterRef invalid(int space) { return FilterRef{-1, space}; }

  // The space is read before the move, which may leave `op` without its contents.
  FilterRef emit(FilterOp op) {
    const int space = op.space;
    return FilterRef{add(std::move(op)), space};
  }

  // Translates one element into one op, with lengths scaled by sx_ and sy_ but still in user
  // units; Runner turns them into pixels. Parameters that cannot be used end in invalid(), so the
  // following primitives see the source instead. `space` is a reference because a displacement
  // replaces it.
  FilterRef primitive(const Node& p, const std::string& name, int& space, const gfx::Rect& sub) {
    FilterOp op;
    op.space = space;
    op.subregion = sub;
    const FilterInput in = parse_filter_input(attr_value(p, "in"));
    const FilterInput in2 = parse_filter_input(attr_value(p, "in2"));
    if (name == "fegaussianblur") {
      double a = 0, b = 0;
      number_pair(p, "stdDeviation", 0, a, b);
      if (a < 0 || b < 0) return invalid(space);
      op.kind = FilterOp::Kind::blur;
      op.a = sx_ * a, op.b = sy_ * b;
      op.inputs = {resolve(in)};
    } else if (name == "feoffset") {
      op.kind = FilterOp::Kind::offset;
      op.a = sx_ * number(p, "dx", 0), op.b = sy_ * number(p, "dy", 0);
      op.inputs = {resolve(in)};
    } else if (name == "feflood") {
      op.kind = FilterOp::Kind::flood;
      op.colour = flood_colour(p);
    } else if (name == "fecolormatrix") {
      op.kind = FilterOp::Kind::color_matrix;
      // "values" goes in as a bare list: color_matrix decides from the type how many numbers it
      // needs and answers with the identity when there are too few.
      op.matrix = color_matrix(attr_value(p, "type"), lenient_number_list(attr_value(p, "values")));
      op.inputs = {resolve(in)};
    } else if (name == "fecomposite") {
      const std::string oper = value_key(attr_value(p, "operator"));
      op.inputs = {resolve(in), resolve(in2)};
      if (oper == "arithmetic") {
        op.kind = FilterOp::Kind::arithmetic;
        op.a = number(p, "k1", 0), op.b = number(p, "k2", 0), op.c = number(p, "k3", 0), op.d = number(p, "k4", 0);
      } else {
        op.kind = FilterOp::Kind::composite;
        op.op = composite_operator(oper);
      }
    } else if (name == "femerge") {
      op.kind = FilterOp::Kind::merge;
      // One input for each merge node, in document order. A merge without nodes keeps an empty
      // list, which apply() turns into a transparent result.
      for (const Node& c : p.children)
        if (c.is_element() && lname(c) == "femergenode") op.inputs.push_back(resolve(parse_filter_input(attr_value(c, "in"))));
    } else if (name == "fecomponenttransfer") {
      op.kind = FilterOp::Kind::transfer;
      for (const Node& c : p.children) {
        if (!c.is_element()) continue;
        const std::string n = lname(c);
        // Tables 0 to 3 belong to red, green, blue and alpha. A channel without a function element
        // keeps an empty table, the same value transfer_table gives for identity, and a repeated
        // function element replaces the earlier table.
        const int k = n == "fefuncr" ? 0 : n == "fefuncg" ? 1 : n == "fefuncb" ? 2 : n == "fefunca" ? 3 : -1;
        if (k >= 0) op.tables[size_t(k)] = transfer_table(c);
      }
      op.inputs = {resolve(in)};
    } else if (name == "fetile") {
      op.kind = FilterOp::Kind::tile;
      // The rectangle that gets repeated is the input's subregion, not that of the tile primitive,
      // which only limits the output.
      op.tile_source = input_subregion(in);
      op.inputs = {resolve(in)};
    } else if (name == "feconvolvematrix") {
      if (!convolution(p, op.convolution)) return invalid(space);
      op.kind = FilterOp::Kind::convolve;
      op.inputs = {resolve(in)};
    } else if (name == "fedropshadow") {
      double a = 2, b = 2;
      number_pair(p, "stdDeviation", 2, a, b);
      if (a < 0 || b < 0) return invalid(space);
      op.kind = FilterOp::Kind::drop_shadow;
      // a and b hold the shift, c and d the blur deviations; finish() and apply() read them in
      // those roles.
      op.a = sx_ * number(p, "dx", 2), op.b = sy_ * number(p, "dy", 2), op.c = sx_ * a, op.d = sy_ * b;
      op.colour = flood_colour(p);
      op.inputs = {resolve(in)};
    } else if (name == "femorphology") {
      double a = 0, b = 0;
      number_pair(p, "radius", 0, a, b);
      if (a < 0 || b < 0) return invalid(space);
      op.kind = FilterOp::Kind::morphology;
      op.a = sx_ * a, op.b = sy_ * b;
      op.dilate = value_key(attr_value(p, "operator")) == "dilate";
      op.inputs = {resolve(in)};
    } else if (name == "fedisplacementmap") {
      // The result stays in the space of "in".
      const FilterRef colour = lookup(in);
      space = colour.space;
      op.space = space;
      double scale = number(p, "scale", 0);
      // A single length has no axis, so it is scaled by the box's diagonal over the square root of
      // 2. For a box of 30 by 40 that is 50 / 1.414, about 35.4; for a square it is the side.
      if (bbox_primitives_) scale *= std::sqrt(sx_ * sx_ + sy_ * sy_) / std::sqrt(2.0);
      op.kind = FilterOp::Kind::displacement;
      op.a = scale;
      op.x_channel = channel_selector(attr_value(p, "xChannelSelector"));
      op.y_channel = channel_selector(attr_value(p, "yChannelSelector"));
      op.inputs = {colour, resolve(in2)};
    } else if (name == "feturbulence") {
      // The local fx hides the namespace alias for ordinary use. A name in front of :: is looked
      // up among namespaces and types only, so fx::Turbulence below still resolves.
      double fx = 0, fy = 0;
      number_pair(p, "baseFrequency", 0, fx, fy);
      if (fx < 0 || fy < 0) return invalid(space);
      fx::Turbulence& t = op.turbulence;
      t.base_x = fx, t.base_y = fy;
      const double octaves = std::round(number(p, "numOctaves", 1));
      // The clamp comes before the conversion because a huge value would not fit an int.
      t.octaves = int(std::clamp(octaves, 0.0, 24.0));  // more octaves add nothing at 8 bits
      t.seed = number(p, "seed", 0);
      t.fractal = value_key(attr_value(p, "type")) == "fractalnoise";
      // Stitching works on a tile of whole user units, so the subregion's size is rounded. Below
      // one unit either way there is no tile, and the noise is made unstitched.
      const double tw = std::round(sub.width()), th = std::round(sub.height());
      if (value_key(attr_value(p, "stitchTiles")) == "stitch" && tw >= 1 && th >= 1) {
        t.stitch = true;
        t.tile_x = sub.x0, t.tile_y = sub.y0, t.tile_w = tw, t.tile_h = th;
      }
      op.kind = FilterOp::Kind::turbulence;
    } else if (name == "fediffuselighting" || name == "fespecularlighting") {
      if (!lighting(p, name == "fespecularlighting", op.lighting)) return invalid(space);
      op.kind = FilterOp::Kind::lighting;
      op.inputs = {resolve(in)};
    } else {
      // Not drawn as written: its input passes through, uncropped.
      graph_->unsupported = true;
      // This branch also takes feBlend and feImage. The flag does not stop the filter;
      // apply_filter only counts it.
      op.kind = FilterOp::Kind::pass;
      op.crop = false;
      op.inputs = {resolve(in)};
    }
    return emit(std::move(op));
  }

  // Fills `c` and returns false when the kernel cannot be used, in which case the caller adds no
  // op. `c` may then be partly written.
  bool convolution(const Node& p, fx::Convolution& c) {
    const std::vector<double> order = lenient_number_list(attr_value(p, "order"));
    const double ox = order.empty() ? 3 : std::round(order[0]), oy = order.size() > 1 ? std::round(order[1]) : ox;
    // The negated tests also refuse NaN, and the upper limit keeps the conversions to int in
    // range.
    if (!(ox >= 1) || !(oy >= 1) || ox > 1e6 || oy > 1e6) return false;
    c.order_x = int(ox), c.order_y = int(oy);
    c.kernel = lenient_number_list(attr_value(p, "kernelMatrix"));
    // The count must match exactly: order "5 3" needs 15 numbers. The product is formed in size_t
    // because two orders of up to a million would overflow an int.
    if (c.kernel.size() != size_t(c.order_x) * size_t(c.order_y)) return false;
    const Attr* div = find_attr(p, "divisor");
    double divisor = 0;
    // Without a written divisor the kernel's sum is used, so a blur kernel keeps its brightness.
    // An edge kernel such as -1 0 1 sums to 0, and dividing by that is avoided by using 1, as for
    // a written 0.
    if (div && div->has_value) {
      divisor = parse_number(div->value, 0);
    } else {
      for (double k : c.kernel) divisor += k;
    }
    c.divisor = divisor == 0 || !std::isfinite(divisor) ? 1 : divisor;
    c.bias = number(p, "bias", 0);
    const Attr* tx = find_attr(p, "targetX");
    const Attr* ty = find_attr(p, "targetY");
    // The default target is the middle cell, rounded down: 1 for an order of 3 and 2 for an order
    // of 4. A target outside the kernel is refused below.
    const double tx_v = tx ? std::round(parse_number(tx->value, 0)) : double(c.order_x / 2);
    const double ty_v = ty ? std::round(parse_number(ty->value, 0)) : double(c.order_y / 2);
    if (!(tx_v >= 0 && tx_v < c.order_x) || !(ty_v >= 0 && ty_v < c.order_y)) return false;
    c.target_x = int(tx_v), c.target_y = int(ty_v);
    const std::string edge = value_key(attr_value(p, "edgeMode"));
    c.edge = edge == "wrap" ? fx::EdgeMode::Wrap : edge == "none" ? fx::EdgeMode::None : fx::EdgeMode::Duplicate;
    c.preserve_alpha = value_key(attr_value(p, "preserveAlpha")) == "true";
    return true;
  }

  // The first light child in document order is used and later ones are ignored. Without one the
  // function fails and the primitive adds no op.
  bool lighting(const Node& p, bool specular, fx::Lighting& l) {
    const Node* light = nullptr;
    for (const Node& c : p.children) {
      if (!c.is_element()) continue;
      const std::string n = lname(c);
      if (n == "fedistantlight" || n == "fepointlight" || n == "fespotlight") {
        light = &c;
        break;
      }
    }
    if (!light) return false;
    l.specular = specular;
    l.surface_scale = number(p, "surfaceScale", 1);
    l.constant = specular ? number(p, "specularConstant", 1) : number(p, "diffuseConstant", 1);
    l.exponent = number(p, "specularExponent", 1);
    l.colour = rgba(lighting_colour(p));
    const std::string kind = lname(*light);
    // Height has no axis of the box to follow, so z is scaled by the diagonal over the square root
    // of 2: with a box of 30 by 40, z 0.1 becomes about 3.54.
    auto position = [&](double x, double y, double z, double& ox, double& oy, double& oz) {
      if (bbox_primitives_) {
        ox = box_.x0 + sx_ * x, oy = box_.y0 + sy_ * y, oz = z * std::sqrt(sx_ * sx_ + sy_ * sy_) / std::sqrt(2.0);
      } else {
        ox = x, oy = y, oz = z;
      }
    };
    // A distant light has a direction but no place, so it returns before the position is read.
    if (kind == "fedistantlight") {
      l.light.kind = fx::Light::Kind::Distant;
      l.light.azimuth = number(*light, "azimuth", 0);
      l.light.elevation = number(*light, "elevation", 0);
      return true;
    }
    l.light.kind = kind == "fepointlight" ? fx::Light::Kind::Point : fx::Light::Kind::Spot;
    position(number(*light, "x", 0), number(*light, "y", 0), number(*light, "z", 0), l.light.x, l.light.y, l.light.z);
    if (l.light.kind == fx::Light::Kind::Spot) {
      position(number(*light, "pointsAtX", 0), number(*light, "pointsAtY", 0), number(*light, "pointsAtZ", 0),
               l.light.at_x, l.light.at_y, l.light.at_z);
      l.light.spot_exponent = number(*light, "specularExponent", 1);
      l.light.cone_degrees = find_attr(*light, "limitingConeAngle") ? number(*light, "limitingConeAngle", 180) : 180;
    }
    return true;
  }

  // The ops the final result needs (the others are never run), their last uses, the peak of
  // live buffers and the reach of the whole graph; in time linear in the graph's size.
  void finish() {
    FilterGraph& g = *graph_;
    const size_t n = g.ops.size();
    std::vector<char> needed(n, 0);
    if (g.final.op >= 0) needed[size_t(g.final.op)] = 1;
    // One backward pass is enough: inputs have smaller indexes, so by the time an op is reached
    // its readers have already been seen.
    for (size_t i = n; i-- > 0;)
      if (needed[i])
        for (const FilterRef& r : g.ops[i].inputs)
          if (r.op >= 0) needed[size_t(r.op)] = 1;
    // Running forwards lets later readers overwrite earlier ones, which leaves the highest reading
    // index in last_use.
    for (size_t i = 0; i < n; ++i)
      if (needed[i])
        for (const FilterRef& r : g.ops[i].inputs)
          if (r.op >= 0) g.ops[size_t(r.op)].last_use = int(i);
    // -2 keeps the final result out of both rules: it is not freed after a reader, which takes an
    // index of 0 or more, and not skipped as unused, which takes -1.
    if (g.final.op >= 0) g.ops[size_t(g.final.op)].last_use = -2;
    std::vector<int> ending(n, 0);  // results whose last reader is op i
    for (size_t j = 0; j < n; ++j)
      if (g.ops[j].last_use >= 0) ++ending[size_t(g.ops[j].last_use)];
    // A blur followed by an offset: the blur makes live 1 and peak 2 with its input copy, the
    // offset makes live 2 and peak 3, then the blur's result is released and live falls back to 1.
    int live = 0, peak = 0, margin = 0;
    double reach = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!needed[i]) continue;
      ++live;
      // Each input may need a copy in the op's colour space while it runs.
      peak = std::max(peak, live + int(std::min(g.ops[i].inputs.size(), n)));
      live -= ending[i];
      const FilterOp& op = g.ops[i];
      // Reach is in user units and margin in pixels. Both add up over the needed ops, also over
      // parallel branches, so they are upper bounds: a deviation of 4 and a shift of 10 give 3 * 4
      // + 10 = 22.
      switch (op.kind) {
        case FilterOp::Kind::blur: reach += 3 * std::max(std::fabs(op.a), std::fabs(op.b)); break;
        case FilterOp::Kind::offset: reach += std::max(std::fabs(op.a), std::fabs(op.b)); break;
        case FilterOp::Kind::drop_shadow:
          reach += std::max(std::fabs(op.a), std::fabs(op.b)) + 3 * std::max(std::fabs(op.c), std::fabs(op.d));
          break;
        case FilterOp::Kind::morphology: reach += std::max(std::fabs(op.a), std::fabs(op.b)); break;
        case FilterOp::Kind::displacement: reach += std::fabs(op.a) / 2; break;
        // A tile can bring pixels from one end of the region to the other, so its reach is the
        // region's larger side.
        case FilterOp::Kind::tile: reach += std::max(g.region.width(), g.region.height()); break;
        case FilterOp::Kind::convolve:
          // A kernel is laid over pixels whatever the scale, so it counts in pixels and not in
          // user units.
          margin += std::max(op.convolution.order_x, op.convolution.order_y);
          break;
        case FilterOp::Kind::lighting: margin += 1; break;
        default: break;
      }
      margin = std::min(margin, 256);  // beyond it, a tile edge may show: bounded memory first
      if (!std::isfinite(reach)) reach = std::max(g.region.width(), g.region.height());
    }
    // What lies beyond the region never reaches into it.
    g.reach = std::min(reach, std::max(g.region.width(), g.region.height()));
    if (!std::isfinite(g.reach) || g.reach < 0) g.reach = 0;
    g.margin = margin;
    // Adds room for buffers the loop does not count, such as the runner's source and its linear
    // copy. run_filter and apply_filter divide the pixel budget by this number.
    g.peak_buffers = peak + 4;
  }

  const Node& filter_;
  Rect box_;
  double vw_, vh_;
  std::shared_ptr<FilterGraph> graph_;
  bool bbox_primitives_ = false;
  // Multipliers from a primitive's written lengths to user units along x and y.
  double sx_ = 1, sy_ = 1;
  std::unordered_map<std::string, Stored> results_;
  Stored last_;
  bool has_last_ = false;
  // Index of the shared source-alpha op, -1 until an input first asks for it.
  int source_alpha_ = -1;
};

// -- Running

// The working grid of one run: buffer pixel (x, y) has its centre at user point
// to_user(x + 0.5, y + 0.5); to_user is a scale and a translation.
struct Grid {
  int width = 0, height = 0;
  gfx::Matrix to_user, from_user;
  // Negative where the grid runs against the user axis. Shifts use the sign; radii and deviations
  // use the absolute value.
  double kx = 1, ky = 1;  // pixels a user unit along x and y (signed)
};

gfx::IRect grid_rect(const Grid& g, const gfx::Rect& user) {
  const gfx::Rect r = g.from_user.map_rect(user);
  // Edges go to the nearest pixel boundary, 2.5 to 3 and 2.4 to 2. Clamping first keeps the
  // conversion to int defined for very large values.
  auto clampi = [](double v) { return int(std::clamp(std::floor(v + 0.5), -1e8, 1e8)); };
  return gfx::IRect{clampi(r.x0), clampi(r.y0), clampi(r.x1), clampi(r.y1)}.intersected(gfx::IRect{0, 0, g.width, g.height});
}

// Fills `dst` with `src` sampled bilinearly (pixel centres at + 0.5) at the points to which
// `dst_to_src` maps the centres of dst's pixels; transparent beyond src's edge. Weights are
// 8-bit fractions, and each row steps along the mapped line instead of mapping every pixel.
void resample(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh, int dstride,
              const gfx::Matrix& dst_to_src) {
  for (int y = 0; y < dh; ++y) {
    const gfx::Point start = dst_to_src.map(gfx::Point{0.5, y + 0.5});
    // Taking off the half pixel turns positions into indexes, so a whole number means exactly on a
    // pixel's centre.
    const double x0 = start.x - 0.5, y0 = start.y - 0.5;
    uint8_t* out = dst + size_t(y) * size_t(dstride);
    for (int x = 0; x < dw; ++x, out += 4) {
      const double fx = x0 + x * dst_to_src.a, fy = y0 + x * dst_to_src.b;
      // Up to one pixel outside the source is still accepted, because an edge pixel then blends
      // with transparency and the border comes out smooth. The negated test sends NaN to the
      // transparent case.
      if (!(fx > -1.0 && fy > -1.0 && fx < sw && fy < sh)) {
        std::fill_n(out, 4, 0);
        continue;
      }
      const int ix = int(fx + 1.0) - 1, iy = int(fy + 1.0) - 1;  // floor, as both exceed -1
      // A fraction of 0.25 gives a weight of 64 for the further pixel and 192 for the nearer one;
      // the two add up to 256.
      const unsigned tx = unsigned((fx - ix) * 256.0 + 0.5), ty = unsigned((fy - iy) * 256.0 + 0.5);
      const unsigned wx[2] = {256 - tx, tx}, wy[2] = {256 - ty, ty};
      // The two weights multiply to a total of 65536. Starting at half of that makes the shift by
      // 16 below round to nearest.
      unsigned acc[4] = {32768, 32768, 32768, 32768};
      for (int j = 0; j < 2; ++j) {
        const int py = iy + j;
        // A neighbour outside the source adds nothing while its weight stays in the total, which
        // fades the result towards transparent. Neighbours of weight 0 are skipped without
        // changing the sum.
        if (py < 0 || py >= sh || wy[j] == 0) continue;
        const uint8_t* row = src + size_t(py) * size_t(sstride);
        for (int i = 0; i < 2; ++i) {
          const int px = ix + i;
          if (px < 0 || px >= sw || wx[i] == 0) continue;
          const unsigned w = wx[i] * wy[j];
          const uint8_t* p = row + size_t(px) * 4;
          for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
        }
      }
      for (int c = 0; c < 4; ++c) out[c] = uint8_t(std::min(255u, acc[c] >> 16));
    }
  }
}

// The kernel (and its target) mirrored across its vertical and/or horizontal axis.
fx::Convolution mirrored(const fx::Convolution& c, bool x, bool y) {
  // A row 1 2 3 mirrored in x becomes 3 2 1, and a target of 0 moves to 2, so the target keeps
  // pointing at the same coefficient. A kernel of the wrong size is returned as it is.
  fx::Convolution m = c;
  const int ox = c.order_x, oy = c.order_y;
  if (c.kernel.size() != size_t(ox) * size_t(oy)) return m;
  for (int i = 0; i < oy; ++i)
    for (int j = 0; j < ox; ++j)
      m.kernel[size_t(i) * size_t(ox) + size_t(j)] = c.kernel[size_t(y ? oy - 1 - i : i) * size_t(ox) + size_t(x ? ox - 1 - j : j)];
  if (x) m.target_x = ox - 1 - c.target_x;
  if (y) m.target_y = oy - 1 - c.target_y;
  return m;
}

// Rough cost in pixel operations. apply_filter uses it to predict a run and Runner::run to stop
// one, so a new op kind with a heavier loop needs an entry here to be held to the budget.
double op_cost(const FilterOp& op, double pixels) {
  switch (op.kind) {
    case FilterOp::Kind::blur:
    case FilterOp::Kind::drop_shadow: return pixels * 24;
    case FilterOp::Kind::convolve: {
      // Past the budget on its own a convolution gives no filter and costs nothing.
      const double work = pixels * double(op.convolution.kernel.size());
      return work > kMaxFilterWork ? pixels * 2 : work;
    }
    case FilterOp::Kind::merge: return pixels * 2 * double(std::max<size_t>(1, op.inputs.size()));
    case FilterOp::Kind::morphology: return pixels * 16;
    case FilterOp::Kind::lighting: return pixels * 30;
    case FilterOp::Kind::turbulence: return pixels * 4 * std::max(1, op.turbulence.octaves) * 12;
    default: return pixels * 2;
  }
}

// Executes the graph on buffers of the grid's size, in index order, so inputs are ready before
// their readers. It holds the graph by reference, which must outlive it, and owns the source. Each
// result is dropped after its last reader, which keeps memory near the peak that finish()
// computed.
class Runner {
 public:
  Runner(const FilterGraph& g, const Grid& grid, fx::Buffer&& source) : g_(g), grid_(grid), source_(std::move(source)) {
    results_.resize(g.ops.size());
    region_ = grid_rect(grid, g.region);
    ends_.resize(g.ops.size());
    for (size_t j = 0; j < g.ops.size(); ++j)
      if (g.ops[j].last_use >= 0) ends_[size_t(g.ops[j].last_use)].push_back(j);
  }

  bool run(fx::Buffer& out) {
    // Pixels outside the filter region are cleared before an op can blur or shift them into view.
    fx::crop_to(source_, region_);
    const double pixels = double(grid_.width) * grid_.height;
    double work = 0;
    for (size_t i = 0; i < g_.ops.size(); ++i) {
      if (g_.ops[i].last_use == -1) continue;  // the final result does not need it
      work += op_cost(g_.ops[i], pixels);
      // Stops before the op that would exceed the budget. `out` has not been written, so
      // run_filter can leave the layer as it was.
      if (work > kMaxFilterWork) return false;
      results_[i] = apply(g_.ops[i]);
      // converted_ points into scratch_, so the two are emptied together, and only after apply()
      // has returned a buffer of its own.
      scratch_.clear();
      converted_.clear();
      release(int(i));
    }
    // A linearRGB result ends in sRGB.
    if (g_.final.op >= 0 && !results_[size_t(g_.final.op)].px.empty()) {
      // The final buffer can be moved out because no op will read it again. When the final
      // reference is the source, or its buffer is empty, input() supplies a copy below.
      out = std::move(results_[size_t(g_.final.op)]);
      if (g_.final.space != 0) fx::linear_to_srgb(out);
    } else {
      out = input(g_.final, 0);
    }
    return true;
  }

 private:
  // The pixels of a reference in `space`: the stored buffer itself when it is in that space,
  // else a converted copy that lives until the current op is done (the source's linear copy
  // for the whole run).
  const fx::Buffer& input(const FilterRef& r, int space) {
    const fx::Buffer& b = r.op < 0 ? source_ : results_[size_t(r.op)];
    // An empty buffer reads as a fully transparent one of the grid's size, so ops need no special
    // case for it.
    if (b.px.empty()) return cached(kBlank, [&] { return fx::Buffer(grid_.width, grid_.height); });
    if (r.space == space) return b;
    // The source is often read by several ops, so its linear copy is made on the first request and
    // kept apart from scratch_.
    if (r.op < 0 && space == 1) {
      if (source_linear_.px.empty()) {
        source_linear_ = source_;
        fx::srgb_to_linear(source_linear_);
      }
      return source_linear_;
    }
    // The key is distinct for each op and space: op 3 gives 6 in sRGB and 7 in linearRGB. The
    // smallest, for op -1, is -2, so kBlank cannot collide with one.
    return cached(long(r.op) * 2 + space, [&] {
      fx::Buffer c = b;
      (space == 1 ? fx::srgb_to_linear : fx::linear_to_srgb)(c);
      return c;
    });
  }

  // One copy per input and space for the current op, however many times it reads it (a merge
  // of thousands of nodes naming one result).
  static constexpr long kBlank = -10;
  template <typename Make>
  const fx::Buffer& cached(long key, Make&& make) {
    const auto it = converted_.find(key);
    if (it != converted_.end()) return *it->second;
    // emplace_back on a deque does not move the existing elements, so references handed out
    // earlier during the same op stay valid.
    fx::Buffer& c = scratch_.emplace_back(make());
    converted_.emplace(key, &c);
    return c;
  }

  void release(int done) {
    for (size_t j : ends_[size_t(done)]) results_[j] = fx::Buffer();
  }

  fx::Buffer apply(const FilterOp& op) {
    // The output is limited to the primitive's subregion inside the filter region, or to the whole
    // region for an op that is not cropped.
    const gfx::IRect crop = op.crop ? grid_rect(grid_, op.subregion).intersected(region_) : region_;
    const double kx = std::fabs(grid_.kx), ky = std::fabs(grid_.ky);
    auto in = [&](size_t i) -> const fx::Buffer& {
      return input(i < op.inputs.size() ? op.inputs[i] : FilterRef{}, op.space);
    };
    fx::Buffer out(grid_.width, grid_.height);
    switch (op.kind) {
      case FilterOp::Kind::blur: fx::gaussian_blur(in(0), out, op.a * kx, op.b * ky, crop); break;
      // Signed factors make a shift follow a mirrored element: with kx -2, dx 5 moves by -10
      // pixels, whereas a blur deviation of 3 becomes 6.
      case FilterOp::Kind::offset: fx::offset(in(0), out, op.a * grid_.kx, op.b * grid_.ky, crop); break;
      case FilterOp::Kind::flood: fx::flood(out, op.colour, crop); break;
      case FilterOp::Kind::source_alpha: {
        const fx::Buffer& src = in(0);
        for (int y = crop.y0; y < crop.y1; ++y)
          for (int x = crop.x0; x < crop.x1; ++x) out.at(x, y)[3] = src.at(x, y)[3];
        break;
      }
      case FilterOp::Kind::color_matrix: fx::color_matrix(in(0), out, op.matrix, crop); break;
      case FilterOp::Kind::transfer: fx::component_transfer(in(0), out, op.tables, crop); break;
      case FilterOp::Kind::arithmetic: fx::arithmetic(in(0), in(1), out, op.a, op.b, op.c, op.d, crop); break;
      case FilterOp::Kind::composite: fx::composite(in(0), in(1), out, op.op, crop); break;
      case FilterOp::Kind::merge: {
        std::vector<const fx::Buffer*> ptrs;
        // The pointers stay good while the list grows, as they lead to the source, to results_,
        // which does not change size, or to the deque of copies.
        for (size_t i = 0; i < op.inputs.size(); ++i) ptrs.push_back(&in(i));
        if (ptrs.empty()) fx::crop_to(out, gfx::IRect{});
        else fx::merge(ptrs, out, crop);
        break;
      }
      case FilterOp::Kind::tile: fx::tile(in(0), grid_rect(grid_, op.tile_source), out, crop); break;
      case FilterOp::Kind::convolve: {
        const fx::Buffer& src = in(0);
        // A kernel that would take longer than a run's budget gives no filter.
        if (double(op.convolution.kernel.size()) * double(crop.width()) * crop.height() > kMaxFilterWork)
          return input(FilterRef{-1, op.space}, op.space);
        // The kernel follows the element's axes where the grid's run against them.
        const bool ok = grid_.kx < 0 || grid_.ky < 0
                            ? fx::convolve(src, out, mirrored(op.convolution, grid_.kx < 0, grid_.ky < 0), crop)
                            : fx::convolve(src, out, op.convolution, crop);
        // When the kernel is refused, the source takes the result's place, as for an invalid
        // primitive.
        if (!ok) return input(FilterRef{-1, op.space}, op.space);
        break;
      }
      case FilterOp::Kind::drop_shadow: {
        const fx::Buffer& src = in(0);
        fx::Buffer shadow(grid_.width, grid_.height);
        for (size_t i = 0; i + 3 < src.px.size(); i += 4) {
          // The colour at the source's alpha times its own, rounded to nearest.
          const unsigned a = unsigned(src.px[i + 3]) * op.colour.a;  // in 65025ths
          // Twice the product plus one unit over twice the unit rounds to nearest in whole
          // numbers. With source alpha 128 and an opaque shadow, a = 32640 and 255 gives 16711425
          // / 130050 = 128. The largest value, about 33 million, fits 32 bits.
          auto scaled = [a](unsigned v) { return uint8_t((2 * v * a + 65025) / 130050); };
          shadow.px[i] = scaled(op.colour.b);
          shadow.px[i + 1] = scaled(op.colour.g);
          shadow.px[i + 2] = scaled(op.colour.r);
          shadow.px[i + 3] = scaled(255);
        }
        // Blur and shift cover the whole region rather than the crop, because shadow pixels
        // outside the crop may move into it. The crop is applied by the final composite.
        fx::gaussian_blur(shadow, shadow, op.c * kx, op.d * ky, region_);
        fx::offset(shadow, shadow, op.a * grid_.kx, op.b * grid_.ky, region_);
        fx::composite(src, shadow, out, fx::Composite::Over, crop);
        break;
      }
      case FilterOp::Kind::morphology: {
        // Radii become whole pixels, with 1.5 going to 2. A window wider than the grid can cover
        // no more than the grid, so the limit loses nothing and keeps the conversion to int in
        // range.
        const int rx = int(std::min(std::floor(op.a * kx + 0.5), double(grid_.width)));
        const int ry = int(std::min(std::floor(op.b * ky + 0.5), double(grid_.height)));
        fx::morphology(in(0), out, rx, ry, op.dilate, crop);
        break;
      }
      case FilterOp::Kind::displacement:
        fx::displacement_map(in(0), in(1), out, op.a * grid_.kx, op.a * grid_.ky, op.x_channel, op.y_channel, crop);
        break;
      case FilterOp::Kind::lighting: {
        fx::Lighting l = op.lighting;
        // Heights use the geometric mean of the two densities, 4 for densities 2 and 8, because z
        // belongs to neither axis.
        const double k = std::sqrt(kx * ky);
        l.surface_scale *= k;
        // Light positions are in user space and the surface is in grid pixels, so they are mapped
        // along with the pixels.
        const gfx::Point p = grid_.from_user.map(gfx::Point{l.light.x, l.light.y});
        const gfx::Point t = grid_.from_user.map(gfx::Point{l.light.at_x, l.light.at_y});
        l.light.x = p.x, l.light.y = p.y, l.light.z *= k;
        l.light.at_x = t.x, l.light.at_y = t.y, l.light.at_z *= k;
        // A distant light's direction turns with the grid's axes where they run against the
        // user space's (mirrored or half-turned elements).
        if (grid_.kx < 0) l.light.azimuth = 180 - l.light.azimuth;
        // With both axes reversed the two steps add up to a half turn: 30 becomes 150 and then
        // -150, the same direction as 210.
        if (grid_.ky < 0) l.light.azimuth = -l.light.azimuth;
        fx::lighting(in(0), out, l, crop);
        break;
      }
      // The noise gets the matrix to user space, which ties its pattern to the element instead of
      // to the grid's pixels.
      case FilterOp::Kind::turbulence: fx::turbulence(out, op.turbulence, grid_.to_user, crop); break;
      case FilterOp::Kind::pass: return in(0);
    }
    return out;
  }

  const FilterGraph& g_;
  Grid grid_;
  fx::Buffer source_;
  fx::Buffer source_linear_;
  // One slot for each op; an empty buffer means that the op has not run, was not needed or has
  // been released.
  std::vector<fx::Buffer> results_;
  std::vector<std::vector<size_t>> ends_;  // the results whose last reader is op i
  std::deque<fx::Buffer> scratch_;
  std::unordered_map<long, const fx::Buffer*> converted_;
  gfx::IRect region_;
};

}  // namespace

// Keywords match in their exact case; other text, such as "sourcegraphic", becomes the name of a
// result. A result that bears a keyword's name therefore cannot be reached.
FilterInput parse_filter_input(const std::string& text) {
  const std::string t = trim(text);
  FilterInput in;
  if (t.empty()) return in;
  static const std::pair<const char*, FilterInputKind> kKeywords[] = {
      {"SourceGraphic", FilterInputKind::source_graphic},   {"SourceAlpha", FilterInputKind::source_alpha},
      {"BackgroundImage", FilterInputKind::background_image}, {"BackgroundAlpha", FilterInputKind::background_alpha},
      {"FillPaint", FilterInputKind::fill_paint},            {"StrokePaint", FilterInputKind::stroke_paint}};
  for (const auto& [word, kind] : kKeywords) {
    if (t == word) {
      in.kind = kind;
      return in;
    }
  }
  in.kind = FilterInputKind::named;
  in.name = t;
  return in;
}

// Lists the inputs that decide a primitive's default subregion. The generators and feTile return
// none and so default to the whole filter region, although feTile does read an input when it runs.
std::vector<FilterInput> primitive_inputs(const Node& p) {
  const std::string n = lname(p);
  std::vector<FilterInput> out;
  if (n == "femerge") {
    for (const Node& c : p.children)
      if (c.is_element() && lname(c) == "femergenode") out.push_back(parse_filter_input(attr_value(c, "in")));
  } else if (n == "fecomposite" || n == "feblend" || n == "fedisplacementmap") {
    out.push_back(parse_filter_input(attr_value(p, "in")));
    out.push_back(parse_filter_input(attr_value(p, "in2")));
  } else if (n != "feflood" && n != "feimage" && n != "fetile" && n != "feturbulence") {
    out.push_back(parse_filter_input(attr_value(p, "in")));
  }
  return out;
}

// The primitive's own value comes first, then the filter's. An unrecognised value counts as
// missing and the search goes on; linearRGB, 1, is the final default.
int interpolation_of(const Node& primitive, const Node& filter) {
  for (const Node* n : {&primitive, &filter}) {
    std::string v;
    if (!own_property(*n, "color-interpolation-filters", &v)) continue;
    const std::string k = value_key(v);
    if (k == "srgb" || k == "auto") return 0;
    if (k == "linearrgb") return 1;
  }
  return 1;
}

// Four rows, for red, green, blue and alpha, with five columns: the weights of the four input
// channels and a constant.
std::array<float, 20> color_matrix(const std::string& type_text, const std::vector<double>& v) {
  std::array<float, 20> id{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  std::string type = trim(type_text);
  if (type.empty()) type = "matrix";
  // Also guards the reads of v[0] below. luminanceToAlpha takes no values, so it is let through.
  if (v.empty() && type != "luminanceToAlpha") return id;
  if (type == "matrix") {
    if (v.size() < 20) return id;
    std::array<float, 20> m{};
    for (size_t i = 0; i < 20; ++i) m[i] = float(v[i]);
    return m;
  }
  if (type == "saturate") {
    // With s 1 the extra weight is 0 and the rows are the identity; with s 0 the three colour rows
    // are equal, which gives grey. Each row sums to 1, so white stays white.
    const double s = v[0], a = 1 - s;
    return {float(s + 0.213 * a), float(0.715 * a), float(0.072 * a), 0, 0,
            float(0.213 * a), float(s + 0.715 * a), float(0.072 * a), 0, 0,
            float(0.213 * a), float(0.715 * a), float(s + 0.072 * a), 0, 0,
            0, 0, 0, 1, 0};
  }
  if (type == "hueRotate") {
    // The angle is in degrees. At 0 the cosine is 1 and the sine 0, and the rows reduce to the
    // identity: 0.213 + 0.787 = 1 and 0.715 - 0.715 = 0.
    const double t = v[0] * 3.141592653589793 / 180, c = std::cos(t), n = std::sin(t);
    return {float(0.213 + 0.787 * c - 0.213 * n), float(0.715 - 0.715 * c - 0.715 * n), float(0.072 - 0.072 * c + 0.928 * n), 0, 0,
            float(0.213 - 0.213 * c + 0.143 * n), float(0.715 + 0.285 * c + 0.140 * n), float(0.072 - 0.072 * c - 0.283 * n), 0, 0,
            float(0.213 - 0.213 * c - 0.787 * n), float(0.715 - 0.715 * c + 0.715 * n), float(0.072 + 0.928 * c + 0.072 * n), 0, 0,
            0, 0, 0, 1, 0};
  }
  // Colour is cleared and alpha becomes the luminance, with the same weights that turn mask
  // content into coverage.
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kMaskWeights[0], kMaskWeights[1], kMaskWeights[2], 0, 0};
}

// Evaluates the function once for each of the 256 byte values. An empty table means that the
// channel is unchanged.
std::vector<uint8_t> transfer_table(const Node& f) {
  const std::string type = value_key(attr_value(f, "type"));
  if (type.empty() || type == "identity") return {};
  const std::vector<double> v = lenient_number_list(attr_value(f, "tableValues"));
  const size_t n = v.size();
  // Without values the index computations below would have nothing to read, and n - 1 would wrap.
  if ((type == "table" || type == "discrete") && n == 0) return {};
  const double slope = number(f, "slope", 1), intercept = number(f, "intercept", 0);
  const double amplitude = number(f, "amplitude", 1), exponent = number(f, "exponent", 1), off = number(f, "offset", 0);
  std::vector<uint8_t> out(256);
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    double value = c;
    if (type == "table") {
      if (n == 1) {
        value = v[0];
      } else {
        // Interpolates between neighbours. At the top input c is 1 and the floor would name the
        // last value, which has no successor. With values 0 1 0, k is limited to 1 and the result
        // is 1 + (2 - 1) * (0 - 1) = 0.
        const size_t k = std::min(n - 2, size_t(std::floor(c * double(n - 1))));
        value = v[k] + (c * double(n - 1) - double(k)) * (v[k + 1] - v[k]);
      }
    } else if (type == "discrete") {
      // Splits the input range into n equal steps. Only c = 1 reaches n, and it is held at the
      // last value.
      value = v[std::min(n - 1, size_t(std::floor(double(n) * c)))];
    } else if (type == "linear") {
      value = slope * c + intercept;
    } else if (type == "gamma") {
      value = amplitude * std::pow(c, exponent) + off;
    }
    // A gamma with a negative exponent is infinite at input 0; that entry becomes 0.
    if (!std::isfinite(value)) value = 0;
    out[size_t(i)] = uint8_t(std::floor(std::clamp(value, 0.0, 1.0) * 255 + 0.5));
  }
  return out;
}

gfx::effects::Composite composite_operator(const std::string& text) {
  const std::string k = value_key(text);
  if (k == "in") return fx::Composite::In;
  if (k == "out") return fx::Composite::Out;
  if (k == "atop") return fx::Composite::Atop;
  if (k == "xor") return fx::Composite::Xor;
  return fx::Composite::Over;
}

// The selectors match in upper case only. Other text, including none, selects alpha, 3.
int channel_selector(const std::string& text) {
  const std::string t = trim(text);
  return t == "R" ? 0 : t == "G" ? 1 : t == "B" ? 2 : 3;
}

std::shared_ptr<FilterGraph> build_filter(const Node& filter, const Rect& box, double vw, double vh) {
  return Builder(filter, box, vw, vh).build();
}

// Filters a layer's pixels in place. False means that the budget was exceeded before the view was
// written, so the layer still holds the unfiltered element. The pixels are copied to a grid
// parallel to the user axes, run through the graph and the effect, cropped and written back.
bool run_filter(const FilterGraph& graph, const gfx::PixelView& view) {
  if (!view.data || view.width <= 0 || view.height <= 0) return true;
  const gfx::Matrix& m = view.matrix;
  gfx::Matrix inv;
  if (!m.invert(&inv)) return true;
  // The tolerance follows the matrix's scale, so rounding noise in b and c does not force the
  // resampling path. Mirroring passes as aligned, which is why the grid's factors carry a sign.
  const double scale_tol = 1e-9 * std::max(std::fabs(m.a), std::fabs(m.d));
  const bool aligned = std::fabs(m.b) <= scale_tol && std::fabs(m.c) <= scale_tol;
  // The pixels one buffer may have when the peak number of buffers is alive at once.
  const int64_t budget = gfx::limits::kMaxLayerPixels / std::max(1, graph.peak_buffers);
  Grid grid;
  fx::Buffer source;
  gfx::IRect part;  // aligned: the layer's pixels within the filter region
  if (aligned) {
    // Filtering happens on the layer's own pixels, those of the region only.
    const gfx::Rect r = (gfx::Matrix::translate(-view.origin_x, -view.origin_y) * m).map_rect(graph.region);
    auto px = [](double v) { return int(std::clamp(std::floor(v + 0.5), -1e8, 1e8)); };
    part = gfx::IRect{px(r.x0), px(r.y0), px(r.x1), px(r.y1)}.intersected(gfx::IRect{0, 0, view.width, view.height});
    // None of the filter region falls on this layer, and a filter shows nothing outside its
    // region, so the layer is cleared.
    if (part.is_empty()) {
      for (int y = 0; y < view.height; ++y) std::fill_n(view.data + size_t(y) * size_t(view.stride), size_t(view.width) * 4, 0);
      return true;
    }
    grid.width = part.width(), grid.height = part.height();
    // Grid pixels are first shifted to device coordinates by the layer's origin and the part's
    // offset, then taken to user space.
    grid.to_user = inv * gfx::Matrix::translate(view.origin_x + part.x0, view.origin_y + part.y0);
    grid.kx = m.a, grid.ky = m.d;
    // The cast comes before the product, which could overflow an int.
    if (int64_t(grid.width) * grid.height > budget) return false;
    source = fx::Buffer(grid.width, grid.height);
    for (int y = 0; y < grid.height; ++y)
      std::copy_n(view.data + size_t(y + part.y0) * size_t(view.stride) + size_t(part.x0) * 4, size_t(grid.width) * 4,
                  source.at(0, y));
  } else {
    // Rotated or skewed: filter in the element's user space scaled to the device's density,
    // so that anisotropic parameters follow the element's axes, then map back.
    const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    const gfx::Rect view_user = inv.map_rect(gfx::Rect{double(view.origin_x), double(view.origin_y),
                                                       double(view.origin_x + view.width), double(view.origin_y + view.height)});
    const gfx::Rect area = view_user.intersected(graph.region);
    if (area.is_empty()) return true;
    // Rounded up so that the grid covers the whole area. The size is checked as a double before it
    // is converted to int.
    const double w = std::ceil(area.width() * sx), h = std::ceil(area.height() * sy);
    if (!(w >= 1 && h >= 1) || w * h > double(budget)) return false;
    grid.width = int(w), grid.height = int(h);
    grid.to_user = gfx::Matrix::translate(area.x0, area.y0) * gfx::Matrix::scale(1 / sx, 1 / sy);
    grid.kx = sx, grid.ky = sy;
    source = fx::Buffer(grid.width, grid.height);
    const gfx::Matrix grid_to_view = gfx::Matrix::translate(-view.origin_x, -view.origin_y) * m * grid.to_user;
    resample(view.data, view.width, view.height, view.stride, source.px.data(), grid.width, grid.height, grid.width * 4,
             grid_to_view);
  }
  if (!grid.to_user.invert(&grid.from_user)) return true;
  fx::Buffer result;
  Runner runner(graph, grid, std::move(source));
  if (!runner.run(result)) return false;
  // The effect works on the sRGB result of the primitives. Cropping comes after it, so whatever
  // the effect paints beyond the filter region is removed as well.
  apply_runtime_effect(graph.effect, result, grid.to_user);
  fx::crop_to(result, grid_rect(grid, graph.region));
  if (aligned) {
    for (int y = 0; y < view.height; ++y) {
      uint8_t* row = view.data + size_t(y) * size_t(view.stride);
      // Every row is cleared, also those outside the part, because the unfiltered element must not
      // remain around the result.
      std::fill_n(row, size_t(view.width) * 4, 0);
      if (y >= part.y0 && y < part.y1) std::copy_n(result.at(0, y - part.y0), size_t(grid.width) * 4, row + size_t(part.x0) * 4);
    }
    return true;
  }
  gfx::Matrix view_to_grid;
  const gfx::Matrix grid_to_view = gfx::Matrix::translate(-view.origin_x, -view.origin_y) * m * grid.to_user;
  // Resampling walks the destination's pixels, so it needs the map from the view back to the grid.
  if (!grid_to_view.invert(&view_to_grid)) return true;
  resample(result.px.data(), result.width, result.height, result.width * 4, view.data, view.width, view.height, view.stride,
           view_to_grid);
  return true;
}

// Opens a layer whose pixels are filtered when it is closed. True means that the layer is open and
// the caller has to restore the canvas after drawing the element; false means that nothing was
// opened and the element is drawn directly.
bool apply_filter(Ctx& ctx, const Node& element, const Rect& box) {
  const Attr* a = find_attr(element, "filter");
  if (!a) return false;
  const std::string key = value_key(a->value);
  if (key.empty() || key == "none") return false;
  const Node* filter = ctx.find_by_id(parse_paint(a->value).server);
  if (!filter || filter->tag != TagCode::filter) {
    ctx.stats->count("filter-unresolved");
    return false;
  }
  std::shared_ptr<FilterGraph> graph = build_filter(*filter, box, ctx.viewport_width, ctx.viewport_height);
  // Counted even though the filter still runs, with the unsupported primitives passing their input
  // through.
  if (graph && graph->unsupported) ctx.stats->count("filter-primitive");
  if (!graph) return false;
  gfx::Canvas& canvas = *ctx.canvas;
  // What the layer will hold: the region within the clip and the graph's whole reach (a tile
  // of the page needs everything that blurs or moves into it), at the canvas's density. Past
  // the drawing layer's budget the reach is cut to half the clip's size (exact for kernels
  // that reach less far; a far offset then shows nothing, as it would); past it even then, the
  // element is drawn unfiltered.
  const gfx::Rect clip = canvas.local_clip_bounds();
  // Predicts the layer for a given reach. The reach widens the clip in user units, the margin is
  // added after mapping because it is in pixels, and neither grows the layer beyond the region.
  // The work is summed over the ops that Runner will execute.
  auto fits = [&](double reach) {
    const gfx::Rect area = clip.outset(reach).intersected(graph->region);
    const gfx::Rect device =
        canvas.matrix().map_rect(area).outset(graph->margin).intersected(canvas.matrix().map_rect(graph->region));
    const double pixels = device.is_empty() ? 0 : device.width() * device.height();
    double work = 0;
    for (const FilterOp& op : graph->ops)
      if (op.last_use != -1) work += op_cost(op, pixels);
    return pixels * graph->peak_buffers <= double(gfx::limits::kMaxLayerPixels) && work <= kMaxFilterWork;
  };
  if (!fits(graph->reach)) {
    // For a clip of 400 by 300 the reach is limited to 200. The shortened value is also what the
    // layer receives below.
    graph->reach = std::min(graph->reach, 0.5 * std::max(clip.width(), clip.height()));
    if (!fits(graph->reach)) {
      ctx.stats->count("limit");
      return false;
    }
  }
  gfx::LayerSpec spec;
  spec.has_bounds = true;
  spec.bounds = graph->region;
  spec.filter_reach = graph->reach;
  spec.filter_margin = graph->margin;
  // The callback outlives this function, so it holds a shared reference to the graph.
  spec.filter = [graph](const gfx::PixelView& view) { run_filter(*graph, view); };
  canvas.save_layer(spec);
  ++ctx.stats->filters;
  return true;
}

}  // namespace svgscene
