/*
 * Checks how pen events become clicks, tool switches, tilt angles and stroke widths. A PenState
 * carries the history between calls: pen_down updates it and reports what the press means,
 * pen_move refreshes pressure and barrel state while the pen is down, and pen_up returns the tool
 * to go back to. The calls must therefore follow the order of a real stroke.
 */
#include "foundation/pen_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

veloui::PenEvent at(double time, double x = 10, double y = 10, int buttons = 0, double pressure = 0.5) {
  veloui::PenEvent e;
  e.time = time;
  e.x = x;
  e.y = y;
  e.buttons = buttons;
  e.pressure = pressure;
  return e;
}

constexpr double kDoubleClickTime = 0.5;
constexpr double kDoubleClickSize = 4;

// Time and distance are measured from the previous press, not the first. The third quick press
// still reports 2, so the count is capped while press_count goes on to 3.
TEST(PenTracker, ClickCounting) {
  veloui::PenState s;
  // The very first press is never a double click, even at time 0.
  EXPECT_EQ(veloui::pen_down(s, at(0), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 1);
  veloui::pen_up(s);
  EXPECT_EQ(veloui::pen_down(s, at(0.2, 12, 7), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 2);
  veloui::pen_up(s);
  EXPECT_EQ(veloui::pen_down(s, at(0.4), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 2);
  EXPECT_EQ(s.press_count, 3);
  veloui::pen_up(s);
  // Too late, then too far.
  EXPECT_EQ(veloui::pen_down(s, at(1.0), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 1);
  veloui::pen_up(s);
  EXPECT_EQ(veloui::pen_down(s, at(1.1, 20), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 1);
  EXPECT_EQ(s.clicks, 1);
  veloui::pen_up(s);
  // Exactly at the limits still counts.
  EXPECT_EQ(veloui::pen_down(s, at(1.6, 24, 14), "select", kDoubleClickTime, kDoubleClickSize, false).clicks, 2);
}

// The tool name passed to pen_down is remembered only when the press forces a switch, and pen_up
// hands it back.
TEST(PenTracker, EraserEndSwitchesAndRestores) {
  veloui::PenState s;
  auto r = veloui::pen_down(s, at(0, 0, 0, 2), "ink", kDoubleClickTime, kDoubleClickSize, false);
  EXPECT_TRUE(r.switch_to_eraser);
  EXPECT_TRUE(s.down);
  EXPECT_EQ(veloui::pen_up(s), "ink");
  EXPECT_FALSE(s.down);
  // Already the eraser: nothing to switch or restore.
  r = veloui::pen_down(s, at(5, 0, 0, 4), "eraser", kDoubleClickTime, kDoubleClickSize, false);
  EXPECT_FALSE(r.switch_to_eraser);
  EXPECT_EQ(veloui::pen_up(s), "");
  // A plain press clears a stale restore.
  r = veloui::pen_down(s, at(10), "ink", kDoubleClickTime, kDoubleClickSize, false);
  EXPECT_FALSE(r.switch_to_eraser);
  EXPECT_EQ(veloui::pen_up(s), "");
}

TEST(PenTracker, BarrelButton) {
  veloui::PenState s;
  auto r = veloui::pen_down(s, at(0, 0, 0, 1), "ink", kDoubleClickTime, kDoubleClickSize, false);
  EXPECT_TRUE(r.barrel_pressed);
  EXPECT_FALSE(r.switch_to_eraser);
  // The move carries no button, so the barrel state is cleared in mid-stroke.
  veloui::pen_move(s, at(0.1, 1, 1, 0, 0.8));
  EXPECT_FALSE(s.barrel_pressed);
  EXPECT_EQ(s.pressure, 0.8);
  EXPECT_EQ(veloui::pen_up(s), "");
  // With the last argument true the barrel button acts as an eraser, and neither the press nor
  // later moves report it as a barrel press.
  r = veloui::pen_down(s, at(10, 0, 0, 1), "ink", kDoubleClickTime, kDoubleClickSize, true);
  EXPECT_FALSE(r.barrel_pressed);
  EXPECT_TRUE(r.switch_to_eraser);
  veloui::pen_move(s, at(10.1, 0, 0, 1));
  EXPECT_FALSE(s.barrel_pressed);
  EXPECT_EQ(veloui::pen_up(s), "ink");
  EXPECT_FALSE(s.barrel_erases);
  EXPECT_EQ(s.pressure, 1.0);
}

TEST(PenTracker, MoveWhileIdleChangesNothing) {
  veloui::PenState s;
  veloui::pen_move(s, at(0, 5, 5, 1, 0.2));
  EXPECT_EQ(s.pressure, 1.0);
  EXPECT_FALSE(s.barrel_pressed);
  EXPECT_FALSE(s.down);
}

TEST(PenTilt, Angles) {
  double alt = -1, az = -1;
  EXPECT_EQ(veloui::tilt_to_angles(0, 0, &alt, &az), 0.0);
  EXPECT_DOUBLE_EQ(alt, std::numbers::pi / 2);
  EXPECT_EQ(az, 0.0);
  veloui::tilt_to_angles(45, 0, &alt, &az);
  EXPECT_NEAR(alt, std::numbers::pi / 4, 1e-12);
  EXPECT_NEAR(az, 0.0, 1e-12);
  // An angle of -90 degrees comes back as 270, so azimuths are not negative. Either output pointer
  // may be null.
  EXPECT_NEAR(veloui::tilt_to_angles(0, -45, nullptr, nullptr), 3 * std::numbers::pi / 2, 1e-12);
  veloui::tilt_to_angles(-30, 0, nullptr, &az);
  EXPECT_NEAR(az, std::numbers::pi, 1e-12);
}

// The factor is 0.1 + 0.9 * p with p clamped to 0..1, so 0.5 gives 0.55.
TEST(PenPressure, WidthFactors) {
  EXPECT_DOUBLE_EQ(veloui::pressure_width_factor(0), 0.1);
  EXPECT_DOUBLE_EQ(veloui::pressure_width_factor(0.5), 0.55);
  EXPECT_EQ(veloui::pressure_width_factor(1), 1.0);
  EXPECT_EQ(veloui::pressure_width_factor(3), 1.0);
  EXPECT_DOUBLE_EQ(veloui::pressure_width_factor(-2), 0.1);
  EXPECT_EQ(veloui::mean_pressure_width_factor({}), 1.0);
  EXPECT_EQ(veloui::mean_pressure_width_factor({1, 2}), 1.0);
  EXPECT_DOUBLE_EQ(veloui::mean_pressure_width_factor({0, 1}), 0.55);
  // Clamping comes before averaging: -1 and 3 become 0 and 1, mean 0.5. Averaging first would give
  // 1.
  EXPECT_DOUBLE_EQ(veloui::mean_pressure_width_factor({-1, 3}), 0.55);  // clamped to [0, 1]
  EXPECT_DOUBLE_EQ(veloui::mean_pressure_width_factor({0.5}), 0.55);
}

}  // namespace
