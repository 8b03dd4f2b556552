// The scripted run: once the first window is laid out, the automation variables are carried out
// in their fixed order with the code a user's gesture or command would run, and the measurement
// variables write their one-line JSON files through the dump writer.
//
// The parsers read numbers without the locale (the C runtime's forms: leading blanks, an
// optional sign, the number; the rest of the text is ignored as the C scanners ignore it).
#pragma once

#include <string>
#include <vector>

void run_scripted_actions();

#include "app/frame/placement.h"

// A canvas view point (DIPs) as a screen point (physical pixels) of the current window.
void view_to_screen(double x, double y, int* screen_x, int* screen_y);
// A box on a page (top-down page units from the page's top-left corner) as the screen rectangle
// it is shown in (physical pixels) in the current window; false without the page.
bool page_box_on_screen(int page, double x, double y, double w, double h, velowinui::PixelRect* out);

// -- Parsers (the C runtime's forms, locale-free)

// Leading blanks, an optional sign and digits; 0 without digits (clamped to the int range).
int script_int(const std::string& text);
// "%lf"; false when no number starts the text.
bool script_number(const std::string& text, double* out);
// "%lf,%lf".
bool script_point(const std::string& text, double* x, double* y);
// VELO_RUN_VERBS: split at ",", spaces and tabs trimmed, empty parts dropped.
std::vector<std::string> split_run_verbs(const std::string& text);
// VELO_DROP_FILES: split at ";", empty parts dropped.
std::vector<std::string> split_drop_files(const std::string& text);
// VELO_CANVAS_DROP: paths separated by ";", optionally "@x,y" after them (0,0 when absent).
std::vector<std::string> parse_canvas_drop(const std::string& text, double* x, double* y);

struct ToolGestureSpec {
  std::string tool;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// "%63[^;];%lf,%lf;%lf,%lf": the number of fields read (0 to 5).
int parse_tool_gesture(const std::string& text, ToolGestureSpec* out);
// "alt", "shift" and "ctrl" anywhere in the text: 4, 1 and 8.
int gesture_modifiers(const std::string& text);
// VELO_PEN_PRESSURE's number clamped to 0..1.
double pen_pressure(const std::string& text);

struct LinkRequestSpec {
  int page = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::string target;
};
// "%d;%lf,%lf,%lf,%lf;%2047[^\n]": the number of fields read (0 to 6).
int parse_link_request(const std::string& text, LinkRequestSpec* out);

// The two measurement texts.
std::string canvas_rect_json(int x, int y, int w, int h, double scale, double px, double py);
std::string drop_point_json(int asked_page, double asked_px, double asked_py, long screen_x, long screen_y, bool ok,
                            int page, double px, double py);
