// Canvas input: pointer, pen, touch (with the two-finger pinch), wheel, keys as Windows
// messages, focus loss, file drops from other programs (local files only) and the context
// request.
#include "app/frame/qt/canvas_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/canvas/page_canvas.h"
#include "app/frame/ime_client.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Takes no window id, so callers make their window current with a WindowScope first. The result is
// null when no hook is installed, and the hook itself may give null, so each handler tests it.
veloui::PageCanvas* page_canvas() {
  ShellHooks& h = shell_hooks();
  return h.current_canvas ? h.current_canvas() : nullptr;
}

// The message is stamped with the current window's id, which is why the handlers open a
// WindowScope before forwarding. With no hook installed the message is dropped.
void forward(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  ShellHooks& h = shell_hooks();
  if (!h.forward_window_message) return;
  ShellMessage m;
  m.message = message;
  m.wparam = wparam;
  m.lparam = lparam;
  m.window = current_window_id();
  h.forward_window_message(m);
}

enum Device { kMouse = 0, kTouch = 1, kPen = 2 };

// A pointer handler's window made current for the handler's length, with its record, its page
// canvas, and the event's position and modifier bits.
struct Handling {
  Handling(WindowId id, const QSinglePointEvent* event)
      : pos(event->position()), mods(modifier_bits(event->modifiers())) {
    // An id that is no longer known leaves w and c null, so the handler's test of this object
    // fails and it returns without touching anything.
    if (!find_window(id)) return;
    // The scope has to be in place before page_canvas() is called, since that asks for the current
    // window's canvas. Being a member, it lasts until the handler returns.
    scope.emplace(id);
    w = find_window(id);
    c = page_canvas();
  }
  explicit operator bool() const { return w && c; }
  std::optional<WindowScope> scope;
  ShellWindow* w = nullptr;
  veloui::PageCanvas* c = nullptr;
  QPointF pos;
  unsigned mods = 0;
};

void set_size_all_cursor(QWidget* w) { w->setCursor(Qt::SizeAllCursor); }

// Packs the pen's state into bits: 1 for a middle or right button held, 2 and 4 together for the
// eraser end. An eraser with the right button held gives 7, a plain tip gives 0.
unsigned pen_flags(const QTabletEvent* e) {
  unsigned flags = 0;
  if (e->buttons() & (Qt::MiddleButton | Qt::RightButton)) flags |= 1;
  if (e->pointerType() == QPointingDevice::PointerType::Eraser) flags |= 2 | 4;
  return flags;
}

// Finds a finger by its touch id, not its place in the list, because places shift when an earlier
// finger lifts. Gives -1 for a finger that is not being tracked.
int touch_index(const CanvasInputState& s, int id) {
  for (size_t i = 0; i < s.touches.size(); ++i)
    if (s.touches[i].id == id) return int(i);
  return -1;
}

}  // namespace

void redraw_and_refresh() {
  invalidate();
  refresh_chrome();
}

namespace {

// One client serves every window. It is built empty on first use and handed out by reference, so
// set_ime_client replaces it in place.
ImeClient& ime_client() {
  static ImeClient client;
  return client;
}

bool ime_wanted() {
  const ImeClient& c = ime_client();
  return c.enabled && c.enabled();
}

}  // namespace

void set_ime_client(ImeClient client) {
  // ime_update follows at once so that canvases already open take on the new state. A client
  // without an enabled callback turns input methods off for all of them.
  ime_client() = std::move(client);
  ime_update();
}

bool ime_client_installed() { return bool(ime_client().enabled); }

