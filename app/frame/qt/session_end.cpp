// The end of the session and of the process. While a document holds unsaved edits the desktop
// portal keeps an inhibitor of the session's end with the shell's reason. When the session is to
// end (the portal's query-end, the X session manager's save request) or the process is told to
// end (TERM, HUP, INT), the windows' close requests ask the save-changes question one window at
// a time, as closing them would; a cancelled question keeps the window, refuses the session's
// end and stops the run. The session's end itself reaches the shell as WM_ENDSESSION.
#include "app/frame/qt/session_end.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "app/canvas/backend.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/threads.h"

namespace velowinui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kMonitorToken = QStringLiteral("velomark_monitor");
const QString kSessionToken = QStringLiteral("velomark_session");
constexpr uint kInhibitLogout = 1;
constexpr uint kStateRunning = 1, kStateQueryEnd = 2, kStateEnding = 3;
// How long a call may wait for its answer; the process's end waits on the query-end answer.
constexpr int kCallTimeoutMs = 5000;

// A close run: the windows' close requests, one after another.
struct CloseRun {
  bool active = false;
  bool all = false;  // every window (the process ends), else those with unsaved edits
  std::vector<WindowId> left;
  WindowId asking = kNoWindow;
  bool step_queued = false;
  std::vector<std::function<void(bool ended)>> waiters;
};

struct SessionWatch {
  bool on = false;
  bool ended = false;     // WM_ENDSESSION went out: the process is ending
  bool quit_held = false;
  bool blocked = false;   // the shell's last word, for a portal made later
  std::string reason;
  SessionPortal* portal = nullptr;
  QMetaObject::Connection commit, save_state;
  // The end-of-process signals' self-pipe.
  int pipe_read = -1, pipe_write = -1;
  QSocketNotifier* notifier = nullptr;
  struct sigaction saved[3];
  bool installed[3] = {false, false, false};
  CloseRun run;
};

SessionWatch& watch() {
  static SessionWatch w;
  return w;
}

constexpr int kEndSignals[3] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_signal_write_end = -1;

void on_end_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (g_signal_write_end >= 0 && ::write(g_signal_write_end, &byte, 1) < 0) {
    // The pipe is full: a wake-up is already waiting.
  }
  errno = saved;
}

