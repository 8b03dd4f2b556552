// Custom-drawn surfaces: every piece of the user interface that draws itself with gfx (palettes,
// pages pane, rulers, note bubbles, popovers, the start screen) lives on a surface the window
// layer makes. A surface is a child of a named part of a main window, an owned tool window or a
// shaped pop-up; it paints through its hooks into an image the layer shows, and it hears its
// pointer, wheel, key, focus and close events through the same hooks.
//
// Coordinates: events and `paint` are in device-independent pixels of the surface; window
// positions and sizes (`move`, `resize`, the spec's rectangle of a window) are in screen pixels
// (global position x device pixel ratio). Modifier bits: 1 Shift, 4 Alt, 8 Control.
//
// Qt-free. User-interface thread only. A Surface is a handle: copies name the same surface;
// the surface is destroyed by `destroy()` or with its owner window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/placement.h"
#include "app/frame/shell_message.h"
#include "platform/gfx/canvas.h"

namespace velowinui {

enum class SurfaceKind : std::int32_t {
  child = 0,        // inside the named part `parent_part` of window `owner`, filling it
  tool_window = 1,  // a top-level tool window owned by `owner` (stays above it)
  popup = 2,        // an owned frameless pop-up (may be shaped with a mask)
};

struct SurfaceSpec {
  SurfaceKind kind = SurfaceKind::child;
  WindowId owner = kNoWindow;  // 0: the current window
  std::string parent_part;     // objectName of the named part (child surfaces)
  std::string title;           // tool windows
  std::string name;            // the surface's own objectName (for tests and dumps)
  int x = 0, y = 0, width = 200, height = 150;  // windows: screen pixels
  bool visible = true;
  bool focusable = true;
  bool accepts_drops = false;
  // Windows: no system frame (title bar and border drawn by the surface itself).
  bool frameless = false;
  // Windows: never take activation or keyboard focus (clicks leave the focus where it was).
  bool no_activate = false;
  // Windows: showing does not activate the window.
  bool show_inactive = false;
  // Windows: modal over every other window while shown, so that a window with a loop of its own
  // takes input whatever asked for it (a dialog's colour well: the dialog is modal too).
  bool modal = false;
};

struct SurfacePointer {
  std::int32_t phase = 0;   // 0 down, 1 move, 2 up, 3 enter, 4 leave, 5 cancel
  double x = 0, y = 0;      // DIPs in the surface
  std::int32_t button = 0;  // 1 left, 2 right, 3 middle; 0 for moves
  std::uint32_t mods = 0;   // 1 Shift, 4 Alt, 8 Control
  std::int32_t kind = 0;    // 0 mouse, 1 touch, 2 pen
  std::int32_t id = 0;      // touch contact id
  double pressure = 1.0;
  double tilt_x = 0, tilt_y = 0;
  std::int32_t clicks = 1;  // 1, 2, 3 ... for presses
  int screen_x = 0, screen_y = 0;  // the same point on the screen, screen pixels
};

struct SurfaceHooks {
  std::function<void(gfx::Canvas& canvas, double scale)> paint;  // canvas in device pixels; scale = DPR
  std::function<bool(const SurfacePointer&)> pointer;            // true: the event was used
  std::function<bool(double x, double y, double delta, bool horizontal, std::uint32_t mods)> wheel;
  std::function<bool(const ShellMessage&)> key;   // WM_KEYDOWN, WM_KEYUP, WM_CHAR
  std::function<void(bool focused)> focus;
  std::function<bool()> close;                    // windows: false keeps the window open
  std::function<void(const std::vector<std::string>& paths, double x, double y)> drop;
  // A drag of local files over the surface: phase 0 enter, 1 over, 2 leave (no paths); for
  // enter and over, true accepts the drop (the copy cursor), false refuses it. Unset: any
  // drag with local files is accepted when `drop` is set.
  std::function<bool(int phase, const std::vector<std::string>& paths, double x, double y)> drag;
  // The surface's own messages: WM_TIMER (wparam the id) of its timers, WM_MOVE after its
  // window moved (any cause), WM_DPICHANGED after it went to a screen of another scale, and
  // every message given to post().
  std::function<void(const ShellMessage&)> message;
};

// Standard cursor shapes (the InputSystemCursorShape numbers).
enum CursorShape : std::int32_t {
  kCursorArrow = 0,
  kCursorCross = 1,
  kCursorHand = 3,
  kCursorIBeam = 5,
  kCursorSizeAll = 6,
  kCursorSizeNESW = 7,
  kCursorSizeNS = 8,
  kCursorSizeNWSE = 9,
  kCursorSizeWE = 10,
  kCursorWait = 11,
};

class Surface {
 public:
  Surface() = default;
  bool valid() const;
  void invalidate();
  void set_cursor(std::int32_t shape);
  void set_tooltip(const std::string& text);  // empty clears
  // What assistive technology reads for the surface (its accessible name and description).
  void set_accessible_text(const std::string& name, const std::string& description);
  void capture(bool on);
  void move(int screen_x, int screen_y);
  void resize(int width, int height);  // windows: screen pixels; children: DIPs
  void show(bool visible);
  bool visible() const;
  void enable(bool enabled);
  void focus();
  // Windows: raised above their siblings, made the active window and given the keyboard focus.
  void activate();
  // Shapes a pop-up or tool window to the union of the rectangles (DIPs); empty: no mask.
  void set_mask(const std::vector<gfx::Rect>& rects);
  double scale() const;  // device pixels per DIP
  double width() const;  // DIPs
  double height() const;
  // The surface's X11 window id (of its top-level window for a child); 0 without one, and 0 until
  // the window was first shown (asking never makes the window).
  std::uint64_t native() const;
  void destroy();

  // -- Windows (tool windows and pop-ups; children answer for their top-level window)

  // The window's outer rectangle, screen pixels; empty for an invalid surface.
  PixelRect frame_rect() const;
  void set_title(const std::string& title);
  // To the top of its owner's stack, without activating it.
  void raise();
  bool enabled() const;
  bool has_focus() const;
  // The window has the tool-window type (a utility window of its owner).
  bool tool_window() const;
  // The main window the surface's window belongs to, and that window's X11 id; 0 for none (the id
  // is 0 until the main window was first shown).
  WindowId owner() const;
  std::uint64_t owner_native() const;
  // Gives the window to another main window (it keeps its place, size and visibility); false
  // for an unknown window or a child surface.
  bool set_owner(WindowId owner);
  // Hands the move of the window to the window manager from the pointer's current press; false
  // when no window manager takes it (a bare X server), so the caller moves the window itself.
  bool start_system_move();

  // -- Timers and posted messages (through the `message` hook)

  // One timer per id, re-armed by a second call; a one-shot timer is gone before its tick.
  void set_timer(std::uint64_t id, unsigned ms, bool repeat);
  void kill_timer(std::uint64_t id);
  // Delivers the message to the `message` hook from the event loop, after what is queued now;
  // false for an invalid surface.
  bool post(const ShellMessage& message);

  struct Impl;
  explicit Surface(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// Pointer records of touch (kind 1): phase 0 down, 1 move, 2 up, 5 cancel, one record per
// contact with its id. A touch sequence whose first contact the pointer hook does not use (false)
// reaches the surface as mouse input instead, made by the toolkit.

// Makes a surface; an invalid handle when the owner or the named part does not exist or the
// window layer is not running.
Surface create_surface(const SurfaceSpec& spec, SurfaceHooks hooks);

}  // namespace velowinui
