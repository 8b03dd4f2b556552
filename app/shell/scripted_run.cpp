// The scripted run's twenty steps, in their order.
#include "app/shell/scripted_run.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "app/canvas/page_canvas.h"
#include "app/canvas/page_pictures.h"
#include "app/frame/elements.h"
#include "app/frame/frame.h"
#include "app/shell/closing.h"
#include "app/shell/dispatch.h"
#include "app/shell/dump_writer.h"
#include "app/shell/dumps.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "foundation/log.h"
#include "foundation/small_text.h"
#include "foundation/utf.h"

namespace {

// A cursor over a text, read as the C scanners read it.
struct Scan {
  // Held by reference, so the text must outlive the scan.
  const std::string& text;
  // Moves past what was read. A failed read stores nothing, though number and integer may already
  // have skipped blanks.
  std::size_t at = 0;

  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f'))
      ++at;
  }
  bool number(double* out) {
    blanks();
    std::size_t i = at;
    // from_chars takes a minus sign but no plus, so a leading plus is skipped here: "+1.5" reads
    // as 1.5.
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    // from_chars also reads "inf" and "nan"; these are refused, so callers get finite values only.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    at = std::size_t(r.ptr - text.data());
    *out = v;
    return true;
  }
  bool integer(int* out) {
    blanks();
    std::size_t i = at;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // The cap keeps a long run of digits from overflowing: the next step is at most ten times
      // 2^40 plus 9, which still fits. The clamp below then brings 99999999999 down to INT_MAX.
      v = std::min<long long>(v * 10 + (text[i] - '0'), 1LL << 40);
      ++i;
    }
    // A sign without digits is no number, and the cursor stays in front of it.
    if (i == digits) return false;
    at = i;
    v = negative ? -v : v;
    *out = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
  }
  // No blanks are skipped here, so a point may be written "3, 4" but not "3 ,4".
  bool literal(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  // "%N[^stop]": at least one character.
  bool until(char stop, std::size_t max, std::string* out) {
    // The stop character is left unread for the following literal call. A field longer than max is
    // cut there, so that literal then fails and the parse ends.
    const std::size_t from = at;
    while (at < text.size() && text[at] != stop && at - from < max) ++at;
    if (at == from) return false;
    *out = text.substr(from, at - from);
    return true;
  }
};

// Without a running shell there is no frame to draw, and the steps go on.
void render_now() {
  if (velowinui::shell_is_up()) velowinui::render_now();
}

bool has_document() {
  WindowState* s = current_window_state();
  return s->host && s->host->has_document();
}

// The current page's placed origin in the layout, when it has a rectangle.
bool page_origin(double* x, double* y) {
  WindowState* s = current_window_state();
  if (!s->host) return false;
  const std::vector<veloui::DocumentHost::PageRect> rects = s->host->page_rects();
  const int page = s->page_canvas.current_page;
  if (page < 0 || std::size_t(page) >= rects.size()) return false;
  const veloui::DocumentHost::PageRect& r = rects[std::size_t(page)];
  // Written as a negated comparison so that a NaN size is refused as well.
  if (!(r.width > 0) || !(r.height > 0)) return false;
  *x = r.x;
  *y = r.y;
  return true;
}

// A page point of the current page in view coordinates; false without the page's origin.
bool page_point_to_view(double px, double py, double* vx, double* vy) {
  double ox = 0, oy = 0;
  if (!page_origin(&ox, &oy)) return false;
  // Layout coordinates are the page's origin plus the page point: with the origin at 20,30 the
  // point 5,5 is 25,35 before the view mapping.
  const veloui::ViewPoint v = current_window_state()->page_canvas.doc_to_view(ox + px, oy + py);
  *vx = v.x;
  *vy = v.y;
  return true;
}

// The tool made current by its id when the tool table offers it.
bool select_scripted_tool(const std::string& id, bool select) {
  if (!is_available_tool(id)) return false;
  // With select false the call only asks whether the tool is offered, so a caller can check its
  // other conditions before changing anything.
  if (select) set_current_tool(id);
  return true;
}

