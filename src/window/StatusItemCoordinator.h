#pragma once

#include "platform/desktop/SessionStateSource.h"
#include "platform/desktop/StatusItemButton.h"
#include "platform/desktop/TrayHostSource.h"
#include "platform/foundation/ObserverToken.h"
#include "window/MainWindowToggling.h"
#include "window/MenuBarIconAnimator.h"
#include "window/StatusItemAlertPresenter.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

namespace platform {
class GlobalHotKey;
class NotificationCenter;
class UserDefaults;
}  // namespace platform

// Owns the tray icon and what hangs on it: the icon and its animation, the click and the global hot
// key that toggle the main window, the dimmed look while monitoring is paused, the one-time offer to
// launch at login, and the warning when no panel shows tray icons. Main thread only.
class StatusItemCoordinator {
  public:
    static constexpr const char* kIndexerAddedItemsNotification = "IndexerAddedItemsNotification";
    static constexpr const char* kHasNewItemsKey = "hasNewItems";

    static constexpr int kRecheckDelayMilliseconds = 3000;
    // A tray click this soon after the window hid on losing the focus leaves it hidden.
    static constexpr double kClickAfterAutoHideSeconds = 0.5;

    struct Services {
        // Makes and shows the tray icon.
        std::function<std::shared_ptr<platform::StatusItemButton>()> makeStatusItem;
        MainWindowToggling* mainWindow = nullptr;
        platform::GlobalHotKey* hotKey = nullptr;         // none: no hot key
        platform::TrayHostSource* trayHost = nullptr;     // none: the icon counts as shown
        platform::SessionStateSource* session = nullptr;  // none: awake, unlocked, in front
        StatusItemAlertPresenter* alerts = nullptr;       // none: alerts are logged only
        std::function<bool()> startsAtLogin;
        std::function<void()> startAtLogin;
        // Runs a block on the main queue after a delay (a single-shot timer unless given).
        std::function<void(int milliseconds, std::function<void()> block)> schedule;
        MenuBarIconAnimator::FrameLoader frameLoader;
        std::function<std::unique_ptr<AnimationTicker>()> makeTicker;
        platform::UserDefaults* defaults = nullptr;             // the standard settings unless given
        platform::NotificationCenter* notifications = nullptr;  // the default centre unless given
        // The icon's tray protocol, when the tray decided it; else chosen like Qt does (a registered
        // StatusNotifierItem host wins).
        std::optional<platform::TrayHostSource::Protocol> protocol;
        // A Wayland session: the hot key's X11 grab sees only the presses that go to X11 windows.
        bool waylandSession = false;
    };

    explicit StatusItemCoordinator(Services services);
    ~StatusItemCoordinator();
    StatusItemCoordinator(const StatusItemCoordinator&) = delete;
    StatusItemCoordinator& operator=(const StatusItemCoordinator&) = delete;

    // The program's one coordinator, once the composition root made it.
    static StatusItemCoordinator* shared();
    static StatusItemCoordinator& makeShared(Services services);

    // Once, during launch.
    void setup();

    // The icon's click, at `at` on screen when known.
    void statusItemClicked(quint32 timestamp = 0, std::optional<QPoint> at = {});
    void toggleMainWindowFromSource(const QString& source, quint32 timestamp = 0);
    // The icon's frame or screen changed.
    void statusBarWindowDidMove();

    std::shared_ptr<platform::StatusItemButton> statusItem() const { return statusItem_; }
    MenuBarIconAnimator* menuBarAnimator() const { return menuBarAnimator_.get(); }
    bool hasShownOcclusionAlert() const { return hasShownOcclusionAlert_; }
    qint64 occlusionRecheckGeneration() const { return occlusionRecheckGeneration_; }
    bool userSessionIsActive() const { return userSessionIsActive_; }
    QDateTime suppressOcclusionAlertsUntil() const { return suppressOcclusionAlertsUntil_; }
    platform::TrayHostSource::Protocol protocol() const { return protocol_; }

    // "{{x, y}, {w, h}}".
    static QString rectangleText(const QRect& rect);

  private:
    struct Snapshot {
        bool visible = false;
        quint32 asleep = 0;
        bool locked = false;
        bool onConsole = true;
        std::optional<QString> transient;
    };

    void createStatusItem();
    void registerGlobalShortcut();
    void applyHotKey(const QVariant& stored);
    void observeNewItems();
    void observeWindowVisibility();
    void observeWorkspaceSessionEvents();
    void observeTrayHosts();
    void trayHostChanged(platform::TrayHostSource::Protocol protocol);
    void observeOcclusion();
    void occlusionStateDidChange();
    void recheckOcclusion(qint64 generation);
    void suppressOcclusionAlerts(const QString& reason, const QDateTime& until, bool extendOnly);
    std::optional<QString> transientSystemReason(bool onConsole) const;
    Snapshot snapshot() const;
    void showHiddenIconAlert();
    void countOpenAndOfferLaunchAtLogin();
    void schedule(int milliseconds, std::function<void()> block);

    Services services_;
    platform::UserDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    std::shared_ptr<platform::StatusItemButton> statusItem_;
    std::unique_ptr<MenuBarIconAnimator> menuBarAnimator_;
    std::vector<platform::ObserverToken> notificationObservers_;
    std::vector<platform::ObserverToken> defaultsObservers_;
    bool hasShownOcclusionAlert_ = false;
    qint64 occlusionRecheckGeneration_ = 0;
    bool userSessionIsActive_ = true;
    QDateTime suppressOcclusionAlertsUntil_;
    platform::TrayHostSource::Protocol protocol_ = platform::TrayHostSource::Protocol::XEmbed;
    bool observingOcclusion_ = false;
    bool firstOcclusionReport_ = true;
    std::optional<int> shownOcclusionAlert_;
    QObject context_;  // receiver of the hot key's signals; disconnects them when the coordinator goes
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
