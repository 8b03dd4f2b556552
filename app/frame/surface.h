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
};

struct SurfaceHooks {
  std::function<void(gfx::Canvas& canvas, double scale)> paint;  // canvas in device pixels; scale = DPR
  std::function<bool(const SurfacePointer&)> pointer;            // true: the event was used
  std::function<bool(double x, double y, double delta, bool horizontal, std::uint32_t mods)> wheel;
  std::function<bool(const ShellMessage&)> key;   // WM_KEYDOWN, WM_KEYUP, WM_CHAR
  std::function<void(bool focused)> focus;
  std::function<bool()> close;                    // windows: false keeps the window open
  std::function<void(const std::vector<std::string>& paths, double x, double y)> drop;
  // The device pixel ratio changed (the window moved to another screen, or the screen's scale
  // changed); called with the new ratio before the next paint.
  std::function<void(double scale)> scale_changed;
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
  // The surface's X11 window id (of its top-level window for a child); 0 without one.
  std::uint64_t native() const;
  void destroy();

  struct Impl;
  explicit Surface(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

// Makes a surface; an invalid handle when the owner or the named part does not exist or the
// window layer is not running.
Surface create_surface(const SurfaceSpec& spec, SurfaceHooks hooks);

}  // namespace velowinui
