// Custom-drawn surfaces: a widget that paints through its hooks with gfx into a raster image it
// shows, and hands its pointer, wheel, key, focus, close and drop events to the same hooks.
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTabletEvent>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

#include "app/frame/qt/frame_qt.h"
#include "platform/gfx/surface.h"

namespace velowinui {

class SurfaceWidget : public QWidget {
 public:
  SurfaceWidget(QWidget* parent, Qt::WindowFlags flags, SurfaceHooks hooks)
      : QWidget(parent, flags), hooks_(std::move(hooks)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    last_scale_ = devicePixelRatioF();
  }
  SurfaceHooks hooks_;
  std::unique_ptr<gfx::RasterSurface> raster_;
  bool captured_ = false;
  double last_scale_ = 0;

  // The hook hears each new device pixel ratio once, before anything is drawn at it.
  void notice_scale() {
    const double now = devicePixelRatioF();
    if (now == last_scale_) return;
    last_scale_ = now;
    if (hooks_.scale_changed) hooks_.scale_changed(now);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ScreenChangeInternal) notice_scale();
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    notice_scale();
    QPainter p(this);
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const int pw = std::max(1, int(std::lround(width() * scale))), ph = std::max(1, int(std::lround(height() * scale)));
    if (!raster_ || raster_->width() != pw || raster_->height() != ph) raster_ = gfx::RasterSurface::make(pw, ph);
    if (!raster_ || !hooks_.paint) {
      p.fillRect(rect(), palette().window());
      return;
    }
    hooks_.paint(raster_->canvas(), scale);
    QImage image(raster_->pixels(), raster_->width(), raster_->height(), raster_->stride(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    p.drawImage(QPointF(0, 0), image);
  }

  SurfacePointer pointer(int phase, const QPointF& pos, Qt::KeyboardModifiers mods) const {
    SurfacePointer e;
    e.phase = phase;
    e.x = pos.x();
    e.y = pos.y();
    e.mods = modifier_bits(mods);
    return e;
  }
  static int button_of(Qt::MouseButton b) {
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 3 : 0;
  }
  void send(const SurfacePointer& e, QEvent* event) {
    if (hooks_.pointer && hooks_.pointer(e))
      event->accept();
    else
      event->ignore();
  }
  void mousePressEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(0, event->position(), event->modifiers());
    e.button = button_of(event->button());
    send(e, event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(0, event->position(), event->modifiers());
    e.button = button_of(event->button());
    e.clicks = 2;
    send(e, event);
  }
  void mouseMoveEvent(QMouseEvent* event) override { send(pointer(1, event->position(), event->modifiers()), event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    SurfacePointer e = pointer(2, event->position(), event->modifiers());
    e.button = button_of(event->button());
    send(e, event);
  }
  void enterEvent(QEnterEvent* event) override { send(pointer(3, event->position(), event->modifiers()), event); }
  void leaveEvent(QEvent* event) override {
    if (hooks_.pointer) hooks_.pointer(pointer(4, QPointF(-1, -1), Qt::NoModifier));
    event->accept();
  }
  void tabletEvent(QTabletEvent* event) override {
    const int phase = event->type() == QEvent::TabletPress ? 0 : event->type() == QEvent::TabletRelease ? 2 : 1;
    SurfacePointer e = pointer(phase, event->position(), event->modifiers());
    e.kind = 2;
    e.pressure = event->pressure();
    e.tilt_x = event->xTilt();
    e.tilt_y = event->yTilt();
    e.button = phase == 1 ? 0 : 1;
    send(e, event);
  }
  void wheelEvent(QWheelEvent* event) override {
    const QPoint a = event->angleDelta();
    const bool horizontal = a.y() == 0 && a.x() != 0;
    if (hooks_.wheel && hooks_.wheel(event->position().x(), event->position().y(), horizontal ? a.x() : a.y(), horizontal,
                                     modifier_bits(event->modifiers())))
      event->accept();
    else
      event->ignore();
  }
  bool key(std::uint32_t message, QKeyEvent* event) {
    if (!hooks_.key) return false;
    ShellMessage m;
    m.message = message;
    m.wparam = std::uint64_t(vk_from_qt_key(event->key(), event->modifiers()));
    m.lparam = event->isAutoRepeat() ? kKeyRepeatBit : 0;
    bool used = hooks_.key(m);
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
    if (!key(WM_KEYUP, event)) event->ignore();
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
    if (hooks_.close && !hooks_.close())
      event->ignore();
    else
      event->accept();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (hooks_.drop && event->mimeData()->hasUrls())
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    std::vector<std::string> paths;
    for (const QUrl& u : event->mimeData()->urls())
      if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) paths.push_back(u.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (hooks_.drop && !paths.empty()) hooks_.drop(paths, event->position().x(), event->position().y());
  }
};

struct Surface::Impl {
  QPointer<SurfaceWidget> widget;
  SurfaceKind kind = SurfaceKind::child;
};

bool Surface::valid() const { return impl_ && impl_->widget; }

void Surface::invalidate() {
  if (valid()) impl_->widget->update();
}

void Surface::set_cursor(std::int32_t shape) {
  if (valid()) impl_->widget->setCursor(qt_cursor_shape(shape));
}

void Surface::set_tooltip(const std::string& text) {
  if (!valid()) return;
  impl_->widget->setToolTip(QString::fromStdString(text));
  if (text.empty()) QToolTip::hideText();
}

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
  w->move(int(std::lround(screen_x / s)), int(std::lround(screen_y / s)));
}

void Surface::resize(int width, int height) {
  if (!valid()) return;
  QWidget* w = impl_->widget;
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

void Surface::activate() {
  if (!valid()) return;
  QWidget* w = impl_->widget->window();
  w->raise();
  w->activateWindow();
  impl_->widget->setFocus(Qt::ActiveWindowFocusReason);
}

void Surface::set_mask(const std::vector<gfx::Rect>& rects) {
  if (!valid()) return;
  if (rects.empty()) {
    impl_->widget->clearMask();
    return;
  }
  QRegion region;
  for (const gfx::Rect& r : rects)
    region += QRect(int(std::floor(r.x0)), int(std::floor(r.y0)), int(std::ceil(r.x1 - std::floor(r.x0))),
                    int(std::ceil(r.y1 - std::floor(r.y0))));
  impl_->widget->setMask(region);
}

double Surface::scale() const { return valid() ? impl_->widget->devicePixelRatioF() : 1.0; }
double Surface::width() const { return valid() ? impl_->widget->width() : 0; }
double Surface::height() const { return valid() ? impl_->widget->height() : 0; }

std::uint64_t Surface::native() const { return valid() ? std::uint64_t(impl_->widget->window()->winId()) : 0; }

void Surface::destroy() {
  if (valid()) impl_->widget->deleteLater();
  if (impl_) impl_->widget = nullptr;
}

Surface create_surface(const SurfaceSpec& spec, SurfaceHooks hooks) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Surface();
  const WindowId owner = spec.owner != kNoWindow ? spec.owner : current_window_id();
  ShellWindow* w = find_window(owner);
  if (!w || !w->window) return Surface();
  auto impl = std::make_shared<Surface::Impl>();
  impl->kind = spec.kind;
  SurfaceWidget* widget = nullptr;
  if (spec.kind == SurfaceKind::child) {
    QWidget* parent = w->root ? w->root->findChild<QWidget*>(QString::fromStdString(spec.parent_part)) : nullptr;
    if (!parent) return Surface();
    widget = new SurfaceWidget(parent, Qt::Widget, std::move(hooks));
    if (!parent->layout()) {
      auto* layout = new QHBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(widget);
  } else {
    Qt::WindowFlags flags = Qt::Tool;
    if (spec.kind == SurfaceKind::popup) flags |= Qt::FramelessWindowHint;
    widget = new SurfaceWidget(w->window, flags, std::move(hooks));
    widget->setWindowTitle(QString::fromStdString(spec.title));
    const double s = w->window->devicePixelRatioF() > 0 ? w->window->devicePixelRatioF() : 1.0;
    widget->setGeometry(int(std::lround(spec.x / s)), int(std::lround(spec.y / s)),
                        std::max(1, int(std::lround(spec.width / s))), std::max(1, int(std::lround(spec.height / s))));
  }
  widget->setObjectName(QString::fromStdString(spec.name));
  widget->setFocusPolicy(spec.focusable ? Qt::StrongFocus : Qt::NoFocus);
  widget->setAcceptDrops(spec.accepts_drops);
  widget->setVisible(spec.visible);
  impl->widget = widget;
  return Surface(impl);
}

}  // namespace velowinui
