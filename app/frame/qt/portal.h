// The desktop portal's colour scheme (org.freedesktop.portal.Settings on the session bus):
// read once at start, then followed through SettingChanged.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace velowinui {

class ColorSchemePortal : public QObject {
  Q_OBJECT

 public:
  // Reads the current value (at most a short wait) and subscribes to changes; false when there
  // is no session bus or no portal answers.
  bool start();
  // 1 dark, 2 light, 0 none or unknown.
  int scheme() const { return scheme_; }

 public slots:
  // The bus calls it for every SettingChanged of the portal.
  void setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

 private:
  int scheme_ = 0;
};

// The number inside a value that may be wrapped in variants (Debian 12's portal wraps Read's
// answer twice); -1 when there is none.
int unwrap_scheme(const QVariant& value);

}  // namespace velowinui
