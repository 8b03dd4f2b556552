// The dialog host's state, its installation with the framework's five hooks, the turns on the
// event loop, the guarded calls, the steps an open dialog runs when something changes, and the
// abandoning of every dialog when the last window goes.
#include <QApplication>
#include <QTimer>

#include <algorithm>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/dialogs/host/dialog_window.h"
#include "app/dialogs/host/host_qt.h"
#include "app/dialogs/host/twin.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"

namespace velowinui {

// Handlers reach the shown dialog through weak references, and the change, action and refresh
// steps then share one path: collect the controls into the spec's fields, let the spec's callbacks
// alter them, sync the result back and write the dump. Posted work and turns go through the event
// loop while a window exists and run in place otherwise. Everything shares the single
// `host_state()`, whose queue starts moving again when the last small window closes.
QWidget* OpenDialog::control(const std::string& id) const {
  for (const auto& [key, widget] : controls)
    if (key == id) return widget.data();
  return nullptr;
}

QWidget* OpenDialog::cell(const std::string& id) const {
  for (const auto& [key, widget] : cells)
    if (key == id) return widget.data();
  return nullptr;
}

bool OpenDialog::password_edited(const std::string& id) const {
  for (const std::string& e : edited_passwords)
    if (e == id) return true;
  return false;
}

HostState& host_state() {
  static HostState state;
  return state;
}

void post_to_dispatcher(std::function<void()> work) {
  ShellWindow* w = active_window();
  if (w && qApp) {
    // The queued lambda carries a shared pointer, so copying the lambda copies neither the work
    // nor its captures.
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    QMetaObject::invokeMethod(
        qApp,
        [shared] {
          if (*shared) run_guarded("dialog_post_ui", *shared);
        },
        Qt::QueuedConnection);
    return;
  }
  // Run in place, the work is not guarded: what it throws reaches the caller.
  if (work) work();
}

void post_turn(void (*fn)()) {
  if (!fn) return;
  if (active_window() && qApp) {
    QMetaObject::invokeMethod(qApp, [fn] { fn(); }, Qt::QueuedConnection);
    return;
  }
  fn();
}

// An empty fn counts as success. The report is made inside the catch block, while the exception is
// still current, and one it does not take is rethrown unchanged.
bool run_guarded(const char* label, const std::function<void()>& fn) {
  try {
    if (fn) fn();
    return true;
  } catch (...) {
    if (report_handler_exception(label)) return false;
    throw;
  }
}

void call_dump_hook() {
  if (shell_hooks().write_dialog_dump) shell_hooks().write_dialog_dump();
}

// Only the address is kept, so `shown` must outlive this scope.
SmallWindowScope::SmallWindowScope(const SmallWindowShown& shown) : shown_(&shown) {
  host_state().small_windows.push_back(shown_);
  call_dump_hook();
}

SmallWindowScope::~SmallWindowScope() {
  HostState& h = host_state();
  // Removal goes by address rather than from the back, so it also holds when scopes end out of
  // order.
  h.small_windows.erase(std::remove(h.small_windows.begin(), h.small_windows.end(), shown_), h.small_windows.end());
  call_dump_hook();
  // The dialogs asked while it showed come now.
  if (h.small_windows.empty() && !h.shown && !h.pending.empty()) post_turn(&drain_turn);
}

void change_step(const std::weak_ptr<OpenDialog>& weak) {
  // The strong reference keeps the record alive to the end of the step, even if a callback leads
  // the host to drop `shown`.
  const std::shared_ptr<OpenDialog> d = weak.lock();
  if (!d || d->syncing || d->closed) return;
  // With the depth above zero, a file dialog opened by `update` starts at once; otherwise it would
  // queue behind the very dialog whose code is waiting for it.
  const DialogCodeScope own;
  collect_values(d);
  if (d->spec.update) d->spec.update(d->spec.fields, &d->primary_enabled);
  sync_controls(d);
  call_dump_hook();
}

void action_step(const std::weak_ptr<OpenDialog>& weak, const std::string& id) {
  run_guarded("dialog action", [&] {
    const std::shared_ptr<OpenDialog> d = weak.lock();
    if (!d || d->closed) return;
    const DialogCodeScope own;
    collect_values(d);
    // `on_change` runs before `update`, so `update` sees the fields as the action left them, and
    // the sync then shows both results.
    if (d->spec.on_change) d->spec.on_change(id, d->spec.fields);
    if (d->spec.update) d->spec.update(d->spec.fields, &d->primary_enabled);
    sync_controls(d);
    call_dump_hook();
  });
}

void refresh_step() {
  const std::shared_ptr<OpenDialog> d = host_state().shown;
  if (!d || d->syncing || d->closed) return;
  const DialogCodeScope own;
  collect_values(d);
  if (d->spec.update) d->spec.update(d->spec.fields, &d->primary_enabled);
  sync_controls(d);
  call_dump_hook();
}

void dismiss_dialog() {
  const std::shared_ptr<OpenDialog> d = host_state().shown;
  if (d && d->dialog) d->dialog->reject();
}

void bring_dialog_forward() {
  const std::shared_ptr<OpenDialog> d = host_state().shown;
  if (!d || d->closed || !d->dialog) return;
  if (QWidget* owner = d->dialog->parentWidget()) {
    QWidget* top = owner->window();
    if (top->isMinimized()) top->showNormal();
    // The owner is raised before the dialog, so the dialog ends up on top.
    top->raise();
  }
  d->dialog->raise();
  d->dialog->activateWindow();
}

namespace {

void install_hooks_once() {
  HostState& h = host_state();
  if (h.installed) return;
  h.installed = true;
  watch_key_presses();
  velowin::set_dialog_show_hook(
      [](const velowin::DlgSpec& spec, velowin::DlgDone done) { return request_dialog(spec, std::move(done)); });
  velowin::set_dialog_dump_hook([] { return dump_dialog(); });
  velowin::set_dialog_post_hook([](std::function<void()> work) { post_to_dispatcher(std::move(work)); });
  velowin::set_dialog_refresh_dismiss_hooks([] { refresh_step(); }, [] { dismiss_dialog(); });
  velowin::set_dialog_bring_forward_hook([] { bring_dialog_forward(); });
  // The replay follows the hooks' installation, so the held alerts find the show hook set.
  if (velowin::queued_alert_count() > 0) velowin::dialog_post_ui([] { velowin::flush_queued_alerts(); });
}

bool g_registered = false;

}  // namespace

void install_dialog_host() {
  // The hooks go in with the first window's panels, so that alerts held while that window got
  // ready are replayed over it; a window that exists already installs them now.
  if (!g_registered) {
    g_registered = true;
    register_panel(0, "dialog_host", [](WindowId) {
      install_hooks_once();
      start_dialog_twin();
    });
  }
  if (active_window() && active_window()->root) install_hooks_once();
}

bool dialog_host_is_installed() { return host_state().installed; }

void abandon_dialogs() {
  HostState& h = host_state();
  // Waiting requests are dropped without a call to their `done`. A file dialog waiting in line
  // finds its entry gone, and its wait returns false.
  h.pending.clear();
  h.turn_pending = false;
  if (std::shared_ptr<OpenDialog> d = h.shown) {
    if (d->tick_timer) {
      d->tick_timer->stop();
      delete d->tick_timer.data();
    }
    // Set before `reject()`, so steps triggered by the closing return early.
    d->closed = true;
    if (d->dialog) d->dialog->reject();
    h.shown.reset();
  }
}

int queued_dialog_count() { return int(host_state().pending.size()); }

void retranslate_queued_dialogs(const std::string& from) {
  const std::string to = veloui::active_ui_language();
  // File-dialog places carry an empty spec and are passed over.
  for (PendingDialog& p : host_state().pending)
    if (!p.file_turn) velowin::retranslate_spec(p.spec, from, to);
}
bool dialog_is_open() { return host_state().shown != nullptr; }

}  // namespace velowinui
