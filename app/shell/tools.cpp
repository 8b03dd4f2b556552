// The tool table, the current tool of each window and the pen's temporary eraser.
#include "app/shell/tools.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "app/shell/window_state.h"
#include "foundation/translations.h"

const ShellTool kShellTools[kShellToolCount] = {
    {"tool_selection", "select", "", false},
    {"tool_direct_select", "directselect", "", false},
    {"tool_text", "text", "Text", true},
    {"tool_zoom", "zoom", "Zoom", true},
    {"tool_hand", "xhand", "Hand", true},
    {"tool_pdf_pencil", "pdfpencil", "Pencil", true},
    {"tool_pdf_square", "pdfsquare", "Square", true},
    {"tool_pdf_circle", "pdfcircle", "Circle", true},
    {"tool_pdf_line", "pdfline", "Line", true},
    {"tool_link", "pdflink", "Link", true},
    {"tool_note", "pdfnote", "Note", true},
    {"tool_pdf_textbox", "pdftextbox", "Text Box", true},
    {"tool_pdf_highlight", "pdfhighlight", "Highlight Text", true},
    {"tool_pdf_strikeout", "pdfstrikeout", "Strike Out Text", true},
    {"tool_pdf_underline", "pdfunderline", "Underline Text", true},
    {"tool_pdf_eraser", "pdferaser", "Eraser", true},
    {"tool_pdf_pen", "pdfpen", "Pen", true},
    {"tool_pdf_object", "pdfobject", "Object", true},
    {"tool_pdf_annot_select", "pdfannotselect", "Annotation Select", true},
    {"tool_pdf_fill_select", "pdffillselect", "Field Select", true},
    {"tool_pdf_read_select", "pdfreadselect", "Reading Select", true},
};

namespace {

const ShellTool* tool_row(const std::string& id) {
  for (const ShellTool& t : kShellTools)
    if (id == t.id) return &t;
  return nullptr;
}

}  // namespace

std::string tool_name_for_id(const std::string& id) {
  const ShellTool* t = tool_row(id);
  return t ? t->controller_name : id;
}

std::string tool_id_for_name(const std::string& name) {
  for (const ShellTool& t : kShellTools)
    if (name == t.controller_name) return t.id;
  return name;
}

std::string current_tool_id() {
  WindowState* s = current_window_state();
  if (s->current_tool.empty()) s->current_tool = read_registry_utf8("velo_current_tool", "tool_hand");
  return s->current_tool;
}

std::string current_tool_name() { return tool_name_for_id(current_tool_id()); }

void set_current_tool(const std::string& id) {
  const std::string old_name = current_tool_name();
  WindowState* s = current_window_state();
  s->current_tool = id;
  write_registry_utf8("velo_current_tool", id);
  if (shell_upper_hooks().palettes_invalidate_all) shell_upper_hooks().palettes_invalidate_all();
  const std::string new_name = tool_name_for_id(id);
  if (!s->controller || new_name == old_name) return;
  s->controller->tool_changed(old_name, new_name);
  update_animation_timer();
  redraw();
  refresh_menu_state(false);
  if (velowinui::shell_is_up()) velowinui::refresh_chrome();
}

bool is_available_tool(const std::string& id) {
  const ShellTool* t = tool_row(id);
  return t && t->offered;
}

std::string current_tool_label() {
  const std::string id = current_tool_id();
  if (id == "tool_hand") return veloui::tr("Hand");
  if (id == "tool_zoom") return veloui::tr("Zoom");
  const std::string name = tool_name_for_id(id);
  for (const ShellTool& t : kShellTools)
    if (name == t.controller_name) return t.label;
  return {};
}

bool select_tool_by_name(const std::string& name) {
  const std::string id = tool_id_for_name(name);
  if (!is_available_tool(id)) return false;
  set_current_tool(id);
  redraw();
  refresh_menu_state(false);
  return true;
}

// -- The pen

PenTracker::Press PenTracker::begin_press(const PenSample& s, const std::string& current_name,
                                          double double_click_seconds, double double_click_width,
                                          bool barrel_is_eraser) {
  Press out;
  const bool repeated = last_time_ >= 0 && clicks > 0 && s.time - last_time_ <= double_click_seconds &&
                        std::fabs(s.x - last_x_) <= double_click_width && std::fabs(s.y - last_y_) <= double_click_width;
  clicks = repeated ? 2 : 1;
  out.clicks = clicks;
  last_time_ = s.time;
  last_x_ = s.x;
  last_y_ = s.y;
  pressed = true;
  pressure = s.pressure;
  tilt_x = s.tilt_x;
  tilt_y = s.tilt_y;
  const bool eraser_button = (s.buttons & 6) != 0 || (barrel_is_eraser && (s.buttons & 1) != 0);
  if (eraser_button && current_name != "pdferaser") {
    return_to_ = current_name;
    out.switch_to_eraser = true;
  }
  return out;
}

void PenTracker::update(const PenSample& s, bool barrel_is_eraser) {
  if (!pressed) return;
  pressure = s.pressure;
  tilt_x = s.tilt_x;
  tilt_y = s.tilt_y;
  barrel_down = (s.buttons & 1) != 0 && !barrel_is_eraser;
}

std::string PenTracker::end_press() {
  std::string back = std::move(return_to_);
  return_to_.clear();
  pressed = false;
  barrel_down = false;
  pressure = 1.0;
  clicks = 1;
  return back;
}

PenTracker& pen_tracker() {
  static PenTracker tracker;
  return tracker;
}

void pen_altitude_azimuth(double tilt_x_degrees, double tilt_y_degrees, double* altitude, double* azimuth) {
  if (tilt_x_degrees == 0 && tilt_y_degrees == 0) {
    *altitude = M_PI / 2;
    *azimuth = 0;
    return;
  }
  const double tx = std::tan(tilt_x_degrees * M_PI / 180), ty = std::tan(tilt_y_degrees * M_PI / 180);
  *altitude = std::atan2(1.0, std::hypot(tx, ty));
  double a = std::atan2(ty, tx);
  if (a < 0) a += 2 * M_PI;
  *azimuth = a;
}

void handle_pen_event(int phase, double x, double y, double pressure, double tilt_x, double tilt_y,
                      std::int32_t buttons) {
  PenSample sample{x, y, pressure, tilt_x, tilt_y, buttons,
                   std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()};
  WindowState* s = current_window_state();
  // The canvas's pen cursor shows the pressure and tilt (kind 0 after a release, 2 a pen).
  if (phase == 2)
    s->page_canvas.set_pointer_details(1.0, 0, 0, 0);
  else
    s->page_canvas.set_pointer_details(pressure, tilt_x, tilt_y, 2);
  const bool barrel_is_eraser = !get_env("VELO_PEN_BARREL_ERASER").empty();
  PenTracker& tracker = pen_tracker();
  if (phase == 1) {
    tracker.update(sample, barrel_is_eraser);
  } else if (phase == 2) {
    const std::string back = tracker.end_press();
    if (!back.empty()) set_current_tool(tool_id_for_name(back));
  } else if (phase == 0) {
    const PenTracker::Press press =
        tracker.begin_press(sample, current_tool_name(), velowinui::double_click_time_ms() / 1000.0,
                            double(velowinui::double_click_distance()), barrel_is_eraser);
    if (press.switch_to_eraser) set_current_tool("tool_pdf_eraser");
  }
}
