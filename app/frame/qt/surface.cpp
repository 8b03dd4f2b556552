// Custom-drawn surfaces: a widget that paints through its hooks with gfx into the window's pixels,
// and hands its pointer, wheel, key, focus, close and drop events to the same hooks.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTabletEvent>
#include <QTimer>
#include <QToolTip>
#include <QTouchEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <map>

#include "app/frame/qt/frame_qt.h"
#include "foundation/allocator.h"
#include "platform/gfx/surface.h"

namespace velowinui {

// Looks at direct children only and returns the first visible one that is a window of its own;
// pop-ups nested deeper are not found.
QWidget* open_popup_of(const QWidget* owner) {
  if (!owner) return nullptr;
  for (QObject* c : owner->children())
    if (auto* pop = qobject_cast<QWidget*>(c); pop && pop->isWindow() && pop->isVisible()) return pop;
  return nullptr;
}

namespace {

// A drawn surface as the accessibility bridge sees it: its child widgets, then the context menu
// it opened (a menu is a parentless pop-up to the bridge, which would leave it out).
class SurfaceAccessible : public QAccessibleWidget {
 public:
  explicit SurfaceAccessible(QWidget* w) : QAccessibleWidget(w) {}
  // The open pop-up counts as one more child after the widget's own. With three child widgets the
  // count is 4 and index 3 is the pop-up; child() and indexOfChild() must keep to the same
  // numbering.
  int childCount() const override { return QAccessibleWidget::childCount() + (open_popup_of(widget()) ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    QWidget* pop = index == own ? open_popup_of(widget()) : nullptr;
    return pop ? QAccessible::queryAccessibleInterface(pop) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QWidget* pop = open_popup_of(widget());
    if (pop && child && child->object() == pop) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
};

// Null for other objects lets the toolkit go on to its remaining factories, so ordinary widgets
// keep their usual interface.
QAccessibleInterface* surface_accessible(const QString&, QObject* o) {
  auto* w = qobject_cast<QWidget*>(o);
  return w && w->property("velo_surface").toBool() ? new SurfaceAccessible(w) : nullptr;
}

}  // namespace

// Turns toolkit events into SurfacePointer and ShellMessage values and passes them to the hooks. A
// hook may be empty, so each use tests it first. For input, the hook's answer decides whether the
// event is accepted or ignored, and an ignored one can go on to the parent widget.
class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(QWidget* parent, Qt::WindowFlags flags, SurfaceHooks hooks)
      : QWidget(parent, flags), hooks_(std::move(hooks)) {
    // The toolkit no longer clears the background before a paint, so paintEvent has to cover the
    // whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Moves arrive without a button held, which hover feedback needs.
    setMouseTracking(true);
    // Before the bridge first asks about it (it keeps the first interface it made); the window
    // walk names drawn surfaces by it too.
    setProperty("velo_surface", true);
  }
  SurfaceHooks hooks_;
  // Only when the paint target is not an image the surface can draw in (paint_in_place).
  std::unique_ptr<gfx::RasterSurface> raster_;
  // Mirrors the mouse grab, so that capture() grabs or releases only on a change.
  bool captured_ = false;
  // Set by create_surface for tool windows; other kinds keep their pixels while hidden.
  bool release_on_hide_ = false;
  std::map<std::uint64_t, QTimer*> timers_;
  bool screen_hooked_ = false;
  // The scale last reported, compared when the window changes screens.
  double last_ratio_ = 0;

  void deliver(const ShellMessage& m) {
    if (hooks_.message) hooks_.message(m);
  }
  void deliver(std::uint32_t message, std::uint64_t wparam = 0) {
    ShellMessage m;
    m.message = message;
    m.wparam = wparam;
    deliver(m);
  }