// Brings each window's canvas into line with the client. Needed whenever the answer of the
// client's enabled callback changes, because Qt delivers composition only to widgets with this
// attribute set.
void ime_update() {
  const bool on = ime_wanted();
  for (WindowId id : window_ids())
    if (ShellWindow* w = find_window(id); w && w->canvas) {
      if (w->canvas->testAttribute(Qt::WA_InputMethodEnabled) != on) w->canvas->setAttribute(Qt::WA_InputMethodEnabled, on);
    }
  // Makes the platform's input method ask again for text, selection and caret through
  // inputMethodQuery. The instance test covers calls made before the application object exists.
  if (QGuiApplication::instance()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

std::string input_method_language() {
  if (!QGuiApplication::instance()) return {};
  return QGuiApplication::inputMethod()->locale().bcp47Name().toStdString();
}

bool canvas_has_focus() {
  ShellWindow* w = active_window();
  return w && w->canvas && w->canvas->hasFocus();
}

// Answers from the client while it wants input, and from QWidget otherwise. Offsets are UTF-16
// units, the same units QString counts in, so they pass through without conversion.
QVariant CanvasWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  const ImeClient& c = ime_client();
  // Answered ahead of the fallback below, so that a switched-off client reports a plain false
  // here.
  if (query == Qt::ImEnabled) return ime_wanted();
  if (!ime_wanted()) return QWidget::inputMethodQuery(query);
  // Both stay 0 without a selection callback. From here on, start serves as the anchor and end as
  // the cursor.
  int start = 0, end = 0;
  if (c.selection) c.selection(&start, &end);
  switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
      const std::u16string t = c.text ? c.text() : std::u16string();
      const QString all = QString::fromUtf16(t.data(), qsizetype(t.size()));
      if (query == Qt::ImSurroundingText) return all;
      // Clamped because the selection and the text come from separate callbacks and need not
      // agree. With "hello" and end 3, the text before the cursor is "hel" and the text after it
      // "lo".
      const int at = std::clamp(end, 0, int(all.size()));
      return query == Qt::ImTextBeforeCursor ? all.left(at) : all.mid(at);
    }
    case Qt::ImCursorPosition:
      return end;
    case Qt::ImAnchorPosition:
      return start;
    case Qt::ImCurrentSelection: {
      const std::u16string t = c.text ? c.text() : std::u16string();
      // The lower bound for b is a, so the length is never negative. With "hello", start 1 and end
      // 3 this yields "el"; an end of 9 is cut to 5 and yields "ello".
      const int a = std::clamp(start, 0, int(t.size())), b = std::clamp(end, a, int(t.size()));
      return QString::fromUtf16(t.data() + a, b - a);
    }
    case Qt::ImCursorRectangle: {
      double x = 0, y = 0, w = 0, h = 0;
      // A caret may be reported with no width; at least one unit each way keeps the rectangle from
      // being empty, which QRectF would treat as no area.
      if (c.caret && c.caret(&x, &y, &w, &h)) return QRectF(x, y, std::max(w, 1.0), std::max(h, 1.0));
      return QRectF();
    }
    case Qt::ImHints:
      return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    default:
      return QWidget::inputMethodQuery(query);
  }
}

// Applies an input method event in a fixed order: committed text first, then any selection, then
// the composing state. The selection can therefore refer to the text as it stands after the
// commit.
void CanvasWidget::inputMethodEvent(QInputMethodEvent* event) {
  const ImeClient& c = ime_client();
  event->accept();
  if (!find_window(id_) || !ime_wanted()) return;
  WindowScope scope(id_);
  const QString commit = event->commitString();
  // An empty commit string with a replacement length still goes through, as it deletes the
  // replaced range.
  if (!commit.isEmpty() || event->replacementLength() > 0) {
    int start = 0, end = 0;
    if (c.selection) c.selection(&start, &end);
    // The replacement range is counted from the cursor and takes the place of the selection. With
    // end 5, a replacement start of -2 and length 2, units 3 to 5 are replaced.
    if (event->replacementStart() != 0 || event->replacementLength() != 0) {
      start = end + event->replacementStart();
      end = start + event->replacementLength();
    }
    // Copied with an explicit length, as UTF-16 units, so the client receives exactly what was
    // committed.
    const std::u16string text(reinterpret_cast<const char16_t*>(commit.utf16()), std::size_t(commit.size()));
    if (c.commit) c.commit(start, end, text);
  }
  for (const QInputMethodEvent::Attribute& a : event->attributes())
    if (a.type == QInputMethodEvent::Selection && c.select) c.select(a.start, a.start + a.length);
  // Only whether preedit text exists is passed on, not the text itself. An empty preedit marks the
  // end of a composition, and is reported after its commit.
  if (c.composing) c.composing(!event->preeditString().isEmpty());
}

