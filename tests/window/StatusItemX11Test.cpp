#include "FakeClock.h"
#include "FakeItemsListSource.h"
#include "StatusItemFakes.h"
#include "TestPaths.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/SessionWatcher.h"
#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/TrayHostWatcher.h"
#include "platform/desktop/ui/StatusItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"
#include "window/StatusItemCoordinator.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/QBMainWindow.h"

#include "LogCapture.h"
#include "TempHome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quenbrook {
namespace {

using Protocol = platform::TrayHostSource::Protocol;
constexpr int kWaitLimitMilliseconds = 15000;

QVariantMap hotKey(int keyCode, qint64 flags) {
    return {{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifierFlags"), flags}};
}

using EmptySource = test::FakeItemsListSource;

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool setLayout(const QString& layout) {
    return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
}

// The window a click at `point` of the screen reaches: the deepest mapped window there.
xcb_window_t windowAt(const QPoint& point) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t window = root;
    for (;;) {
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, root, window, int16_t(point.x()), int16_t(point.y())),
            nullptr);
        if (reply == nullptr) {
            return XCB_WINDOW_NONE;
        }
        const xcb_window_t child = reply->child;
        std::free(reply);
        if (child == XCB_WINDOW_NONE) {
            return window;
        }
        window = child;
    }
}

// The window of the tray icon's XEmbed client, once Qt made it.
xcb_window_t trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) {
            return xcb_window_t(widget->winId());
        }
    }
    return XCB_WINDOW_NONE;
}

// Embedded in the tray, once the tray has grown to hold it and shows it: on screen at the right end of
// the top edge, and a click at its centre reaches it. The tray reparents the icon before it maps it and
// may move it as it grows, so where the icon says it is can be ahead of what a click meets there.
bool waitForIconInTray(const std::function<QRect()>& icon) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QTest::qWaitFor(
        [&] {
            const QRect frame = icon();
            return frame.width() > 1 && frame.x() > 800 && screen.contains(frame) &&
                   trayIconWindow() != XCB_WINDOW_NONE && windowAt(frame.center()) == trayIconWindow();
        },
        kWaitLimitMilliseconds);
}

bool clickAt(const QPoint& point) {
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// A panel's StatusNotifierWatcher with a host: it takes registrations and says a host is there. It
// answers on a thread of its own, as the program's blocking reads of its properties need.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

  public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const {
        QMutexLocker lock(&mutex_);
        return items_;
    }

  public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        {
            QMutexLocker lock(&mutex_);
            items_.append(service);
        }
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    mutable QMutex mutex_;
    QStringList items_;
};

class StatusNotifierPanel {
  public:
    static constexpr const char* kConnection = "fake-status-notifier-panel";

    StatusNotifierPanel()
        : connection_(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(kConnection))) {}
    ~StatusNotifierPanel() {
        connection_.unregisterService(QLatin1String(platform::TrayHostWatcher::kWatcherService));
        connection_.unregisterObject(QLatin1String(platform::TrayHostWatcher::kWatcherPath));
        QDBusConnection::disconnectFromBus(QLatin1String(kConnection));
        // Ends in its own thread, where the bus expects its signals (the last one says it is gone).
        if (thread_.isRunning()) {
            QMetaObject::invokeMethod(
                watcher_, [watcher = watcher_] { delete watcher; }, Qt::BlockingQueuedConnection);
        } else {
            delete watcher_;
        }
        thread_.quit();
        thread_.wait();
    }
    StatusNotifierPanel(const StatusNotifierPanel&) = delete;
    StatusNotifierPanel& operator=(const StatusNotifierPanel&) = delete;

    bool start() {
        // Registered before it moves: the bus hangs helpers of its own on the object.
        if (!connection_.isConnected() ||
            !connection_.registerObject(QLatin1String(platform::TrayHostWatcher::kWatcherPath), watcher_,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties)) {
            return false;
        }
        watcher_->moveToThread(&thread_);
        thread_.start();
        if (!connection_.registerService(QLatin1String(platform::TrayHostWatcher::kWatcherService))) {
            return false;
        }
        // The bus relays the object's signals only from its own thread.
        QMetaObject::invokeMethod(
            watcher_, [watcher = watcher_] { Q_EMIT watcher->StatusNotifierHostRegistered(); },
            Qt::QueuedConnection);
        return true;
    }
    QStringList items() const { return watcher_->registeredStatusNotifierItems(); }

    // A call to a registered item, as the host makes it; waits for the answer while the loop runs.
    QDBusMessage call(const QString& service, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, QLatin1String(platform::StatusNotifierItem::kObjectPath), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = connection_.asyncCall(message);
        (void)QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitLimitMilliseconds);
        return pending.reply();
    }

  private:
    QThread thread_;
    FakeStatusNotifierWatcher* watcher_ = new FakeStatusNotifierWatcher;
    QDBusConnection connection_;
};

