/*
 * Builds the selectable plain-text labels and fonts the information windows share, and runs their
 * button actions behind an exception guard.
 */
#include "app/frame/controls/surfaces/surface_widgets.h"

#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

void set_secondary_text(QWidget* widget) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, theme_qcolor("TextFillColorSecondaryBrush", 0x9E000000));
  widget->setPalette(p);
}

void style_text(QLabel* label, double size, bool semibold, bool secondary) {
  QFont f = label->font();
  // Qt rejects pixel sizes of zero or less, so 0.3, which rounds to 0, becomes 1.
  f.setPixelSize(std::max(1, int(std::lround(size))));
  if (semibold) f.setWeight(QFont::DemiBold);
  label->setFont(f);
  if (secondary) set_secondary_text(label);
}

QLabel* make_info_text(const QString& text, double size, bool semibold, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  style_text(label, size, semibold, secondary);
  return label;
}

QFont monospace_font(double size) {
  QFont f(QStringLiteral("monospace"));
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(std::max(1, int(std::lround(size))));
  return f;
}

// An exception from the action goes to report_handler_exception and is rethrown if that returns
// false. An empty action does nothing.
void guarded_click(const char* label, const std::function<void()>& action) {
  try {
    if (action) action();
  } catch (...) {
    if (!report_handler_exception(label)) throw;
  }
}

}  // namespace velowinui
