#include "app/dialogs/host/window_keys.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

namespace velowinui {

bool takes_default(const QPushButton* button) { return button && !button->isCheckable(); }

DefaultFollowsFocus::DefaultFollowsFocus(QDialog* window, QPushButton* own, std::function<void()> moved)
    : QObject(window), window_(window), own_(own) {
  follow(nullptr);
  // Only changes from here on are news.
  moved_ = std::move(moved);
  // Focus that goes nowhere (a window taken down, its widgets on their way out) changes nothing.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && window_ && window_->isVisible()) follow(now);
  });
}

void DefaultFollowsFocus::follow(QWidget* now) {
  if (!window_) return;
  // The focus went to another window (or to none): this one keeps what it had.
  if (now && now->window() != window_) return;
  QWidget* focus = now ? now : window_->focusWidget();
  QPushButton* target = own_ && own_->window() == window_ ? own_.data() : nullptr;
  if (auto* b = qobject_cast<QPushButton*>(focus); b && b->window() == window_ && takes_default(b) && b->isEnabled())
    target = b;
  for (QPushButton* b : window_->findChildren<QPushButton*>()) {
    if (b->window() != window_) continue;
    // The toolkit's own rule (a button that takes the focus keeps the default while the focus
    // moves on to a text box) would fight this one.
    b->setAutoDefault(false);
    if (b != target && b->isDefault()) b->setDefault(false);
  }
  if (target && !target->isDefault()) target->setDefault(true);
  const bool changed = target != current_ || focus != focus_;
  current_ = target;
  focus_ = focus;
  if (changed && moved_) moved_();
}

std::string widget_name(const QWidget* widget, const NamedWidgets& named) {
  if (!widget) return {};
  for (const auto& [name, w] : named)
    if (w && (w == widget || w->isAncestorOf(widget))) return name;
  return {};
}

std::string default_button_name(const QWidget* window, const NamedWidgets& named) {
  if (!window) return {};
  for (const QPushButton* b : window->findChildren<QPushButton*>())
    if (b->window() == window && b->isDefault()) return widget_name(b, named);
  return {};
}

std::string focus_name(const QWidget* window, const NamedWidgets& named) {
  return window ? widget_name(window->focusWidget(), named) : std::string();
}

}  // namespace velowinui
