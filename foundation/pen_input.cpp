/*
 * Tracks one pen from contact to lift and turns its raw samples into click counts, a temporary
 * eraser switch, tilt angles and stroke-width factors. The three tracker functions share a
 * caller-owned PenState: pen_down fills it, pen_move updates it while the pen is down, and pen_up
 * hands back the tool to restore. The angle and pressure functions hold no state.
 */
#include "foundation/pen_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace veloui {

PenDownResult pen_down(PenState& s, const PenEvent& e, const std::string& current_tool, double double_click_seconds,
                       double double_click_distance, bool barrel_erases) {
  // The distance is tested per axis, so the allowed area is a square around the last press, edges
  // included.
  const bool series = e.time - s.last_down_time <= double_click_seconds &&
                      std::fabs(e.x - s.last_down_x) <= double_click_distance &&
                      std::fabs(e.y - s.last_down_y) <= double_click_distance && s.press_count > 0;
  // Capped so that a pen tapped for hours cannot overflow the count.
  s.press_count = series ? std::min(s.press_count, std::int32_t{1} << 30) + 1 : 1;
  s.last_down_time = e.time;
  s.last_down_x = e.x;
  s.last_down_y = e.y;
  s.down = true;
  s.pressure = e.pressure;
  s.tilt_x = e.tilt_x;
  s.tilt_y = e.tilt_y;

  PenDownResult r;
  // A third quick press still reports 2, although press_count goes on to 3.
  s.clicks = r.clicks = std::min(s.press_count, std::int32_t{2});
  const bool barrel = (e.buttons & kPenBarrelButton) != 0;
  const bool eraser = (e.buttons & kPenEraserMask) != 0 || (barrel_erases && barrel);
  s.barrel_erases = barrel_erases;
  s.barrel_pressed = r.barrel_pressed = barrel && !barrel_erases;
  // Cleared first, so a second pen-down without a lift does not carry over an earlier saved tool.
  s.restore_pending = false;
  s.saved_tool.clear();
  // With the eraser already chosen there is nothing to switch or restore.
  if (eraser && current_tool != "eraser") {
    s.restore_pending = true;
    s.saved_tool = current_tool;
    r.switch_to_eraser = true;
  }
  return r;
}

void pen_move(PenState& s, const PenEvent& e) {
  if (!s.down) return;
  s.pressure = e.pressure;
  s.tilt_x = e.tilt_x;
  s.tilt_y = e.tilt_y;
  s.barrel_pressed = (e.buttons & kPenBarrelButton) != 0 && !s.barrel_erases;
}

std::string pen_up(PenState& s) {
  std::string restore = s.restore_pending ? s.saved_tool : std::string();
  s.down = false;
  s.restore_pending = false;
  s.saved_tool.clear();
  s.pressure = 1.0;
  s.barrel_pressed = false;
  s.barrel_erases = false;
  s.tilt_x = 0;
  s.tilt_y = 0;
  s.clicks = 1;
  return restore;
}

double tilt_to_angles(double tilt_x, double tilt_y, double* altitude, double* azimuth) {
  double alt = std::numbers::pi / 2;
  double az = 0;
  if (tilt_x != 0 || tilt_y != 0) {
    const double tx = std::tan(tilt_x * std::numbers::pi / 180);
    const double ty = std::tan(tilt_y * std::numbers::pi / 180);
    // A tilt of 45 and 0 degrees gives tx = 1, ty = 0, so altitude pi/4 and azimuth 0.
    alt = std::atan2(1.0, std::hypot(tx, ty));
    az = std::atan2(ty, tx);
    // atan2 answers in -pi to pi; negative angles move up one turn.
    if (az < 0) az += 2 * std::numbers::pi;
  }
  if (altitude) *altitude = alt;
  if (azimuth) *azimuth = az;
  return az;
}

double pressure_width_factor(double p) {
  // Written as a negation so that NaN also gives full width. A pressure of 0.5 gives 0.55.
  if (!(p < 1)) return 1.0;
  return 0.1 + 0.9 * std::max(p, 0.0);
}

double mean_pressure_width_factor(const std::vector<double>& pressures) {
  // Also true for an empty list, which keeps the division below from dividing by zero.
  if (std::none_of(pressures.begin(), pressures.end(), [](double p) { return p < 1; })) return 1.0;
  double sum = 0;
  for (const double p : pressures) sum += std::clamp(p, 0.0, 1.0);
  const double mean = sum / static_cast<double>(pressures.size());
  return mean < 1 ? 0.1 + 0.9 * mean : 1.0;
}

bool pen_barrel_erases_from_environment() {
  const char* v = std::getenv("VELO_PEN_BARREL_ERASER");
  return v && *v;
}

}  // namespace veloui
