#pragma once

#include "platform/desktop/SessionStateSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace quenbrook::platform {

// The session conditions of a Linux desktop: logind's LockedHint and Active of this login session
// (their changes are the session resigning or becoming active) and its PrepareForSleep (false: the
// wake), the display's DPMS power level, the X11 current desktop, and the active window's owner
// filling a screen. Values that cannot be read stay unknown.
class SessionWatcher : public QObject, public SessionStateSource {
    Q_OBJECT

  public:
    // Tests point logind at their own bus with this variable (a D-Bus address).
    static constexpr const char* kBusAddressVariable = "QUENBROOK_LOGIND_BUS_ADDRESS";

    explicit SessionWatcher(QObject* parent = nullptr);
    ~SessionWatcher() override;

    quint32 displayAsleep() const override;
    std::optional<bool> screenLocked() const override { return locked_; }
    std::optional<bool> sessionOnConsole() const override { return active_; }
    bool fullScreenSpaceActive() const override;
    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }

  private Q_SLOTS:
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void prepareForSleep(bool start);

  private:
    void connectLogind();
    void sessionFound(const QString& path);
    void readSessionProperties();
    void drainEvents();

    struct X11;
    std::unique_ptr<X11> x11_;
    std::optional<QDBusConnection> bus_;
    QString sessionPath_;
    std::optional<bool> locked_;
    std::optional<bool> active_;
    Handlers handlers_;
};

}  // namespace quenbrook::platform
