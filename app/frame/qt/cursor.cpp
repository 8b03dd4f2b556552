// The pointer shape over the canvas (the controller's cursor codes), the canvas tooltip and the
// cursor dump (VELO_CURSOR_DUMP, replaced atomically after every decision).
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QToolTip>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/canvas/page_canvas.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/atomic_file.h"
#include "foundation/small_text.h"

namespace velowinui {

namespace {

// Chooses the pointer shape for a canvas position, sets it on the current window's canvas and
// records the decision. update_cursor looks at the page canvas's pan state first and asks the
// cursor_at hook otherwise; it stores the outcome in the shared CursorState, which is then written
// to the dump file. refresh_cursor_at_mouse runs the same path from the real mouse position. The
// tooltip setter is separate and works on the window's own input state.
const std::string& cursor_dump_path() {
  static const std::string path = [] {
    const char* v = std::getenv("VELO_CURSOR_DUMP");
    const size_t n = v ? std::strlen(v) : 0;
    // A variable that is unset, empty or longer than 1023 bytes gives an empty path, which turns
    // the dump off. It is read once, so changing it later has no effect.
    return n >= 1 && n <= 1023 ? std::string(v) : std::string();
  }();
  return path;
}

void dump_cursor_state() {
  const std::string& path = cursor_dump_path();
  if (path.empty()) return;
  velo::write_file_atomically(path, cursor_dump_text(cursor_state()), nullptr);
}

bool apply_cursor(std::int32_t shape) {
  ShellWindow* w = active_window();
  if (!w || !w->canvas) return false;
  w->canvas->setCursor(QCursor(qt_cursor_shape(shape)));
  return true;
}

}  // namespace

Qt::CursorShape qt_cursor_shape(std::int32_t shape) {
  switch (shape) {
    case kCursorCross:
      return Qt::CrossCursor;
    case kCursorHand:
      return Qt::PointingHandCursor;
    case kCursorIBeam:
      return Qt::IBeamCursor;
    case kCursorSizeAll:
      return Qt::SizeAllCursor;
    case kCursorSizeNESW:
      return Qt::SizeBDiagCursor;
    case kCursorSizeNS:
      return Qt::SizeVerCursor;
    case kCursorSizeNWSE:
      return Qt::SizeFDiagCursor;
    case kCursorSizeWE:
      return Qt::SizeHorCursor;
    case kCursorWait:
      return Qt::WaitCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// One state serves all windows: it holds the latest decision, whichever window that was made for.
CursorState& cursor_state() {
  static CursorState state;
  return state;
}

std::int32_t cursor_shape_for_code(std::int32_t code) {
  switch (code) {
    case 3:
      return kCursorIBeam;
    case 4:
    case 10:
    case 11:
      return kCursorCross;
    case 5:
      return kCursorHand;
    case 6:
      return kCursorSizeNS;
    case 7:
      return kCursorSizeWE;
    case 8:
      return kCursorSizeNESW;
    case 9:
      return kCursorSizeNWSE;
    default:
      return kCursorArrow;
  }
}

std::string cursor_dump_text(const CursorState& s) {
  return "{\"want\":" + std::to_string(s.want) + ",\"shape\":" + std::to_string(s.shape) +
         ",\"applied\":" + (s.applied ? "true" : "false") + ",\"x\":" + velo::fixed_text(s.x, 1) +
         ",\"y\":" + velo::fixed_text(s.y, 1) + "}";
}

void update_cursor(double x, double y, unsigned modifiers) {
  CursorState& s = cursor_state();
  s.x = x;
  s.y = y;
  ShellHooks& h = shell_hooks();
  veloui::PageCanvas* c = h.current_canvas ? h.current_canvas() : nullptr;
  bool taken = false;
  std::int32_t shape = kCursorArrow;
  // A running pan outranks pan_latch, and both outrank the hook, which is not asked while either
  // holds. The negative values mark in the dump that the shape came from a pan.
  if (c && (c->latched_pan || c->middle_pan)) {
    s.want = -2;
    shape = kCursorSizeAll;
    taken = true;
  } else if (c && c->pan_latch) {
    s.want = -3;
    shape = kCursorHand;
    taken = true;
  } else if (h.cursor_at) {
    const int code = h.cursor_at(x, y, modifiers);
    s.want = code;
    s.shape = cursor_shape_for_code(code);
    shape = s.shape;
    taken = true;
  }
  // With no pan and no hook, apply_cursor is not called: the canvas keeps the cursor it had and
  // the dump says applied is false.
  s.applied = taken && apply_cursor(shape);
  dump_cursor_state();
}

bool cursor_in_canvas(double* x, double* y) {
  ShellWindow* w = active_window();
  if (!w || !w->canvas || !w->window) return false;
  const QPoint global = QCursor::pos();
  QWidget* under = QApplication::widgetAt(global);
  // Another window lying over the canvas is what widgetAt finds, so the mouse then counts as
  // outside even though its position is within the canvas.
  if (!under || under->window() != w->window) return false;
  const QPoint local = w->canvas->mapFromGlobal(global);
  if (local.x() < 0 || local.y() < 0 || local.x() >= w->canvas->width() || local.y() >= w->canvas->height())
    return false;
  if (x) *x = local.x();
  if (y) *y = local.y();
  return true;
}

void refresh_cursor_at_mouse() {
  double x = 0, y = 0;
  if (!cursor_in_canvas(&x, &y)) return;
  // No input event need have led here, so the modifiers are asked from the system instead of taken
  // from the last event.
  update_cursor(x, y, modifier_bits(QGuiApplication::queryKeyboardModifiers()));
}

void set_canvas_tooltip(const std::string& text) {
  ShellWindow* w = active_window();
  if (!w || !w->canvas) return;
  if (text == w->input.tooltip) return;
  w->input.tooltip = text;
  w->canvas->setToolTip(QString::fromStdString(text));
  // Clearing the text does not take down a tip that is already on screen.
  if (text.empty()) QToolTip::hideText();
}

}  // namespace velowinui