CanvasWidget::CanvasWidget(WindowId id) : id_(id) {
  // Qt no longer clears the background for this widget, so paintEvent has to cover the whole
  // exposed area, even before there is a frame to show.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive only while a button is held, and the hover and cursor
  // updates in mouseMoveEvent would not happen. The next line does the same for a hovering pen.
  setMouseTracking(true);
  setTabletTracking(true);
  setMinimumSize(32, 32);
}

void CanvasWidget::wire_input() {
  // Lets the canvas take focus by click as well as by Tab; key and input method events go to the
  // focused widget.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QString::fromUtf8(veloui::tr("Document canvas")));
  setAcceptDrops(true);
  // Qt turns touches into mouse events for widgets that do not ask for them, and the two-finger
  // pinch needs the separate points.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  ShellWindow* w = find_window(id_);
  // Before the first frame was asked for (the window's layout still settling) the background.
  if (!w || !w->frame_ready) {
    p.fillRect(rect(), palette().window());
    return;
  }
  // Opened before painting so that paint_frame works on this window, whichever one was current
  // when Qt asked for the paint.
  WindowScope scope(id_);
  paint_frame(p, event->region());
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!find_window(id_)) return;
  // invalidate takes no window argument, so this window is made current first.
  WindowScope scope(id_);
  invalidate();
}

void CanvasWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  invalidate();
}

// Common start of a gesture for mouse, pen and single touch. The caller must have made the window
// current. x and y are widget coordinates, while physical is the same point in device pixels, used
// only for counting clicks.
void CanvasWidget::press(double x, double y, unsigned mods, int device, const QPointF& physical) {
  ShellWindow* w = find_window(id_);
  veloui::PageCanvas* c = page_canvas();
  if (!w || !c) return;
  ShellHooks& h = shell_hooks();
  int clicks = 1;
  // Rounded to whole device pixels: at a scale of 1.5, x 101 becomes 151.5 and is counted at 152.
  // Without the hook each press is a single click.
  if (h.click_count) clicks = h.click_count(int(std::lround(physical.x())), int(std::lround(physical.y())), false);
  (void)device;
  // From here moves go to pointer_move instead of pointer_hover until release() clears the flag.
  // It is set whatever pointer_down returns, as that result only says whether to redraw.
  w->input.gesture = true;
  if (c->pointer_down(x, y, clicks, int(mods))) redraw_and_refresh();
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  breadcrumb("PointerPressed");
  const Handling h(id_, event);
  if (!h) return;
  if (event->button() == Qt::MiddleButton) {
    // A middle press pans and starts no gesture. If the canvas refuses the pan, no state is
    // changed and the event is left to the parent.
    if (h.c->begin_pan(h.pos.x(), h.pos.y())) {
      h.w->input.middle_pan = true;
      set_size_all_cursor(this);
      event->accept();
    } else {
      event->ignore();
    }
    return;
  }
  if (event->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    ShellHooks& hooks = shell_hooks();
    // The canvas itself takes the focus here, so focusOutEvent need not fire; a running text edit
    // is told directly that it has lost focus.
    if (hooks.text_editing_active && hooks.text_editing_active() && hooks.forward_window_message)
      forward(WM_KILLFOCUS, 0, 0);
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // Event positions are in logical units; multiplying by the scale gives the device pixels that
  // press() wants. The fallback to 1 keeps the product meaningful.
  const double s = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  press(h.pos.x(), h.pos.y(), h.mods, kMouse, QPointF(h.pos.x() * s, h.pos.y() * s));
  event->accept();
}

void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The toolkit turns the second press of a double click into this event.
  mousePressEvent(event);
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  breadcrumb("PointerMoved");
  const Handling h(id_, event);
  if (!h) return;
  // The pan is tested first because it runs with gesture unset; otherwise its moves would be
  // handled as hovering.
  if (h.w->input.middle_pan) {
    const bool moved = h.c->pan_move(h.pos.x(), h.pos.y());
    set_size_all_cursor(this);
    event->accept();
    if (moved) redraw_and_refresh();
    return;
  }
  bool changed = false;
  if (h.w->input.gesture) {
    changed = h.c->pointer_move(h.pos.x(), h.pos.y(), int(h.mods));
    // The canvas can also pan within an ordinary gesture, so its own flags are consulted after the
    // move.
    if (h.c->latched_pan || h.c->middle_pan) set_size_all_cursor(this);
  } else {
    changed = h.c->pointer_hover(h.pos.x(), h.pos.y());
    update_cursor(h.pos.x(), h.pos.y(), h.mods);
  }
  if (changed) redraw_and_refresh();
}