// A portal that is not there is the common case, not worth a line.
bool portal_absent(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

void log_once(bool* logged, const QString& line) {
  if (*logged) return;
  *logged = true;
  veloui::canvas_log(line.toStdString());
}

QString parent_window_text() {
  WindowId id = active_window_id();
  if (id == kNoWindow && !window_ids().empty()) id = window_ids().front();
  const std::uint64_t x = native_window(id);
  return x ? QStringLiteral("x11:") + QString::number(qulonglong(x), 16) : QString();
}

// -- Close runs

// A quit held for the session's sake goes on once no run and no answer is under way.
void release_quit_when_idle() {
  SessionWatch& s = watch();
  if (!s.quit_held || s.run.active || (s.portal && s.portal->answering())) return;
  s.quit_held = false;
  if (qApp) QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void finish_run(bool ended) {
  CloseRun& r = watch().run;
  if (!r.active) return;
  r.active = false;
  r.asking = kNoWindow;
  r.left.clear();
  std::vector<std::function<void(bool)>> waiters;
  waiters.swap(r.waiters);
  for (auto& w : waiters)
    if (w) w(ended);
  release_quit_when_idle();
}

void queue_step();

void step() {
  CloseRun& r = watch().run;
  r.step_queued = false;
  if (!r.active) return;
  if (r.asking != kNoWindow && window_exists(r.asking)) return;
  r.asking = kNoWindow;
  // A window under a modal dialog is closed once the dialog has gone (the code that opened it
  // finishes first); its question would wait behind it anyway.
  if (QApplication::activeModalWidget()) return;
  r.left.erase(std::remove_if(r.left.begin(), r.left.end(), [](WindowId id) { return !window_exists(id); }),
               r.left.end());
  if (r.left.empty()) {
    finish_run(true);
    return;
  }
  r.asking = r.left.front();
  r.left.erase(r.left.begin());
  ShellMessage close;
  close.message = WM_CLOSE;
  if (!post_message(r.asking, close)) queue_step();
}

void queue_step() {
  CloseRun& r = watch().run;
  if (r.step_queued || !qApp) return;
  r.step_queued = true;
  QMetaObject::invokeMethod(qApp, [] { step(); }, Qt::QueuedConnection);
}

// The windows to close, those the title marks modified first.
std::vector<WindowId> run_order(bool all) {
  std::vector<WindowId> modified, clean;
  for (WindowId id : window_ids()) {
    const ShellWindow* w = find_window(id);
    (w && w->modified ? modified : clean).push_back(id);
  }
  // The shell counts a modified document that no title shows yet: every window is asked.
  if (all || modified.empty()) modified.insert(modified.end(), clean.begin(), clean.end());
  return modified;
}

void start_close_run(bool all, std::function<void(bool)> done) {
  CloseRun& r = watch().run;
  if (r.active) {
    // A second request while a question is up asks nothing more; one that ends the process
    // takes the clean windows in as well.
    if (all && !r.all) {
      r.all = true;
      for (WindowId id : window_ids())
        if (id != r.asking && std::find(r.left.begin(), r.left.end(), id) == r.left.end()) r.left.push_back(id);
    }
    r.waiters.push_back(std::move(done));
    return;
  }
  r.active = true;
  r.all = all;
  r.left = run_order(all);
  r.asking = kNoWindow;
  r.waiters.clear();
  r.waiters.push_back(std::move(done));
  queue_step();
}

// WM_QUERYENDSESSION: whether the shell lets the session end now (nothing unsaved).
bool shell_allows_end() {
  const std::vector<WindowId> ids = window_ids();
  if (ids.empty() || !shell_hooks().forward_window_message) return true;
  WindowId id = current_window_id();
  if (!window_exists(id)) id = ids.front();
  WindowScope scope(id);
  ShellMessage m;
  m.message = WM_QUERYENDSESSION;
  m.window = id;
  return shell_hooks().forward_window_message(m) != 0;
}

// The session is to end: the question of every window with unsaved edits; done(true) when the
// end may go on.
void query_session_end(std::function<void(bool)> done) {
  if (watch().ended || shell_allows_end()) {
    done(true);
    return;
  }
  start_close_run(false, std::move(done));
}

// The session ends: the shell's WM_ENDSESSION, then the process's end, also from under a dialog.
void end_session() {
  SessionWatch& s = watch();
  if (!s.ended) {
    s.ended = true;
    const std::vector<WindowId> ids = window_ids();
    if (!ids.empty() && shell_hooks().forward_window_message) {
      WindowId id = current_window_id();
      if (!window_exists(id)) id = ids.front();
      WindowScope scope(id);
      ShellMessage m;
      m.message = WM_ENDSESSION;
      m.wparam = 1;
      m.window = id;
      shell_hooks().forward_window_message(m);
    }
  }
  detail::end_nested_runs();
  QCoreApplication::exit(0);
}

void signal_arrived() {
  SessionWatch& s = watch();
  unsigned char bytes[64];
  while (s.pipe_read >= 0 && ::read(s.pipe_read, bytes, sizeof bytes) > 0) {
  }
  if (s.ended) {
    end_session();
    return;
  }
  // Nothing unsaved under a dialog: the program's teardown now and the end, without closing the
  // windows from under the dialog (the code that opened it returns first, then the loop ends).
  if (!s.run.active && QApplication::activeModalWidget() && shell_allows_end()) {
    if (shell_hooks().shutdown_ui) shell_hooks().shutdown_ui();
    detail::end_nested_runs();
    QCoreApplication::exit(0);
    return;
  }
  // Every window's close request; the last window's close ends the program.
  start_close_run(true, nullptr);
}

void install_signal_pipe() {
  SessionWatch& s = watch();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  s.pipe_read = ends[0];
  s.pipe_write = ends[1];
  g_signal_write_end = s.pipe_write;
  s.notifier = new QSocketNotifier(qintptr(s.pipe_read), QSocketNotifier::Read);
  QObject::connect(s.notifier, &QSocketNotifier::activated, [] { signal_arrived(); });
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) s.installed[i] = ::sigaction(kEndSignals[i], &action, &s.saved[i]) == 0;
}

void remove_signal_pipe() {
  SessionWatch& s = watch();
  for (int i = 0; i < 3; ++i)
    if (s.installed[i]) {
      ::sigaction(kEndSignals[i], &s.saved[i], nullptr);
      s.installed[i] = false;
    }
  g_signal_write_end = -1;
  delete s.notifier;
  s.notifier = nullptr;
  for (int* fd : {&s.pipe_read, &s.pipe_write})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

// The X session manager's save request (a logout where a session manager runs): the same
// questions, answered before the request returns, as the protocol wants.
void commit_data(QSessionManager& manager) {
  // The toolkit's restart command names a switch this program refuses: the manager is not to
  // start it again at the next login.
  manager.setRestartHint(QSessionManager::RestartNever);
  // Nothing unsaved asks for no interaction; without one no question can be asked.
  if (watch().ended || shell_allows_end() || !manager.allowsInteraction()) return;
  struct Answer {
    bool in = false;
    bool ended = false;
  };
  auto answer = std::make_shared<Answer>();
  query_session_end([answer](bool ended) {
    answer->in = true;
    answer->ended = ended;
  });
  if (!answer->in) run_nested_for(kNoWindow, [answer] { return answer->in; });
  // The loop also ends when the last window has gone: nothing is left to lose.
  if (!answer->in && window_count() == 0) {
    answer->in = true;
    answer->ended = true;
  }
  // A cancel ends the interaction itself, telling the manager to call the shutdown off; a
  // release before it would tell it the interaction ended well.
  if (!answer->in || !answer->ended)
    manager.cancel();
  else
    manager.release();
}

}  // namespace

// -- The portal

struct SessionPortal::Start {
  std::thread helper;
  bool connected = false;
  bool subscribed = false;
  QString session;
};

SessionPortal::SessionPortal() = default;

SessionPortal::~SessionPortal() { finish(); }

bool SessionPortal::begin() {
  if (start_) return true;
  // Without a known session bus the bus library would try to launch one through the X server.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus"))) return false;
  // The slots' argument types are found by name, which needs them registered.
  qRegisterMetaType<QDBusObjectPath>();
  auto start = std::make_shared<Start>();
  start_ = start;
  const auto work = [start, receiver = this] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    start->connected = true;
    // Where the portal puts the monitor's request and session objects: the connection's name
    // without its colon and with underscores for dots, then the tokens we give it.
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    start->session = kPath + QStringLiteral("/session/") + sender + QLatin1Char('/') + kSessionToken;
    const QString request = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + kMonitorToken;
    // Signals from the portal's own connection only: the service name is looked up for its owner.
    start->subscribed = bus.connect(kService, kPath, kInhibit, QStringLiteral("StateChanged"), receiver,
                                    SLOT(state_changed(QDBusObjectPath, QVariantMap))) &&
                        bus.connect(kService, request, kRequest, QStringLiteral("Response"), receiver,
                                    SLOT(monitor_response(uint, QVariantMap)));
  };
  try {
    start->helper = std::thread([work, receiver = this] {
      velo::name_this_thread("velo-session");
      work();
      QMetaObject::invokeMethod(receiver, "bus_ready", Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    work();
    QMetaObject::invokeMethod(this, "bus_ready", Qt::QueuedConnection);
  }
  return true;
}

void SessionPortal::finish() {
  if (start_ && start_->helper.joinable() && start_->helper.get_id() != std::this_thread::get_id()) start_->helper.join();
}

void SessionPortal::bus_ready() {
  finish();
  if (!start_ || !start_->connected) return;
  ready_ = true;
  session_ = start_->session;
  if (!start_->subscribed) log_once(&logged_, QStringLiteral("session: the desktop portal's session state cannot be followed"));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInhibit, QStringLiteral("CreateMonitor"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), kMonitorToken);
  options.insert(QStringLiteral("session_handle_token"), kSessionToken);
  call << parent_window_text() << options;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    if (w->isError() && !portal_absent(w->error()))
      log_once(&logged_, QStringLiteral("session: no session monitor of the desktop portal (") + w->error().message() +
                             QLatin1Char(')'));
    w->deleteLater();
  });
  if (want_block_) inhibit();
}