void step_gate_window() {
  const int n = script_int(get_env("VELO_GATE_WINDOW"));
  // An unset or unreadable variable reads as 0 and leaves the focus alone.
  if (n > 0 && velowinui::window_hwnd(n) != 0) velowinui::focus_window(n);
}

void step_drop_files() {
  const std::vector<std::string> paths = split_drop_files(get_env("VELO_DROP_FILES"));
  WindowState* s = current_window_state();
  if (paths.empty() || s->hwnd == velowinui::kNoWindow) return;
  // The files go through the window procedure as a drop message, so they are handled there and not
  // opened directly here.
  velowinui::ShellMessage m;
  m.message = velowinui::WM_DROPFILES;
  m.window = s->hwnd;
  m.paths = paths;
  main_wnd_proc_guarded(m);
}

void step_note_tool_at() {
  WindowState* s = current_window_state();
  double px = 0, py = 0, ox = 0, oy = 0;
  if (!s->controller || !script_point(get_env("VELO_NOTE_TOOL_AT"), &px, &py)) return;
  // The tool and the page are both checked before the tool changes, so a click that cannot be made
  // leaves the current tool in place.
  if (!select_scripted_tool("tool_note", false) || !page_origin(&ox, &oy)) return;
  select_scripted_tool("tool_note", true);
  render_now();
  // The point is mapped only after the frame above, so the click uses the view as it stands with
  // the new tool.
  double vx = 0, vy = 0;
  if (!page_point_to_view(px, py, &vx, &vy)) return;
  s = current_window_state();
  s->page_canvas.pointer_down(vx, vy, 1, 0);
  s->page_canvas.pointer_up(vx, vy, 0);
  redraw();
  refresh_menu_state(false);
}

void step_canvas_drop() {
  const std::string value = get_env("VELO_CANVAS_DROP");
  if (value.empty() || !has_document()) return;
  double x = 0, y = 0;
  const std::vector<std::string> paths = parse_canvas_drop(value, &x, &y);
  render_now();
  velo::log_line("gate: VELO_CANVAS_DROP " + std::to_string(paths.size()) + " file a " + velo::fixed_text(x, 1) + "," +
                 velo::fixed_text(y, 1));
  // Checked again because a frame was drawn since the first check.
  if (has_document())
    for (const std::string& path : paths) place_graphic_file(path);
  render_now();
  refresh_menu_state(false);
}

void step_text_box() {
  const std::string text = get_env("VELO_TEXTBOX_TEXT");
  WindowState* s = current_window_state();
  double ox = 0, oy = 0;
  if (text.empty() || !s->controller || !page_origin(&ox, &oy)) return;
  select_scripted_tool("tool_pdf_textbox", true);
  render_now();
  s = current_window_state();
  if (!s->controller) return;
  // The box is placed in layout coordinates, hence the page's origin: with the page at 20,30 it
  // starts at 92,102.
  s->controller->begin_new_text_box(CanvasRect{ox + 72, oy + 72, 200, 60});
  s->controller->replace_text_box_selection(velo::utf8_decode_to_utf16(text));
  // The first text goes straight to the controller, but these keys arrive as character messages,
  // one per UTF-16 unit; a character outside the basic plane takes two.
  for (const char16_t unit : velo::utf8_decode_to_utf16(get_env("VELO_TEXTBOX_KEYS"))) {
    velowinui::ShellMessage m;
    m.message = velowinui::WM_CHAR;
    m.wparam = unit;
    m.window = s->hwnd;
    main_wnd_proc_guarded(m);
  }
  // The menus are refreshed while the box is still open, and once more after it is finished.
  refresh_menu_state(false);
  // The controller is looked up again, since the key messages ran through the window procedure in
  // between.
  if (current_window_state()->controller) current_window_state()->controller->finish_text_box();
  redraw();
  refresh_menu_state(false);
}

