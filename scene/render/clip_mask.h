// Clip paths and masks: the readers of their regions, shared with filter regions.
// applyClip, begin_mask and end_mask themselves are declared in seams.h.
#pragma once

#include <string>

#include "platform/gfx/geometry.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"

namespace svgscene {

// One region length as written: its leading number (0 when none; units ignored), whether the
// trimmed text ends in '%', whether the attribute has a value (possibly empty).
struct LengthAttr {
  double value = 0;
  bool percent = false;
  bool present = false;
};
LengthAttr read_length(const Node& node, const std::string& name);

// The region x, y, width, height: fractions (or percentages) of `box` in bounding-box units;
// user units (percentages of the viewport) otherwise. Single-precision values.
gfx::Rect resolve_region(const LengthAttr& x, const LengthAttr& y, const LengthAttr& width, const LengthAttr& height,
                         bool bbox_units, const Rect& box, double viewport_width, double viewport_height);

// The luminance weights (Rec. 709) by which mask content becomes coverage.
inline constexpr float kMaskWeights[3] = {0.2126f, 0.7152f, 0.0722f};

}  // namespace svgscene