void SessionPortal::monitor_response(uint response, const QVariantMap& results) {
  if (response != 0) return;
  const QVariant handle = results.value(QStringLiteral("session_handle"));
  const QString path =
      handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
  if (!path.isEmpty()) session_ = path;
}

void SessionPortal::state_changed(const QDBusObjectPath& session, const QVariantMap& state) {
  if (session.path() != session_) return;
  bool ok = false;
  const uint value = state.value(QStringLiteral("session-state")).toUInt(&ok);
  if (!ok) return;
  if (value == kStateQueryEnd) {
    if (query_open_) return;
    query_open_ = true;
    QPointer<SessionPortal> self(this);
    query_session_end([self](bool ended) {
      if (self) self->answer_query_end(ended);
    });
  } else if (value == kStateEnding) {
    end_session();
  } else if (value == kStateRunning) {
    // The end was called off: a question still up stays the user's to answer.
    query_open_ = false;
  }
}

void SessionPortal::set_blocked(bool unsaved, const QString& reason) {
  want_block_ = unsaved;
  reason_ = reason;
  if (!ready_) return;
  if (unsaved)
    inhibit();
  else
    uninhibit();
}

void SessionPortal::inhibit() {
  if (!ready_ || inhibit_asked_ || !inhibit_handle_.isEmpty()) return;
  static unsigned serial = 0;
  inhibit_asked_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInhibit, QStringLiteral("Inhibit"));
  QVariantMap options;
  options.insert(QStringLiteral("reason"), reason_);
  options.insert(QStringLiteral("handle_token"), QStringLiteral("velomark_inhibit_") + QString::number(++serial));
  call << parent_window_text() << kInhibitLogout << options;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    const bool quiet = reply.isError() && portal_absent(reply.error());
    inhibit_answered(reply.isError() ? QString() : reply.value().path(),
                     reply.isError() && !quiet ? reply.error().message() : QString());
    w->deleteLater();
  });
}

