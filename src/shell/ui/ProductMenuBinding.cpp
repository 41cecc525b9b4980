#include "shell/ui/ProductMenuBinding.h"

#include "items/MainWindowServices.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"
#include "platform/updates/StandardUpdaterController.h"
#include "shell/QBAppDelegate.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/ui/QBAboutWindowController.h"
#include "tracking/QBItemsManager.h"
#include "window/ProductMenuServices.h"
#include "window/ui/QBSettingsController.h"

#include <QPointer>
#include <QUrl>

namespace quenbrook {

namespace {

constexpr const char* kSafariAlertMessage = "Couldn\u2019t open Safari extension settings";
constexpr const char* kSafariAlertText =
    "Open Safari > Settings > Extensions to enable Save to Quenbrook.\n\nSafari could not be found on this "
    "computer.";

void trackPageView(const QString& path) {
    ZMWAnalytics::trackEvent(std::nullopt, path);
}

void hideMainWindow(bool animated) {
    if (auto window = MainWindowServices::shared()) {
        window->hideMainWindowAnimated(animated);
    }
}

}  // namespace

void installProductMenuServices(QBAppDelegate& delegate, std::shared_ptr<MessageBoxPresenter> messageBoxes) {
    QPointer<QBAppDelegate> app(&delegate);
    ProductMenuServices services = ProductMenuServices::standIns();

    delegate.setAboutPresenter([] { QBAboutWindowController::shared().showWindow(); });
    services.displayAbout = [app] {
        if (app) {
            app->displayAbout();
        }
    };
    delegate.setPreferencesPresenter([] { QBSettingsController::shared().showSettings(); });
    services.showSettings = [app] {
        if (app) {
            app->displayPreferences();
        }
    };
    services.revealDatabaseFolder = [] {
        if (ZMDataModel* model = ZMDataModel::sharedDataModel()) {
            platform::Workspace::openURL(QUrl::fromLocalFile(model->applicationFilesDirectory()));
        }
    };
    services.checkForUpdates = [app, messageBoxes] {
        if (!app) {
            return;
        }
        app->updaterController().setInformer([messageBoxes](const QString& title, const QString& text) {
            if (messageBoxes) {
                messageBoxes->showMessage(title, text, QStringLiteral("OK"));
            }
        });
        app->checkForUpdates();
    };
    services.revealDebugLog = [] { LoggingSetup::revealDebugLog(); };
    services.terminate = [app] {
        if (app) {
            app->terminate();
        }
    };
    services.trackPageView = &trackPageView;
    services.openURL = [](const QUrl& url) { platform::Workspace::openURL(url); };
    // Until the browser integrations exist: the page view, and for Safari the answer this system gives.
    services.openBrowserExtensionPage = [messageBoxes](const QString& path,
                                                       SupportedBrowser::Browser browser) {
        trackPageView(path);
        if (browser == SupportedBrowser::Browser::safari) {
            QBDiagnosticLog::warning(QStringLiteral("ExtensionSuggestion"),
                                     QStringLiteral("showSafariPreferences id=%1 Safari could not be found")
                                         .arg(QStringLiteral("com.zellmoor.quenbrook.safari_extension")));
            if (messageBoxes) {
                messageBoxes->showMessage(QString::fromUtf8(kSafariAlertMessage),
                                          QString::fromUtf8(kSafariAlertText), QStringLiteral("OK"));
            }
            return;
        }
        QBDiagnosticLog::info(QStringLiteral("Window"),
                              QStringLiteral("The %1 extension page is not available yet")
                                  .arg(SupportedBrowser::rawValue(browser)));
    };
    services.hideMainWindow = &hideMainWindow;
    services.mainWindow = []() -> QWidget* {
        auto window = MainWindowServices::shared();
        return window ? window->mainWindow() : nullptr;
    };
    services.removeAllItems = [] { QBItemsManager::sharedItemsManager()->removeAllItems(); };
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>(std::move(services)));
}

}  // namespace quenbrook