// Common end for mouse, pen and touch. The states are tried in order: pinch, middle pan, then pen
// stroke and gesture. If none is running, as after a right click, the release does nothing.
void CanvasWidget::release(double x, double y, unsigned mods, bool) {
  ShellWindow* w = find_window(id_);
  veloui::PageCanvas* c = page_canvas();
  if (!w || !c) return;
  ShellHooks& h = shell_hooks();
  // Lifting one of two fingers leaves pinching set, because pinch_begin does nothing with fewer
  // than two touches. The remaining finger then cannot start drawing, and the pinch ends when the
  // last one lifts. Going from three fingers to two sets a new baseline from those still down.
  if (w->input.pinching) {
    if (w->input.touches.empty())
      w->input.pinching = false;
    else
      pinch_begin();
    redraw_and_refresh();
    return;
  }
  if (w->input.middle_pan) {
    w->input.middle_pan = false;
    c->end_pan();
    update_cursor(x, y, mods);
    redraw_and_refresh();
    return;
  }
  // No return follows, since a pen press sets both pen_stroke and gesture and both have to be
  // closed. The pressure and tilt are those last stored on the canvas, which tabletEvent does just
  // before calling here.
  if (w->input.pen_stroke && h.pen_input) {
    h.pen_input(2, x, y, c->pressure, c->tilt_x, c->tilt_y, 0);
    w->input.pen_stroke = false;
  }
  if (w->input.gesture) {
    w->input.gesture = false;
    const bool changed = c->pointer_up(x, y, int(mods));
    update_cursor(x, y, mods);
    if (changed) redraw_and_refresh();
  }
}

// Handling is not used because release() looks up the window and canvas itself; only the scope has
// to be opened here.
void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  const QPointF pos = event->position();
  release(pos.x(), pos.y(), modifier_bits(event->modifiers()), true);
}

void CanvasWidget::enterEvent(QEnterEvent* event) {
  breadcrumb("PointerEntered");
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  if (page_canvas()) update_cursor(event->position().x(), event->position().y(), modifier_bits(event->modifiers()));
}

void CanvasWidget::leaveEvent(QEvent*) {
  breadcrumb("PointerExited");
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  if (veloui::PageCanvas* c = page_canvas()) c->pointer_leave();
  invalidate();
}

void CanvasWidget::wheelEvent(QWheelEvent* event) {
  breadcrumb("PointerWheelChanged");
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  ShellHooks& h = shell_hooks();
  if (!h.wheel) return;
  const QPoint a = event->angleDelta();
  // Vertical movement wins when both axes report: (30, 120) scrolls vertically by 120, while (120,
  // 0) scrolls horizontally by 120.
  const bool horizontal = a.y() == 0 && a.x() != 0;
  const double delta = horizontal ? a.x() : a.y();
  const Qt::KeyboardModifiers m = event->modifiers();
  // The key state is checked as well, so Control counts even when the event's own modifiers lack
  // it.
  const bool control = (m & Qt::ControlModifier) || key_down(VK_CONTROL);
  h.wheel(event->position().x(), event->position().y(), delta, horizontal, control, m & Qt::ShiftModifier,
          m & Qt::AltModifier);
  event->accept();
  redraw_and_refresh();
}

