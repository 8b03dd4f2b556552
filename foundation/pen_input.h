// Pen input helpers shared by the shell, the canvas and the signature pad: click counting, the
// barrel button and the temporary eraser switch, tilt to angles, and pressure to stroke width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veloui {

// Button flags of a pen sample.
inline constexpr std::int32_t kPenBarrelButton = 1;  // barrel button pressed
inline constexpr std::int32_t kPenEraserMask = 2 | 4;  // either bit asks for the eraser

// One pen sample.
struct PenEvent {
  double x = 0, y = 0;            // position, in the units of the double-click distance (pixels)
  double pressure = 1.0;          // normalised, 1 for full
  double tilt_x = 0, tilt_y = 0;  // degrees
  std::int32_t buttons = 0;       // kPenBarrelButton, kPenEraserMask bits
  double time = 0;                // seconds
};

// The tracker; idle between strokes.
struct PenState {
  bool down = false;
  bool restore_pending = false;  // switched to the eraser at pen-down; restore at pen-up
  std::string saved_tool;
  bool barrel_pressed = false;   // barrel held and not acting as the eraser
  bool barrel_erases = false;    // the barrel-as-eraser setting captured at the last pen-down
  double pressure = 1.0;
  double tilt_x = 0, tilt_y = 0;
  std::int32_t clicks = 1;       // click count of the current press, 1 or 2
  double last_down_time = -1000000000.0;  // far past: the first press is never a double click
  double last_down_x = 0, last_down_y = 0;
  std::int32_t press_count = 0;
};

struct PenDownResult {
  bool switch_to_eraser = false;
  std::int32_t clicks = 1;
  bool barrel_pressed = false;
};

// Pen contact. `double_click_seconds` and `double_click_distance` are the system's double-click
// time and size; `barrel_erases` makes the barrel button act as the eraser.
PenDownResult pen_down(PenState& state, const PenEvent& event, const std::string& current_tool,
                       double double_click_seconds, double double_click_distance, bool barrel_erases);

// Pen motion; ignored while idle.
void pen_move(PenState& state, const PenEvent& event);

// Pen lift: the tool to restore (empty for none); the tracker returns to idle but keeps the
// last press so that a quick second press still counts as a double click.
std::string pen_up(PenState& state);

// Altitude (pi/2 upright) and azimuth in [0, 2 pi) from tilt angles in degrees. Either output
// may be null; returns the azimuth.
double tilt_to_angles(double tilt_x, double tilt_y, double* altitude, double* azimuth);

// Stroke-width factor of a pressure: 1 at full pressure and above, down to 0.1 at none.
double pressure_width_factor(double pressure);

// Width factor of a stroke from its points' pressures: 1 when none is below 1 (or none given),
// else the mean of the pressures clamped to [0, 1], mapped like pressure_width_factor.
double mean_pressure_width_factor(const std::vector<double>& pressures);

// True when VELO_PEN_BARREL_ERASER is set to a non-empty value.
bool pen_barrel_erases_from_environment();

}  // namespace veloui
