// The desktop portal's colour scheme (org.freedesktop.portal.Settings on the session bus):
// read once at start, then followed through SettingChanged.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <memory>

namespace velowinui {

class ColorSchemePortal : public QObject {
  Q_OBJECT

 public:
  ColorSchemePortal();
  ~ColorSchemePortal() override;
  // Connects to the session bus, subscribes to changes and reads the current value on a helper
  // thread, the whole read given at most timeout_ms; false when there is no session bus to try.
  // The window's thread goes on meanwhile: the bus's set-up and the portal (which may be
  // started on demand) can take several round trips.
  bool begin(int timeout_ms);
  // The value read, once: with wait, waits for a read still under way, at most until its time
  // is up. 1 dark, 2 light; 0 for none (no bus, no portal, an error, no answer yet or in time),
  // for a read already taken, and when a change reached the window's thread first (it is newer).
  int take(bool wait);
  // Waits for the helper to end (its read bounded as above).
  void finish();
  // 1 dark, 2 light, 0 none or unknown.
  int scheme() const { return scheme_; }

 public slots:
  // The bus calls it for every SettingChanged of the portal.
  void setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

 private slots:
  // Queued by the helper when its read ends: an answer nobody waited for (or that came after
  // the wait gave up) is applied as a change.
  void read_ended();

 private:
  struct Read;
  std::shared_ptr<Read> read_;
  int scheme_ = 0;
  bool changed_ = false;
};

// The number inside a value that may be wrapped in variants (Debian 12's portal wraps Read's
// answer twice); -1 when there is none.
int unwrap_scheme(const QVariant& value);

// The start's order around the theme. begin_theme_watch starts the portal's read as soon as
// the application exists; start_theme_watch (from start_layer) applies the toolkit palette's
// guess, or the portal's answer when it is in already; settle_theme_before_show waits for the
// answer still under way and applies it, before the first window is shown, when it differs.
void begin_theme_watch();
void settle_theme_before_show();
void end_theme_watch();

}  // namespace velowinui