void step_link() {
  const std::string value = get_env("VELO_LINK");
  if (value.empty() || !has_document()) return;
  LinkRequestSpec link;
  const int fields = parse_link_request(value, &link);
  // Five fields are the page and the whole rectangle; the sixth, the target, may be missing.
  // "2;10,20,100,15" is enough.
  if (fields < 5 || link.page < 1 || !(link.width > 0) || !(link.height > 0)) {
    velowinui::message_beep(velowinui::MB_ICONINFORMATION);
    return;
  }
  veloui::DocumentHost::LinkSpec spec;
  spec.highlight = "invert";
  spec.width = "thin";
  spec.style = "solid";
  spec.red = spec.green = spec.blue = 0;
  spec.magnification = "fitWidth";
  // Without a target the link becomes a jump to the page number given in the request.
  if (!link.target.empty()) {
    spec.action = "web";
    spec.uri = link.target;
  } else {
    spec.action = "goto";
    spec.page = link.page;
  }
  WindowState* s = current_window_state();
  // The request counts pages from 1 and add_link from 0. Only a result above 0 counts as added.
  if (s->host->add_link(link.page - 1, link.x, link.y, link.width, link.height, spec) > 0)
    sync_ui_with_document(true);
  else
    velowinui::message_beep(velowinui::MB_ICONINFORMATION);
}

void step_view() {
  const std::string goto_page = get_env("VELO_GOTO_PAGE"), zoom = get_env("VELO_ZOOM"), centre = get_env("VELO_CENTER_PT");
  // One of the three variables is enough; each part below is skipped when its own value is unset
  // or unreadable.
  if ((goto_page.empty() && zoom.empty() && centre.empty()) || !has_document()) return;
  render_now();
  veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  // The centre point refers to the page asked for, or to the current one when none was.
  int page = canvas.current_page;
  if (const int n = script_int(goto_page); n >= 1) {
    page = n - 1;
    canvas.go_to_page(page);
  }
  double percent = 0;
  if (script_number(zoom, &percent) && percent > 0) canvas.set_zoom(percent);
  double cx = 0, cy = 0;
  // Centring comes after the page and the zoom, so that neither of them moves the view off the
  // point again.
  if (script_point(centre, &cx, &cy)) canvas.center_on_point(page, cx, cy);
  render_now();
  refresh_menu_state(false);
}

void step_tool_gesture() {
  const std::string value = get_env("VELO_TOOL_GESTURE");
  WindowState* s = current_window_state();
  if (value.empty() || !s->controller) return;
  ToolGestureSpec g;
  const int k = parse_tool_gesture(value, &g);
  const int mods = gesture_modifiers(get_env("VELO_TOOL_GESTURE_MODS"));
  const bool scriptable = !g.tool.empty() && select_scripted_tool(g.tool, false);
  double ox = 0, oy = 0;
  // Fewer than three fields means there is no complete start point. Nothing has been changed up to
  // here, so a refused gesture leaves the tool and tab as they were.
  if (k < 3 || !scriptable || !page_origin(&ox, &oy)) {
    velo::log_line("gate: VELO_TOOL_GESTURE ignorato (tool=" + g.tool + " supportato=" + (scriptable ? "1" : "0") + ")");
    return;
  }
  int tab = 0;
  // A tool without a tab of its own falls back to the first tab.
  if (!veloui::action_bar_tab_of_tool(g.tool, &tab)) tab = 0;
  current_window_state()->action_bar.select_tab(tab);
  select_scripted_tool(g.tool, true);
  s = current_window_state();
  if (const std::string pressure = get_env("VELO_PEN_PRESSURE"); !pressure.empty())
    s->page_canvas.set_pointer_details(pen_pressure(pressure), 0, 0, 2);
  render_now();
  double x0 = 0, y0 = 0;
  page_point_to_view(g.x0, g.y0, &x0, &y0);
  veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  canvas.pointer_down(x0, y0, 1, mods);
  // Only a complete end point makes a drag; three or four fields give a click at the start. The
  // moves go in quarters, so from 100 to 200 they reach 125, 150, 175 and 200, and the button is
  // released where the last move ended.
  if (k >= 5) {
    double x1 = 0, y1 = 0;
    page_point_to_view(g.x1, g.y1, &x1, &y1);
    for (const double t : {0.25, 0.5, 0.75, 1.0}) canvas.pointer_move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, mods);
    canvas.pointer_up(x1, y1, mods);
  } else {
    canvas.pointer_up(x0, y0, mods);
  }
  render_now();
  refresh_menu_state(false);
}