void SessionPortal::inhibit_answered(const QString& handle, const QString& error) {
  inhibit_asked_ = false;
  if (!error.isEmpty())
    log_once(&logged_, QStringLiteral("session: the desktop portal keeps no inhibitor (") + error + QLatin1Char(')'));
  else
    inhibit_handle_ = handle;
  if (!want_block_) uninhibit();
  if (response_waits_) {
    response_waits_ = false;
    send_query_end_response();
  }
}

void SessionPortal::uninhibit() {
  if (inhibit_handle_.isEmpty()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, inhibit_handle_, kRequest, QStringLiteral("Close"));
  inhibit_handle_.clear();
  QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
}

void SessionPortal::answer_query_end(bool ended) {
  if (!query_open_ || !ready_) return;
  if (ended) {
    want_block_ = false;
    uninhibit();
  } else if (want_block_) {
    inhibit();
  }
  // The inhibitor counts only when it is in before the answer.
  if (inhibit_asked_) {
    response_waits_ = true;
    return;
  }
  send_query_end_response();
}

void SessionPortal::send_query_end_response() {
  query_open_ = false;
  answering_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInhibit, QStringLiteral("QueryEndResponse"));
  call << QVariant::fromValue(QDBusObjectPath(session_));
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    answering_ = false;
    w->deleteLater();
    release_quit_when_idle();
  });
}

// -- The layer's calls

void block_session_end(bool unsaved, const std::string& reason) {
  SessionWatch& s = watch();
  s.blocked = unsaved;
  s.reason = reason;
  if (s.portal) s.portal->set_blocked(unsaved, QString::fromStdString(reason));
}

void close_request_refused(WindowId window) {
  CloseRun& r = watch().run;
  if (r.active && window != kNoWindow && window == r.asking) finish_run(false);
}

namespace detail {

void start_session_watch() {
  SessionWatch& s = watch();
  if (s.on || !qApp) return;
  s.on = true;
  install_signal_pipe();
  s.commit = QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                              [](QSessionManager& manager) { commit_data(manager); }, Qt::DirectConnection);
  s.save_state = QObject::connect(
      qApp, &QGuiApplication::saveStateRequest, qApp,
      [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); }, Qt::DirectConnection);
  s.portal = new SessionPortal;
  if (!s.portal->begin()) {
    delete s.portal;
    s.portal = nullptr;
    return;
  }
  if (s.blocked) s.portal->set_blocked(true, QString::fromStdString(s.reason));
}

void stop_session_watch() {
  SessionWatch& s = watch();
  if (!s.on) return;
  s.on = false;
  remove_signal_pipe();
  QObject::disconnect(s.commit);
  QObject::disconnect(s.save_state);
  delete s.portal;
  s.portal = nullptr;
  finish_run(false);
}

void session_window_gone(WindowId id) {
  CloseRun& r = watch().run;
  if (!r.active) return;
  r.left.erase(std::remove(r.left.begin(), r.left.end(), id), r.left.end());
  if (id == r.asking) r.asking = kNoWindow;
  // With no window left the run ends now, before the quit the last window's close makes.
  if (window_count() == 0)
    step();
  else
    queue_step();
}

void session_modal_gone() {
  if (watch().run.active) queue_step();
}

bool session_takes_quit() {
  SessionWatch& s = watch();
  if (!s.on) return false;
  // Nothing of ours quits while a window stands: this is the session manager's end.
  if (window_count() > 0) {
    end_session();
    return true;
  }
  // The last window went while a run or its answer is under way: the run ends first (it answers
  // the portal), then the quit is made again.
  if (s.run.active || (s.portal && s.portal->answering())) {
    s.quit_held = true;
    if (s.run.active) queue_step();
    return true;
  }
  return false;
}

}  // namespace detail

}  // namespace velowinui
