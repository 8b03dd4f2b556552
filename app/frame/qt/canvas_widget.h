// The page view of a main window (the part "Canvas"): shows the last frame the renderer drew and
// turns pointer, pen, touch, wheel, key, focus, drop and context-menu events into calls on the
// page canvas and the shell hooks, each with its window current.
#pragma once

#include <QWidget>

#include "app/frame/shell_message.h"

class QTouchEvent;

namespace veloui {
class PageCanvas;
}

namespace velowinui {

struct ShellWindow;

class CanvasWidget : public QWidget {
 public:
  explicit CanvasWidget(WindowId id);
  WindowId id() const { return id_; }
  // Focus, drops, touch and tablet events, tab order (done once the window is built).
  void wire_input();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // The press path shared by mouse, pen and single touch: click count, gesture, pointer_down.
  void press(double x, double y, unsigned mods, int device, const QPointF& physical);
  void release(double x, double y, unsigned mods, bool give_back_capture);
  void touch(QTouchEvent* event);
  bool pinch_update();
  void pinch_begin();
  WindowId id_;
};

}  // namespace velowinui
