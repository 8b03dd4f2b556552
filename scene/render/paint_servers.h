// Gradients and patterns: a linearGradient, radialGradient or pattern element (with the
// elements its href chain reaches) turned into a drawing-layer shader for the painted element's
// box. Mesh gradients are painted elsewhere (mesh.h).
//
// Nothing is cached: every paint collects and builds anew; a pattern's tile picture lives as
// long as the shader holding it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/paint.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"

namespace svgscene {

struct GradientStop {
  double offset = 0;  // in [0, 1]
  uint32_t color = 0xFF000000;
};

// Attributes gathered along an href chain (by local name; the first element that carries a
// name wins; href itself is never entered).
using ChainAttributes = std::unordered_map<std::string, std::string>;

struct GradientDef {
  std::vector<GradientStop> stops;
  ChainAttributes attributes;
  bool radial = false;  // the starting element is a radialGradient
  std::string get(const std::string& name, const std::string& fallback) const;
};

struct PatternDef {
  ChainAttributes attributes;
  const Node* content = nullptr;  // first element of the chain with an element child
  std::string get(const std::string& name, const std::string& fallback) const;
};

// The href walks: at most 16 elements, the starting one included.
GradientDef collect_gradient(const Ctx& ctx, const Node& gradient);
PatternDef collect_pattern(const Ctx& ctx, const Node& pattern);

// Numbers separated by white space and commas, up to the first text that is not a number.
std::vector<double> number_list(const std::string& text);
// "reflect" and "repeat" (keyword compare); anything else pads.
gfx::Extend spread_mode(const std::string& text);

// A stop's property: its `style` declaration, else its attribute, else empty.
class StopStyle {
 public:
  explicit StopStyle(const Node& stop);
  std::string get(const std::string& name) const;

 private:
  const Node& stop_;
  StyleDecls decls_;
};

// Null when the server yields nothing. `needs_raster` (when given) says whether PDF output
// must draw the shader as an image (repeat and reflect spreads, sweeps).
gfx::ShaderPtr build_gradient_shader(const Ctx& ctx, const Node& gradient, const Rect& box, double opacity,
                                     bool* needs_raster = nullptr);
// The shader drawn into an image covering the box and a margin, twice the user-space resolution
// (at most 4096 pixels a side), continued by its edge pixels beyond.
gfx::ShaderPtr rasterize_shader(const gfx::ShaderPtr& shader, const Rect& box);

}  // namespace svgscene
