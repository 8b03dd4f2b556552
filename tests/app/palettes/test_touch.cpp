// The touch-gesture recogniser on a fake clock: taps and their counts, the hold that becomes a
// press and drag, pans and flings with their decay, two-finger taps, and contacts it ignores.
#include <gtest/gtest.h>

#include <cmath>

#include "app/palettes/touch.h"

namespace {

struct Recorder {
  double now = 100;
  bool hold_timer = false, momentum_timer = false;
  std::vector<std::string> events;
  veloui::TouchGestures g;

  static std::string n(double v) { return std::to_string(int(std::lround(v))); }
  Recorder() {
    g.clock = [this] { return now; };
    g.pan = [this](double x0, double y0, double dx, double dy) {
      events.push_back("pan " + n(x0) + "," + n(y0) + " " + n(dx) + "," + n(dy));
    };
    g.tap = [this](double x, double y, int count) { events.push_back("tap " + n(x) + "," + n(y) + " " + std::to_string(count)); };
    g.press_drag_move = [this](double x, double y) { events.push_back("drag " + n(x) + "," + n(y)); };
    g.release = [this](double x, double y) { events.push_back("release " + n(x) + "," + n(y)); };
    g.press_cancel = [this] { events.push_back("cancel"); };
    g.secondary_tap = [this](double x, double y) { events.push_back("secondary " + n(x) + "," + n(y)); };
    g.set_hold_timer = [this](bool on) { hold_timer = on; };
    g.set_momentum_timer = [this](bool on) { momentum_timer = on; };
  }
  void tap_at(double x, double y) {
    g.pointer_down(1, x, y, true);
    now += 0.05;
    g.pointer_up(1, x, y, false);
  }
};

TEST(TouchGestures, TapsCountWhileQuickAndClose) {
  Recorder r;
  r.tap_at(50, 50);
  EXPECT_FALSE(r.hold_timer);
  r.now += 0.3;
  r.tap_at(55, 52);
  r.now += 0.3;
  r.tap_at(50, 50);
  r.now += 0.3;
  r.tap_at(63, 50);  // 13 away from the last tap
  r.now += 0.6;      // longer than the double-tap interval
  r.tap_at(63, 50);
  EXPECT_EQ(r.events, (std::vector<std::string>{"tap 50,50 1", "release 50,50", "tap 55,52 2", "release 55,52",
                                                "tap 50,50 3", "release 50,50", "tap 63,50 1", "release 63,50",
                                                "tap 63,50 1", "release 63,50"}));
}

TEST(TouchGestures, HoldBecomesAPressAndDrag) {
  Recorder r;
  r.g.pointer_down(1, 20, 30, true);
  EXPECT_TRUE(r.hold_timer);
  r.now += 0.325;
  r.hold_timer = false;  // the host stops its one-shot timer before telling
  r.g.on_hold_timer();
  r.g.pointer_move(1, 40, 30);
  r.g.pointer_move(1, 60, 35);
  r.g.pointer_up(1, 60, 35, false);
  EXPECT_EQ(r.events, (std::vector<std::string>{"tap 20,30 1", "drag 40,30", "drag 60,35", "release 60,35"}));
  // A cancelled lift during the drag: a cancel and no release.
  Recorder c;
  c.g.pointer_down(1, 20, 30, true);
  c.g.on_hold_timer();
  c.g.pointer_move(1, 30, 30);
  c.g.pointer_up(1, 30, 30, true);
  EXPECT_EQ(c.events, (std::vector<std::string>{"tap 20,30 1", "drag 30,30", "cancel"}));
  // A hold that comes after the finger moved away does nothing.
  Recorder m;
  m.g.pointer_down(1, 0, 0, true);
  m.g.pointer_move(1, 11, 0);
  m.g.on_hold_timer();
  EXPECT_EQ(m.g.hold_state, 2);
}

TEST(TouchGestures, PansAndFlings) {
  Recorder r;
  r.g.pointer_down(1, 100, 100, true);
  r.now += 0.01;
  r.g.pointer_move(1, 100, 103);  // within the pan start
  EXPECT_TRUE(r.events.empty());
  r.now += 0.01;
  r.g.pointer_move(1, 100, 105);  // the first pan is the whole movement from the start
  r.now += 0.01;
  r.g.pointer_move(1, 100, 115);
  EXPECT_EQ(r.events, (std::vector<std::string>{"pan 100,100 0,5", "pan 100,100 0,10"}));
  // A flick: lifted at once, so the fling starts.
  r.g.pointer_up(1, 100, 115, false);
  EXPECT_TRUE(r.momentum_timer);
  EXPECT_TRUE(r.g.momentum_active);
  EXPECT_EQ(r.events.size(), 2u);  // no tap

  // A fling that starts at 1000 DIPs/s stops when 0.998^ms x 1000 falls below 20 (1955 ms).
  Recorder f;
  f.g.momentum_active = true;
  f.g.velocity_y = 1000;
  f.g.last_tick_time = f.now;
  f.momentum_timer = true;
  int ticks = 0;
  double stopped_at = -1;
  for (int ms = 16; ms < 4000 && f.g.momentum_active; ms += 16) {
    f.now = 100 + ms / 1000.0;
    f.g.on_momentum_tick();
    ++ticks;
    if (!f.g.momentum_active) stopped_at = ms;
  }
  EXPECT_FALSE(f.momentum_timer);
  EXPECT_GE(stopped_at, 1955);
  EXPECT_LT(stopped_at, 1955 + 16);
  EXPECT_EQ(std::size_t(ticks - 1), f.events.size());

  // A flick whose last move is 0.15 s before the lift does not fling.
  Recorder s;
  s.g.pointer_down(1, 0, 0, true);
  s.now += 0.01;
  s.g.pointer_move(1, 0, 30);
  s.now += 0.15;
  s.g.pointer_up(1, 0, 30, false);
  EXPECT_FALSE(s.momentum_timer);

  // A tap on a running fling only catches it.
  r.events.clear();
  r.now += 0.1;
  r.tap_at(10, 10);
  EXPECT_FALSE(r.g.momentum_active);
  EXPECT_FALSE(r.momentum_timer);
  EXPECT_TRUE(r.events.empty());
  r.now += 1.5;
  r.tap_at(10, 10);
  EXPECT_EQ(r.events, (std::vector<std::string>{"tap 10,10 1", "release 10,10"}));
}

TEST(TouchGestures, TwoFingersTapAsASecondaryClickAndAThirdIsIgnored) {
  Recorder r;
  r.g.pointer_down(1, 100, 100, true);
  r.g.pointer_down(2, 120, 140, false);
  r.g.pointer_down(3, 200, 200, false);  // ignored
  r.g.pointer_up(3, 200, 200, false);    // never held: ignored
  r.g.pointer_up(2, 120, 140, false);
  r.g.pointer_up(1, 100, 100, false);
  EXPECT_EQ(r.events, (std::vector<std::string>{"secondary 110,120"}));
  // Two fingers that move do not tap, nor do they start a pan.
  Recorder m;
  m.g.pointer_down(1, 0, 0, true);
  m.g.pointer_down(2, 50, 0, false);
  m.g.pointer_move(1, 0, 20);
  m.g.pointer_move(2, 50, 20);
  m.g.pointer_up(1, 0, 20, false);
  m.g.pointer_up(2, 50, 20, false);
  EXPECT_TRUE(m.events.empty());
  // A pan one finger began goes on through a second one, by the centroid, without a jump.
  Recorder p;
  p.g.pointer_down(1, 0, 0, true);
  p.g.pointer_move(1, 0, 10);
  p.g.pointer_down(2, 100, 10, false);
  p.g.pointer_move(2, 100, 20);  // the centroid's new reference
  p.g.pointer_move(2, 100, 30);
  EXPECT_EQ(p.events, (std::vector<std::string>{"pan 0,0 0,10", "pan 0,0 0,5"}));
}

TEST(TouchGestures, ANewPrimaryContactAbandonsAStaleGesture) {
  Recorder r;
  r.g.pointer_down(1, 0, 0, true);
  r.g.on_hold_timer();
  r.g.pointer_down(7, 50, 50, true);
  EXPECT_EQ(r.events, (std::vector<std::string>{"tap 0,0 1", "cancel"}));
  EXPECT_TRUE(r.g.has_pointer(7));
  EXPECT_FALSE(r.g.has_pointer(1));
  r.g.cancel();
  EXPECT_TRUE(r.g.points.empty());
  EXPECT_FALSE(r.hold_timer);
}

}  // namespace
