// The dialog window's class (for the meta-object compiler and the host's sources).
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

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
  // The keys still coming of the typing that opened the dialog (a word typed over text whose
  // edit was refused) are dropped instead of answering it; see dialog_window.cpp.
  void hold_typing_burst();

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
  bool holding_ = false;  // the dialog takes no answer from typing
  bool in_burst_ = false;
  unsigned long burst_last_ = 0;  // the burst's last key press, in the window system's milliseconds
  std::vector<int> held_keys_;    // keys whose press was dropped: their release goes too
};

// Records the time of every key press the program receives (installed with the dialog host).
void watch_key_presses();

}  // namespace velowinui
