// The keys of a window's push buttons, as the desktop's own dialogs take them: the push button
// that has the focus is the default while it has it, so that Return and Enter press it; with the
// focus anywhere else in the window (a text box, a list, a check box, a choice of segments) the
// window's own default button is the default again. Space presses the focused button and Escape
// closes the window, as the toolkit does already. The default is drawn as the toolkit draws one.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace velowinui {

class DefaultFollowsFocus : public QObject {
 public:
  // `own` may be null: Return then presses nothing while the focus is on no push button.
  // `moved` runs after the focus or the default has changed inside the window.
  DefaultFollowsFocus(QDialog* window, QPushButton* own, std::function<void()> moved);

 private:
  void follow(QWidget* now);

  QPointer<QDialog> window_;
  QPointer<QPushButton> own_, current_;
  QPointer<QWidget> focus_;
  std::function<void()> moved_;
};

// A push button that takes the default when it takes the focus: a plain one, not a toggle.
bool takes_default(const QPushButton* button);

// Names for the dump: the first entry that is the widget or holds it, "" for none.
using NamedWidgets = std::vector<std::pair<std::string, QPointer<QWidget>>>;
std::string widget_name(const QWidget* widget, const NamedWidgets& named);
// The window's default push button and its focused widget, named as above.
std::string default_button_name(const QWidget* window, const NamedWidgets& named);
std::string focus_name(const QWidget* window, const NamedWidgets& named);

}  // namespace velowinui
