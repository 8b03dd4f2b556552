// What the services' widget tests share: a window layer with one shown main window and the
// dialog host installed, the event pump, and the host's open dialog and its controls.
#pragma once

#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "app/dialogs/dialog_host.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/host_qt.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"

namespace dialogharness {

// Starts the window layer, shows a main window and installs the dialog host; its id.
inline velowinui::WindowId start() {
  static std::vector<std::unique_ptr<int>> states;
  velowinui::ShellHooks h;
  h.acquire_window_state = []() -> void* {
    states.push_back(std::make_unique<int>(int(states.size()) + 1));
    return states.back().get();
  };
  velowinui::start_layer(h);
  const velowinui::WindowId id = velowinui::new_window(false);
  if (QWidget* w = velowinui::window_widget(id)) {
    w->resize(900, 700);
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) qWarning("window not exposed");
  }
  velowinui::set_active_window(id);
  velowinui::install_dialog_host();
  return id;
}

inline void pump(int ms = 10) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

inline void stop() {
  velowinui::abandon_dialogs();
  pump();
  velowinui::destroy_all_windows();
  pump();
  velowinui::stop_layer();
}

inline std::shared_ptr<velowinui::OpenDialog> shown() { return velowinui::host_state().shown; }

template <class T>
T* control(const char* id) {
  return shown() ? dynamic_cast<T*>(shown()->control(id)) : nullptr;
}

inline QString title() { return shown() && shown()->dialog ? shown()->dialog->windowTitle() : QString(); }

}  // namespace dialogharness