void CanvasWidget::tabletEvent(QTabletEvent* event) {
  const Handling scope(id_, event);
  if (!scope) return;
  ShellWindow* w = scope.w;
  veloui::PageCanvas* c = scope.c;
  ShellHooks& h = shell_hooks();
  const QPointF pos = scope.pos;
  const unsigned mods = scope.mods;
  const double pressure = event->pressure(), tx = event->xTilt(), ty = event->yTilt();
  // Qt follows an ignored tablet event with a synthesized mouse event; accepting it keeps one
  // stroke from being handled twice.
  event->accept();
  switch (event->type()) {
    case QEvent::TabletPress: {
      breadcrumb("PointerPressed");
      setFocus(Qt::MouseFocusReason);
      // Stored before press(), so that pointer_down already finds the pen's pressure and tilt on
      // the canvas.
      c->set_pointer_details(pressure, tx, ty, kPen);
      if (h.pen_input) {
        // The first argument is the phase: 0 for down, 1 for a move, 2 for up, the last sent from
        // release(). Setting pen_stroke also makes touch() pass over new fingers until the pen
        // lifts.
        h.pen_input(0, pos.x(), pos.y(), pressure, tx, ty, pen_flags(event));
        w->input.pen_stroke = true;
      }
      const double s = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
      press(pos.x(), pos.y(), mods, kPen, QPointF(pos.x() * s, pos.y() * s));
      break;
    }
    case QEvent::TabletMove: {
      breadcrumb("PointerMoved");
      c->set_pointer_details(pressure, tx, ty, kPen);
      if (w->input.pen_stroke && h.pen_input) h.pen_input(1, pos.x(), pos.y(), pressure, tx, ty, pen_flags(event));
      bool changed = false;
      // A pen hovering above the surface sends moves too; these take the hover path, as an
      // unpressed mouse does.
      if (w->input.gesture) {
        changed = c->pointer_move(pos.x(), pos.y(), int(mods));
      } else {
        changed = c->pointer_hover(pos.x(), pos.y());
        update_cursor(pos.x(), pos.y(), mods);
      }
      if (changed) redraw_and_refresh();
      break;
    }
    case QEvent::TabletRelease:
      c->set_pointer_details(pressure, tx, ty, kPen);
      release(pos.x(), pos.y(), mods, true);
      // Back to full pressure, no tilt and the mouse, since mousePressEvent sets no details and
      // would otherwise inherit the pen's last ones. It must come after release(), which still
      // reads them.
      c->set_pointer_details(1.0, 0, 0, kMouse);
      break;
    default:
      break;
  }
}

// Records the midpoint and distance of the first two touches as the baseline for pinch_update.
// Further fingers do not affect it. With fewer than two touches the state is left as it was.
void CanvasWidget::pinch_begin() {
  ShellWindow* w = find_window(id_);
  if (!w || w->input.touches.size() < 2) return;
  CanvasInputState& s = w->input;
  s.pinching = true;
  const TouchPoint &a = s.touches[0], &b = s.touches[1];
  s.pinch_center_x = (a.x + b.x) / 2;
  s.pinch_center_y = (a.y + b.y) / 2;
  s.pinch_distance = std::hypot(a.x - b.x, a.y - b.y);
}

// Turns the change since the last baseline into a scroll and a zoom. Fingers at (100,100) and
// (200,100), the second moving to (250,100): the centre goes from 150 to 175 and the distance from
// 100 to 150, so it scrolls by 25 and zooms by 1.5 around (175,100).
bool CanvasWidget::pinch_update() {
  ShellWindow* w = find_window(id_);
  if (!w || !w->input.pinching || w->input.touches.size() < 2) return false;
  CanvasInputState& s = w->input;
  ShellHooks& h = shell_hooks();
  const TouchPoint &a = s.touches[0], &b = s.touches[1];
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, d = std::hypot(a.x - b.x, a.y - b.y);
  bool changed = false;
  const double dx = cx - s.pinch_center_x, dy = cy - s.pinch_center_y;
  if (h.scroll_by && (dx != 0 || dy != 0)) {
    h.scroll_by(dx, dy);
    changed = true;
  }
  // Fingers 8 units apart or less give no zoom, because a tiny distance as divisor would make the
  // ratio jump. The clamp limits a single step to between an eighth and eight times.
  if (h.zoom_at && s.pinch_distance > 8 && d > 8) {
    const double ratio = std::clamp(d / s.pinch_distance, 0.125, 8.0);
    if (ratio != 1) {
      h.zoom_at(ratio, cx, cy);
      changed = true;
    }
  }
  // The baseline moves on with every step, so each update applies only its own change. Leaving it
  // in place would apply the earlier movement again.
  s.pinch_center_x = cx;
  s.pinch_center_y = cy;
  s.pinch_distance = d;
  return changed;
}

