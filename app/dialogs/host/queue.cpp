// Requests: opened at once, queued behind the shown dialog and earlier requests, or made to wait
// for the window to be shown; the queue drains one dialog at a time in the window that asked.
#include <QTimer>

#include <algorithm>

#include "app/dialogs/host/host_qt.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

// A request opens at once only when nothing shows, waits or has a turn pending; otherwise it joins
// `pending`, which is served from the front. An entry stays at the front while its opening is
// tried and leaves once it has opened or failed. A window not yet shown is retried from a timer,
// each tick adding a round, up to 200 rounds of 50 ms, about 10 seconds. File dialogs take places
// in the same line and hold it until they close.
void root_tick() {
  HostState& h = host_state();
  ++h.root_wait_rounds;
  if (!h.shown && !h.turn_pending) run_guarded("dialog root wait", [] { drain_queue(); });
}

}  // namespace

QWidget* xaml_root_of(ShellWindow* window) {
  if (!window || !window->window || !window->root) return nullptr;
  // A window not yet shown cannot carry a window-modal dialog.
  if (!window->window->isVisible()) return nullptr;
  return window->root.data();
}

bool request_dialog(const velowin::DlgSpec& spec, velowin::DlgDone done) {
  HostState& h = host_state();
  ShellWindow* w = active_window();
  if (!w || !w->root) return false;
  // A small window's loop runs for the code that asked it, which waits for its answer: whatever
  // is asked meanwhile comes after it.
  const bool behind_window = (h.file_dialogs_open > 0 && h.dialog_code_depth == 0) || !h.small_windows.empty();
  if (h.shown || h.turn_pending || !h.pending.empty() || behind_window) {
    h.pending.push_back(PendingDialog{spec, std::move(done), w->id, nullptr});
    if (behind_window) {
      call_dump_hook();
      return true;  // end_file_dialog_turn or the small window's end drains it
    }
    if (!h.shown) post_turn(&drain_turn);
    call_dump_hook();
    return true;
  }
  // `try_open` takes `done` by const reference, so it can still be moved into the queue below if
  // the window is not ready.
  switch (try_open(spec, done)) {
    case OpenResult::opened:
      return true;
    case OpenResult::failed:
      return false;
    case OpenResult::root_not_ready:
      break;
  }
  h.pending.push_back(PendingDialog{spec, std::move(done), w->id, nullptr});
  h.root_wait_rounds = 0;
  if (arm_root_wait()) return true;
  h.pending.pop_back();
  return false;
}

OpenResult try_open(const velowin::DlgSpec& spec, const velowin::DlgDone& done) {
  HostState& h = host_state();
  ShellWindow* w = active_window();
  if (!w || !w->window || !w->root) return OpenResult::failed;
  if (!xaml_root_of(w)) return OpenResult::root_not_ready;
  // Filled through the out parameter, so a record made before an exception can still be cleaned up
  // here.
  std::shared_ptr<OpenDialog> made;
  try {
    return open_now_unguarded(spec, done, made);
  } catch (...) {
    const bool contained = report_handler_exception("ContentDialog.ShowAsync");
    if (made) {
      made->closed = true;
      if (made->tick_timer) {
        made->tick_timer->stop();
        delete made->tick_timer.data();
      }
      if (h.shown == made) h.shown.reset();
      if (made->dialog) made->dialog->deleteLater();
    }
    // With requests still waiting, the floating windows are left as they are, since another dialog
    // may follow.
    if (h.pending.empty()) set_floating_windows_enabled(true);
    if (!contained) throw;
    return OpenResult::failed;
  }
}

bool arm_root_wait() {
  HostState& h = host_state();
  try {
    if (!h.root_wait_timer) {
      if (!active_window() || !qApp) return false;
      QTimer* t = new QTimer(qApp);
      // Each round arms the timer anew: a tick that finds the window still not ready comes back
      // here through `drain_queue`.
      t->setSingleShot(true);
      t->setInterval(kRootWaitMs);
      QObject::connect(t, &QTimer::timeout, [] { root_tick(); });
      h.root_wait_timer = t;
    }
    h.root_wait_timer->start();
    return true;
  } catch (...) {
    if (!report_handler_exception("dialog root wait")) throw;
    return false;
  }
}

