// Shadings (sh) and pattern paints. Not drawn yet: a missing shading counts as an error, a
// pattern paint falls back (counted) to the colour of an uncoloured pattern when one was
// given, and otherwise draws nothing.
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::shade(const std::string& name, const Resources& scope) {
  if (!lookup_resource(&scope, kResShading, name)) bump(stats.errors);
}

bool Interp::pattern_paint(gfx::Paint& paint, const PaintState& record, const gfx::Matrix& /*cp*/) {
  bump(stats.patterns_fallback);
  if (!record.has_tint) return false;
  paint.color = record.tint;
  return true;
}

bool Interp::fill_with_shading_pattern(const PaintState& /*record*/, const gfx::Path& /*p*/, bool /*even_odd*/,
                                       const gfx::Matrix& /*cp*/) {
  return false;
}

}  // namespace pdfi
