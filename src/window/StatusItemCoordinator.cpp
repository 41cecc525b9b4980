/*
 * Ties the tray icon to the main window, the stored settings and the desktop session through
 * callbacks registered in setup. Icon clicks and hot key presses meet in
 * toggleMainWindowFromSource. Tray host changes lead to occlusionStateDidChange, which takes a
 * snapshot of host and session and may schedule recheckOcclusion, the step that can show the
 * warning. Session events only move a deadline and raise a generation number, which voids a
 * re-check that is already waiting. Blocks given to timers, queues, sources and alerts test alive_
 * before they touch the coordinator.
 */
#include "window/StatusItemCoordinator.h"

#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>

namespace quenbrook {

namespace {

const QString kStatusItemCategory = QStringLiteral("StatusItem");
const QString kWindowCategory = QStringLiteral("Window");

// Set by makeShared and cleared by the destructor of that same object, so shared() gives null
// before the one and after the other.
StatusItemCoordinator* sharedInstance = nullptr;

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Serves as the end of a suppression whose real end is unknown. It lies later than a deadline of
// now plus some seconds, so extend-only calls leave it in place.
QDateTime distantFuture() {
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

void logStatus(const QString& message) {
    QBDiagnosticLog::debug(kStatusItemCategory, message);
}

// With no primary screen the log shows {{0, 0}, {0, 0}}.
QRect mainScreenFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

}  // namespace

StatusItemCoordinator* StatusItemCoordinator::shared() {
    return sharedInstance;
}

StatusItemCoordinator& StatusItemCoordinator::makeShared(Services services) {
    // Only the first call builds a coordinator; a later one returns the existing object and drops
    // the services it was given.
    if (!sharedInstance) {
        // Kept until exit, as the tray icon is.
        sharedInstance = new StatusItemCoordinator(std::move(services));
    }
    return *sharedInstance;
}

// The two references are bound for life, to the given objects or else to the process-wide ones, so
// objects passed in must outlive the coordinator. Their initialisers read services_, which works
// because that member is declared before them in the class.
StatusItemCoordinator::StatusItemCoordinator(Services services)
    : services_(std::move(services)),
      defaults_(services_.defaults ? *services_.defaults : platform::UserDefaults::standard()),
      notifications_(services_.notifications ? *services_.notifications
                                             : platform::NotificationCenter::defaultCenter()) {}

// The flag goes false first, so blocks still queued and alerts answered later do nothing. The
// handlers are then emptied because the tray host and the session are only borrowed: they may live
// on, and their closures hold this. Both must therefore still exist here.
StatusItemCoordinator::~StatusItemCoordinator() {
    *alive_ = false;
    if (services_.trayHost) {
        services_.trayHost->setChangeHandler({});
    }
    if (services_.session) {
        services_.session->setHandlers({});
    }
    // A coordinator built directly, without makeShared, must leave the shared pointer alone.
    if (sharedInstance == this) {
        sharedInstance = nullptr;
    }
}

QString StatusItemCoordinator::rectangleText(const QRect& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

void StatusItemCoordinator::schedule(int milliseconds, std::function<void()> block) {
    // The weak pointer turns the block into a no-op once the coordinator is gone. A schedule
    // function from the services depends on this; the timer below is also bound to context_ and
    // does not fire after that object is destroyed.
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [alive, block = std::move(block)] {
        if (const auto stillAlive = alive.lock(); stillAlive && *stillAlive) {
            block();
        }
    };
    if (services_.schedule) {
        services_.schedule(milliseconds, std::move(guarded));
    } else {
        QTimer::singleShot(milliseconds, &context_, std::move(guarded));
    }
}

void StatusItemCoordinator::setup() {
    // The icon comes first: observeTrayHosts and observeOcclusion return at once when there is
    // none, and both need the protocol chosen along with it. Running setup twice would register a
    // second set of observers.
    createStatusItem();
    registerGlobalShortcut();
    observeNewItems();
    observeWindowVisibility();
    defaultsObservers_.push_back(defaults_.observe(
        kPauseMonitoringKey.key(),
        [this](const QVariant&) {
            // Reads the setting again through its typed key and ignores the QVariant it is handed,
            // so no conversion is needed here.
            if (statusItem_) {
                statusItem_->setAppearsDisabled(defaults_.get(kPauseMonitoringKey));
            }
        },
        true));
    observeWorkspaceSessionEvents();
    observeTrayHosts();
    observeOcclusion();
}

void StatusItemCoordinator::createStatusItem() {
    using Protocol = platform::TrayHostSource::Protocol;
    // A protocol from the services wins. Otherwise StatusNotifier is taken only if it has a host
    // at this moment; with no host source, or no host of either kind, the choice is XEmbed, which
    // trayHostChanged can still replace when a StatusNotifier host turns up.
    if (services_.protocol) {
        protocol_ = *services_.protocol;
    } else {
        protocol_ = services_.trayHost && services_.trayHost->hasHost(Protocol::StatusNotifier)
                        ? Protocol::StatusNotifier
                        : Protocol::XEmbed;
    }
    statusItem_ = services_.makeStatusItem ? services_.makeStatusItem() : nullptr;
    // A missing factory and one that returns null end the same way: no icon and no animator. The
    // other methods test for these, and the hot key can still toggle the window.
    if (!statusItem_) {
        return;
    }
    menuBarAnimator_ = std::make_unique<MenuBarIconAnimator>(
        statusItem_, services_.frameLoader, services_.makeTicker ? services_.makeTicker() : nullptr);
    if (services_.mainWindow) {
        services_.mainWindow->setStatusItem(statusItem_);
    }
    // Files dropped on the icon are not taken: neither tray protocol delivers drops to the icon.
}

void StatusItemCoordinator::registerGlobalShortcut() {
    // Wayland only adds this hint to the log. The hot key is connected and set below all the same,
    // as it still works for presses that go to X11 windows.
    if (services_.waylandSession) {
        QBDiagnosticLog::info(
            kStatusItemCategory,
            platform::StringTable::text(
                "This is a Wayland session: the global hot key reaches Quenbrook only while an X11 "
                "(XWayland) "
                "window has the focus, never while a native Wayland window has it. To bring Quenbrook up "
                "from "
                "anywhere, bind the command `quenbrook` to a shortcut in the desktop's keyboard settings: "
                "starting it again shows the main window."));
    }
    // The signals are connected before the observer at the end can set a combination, so a failed
    // grab of the very first one is logged too.
    if (services_.hotKey) {
        QObject::connect(
            services_.hotKey, &platform::GlobalHotKey::activated, &context_, [this](quint32 timestamp) {
                // The press's server time beside our monotonic clock: how long a press takes to reach the
                // screen is measured from here (the window logs its first paint on the same clock).
                const auto since = std::chrono::steady_clock::now().time_since_epoch();
                QBDiagnosticLog::debug(
                    kWindowCategory,
                    QStringLiteral("hotKey pressed serverTime=%1 monotonicUs=%2")
                        .arg(timestamp)
                        .arg(std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
                toggleMainWindowFromSource(QStringLiteral("shortcut"), timestamp);
            });
        QObject::connect(
            services_.hotKey, &platform::GlobalHotKey::grabFailed, &context_,
            [](const QString& combination, const QString& reason) {
                QBDiagnosticLog::warning(
                    kStatusItemCategory,
                    QStringLiteral("hotKeyUnavailable combination=%1 reason=%2").arg(combination, reason));
            });
    }
    // Follows the stored value from now on: a recording in the settings applies at once.
    defaultsObservers_.push_back(defaults_.observe(
        kHotKeyKey.key(), [this](const QVariant& value) { applyHotKey(value); }, true));
}

void StatusItemCoordinator::applyHotKey(const QVariant& stored) {
    QString problem;
    const std::optional<platform::HotKeyCombination> combination =
        platform::HotKeyTable::combinationFromStored(stored, &problem);
    if (combination) {
        logStatus(QStringLiteral("hotKey=") + platform::HotKeyTable::displayText(*combination));
    } else {
        logStatus(QStringLiteral("hotKey=none reason=") + problem);
    }
    // A stored value that yields no combination is passed on as an empty optional instead of being
    // ignored, so the hot key object hears of a removed shortcut as well as of a new one.
    if (services_.hotKey) {
        services_.hotKey->setCombination(combination);
    }
}

void StatusItemCoordinator::observeNewItems() {
    std::weak_ptr<bool> alive = alive_;
    notificationObservers_.push_back(notifications_.addObserver(
        QLatin1String(kIndexerAddedItemsNotification), nullptr, &platform::DispatchQueue::main(),
        [this, alive](const platform::Notification& notification) {
            // Delivery goes through the main queue, so the coordinator may be gone by the time
            // this runs. The animator is null when no icon was made.
            const auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive || !menuBarAnimator_) {
                return;
            }
            const QVariant hasNewItems = notification.userInfo.value(QLatin1String(kHasNewItemsKey));
            // A notification without the flag counts as one without new items and starts no
            // animation.
            if (hasNewItems.isValid() && hasNewItems.toBool()) {
                menuBarAnimator_->handleNewItemsArrived();
            }
        }));
}

void StatusItemCoordinator::observeWindowVisibility() {
    std::weak_ptr<bool> alive = alive_;
    notificationObservers_.push_back(notifications_.addObserver(
        QLatin1String(kMainWindowVisibilityChangedNotification), nullptr, &platform::DispatchQueue::main(),
        [this, alive](const platform::Notification& notification) {
            const auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive || !menuBarAnimator_) {
                return;
            }
            const QVariant visible = notification.userInfo.value(QLatin1String(kMainWindowVisibilityKey));
            // Accepts nothing but a real bool. A missing value would become false through toBool
            // and tell the animator that the window is hidden, though nothing was said about it.
            if (visible.typeId() == QMetaType::Bool) {
                menuBarAnimator_->setWindowVisible(visible.toBool());
            }
        }));
}

void StatusItemCoordinator::statusItemClicked(quint32 timestamp, std::optional<QPoint> at) {
    // The press of this click gave the panel the focus and the window hid itself: the click was meant
    // to hide it, so it stays hidden.
    if (services_.mainWindow && !services_.mainWindow->isMainWindowVisible() &&
        services_.mainWindow->wasHiddenOnDeactivationWithin(kClickAfterAutoHideSeconds, at)) {
        // Going on would find the window hidden and show it again. With the limit of 0.5 seconds,
        // a click 0.2 seconds after the window hid itself ends here, while one after 0.8 seconds
        // goes on to the toggle.
        QBDiagnosticLog::debug(
            kWindowCategory, QStringLiteral("toggle source=status-item skipped reason=hidden-by-the-press"));
        return;
    }
    toggleMainWindowFromSource(QStringLiteral("status-item"), timestamp);
}

void StatusItemCoordinator::toggleMainWindowFromSource(const QString& source, quint32 timestamp) {
    QBDiagnosticLog::debug(kWindowCategory, QStringLiteral("toggle source=") + source);
    if (!services_.mainWindow) {
        return;
    }
    // Read before the toggle, which changes it. Only a toggle that starts from hidden counts as an
    // opening, so closing the window leaves the count alone.
    const bool wasVisible = services_.mainWindow->isMainWindowVisible();
    services_.mainWindow->toggleMainWindow(timestamp);
    if (!wasVisible) {
        countOpenAndOfferLaunchAtLogin();
    }
}

void StatusItemCoordinator::countOpenAndOfferLaunchAtLogin() {
    // The new count is stored before any test, so the fifth opening uses up the offer even when
    // nothing is shown.
    const qint64 opens = defaults_.get(kOpensKey) + 1;
    defaults_.set(kOpensKey, opens);
    // Equality makes the offer a single event: with 4 stored, opens becomes 5 and the code goes
    // on; with 5 stored it becomes 6 and returns, as do all higher counts. If startsAtLogin is not
    // given, launching at login counts as off and the offer is made.
    if (opens != 5 || (services_.startsAtLogin && services_.startsAtLogin())) {
        return;
    }
    if (!services_.alerts) {
        logStatus(QStringLiteral("launchAtLoginOffer skipped: no alerts without a display"));
        return;
    }
    StatusItemAlertPresenter::Alert alert;
    alert.message = platform::StringTable::text("DO YOU WANT TO LAUNCH QUENBROOK AUTOMATICALLY AT LOGIN?");
    alert.buttons = {platform::StringTable::text("LAUNCH AT LOGIN"),
                     platform::StringTable::text("DON'T LAUNCH AT LOGIN")};
    alert.informativeText = platform::StringTable::text(
        "THIS MESSAGE WON'T BE DISPLAYED AGAIN. YOU CAN ALWAYS MODIFY YOUR SELECTION FROM QUENBROOK "
        "PREFERENCES");
    alert.modalToMainWindow = true;
    std::weak_ptr<bool> alive = alive_;
    // Index 0 is the first entry of alert.buttons, so the order of that list decides which answer
    // acts; the other button changes nothing. The identifier is dropped because this alert is
    // never withdrawn.
    services_.alerts->present(alert, [this, alive](int button, bool) {
        const auto stillAlive = alive.lock();
        if (stillAlive && *stillAlive && button == 0 && services_.startAtLogin) {
            services_.startAtLogin();
        }
    });
}

void StatusItemCoordinator::statusBarWindowDidMove() {
    if (services_.mainWindow) {
        services_.mainWindow->centerAroundStatusBar(false);
    }
}

// The warning when no panel shows the icon.

void StatusItemCoordinator::observeWorkspaceSessionEvents() {
    if (!services_.session) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Wraps a handler in the alive test. Each wrapper holds its own copy of the weak pointer,
    // because this helper and the local pointer are gone when the handler runs.
    auto guarded = [alive](std::function<void()> body) {
        return [alive, body = std::move(body)] {
            if (const auto stillAlive = alive.lock(); stillAlive && *stillAlive) {
                body();
            }
        };
    };
    platform::SessionStateSource::Handlers handlers;
    // Nobody can tell how long the session stays in the background, so the suppression gets the
    // far-off end.
    handlers.sessionResignedActive = guarded([this] {
        userSessionIsActive_ = false;
        suppressOcclusionAlerts(QStringLiteral("session-resigned"), distantFuture(), true);
    });
    // The one event that passes false for extendOnly, and so may shorten a suppression. It must:
    // with true, the far-off date set on resigning would win over now plus 15 seconds and hold the
    // warning back for good.
    handlers.sessionBecameActive = guarded([this] {
        userSessionIsActive_ = true;
        suppressOcclusionAlerts(QStringLiteral("session-became-active"), platform::Clock::now().addSecs(15),
                                false);
    });
    handlers.didWake = guarded([this] {
        suppressOcclusionAlerts(QStringLiteral("system-wake"), platform::Clock::now().addSecs(15), true);
    });
    handlers.activeDesktopChanged = guarded([this] {
        suppressOcclusionAlerts(QStringLiteral("active-space-change"), platform::Clock::now().addSecs(3),
                                true);
    });
    services_.session->setHandlers(std::move(handlers));
}

void StatusItemCoordinator::suppressOcclusionAlerts(const QString& reason, const QDateTime& until,
                                                    bool extendOnly) {
    // Raised even when the deadline below stays as it is, so a re-check scheduled under the old
    // number declines to show the alert.
    ++occlusionRecheckGeneration_;
    // An invalid date means that nothing was set yet, so the first call sets its own. Example: a
    // wake sets second 15; a desktop change at second 5 asks for second 8, which is earlier, so 15
    // stays.
    if (extendOnly && suppressOcclusionAlertsUntil_.isValid() && suppressOcclusionAlertsUntil_ > until) {
        // A suppression never shortens an earlier, longer one.
    } else {
        suppressOcclusionAlertsUntil_ = until;
    }
    logStatus(QStringLiteral("alertSuppressed reason=%1 generation=%2")
                  .arg(reason)
                  .arg(occlusionRecheckGeneration_));
}

std::optional<QString> StatusItemCoordinator::transientSystemReason(bool onConsole) const {
    // The first match is returned, so a background session with a running deadline reports
    // session-inactive. Each reason holds the warning back equally; which one it is matters only
    // for the log.
    if (!userSessionIsActive_) {
        return QStringLiteral("session-inactive");
    }
    if (suppressOcclusionAlertsUntil_.isValid() && platform::Clock::now() < suppressOcclusionAlertsUntil_) {
        return QStringLiteral("system-transition");
    }
    if (!onConsole) {
        return QStringLiteral("fast-user-switch");
    }
    if (services_.session && services_.session->fullScreenSpaceActive()) {
        return QStringLiteral("fullscreen-space");
    }
    return std::nullopt;
}

StatusItemCoordinator::Snapshot StatusItemCoordinator::snapshot() const {
    Snapshot s;
    // The icon is covered while the protocol Qt chose for it has no host.
    s.visible = statusItem_ && (!services_.trayHost || services_.trayHost->hasHost(protocol_));
    if (services_.session) {
        s.asleep = services_.session->displayAsleep();
        // An unknown lock state reads as unlocked and an unknown console state as in front, so a
        // desktop that reports neither can still get the warning.
        s.locked = services_.session->screenLocked().value_or(false);
        s.onConsole = services_.session->sessionOnConsole().value_or(true);
    }
    // Comes after the session block because it needs onConsole as filled in there; without a
    // session source the default of true is used.
    s.transient = transientSystemReason(s.onConsole);
    return s;
}

void StatusItemCoordinator::observeTrayHosts() {
    // trayHostChanged uses the host source and the icon without testing them, so the handler is
    // installed only when both exist.
    if (!services_.trayHost || !statusItem_) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    services_.trayHost->setChangeHandler([this, alive](platform::TrayHostSource::Protocol protocol) {
        const auto stillAlive = alive.lock();
        if (stillAlive && *stillAlive) {
            trayHostChanged(protocol);
        }
    });
}

void StatusItemCoordinator::trayHostChanged(platform::TrayHostSource::Protocol protocol) {
    using Protocol = platform::TrayHostSource::Protocol;
    // A host came (a panel that starts after the program, as at login, or one that restarted): a tray
    // icon made before it may be registered nowhere, so the icon is made again for it. A
    // StatusNotifierItem host also takes the icon from an XEmbed tray that is not there.
    const bool takesIcon = protocol == protocol_ ||
                           (protocol == Protocol::StatusNotifier && !services_.trayHost->hasHost(protocol_));
    // A change can also be a host that left; hasHost is then false and nothing is remade. With an
    // XEmbed icon, a new StatusNotifier host takes it only while no XEmbed tray is there. An
    // XEmbed host never takes over a StatusNotifier icon.
    if (services_.trayHost->hasHost(protocol) && takesIcon) {
        const bool remade = statusItem_->remakeForHost(protocol);
        logStatus(QStringLiteral("trayHostAppeared protocol=%1 remade=%2")
                      .arg(protocol == Protocol::StatusNotifier ? QStringLiteral("StatusNotifierItem")
                                                                : QStringLiteral("XEmbed"),
                           boolText(remade)));
        // snapshot asks for a host of protocol_, so it must name the protocol the icon really uses
        // and stays unchanged after a failed remake. It is updated before the comparison below,
        // which lets a host that has just taken the icon trigger a report.
        if (remade) {
            protocol_ = protocol;
        }
    }
    // A host of the other protocol does not show this icon.
    if (observingOcclusion_ && protocol == protocol_) {
        occlusionStateDidChange();
    }
}

void StatusItemCoordinator::observeOcclusion() {
    // Read once, at setup: if the setting is on now, observing stays off for this coordinator even
    // when the setting is cleared later.
    if (defaults_.get(kSuppressOcclusionAlertKey)) {
        return;
    }
    if (!statusItem_) {
        logStatus(QStringLiteral("No status item window — skipping occlusion observation"));
        return;
    }
    observingOcclusion_ = true;
    firstOcclusionReport_ = true;
    // The report of the setup, which is skipped, and one of the real state once the icon was shown.
    occlusionStateDidChange();
    // The direct call above has used up firstOcclusionReport_, so this one is judged in full. With
    // the default timer it runs from the event loop and not inside setup.
    schedule(0, [this] { occlusionStateDidChange(); });
}

void StatusItemCoordinator::occlusionStateDidChange() {
    const Snapshot s = snapshot();
    const QRect window = statusItem_ ? statusItem_->frame() : QRect();
    // Logged before any test, so skipped reports leave a trace too. One arg call with all nine
    // strings fills the markers in a single pass, so text put in for one is never searched for the
    // next.
    logStatus(QStringLiteral("occlusion visible=%1 first=%2 asleep=%3 locked=%4 onConsole=%5 transient=%6 "
                             "alertShown=%7 window=%8 screen=%9")
                  .arg(boolText(s.visible), boolText(firstOcclusionReport_), QString::number(s.asleep),
                       boolText(s.locked), boolText(s.onConsole), s.transient.value_or(QStringLiteral("nil")),
                       boolText(hasShownOcclusionAlert_), rectangleText(window),
                       rectangleText(mainScreenFrame())));
    if (firstOcclusionReport_) {
        firstOcclusionReport_ = false;
        logStatus(QStringLiteral("Skipping first notification"));
        return;
    }
    // This is the icon object's own state, while s.visible says whether a host is there for it. An
    // icon that is itself not shown gives no reason to warn about the panel.
    if (!statusItem_ || !statusItem_->isVisible()) {
        logStatus(QStringLiteral("Status item not visible — skipping"));
        return;
    }
    if (s.visible) {
        // A tray came: a pending re-check is moot, and a shown warning is no longer true.
        ++occlusionRecheckGeneration_;
        if (shownOcclusionAlert_ && services_.alerts) {
            logStatus(QStringLiteral("Icon visible again — withdrawing alert"));
            services_.alerts->withdraw(*shownOcclusionAlert_);
            // The completion of a withdrawn alert does not run, so the identifier is cleared here.
            // hasShownOcclusionAlert_ stays true: if the tray goes away again, the warning does
            // not come back.
            shownOcclusionAlert_.reset();
        }
        return;
    }
    if (hasShownOcclusionAlert_) {
        return;
    }
    if (s.asleep == 0 && !s.transient && !s.locked && s.onConsole) {
        logStatus(QStringLiteral("Occluded — scheduling re-check in 3s"));
        // Copied now and compared later: scheduled at 4, a desktop change during the wait makes it
        // 5 and the re-check shows nothing. Two reports in the same wait schedule two re-checks
        // with the same number; the first to show the alert sets hasShownOcclusionAlert_, which
        // stops the second.
        const qint64 generation = occlusionRecheckGeneration_;
        schedule(kRecheckDelayMilliseconds, [this, generation] { recheckOcclusion(generation); });
    } else {
        logStatus(QStringLiteral("Occluded due to transient system state — skipping alert"));
    }
}

void StatusItemCoordinator::recheckOcclusion(qint64 generation) {
    const Snapshot s = snapshot();
    const QRect window = statusItem_ ? statusItem_->frame() : QRect();
    logStatus(QStringLiteral("recheck visible=%1 asleep=%2 locked=%3 onConsole=%4 transient=%5 window=%6")
                  .arg(boolText(s.visible), QString::number(s.asleep), boolText(s.locked),
                       boolText(s.onConsole), s.transient.value_or(QStringLiteral("nil")),
                       rectangleText(window)));
    // Everything is tested afresh, because the number does not cover every change: a screen that
    // was locked or went to sleep during the wait leaves it as it was.
    if (generation == occlusionRecheckGeneration_ && !s.transient && s.asleep == 0 &&
        !hasShownOcclusionAlert_ && !s.locked && s.onConsole && !s.visible) {
        logStatus(QStringLiteral("Re-check: still occluded — showing alert"));
        // Set before the call and kept even if that shows nothing, so there is one attempt in the
        // coordinator's life.
        hasShownOcclusionAlert_ = true;
        showHiddenIconAlert();
    } else {
        logStatus(QStringLiteral("Re-check: conditions not met — skipping alert"));
    }
}

void StatusItemCoordinator::showHiddenIconAlert() {
    // Asked again because the setting may have been turned on since observeOcclusion read it.
    if (defaults_.get(kSuppressOcclusionAlertKey)) {
        logStatus(QStringLiteral("Occlusion alert suppressed by user preference"));
        return;
    }
    // On Wayland the global shortcut does not reach Quenbrook from the desktop's own windows: the way
    // back is a shortcut of the desktop's that starts the program again.
    const QString explanation =
        services_.waylandSession
            ? platform::StringTable::text(
                  "Your desktop shows no tray icons, so Quenbrook's icon cannot appear. Enable a system tray "
                  "(on GNOME, the AppIndicator extension), or bind the command `quenbrook` to a shortcut in "
                  "the desktop's keyboard settings: starting it again shows the main window.")
            : platform::StringTable::text(
                  "Your desktop shows no tray icons, so Quenbrook's icon cannot appear. Enable a system tray "
                  "(on "
                  "GNOME, "
                  "the AppIndicator extension), or use the global keyboard shortcut to access Quenbrook.");
    if (!services_.alerts) {
        QBDiagnosticLog::warning(kStatusItemCategory, explanation);
        return;
    }
    StatusItemAlertPresenter::Alert alert;
    alert.message = platform::StringTable::text("Quenbrook's panel icon is not visible");
    alert.informativeText = explanation;
    alert.buttons = {QStringLiteral("OK")};
    alert.warningStyle = true;
    alert.showsSuppressionCheckBox = true;
    std::weak_ptr<bool> alive = alive_;
    // The presenter must return before it runs the completion: run inside the call, the reset
    // below would be undone by this assignment, leaving the identifier of an ended alert. The
    // button index is ignored, as there is only one button.
    shownOcclusionAlert_ = services_.alerts->present(alert, [this, alive](int, bool suppressionChecked) {
        const auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) {
            return;
        }
        // Cleared whatever the answer, so that a tray appearing later does not withdraw an alert
        // the user has already ended.
        shownOcclusionAlert_.reset();
        if (suppressionChecked) {
            defaults_.set(kSuppressOcclusionAlertKey, true);
        }
    });
}

}  // namespace quenbrook