void CanvasWidget::touch(QTouchEvent* event) {
  ShellWindow* w = find_window(id_);
  veloui::PageCanvas* c = page_canvas();
  if (!w || !c) return;
  CanvasInputState& s = w->input;
  const unsigned mods = modifier_bits(event->modifiers());
  const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  for (const QEventPoint& p : event->points()) {
    const QPointF pos = p.position();
    const int id = p.id();
    if (p.state() == QEventPoint::Pressed) {
      breadcrumb("PointerPressed");
      setFocus(Qt::MouseFocusReason);
      // While a pen stroke runs, a new finger, such as a resting hand, is not recorded and starts
      // neither a gesture nor a pinch.
      if (s.pen_stroke) continue;
      const int i = touch_index(s, id);
      // An id already in the list is overwritten, so one finger cannot be counted twice and
      // mistaken for a pinch.
      if (i < 0)
        s.touches.push_back(TouchPoint{id, pos.x(), pos.y()});
      else
        s.touches[size_t(i)] = TouchPoint{id, pos.x(), pos.y()};
      if (s.touches.size() >= 2) {
        // The first finger has already begun a gesture; it is finished at that finger's position
        // before the pinch starts, so the canvas is not left with a pointer down.
        if (s.gesture) {
          s.gesture = false;
          c->pointer_up(s.touches[0].x, s.touches[0].y, int(mods));
        }
        pinch_begin();
        redraw_and_refresh();
        continue;
      }
      c->set_pointer_details(1.0, 0, 0, kTouch);
      press(pos.x(), pos.y(), mods, kTouch, QPointF(pos.x() * scale, pos.y() * scale));
    } else if (p.state() == QEventPoint::Updated) {
      breadcrumb("PointerMoved");
      const int i = touch_index(s, id);
      if (i >= 0) s.touches[size_t(i)] = TouchPoint{id, pos.x(), pos.y()};
      // During a pinch no move reaches pointer_move, even with one finger left; pinch_update then
      // returns false and nothing happens.
      if (s.pinching) {
        if (pinch_update()) redraw_and_refresh();
        continue;
      }
      if (s.gesture && c->pointer_move(pos.x(), pos.y(), int(mods))) redraw_and_refresh();
    } else if (p.state() == QEventPoint::Released) {
      const int i = touch_index(s, id);
      // Removed before release() is called, because that decides from the remaining touches
      // whether the pinch is over.
      if (i >= 0) s.touches.erase(s.touches.begin() + i);
      release(pos.x(), pos.y(), mods, true);
    }
  }
}

bool CanvasWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (find_window(id_)) {
        WindowScope scope(id_);
        touch(static_cast<QTouchEvent*>(event));
      }
      // Accepted even when the window is gone: Qt sends the updates and the end of a touch only to
      // a widget that accepted its beginning.
      event->accept();
      return true;
    case QEvent::KeyPress: {
      // Tab and Backtab reach the shell like any other key instead of moving the focus.
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        keyPressEvent(k);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

// Sends a key as Windows would: WM_KEYDOWN first, then WM_CHAR for the text it yields. A key
// without a virtual key code sends only its text.
void CanvasWidget::keyPressEvent(QKeyEvent* event) {
  breadcrumb("KeyDown");
  event->accept();
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  if (!shell_hooks().forward_window_message) return;
  const Qt::KeyboardModifiers m = event->modifiers();
  const int vk = vk_from_qt_key(event->key(), m);
  if (vk != 0) forward(WM_KEYDOWN, std::uint64_t(vk), event->isAutoRepeat() ? kKeyRepeatBit : 0);
  // The cursor depends on the modifiers, so it is refreshed here without waiting for the mouse to
  // move.
  if (is_modifier_key(vk)) refresh_cursor_at_mouse();
  // A key that may produce a character: its text follows as WM_CHAR, one UTF-16 unit each.
  const bool chord = (m & Qt::ControlModifier) || (m & Qt::AltModifier) || key_down(VK_CONTROL) || key_down(VK_MENU);
  // While a composition is open its characters reach the text only through the input method.
  const bool composing = ime_client().is_composing && ime_client().is_composing();
  // The window is looked up again because handling the key-down may have closed it.
  if (!chord && !composing && (vk == 0 || is_character_key(vk)) && find_window(id_)) {
    const QString text = event->text();
    // Control characters are left out, so Enter, Backspace and Delete arrive as key-downs only. A
    // character beyond the 16-bit range takes two messages: U+1F600 goes as 0xD83D, then 0xDE00.
    for (QChar ch : text)
      if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F) forward(WM_CHAR, ch.unicode(), 0);
  }
  redraw_and_refresh();
}