void drain_turn() {
  HostState& h = host_state();
  // Cleared first, because requests and root ticks hold back while it is set.
  h.turn_pending = false;
  if (!h.pending.empty()) drain_queue();
}

void drain_queue() {
  HostState& h = host_state();
  if (h.shown || h.file_dialogs_open > 0 || !h.small_windows.empty()) return;
  while (!h.pending.empty()) {
    PendingDialog& head = h.pending.front();
    if (head.file_turn) {
      // The file dialog's loop sees its turn and opens it; the rest wait until it closes.
      *head.file_turn = true;
      h.pending.erase(h.pending.begin());
      // Counted here on the waiter's behalf, so `wait_file_dialog_turn` must not count it again.
      ++h.file_dialogs_open;
      call_dump_hook();
      return;
    }
    OpenResult r = OpenResult::failed;
    if (head.window_id > 0 && find_window(head.window_id)) {
      // `try_open` works on the active window, so the asking one is made active for the attempt.
      // If window 5 was active and 3 asked, 5 is restored afterwards, unless another activation
      // came meanwhile; then that window stays active.
      WindowId previous = set_active_window(head.window_id);
      const int generation = activation_count();
      r = try_open(head.spec, head.done);
      if (activation_count() != generation) previous = active_window_id();
      set_active_window(previous);
    } else {
      r = try_open(head.spec, head.done);
    }
    if (h.pending.empty()) break;  // abandoned meanwhile
    if (r == OpenResult::opened) {
      h.pending.erase(h.pending.begin());
      h.root_wait_rounds = 0;
      call_dump_hook();
      return;
    }
    // The entry keeps its place at the front while waiting. At 199 rounds one more wait is armed;
    // at 200 the request ends with `none` and empty values.
    if (r == OpenResult::root_not_ready && h.root_wait_rounds < kRootWaitRounds && arm_root_wait()) return;
    // Taken out before the erase, so the continuation runs with its entry gone and may queue new
    // requests itself.
    velowin::DlgDone done = std::move(h.pending.front().done);
    h.pending.erase(h.pending.begin());
    h.root_wait_rounds = 0;
    const DialogCodeScope own;
    if (done) run_guarded("dialog continuation", [&] { done(velowin::DlgButton::none, velowin::DlgValues{}); });
  }
  set_floating_windows_enabled(true);
}

DialogCodeScope::DialogCodeScope() { ++host_state().dialog_code_depth; }
DialogCodeScope::~DialogCodeScope() { --host_state().dialog_code_depth; }

bool wait_file_dialog_turn(WindowId owner) {
  HostState& h = host_state();
  const bool busy = h.shown || h.file_dialogs_open > 0 || (!h.turn_pending && !h.pending.empty());
  if (h.dialog_code_depth > 0 || !busy || !active_window()) {
    ++h.file_dialogs_open;
    return true;
  }
  auto turn = std::make_shared<bool>(false);
  h.pending.push_back(PendingDialog{velowin::DlgSpec{}, nullptr, active_window_id(), turn});
  call_dump_hook();
  // Becomes false once the entry has left the queue, which also ends the loop when
  // `abandon_dialogs` clears it.
  const auto waiting = [&h, &turn] {
    return std::any_of(h.pending.begin(), h.pending.end(), [&turn](const PendingDialog& p) { return p.file_turn == turn; });
  };
  const NestedEnd end = run_nested_for(owner, [&] { return *turn || !waiting(); });
  if (*turn && end == NestedEnd::done) return true;  // drain_queue counted it open
  // The turn came, but the loop ended for another reason: the count is given back so the queue can
  // move on.
  if (*turn) {
    end_file_dialog_turn();
  } else {
    // Matching on the shared pointer removes this wait's entry alone; the others keep their order.
    h.pending.erase(std::remove_if(h.pending.begin(), h.pending.end(),
                                   [&turn](const PendingDialog& p) { return p.file_turn == turn; }),
                    h.pending.end());
    call_dump_hook();
  }
  return false;
}

void end_file_dialog_turn() {
  HostState& h = host_state();
  if (h.file_dialogs_open > 0) --h.file_dialogs_open;
  if (h.file_dialogs_open == 0 && !h.shown && !h.pending.empty()) post_turn(&drain_turn);
}

}  // namespace velowinui
