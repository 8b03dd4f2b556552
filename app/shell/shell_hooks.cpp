// The record of 59 hooks through which the window layer reaches the shell. Each member asks for
// the current window state when it runs; members that need a controller or a document answer
// neutrally without one.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/dialogs/dialog_model.h"
#include "app/exchange/engine/import.h"
#include "app/shell/closing.h"
#include "app/shell/dump_writer.h"
#include "app/shell/command_calls.h"
#include "app/shell/hosts.h"
#include "app/shell/opening.h"
#include "app/shell/organize.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/utf.h"

namespace {

// The clock's seconds become whole milliseconds, rounded to the nearest: 1.2346 s gives 1235.
// count_click uses it for the gap between two presses, so the starting point of the clock does not
// matter.
std::uint64_t now_ms() { return std::uint64_t(std::llround(velo::steady_seconds() * 1000.0)); }

// The window layer holds a window state as an opaque pointer. The cast is unchecked, so the
// pointer must have begun as a WindowState*.
WindowState* state_of(void* p) { return static_cast<WindowState*>(p); }

// Borrowed from the current window state, which keeps ownership, and null while that window has no
// controller. The text-editing members below ask for it anew on each call and test it before use.
PdfCanvasController* controller_now() { return current_window_state()->controller.get(); }

}  // namespace

// Extends or restarts the run of presses kept in the window state, and returns its length. A
// press, a second one flagged as double and a third plain one, all close together in place and
// time, give 1, 2 and 3.
int count_click(int x, int y, bool double_click) {
  WindowState* s = current_window_state();
  // Only the canvas counts its presses here: the selection is the canvas's again.
  claim_page_selection(PageListClaim::none);
  const std::uint64_t t = now_ms();
  // The allowance is applied to each side of the last press, hence the half: with a distance of 4,
  // a press 2 away continues the run and one 3 away starts a new one.
  const int half = velowinui::double_click_distance() / 2;
  const bool fresh = std::abs(x - s->last_click_x) > half || std::abs(y - s->last_click_y) > half ||
                     t - s->last_click_ms > velowinui::double_click_time_ms() || s->click_count <= 0;
  // A press flagged as double counts 2 whatever came before, so a double click whose first press
  // was not counted here still reads as one.
  s->click_count = fresh ? (double_click ? 2 : 1) : (double_click ? 2 : s->click_count + 1);
  // Time and place are stored after the comparison, and for every press, so the next one is
  // measured from this press and not from the start of the run.
  s->last_click_ms = t;
  s->last_click_x = x;
  s->last_click_y = y;
  return int(s->click_count);
}

// Sorts one wheel turn into a horizontal pan, a zoom or a vertical scroll, tested in that order.
// For the vertical scroll, a delta of 120 with 3 lines set hands the canvas 120 / 120 * 3 * 16 =
// 48. Shift plays a part in that last case alone.
void wheel_input(double x, double y, double delta, bool horizontal, bool control, bool shift, bool alt) {
  WindowState* s = current_window_state();
  const int lines = velowinui::wheel_scroll_lines();
  if (horizontal) {
    // Alt suppresses the horizontal pan. Control is not looked at here, so a horizontal turn does
    // not zoom.
    if (!alt) s->page_canvas.pan_by(veloui::wheel_action(delta, true, 0, lines).dx, 0);
    redraw();
    return;
  }
  const std::uint32_t mode = veloui::wheel_mode(control ? veloui::kMkControl : 0, alt);
  // The lowest bit of the mode selects zooming. From here on the turn is used up, even when the
  // factor is 1 or the canvas refuses it, and does not fall through to scrolling.
  if (mode & 1) {
    const veloui::WheelAction zoom = veloui::wheel_action(delta, false, mode, lines);
    if (!zoom.zoom || zoom.zoom_factor == 1) return;
    // The point under the pointer goes along with the factor. Redraw and menu refresh follow only
    // when the canvas reports a change.
    if (s->page_canvas.zoom_by(zoom.zoom_factor, x, y)) {
      redraw();
      refresh_menu_state(false);
    }
    return;
  }
  // The vertical scroll takes the lines as they come (no bounds, unlike the horizontal pan).
  if (s->page_canvas.wheel(x, y, delta / 120 * lines * 16, false, shift)) {
    redraw();
    refresh_menu_state(false);
  }
}