void CanvasWidget::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // A held key's repeats come as release and press pairs: the key stays down, as the shell's
  // repeated key-downs say, and nothing is drawn for it.
  if (event->isAutoRepeat()) return;
  breadcrumb("KeyUp");
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  if (!shell_hooks().forward_window_message) return;
  const int vk = vk_from_qt_key(event->key(), event->modifiers());
  if (vk != 0) forward(WM_KEYUP, std::uint64_t(vk), 0);
  if (is_modifier_key(vk)) refresh_cursor_at_mouse();
  redraw_and_refresh();
}

void CanvasWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  breadcrumb("LostFocus");
  // The input method client hears of every focus loss, even one within the same window, which the
  // shell is not told about below.
  if (ime_client().focus_out) ime_client().focus_out();
  if (!find_window(id_) || !shell_hooks().forward_window_message) return;
  WindowScope scope(id_);
  QWidget* now = QApplication::focusWidget();
  // Focus moving to another widget of this window is not a loss for the shell. When focus goes to
  // another program, now is null and the message is sent.
  if (now && now->window() == window()) return;
  forward(WM_KILLFOCUS, 0, 0);
}

namespace {

// One local file URL is enough to accept a mixed drag; dropEvent then skips the rest one by one.
bool has_local_files(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) return true;
  return false;
}

}  // namespace

void CanvasWidget::dragEnterEvent(QDragEnterEvent* event) {
  breadcrumb("DragOver");
  dragMoveEvent(event);
}

// Local files are taken as a copy, whether a document is open or not.
void CanvasWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (has_local_files(event->mimeData()) && shell_hooks().drop_files) {
    // Set explicitly rather than taking the proposed action: if a move were accepted, the source
    // could remove its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CanvasWidget::dropEvent(QDropEvent* event) {
  breadcrumb("Drop");
  if (!has_local_files(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  std::vector<std::string> paths;
  for (const QUrl& u : event->mimeData()->urls()) {
    if (!u.isLocalFile()) continue;
    const QString path = u.toLocalFile();
    // Folders and other items are passed over.
    if (!QFileInfo(path).isFile()) continue;
    paths.push_back(path.toStdString());
  }
  // The files are placed once the drag has ended, so that the source is not held waiting on
  // whatever placing them shows.
  const QPointF pos = event->position();
  // The event does not outlive this handler, so id, paths and position are captured by value.
  const WindowId id = id_;
  // With this as context, the call is dropped if the widget is destroyed first. The window is
  // looked up again inside, since it may close in between.
  QTimer::singleShot(0, this, [id, paths, pos] {
    if (!find_window(id)) return;
    WindowScope scope(id);
    // A drop of folders alone leaves paths empty; the hook is then not called, but the redraw
    // still follows.
    if (!paths.empty() && shell_hooks().drop_files) shell_hooks().drop_files(paths, pos.x(), pos.y());
    redraw_and_refresh();
  });
}

void CanvasWidget::contextMenuEvent(QContextMenuEvent* event) {
  breadcrumb("ContextRequested");
  event->accept();
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  double x = event->pos().x(), y = event->pos().y();
  // A request from the keyboard has no pointer position to go by, so the menu opens at the middle
  // of the canvas, (400, 300) for one of 800 by 600.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    x = width() / 2.0;
    y = height() / 2.0;
  }
  show_context_menu(x, y);
}

}  // namespace velowinui
