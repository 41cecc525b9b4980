/*
 * Builds what the tray icon needs when the program runs with a display. setUpStatusItem makes the
 * hot key, tray host, session, alert and main window objects, then hands pointers to them, along
 * with a few callbacks, to the shared StatusItemCoordinator and sets it up. Clicks and moves of
 * the icon find their way back to that coordinator.
 */
#include "shell/ui/QBDesktopLaunchSteps.h"

#include "items/ui/PreviewPanelWindow.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/SessionWatcher.h"
#include "platform/desktop/TrayHostWatcher.h"
#include "platform/desktop/ui/StatusItem.h"
#include "shell/StartAtLoginController.h"
#include "window/StatusItemCoordinator.h"
#include "window/ui/StandInMainWindow.h"
#include "window/ui/StatusItemAlerts.h"

namespace quenbrook {

// Everything the tray icon hangs on lives as long as the program.
struct QBDesktopLaunchSteps::Parts {
    platform::GlobalHotKey hotKey;
    platform::TrayHostWatcher trayHost;
    platform::SessionWatcher session;
    StatusItemAlerts alerts;
    StandInMainWindow mainWindow;
};

QBDesktopLaunchSteps::QBDesktopLaunchSteps(QStringList arguments)
    : QBProgramLaunchSteps(std::move(arguments)) {}

QBDesktopLaunchSteps::~QBDesktopLaunchSteps() {
    // The panel's window goes while the application still exists.
    PreviewPanel::setShared(nullptr);
}

void QBDesktopLaunchSteps::setUpStatusItem() {
    makeItemsManager();
    // The services below point into this object, so it must stay in place while they are in use; a
    // second call would free the first set.
    parts_ = std::make_unique<Parts>();
    Parts* parts = parts_.get();
    // One preview panel for every view that can drive it; headless runs keep none.
    PreviewPanel::setShared(std::make_shared<PreviewPanelWindow>());

    StatusItemCoordinator::Services services;
    services.makeStatusItem = [parts]() -> std::shared_ptr<platform::StatusItemButton> {
        auto item = std::make_shared<platform::StatusItem>();
        // The coordinator is looked up at each click, so a click that comes while there is none
        // does nothing. The item is also the context object, so the connection ends with it.
        QObject::connect(item.get(), &platform::StatusItem::clicked, item.get(), [] {
            if (StatusItemCoordinator* coordinator = StatusItemCoordinator::shared()) {
                coordinator->statusItemClicked();
            }
        });
        QObject::connect(item.get(), &platform::StatusItem::moved, item.get(), [] {
            if (StatusItemCoordinator* coordinator = StatusItemCoordinator::shared()) {
                coordinator->statusBarWindowDidMove();
            }
        });
        // Shown only after both signals are connected, so an early click is not lost.
        item->show();
        return item;
    };
    services.mainWindow = &parts->mainWindow;
    services.hotKey = &parts->hotKey;
    services.trayHost = &parts->trayHost;
    services.session = &parts->session;
    services.alerts = &parts->alerts;
    services.startsAtLogin = [] { return StartAtLoginController().startAtLogin(); };
    services.startAtLogin = [] { StartAtLoginController().setStartAtLogin(true); };
    StatusItemCoordinator::makeShared(std::move(services)).setup();
}

}  // namespace quenbrook