class StatusItemX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        home_ = std::make_unique<test::TempHome>();
        defaults_ = std::make_unique<platform::UserDefaults>(home_->filePath(QStringLiteral("settings")));
    }

    void TearDown() override {
        coordinator_.reset();
        window_.reset();
        model_.reset();
        stopTray();
    }

    void startTray() {
        tray_ = std::make_unique<QProcess>();
        tray_->start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(tray_->waitForStarted());
        if (trayHost_) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return trayHost_->hasHost(Protocol::XEmbed); },
                                        kWaitLimitMilliseconds));
        }
    }

    void stopTray() {
        if (tray_) {
            tray_->terminate();
            tray_->waitForFinished();
            tray_.reset();
            if (trayHost_) {
                (void)QTest::qWaitFor([&] { return !trayHost_->hasHost(Protocol::XEmbed); },
                                      kWaitLimitMilliseconds);
            }
        }
    }

    void launch() {
        hotKey_ = std::make_unique<platform::GlobalHotKey>();
        trayHost_ = std::make_unique<platform::TrayHostWatcher>();
        session_ = std::make_unique<platform::SessionWatcher>();
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home_->filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model_ = std::make_unique<ZMDataModel>(configuration);
        defaults_->registerDefaults({{QString(kAttachedKey.name), true}, {QString(kFadeOutKey.name), false}});
        MainWindowAssembly::Options window;
        window.environment.defaults = defaults_.get();
        window.environment.waitingForOnboarding = [] { return false; };
        window.registerShared = false;
        window.makeItemsManager = [this] {
            ItemsManagerWrapper::Environment environment;
            environment.itemsManager = std::make_shared<EmptySource>();
            environment.dataModel = model_.get();
            environment.defaults = defaults_.get();
            environment.menuBarOwningApplication = [] { return QString(); };
            environment.observeApplicationActivation = [](QObject*, std::function<void()>) {};
            return std::make_unique<ItemsManagerWrapper>(std::move(environment));
        };
        window_ = std::make_unique<MainWindowAssembly>(std::move(window));
        StatusItemCoordinator::Services services;
        services.makeStatusItem = [this]() -> std::shared_ptr<platform::StatusItemButton> {
            auto item = std::make_shared<platform::StatusItem>();
            QObject::connect(item.get(), &platform::StatusItem::clicked, item.get(),
                             [this] { coordinator_->statusItemClicked(); });
            item->show();
            item_ = item;
            return item;
        };
        services.mainWindow = window_->controller().get();
        services.hotKey = hotKey_.get();
        services.trayHost = trayHost_.get();
        services.session = session_.get();
        services.alerts = &alerts_;
        services.startsAtLogin = [] { return true; };
        services.defaults = defaults_.get();
        coordinator_ = std::make_unique<StatusItemCoordinator>(std::move(services));
        coordinator_->setup();
    }

    bool waitForVisible(bool visible) {
        return QTest::qWaitFor([&] { return window_->controller()->isMainWindowVisible() == visible; },
                               kWaitLimitMilliseconds);
    }
    QRect iconGeometry() const { return item_->frame(); }

    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<QProcess> tray_;
    std::unique_ptr<platform::GlobalHotKey> hotKey_;
    std::unique_ptr<platform::TrayHostWatcher> trayHost_;
    std::unique_ptr<platform::SessionWatcher> session_;
    std::unique_ptr<ZMDataModel> model_;
    std::unique_ptr<MainWindowAssembly> window_;
    std::shared_ptr<platform::StatusItem> item_;
    test::ScriptedAlerts alerts_;
    std::unique_ptr<StatusItemCoordinator> coordinator_;
};

TEST_F(StatusItemX11, SuperZTogglesTheWindow) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    ASSERT_TRUE(hotKey_->isGrabbed());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
    EXPECT_TRUE(waitForVisible(true));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
    EXPECT_TRUE(waitForVisible(false));
}

TEST_F(StatusItemX11, SuperZTogglesWithNumLockOn) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
    const bool shown = waitForVisible(true);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    EXPECT_TRUE(shown);
}

