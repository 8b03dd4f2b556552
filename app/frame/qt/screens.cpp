// Window and screen geometry in screen pixels (global position x device pixel ratio): main
// windows' rectangles and header bands, work areas and the pointer.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include <cmath>

#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

// A null widget or a ratio that isn't positive counts as 1.0, so the callers can multiply by the
// result without a check and never collapse a rectangle to nothing.
double ratio_of(const QWidget* w) {
  const double s = w ? w->devicePixelRatioF() : 1.0;
  return s > 0 ? s : 1.0;
}

double ratio_of(const QScreen* s) {
  const double r = s ? s->devicePixelRatio() : 1.0;
  return r > 0 ? r : 1.0;
}

// Right and bottom come from left + width and top + height, since QRect::right() is one less; the
// result's far edges are exclusive. Each edge is rounded by itself, so rectangles that touch in
// toolkit units still touch in pixels: left 101, width 33 at 1.5 gives 152 to 201.
PixelRect pixels_of(const QRect& r, double scale) {
  return PixelRect{int(std::lround(r.left() * scale)), int(std::lround(r.top() * scale)),
                   int(std::lround((r.left() + r.width()) * scale)), int(std::lround((r.top() + r.height()) * scale))};
}

long long overlap(const PixelRect& a, const PixelRect& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides must be positive before multiplying: gaps of -10 and -20 would otherwise count as
  // an area of 200.
  return w > 0 && h > 0 ? w * h : 0;
}

// The bottom edge of a visible part of the window, in global toolkit coordinates; `fallback`
// when it is hidden.
int part_bottom(const QWidget* part, int fallback) {
  if (!part || !part->isVisible()) return fallback;
  // height() is one past the last row, so this edge is exclusive too.
  return part->mapToGlobal(QPoint(0, part->height())).y();
}

}  // namespace

PixelRect window_frame_rect(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window) return PixelRect{};
  return pixels_of(w->window->frameGeometry(), ratio_of(w->window));
}

bool window_visible(WindowId id) {
  ShellWindow* w = find_window(id);
  return w && w->window && w->window->isVisible();
}

bool window_minimized(WindowId id) {
  ShellWindow* w = find_window(id);
  return w && w->window && w->window->isMinimized();
}

bool window_maximized(WindowId id) {
  ShellWindow* w = find_window(id);
  return w && w->window && w->window->isMaximized();
}

void minimize_window(WindowId id) {
  if (ShellWindow* w = find_window(id); w && w->window) w->window->showMinimized();
}

void set_window_maximized(WindowId id, bool maximized) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window) return;
  if (maximized)
    w->window->showMaximized();
  else
    w->window->showNormal();
}

void raise_window(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window) return;
  // raise() only changes the stacking order, so a minimized window has to be shown again first.
  if (w->window->isMinimized()) w->window->showNormal();
  w->window->raise();
}

PixelRect window_header_band(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window || !w->window->isVisible() || w->window->isMinimized()) return PixelRect{};
  const QRect frame = w->window->frameGeometry();
  // Starts at the top of the client area, below any native title bar; each visible part can then
  // only push the edge down. With the frame at 100, the client area at 130 and a menu bar ending
  // at 154, the band is 54 high.
  int bottom = w->window->mapToGlobal(QPoint(0, 0)).y();
  bottom = std::max(bottom, part_bottom(w->title_bar_root, bottom));
  bottom = std::max(bottom, part_bottom(w->menu_bar, bottom));
  bottom = std::max(bottom, part_bottom(w->header_row, bottom));
  if (bottom <= frame.top()) return PixelRect{};
  return pixels_of(QRect(frame.left(), frame.top(), frame.width(), bottom - frame.top()), ratio_of(w->window));
}

bool screen_work_area(const PixelRect& rect, PixelRect* work_area) {
  // The cast also fails on a null instance, so a call before the application exists returns here.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  long long best = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const long long o = overlap(rect, pixels_of(s->geometry(), ratio_of(s)));
    // Strictly greater, from 0: a screen without overlap is never taken, a tie keeps the earlier
    // screen, and work_area stays untouched when the result is false.
    if (o > best) {
      best = o;
      if (work_area) *work_area = pixels_of(s->availableGeometry(), ratio_of(s));
    }
  }
  return best > 0;
}

PixelRect window_work_area(WindowId id) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return PixelRect{};
  ShellWindow* w = find_window(id);
  QScreen* s = w && w->window ? w->window->screen() : nullptr;
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? pixels_of(s->availableGeometry(), ratio_of(s)) : PixelRect{};
}

bool cursor_screen_position(int* x, int* y) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QPoint p = QCursor::pos();
  // Null when the point lies on no screen; the primary screen's ratio then serves.
  QScreen* s = QGuiApplication::screenAt(p);
  const double r = ratio_of(s ? s : QGuiApplication::primaryScreen());
  if (x) *x = int(std::lround(p.x() * r));
  if (y) *y = int(std::lround(p.y() * r));
  return true;
}

std::uint64_t focused_native_window() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  QWidget* focus = QApplication::focusWidget();
  // internalWinId() gives 0 when there is no native window yet, where winId() would create one.
  return focus ? std::uint64_t(focus->window()->internalWinId()) : 0;
}

void focus_canvas(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window) return;
  w->window->activateWindow();
  if (w->canvas) w->canvas->setFocus(Qt::OtherFocusReason);
}

}  // namespace velowinui
