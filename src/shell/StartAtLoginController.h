#pragma once

#include "kit/SharedConstants.h"
#include "platform/desktop/LoginItemService.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace quenbrook {

// The "start at login" switch of the settings, the one-time move off the legacy launcher's login item,
// and whether this launch came from the login item.
class StartAtLoginController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)

  public:
    static constexpr QLatin1StringView kLegacyLabel{"com.zellmoor.QuenbrookLauncher"};
    // The argument the autostart entry passes, so the program knows it was started at login.
    static constexpr QLatin1StringView kLoginLaunchArgument{"--login-launch"};

    enum Migration { MigrationNone = 0, MigrationDisableLegacy = 1, MigrationRegisterThenDisableLegacy = 2 };

    // The service defaults to the XDG autostart entry of this executable.
    explicit StartAtLoginController(std::shared_ptr<platform::LoginItemService> service = nullptr,
                                    QObject* parent = nullptr);

    bool startAtLogin() const;
    void setStartAtLogin(bool on);

    static QString statusText(long status);
    static Migration migrationForLegacyJobEnabled(bool legacyJobEnabled, long mainAppStatus);
    static bool isLegacyJobEnabled();
    static void migrateLegacyLoginItemIfNeeded(platform::LoginItemService& service);
    static bool isLaunchedAsLoginItemEvent(const QStringList& arguments);

    // Test seam: opens the desktop's startup-applications settings when approval is needed. None
    // exists on most Linux desktops, so the program keeps the default, which does nothing.
    static void setApprovalSettingsOpener(std::function<void()> opener);

    static std::shared_ptr<platform::LoginItemService> defaultService();

  Q_SIGNALS:
    void startAtLoginChanged();

  private:
    std::shared_ptr<platform::LoginItemService> service_;
};

}  // namespace quenbrook