void step_save_path() {
  const std::string path = get_env("VELO_SAVE_PATH");
  // When VELO_SAVE_ON_QUIT is set, this step leaves the saving alone.
  if (path.empty() || !get_env("VELO_SAVE_ON_QUIT").empty() || !has_document()) return;
  current_window_state()->host->save_as(path);
  sync_ui_with_document(true);
}

void step_canvas_rect(const std::string& path) {
  WindowState* s = current_window_state();
  double scale = velowinui::canvas_scale();
  // A zero, negative or NaN scale counts as 1.
  if (!(scale > 0)) scale = 1.0;
  double ox = 0, oy = 0, cw = 0, ch = 0;
  velowinui::canvas_origin_in_window(&ox, &oy);
  velowinui::canvas_size(&cw, &ch);
  int sx = 0, sy = 0;
  velowinui::client_origin_on_screen(&sx, &sy);
  double px = -1, py = -1, pdx = 0, pdy = 0;
  // -1,-1 tells the reader there is no point: none was asked, it could not be read, or the page
  // has no origin.
  if (script_point(get_env("VELO_POINT_PT"), &pdx, &pdy) && !page_point_to_view(pdx, pdy, &px, &py)) px = py = -1;
  (void)s;
  // The rectangle is in screen pixels, the point stays in view coordinates. An origin of 40 at
  // scale 1.5 in a window at 100 gives 160.
  const std::string text = canvas_rect_json(int(std::lround(ox * scale)) + sx, int(std::lround(oy * scale)) + sy,
                                            int(std::lround(cw * scale)), int(std::lround(ch * scale)), scale, px, py);
  // The last text is remembered because this runs again on frames; the file is rewritten only when
  // the text differs.
  static std::string written;
  if (text == written) return;
  written = text;
  write_dump_file(path, text);
}

// Once written, the rectangle follows the active window's canvas: a frame after the canvas moved
// or changed its size (the pages pane hidden for Organize Pages, the window moved) rewrites it.
void follow_canvas_rect(const std::string& path) {
  // One refresher serves the whole process and keeps the path of the first call.
  static bool following = false;
  if (following) return;
  following = true;
  velowinui::add_frame_refresher([path] {
    const velowinui::WindowId active = velowinui::active_window_id();
    // Frames of a window other than the active one are passed over, so they do not replace its
    // rectangle.
    if (active != velowinui::kNoWindow && active != velowinui::current_window_id()) return;
    step_canvas_rect(path);
  });
}

void step_drop_point() {
  const std::string point = get_env("VELO_DROP_POINT"), out = get_env("VELO_DROP_POINT_OUT");
  if (point.empty() || out.empty()) return;
  // The page's place on the screen is known once the view has been laid out.
  render_now();
  WindowState* s = current_window_state();
  // The -1 values stay in the dump wherever a step was not reached.
  double apx = -1, apy = -1, vx = 0, vy = 0;
  int sx = -1, sy = -1, page = -1;
  double px = -1, py = -1;
  bool ok = false;
  if (script_point(point, &apx, &apy) && page_point_to_view(apx, apy, &vx, &vy)) {
    view_to_screen(vx, vy, &sx, &sy);
    // Without a provider ok stays false, but the screen point is still reported.
    if (const auto& drop = shell_providers().signature_drop) ok = drop(sx, sy, &page, &px, &py);
  } else if (!script_point(point, &apx, &apy)) {
    apx = apy = -1;
  }
  // A point that was read but has no place in the view keeps its asked coordinates, with the
  // screen point at -1.
  write_dump_file(out, drop_point_json(s->page_canvas.current_page, apx, apy, sx, sy, ok, page, px, py));
}

}  // namespace

