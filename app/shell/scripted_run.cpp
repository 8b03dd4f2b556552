// The scripted run, once the first window is laid out: open a document, go to a page and zoom,
// arm the quit timer, report the canvas rectangle on the screen and write a canvas shot.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/shell/shell.h"
#include "foundation/log.h"
#include "foundation/small_text.h"

namespace {

// A leading integer as the C runtime reads it (blanks, a sign, digits); 0 without digits.
long long leading_int(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  long long v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  return v;
}

bool leading_number(const std::string& text, std::size_t* pos, double* out) {
  std::size_t i = *pos;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), *out);
  if (r.ec != std::errc() || !std::isfinite(*out)) return false;
  *pos = std::size_t(r.ptr - text.data());
  return true;
}

// "%lf,%lf"
bool read_point(const std::string& text, double* x, double* y) {
  std::size_t at = 0;
  if (!leading_number(text, &at, x)) return false;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] != ',') return false;
  ++at;
  return leading_number(text, &at, y);
}

void render_now() {
  if (velowinui::shell_is_up()) velowinui::render_now();
}

// The current page's placed origin in the layout, when it has a rectangle.
bool page_origin(double* x, double* y) {
  WindowState* s = current_window_state();
  if (!s->host) return false;
  const std::vector<veloui::DocumentHost::PageRect> rects = s->host->page_rects();
  const int page = s->page_canvas.current_page;
  if (page < 0 || std::size_t(page) >= rects.size()) return false;
  const veloui::DocumentHost::PageRect& r = rects[std::size_t(page)];
  if (!(r.width > 0) || !(r.height > 0)) return false;
  *x = r.x;
  *y = r.y;
  return true;
}

void write_canvas_rect(const std::string& path) {
  WindowState* s = current_window_state();
  double scale = velowinui::canvas_scale();
  if (!(scale > 0)) scale = 1.0;
  double ox = 0, oy = 0, cw = 0, ch = 0;
  velowinui::canvas_origin_in_window(&ox, &oy);
  velowinui::canvas_size(&cw, &ch);
  int sx = 0, sy = 0;
  velowinui::client_origin_on_screen(&sx, &sy);
  double px = -1, py = -1, pdx = 0, pdy = 0;
  const std::string point = get_env("VELO_POINT_PT");
  double ox_page = 0, oy_page = 0;
  if (!point.empty() && read_point(point, &pdx, &pdy) && page_origin(&ox_page, &oy_page)) {
    const veloui::ViewPoint v = s->page_canvas.doc_to_view(ox_page + pdx, oy_page + pdy);
    px = v.x;
    py = v.y;
  }
  const std::string text = "{\"x\":" + std::to_string(std::lround(ox * scale) + sx) +
                           ",\"y\":" + std::to_string(std::lround(oy * scale) + sy) +
                           ",\"w\":" + std::to_string(std::lround(cw * scale)) +
                           ",\"h\":" + std::to_string(std::lround(ch * scale)) + ",\"scale\":" + velo::fixed_text(scale, 4) +
                           ",\"px\":" + velo::fixed_text(px, 2) + ",\"py\":" + velo::fixed_text(py, 2) + "}";
  write_output_file(path, text);
}

}  // namespace

void run_scripted_actions() {
  static bool ran = false;
  if (ran) return;
  ran = true;
  WindowState* s = current_window_state();

  if (const std::string open = get_env("VELO_OPEN_DOC"); !open.empty()) do_open_path(open);
  s = current_window_state();

  const std::string goto_page = get_env("VELO_GOTO_PAGE"), zoom = get_env("VELO_ZOOM"), centre = get_env("VELO_CENTER_PT");
  if ((!goto_page.empty() || !zoom.empty() || !centre.empty()) && s->host && s->host->has_document()) {
    render_now();
    veloui::PageCanvas& canvas = s->page_canvas;
    int page = canvas.current_page;
    if (const long long n = leading_int(goto_page); n >= 1) {
      page = int(std::min<long long>(n - 1, 1 << 30));
      canvas.go_to_page(page);
    }
    std::size_t at = 0;
    double percent = 0;
    if (!zoom.empty() && leading_number(zoom, &at, &percent) && percent > 0) canvas.set_zoom(percent);
    double cx = 0, cy = 0;
    if (!centre.empty() && read_point(centre, &cx, &cy)) canvas.center_on_point(page, cx, cy);
    render_now();
    refresh_menu_state(false);
  }

  if (const long long ms = leading_int(get_env("VELO_QUIT_AFTER_MS")); ms != 0 && velowinui::shell_is_up())
    velowinui::timer_set(2583, unsigned(std::clamp<long long>(ms, 1, 0x7FFFFFFF)), false);

  if (const std::string rect = get_env("VELO_CANVAS_RECT"); !rect.empty()) write_canvas_rect(rect);

  const std::string shot = get_env("VELO_CANVAS_SHOT");
  if (!shot.empty() && get_env("VELO_CANVAS_SHOT_ON_QUIT").empty() && !velowinui::write_canvas_shot(shot))
    velo::log_line("gate: VELO_CANVAS_SHOT non scritto (" + shot + ")");
}
