// The program's own image effects, named by a filter element's data-lumo-sksl attribute:
// duotone, grain and halftone, run as pixel functions over the filter's result.
#include <algorithm>

#include "scene/render/colour.h"
#include "scene/render/filters.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

// Each cast keeps the low eight bits after the shift: 0xFF204060 becomes red 0x20, green 0x40,
// blue 0x60 and alpha 0xFF.
gfx::effects::Rgba8 effect_rgba(uint32_t argb) {
  return gfx::effects::Rgba8{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

}  // namespace

uint32_t effect_color(const Node& filter, const std::string& name, uint32_t fallback) {
  const std::string t = trim(attr_value(filter, name));
  uint32_t c = fallback;
  if (t.empty() || !parse_color(t, c)) return fallback;
  return c;
}

// An empty or unknown name returns before the other attributes are read. For a known name all of
// them are read, whichever effect it is.
EffectParams read_effect_params(const Node& filter) {
  EffectParams p;
  const std::string name = value_key(attr_value(filter, "data-lumo-sksl"));
  if (name.empty()) return p;
  if (name == "duotone") p.kind = EffectKind::duotone;
  else if (name == "grain") p.kind = EffectKind::grain;
  else if (name == "halftone") p.kind = EffectKind::halftone;
  else {
    p.unknown_name = true;
    return p;
  }
  p.shadow = effect_color(filter, "data-lumo-sksl-shadow", 0xFF000000);
  p.highlight = effect_color(filter, "data-lumo-sksl-highlight", 0xFFFFFFFF);
  p.ink = effect_color(filter, "data-lumo-sksl-ink", 0xFF000000);
  // A missing amount becomes 0.35, and 1.7 is cut to 1.
  p.amount = std::clamp(parse_number(attr_value(filter, "data-lumo-sksl-amount"), 0.35), 0.0, 1.0);
  p.seed = parse_number(attr_value(filter, "data-lumo-sksl-seed"), 0);
  // A cell below 1, zero and negatives included, is raised to 1.
  p.cell = std::max(parse_number(attr_value(filter, "data-lumo-sksl-cell"), 6), 1.0);
  p.angle = parse_number(attr_value(filter, "data-lumo-sksl-angle"), 45);
  return p;
}

// Changes the buffer in place. The matrix goes to grain and halftone, while duotone works without
// it. A new effect needs both a name in read_effect_params and a case here; without the case the
// buffer stays as it was.
void apply_runtime_effect(const EffectParams& p, gfx::effects::Buffer& buf, const gfx::Matrix& to_user) {
  switch (p.kind) {
    case EffectKind::none: return;
    case EffectKind::duotone:
      gfx::effects::duotone(buf, effect_rgba(p.shadow), effect_rgba(p.highlight));
      return;
    case EffectKind::grain: gfx::effects::grain(buf, p.amount, p.seed, to_user); return;
    case EffectKind::halftone:
      gfx::effects::halftone(buf, p.cell, p.angle, effect_rgba(p.ink), to_user);
      return;
  }
}

}  // namespace svgscene