// Text after the digits is ignored, so "12px" gives 12. Unreadable text gives 0, which callers
// cannot tell from a written 0.
int script_int(const std::string& text) {
  Scan scan{text};
  int v = 0;
  return scan.integer(&v) ? v : 0;
}

bool script_number(const std::string& text, double* out) {
  Scan scan{text};
  return scan.number(out);
}

// Both numbers are read before either is stored, so a failed read leaves x and y untouched.
bool script_point(const std::string& text, double* x, double* y) {
  Scan scan{text};
  double a = 0, b = 0;
  if (!scan.number(&a) || !scan.literal(',') || !scan.number(&b)) return false;
  *x = a;
  *y = b;
  return true;
}

std::vector<std::string> split_run_verbs(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // A missing comma is taken as the end of the text, which puts from one past the size after the
  // last part and ends the loop.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string part = text.substr(from, comma - from);
    const std::size_t first = part.find_first_not_of(" \t");
    // Blanks around a verb are trimmed and blank parts dropped: " a, ,b " gives "a" and "b".
    if (first != std::string::npos) out.push_back(part.substr(first, part.find_last_not_of(" \t") - first + 1));
    from = comma + 1;
  }
  return out;
}

std::vector<std::string> split_drop_files(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t semi = std::min(text.find(';', from), text.size());
    // Empty parts are dropped, but blanks are kept as they may belong to a file name.
    if (semi > from) out.push_back(text.substr(from, semi - from));
    from = semi + 1;
  }
  return out;
}

// "a.png;b.png@30,40" gives two paths and the point 30,40. The first '@' ends the list of files; a
// missing or unreadable point is 0,0.
std::vector<std::string> parse_canvas_drop(const std::string& text, double* x, double* y) {
  *x = 0;
  *y = 0;
  const std::size_t at = text.find('@');
  if (at != std::string::npos) {
    double a = 0, b = 0;
    if (script_point(text.substr(at + 1), &a, &b)) {
      *x = a;
      *y = b;
    }
  }
  return split_drop_files(text.substr(0, at));
}

// The count says how far the text could be read: "tool_note;10,20" gives 3 and
// "tool_note;10,20;30,40" gives 5. Fields read before a failure are kept, so callers must check
// the count before using a coordinate.
int parse_tool_gesture(const std::string& text, ToolGestureSpec* out) {
  Scan scan{text};
  ToolGestureSpec g;
  int fields = 0;
  if (scan.until(';', 63, &g.tool)) {
    ++fields;
    if (scan.literal(';') && scan.number(&g.x0)) {
      ++fields;
      if (scan.literal(',') && scan.number(&g.y0)) {
        ++fields;
        if (scan.literal(';') && scan.number(&g.x1)) {
          ++fields;
          if (scan.literal(',') && scan.number(&g.y1)) ++fields;
        }
      }
    }
  }
  *out = g;
  return fields;
}

// The words are searched for anywhere in the text, in lower case, whatever separates them:
// "ctrl+shift" gives 8 + 1 = 9.
int gesture_modifiers(const std::string& text) {
  int bits = 0;
  if (text.find("alt") != std::string::npos) bits |= 4;
  if (text.find("shift") != std::string::npos) bits |= 1;
  if (text.find("ctrl") != std::string::npos) bits |= 8;
  return bits;
}

double pen_pressure(const std::string& text) {
  double v = 0;
  if (!script_number(text, &v)) v = 0;
  // Unreadable text counts as 0, and "1.7" is brought down to 1.
  return std::clamp(v, 0.0, 1.0);
}

