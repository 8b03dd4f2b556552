// Filter effects: a filter element's primitives turned into a graph of kernels (platform/gfx/
// effects) that runs on the premultiplied pixels of the filtered element's layer when the layer
// is restored, and the program's own runtime effects (duotone, grain, halftone) wrapped around
// it. The graph is built at each draw in the element's user space; the layer's hook maps it to
// pixels with the matrix the layer is drawn with. apply_filter is declared in seams.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/effects/effects.h"
#include "platform/gfx/geometry.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"

namespace svgscene {

enum class FilterInputKind { previous, source_graphic, source_alpha, background_image, background_alpha, fill_paint, stroke_paint, named };

struct FilterInput {
  FilterInputKind kind = FilterInputKind::previous;
  std::string name;
};
FilterInput parse_filter_input(const std::string& text);
// The inputs a primitive reads, by its name: feMerge its nodes' "in", feComposite, feBlend and
// feDisplacementMap "in" and "in2", feFlood, feImage, feTile... none or "in" (feTile: "in").
std::vector<FilterInput> primitive_inputs(const Node& primitive);
// 0 sRGB, 1 linearRGB: color-interpolation-filters of the primitive, else of the filter, else 1.
int interpolation_of(const Node& primitive, const Node& filter);

// -- Runtime effects
enum class EffectKind { none = 0, duotone = 1, grain = 2, halftone = 3 };
struct EffectParams {
  EffectKind kind = EffectKind::none;
  uint32_t shadow = 0xFF000000, highlight = 0xFFFFFFFF, ink = 0xFF000000;
  double amount = 0.35, seed = 0, cell = 6, angle = 45;
  bool unknown_name = false;
};
EffectParams read_effect_params(const Node& filter);
// The attribute's colour; `fallback` when it is empty or not a colour.
uint32_t effect_color(const Node& filter, const std::string& name, uint32_t fallback);
// Applies the effect to a buffer whose pixel centres map to user space by `to_user`.
void apply_runtime_effect(const EffectParams& params, gfx::effects::Buffer& buf, const gfx::Matrix& to_user);

// -- Primitive readers
std::array<float, 20> color_matrix(const std::string& type, const std::vector<double>& values);
// 256 entries; empty when the function leaves its channel as it is.
std::vector<uint8_t> transfer_table(const Node& func);
gfx::effects::Composite composite_operator(const std::string& text);
// "R" 0, "G" 1, "B" 2, anything else 3 (alpha).
int channel_selector(const std::string& text);

// -- The graph

// One result: the op that made it (-1: the source graphic) and the colour space its pixels are
// in (0 sRGB, 1 linearRGB).
struct FilterRef {
  int op = -1;
  int space = 0;
};

struct FilterOp {
  enum class Kind {
    blur, offset, flood, color_matrix, transfer, arithmetic, composite, merge, tile, convolve, drop_shadow,
    morphology, displacement, lighting, turbulence, pass, source_alpha
  };
  Kind kind = Kind::pass;
  int space = 0;                  // the space it works and leaves its result in
  std::vector<FilterRef> inputs;  // in, in2 (or merge nodes)
  gfx::Rect subregion;            // user space
  bool crop = true;               // pass-through keeps its input's extent
  // Parameters in user units (mapped at run time).
  double a = 0, b = 0, c = 0, d = 0;  // blur/shadow deviations, offsets, radii, k1..k4, scale
  gfx::effects::Rgba8 colour;
  std::array<float, 20> matrix{};
  std::array<std::vector<uint8_t>, 4> tables;
  gfx::effects::Composite op = gfx::effects::Composite::Over;
  gfx::effects::Convolution convolution;
  bool dilate = false;
  int x_channel = 3, y_channel = 3;
  gfx::effects::Lighting lighting;  // light position in user units
  gfx::effects::Turbulence turbulence;
  gfx::Rect tile_source;  // feTile: the input's subregion
  int last_use = -1;      // index of the last op reading this result (-2: the final result;
                          // -1: the final result does not need it, and it is not run)
};

struct FilterGraph {
  gfx::Rect region;  // user space
  std::vector<FilterOp> ops;
  FilterRef final;
  EffectParams effect;
  double reach = 0;  // how far beyond the clip the result can draw from, user units
  int margin = 0;     // ... and device pixels (kernels of whole pixels: convolution, lighting)
  int peak_buffers = 1;
  bool unsupported = false;
};

// Null when the filter has neither primitives nor an effect.
std::shared_ptr<FilterGraph> build_filter(const Node& filter, const Rect& box, double viewport_width,
                                          double viewport_height);

// Runs the graph on a layer's pixels (in place). False when the run would pass its pixel
// budget: the pixels are then left as they are.
bool run_filter(const FilterGraph& graph, const gfx::PixelView& view);

}  // namespace svgscene
