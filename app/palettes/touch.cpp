// The touch-gesture recogniser's decisions.
#include "app/palettes/touch.h"

#include <chrono>
#include <cmath>

namespace veloui {

namespace {

// Turns pointer down, move and up calls into pan, tap, press-and-drag and secondary-tap callbacks.
// The first finger down marks four gesture states as possible; movement, a second finger or the
// hold timer then rules candidates out, until a pan or hold wins or the last lift decides. The
// last lift of a pan may start momentum, which the ticks carry on with the velocity and origin
// that the pan left behind. Ending a sequence keeps that velocity and the tap history, since the
// fling and the next tap need them.
void rule_out(std::int32_t& state) {
  if (state == 0) state = 2;
}

}  // namespace

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double TouchGestures::now() const { return clock ? clock() : now_seconds(); }

// The pointer leads into `points` and holds only until that vector changes, so pointer_up takes
// what it needs from it before erasing.
TouchPoint* TouchGestures::find(std::int32_t id) {
  for (TouchPoint& p : points)
    if (p.id == id) return &p;
  return nullptr;
}

bool TouchGestures::has_pointer(std::int32_t id) const {
  for (const TouchPoint& p : points)
    if (p.id == id) return true;
  return false;
}

void TouchGestures::centroid(double& x, double& y) const {
  x = y = 0;
  if (points.empty()) return;
  for (const TouchPoint& p : points) {
    x += p.x;
    y += p.y;
  }
  x /= double(points.size());
  y /= double(points.size());
}

// Sends no press_cancel; cancel() does that first when a press is dragging. Momentum, velocity and
// the last tap stay untouched, so pointer_up can start a fling and still end here.
void TouchGestures::reset() {
  if (set_hold_timer) set_hold_timer(false);
  points.clear();
  fingers = 0;
  pan_state = hold_state = tap_state = two_finger_tap_state = 2;
  press_dragging = false;
  pan_points = 0;
}

void TouchGestures::cancel() {
  if (press_dragging) {
    press_dragging = false;
    if (press_cancel) press_cancel();
  }
  reset();
}

void TouchGestures::stop_momentum() {
  if (momentum_active && set_momentum_timer) set_momentum_timer(false);
  momentum_active = false;
  velocity_x = velocity_y = 0;
}

void TouchGestures::pointer_down(std::int32_t id, double x, double y, bool primary) {
  if (primary && !points.empty()) cancel();
  if (momentum_active) {
    if (set_momentum_timer) set_momentum_timer(false);
    momentum_active = false;
    velocity_x = velocity_y = 0;
    // pointer_up compares this time with the lift: caught at 10.0 s and lifted at 10.2 s, the
    // touch stops the fling and gives no tap.
    fling_caught_time = now();
  }
  // A third finger is never stored, so its later moves and lift find no point and do nothing.
  if (points.size() >= 2) return;
  if (points.empty()) {
    reset();
    points.push_back(TouchPoint{id, x, y, x, y});
    fingers = 1;
    pan_state = hold_state = tap_state = two_finger_tap_state = 0;
    if (set_hold_timer) set_hold_timer(true);
    return;
  }
  if (has_pointer(id)) return;
  points.push_back(TouchPoint{id, x, y, x, y});
  // Stays 2 after one finger lifts, so the last lift is judged as a two-finger tap and not as a
  // single tap.
  fingers = 2;
  rule_out(hold_state);
  rule_out(tap_state);
}

void TouchGestures::pan_step() {
  double cx = 0, cy = 0;
  centroid(cx, cy);
  if (std::int32_t(points.size()) != pan_points) {
    // A finger added or lifted does not make the view jump.
    ref_x = cx;
    ref_y = cy;
    pan_points = std::int32_t(points.size());
  }
  const double dx = cx - ref_x, dy = cy - ref_y;
  ref_x = cx;
  ref_y = cy;
  // A resting finger leaves last_sample_time alone, which lets pointer_up see that the last motion
  // is stale.
  if (dx == 0 && dy == 0) return;
  if (pan) pan(pan_x0, pan_y0, dx, dy);
  const double t = now();
  // The floor keeps two samples close together from dividing by almost zero. A first step of 5
  // DIPs at once counts as 5 * 240 = 1200 DIPs/s, of which 0.6, or 720, enters the velocity.
  const double dt = std::max(t - last_sample_time, kMinSampleInterval);
  last_sample_time = t;
  velocity_x = 0.6 * dx / dt + 0.4 * velocity_x;
  velocity_y = 0.6 * dy / dt + 0.4 * velocity_y;
}

void TouchGestures::pointer_move(std::int32_t id, double x, double y) {
  TouchPoint* p = find(id);
  if (!p) return;
  p->x = x;
  p->y = y;
  const bool first = &points.front() == p;
  if (std::hypot(x - p->start_x, y - p->start_y) > kSlop) {
    rule_out(hold_state);
    rule_out(tap_state);
    rule_out(two_finger_tap_state);
  }
  if (pan_state == 0) {
    double mx = 0, my = 0;
    for (const TouchPoint& q : points) {
      mx += q.x - q.start_x;
      my += q.y - q.start_y;
    }
    mx /= double(points.size());
    my /= double(points.size());
    if (std::hypot(mx, my) > kPanStart) {
      // A pan starts with one finger only; a second finger that lands later joins the running pan.
      if (press_dragging || points.size() >= 2) {
        pan_state = 2;
      } else {
        pan_state = 1;
        rule_out(hold_state);
        rule_out(tap_state);
        rule_out(two_finger_tap_state);
        fling_caught_time = -1;
        // The reference is where the finger went down, so the first step also delivers the
        // distance spent on recognition: down at 100 and now at 105 gives dx = 5.
        ref_x = pan_x0 = points.front().start_x;
        ref_y = pan_y0 = points.front().start_y;
        pan_points = 1;
        velocity_x = velocity_y = 0;
        last_sample_time = now();
        pan_step();
      }
    }
  } else if (pan_state == 1) {
    pan_step();
  }
  if (first && press_dragging) {
    if (last_tap_pending && std::hypot(x - last_tap_x, y - last_tap_y) > kTapSlop) last_tap_pending = false;
    if (press_drag_move) press_drag_move(x, y);
  }
}

void TouchGestures::pointer_up(std::int32_t id, double x, double y, bool canceled) {
  TouchPoint* p = find(id);
  if (!p) return;
  if (canceled) {
    if (press_dragging) {
      press_dragging = false;
      if (press_cancel) press_cancel();
    }
    reset();
    return;
  }
  p->x = x;
  p->y = y;
  // Taken while both fingers are still stored, because the secondary tap is reported only at the
  // last lift.
  if (points.size() == 2) centroid(two_finger_x, two_finger_y);
  const bool first = &points.front() == p;
  const bool dragged = press_dragging;
  points.erase(points.begin() + (p - points.data()));
  if (first) {
    if (press_dragging) {
      press_dragging = false;
      if (release) release(x, y);
    }
    rule_out(hold_state);
  }
  if (!points.empty()) return;
  const double t = now();
  if (pan_state == 1) {
    if (t - last_sample_time > kStaleSample) velocity_x = velocity_y = 0;
    const double speed = std::hypot(velocity_x, velocity_y);
    // Both parts shrink by one factor, which keeps the direction: (9600, 7200) has speed 12000 and
    // becomes (6400, 4800).
    if (speed > kTopSpeed) {
      velocity_x *= kTopSpeed / speed;
      velocity_y *= kTopSpeed / speed;
    }
    if (std::hypot(velocity_x, velocity_y) >= kStopSpeed && set_momentum_timer) {
      last_tick_time = t;
      momentum_active = true;
      set_momentum_timer(true);
    }
  } else if (tap_state == 0 && fingers == 1) {
    if (fling_caught_time >= 0 && t - fling_caught_time < kFlingCatchWindow) {
      // The touch only stopped the fling.
      fling_caught_time = -1;
      reset();
      return;
    }
    fling_caught_time = -1;
    const double interval = double_tap_interval ? double_tap_interval() : kDefaultDoubleTap;
    // Each tap is measured against the one before it, not the first of the run, so a third tap
    // needs only to follow the second closely.
    const bool continues = last_tap_pending && t - last_tap_time <= interval &&
                           std::hypot(x - last_tap_x, y - last_tap_y) <= kTapSlop;
    const std::int32_t count = continues ? tap_count + 1 : 1;
    last_tap_time = t;
    last_tap_x = x;
    last_tap_y = y;
    last_tap_pending = true;
    tap_count = count;
    if (tap) tap(x, y, count);
    if (release) release(x, y);
  } else if (two_finger_tap_state == 0 && fingers == 2 && !dragged) {
    fling_caught_time = -1;
    last_tap_pending = false;
    if (secondary_tap) secondary_tap(two_finger_x, two_finger_y);
  }
  reset();
}

void TouchGestures::on_hold_timer() {
  if (hold_state != 0 || points.size() != 1) return;
  hold_state = 1;
  rule_out(pan_state);
  rule_out(tap_state);
  rule_out(two_finger_tap_state);
  fling_caught_time = -1;
  press_dragging = true;
  last_tap_pending = false;
  if (tap) tap(points.front().x, points.front().y, 1);
}

void TouchGestures::on_momentum_tick() {
  if (!momentum_active) {
    if (set_momentum_timer) set_momentum_timer(false);
    return;
  }
  const double t = now();
  const double dt = t - last_tick_time;
  last_tick_time = t;
  // Decay follows the elapsed time, so a late tick slows the fling correctly. After 16 ms, 1000
  // DIPs/s falls to about 968 and the view moves about 15.5 DIPs.
  const double decay = std::pow(kDecayPerMs, dt * 1000);
  velocity_x *= decay;
  velocity_y *= decay;
  if (std::hypot(velocity_x, velocity_y) < kStopSpeed) {
    stop_momentum();
    return;
  }
  if (pan) pan(pan_x0, pan_y0, dt * velocity_x, dt * velocity_y);
}

}  // namespace veloui