TEST_F(StatusItemX11, SuperZFollowsTheKeyAfterALayoutChange) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    QSignalSpy regrabbed(hotKey_.get(), &platform::GlobalHotKey::regrabbed);
    ASSERT_TRUE(setLayout(QStringLiteral("de")));  // Z and Y swap places
    const bool followed = QTest::qWaitFor([&] { return regrabbed.count() > 0; }, kWaitLimitMilliseconds);
    bool shown = false;
    if (followed) {
        xdotool({QStringLiteral("key"), QStringLiteral("super+z")});
        shown = waitForVisible(true);
    }
    ASSERT_TRUE(setLayout(QStringLiteral("us")));
    EXPECT_TRUE(followed);
    EXPECT_TRUE(shown);
}

TEST_F(StatusItemX11, HeldKeyTogglesOnce) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    int toggles = 0;
    QObject::connect(hotKey_.get(), &platform::GlobalHotKey::activated, hotKey_.get(), [&] { ++toggles; });
    // Held long enough for the server's auto-repeat to start.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("super+z"), QStringLiteral("sleep"),
                         QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("super+z")}));
    // A second press after it: when it arrives, everything of the held press has arrived too.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles >= 2; }, kWaitLimitMilliseconds));
    EXPECT_EQ(toggles, 2);
    EXPECT_FALSE(window_->controller()->isMainWindowVisible());
}

TEST_F(StatusItemX11, NewHotKeyAppliesAtOnceAndTheOldOneDoesNothing) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    int toggles = 0;
    QObject::connect(hotKey_.get(), &platform::GlobalHotKey::activated, hotKey_.get(), [&] { ++toggles; });
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(0x28, 0x100000 | 0x80000));  // Command-Option-K
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles >= 1; }, kWaitLimitMilliseconds));
    EXPECT_TRUE(waitForVisible(true));
    EXPECT_EQ(toggles, 1);
}

TEST_F(StatusItemX11, RemovingTheHotKeyUngrabsIt) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    ASSERT_TRUE(hotKey_->isGrabbed());
    defaults_->removeValue(QStringLiteral("Hot Key"));
    EXPECT_FALSE(hotKey_->isGrabbed());
    // Another program can have it now.
    QProcess holder;
    holder.start(QStringLiteral(QB_KEYGRAB_HELPER), {});
    ASSERT_TRUE(holder.waitForReadyRead(kWaitLimitMilliseconds));
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("grabbed"));
    holder.closeWriteChannel();
    holder.waitForFinished();
}

TEST_F(StatusItemX11, CombinationHeldByAnotherProgramIsLoggedAndTheProgramRunsOn) {
    QProcess holder;
    holder.start(QStringLiteral(QB_KEYGRAB_HELPER), {});
    ASSERT_TRUE(holder.waitForReadyRead(kWaitLimitMilliseconds));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("grabbed"));
    test::LogCapture log;
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    EXPECT_FALSE(hotKey_->isGrabbed());
    EXPECT_TRUE(log.contains(
        QStringLiteral("[WARN][StatusItem] hotKeyUnavailable combination=Super+Z reason=BadAccess")))
        << log.messages().join(u'\n').toStdString();
    // Another combination still works.
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(0x28, 0x100000 | 0x80000));
    EXPECT_TRUE(hotKey_->isGrabbed());
    holder.closeWriteChannel();
    holder.waitForFinished();
}

TEST_F(StatusItemX11, TrayClickTogglesAndTheWindowOpensUnderTheIcon) {
    launch();
    startTray();
    ASSERT_TRUE(waitForIconInTray([&] { return iconGeometry(); }));
    const QRect icon = iconGeometry();
    const QPoint centre = icon.center();
    ASSERT_TRUE(clickAt(centre));
    ASSERT_TRUE(waitForVisible(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->window()->frameGeometry().top() > 0; },
                                kWaitLimitMilliseconds));
    // Attached: 5 px under the icon.
    EXPECT_EQ(window_->window()->frameGeometry().top(), icon.y() + icon.height() + 5);
    ASSERT_TRUE(clickAt(centre));
    EXPECT_TRUE(waitForVisible(false));
}

