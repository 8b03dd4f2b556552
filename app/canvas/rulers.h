// The page canvas's rulers: 16 view units along the top and left edges of the viewport, in PDF
// points at the current zoom. The horizontal ruler counts from the left edge of the current row
// of pages; the vertical one starts again at 0 at the top of every row and shades the gaps.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/canvas.h"

namespace veloui {

struct RulerBand {
  double top = 0, bottom = 0, zero = 0;  // points
};

struct RulerSpec {
  double width = 0, height = 0;      // viewport, view units
  double origin_x = 0, origin_y = 0; // view position of value 0, from the viewport's corner
  double scale = 1;                  // view units per point
  double unit_factor = 1;
  std::vector<RulerBand> bands;      // vertical ruler only
};

struct TickMark {
  double position = 0;  // view units along the ruler
  double value = 0;     // points
  std::string label;
};

// Major tick step in points; 0 when the effective scale is not positive and finite.
double ruler_step(const RulerSpec& spec);
std::vector<TickMark> ruler_ticks(const RulerSpec& spec, bool vertical, double origin, double from, double to);
std::string ruler_label(double value, double step);
void draw_rulers(gfx::Canvas* canvas, double device_scale, const RulerSpec& spec);

}  // namespace veloui
