// The host's own control classes (picked out with dynamic_cast by the synchronisation and the
// collection).
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/host/host_qt.h"

namespace velowinui {

// The number filter as a validator: an edit that breaks the rule is refused whole.
class NumberValidator : public QValidator {
 public:
  NumberValidator(bool real_number, QObject* parent) : QValidator(parent), real_(real_number) {}
  State validate(QString& input, int& pos) const override;

 private:
  bool real_;
};

// A multiline text box that reports pastes to the dialog's drop callback.
class MultilineEdit : public QPlainTextEdit {
 public:
  MultilineEdit(std::weak_ptr<OpenDialog> dialog, QWidget* parent) : QPlainTextEdit(parent), dialog_(std::move(dialog)) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  std::weak_ptr<OpenDialog> dialog_;
};

// A picture that reports pointer and pen activity (the canvas kind).
class CanvasField : public QWidget {
 public:
  CanvasField(std::weak_ptr<OpenDialog> dialog, std::string id, int width, int height, QWidget* parent);
  QLabel* image() const { return image_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void dispatch(int action, QPointF position, bool pen, double pressure);
  std::weak_ptr<OpenDialog> dialog_;
  std::string id_;
  QLabel* image_ = nullptr;
  bool pressed_ = false;
  bool pen_down_ = false;
};

// A row of exclusive, checkable buttons (the segment kind).
class SegmentRow : public QWidget {
 public:
  SegmentRow(const std::vector<std::u16string>& options, QWidget* parent);
  int count() const { return int(buttons_.size()); }
  int selected() const;  // -1 when none
  void select(int index);
  QString item_text(int index) const;
  void set_items(const std::vector<std::u16string>& options);
  std::function<void()> changed;

 private:
  QButtonGroup* group_ = nullptr;
  std::vector<QAbstractButton*> buttons_;
};

}  // namespace velowinui