int parse_link_request(const std::string& text, LinkRequestSpec* out) {
  Scan scan{text};
  LinkRequestSpec l;
  int fields = 0;
  if (scan.integer(&l.page)) {
    ++fields;
    if (scan.literal(';') && scan.number(&l.x)) {
      ++fields;
      if (scan.literal(',') && scan.number(&l.y)) {
        ++fields;
        if (scan.literal(',') && scan.number(&l.width)) {
          ++fields;
          if (scan.literal(',') && scan.number(&l.height)) {
            ++fields;
            // The target runs to the end of its line, so it may itself contain semicolons and
            // commas.
            if (scan.literal(';') && scan.until('\n', 2047, &l.target)) ++fields;
          }
        }
      }
    }
  }
  *out = l;
  return fields;
}

std::string canvas_rect_json(int x, int y, int w, int h, double scale, double px, double py) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"w\":" + std::to_string(w) +
         ",\"h\":" + std::to_string(h) + ",\"scale\":" + json_fixed4(scale) + ",\"px\":" + json_fixed2(px) +
         ",\"py\":" + json_fixed2(py) + "}";
}

// The asked values are echoed beside the results so that a reader can match them. Only numbers and
// a boolean go in, so nothing needs escaping.
std::string drop_point_json(int asked_page, double asked_px, double asked_py, long screen_x, long screen_y, bool ok,
                            int page, double px, double py) {
  return "{\"asked_page\":" + std::to_string(asked_page) + ",\"asked_px\":" + json_fixed2(asked_px) +
         ",\"asked_py\":" + json_fixed2(asked_py) + ",\"screen_x\":" + std::to_string(screen_x) +
         ",\"screen_y\":" + std::to_string(screen_y) + ",\"ok\":" + json_bool(ok) + ",\"page\":" + std::to_string(page) +
         ",\"px\":" + json_fixed2(px) + ",\"py\":" + json_fixed2(py) + "}";
}

void view_to_screen(double x, double y, int* screen_x, int* screen_y) {
  // If either output is null, neither is written.
  if (!screen_x || !screen_y) return;
  double ox = 0, oy = 0;
  velowinui::canvas_origin_in_window(&ox, &oy);
  double scale = velowinui::canvas_scale();
  // Without a usable canvas scale the window's dpi stands in: 144 dpi gives 1.5.
  if (!(scale > 0)) scale = current_window_state()->dpi / 96.0;
  *screen_x = int(std::lround((x + ox) * scale));
  *screen_y = int(std::lround((y + oy) * scale));
  int sx = 0, sy = 0;
  // Without a window, or when its place is unknown, the result stays relative to the window.
  if (current_window_state()->hwnd != velowinui::kNoWindow && velowinui::client_origin_on_screen(&sx, &sy)) {
    *screen_x += sx;
    *screen_y += sy;
  }
}

bool page_box_on_screen(int page, double x, double y, double w, double h, velowinui::PixelRect* out) {
  WindowState* s = current_window_state();
  if (!out || !s->host || page < 0) return false;
  const std::vector<veloui::DocumentHost::PageRect> rects = s->host->page_rects();
  if (std::size_t(page) >= rects.size()) return false;
  const veloui::DocumentHost::PageRect& r = rects[std::size_t(page)];
  const veloui::ViewPoint a = s->page_canvas.doc_to_view(r.x + x, r.y + y);
  const veloui::ViewPoint b = s->page_canvas.doc_to_view(r.x + x + w, r.y + y + h);
  // The two mapped corners are sorted, so the box comes out the right way round even if the view
  // mapping swaps them.
  view_to_screen(std::min(a.x, b.x), std::min(a.y, b.y), &out->left, &out->top);
  view_to_screen(std::max(a.x, b.x), std::max(a.y, b.y), &out->right, &out->bottom);
  // An empty box returns false although out has been filled by then.
  return !out->empty();
}