 protected:
  bool event(QEvent* e) override {
    // The native window handle exists only once the window is being shown, so the screen signal is
    // connected at the first Show. The flag keeps later shows from connecting it again, which
    // would send WM_DPICHANGED several times.
    if (e->type() == QEvent::Show && isWindow() && !screen_hooked_ && windowHandle()) {
      screen_hooked_ = true;
      last_ratio_ = devicePixelRatioF();
      QPointer<SurfaceWidget> self(this);
      QObject::connect(windowHandle(), &QWindow::screenChanged, this, [self](QScreen*) {
        // A move between screens of the same scale sends nothing.
        if (!self || self->devicePixelRatioF() == self->last_ratio_) return;
        self->last_ratio_ = self->devicePixelRatioF();
        self->deliver(WM_DPICHANGED);
      });
    }
    switch (e->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
        touch(static_cast<QTouchEvent*>(e));
        return true;
      default:
        return QWidget::event(e);
    }
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // A child is moved by its layout, which is of no interest to the hooks; only a window of its
    // own reports WM_MOVE.
    if (isWindow()) deliver(WM_MOVE);
  }
  // Sends one SurfacePointer per contact that changed. Phases are 0 for down, 1 for move, 2 for up
  // and 5 for cancelled, and the id keeps the fingers apart.
  void touch(QTouchEvent* event) {
    if (!hooks_.pointer) {
      event->ignore();
      return;
    }
    bool used = false;
    for (const QEventPoint& point : event->points()) {
      SurfacePointer e;
      e.kind = 1;
      e.id = point.id();
      e.x = point.position().x();
      e.y = point.position().y();
      const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
      // Screen positions are in device pixels while x and y stay in the widget's logical units. At
      // a ratio of 1.5 a global x of 101 gives 151.5, rounded to 152.
      e.screen_x = int(std::lround(point.globalPosition().x() * ratio));
      e.screen_y = int(std::lround(point.globalPosition().y() * ratio));
      e.mods = modifier_bits(event->modifiers());
      // Tested before the contacts' own states, so a cancelled sequence is reported as cancelled
      // for each of its contacts, whatever state they carry. Resting contacts fall through to the
      // continue and are skipped.
      if (event->type() == QEvent::TouchCancel)
        e.phase = 5;
      else if (point.state() == QEventPoint::Pressed)
        e.phase = 0;
      else if (point.state() == QEventPoint::Released)
        e.phase = 2;
      else if (point.state() == QEventPoint::Updated)
        e.phase = 1;
      else
        continue;
      // A contact acts as the left button going down and up; moves and cancels carry button 0.
      e.button = e.phase == 0 || e.phase == 2 ? 1 : 0;
      // Hardware without a pressure sensor may report 0, which would draw nothing in a
      // pressure-led tool; it counts as full pressure.
      e.pressure = point.pressure() > 0 ? point.pressure() : 1.0;
      // The hook stands on the left of the or: the other way round, one used contact would keep
      // the rest of the event's contacts from being delivered.
      used = hooks_.pointer(e) || used;
    }
    // An unused first contact lets the toolkit make mouse input of the sequence.
    if (used || event->type() != QEvent::TouchBegin)
      event->accept();
    else
      event->ignore();
  }
  // A closed tool window (a palette) lets its pixels go, the toolkit's store of them and ours: it
  // is drawn whole again as it shows, and a palette kept closed held a few megabytes each.
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and is not a close, so
    // the pixels are kept for it.
    if (!release_on_hide_ || event->spontaneous() || !isWindow()) return;
    raster_.reset();
    // The store is shrunk to a single pixel, and the size test skips one that is already that
    // small.
    if (QBackingStore* store = backingStore(); store && store->size().width() * store->size().height() > 1)
      store->resize(QSize(1, 1));
    // What the palette's own work freed (its thumbnails' drawing, its lists) stays in its threads'
    // heaps until they are trimmed.
    velo::trim_heaps_aside();
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    // The raster is passed by reference so that it can be made when needed and reused by later
    // paints, until hideEvent drops it.
    const bool drawn = hooks_.paint && paint_in_place(p, *this, event->region(), raster_,
                                                      [this](gfx::Canvas& canvas, double scale) {
                                                        hooks_.paint(canvas, scale);
                                                      });
    // Without a paint hook, or when drawing failed, the area is filled with the window colour,
    // since the toolkit has not cleared it.
    if (!drawn) p.fillRect(rect(), palette().window());
  }

