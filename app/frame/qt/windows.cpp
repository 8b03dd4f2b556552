// The window list: ids, the current and the activated window, the restore pattern, creating,
// activating, focusing and closing main windows.
#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/qt/session_end.h"
#include "app/frame/qt/main_window.h"
#include "foundation/allocator.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Keeps the main windows as records in one process-wide list and decides which of them the rest of
// the program is working on. The current window is the one that queries and shell hooks act on;
// the activated one is what it falls back to. WindowScope switches the current window for a while
// and puts it back, using the activation count to notice that another window was activated
// meanwhile. Opening registers the record before its widgets are built; closing removes it from
// the list, hands over to a successor, destroys it and only then releases its shell context.
struct Entry {
  WindowId id;
  std::unique_ptr<ShellWindow> window;
};

// Ids come from counting last_id up and are not reused, so a stale id finds nothing instead of a
// newer window. The generation goes up when on_window_activated records a change and when
// close_window has to pick a successor.
struct WindowList {
  std::vector<Entry> entries;
  WindowId last_id = 0;
  WindowId current = 0;
  WindowId activated = 0;
  int generation = 0;
};

// The one owner of the windows, which only closing a window or the end of the loop (stop_layer)
// tears down, while the shell's records they point at stand. Never destroyed: an exit() from
// inside the loop (the toolkit's on a lost display) leaves the windows to the process's end
// rather than hide them over a dead connection into records already gone.
WindowList& list() {
  static auto* l = new WindowList;
  return *l;
}

// The result points into the vector, so adding or erasing an entry invalidates it; use it at once.
Entry* entry_of(WindowId id) {
  if (id == kNoWindow) return nullptr;
  for (Entry& e : list().entries)
    if (e.id == id) return &e;
  return nullptr;
}

// The shell holds its own notion of the current state, so this must follow a change of the current
// window. With no current window it is given null.
void tell_shell_current() {
  ShellHooks& h = shell_hooks();
  if (!h.make_window_state_current) return;
  ShellWindow* w = find_window(list().current);
  h.make_window_state_current(w ? w->shell_context : nullptr);
}

}  // namespace

void TimerDeleter::operator()(QTimer* timer) const {
  if (!timer) return;
  // A one-shot timer is killed from inside its own timeout handler, so deleting it on the spot
  // would destroy the handler while it runs. Stopping it first prevents further ticks until the
  // deferred delete.
  timer->stop();
  timer->deleteLater();
}

ShellWindow::ShellWindow()
    : pages_canvas(std::make_unique<CompositionCanvas>()), canvas_renderer(std::make_unique<CompositionCanvas>()) {}

ShellWindow::~ShellWindow() {
  timers.clear();
  if (window) {
    // Inside the window's own event handlers the widget must outlive this call.
    window->hide();
    window->deleteLater();
  }
}

ShellWindow* active_window() { return find_window(list().current); }

// The record lives on the heap, so the pointer survives changes to the list, but not the closing
// of that window. Look the id up again after a call that might close it.
ShellWindow* find_window(WindowId id) {
  Entry* e = entry_of(id);
  return e ? e->window.get() : nullptr;
}

WindowId current_window_id() { return list().current; }
WindowId active_window_id() { return list().activated; }
int activation_generation() { return list().generation; }
bool window_exists(WindowId id) { return entry_of(id) != nullptr; }

void* window_shell_context(WindowId id) {
  ShellWindow* w = find_window(id);
  return w ? w->shell_context : nullptr;
}

std::vector<WindowId> window_ids() {
  std::vector<WindowId> ids;
  for (const Entry& e : list().entries) ids.push_back(e.id);
  return ids;
}

int window_count() { return int(list().entries.size()); }

bool shell_is_up() {
  ShellWindow* w = active_window();
  return w && w->window;
}

std::uint64_t native_window(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w || !w->window) return 0;
  // winId() creates the native window if there is none yet, so this query can have a side effect.
  return std::uint64_t(w->window->winId());
}

WindowId window_id_of_native(std::uint64_t native) {
  if (native == 0) return kNoWindow;
  // internalWinId() only reads the handle, so a search does not create native windows as winId()
  // would.
  for (const Entry& e : list().entries)
    if (e.window->window && std::uint64_t(e.window->window->internalWinId()) == native) return e.id;
  // A child window of a main window (the canvas when it has a native window of its own).
  if (QWidget* widget = QWidget::find(WId(native))) return window_id_of_widget(widget);
  return kNoWindow;
}

WindowId window_id_of_widget(const QWidget* widget) {
  // When a top-level widget is not in the list, the search goes on from its parent. A button in a
  // dialog owned by window 3 first meets the dialog, then window 3, and yields 3.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QWidget* top = w->window();
    for (const Entry& e : list().entries)
      if (e.window->window == top) return e.id;
    w = top;
  }
  return kNoWindow;
}

