// Timers per window and id: each tick reaches the shell's window procedure (hook 12) as WM_TIMER
// with the timer's window current; a one-shot timer is gone before the shell sees its tick.
#include <QTimer>

#include <algorithm>

#include "app/frame/qt/frame_qt.h"

namespace velowinui {

void timer_set(std::uint64_t id, unsigned ms, bool repeat) {
  ShellWindow* w = active_window();
  if (!w || !w->window) return;
  const WindowId window = w->id;
  timer_kill(id);
  std::unique_ptr<QTimer, TimerDeleter> timer(new QTimer);
  timer->setInterval(int(std::min<unsigned>(ms == 0 ? 1 : ms, 0x7FFFFFFF)));
  timer->setSingleShot(!repeat);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer.get(), &QTimer::timeout, [id, repeat, window] {
    if (!find_window(window)) return;
    WindowScope scope(window);
    if (!repeat) timer_kill(id);
    ShellHooks& h = shell_hooks();
    if (h.forward_window_message) {
      ShellMessage m;
      m.message = WM_TIMER;
      m.wparam = id;
      m.window = window;
      h.forward_window_message(m);
    }
  });
  QTimer* raw = timer.get();
  w->timers[id] = std::move(timer);
  raw->start();
}

void timer_kill(std::uint64_t id) {
  ShellWindow* w = active_window();
  if (!w) return;
  w->timers.erase(id);
}

}  // namespace velowinui