  SurfacePointer pointer(int phase, const QPointF& pos, Qt::KeyboardModifiers mods) const {
    SurfacePointer e;
    e.phase = phase;
    e.x = pos.x();
    e.y = pos.y();
    e.mods = modifier_bits(mods);
    on_screen(pos, &e);
    return e;
  }
  // The event's own screen position: the widget may have moved since the event was made.
  SurfacePointer pointer(int phase, const QSinglePointEvent* event) const {
    // Builds the common fields first, then replaces the screen position that was mapped from the
    // widget's present place.
    SurfacePointer e = pointer(phase, event->position(), event->modifiers());
    const double s = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    e.screen_x = int(std::lround(event->globalPosition().x() * s));
    e.screen_y = int(std::lround(event->globalPosition().y() * s));
    return e;
  }
  void on_screen(const QPointF& pos, SurfacePointer* e) const {
    const double s = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const QPointF g = mapToGlobal(pos);
    e->screen_x = int(std::lround(g.x() * s));
    e->screen_y = int(std::lround(g.y() * s));
  }
  static int button_of(Qt::MouseButton b) {
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 3 : 0;
  }
  void send(const SurfacePointer& e, QEvent* event) {
    // Ignoring an unused event lets the toolkit offer it to the parent widget.
    if (hooks_.pointer && hooks_.pointer(e))
      event->accept();
    else
      event->ignore();
  }
  void mousePressEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(0, event);
    e.button = button_of(event->button());
    send(e, event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(0, event);
    e.button = button_of(event->button());
    // The toolkit sends this in place of the second press, so a double click reaches the hook as
    // press, release, press with clicks 2, release.
    e.clicks = 2;
    send(e, event);
  }
  void mouseMoveEvent(QMouseEvent* event) override { send(pointer(1, event), event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(2, event);
    e.button = button_of(event->button());
    send(e, event);
  }
  void enterEvent(QEnterEvent* event) override { send(pointer(3, event), event); }
  void leaveEvent(QEvent* event) override {
    // A leave event carries no position, so a point just outside the widget stands in for one. The
    // hook's answer is not used.
    if (hooks_.pointer) hooks_.pointer(pointer(4, QPointF(-1, -1), Qt::NoModifier));
    event->accept();
  }
  void tabletEvent(QTabletEvent* event) override {
    // Both hovering and dragging arrive as tablet moves and give phase 1; the pressure tells them
    // apart.
    const int phase = event->type() == QEvent::TabletPress ? 0 : event->type() == QEvent::TabletRelease ? 2 : 1;
    SurfacePointer e = pointer(phase, event);
    e.kind = 2;
    e.pressure = event->pressure();
    e.tilt_x = event->xTilt();
    e.tilt_y = event->yTilt();
    // Whichever pen button was used, press and release carry button 1.
    e.button = phase == 1 ? 0 : 1;
    send(e, event);
  }
  void wheelEvent(QWheelEvent* event) override {
    const QPoint a = event->angleDelta();
    // Horizontal only when there is no vertical part: a delta of (120, 0) is sent as 120 sideways,
    // while (30, 120) is sent as 120 vertical and its sideways part is dropped.
    const bool horizontal = a.y() == 0 && a.x() != 0;
    if (hooks_.wheel && hooks_.wheel(event->position().x(), event->position().y(), horizontal ? a.x() : a.y(), horizontal,
                                     modifier_bits(event->modifiers())))
      event->accept();
    else
      event->ignore();
  }
  // Sends the key message and then, for a press, a WM_CHAR for each UTF-16 unit of its text. The
  // result is true if the hook used either kind. A character outside the basic plane takes two
  // WM_CHAR messages, one per surrogate.
  bool key(std::uint32_t message, QKeyEvent* event) {
    if (!hooks_.key) return false;
    ShellMessage m;
    m.message = message;
    m.wparam = std::uint64_t(vk_from_qt_key(event->key(), event->modifiers()));
    m.lparam = event->isAutoRepeat() ? kKeyRepeatBit : 0;
    bool used = hooks_.key(m);
    // With Ctrl or Alt held the press is a shortcut and types nothing. Control characters and 0x7F
    // are left out as well, so Enter, Tab and Backspace reach the hook as WM_KEYDOWN alone.
    if (message == WM_KEYDOWN && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      for (QChar ch : event->text())
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F) {
          ShellMessage c;
          c.message = WM_CHAR;
          c.wparam = ch.unicode();
          used = hooks_.key(c) || used;
        }
    return used;
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!key(WM_KEYDOWN, event)) event->ignore();
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    // A held key's repeats release nothing: the key stays down until its last release.
    if (event->isAutoRepeat() || !key(WM_KEYUP, event)) event->ignore();
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    if (hooks_.focus) hooks_.focus(true);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    if (hooks_.focus) hooks_.focus(false);
  }
  void closeEvent(QCloseEvent* event) override {
    // A hook that returns false keeps the window open. An accepted close merely hides the widget,
    // since nothing here sets it to be deleted on close; destroy() does that.
    if (hooks_.close && !hooks_.close())
      event->ignore();
    else
      event->accept();
  }
  // Keeps just the URLs that name an existing regular file on this machine; folders, web addresses
  // and vanished files are left out, so the list may be empty even though something is being
  // dragged.
  static std::vector<std::string> local_files(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& u : data->urls())
      if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) paths.push_back(u.toLocalFile().toStdString());
    return paths;
  }
  bool drag_wanted(int phase, const QDropEvent* event) {
    const std::vector<std::string> paths = local_files(event->mimeData());
    // A drag hook decides by itself and is asked even when no file is in the drag. Without one, a
    // drop hook and at least one file are enough.
    if (hooks_.drag) return hooks_.drag(phase, paths, event->position().x(), event->position().y());
    return hooks_.drop && !paths.empty();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (drag_wanted(0, event))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  // Asked again at each move, so the answer may differ between parts of the surface.
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (drag_wanted(1, event))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dragLeaveEvent(QDragLeaveEvent* event) override {
    // Phase 2 ends the drag without a drop, so there are no paths and no position, and the answer
    // is not needed.
    if (hooks_.drag) hooks_.drag(2, {}, -1, -1);
    event->accept();
  }
  void dropEvent(QDropEvent* event) override {
    const std::vector<std::string> paths = local_files(event->mimeData());
    event->acceptProposedAction();
    if (hooks_.drop && !paths.empty()) hooks_.drop(paths, event->position().x(), event->position().y());
  }
};