// No tray shows the icon: the hot key opens the window centred at the top of the work area wherever
// the pointer is, every time, and the icon has no frame to attach to.
TEST_F(StatusItemX11, WithoutATrayTheHotKeyOpensTheWindowCentredAtTheTopNotAtThePointer) {
    defaults_->setValue(QStringLiteral("Hot Key"), hotKey(6, 0x40000));
    launch();
    ASSERT_TRUE(hotKey_->isGrabbed());
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint pointer : {QPoint(200, 700), QPoint(1300, 300)}) {
        ASSERT_TRUE(
            xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y()),
                     QStringLiteral("key"), QStringLiteral("super+z")}));
        ASSERT_TRUE(waitForVisible(true));
        EXPECT_FALSE(iconGeometry().isValid()) << iconGeometry().x() << "," << iconGeometry().y();
        QWidget* window = window_->window();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QRect frame = window->frameGeometry();
                return frame.top() == free.top() && std::abs(frame.center().x() - free.center().x()) <= 1;
            },
            kWaitLimitMilliseconds))
            << window->frameGeometry().x() << "," << window->frameGeometry().y();
        window->grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/no-tray-window.png"));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+z")}));
        ASSERT_TRUE(waitForVisible(false));
    }
}

// With "Fade out" on, the second click fades the real window out and leaves it hidden; a third shows it
// again, fully opaque.
TEST_F(StatusItemX11, TrayClickWithFadeOutFadesTheWindowAway) {
    test::LogCapture log;
    launch();
    defaults_->setValue(QString(kFadeOutKey.name), true);
    startTray();
    ASSERT_TRUE(waitForIconInTray([&] { return iconGeometry(); }));
    const QPoint centre = iconGeometry().center();
    test::FakeClock clock(platform::Clock::now());
    ASSERT_TRUE(clickAt(centre));
    ASSERT_TRUE(waitForVisible(true));
    clock.set(clock.now().addMSecs(300));  // past the show's grace
    ASSERT_TRUE(clickAt(centre));
    EXPECT_TRUE(waitForVisible(false));
    EXPECT_TRUE(log.contains(QStringLiteral("hide animated=true")))
        << log.messages().join(u'\n').toStdString();
    ASSERT_TRUE(clickAt(centre));
    EXPECT_TRUE(waitForVisible(true));
    EXPECT_DOUBLE_EQ(window_->window()->windowOpacity(), 1.0);
}

// The panel may take the focus on the press of a click: the window hides on losing it before the click
// arrives, and that click must not show it again.
TEST_F(StatusItemX11, TrayClickAfterTheFocusWentToThePanelLeavesTheWindowHidden) {
    test::LogCapture log;
    launch();
    startTray();
    ASSERT_TRUE(waitForIconInTray([&] { return iconGeometry(); }));
    const QPoint centre = iconGeometry().center();
    // The program's clock moves only when the test says.
    test::FakeClock clock(platform::Clock::now());
    ASSERT_TRUE(clickAt(centre));
    ASSERT_TRUE(waitForVisible(true));
    clock.set(clock.now().addMSecs(300));  // past the show's grace

    // Another program takes the focus, as a panel does on the press.
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-title"), QStringLiteral("The panel"), QStringLiteral("The panel")});
    ASSERT_TRUE(other.waitForStarted());
    QProcess search;
    QString otherWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^The panel$")});
            search.waitForFinished();
            otherWindow = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
            return !otherWindow.isEmpty();
        },
        kWaitLimitMilliseconds));

    // The click counts as the press's own only within the coordinator's short window after the hide,
    // measured on the program's clock. Starting xdotool alone can take longer than that window on a
    // loaded machine, so the clock stands still from the focus move to the click: the click comes at
    // once as far as the program can tell, however long the tools took.
    {
        const QString skipped =
            QStringLiteral("toggle source=status-item skipped reason=hidden-by-the-press");
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow}));
        ASSERT_TRUE(waitForVisible(false));
        // The release: the click itself.
        ASSERT_TRUE(clickAt(centre));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return log.countContaining(skipped) > 0 || window_->controller()->isMainWindowVisible(); },
            kWaitLimitMilliseconds));
        EXPECT_EQ(log.countContaining(skipped), 1) << log.messages().join(u'\n').toStdString();
        QTest::qWait(200);  // a wrong show after the skip would have come by now
        EXPECT_FALSE(window_->controller()->isMainWindowVisible());
    }

    // A later click opens it as usual.
    clock.set(clock.now().addMSecs(600));
    ASSERT_TRUE(clickAt(centre));
    EXPECT_TRUE(waitForVisible(true));
    other.kill();
    other.waitForFinished();
}

