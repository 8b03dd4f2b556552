/*
 * Turns gradient and pattern elements into shaders. Both kinds first walk their href chain, where
 * the nearest element wins for each attribute, and the collected definition is then resolved
 * against the painted shape's box. Gradients become sweep, radial or linear shaders, which
 * gradient_paint_shader replaces with an image for PDF output when the shading can't carry them.
 * Patterns are recorded once as a picture of one tile, and the shader repeats it. A null shader
 * means the element yields no paint.
 */
#include "scene/render/paint_servers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/numbers.h"
#include "scene/render/colour.h"
#include "scene/render/draw.h"
#include "scene/render/references.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"
#include "scene/render/viewport.h"

namespace svgscene {

namespace {

// Counts the elements visited, the first one included. It also ends chains that refer back to
// themselves, as nothing else here detects a loop.
constexpr int kMaxChain = 16;

// The element an href names, one leading '#' removed; null ends the chain.
const Node* href_target(const Ctx& ctx, const Node& node) {
  std::string ref = href_of(node);
  if (!ref.empty() && ref[0] == '#') ref.erase(0, 1);
  return ctx.find_by_id(ref);
}

void gather_attributes(const Node& node, ChainAttributes& out) {
  for (const Attr& a : node.attrs) {
    std::string name = local_name(a.qname);
    // Each element's own href is followed separately, so it must not be inherited as an attribute.
    if (name == "href") continue;
    // try_emplace keeps a value that is already there, so the element nearest the start of the
    // chain overrides those it refers to.
    out.try_emplace(std::move(name), a.value);
  }
}

// Changes only the top byte: 0x80FF0000 scaled by 0.5 becomes 0x40FF0000.
uint32_t scale_alpha(uint32_t argb, double factor) {
  const double a = std::round(double(argb >> 24) * std::clamp(factor, 0.0, 1.0));
  return (uint32_t(a) << 24) | (argb & 0x00FFFFFF);
}

// Bounding-box sizes that can scale a unit square: non-positive (or empty) sizes become 1.
double unit_size(double v) { return v > 0 ? v : 1.0; }

// The box's width and height, 0 for an empty box.
void box_size(const Rect& box, double& w, double& h) {
  w = box.is_empty() ? 0 : box.width();
  h = box.is_empty() ? 0 : box.height();
}

bool is_user_space(const std::string& units) { return value_key(units) == "userspaceonuse"; }

}  // namespace

std::string GradientDef::get(const std::string& name, const std::string& fallback) const {
  const auto it = attributes.find(name);
  return it == attributes.end() ? fallback : it->second;
}

std::string PatternDef::get(const std::string& name, const std::string& fallback) const {
  const auto it = attributes.find(name);
  return it == attributes.end() ? fallback : it->second;
}

StopStyle::StopStyle(const Node& stop) : stop_(stop) {
  if (const Attr* s = find_attr(stop, "style")) decls_ = parse_style_attribute(s->value);
}

// A declaration in the style attribute takes precedence over the attribute of the same name.
std::string StopStyle::get(const std::string& name) const {
  const auto it = decls_.find(name);
  if (it != decls_.end()) return it->second;
  return attr_value(stop_, name);
}

// Stops at the first text that is not a number and keeps what it has read, so "1, 2 x 3" gives 1
// and 2. Callers must check the size before indexing.
std::vector<double> number_list(const std::string& text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (is_c_space(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    double v = 0;
    const size_t used = scan_number(text, i, v);
    if (used == 0) break;
    out.push_back(v);
    i += used;
  }
  return out;
}

gfx::Extend spread_mode(const std::string& text) {
  const std::string k = value_key(text);
  if (k == "reflect") return gfx::Extend::Reflect;
  if (k == "repeat") return gfx::Extend::Repeat;
  return gfx::Extend::Pad;
}

GradientDef collect_gradient(const Ctx& ctx, const Node& gradient) {
  GradientDef def;
  // The kind comes from the starting element, even when its stops are inherited from a gradient of
  // the other kind.
  def.radial = gradient.tag == TagCode::radialGradient;
  const Node* n = &gradient;
  for (int visited = 0; n && visited < kMaxChain; ++visited) {
    gather_attributes(*n, def.attributes);
    // Stops are never merged: the first element in the chain that has any supplies them all.
    if (def.stops.empty()) {
      for (const Node& c : n->children) {
        if (!c.is_element() || c.tag != TagCode::stop) continue;
        const StopStyle style(c);
        GradientStop stop;
        stop.offset = std::clamp(number_or_percent(style.get("offset"), 0), 0.0, 1.0);
        const std::string colour = style.get("stop-color");
        // Opaque black stands for a missing colour and for currentColor, which is not resolved
        // here.
        stop.color = 0xFF000000;
        if (!colour.empty() && value_key(colour) != "currentcolor") parse_color(colour, stop.color);
        const double opacity = std::clamp(number_or_percent(style.get("stop-opacity"), 1), 0.0, 1.0);
        stop.color = scale_alpha(stop.color, opacity);
        def.stops.push_back(stop);
      }
    }
    n = href_target(ctx, *n);
  }
  return def;
}

PatternDef collect_pattern(const Ctx& ctx, const Node& pattern) {
  PatternDef def;
  const Node* n = &pattern;
  for (int visited = 0; n && visited < kMaxChain; ++visited) {
    gather_attributes(*n, def.attributes);
    // Content comes whole from the nearest element that has a child element; text alone does not
    // count, so the search goes on past it.
    if (!def.content && std::any_of(n->children.begin(), n->children.end(), [](const Node& c) { return c.is_element(); }))
      def.content = n;
    n = href_target(ctx, *n);
  }
  return def;
}

gfx::ShaderPtr build_gradient_shader(const Ctx& ctx, const Node& gradient, const Rect& box, double opacity,
                                     bool* needs_raster) {
  const GradientDef def = collect_gradient(ctx, gradient);
  if (def.stops.empty()) return nullptr;

  gfx::Shader::Stops stops;
  double running = 0;
  for (const GradientStop& s : def.stops) {
    // Positions may not decrease, so a stop placed before its predecessor is moved up to it: 0.5,
    // 0.3, 1 becomes 0.5, 0.5, 1.
    running = std::max(running, s.offset);
    stops.positions.push_back(float(running));
    stops.colors.push_back(to_color4f(opacity < 1 ? scale_alpha(s.color, opacity) : s.color));
  }
  // A lone stop is doubled to give the shader a valid range, which paints one flat colour.
  if (stops.colors.size() == 1) {
    stops.colors.push_back(stops.colors[0]);
    stops.positions.push_back(1.0f);
  }

  const bool user_space = is_user_space(def.get("gradientUnits", "objectBoundingBox"));
  const gfx::Extend spread = spread_mode(def.get("spreadMethod", "pad"));
  const Mat3 transform = parse_transform_list(def.get("gradientTransform", ""));
  const std::string kind = value_key(def.get("data-lumo-gradient-type", ""));
  // A PDF shading extends its start with the colour just inside it: where the first two stops
  // share their offset it would pad with the second, not the first.
  const bool shared_start = stops.positions.size() > 1 && stops.positions[0] == stops.positions[1];
  if (needs_raster) *needs_raster = spread != gfx::Extend::Pad || kind == "sweep" || shared_start;

  // Maps the unit square onto the box. A zero side scales by 1, because a scale of 0 would make
  // the matrix impossible to invert: a box of 200 by 0 scales by 200 and 1.
  Mat3 units;
  if (!user_space) {
    double w = 0, h = 0;
    box_size(box, w, h);
    units = Mat3::translate(box.is_empty() ? 0 : box.x0, box.is_empty() ? 0 : box.y0) *
            Mat3::scale(unit_size(w), unit_size(h));
  }
  // The gradient's own transform applies first, in gradient units, and the mapping to the box
  // follows.
  const gfx::Matrix local = units * transform;
  auto num = [&](const char* name, const char* fallback) { return number_or_percent(def.get(name, fallback), 0); };

  if (kind == "sweep") {
    const std::vector<double> v = number_list(def.get("data-lumo-sweep", ""));
    const double cx = v.size() > 0 ? v[0] : 0.5, cy = v.size() > 1 ? v[1] : 0.5;
    const double start = v.size() > 2 ? v[2] : 0;
    double end = v.size() > 3 ? v[3] : start + 360;
    // An end that does not lie after the start is replaced by a full turn.
    if (!(end > start)) end = start + 360;
    return gfx::Shader::sweep({cx, cy}, start, end, std::move(stops), spread, spread, local);
  }
  if (kind == "conical") {
    const std::vector<double> v = number_list(def.get("data-lumo-conical", ""));
    static constexpr double kDefaults[6] = {0.5, 0.5, 0, 0.5, 0.5, 0.5};
    double c[6];
    // Numbers are centre and radius of the start circle, then of the end circle; missing ones at
    // the end take their defaults.
    for (size_t i = 0; i < 6; ++i) c[i] = i < v.size() ? v[i] : kDefaults[i];
    const double r0 = std::max(c[2], 0.0), r1 = std::max(c[5], 0.0);
    if (r0 == 0 && r1 == 0) return nullptr;
    return gfx::Shader::radial({c[0], c[1]}, r0, {c[3], c[4]}, r1, std::move(stops), spread, spread, local);
  }
  if (def.radial) {
    const double cx = num("cx", "0.5"), cy = num("cy", "0.5"), r = num("r", "0.5");
    if (!(r > 0)) return nullptr;
    // The focus falls back to the resolved centre and not to 0.5, so moving cx alone moves the
    // focus with it.
    const double fx = def.attributes.count("fx") ? number_or_percent(def.get("fx", ""), cx) : cx;
    const double fy = def.attributes.count("fy") ? number_or_percent(def.get("fy", ""), cy) : cy;
    if (std::fabs(fx - cx) < 1e-9 && std::fabs(fy - cy) < 1e-9)
      return gfx::Shader::radial({cx, cy}, 0, {cx, cy}, r, std::move(stops), spread, spread, local);
    return gfx::Shader::radial({fx, fy}, 0, {cx, cy}, r, std::move(stops), spread, spread, local);
  }
  const double x1 = num("x1", "0"), y1 = num("y1", "0"), x2 = num("x2", "1"), y2 = num("y2", "0");
  return gfx::Shader::linear({x1, y1}, {x2, y2}, std::move(stops), spread, spread, local);
}

gfx::ShaderPtr gradient_paint_shader(Ctx& ctx, const Node& gradient, const Rect& box, double opacity) {
  bool needs_raster = false;
  gfx::ShaderPtr shader = build_gradient_shader(ctx, gradient, box, opacity, &needs_raster);
  // Only PDF output pays for the raster; other canvases use the shader directly.
  if (ctx.pdf_output && needs_raster) return rasterize_shader(shader, box);
  return shader;
}

// Draws the shader into an image at two pixels a unit and wraps it as an image shader. If the size
// is unusable or the image can't be made, the original shader is returned, so the paint is not
// lost.
gfx::ShaderPtr rasterize_shader(const gfx::ShaderPtr& shader, const Rect& box) {
  if (!shader) return nullptr;
  double w = 0, h = 0;
  box_size(box, w, h);
  // The margin leaves room for paint beyond the box, such as a stroke. A box of 100 by 40 gets 15
  // + 8 = 23 on each side, so the image covers 146 by 86 units in 292 by 172 pixels.
  const double g = std::max(w, h) * 0.15 + 8;
  const double ox = (box.is_empty() ? 0 : box.x0) - g, oy = (box.is_empty() ? 0 : box.y0) - g;
  const double W = w + 2 * g, H = h + 2 * g;
  if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return shader;
  constexpr double kMaxSide = 4096;
  auto axis = [&](double extent, int& pixels, double& scale) {
    const double p = std::ceil(2 * extent);
    // Sides longer than 2048 units would pass the limit at two pixels a unit, so their density
    // drops: 8192 units get 4096 pixels at scale 0.5. Each axis is scaled separately.
    if (p > kMaxSide) {
      pixels = int(kMaxSide);
      scale = kMaxSide / extent;
    } else {
      pixels = std::max(1, int(p));
      scale = 2;
    }
  };
  int pw = 0, ph = 0;
  double sx = 2, sy = 2;
  axis(W, pw, sx);
  axis(H, ph, sy);
  auto surface = gfx::RasterSurface::make(pw, ph);
  if (!surface) return shader;
  gfx::Canvas& c = surface->canvas();
  c.scale(sx, sy);
  c.translate(-ox, -oy);
  gfx::Paint paint;
  paint.shader = shader;
  paint.blend = gfx::BlendMode::Src;
  c.draw_paint(paint);
  gfx::ImagePtr image = surface->snapshot();
  if (!image) return shader;
  // Undoes the canvas transform above, so that pixel (0, 0) falls on the margin's corner and the
  // image lines up with the shape.
  const gfx::Matrix local = gfx::Matrix::translate(ox, oy) * gfx::Matrix::scale(1 / sx, 1 / sy);
  return gfx::Shader::image(std::move(image), gfx::Extend::Pad, gfx::Extend::Pad, gfx::Sampling::Linear, local);
}

gfx::ShaderPtr build_pattern_shader(Ctx& ctx, const Node& pattern, const Rect& box) {
  // Held until the function returns, so it also covers drawing the content below, where a child
  // may refer to this pattern again.
  const ReferenceScope scope(ctx, pattern);
  if (!scope.ok()) return nullptr;
  const PatternDef def = collect_pattern(ctx, pattern);
  if (!def.content) return nullptr;
  const bool tile_user = is_user_space(def.get("patternUnits", "objectBoundingBox"));
  const bool content_bbox = value_key(def.get("patternContentUnits", "userSpaceOnUse")) == "objectboundingbox";
  double w = 0, h = 0;
  box_size(box, w, h);
  const double bx = box.is_empty() ? 0 : box.x0, by = box.is_empty() ? 0 : box.y0;
  double x, y, width, height;
  if (tile_user) {
    x = parse_number(def.get("x", ""), 0);
    y = parse_number(def.get("y", ""), 0);
    width = parse_number(def.get("width", ""), 0);
    height = parse_number(def.get("height", ""), 0);
  } else {
    // Values are fractions or percentages of the box. For a box at x 10 and 200 wide, an x of 10%
    // and a width of 25% give a tile from 30 to 80. An empty box gives a tile of no size, which is
    // rejected below.
    x = number_or_percent(def.get("x", ""), 0) * w + bx;
    y = number_or_percent(def.get("y", ""), 0) * h + by;
    width = number_or_percent(def.get("width", ""), 0) * w;
    height = number_or_percent(def.get("height", ""), 0) * h;
  }
  if (!(width > 0) || !(height > 0)) return nullptr;
  const gfx::Rect tile{float(x), float(y), float(x + width), float(y + height)};
  // Checked again after narrowing to float, which can collapse a tile: at x = 1e9, a width of 1
  // disappears.
  if (!tile.is_finite() || tile.is_empty()) return nullptr;
  const Mat3 transform = parse_transform_list(def.get("patternTransform", ""));

  Mat3 content;
  Mat3 fit;
  // A usable viewBox takes precedence over patternContentUnits. It is fitted to the tile's size
  // first and then moved to the tile's corner.
  if (viewbox_fit(def.get("viewBox", ""), parse_aspect_ratio(def.get("preserveAspectRatio", "")), width, height, false,
                  fit)) {
    content = Mat3::translate(x, y) * fit;
  } else if (content_bbox) {
    content = Mat3::translate(bx, by) * Mat3::scale(unit_size(w), unit_size(h));
  }

  gfx::PictureRecorder recorder;
  gfx::Canvas& canvas = recorder.begin_recording(tile);
  if (!content.is_identity()) canvas.concat(content);
  Ctx tile_ctx = content_context(ctx, &canvas, true);
  // Tile content starts from a default style, so nothing is inherited from the shape being painted
  // or from the pattern's ancestors.
  const Style style;
  for (const Node& child : def.content->children)
    if (child.is_element()) draw_element(tile_ctx, child, style, Mat3::identity(), 0);
  gfx::PicturePtr picture = recorder.finish();
  if (!picture) return nullptr;
  // The pattern's transform goes to the shader and not into the recording, so it acts on the whole
  // grid of tiles, spacing included.
  return gfx::Shader::picture(std::move(picture), tile, gfx::Extend::Repeat, gfx::Extend::Repeat,
                              gfx::Sampling::Linear, transform);
}

}  // namespace svgscene
