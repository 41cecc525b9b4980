#include "shell/ui/DesktopLaunchSteps.h"

#include "items/ItemsManagerWrapper.h"
#include "items/ui/PreviewPanelWindow.h"
#include "kit/SettingKeys.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/SessionWatcher.h"
#include "platform/desktop/TrayHostWatcher.h"
#include "platform/desktop/ui/StatusItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/StartAtLoginController.h"
#include "shell/ui/FilterEditorsBinding.h"
#include "shell/ui/QBURLInputWindowController.h"
#include "shell/ui/SidebarTipsBinding.h"
#include "shell/ui/TrackingWindowsRegistration.h"
#include "sidebar/FileTransferPresenting.h"
#include "sidebar/ui/FileTransferAlertPresenter.h"
#include "window/QBMainWindowController.h"
#include "window/SecondaryWindowPresenter.h"
#include "window/StatusItemCoordinator.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/MainWindowWarmUp.h"
#include "window/ui/StartAtLoginToggle.h"
#include "window/ui/StatusItemAlerts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quenbrook {

// Everything the tray icon hangs on lives as long as the program.
struct DesktopLaunchSteps::Parts {
    platform::GlobalHotKey hotKey;
    platform::TrayHostWatcher trayHost;
    platform::SessionWatcher session;
    StatusItemAlerts alerts{[]() -> QWidget* {
        const auto controller = QBMainWindowController::shared();
        return controller ? controller->mainWindow() : nullptr;
    }};
    std::unique_ptr<MainWindowAssembly> mainWindow;
};

namespace {

// What's new is offered once to a store that came from the legacy store.
bool shouldShowWhatsNew() {
    ZMDataModel* dataModel = ZMDataModel::sharedDataModel();
    return dataModel && dataModel->installOrigin() == QBInstallOriginUpgradedFromV3 &&
           platform::UserDefaults::standard().get(kWhatsNewShownVersionKey) <
               QBMainWindowController::kWhatsNewVersion;
}

}  // namespace

DesktopLaunchSteps::DesktopLaunchSteps(QStringList arguments)
    : ProgramLaunchSteps(std::move(arguments)), warmUp_(std::make_unique<QObject>()) {
    // The font database (fontconfig's configuration and font list) is read on a worker meanwhile.
    // What the main window loads on first use is then read in small turns while the store opens: not
    // before, for the worker holds the font database's lock while it reads, and the read-ahead's first
    // text measure would wait for it on the main thread. The launch does not wait for either: a store
    // that opens at once (a new or small one) has the window built with what it needs read then, and
    // the rest (the product menu's symbols) is read in the wait before the window shows.
    const QPointer<QObject> warmUp(warmUp_.get());
    platform::DispatchQueue::global().async([warmUp] {
        QFontDatabase::families();
        platform::DispatchQueue::main().async([warmUp] {
            if (warmUp) {
                MainWindowWarmUp::runInTurns(warmUp.data(), MainWindowWarmUp::pieces());
            }
        });
    });
}

DesktopLaunchSteps::~DesktopLaunchSteps() {
    // The panel's window goes while the application still exists.
    PreviewPanel::setShared(nullptr);
    HotKeyRecorderView::setGrabSuspension({});
}

