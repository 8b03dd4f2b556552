// The dialog window's class (for the meta-object compiler and the host's sources).
#pragma once

#include <QDialog>

#include <memory>

#include "app/dialogs/host/host_qt.h"

namespace velowinui {

class HostDialog : public QDialog {
  Q_OBJECT

 public:
  HostDialog(QWidget* parent, std::weak_ptr<OpenDialog> state);
  void set_drop_target(bool on);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::weak_ptr<OpenDialog> state_;
  bool drop_target_ = false;
  bool focused_once_ = false;
};

}  // namespace velowinui
