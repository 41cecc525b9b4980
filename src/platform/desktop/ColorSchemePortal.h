#pragma once

#include <QDBusMessage>
#include <QObject>

namespace quenbrook::platform {

// The desktop's light or dark preference, from the settings portal
// (org.freedesktop.appearance color-scheme), followed while the program runs.
class ColorSchemePortal : public QObject {
    Q_OBJECT

  public:
    enum class Scheme { NoPreference = 0, Dark = 1, Light = 2 };

    explicit ColorSchemePortal(QObject* parent = nullptr);

    // The last known preference; NoPreference when there is no portal.
    Scheme scheme() const { return scheme_; }
    // Asks the portal again (waits at most a short while).
    void refresh();

  Q_SIGNALS:
    void schemeChanged(Scheme scheme);

  private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

  private:
    void apply(Scheme scheme);
    Scheme scheme_ = Scheme::NoPreference;
};

}  // namespace quenbrook::platform