struct Surface::Impl {
  // Becomes null by itself when the toolkit deletes the widget, for example along with its owner
  // window.
  QPointer<SurfaceWidget> widget;
  SurfaceKind kind = SurfaceKind::child;
};

// False before creation, after destroy() and once the widget has been deleted. The other methods
// test it first and then do nothing or return a neutral value.
bool Surface::valid() const { return impl_ && impl_->widget; }

void Surface::invalidate() {
  // Schedules a repaint instead of painting at once, so several calls in a row cost one paint.
  if (valid()) impl_->widget->update();
}

void Surface::set_cursor(std::int32_t shape) {
  if (valid()) impl_->widget->setCursor(qt_cursor_shape(shape));
}

void Surface::set_tooltip(const std::string& text) {
  if (!valid()) return;
  impl_->widget->setToolTip(QString::fromStdString(text));
  // A tip already on screen would otherwise stay up with its old text.
  if (text.empty()) QToolTip::hideText();
}

void Surface::set_accessible_text(const std::string& name, const std::string& description) {
  if (!valid()) return;
  const QString n = QString::fromStdString(name), d = QString::fromStdString(description);
  // Written only on a change, because setting the text notifies assistive technology even when it
  // is the same.
  if (impl_->widget->accessibleName() != n) impl_->widget->setAccessibleName(n);
  if (impl_->widget->accessibleDescription() != d) impl_->widget->setAccessibleDescription(d);
}

