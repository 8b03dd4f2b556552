// velowinui: the window layer. It owns the user-interface thread once velowinui::run is called:
// it starts the toolkit, builds each main window (menu bar, header row, page canvas with its
// scroll bars, status row), runs the only event loop of the process, renders frames of the page
// canvas, turns pointer, pen, touch, wheel, key and drop events on the canvas into calls on the
// page canvas and the shell hooks, keeps window placements, follows the desktop's dark or light
// theme and mirrors the shell's menu model.
//
// This header and its siblings (shell_message.h, shell_hooks.h, menu_model.h, surface.h,
// theme.h, placement.h, glyphs.h) are the layer's whole portable interface: no toolkit type
// crosses it. Windows are WindowIds, messages ShellMessages, drawing goes through gfx.
//
// The current window: nearly every operation acts on it. A callback that belongs to one window
// (a message, a timer tick, an input event) makes that window current while it runs and then
// restores the previous one, or the newly activated one when an activation happened meanwhile
// (WindowScope).
//
// Everything runs on the user-interface thread unless a function says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame/glyphs.h"
#include "app/frame/menu_model.h"
#include "app/frame/placement.h"
#include "app/frame/shell_hooks.h"
#include "app/frame/shell_message.h"
#include "app/frame/surface.h"
#include "app/frame/theme.h"