QWidget* window_widget(WindowId id) {
  ShellWindow* w = find_window(id);
  return w ? w->window.data() : nullptr;
}

QWidget* root_widget(WindowId id) {
  ShellWindow* w = find_window(id);
  return w ? w->root.data() : nullptr;
}

QWidget* canvas_widget(WindowId id) {
  ShellWindow* w = find_window(id);
  return w ? static_cast<QWidget*>(w->canvas.data()) : nullptr;
}

// Returns the window that was current before, whether or not a switch took place. An unknown id is
// ignored; kNoWindow is accepted and leaves no window current.
WindowId set_active_window(WindowId id) {
  WindowList& l = list();
  const WindowId previous = l.current;
  if (id == previous) return previous;
  if (id != kNoWindow && !entry_of(id)) return previous;
  l.current = id;
  tell_shell_current();
  return previous;
}

WindowScope::WindowScope(WindowId id) : previous_(set_active_window(id)), generation_(activation_generation()) {}

WindowScope::~WindowScope() { restore_active_window(previous_, generation_); }

// An activation inside the scope outranks the remembered window. If window 1 was current, the
// scope chose 2 and window 3 was activated meanwhile, the count differs and 3 becomes current
// rather than 1.
void restore_active_window(WindowId previous, int generation) {
  if (activation_generation() == generation)
    set_active_window(previous);
  else
    set_active_window(active_window_id());
}

WindowId new_window(bool with_welcome, int show_command) {
  WindowList& l = list();
  const WindowId id = ++l.last_id;
  auto record = std::make_unique<ShellWindow>();
  record->id = id;
  ShellWindow* w = record.get();
  // Listed and made current before the build, so that build_window and the hooks can find it
  // through active_window().
  l.entries.push_back(Entry{id, std::move(record)});
  l.current = id;
  ShellHooks& h = shell_hooks();
  w->shell_context = h.acquire_window_state ? h.acquire_window_state() : nullptr;
  if (h.make_window_state_current) h.make_window_state_current(w->shell_context);
  build_window(show_command);
  // Looked up again rather than trusting the old pointer, because the record may have left the
  // list during the build.
  w = find_window(id);
  if (w && w->window) {
    detail::note_window_alive(id, true);
    if (!with_welcome && h.prepare_window_state) h.prepare_window_state(w->shell_context);
    return id;
  }
  void* context = w ? w->shell_context : nullptr;
  if (h.release_window_state) h.release_window_state(context);
  auto it = std::find_if(l.entries.begin(), l.entries.end(), [id](const Entry& e) { return e.id == id; });
  if (it != l.entries.end()) l.entries.erase(it);
  // After a failed build the activated window becomes current, if it still exists, and not the one
  // that was current before the call.
  l.current = entry_of(l.activated) ? l.activated : kNoWindow;
  tell_shell_current();
  return kNoWindow;
}

void activate_window(WindowId id) {
  if (!entry_of(id)) return;
  // The panels and the redraw act on the current window, so this one is made current until the
  // function returns.
  WindowScope scope(id);
  wire_panels();
  ShellWindow* w = find_window(id);
  if (!w) return;
  if (w->window) {
    w->window->show();
    w->window->raise();
    w->window->activateWindow();
  }
  if (w->canvas) w->canvas->setFocus(Qt::OtherFocusReason);
  invalidate();
}

void on_window_activated(WindowId id) {
  WindowList& l = list();
  if (!entry_of(id)) return;
  // Repeated activation events stop here. If only the current window differs, the call still
  // counts as an activation, so an open WindowScope will not undo it.
  if (l.current == id && l.activated == id) return;
  ++l.generation;
  l.activated = id;
  l.current = id;
  ShellHooks& h = shell_hooks();
  ShellWindow* w = find_window(id);
  if (h.make_window_state_current) h.make_window_state_current(w->shell_context);
  if (h.activate_window_state) h.activate_window_state(w->shell_context);
}

void focus_window(WindowId id) {
  ShellWindow* w = find_window(id);
  if (!w) return;
  if (w->window) {
    // show() alone keeps a minimised window minimised.
    if (w->window->isMinimized()) w->window->showNormal();
    w->window->show();
    w->window->raise();
    w->window->activateWindow();
  }
  if (!find_window(id)) return;
  // Called directly instead of waiting for the toolkit's own activation event; if that event has
  // already been handled, this does nothing.
  on_window_activated(id);
}