TEST_F(StatusItemX11, PausedMonitoringShowsTheDimmedIcon) {
    startTray();
    defaults_->setValue(QStringLiteral("PauseMonitoring"), true);
    launch();
    ASSERT_TRUE(item_->appearsDisabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconGeometry().isValid() && iconGeometry().width() > 1; },
                                kWaitLimitMilliseconds));
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    auto grabTray = [&] {
        QTest::qWait(300);  // let the tray repaint the new picture
        const QRect area = iconGeometry().adjusted(-40, -4, 8, 4);
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                            area.height());
    };
    const QImage paused = grabTray().toImage();
    paused.save(QStringLiteral(QB_SCREENSHOT_DIR "/tray-paused.png"));
    defaults_->setValue(QStringLiteral("PauseMonitoring"), false);
    const QImage normal = grabTray().toImage();
    normal.save(QStringLiteral(QB_SCREENSHOT_DIR "/tray-normal.png"));
    EXPECT_NE(paused, normal);
}

TEST_F(StatusItemX11, WithoutATrayTheWarningComesOnce) {
    launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts_.shown.size() >= 1; }, kWaitLimitMilliseconds));
    EXPECT_EQ(alerts_.shown[0].alert.message, QStringLiteral("Quenbrook's panel icon is not visible"));
    // Gone and back again does not warn twice.
    startTray();
    stopTray();
    QTest::qWait(0);
    EXPECT_EQ(alerts_.shown.size(), 1u);
}

TEST_F(StatusItemX11, TrayStartedBeforeTheRecheckPreventsTheWarning) {
    test::LogCapture log;
    launch();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.contains(QStringLiteral("Occluded — scheduling re-check in 3s")); },
                        kWaitLimitMilliseconds));
    startTray();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(QStringLiteral("Re-check: conditions not met — skipping alert")); },
        kWaitLimitMilliseconds));
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(StatusItemX11, TrayStartedAfterTheRecheckWithdrawsTheWarning) {
    launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts_.shown.size() >= 1; }, kWaitLimitMilliseconds));
    startTray();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts_.shown[0].withdrawn; }, kWaitLimitMilliseconds));
}

// A panel that starts after the program, as at login: Qt keeps the tray backend it chose for the
// process, so the icon goes on the bus by itself, registers with the panel's watcher and the warning
// is taken back. The host then reads the picture and a click on it opens the window.
TEST_F(StatusItemX11, AStatusNotifierHostAfterLaunchGetsTheIconAndTheWarningIsWithdrawn) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    }
    launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts_.shown.size() >= 1; }, kWaitLimitMilliseconds));
    ASSERT_EQ(coordinator_->protocol(), Protocol::XEmbed);

    StatusNotifierPanel panel;
    ASSERT_TRUE(panel.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.items().isEmpty(); }, kWaitLimitMilliseconds));
    EXPECT_TRUE(QTest::qWaitFor([&] { return alerts_.shown[0].withdrawn; }, kWaitLimitMilliseconds));
    EXPECT_EQ(coordinator_->protocol(), Protocol::StatusNotifier);
    EXPECT_TRUE(item_->isVisible());
    // Qt's tray stays XEmbed for this process: the item on the bus is the icon's own.
    EXPECT_NE(item_->statusNotifierItem(), nullptr);
    const QString service = panel.items().constFirst();
    EXPECT_TRUE(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-"))) << service.toStdString();

    qDBusRegisterMetaType<platform::StatusNotifierItem::Pixmap>();
    qDBusRegisterMetaType<QList<platform::StatusNotifierItem::Pixmap>>();
    const QDBusMessage pixmaps =
        panel.call(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")});
    ASSERT_EQ(pixmaps.type(), QDBusMessage::ReplyMessage) << pixmaps.errorMessage().toStdString();
    const auto list = qdbus_cast<QList<platform::StatusNotifierItem::Pixmap>>(
        pixmaps.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>());
    ASSERT_FALSE(list.isEmpty());
    EXPECT_GT(list.constFirst().width, 0);
    EXPECT_EQ(list.constFirst().argb.size(),
              qsizetype(list.constFirst().width) * list.constFirst().height * 4);
    // Some pixel of the picture is not transparent.
    EXPECT_TRUE(std::any_of(list.constFirst().argb.cbegin(), list.constFirst().argb.cend(),
                            [](char byte) { return byte != 0; }));

    const QDBusMessage activated = panel.call(service, QStringLiteral("org.kde.StatusNotifierItem"),
                                              QStringLiteral("Activate"), {1500, 12});
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
    EXPECT_TRUE(waitForVisible(true));
}

}  // namespace
}  // namespace quenbrook

#include "StatusItemX11Test.moc"
