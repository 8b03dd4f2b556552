// The current tool of each window: the table between the shell's tool ids ("tool_hand") and the
// canvas controller's tool names ("xhand"), the choice and its persistence (velo_current_tool),
// the status-bar label, and the pen's temporary eraser.
#pragma once

#include <cstdint>
#include <string>

struct ShellTool {
  const char* id;
  const char* controller_name;
  const char* label;  // empty: no label
  bool offered;
};
inline constexpr int kShellToolCount = 21;
extern const ShellTool kShellTools[kShellToolCount];

// An id or name not in the table maps to itself.
std::string tool_name_for_id(const std::string& id);
std::string tool_id_for_name(const std::string& name);
// The current window's tool id, read from velo_current_tool ("tool_hand" when missing) the
// first time.
std::string current_tool_id();
std::string current_tool_name();
void set_current_tool(const std::string& id);
bool is_available_tool(const std::string& id);
std::string current_tool_label();
// Selects a tool by controller name when it is offered; false otherwise.
bool select_tool_by_name(const std::string& name);

// The pen's press history and temporary eraser.
struct PenSample {
  double x = 0, y = 0, pressure = 1, tilt_x = 0, tilt_y = 0;
  std::int32_t buttons = 0;
  double time = 0;  // seconds
};

class PenTracker {
 public:
  struct Press {
    bool switch_to_eraser = false;
    int clicks = 1;
  };
  Press begin_press(const PenSample& s, const std::string& current_name, double double_click_seconds,
                    double double_click_width, bool barrel_is_eraser);
  void update(const PenSample& s, bool barrel_is_eraser);
  // The controller name to return to (empty when no eraser was asked for); resets the tracker.
  std::string end_press();

  bool pressed = false;
  bool barrel_down = false;
  double pressure = 1.0, tilt_x = 0, tilt_y = 0;
  int clicks = 1;

 private:
  double last_time_ = -1, last_x_ = 0, last_y_ = 0;
  std::string return_to_;
};

PenTracker& pen_tracker();
void pen_altitude_azimuth(double tilt_x_degrees, double tilt_y_degrees, double* altitude, double* azimuth);
// Pen input of the canvas (phase 0 press, 1 move, 2 release; tilts in degrees).
void handle_pen_event(int phase, double x, double y, double pressure, double tilt_x, double tilt_y,
                      std::int32_t buttons);