// Fills the record once; the lambdas capture nothing, so each call acts on whichever window is
// current at that moment. One entry differs: palettes_dark is copied from the upper hooks while
// the record is built, so palette_dark_mode has to be set before this runs, whereas
// palettes_refresh_dpi is looked up on each call.
velowinui::ShellHooks make_shell_hooks() {
  velowinui::ShellHooks h;
  // The address lies inside the current window's state, so it stands for another canvas once
  // another window becomes current. Ask again rather than keep it.
  h.current_canvas = [] { return &current_window_state()->page_canvas; };                       // 0
  h.on_window_ready = [] { on_window_ready(); };                                                 // 1
  // Until an identifier is stored here, update_window_title returns without doing anything for
  // this window.
  h.set_window_state_hwnd = [](velowinui::WindowId id) { current_window_state()->hwnd = id; };   // 2
  h.run_scripted_actions_hook = [] { run_scripted_actions(); };                                  // 3
  h.request_close = [] { return on_close_request(); };                                           // 4
  h.shutdown_ui = [] { on_app_exit(); };                                                         // 5
  h.set_window_dpi = [](double dpi) {                                                            // 6
    WindowState* s = current_window_state();
    // Written as a negation so that a NaN is refused along with zero and negative values. A change
    // below 0.01 is ignored, which spares the palettes and the canvas a needless refresh.
    if (!(dpi > 0) || std::fabs(dpi - s->dpi) < 0.01) return;
    // Stored before the palettes are told, so a palette that reads the window's value during its
    // refresh finds the new one.
    s->dpi = dpi;
    if (shell_upper_hooks().palettes_refresh_dpi) shell_upper_hooks().palettes_refresh_dpi();
    redraw();
  };
  h.acquire_window_state = [] { return acquire_window_state(); };                                // 7
  // This entry makes the given state current. The prepare and activate entries after it ignore
  // their argument, so the state they are meant for has to be made current first.
  h.make_window_state_current = [](void* p) { make_current(state_of(p)); };                     // 8
  h.prepare_window_state = [](void*) { init_window_state(); };                                  // 9
  // The handler reads the current window state, not the pointer it is given.
  h.activate_window_state = [](void*) { on_window_activated(); };                               // 10
  h.release_window_state = [](void* p) { release_window_state(p); };                            // 11
  h.forward_window_message = [](const velowinui::ShellMessage& m) { return main_wnd_proc_guarded(m); };  // 12
  h.filter_message = [](velowinui::ShellMessage* m) { return pre_translate_message(m); };              // 13
  h.drain_main_thread_queue_hook = [] { veloui::main_thread_queue().drain(); };                  // 14
  // A command may change what other commands allow, so the menu state is refreshed after it has
  // run, not before.
  h.run_menu_command = [](unsigned id) {                                                         // 15
    run_menu_command_id(id);
    refresh_menu_state(false);
  };
  h.select_tool = [](const std::string& id) { set_current_tool(id); };                          // 16
  h.run_command = [](const std::string& name) {                                                  // 17
    dispatch_command(name);
    refresh_menu_state(false);
  };
  // Both answers are needed: the command has to be available and its menu entry enabled. The
  // second question is not asked for an unavailable command.
  h.command_enabled = [](const std::string& name) {                                              // 18
    return command_available(name) && command_menu_enabled(name);
  };
  h.tool_known = [](const std::string& id) { return is_available_tool(id); };                   // 19
  h.status_bar_host = [] { return &veloui::status_bar_host(); };                                 // 20
  h.write_status_dump = [] { write_status_dump(); };                                             // 21
  h.write_pages_dump = [] { write_pages_dump(); };                                               // 22
  h.write_find_dump = [] { write_find_dump(); };                                                 // 23
  h.write_dialog_dump = [] { write_dialog_dump(); };                                             // 24
  h.write_theme_dump = [] { write_theme_dump(); };                                               // 25
  h.write_a11y_dump = [] { write_a11y_dump(); };                                                 // 26
  h.organize_active = [] { return organize_session() != nullptr; };                             // 27
  h.organize_selection_text = [] {                                                               // 28
    return organize_session() ? organize_session()->selection_text() : std::string();
  };
  h.organize_command_enabled = [](int index) {                                                   // 29
    return organize_session() && organize_session()->command_enabled(index);
  };
  // The enabled test is repeated at the moment of running, because the caller's view of it may be
  // older than the last change to the selection. The grid pointer is not used again after the
  // command has run.
  h.run_organize_command = [](int index) {                                                       // 30
    OrganizeGrid* grid = organize_session();
    if (!grid || !grid->command_enabled(index)) return;
    grid->run_command(index);
    redraw();
    refresh_menu_state(false);
  };
  // 31: only with the palettes' own answer; empty, the window layer follows the desktop's theme.
  if (shell_upper_hooks().palette_dark_mode) h.palettes_dark = shell_upper_hooks().palette_dark_mode;
  h.current_tool_id = [] { return current_tool_id(); };                                         // 32
  h.current_tool_label = [] { return current_tool_label(); };                                   // 33
  h.zoom_percent = [] { return current_window_state()->page_canvas.zoom; };                     // 34
  h.current_page = [] { return int(current_window_state()->page_canvas.current_page); };        // 35
  h.document_page_count = [] { return veloui::document_host()->page_count(); };                  // 36
  h.current_actionbar_tab = [] { return int(current_window_state()->action_bar.current_tab); }; // 37
  h.select_actionbar_tab_hook = [](int tab) {                                                    // 38
    // Tabs run from 0 to 4; another index leaves the bar, the canvas and the menus as they are.
    if (tab < 0 || tab > 4) return;
    current_window_state()->action_bar.select_tab(tab);
    redraw();
    refresh_menu_state(false);
  };
  h.menu_bar_handle = [] { return shell_menu_bar(); };                                           // 39
  h.refresh_menus = [] { refresh_menu_state(true); };                                            // 40
  h.draw_canvas_hook = [](gfx::Canvas& canvas, double scale, bool dark, const gfx::Rect& visible) {  // 41
    WindowState* s = current_window_state();
    s->page_canvas.draw(canvas, scale, dark, visible);
    // The flag makes this block run on the first draw of each window state. It is set before the
    // calls, so a draw started from within them would not run the steps a second time. The canvas
    // is drawn first, since the steps belong after a drawn frame.
    if (!s->status_summary_due) {
      s->status_summary_due = true;
      arm_deferred_tick();
      run_first_frame_drawn_steps();
    }
  };
  // The start mark travels through the window layer as an unsigned value and is cast back to
  // signed in perf_end_hook, so the pair has to keep matching casts.
  h.perf_begin_hook = [] { return std::uint64_t(velo::perf_begin()); };                         // 42
  h.perf_end_hook = [](const char* name, const char* detail, std::uint64_t start) {              // 43
    velo::perf_end(std::int64_t(start), name, detail);
  };
  h.click_count = [](int x, int y, bool double_click) { return count_click(x, y, double_click); };  // 44
  h.cursor_at = [](double x, double y, unsigned modifiers) {                                     // 45
    const int code = current_window_state()->page_canvas.cursor_at(x, y, int(modifiers));
    // The canvas's own answer wins. Code 5 replaces it only when the canvas answers 0 and the
    // current tool is "xhand".
    return code == 0 && current_tool_name() == "xhand" ? 5 : code;
  };
  h.context_menu_items = [](double x, double y) { return context_menu_items_at(x, y); };          // 46
  h.run_context_item = [](const velowinui::ContextItem& item) { context_menu_chosen(item); };     // 47
  h.wheel = [](double x, double y, double delta, bool horizontal, bool control, bool shift, bool alt) {  // 48
    wheel_input(x, y, delta, horizontal, control, shift, alt);
  };
  h.scroll_by = [](double dx, double dy) { current_window_state()->page_canvas.pan_by(dx, dy); };  // 49
  h.zoom_at = [](double factor, double x, double y) {                                            // 50
    current_window_state()->page_canvas.zoom_by(factor, x, y);
  };
  h.pen_input = [](int phase, double x, double y, double pressure, double tilt_x, double tilt_y, unsigned flags) {  // 51
    handle_pen_event(phase, x, y, pressure, tilt_x, tilt_y, std::int32_t(flags));
  };
  h.text_editing_active = [] {                                                                   // 52
    PdfCanvasController* c = controller_now();
    return c && controller_text_editing(*c);
  };
  // The text box's own editing flag decides here, while text_editing_active asks
  // controller_text_editing. An empty string therefore means either no edit or an edit without
  // text.
  h.editing_text = [] {                                                                          // 53
    PdfCanvasController* c = controller_now();
    return c && c->text_box.editing ? c->text_box.text : std::u16string();
  };
  h.editing_selection = [](int* start, int* end) {                                               // 54
    PdfCanvasController* c = controller_now();
    // Without a controller the range is 0 to 0, an empty selection at the start, so the outputs
    // are still written. Either output pointer may be null.
    const auto range = c ? c->ime_selection_range() : std::pair<std::int64_t, std::int64_t>{0, 0};
    if (start) *start = int(range.first);
    if (end) *end = int(range.second);
  };
  // The window layer speaks UTF-16 and the controller takes UTF-8, hence the conversion; start and
  // end are passed on unchanged. A refused composition returns false with no redraw.
  h.insert_editing_text = [](int start, int end, const std::u16string& text) {                   // 55
    PdfCanvasController* c = controller_now();
    if (!c || !c->ime_set_composition(start, end, velo::utf16_to_utf8(text))) return false;
    redraw();
    refresh_menu_state(false);
    return true;
  };
  h.set_editing_selection = [](int start, int end) {                                             // 56
    PdfCanvasController* c = controller_now();
    // Stricter than the reading members: the controller must be editing text and the text box
    // itself must be in an edit, or the selection stays as it was.
    if (!c || !controller_text_editing(*c) || !c->text_box.editing) return false;
    // The start becomes the fixed end of the selection and the end becomes the caret; equal values
    // leave a bare caret.
    c->text_box.anchor = start;
    c->text_box.caret = end;
    redraw();
    return true;
  };
  h.caret_rect = [](double* x, double* y, double* w, double* hh) {                               // 57
    PdfCanvasController* c = controller_now();
    CanvasRect r;
    // When there is no caret rectangle the four outputs stay untouched, so the caller has to look
    // at the result before reading them. Each output may be null on its own.
    if (!c || !c->ime_caret_rect(&r)) return false;
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.width;
    if (hh) *hh = r.height;
    return true;
  };
  h.drop_files = [](const std::vector<std::string>& paths, double, double) {                     // 58
    // False tells the window layer that the drop was not taken. That covers an empty list and a
    // window without a document; the drop position plays no part.
    if (paths.empty() || !veloui::document_host()->has_document()) return false;
    drop_files_on_canvas(paths);
    return true;
  };
  h.documents_pending = [] { return named_documents_pending(); };                                // 59
  return h;
}
