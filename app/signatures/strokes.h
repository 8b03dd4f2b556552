// Drawn strokes: pointer events of the draw sheet's pad become strokes of timed, pressure-
// carrying points, drawn as smooth ink (live on the pad too) and rendered into a tightly
// cropped transparent PNG. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {
class Canvas;
}

namespace veloui {

struct SigDrawSheetState;

// A point in the pad's drawing space of 520 x 220 units.
struct StrokePoint {
  double x = 0;
  double y = 0;
  double t = 0;         // seconds of the steady clock (recorded, not drawn)
  double pressure = 1;  // 0 to 1; 1 for mouse and touch
  bool operator==(const StrokePoint&) const = default;
};
using Stroke = std::vector<StrokePoint>;

inline constexpr double kPadWidth = 520;
inline constexpr double kPadHeight = 220;
inline constexpr double kStrokeWidth = 2.75;

// One pointer event on the pad (action 0 press, 1 move, 2 release, 3 cancelled; position and
// element size in the element's own units). Press starts a stroke, move adds a point 1.5 units
// or more from the last, release adds its point and finishes, cancel finishes without it.
// Returns whether the pad should be repainted; false without a state.
bool handle_draw_pointer(SigDrawSheetState* state, int action, double x, double y, double element_width,
                         double element_height, double pressure);

// Appends the point unless it lies less than 1.5 units from the stroke's last point.
bool add_stroke_point(Stroke* stroke, const StrokePoint& point);

// Strokes as ink in the ARGB colour: round-capped Catmull-Rom curves 2.75 units wide, one-point
// strokes as dots; when any point carries pen pressure below 0.999, each segment takes the width
// of its ends' mean pressure. Nothing without a canvas.
void draw_strokes(gfx::Canvas* canvas, const std::vector<Stroke>& strokes, std::uint32_t argb);

// The strokes in black at `scale`, cropped to their points with 4.125 units of margin, as PNG.
// False for no point, a scale not above 0 or a picture above limits::kSignatureMaxPixels.
bool render_strokes_png(const std::vector<Stroke>& strokes, double scale, std::string* png);

}  // namespace veloui