// Repeated calls with the same value do nothing, so one release undoes any number of captures.
void Surface::capture(bool on) {
  if (!valid()) return;
  if (on && !impl_->widget->captured_)
    impl_->widget->grabMouse();
  else if (!on && impl_->widget->captured_)
    impl_->widget->releaseMouse();
  impl_->widget->captured_ = on;
}

void Surface::move(int screen_x, int screen_y) {
  if (!valid()) return;
  QWidget* w = impl_->widget;
  const double s = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  // Takes device pixels, whereas the toolkit places windows in logical units: at a ratio of 1.5,
  // 300 becomes 200.
  w->move(int(std::lround(screen_x / s)), int(std::lround(screen_y / s)));
}

void Surface::resize(int width, int height) {
  if (!valid()) return;
  QWidget* w = impl_->widget;
  // A child's size is already in logical units; for the other kinds it is in device pixels and is
  // divided by the ratio. Either way the result is at least 1 by 1.
  const double s = impl_->kind == SurfaceKind::child ? 1.0 : (w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0);
  w->resize(std::max(1, int(std::lround(width / s))), std::max(1, int(std::lround(height / s))));
}

void Surface::show(bool visible) {
  if (valid()) impl_->widget->setVisible(visible);
}

bool Surface::visible() const { return valid() && impl_->widget->isVisible(); }

void Surface::enable(bool enabled) {
  if (valid()) impl_->widget->setEnabled(enabled);
}

void Surface::focus() {
  if (valid()) impl_->widget->setFocus(Qt::OtherFocusReason);
}

// Unlike focus(), which picks the focus widget within its window, this also brings the window to
// the front and asks for it to become the active one.
void Surface::activate() {
  if (!valid()) return;
  QWidget* w = impl_->widget->window();
  w->raise();
  w->activateWindow();
  impl_->widget->setFocus(Qt::ActiveWindowFocusReason);
}

void Surface::set_mask(const std::vector<gfx::Rect>& rects) {
  if (!valid()) return;
  // No rectangles means no mask: the whole widget shows, it is not hidden.
  if (rects.empty()) {
    impl_->widget->clearMask();
    return;
  }
  QRegion region;
  // Each rectangle is widened to whole units so that no part of it is cut off. From 1.5 to 4.2 the
  // left edge is 1 and the width is the ceiling of 3.2, so units 1 to 4 are covered.
  for (const gfx::Rect& r : rects)
    region += QRect(int(std::floor(r.x0)), int(std::floor(r.y0)), int(std::ceil(r.x1 - std::floor(r.x0))),
                    int(std::ceil(r.y1 - std::floor(r.y0))));
  impl_->widget->setMask(region);
}

double Surface::scale() const { return valid() ? impl_->widget->devicePixelRatioF() : 1.0; }
double Surface::width() const { return valid() ? impl_->widget->width() : 0; }
double Surface::height() const { return valid() ? impl_->widget->height() : 0; }

// The id of a window not made yet is 0: asking the toolkit for it would make the window, and with it
// its owner before the owner is laid out, which then gets a native child covering its content.
std::uint64_t Surface::native() const { return valid() ? std::uint64_t(impl_->widget->window()->internalWinId()) : 0; }

PixelRect Surface::frame_rect() const {
  if (!valid()) return PixelRect{};
  QWidget* top = impl_->widget->window();
  const double s = top->devicePixelRatioF() > 0 ? top->devicePixelRatioF() : 1.0;
  const QRect r = top->frameGeometry();
  // Right and bottom are worked out as start plus size because QRect::right() is one less than
  // that. A left of 100 and a width of 200 at ratio 1.5 give 150 and 450, the right edge being
  // exclusive.
  return PixelRect{int(std::lround(r.left() * s)), int(std::lround(r.top() * s)),
                   int(std::lround((r.left() + r.width()) * s)), int(std::lround((r.top() + r.height()) * s))};
}