void close_window(WindowId id) {
  WindowList& l = list();
  auto it = std::find_if(l.entries.begin(), l.entries.end(), [id](const Entry& e) { return e.id == id; });
  if (it == l.entries.end()) return;
  detail::note_window_alive(id, false);
  // Kept aside because the record is gone by the time release_window_state needs it.
  void* context = it->window->shell_context;
  // The record leaves the list before it goes: its widgets' last events find no window.
  std::unique_ptr<ShellWindow> doomed = std::move(it->window);
  l.entries.erase(it);
  if (l.current == id) l.current = kNoWindow;
  if (l.activated == id) l.activated = kNoWindow;
  // Closing the activated and current window 2 out of 1, 2 and 3 makes window 1, the front of the
  // list, both activated and current. The raised generation keeps an open WindowScope from
  // returning to the closed window.
  if (!l.entries.empty()) {
    if (l.activated == kNoWindow) {
      ++l.generation;
      l.activated = l.entries.front().id;
    }
    if (l.current == kNoWindow) l.current = l.activated;
  }
  ShellHooks& h = shell_hooks();
  // The window that follows takes the palettes, bubbles and chrome over while the closing one
  // still stands: its child windows (the palettes) would go with it.
  if (!l.entries.empty()) {
    tell_shell_current();
    if (ShellWindow* next = find_window(l.activated); next && h.activate_window_state)
      h.activate_window_state(next->shell_context);
  }
  doomed.reset();
  if (!l.entries.empty())
    tell_shell_current();
  else if (h.make_window_state_current)
    h.make_window_state_current(nullptr);
  // Comes after the record is destroyed and the shell has been pointed at another context or null,
  // so the context being released is no longer in use as the current one.
  if (h.release_window_state) h.release_window_state(context);
  detail::session_window_gone(id);
  // A closed document's pages, rasters and scene were freed across the threads' heaps.
  velo::trim_heaps_aside();
}

void destroy_all_windows() {
  WindowList& l = list();
  std::vector<Entry> doomed;
  // The list is emptied before the records are destroyed, so lookups made by their last events
  // find no window.
  doomed.swap(l.entries);
  for (Entry& e : doomed) detail::note_window_alive(e.id, false);
  l.current = kNoWindow;
  l.activated = kNoWindow;
  doomed.clear();
  // The destructors only schedule the widgets' deletion, which normally waits for an event loop.
  // Sending those events here carries it out before the function returns.
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// -- Queries on the current window

void canvas_origin_in_window(double* x, double* y) {
  // Zeroed first, so the early return below still leaves defined values. Either pointer may be
  // null.
  if (x) *x = 0;
  if (y) *y = 0;
  ShellWindow* w = active_window();
  if (!w || !w->canvas || !w->window) return;
  const QPoint p = w->canvas->mapTo(w->window, QPoint(0, 0));
  if (x) *x = p.x();
  if (y) *y = p.y();
}

void canvas_size(double* width, double* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  ShellWindow* w = active_window();
  if (!w || !w->canvas) return;
  if (width) *width = w->canvas->width();
  if (height) *height = w->canvas->height();
}

// Gives 1.0 while the canvas is not visible; expected_canvas_scale() gives the device ratio even
// then.
double canvas_scale() {
  ShellWindow* w = active_window();
  return w && w->canvas && w->canvas->isVisible() ? expected_canvas_scale() : 1.0;
}

double expected_canvas_scale() {
  ShellWindow* w = active_window();
  if (!w || !w->canvas) return 1.0;
  const double s = w->canvas->devicePixelRatioF();
  return s > 0 ? s : 1.0;
}

bool client_origin_on_screen(int* x, int* y) {
  ShellWindow* w = active_window();
  if (!w || !w->window) return false;
  const QPoint g = w->window->mapToGlobal(QPoint(0, 0));
  const double s = w->window->devicePixelRatioF();
  // Qt's coordinates are scaled to device pixels and rounded, halves away from zero: 101 at a
  // ratio of 1.5 is 151.5 and becomes 152.
  if (x) *x = int(std::lround(g.x() * s));
  if (y) *y = int(std::lround(g.y() * s));
  return true;
}

void set_window_title(const std::string& title, const std::string& name, bool modified) {
  ShellWindow* w = active_window();
  if (!w || !w->window) return;
  w->modified = modified;
  const QString t = QString::fromStdString(title);
  // Both texts are compared before being set, so calling this with unchanged values causes no
  // update.
  if (w->window->windowTitle() != t) w->window->setWindowTitle(t);
  if (w->window_title) {
    // No name and nothing changed is a window with no document: its header names none.
    QString text = !name.empty() ? QString::fromStdString(name)
                   : modified    ? QString::fromUtf8(veloui::tr("Untitled"))
                                 : QString();
    if (modified) text = QString::fromUtf8("\u2022 ") + text;
    if (w->window_title->text() != text) w->window_title->setText(text);
  }
}

}  // namespace velowinui