namespace velowinui {

// The error the layer raises where the Windows build raised hresult_error: a code and a message.
class WindowError : public std::runtime_error {
 public:
  WindowError(std::uint32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// -- Start, loop and end

// Whether a display can be opened; the first check of the program entry. On failure
// bootstrap_error_text() holds "A graphical display is required and could not be opened
// (DISPLAY=...)." with the variable's value (or "unset").
bool bootstrap_app_runtime();
const std::string& bootstrap_error_text();
void bootstrap_shutdown();

// Loads the fonts the window's chrome lays its text out with (the interface font at the sizes
// its parts use, the icon font): for a start that would otherwise only wait. Nothing before the
// application is made.
void warm_up_text();

// Work run on the helper that fills the toolkit's font list once fontconfig's configuration is
// loaded, while the window is built: matches the window's thread would otherwise make in its
// first frame. It must be safe on any thread. Set before run().
void set_font_helper_work(std::function<void()> work);

// Runs the application on the calling thread until the last main window is gone: copies the
// hooks, creates the first window, runs on_window_ready, wires the panels, installs the message
// filter (hooks 14 and 13 see every event posted to the layer), activates and focuses, queues
// the first frame and, when run_scripted_actions_hook is set and a VELO_ variable asks for a
// scripted run or a dump, waits for the first layout (at most 200 rounds of 5 ms, holding input
// back) before calling it. 0 at a normal end, 1 when the application failed to start (its
// message shown in a message box). Called once.
int run(ShellHooks hooks, int show_command = 1);
bool running();

// Panels join the window through this registry: wire_panels calls every registered builder in
// ascending order (ties in registration order) for the current window; builders must rebuild
// their panel when called again (a new window, a language change).
void register_panel(int order, const std::string& name, std::function<void(WindowId)> wire);
void wire_panels();

// -- The end of the session and of the process
//
// From the first window on, the layer hears the session's end (the desktop portal's
// session-state monitor, the X session manager's save request) and the signals that end the
// process (TERM, HUP, INT). Each runs the close request of the windows one after another, those
// with unsaved edits first, so that each asks its save-changes question on the screen: a
// signal closes every window (the last one's close ends the program, status 0), the session's
// query asks only the windows with unsaved edits and refuses the end when a question is
// cancelled. A request that comes while a question is up asks nothing more. The session's end
// itself reaches the shell as WM_ENDSESSION (wparam 1), and the process ends.

// The shell's shutdown-block reason: while `unsaved`, the desktop portal holds an inhibitor of
// the session's end (logout) with the reason; it is given up once nothing is unsaved. Without a
// portal nothing happens.
void block_session_end(bool unsaved, const std::string& reason);
// The shell's answer to a close request that asked its question: the window stays (the
// question was cancelled, or the save failed). A close run stops there.
void close_request_refused(WindowId window);

// -- Windows (process-wide list in creation order)

WindowId current_window_id();
WindowId active_window_id();
int activation_generation();
inline int activation_count() { return activation_generation(); }
// Makes the id current (0 allowed) and tells the shell (hook 8); an id not in the list changes
// nothing. Returns the previous current id.
WindowId set_active_window(WindowId id);
bool window_exists(WindowId id);
void* window_shell_context(WindowId id);
std::vector<WindowId> window_ids();
int window_count();
// True while there is a current window that has been built.
bool shell_is_up();
// The window's X11 window id; 0 for an unknown id or a platform without one.
std::uint64_t native_window(WindowId id);
inline std::uint64_t window_hwnd(WindowId id) { return native_window(id); }
// The main window owning a native window (itself or an ancestor); 0 for none.
WindowId window_id_of_native(std::uint64_t native);

// -- Window and screen geometry (screen pixels)

// The window's outer rectangle (its frame included); empty for an unknown id.
PixelRect window_frame_rect(WindowId id);
bool window_visible(WindowId id);
bool window_minimized(WindowId id);
bool window_maximized(WindowId id);
// Minimises the window; restores or maximises it; shows it above the others without giving it
// the activation (a minimised window is restored first). An unknown id changes nothing.
void minimize_window(WindowId id);
void set_window_maximized(WindowId id, bool maximized);
void raise_window(WindowId id);
// The band across the window's top that floating windows keep clear of: from the frame's top to
// the bottom of its title bar, menu and header rows, the frame's width; empty while the window
// is minimised or hidden, and for an unknown id.
PixelRect window_header_band(WindowId id);
// The work area of the screen holding the rectangle (the one it overlaps most); false when it
// lies on no screen.
bool screen_work_area(const PixelRect& rect, PixelRect* work_area);
// The work area of the window's screen, else of the primary screen; empty without a screen.
PixelRect window_work_area(WindowId id);
// Where the mouse pointer is; false without a display.
bool cursor_screen_position(int* x, int* y);
// The X11 id of the top-level window that holds the keyboard focus; 0 when none does.
std::uint64_t focused_native_window();
// Gives the window the activation and its canvas the keyboard focus without raising it above
// the windows it owns (a floating window hands the focus back this way).
void focus_canvas(WindowId id);

// Creates, registers and builds a main window (the shell gets a window state for it through
// hooks 7 and 8); returns its id, or 0 when no window could be made.
WindowId new_window(bool with_welcome, int show_command = 1);
void activate_window(WindowId id);
void focus_window(WindowId id);
void on_window_activated(WindowId id);
void close_window(WindowId id);
void destroy_all_windows();

// The restore pattern: makes `id` current for the scope, then restores the previous window, or
// the activated one when an activation happened meanwhile (also when an exception leaves).
class WindowScope {
 public:
  explicit WindowScope(WindowId id);
  ~WindowScope();
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;

 private:
  WindowId previous_;
  int generation_;
};
void restore_active_window(WindowId previous, int generation);

// -- The current window's canvas

// Queues one redraw (at most one pending per window).
void invalidate();
inline void queue_render() { invalidate(); }
// Renders a frame now (status refresh and scroll bars first).
void render_now();
// Lays the pages out for the canvas's size now and shows the scroll bars that layout needs, so
// that the view is measured as it will be drawn.
void settle_canvas();
void render_frame(bool immediate);
// Top-left corner of the canvas in the window's content (DIPs); zeros without a window.
void canvas_origin_in_window(double* x, double* y);
void canvas_size(double* width, double* height);
// Device pixels per DIP of the canvas; 1.0 before it is shown.
double canvas_scale();
// The same, before it is shown too: its screen's (1.0 without a canvas).
double expected_canvas_scale();
struct CanvasPanelSize {
  double width = 0, height = 0;
};
inline CanvasPanelSize canvas_panel_size() {
  CanvasPanelSize s;
  canvas_size(&s.width, &s.height);
  return s;
}
// The window content's top-left corner on the screen (screen pixels); false without a window.
bool client_origin_on_screen(int* x, int* y);
// Renders a frame and writes the canvas as PNG (atomic replacement); false without a window or
// when the write fails.
bool canvas_shot(const std::string& path);
inline bool write_canvas_shot(const std::string& path) { return canvas_shot(path); }

struct ScrollBarState {
  bool present = false;
  bool visible = false;
  double maximum = 0, value = 0, viewport = 0;
  double x = 0, y = 0, width = 0, height = 0;  // in the window's content, DIPs
};
void scroll_bar_states(ScrollBarState* vertical, ScrollBarState* horizontal);
void wire_canvas_scrollbars();
void sync_scroll_bars();

// Sets the window title ("title") and the header's document name ("• " before it when modified,
// "Untitled" for an empty name).
void set_window_title(const std::string& title, const std::string& name, bool modified);
// Brings status bar, header, pages pane and the other panels of the current window in line.
void refresh_chrome();

// -- Timers (per window and id; ticks reach hook 12 as WM_TIMER with the window current)

void timer_set(std::uint64_t id, unsigned ms, bool repeat);
void timer_kill(std::uint64_t id);

// -- Cursor, tooltip and the cursor dump

struct CursorState {
  std::int32_t want = -1;   // controller code, -2 dragging, -3 hand mode latched
  std::int32_t shape = -1;  // the CursorShape of the last controller code
  bool applied = false;
  double x = 0, y = 0;
};
CursorState& cursor_state();
std::int32_t cursor_shape_for_code(std::int32_t code);
// One decision at a canvas point (DIPs) with modifier bits; writes VELO_CURSOR_DUMP.
void update_cursor(double x, double y, unsigned modifiers);
// Re-decides at the mouse position when it lies over the current window's canvas.
void refresh_cursor_at_mouse();
inline void refresh_canvas_cursor() { refresh_cursor_at_mouse(); }
bool cursor_in_canvas(double* x, double* y);
// The cursor dump's one line of JSON.
std::string cursor_dump_text(const CursorState& state);
void set_canvas_tooltip(const std::string& text);

// -- Canvas context menu

void show_context_menu(double x, double y);
void on_context_item_click(std::size_t index);

// A picture of a top-level window (a palette, a tool window), as the layer draws it, written as
// a PNG file. `shot` (may be null) receives the window's frame size and its client size in
// pixels. False for an id that names no window of this process or a file that cannot be
// written.
struct WindowShot {
  int window_width = 0, window_height = 0;
  int client_width = 0, client_height = 0;
};
bool capture_window_png(std::uint64_t native_window, const std::string& path, WindowShot* shot);

// -- Messages, questions and small services

inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
// A modal message box owned by the window (0: the current one); an empty caption becomes
// "Velomark". Without a running window layer the text goes to standard error and the answer is
// the first button's (IDOK, or IDYES).
int message_box(WindowId owner, const std::string& caption, const std::string& text, unsigned type);
// Runs a nested event loop until `done` answers true (checked after each batch of events).
void run_nested(const std::function<bool()>& done);
// Why run_nested_for returned.
enum class NestedEnd : std::int32_t { done = 0, quit = 1, owner_closing = 2, windows_gone = 3 };
// A modal loop over `owner` (kNoWindow: none): run_nested that also ends when the application is
// asked to quit or the owner is asked to close (or disappears). Such a request is held while the
// loop runs and made again, posted, once the outermost loop it concerns has returned, so that
// the code that opened the loop finishes first.
NestedEnd run_nested_for(WindowId owner, const std::function<bool()>& done);
void message_beep(unsigned type = MB_OK);
// Wheel lines per notch of the desktop (3 when it says nothing).
int wheel_scroll_lines();
unsigned double_click_time_ms();
int double_click_distance();  // physical pixels

// Records a named user-interface event for crash reports (with the current window id).
void breadcrumb(const char* what);
// Where breadcrumb() also sends each event (the crash handler's ring; null for none). The name is
// the caller's, a string literal.
void set_breadcrumb_sink(void (*sink)(const char* what, int window));
// The last breadcrumbs, oldest first (for crash reports and tests).
std::vector<std::string> breadcrumbs();
// Inside a catch block: reports a WindowError ("WinUI: handler failed: <where>: 0x%08X <text>"
// to the canvas log, the sentence to the error log) and returns true; any other exception
// returns false for the caller to rethrow.
bool report_handler_exception(const char* where);

// UTF-8 <-> UTF-16 (ill-formed input becomes U+FFFD).
std::u16string to_wide(const std::string& utf8);
std::string to_narrow(const std::u16string& text);
// The folder of the running program (no trailing separator); "." when unknown.
std::string exe_dir();

// Enables or disables every floating window (palettes, bubbles) while a modal dialog is open.
void set_floating_windows_enabled(bool enabled);
void add_floating_windows_listener(std::function<void(bool enabled)> listener);

}  // namespace velowinui