void Surface::set_title(const std::string& title) {
  if (valid()) impl_->widget->window()->setWindowTitle(QString::fromStdString(title));
}

void Surface::raise() {
  if (!valid()) return;
  // One counter for all surfaces, so a higher property value means raised later by this method.
  // Raises made elsewhere, as in activate(), don't count.
  static long long raises = 0;
  QWidget* top = impl_->widget->window();
  top->setProperty(kRaiseOrderProperty, ++raises);
  top->raise();
}

bool Surface::enabled() const { return valid() && impl_->widget->isEnabled(); }

bool Surface::has_focus() const { return valid() && impl_->widget->hasFocus(); }

bool Surface::tool_window() const { return valid() && impl_->widget->window()->windowType() == Qt::Tool; }

WindowId Surface::owner() const {
  if (!valid()) return kNoWindow;
  QWidget* top = impl_->widget->window();
  // The owner is the parent widget of the surface's top window, so for a child surface it is
  // whatever owns the window it sits in.
  return top->parentWidget() ? window_id_of_widget(top->parentWidget()) : kNoWindow;
}

std::uint64_t Surface::owner_native() const {
  if (!valid()) return 0;
  QWidget* parent = impl_->widget->window()->parentWidget();
  return parent ? std::uint64_t(parent->window()->internalWinId()) : 0;
}

bool Surface::set_owner(WindowId owner) {
  // A child belongs to its parent's layout and can't change owner.
  if (!valid() || impl_->kind == SurfaceKind::child) return false;
  ShellWindow* w = find_window(owner);
  if (!w || !w->window) return false;
  SurfaceWidget* widget = impl_->widget;
  if (widget->parentWidget() == w->window) return true;
  // Read before setParent, which hides the widget and may lose its place; both are put back
  // afterwards.
  const QRect geometry = widget->geometry();
  const bool shown = widget->isVisible();
  // The flags are passed along because setParent without them would clear the window type and turn
  // the surface into a child inside its new owner.
  widget->setParent(w->window, widget->windowFlags());
  widget->setGeometry(geometry);
  if (shown) widget->show();
  return true;
}

bool Surface::start_system_move() {
  if (!valid()) return false;
  // Null until the native window exists; the result is also false where the platform can't start a
  // move.
  QWindow* handle = impl_->widget->window()->windowHandle();
  return handle && handle->startSystemMove();
}

void Surface::set_timer(std::uint64_t id, unsigned ms, bool repeat) {
  if (!valid()) return;
  // Setting an id that is in use replaces its timer, so at most one timer runs per id.
  kill_timer(id);
  SurfaceWidget* widget = impl_->widget;
  auto* timer = new QTimer(widget);
  // 0 becomes 1 ms, and larger values are capped at the largest int, as the toolkit takes a signed
  // interval.
  timer->setInterval(int(std::min<unsigned>(ms == 0 ? 1 : ms, 0x7FFFFFFF)));
  timer->setSingleShot(!repeat);
  timer->setTimerType(Qt::PreciseTimer);
  QPointer<SurfaceWidget> self(widget);
  QObject::connect(timer, &QTimer::timeout, widget, [self, id, repeat] {
    if (!self) return;
    // A one-shot timer leaves the map before its message goes out, so a handler may set the same
    // id again. Removing it afterwards would take the new timer instead. It is deleted later
    // because its own signal is still running.
    if (!repeat) {
      auto it = self->timers_.find(id);
      if (it != self->timers_.end()) {
        it->second->deleteLater();
        self->timers_.erase(it);
      }
    }
    self->deliver(WM_TIMER, id);
  });
  widget->timers_[id] = timer;
  timer->start();
}