void DesktopLaunchSteps::setUpStatusItem() {
    makeItemsManager();
    parts_ = std::make_unique<Parts>();
    Parts* parts = parts_.get();
    // One preview panel for every view that can drive it; headless runs keep none.
    PreviewPanel::setShared(std::make_shared<PreviewPanelWindow>());
    registerTrackingSettingsWindows();
    bindFilterEditors();
    bindSidebarTips();

    // The main window, built hidden with its list model; the launch shows it.
    MainWindowAssembly::Options window;
    window.shouldShowWhatsNew = &shouldShowWhatsNew;
    window.trayShowsIcon = [parts] {
        return parts->trayHost.hasHost(platform::TrayHostSource::Protocol::XEmbed) ||
               parts->trayHost.hasHost(platform::TrayHostSource::Protocol::StatusNotifier);
    };
    parts->mainWindow = std::make_unique<MainWindowAssembly>(std::move(window));
    // Files dropped on folder favorites: questions and reports in boxes over the main window.
    FileTransferPresenting::setDefaultPresenter(
        std::make_shared<FileTransferAlertPresenter>([]() -> QWidget* {
            const auto controller = QBMainWindowController::shared();
            return controller ? controller->mainWindow() : nullptr;
        }));

    StatusItemCoordinator::Services services;
    services.makeStatusItem = []() -> std::shared_ptr<platform::StatusItemButton> {
        auto item = std::make_shared<platform::StatusItem>();
        QObject::connect(item.get(), &platform::StatusItem::clicked, item.get(), [icon = item.get()] {
            if (StatusItemCoordinator* coordinator = StatusItemCoordinator::shared()) {
                coordinator->statusItemClicked(0, icon->clickPoint());
            }
        });
        QObject::connect(item.get(), &platform::StatusItem::moved, item.get(), [] {
            if (StatusItemCoordinator* coordinator = StatusItemCoordinator::shared()) {
                coordinator->statusBarWindowDidMove();
            }
        });
        item->show();
        return item;
    };
    services.mainWindow = parts->mainWindow->controller().get();
    services.hotKey = &parts->hotKey;
    services.trayHost = &parts->trayHost;
    services.session = &parts->session;
    services.alerts = &parts->alerts;
    services.waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    services.startsAtLogin = [] { return StartAtLoginController().startAtLogin(); };
    services.startAtLogin = [] { StartAtLoginController().setStartAtLogin(true); };
    StatusItemCoordinator::makeShared(std::move(services)).setup();

    // The settings' recorder lets the hot key through while it listens; its login switch reads and
    // writes the autostart entry.
    HotKeyRecorderView::setGrabSuspension(
        {[parts] { parts->hotKey.suspend(); }, [parts] { parts->hotKey.resume(); }});
    StartAtLoginToggle::setLoginItemAccess({[] { return StartAtLoginController().startAtLogin(); },
                                            [](bool on) { StartAtLoginController().setStartAtLogin(on); }});
    // The main window's Add URL command.
    SecondaryWindowPresenter::registerFactory<URLInputWindow>(
        [] { return std::make_unique<QBURLInputWindowController>(); });
}

}  // namespace quenbrook

namespace quenbrook {

void DesktopLaunchSteps::setMainWindowLastShowTime(double seconds) {
    if (const auto controller = QBMainWindowController::shared()) {
        controller->setLastShowTime(seconds);
    }
}

void DesktopLaunchSteps::runMainWindowFirstShowHook() {
    if (const auto controller = QBMainWindowController::shared()) {
        controller->presentOnboardingIfNeeded();
    }
}

void DesktopLaunchSteps::prepareMainWindowFirstShow() {
    const auto controller = QBMainWindowController::shared();
    QWidget* window = controller ? controller->mainWindow() : nullptr;
    if (!window || window->isVisible()) {
        return;
    }
    window->ensurePolished();
    if (QLayout* layout = window->layout()) {
        layout->activate();
    }
    // The native window, created hidden: the show then only maps it.
    window->winId();
    // The list's first fetch runs in this wait too, so the first frame shows the rows rather than a
    // list still waiting for them.
    if (parts_ && parts_->mainWindow && parts_->mainWindow->itemsManager()) {
        parts_->mainWindow->itemsManager()->refreshBeforeShow();
    }
    // The sheet a new user (or what's new) is shown over it, built in the same wait.
    controller->prepareOnboardingIfNeeded();
}

bool DesktopLaunchSteps::canPresentOnboarding() {
    return parts_ && parts_->mainWindow && QGuiApplication::platformName() != QLatin1String("offscreen");
}

void DesktopLaunchSteps::showMainWindowWithRepositioning() {
    if (const auto controller = QBMainWindowController::shared()) {
        controller->showMainWindowRepositioning(true, 0);
    }
}

}  // namespace quenbrook
