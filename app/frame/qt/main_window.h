// The top-level widget of a main window: its close, activation, move, resize and screen events
// run the window's close and destroy sequences, activation and placement upkeep.
#pragma once

#include <QWidget>

#include "app/frame/shell_message.h"

namespace velowinui {

class ShellMainWindow : public QWidget {
 public:
  explicit ShellMainWindow(WindowId id);
  WindowId id() const { return id_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;

 private:
  WindowId id_;
  bool screen_hooked_ = false;
};

}  // namespace velowinui
