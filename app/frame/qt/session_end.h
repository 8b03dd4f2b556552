// The end of the session: the desktop portal's inhibitor while a document holds unsaved edits,
// its session-state monitor, the X session manager's save request and the end-of-process
// signals, all led into the windows' close requests. Private to the window layer.
#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "app/frame/frame.h"

namespace velowinui {

// org.freedesktop.portal.Inhibit on the session bus. Every call is asynchronous: the window's
// thread never waits on the bus, and without a portal nothing happens beyond a log line.
class SessionPortal : public QObject {
  Q_OBJECT

 public:
  SessionPortal();
  ~SessionPortal() override;
  // Connects to the bus and subscribes on a helper (the bus's set-up and the owner lookups take
  // round trips), then asks for the session-state monitor; false without a session bus to try.
  bool begin();
  // Waits for the helper to end.
  void finish();
  // Holds an inhibitor of the session's end (logout) with the reason while unsaved, else gives
  // it up.
  void set_blocked(bool unsaved, const QString& reason);
  // The answer to the session's query-end: refused keeps the inhibitor (made first when it is
  // still to come), ended gives it up; then QueryEndResponse.
  void answer_query_end(bool ended);
  // A QueryEndResponse sent and not yet answered by the bus.
  bool answering() const { return answering_; }

 public slots:
  // The bus calls them: StateChanged of the portal, Response of the monitor's request.
  void state_changed(const QDBusObjectPath& session, const QVariantMap& state);
  void monitor_response(uint response, const QVariantMap& results);

 private slots:
  // Queued by the helper once the bus is there.
  void bus_ready();

 private:
  void inhibit();
  void uninhibit();
  void inhibit_answered(const QString& handle, const QString& error);
  void send_query_end_response();

  struct Start;
  std::shared_ptr<Start> start_;
  bool ready_ = false;
  bool want_block_ = false;
  QString reason_;
  bool inhibit_asked_ = false;  // an Inhibit call not answered yet
  QString inhibit_handle_;      // the inhibitor's request object, while held
  QString session_;             // the monitor's session object
  bool query_open_ = false;     // a query-end not answered yet
  bool response_waits_ = false;  // its answer waits for the inhibitor's
  bool answering_ = false;
  bool logged_ = false;
};

namespace detail {
// From run(): the signal pipe, the session manager's request and the portal, once the first
// window shows; all undone by stop_session_watch (from stop_layer).
void start_session_watch();
void stop_session_watch();
// A main window left the list (close_window): a close run over the windows goes on.
void session_window_gone(WindowId id);
// A modal window went: a close run waiting for it goes on.
void session_modal_gone();
// Every nested loop ends (app.cpp): the process is ending from under them.
void end_nested_runs();
// The application is asked to quit: true when the quit waits (the portal's answer still on its
// way, or the session manager's end of the session, which runs here instead).
bool session_takes_quit();
}  // namespace detail

}  // namespace velowinui
