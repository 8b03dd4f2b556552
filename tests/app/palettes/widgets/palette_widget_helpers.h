// What the palettes' widget suites share on the off-screen platform: shell hooks that only hand
// out window states, and the widget a palette's surface became.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/frame/shell_hooks.h"
#include "app/palettes/palette.h"

namespace palettewidgets {

// Window states for the layer, kept for the life of the test program.
inline velowinui::ShellHooks quiet_hooks() {
  static std::vector<std::unique_ptr<int>> states;
  velowinui::ShellHooks h;
  h.acquire_window_state = []() -> void* {
    states.push_back(std::make_unique<int>(int(states.size()) + 1));
    return states.back().get();
  };
  return h;
}

// The palette's top-level widget; with `shown_only`, only while it is visible.
inline QWidget* widget_of(const veloui::Palette& p, bool shown_only = false) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QString::fromStdString("palette:" + p.key) && (!shown_only || w->isVisible())) return w;
  return nullptr;
}

}  // namespace palettewidgets
