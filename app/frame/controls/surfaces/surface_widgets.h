// What the welcome card and the information windows share on the Qt side: the selectable text
// block of the information windows, the monospaced face, and the guard their clicks run in.
// Private to app/frame/controls/surfaces/.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include <functional>
#include <string>

namespace velowinui {

inline QString qstr8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

// A label's face at `size` DIPs, semibold, in the theme's secondary text colour.
void style_text(QLabel* label, double size, bool semibold, bool secondary);
// A wrapping, selectable text block: `size` DIPs, semibold, in the secondary text colour.
QLabel* make_info_text(const QString& text, double size, bool semibold, bool secondary, QWidget* parent);
// The monospaced face (fontconfig's monospace) at `size` DIPs.
QFont monospace_font(double size);
// Runs a click's action; an exception goes to the handler-failure report under the label, and
// one it does not take is raised again.
void guarded_click(const char* label, const std::function<void()>& action);
// The theme's secondary text colour on a label.
void set_secondary_text(QWidget* widget);

}  // namespace velowinui
