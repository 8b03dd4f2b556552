// The touch-gesture recogniser: raw touch contacts in, the few gestures palettes and the pages
// pane understand out: a one-finger pan with momentum (fling), taps with a tap count, a
// press-and-hold that becomes a mouse-like press and drag, and a two-finger tap (a secondary
// click). It has no window and no timer: its host feeds it pointer events in DIPs, runs the
// hold timer (325 ms, one shot) and the momentum timer (16 ms, periodic) when asked, and reacts
// through the callbacks. Every callback is optional, except that an empty
// `double_tap_interval` means 0.5 s.
//
// Times come from `clock` (seconds, monotonic), now_seconds() when it is empty.
// User-interface thread only; every callback runs inside the call that caused it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace veloui {

// Monotonic seconds.
double now_seconds();

struct TouchPoint {
  std::int32_t id = 0;
  double start_x = 0, start_y = 0;
  double x = 0, y = 0;
};

struct TouchGestures {
  // Distances in DIPs, times in seconds.
  static constexpr double kSlop = 10;
  static constexpr double kPanStart = 4;
  static constexpr double kTapSlop = 12;
  static constexpr double kDefaultDoubleTap = 0.5;
  static constexpr double kFlingCatchWindow = 1;
  static constexpr double kMinSampleInterval = 1.0 / 240;
  static constexpr double kStaleSample = 0.1;
  static constexpr double kTopSpeed = 8000;
  static constexpr double kStopSpeed = 20;
  static constexpr double kDecayPerMs = 0.998;
  static constexpr unsigned kHoldDelayMs = 325;
  static constexpr unsigned kMomentumPeriodMs = 16;

  std::function<void(double x0, double y0, double dx, double dy)> pan;
  std::function<void(double x, double y, int count)> tap;
  std::function<void(double x, double y)> press_drag_move;
  std::function<void(double x, double y)> release;
  std::function<void()> press_cancel;
  std::function<void(double x, double y)> secondary_tap;
  std::function<void(bool on)> set_hold_timer;
  std::function<void(bool on)> set_momentum_timer;
  std::function<double()> double_tap_interval;

  std::vector<TouchPoint> points;
  std::int32_t fingers = 0;
  std::int32_t pan_state = 2;  // 0 possible, 1 panning, 2 ruled out
  std::int32_t hold_state = 2;  // 0 possible, 1 fired, 2 ruled out
  std::int32_t tap_state = 2;
  std::int32_t two_finger_tap_state = 2;
  bool press_dragging = false;
  std::int32_t pan_points = 0;
  double ref_x = 0, ref_y = 0;
  double two_finger_x = 0, two_finger_y = 0;
  bool last_tap_pending = false;
  double last_tap_time = 0;
  double last_tap_x = 0, last_tap_y = 0;
  std::int32_t tap_count = 0;
  double fling_caught_time = -1;
  double pan_x0 = 0, pan_y0 = 0;
  double velocity_x = 0, velocity_y = 0;
  double last_sample_time = 0;
  double last_tick_time = 0;
  bool momentum_active = false;

  // The host's own members.
  std::function<double()> clock;
  bool pass_through = true;  // the palette host: the touch operates the chrome as mouse input

  void pointer_down(std::int32_t id, double x, double y, bool primary);
  void pointer_move(std::int32_t id, double x, double y);
  void pointer_up(std::int32_t id, double x, double y, bool canceled);
  void cancel();
  void reset();
  void stop_momentum();
  bool has_pointer(std::int32_t id) const;
  void on_hold_timer();
  void on_momentum_tick();
  void centroid(double& x, double& y) const;
  void pan_step();

 private:
  double now() const;
  TouchPoint* find(std::int32_t id);
};

}  // namespace veloui