void Surface::kill_timer(std::uint64_t id) {
  if (!valid()) return;
  auto& timers = impl_->widget->timers_;
  auto it = timers.find(id);
  if (it == timers.end()) return;
  it->second->stop();
  // The call may come from this timer's own timeout, so the object has to live until control is
  // back in the event loop.
  it->second->deleteLater();
  timers.erase(it);
}

// The message is copied and delivered from the event loop, after the current handler has returned.
// True means that it was queued; it is dropped if the widget goes first.
bool Surface::post(const ShellMessage& message) {
  if (!valid()) return false;
  QPointer<SurfaceWidget> self(impl_->widget);
  return QMetaObject::invokeMethod(
      impl_->widget.data(), [self, message] {
        if (self) self->deliver(message);
      },
      Qt::QueuedConnection);
}

void Surface::destroy() {
  // Deleted later so that a hook can destroy the surface it is running in. The handle is cleared
  // at once and valid() turns false, yet messages posted earlier may still reach the hooks.
  if (valid()) impl_->widget->deleteLater();
  if (impl_) impl_->widget = nullptr;
}

// Returns an invalid Surface when there is no widget application, no owner window or, for a child,
// no part of the given name. The hooks are moved into the widget and live as long as it does.
Surface create_surface(const SurfaceSpec& spec, SurfaceHooks hooks) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Surface();
  const WindowId owner = spec.owner != kNoWindow ? spec.owner : current_window_id();
  ShellWindow* w = find_window(owner);
  if (!w || !w->window) return Surface();
  auto impl = std::make_shared<Surface::Impl>();
  impl->kind = spec.kind;
  // The static's initialiser runs once, so the factory is installed with the first surface and not
  // again.
  static const bool factory = (QAccessible::installFactory(surface_accessible), true);
  (void)factory;
  SurfaceWidget* widget = nullptr;
  if (spec.kind == SurfaceKind::child) {
    QWidget* parent = w->root ? w->root->findChild<QWidget*>(QString::fromStdString(spec.parent_part)) : nullptr;
    if (!parent) return Surface();
    widget = new SurfaceWidget(parent, Qt::Widget, std::move(hooks));
    // A part without a layout gets one with no margins, so the surface fills it and follows its
    // size. A second surface in the same part is placed beside the first.
    if (!parent->layout()) {
      auto* layout = new QHBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(widget);
  } else {
    // A pop-up is a frameless tool window as well, not a toolkit popup, so it neither grabs the
    // mouse nor closes by itself on an outside click.
    Qt::WindowFlags flags = Qt::Tool;
    if (spec.kind == SurfaceKind::popup || spec.frameless) flags |= Qt::FramelessWindowHint;
    if (spec.no_activate) flags |= Qt::WindowDoesNotAcceptFocus;
    widget = new SurfaceWidget(w->window, flags, std::move(hooks));
    widget->release_on_hide_ = spec.kind == SurfaceKind::tool_window;
    if (spec.show_inactive || spec.no_activate) widget->setAttribute(Qt::WA_ShowWithoutActivating);
    if (spec.modal) widget->setWindowModality(Qt::ApplicationModal);
    widget->setWindowTitle(QString::fromStdString(spec.title));
    // The new widget has no native window yet, so the owner's ratio converts its place and size
    // from device pixels.
    const double s = w->window->devicePixelRatioF() > 0 ? w->window->devicePixelRatioF() : 1.0;
    widget->setGeometry(int(std::lround(spec.x / s)), int(std::lround(spec.y / s)),
                        std::max(1, int(std::lround(spec.width / s))), std::max(1, int(std::lround(spec.height / s))));
  }
  widget->setObjectName(QString::fromStdString(spec.name));
  widget->setFocusPolicy(spec.focusable && !spec.no_activate ? Qt::StrongFocus : Qt::NoFocus);
  widget->setAcceptDrops(spec.accepts_drops);
  // Done last, when size, focus policy and drops are set. Showing can already call the hooks,
  // before the caller holds the returned Surface.
  widget->setVisible(spec.visible);
  impl->widget = widget;
  return Surface(impl);
}

}  // namespace velowinui
