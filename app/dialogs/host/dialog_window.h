// The dialog window's class (for the meta-object compiler and the host's sources).
#pragma once

#include <QDialog>

#include <memory>

#include "app/dialogs/host/host_qt.h"

class QScrollArea;

namespace velowinui {

class HostDialog : public QDialog {
  Q_OBJECT

 public:
  HostDialog(QWidget* parent, std::weak_ptr<OpenDialog> state);
  void set_drop_target(bool on);
  // The card shows whole without a scroll bar: when it later needs more height than the area
  // gives, the area grows up to `most`, and only past that may a scroll bar show.
  void keep_card_whole(QScrollArea* scroller, QWidget* card, int most);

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
  QScrollArea* scroller_ = nullptr;
  QWidget* card_ = nullptr;
  int most_ = 0;
  void refit_card();
};

}  // namespace velowinui