void run_scripted_actions() {
  static bool ran = false;
  if (ran) return;
  // Set before the steps run, so a call made from within one of them is turned away too.
  ran = true;
  finish_named_documents_open();
  // The window is chosen before the steps that follow because they act on the current window.
  step_gate_window();
  if (const std::string open = get_env("VELO_OPEN_DOC"); !open.empty()) do_open_path(open);
  if (!get_env("VELO_NEW_DOC").empty()) {
    WindowState* s = current_window_state();
    std::string error;
    // The window's note bubbles are closed before its document is replaced.
    close_window_note_bubbles(s->hwnd);
    if (s->host && s->host->new_document(&error)) sync_ui_with_document(false);
  }
  step_drop_files();
  step_note_tool_at();
  step_canvas_drop();
  step_text_box();
  if (!get_env("VELO_INSERT_FILE").empty()) dispatch_command("x_layout_insert_pages_from_file");
  step_link();
  step_view();
  step_tool_gesture();
  step_save_path();
  // 0 or unreadable text sets no timer; a negative time is raised to 1.
  if (const int ms = script_int(get_env("VELO_QUIT_AFTER_MS")); ms != 0 && velowinui::shell_is_up())
    velowinui::timer_set(2583, unsigned(std::max(ms, 1)), false);
  // These dumps come before the verbs below and so show the state that the steps above left.
  write_menu_dump();
  write_dialog_dump();
  for (const std::string& verb : split_run_verbs(get_env("VELO_RUN_VERBS"))) {
    // Each verb is followed by a menu refresh and a frame, so the next one starts from an updated
    // window.
    dispatch_command(verb);
    refresh_menu_state(false);
    render_now();
  }
  // A tool chosen for what the run's real input does next, as its button in the action bar
  // would choose it.
  if (const std::string tool = get_env("VELO_SELECT_TOOL"); !tool.empty()) {
    // Availability is asked first, so a tool that is not offered does not switch the action bar's
    // tab either.
    if (select_scripted_tool(tool, false)) {
      int tab = 0;
      if (veloui::action_bar_tab_of_tool(tool, &tab)) current_window_state()->action_bar.select_tab(tab);
      select_scripted_tool(tool, true);
      render_now();
      refresh_menu_state(false);
    } else {
      velo::log_line("gate: VELO_SELECT_TOOL ignored (" + tool + " is not offered here)");
    }
  }
  if (const std::string rect = get_env("VELO_CANVAS_RECT"); !rect.empty()) {
    // Written once at once, then kept up to date by the frames that follow.
    step_canvas_rect(rect);
    follow_canvas_rect(rect);
  }
  step_drop_point();
  const std::string shot = get_env("VELO_CANVAS_SHOT");
  // The shot shows the scene's pictures, not the rasters that stand in while they are drawn.
  {
    // Nobody waits on a shot's frames: they draw the rasters they miss, as `velotool render` does.
    const veloui::CanvasRastersDrawnInFrame drawn_here;
    // The pictures are settled before the shot is written. With VELO_CANVAS_SHOT_ON_QUIT set, no
    // shot is taken here.
    if (!shot.empty() && get_env("VELO_CANVAS_SHOT_ON_QUIT").empty()) veloui::settle_page_pictures([] { render_now(); });
    if (!shot.empty() && get_env("VELO_CANVAS_SHOT_ON_QUIT").empty() && !velowinui::write_canvas_shot(shot))
      velo::log_line("gate: VELO_CANVAS_SHOT non scritto (" + shot + ")");
  }
  if (const auto& harness = shell_providers().screenshot_harness) harness(current_window_state()->hwnd);
  if (const int n = script_int(get_env("VELO_CRASH_TEST")); n >= 1) {
    // Values from 11 go to the provider less 10, so 13 arrives as 3; 1 to 10 are stored as they
    // are, with a timer when the shell is up.
    if (n >= 11) {
      if (const auto& crash = shell_providers().crash_test) crash(n - 10);
    } else {
      pending_crash_kind() = n;
      if (velowinui::shell_is_up()) velowinui::timer_set(51109, 700, false);
    }
  }
}
