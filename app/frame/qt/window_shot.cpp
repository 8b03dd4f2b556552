// Pictures of top-level windows for the interface screenshot harness.
#include <QPixmap>
#include <QWidget>

#include "app/frame/frame.h"

namespace velowinui {

// Finds the widget behind a native handle, saves a picture of its top-level window as PNG and
// reports the frame and client sizes, giving false at the first step that fails.
bool capture_window_png(std::uint64_t native_window, const std::string& path, WindowShot* shot) {
  if (native_window == 0 || path.empty()) return false;
  QWidget* widget = QWidget::find(WId(native_window));
  if (!widget) return false;
  widget = widget->window();
  const QSize frame = widget->frameGeometry().size();
  if (frame.width() <= 0 || frame.height() <= 0) return false;
  // grab() renders the widget itself, so the picture covers the client area without the frame.
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(QString::fromStdString(path), "PNG")) return false;
  if (shot) {
    shot->window_width = frame.width();
    shot->window_height = frame.height();
    shot->client_width = widget->width();
    shot->client_height = widget->height();
  }
  return true;
}

}  // namespace velowinui
