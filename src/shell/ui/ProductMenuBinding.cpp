/*
 * Fills one table of callbacks for the product menu and publishes it as the shared instance. Along
 * the way it gives the delegate its About and Preferences presenters and the extension pages their
 * alert presenter. The delegate is held through a guarded pointer, and the main window and the
 * data model are looked up when a command runs, so a command that finds one of them gone does
 * nothing. Publishing comes last, once the table is complete.
 */
#include "shell/ui/ProductMenuBinding.h"

#include "integrations/BrowserExtensionPages.h"
#include "integrations/ManualLinks.h"
#include "integrations/OnboardingLinks.h"
#include "integrations/SupportLinks.h"
#include "items/ItemsHostWindow.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/updates/StandardUpdaterController.h"
#include "shell/QBAppDelegate.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/ui/QBAboutWindowController.h"
#include "tracking/QBItemsManager.h"
#include "window/ProductMenuServices.h"
#include "window/QBMainWindowController.h"
#include "window/ui/QBSettingsController.h"

#include <QPointer>
#include <QUrl>

namespace quenbrook {

namespace {

void trackPageView(const QString& path) {
    ZMWAnalytics::trackEvent(std::nullopt, path);
}

void hideMainWindow(bool animated) {
    if (auto window = ItemsHostWindow::shared()) {
        window->hideMainWindowAnimated(animated);
    }
}

}  // namespace

void installProductMenuServices(QBAppDelegate& delegate, std::shared_ptr<MessageBoxPresenter> messageBoxes) {
    // Turns null when the delegate is destroyed, so callbacks that are still around then return
    // without touching it.
    QPointer<QBAppDelegate> app(&delegate);
    ProductMenuServices services;

    // The tracking windows open as the main window opens them on its notifications.
    services.showFileTrackingSettings = [] {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kShowTrackerSettingsNotification));
    };
    services.showURLTrackingSettings = [] {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kDisplayURLTrackingOptionsNotification));
    };
    services.showURLInput = [] {
        if (const auto controller = QBMainWindowController::shared()) {
            controller->actions().showURLInput();
        }
    };

    // The delegate gets the code that opens the window, and the menu's callback below goes to the
    // delegate instead of the window. Settings are wired the same way.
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
        // Without a data model there is no folder to show, and the command does nothing.
        if (ZMDataModel* model = ZMDataModel::sharedDataModel()) {
            platform::Workspace::openURL(QUrl::fromLocalFile(model->applicationFilesDirectory()));
        }
    };
    services.checkForUpdates = [app, messageBoxes] {
        if (!app) {
            return;
        }
        // Set anew on each check, before the check starts, so that its messages find these boxes.
        // The closure shares ownership of the presenter; if that is null, the message is dropped.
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
    // Every page of ours is on the one product web site.
    services.manualURL = &ManualLinks::manualURL;
    services.newsletterURL = &OnboardingLinks::newsletterURL;
    // Unlike the manual and newsletter links, which are functions the menu calls when needed,
    // these two addresses are turned into text once, at installation.
    services.supportAddress = SupportLinks::supportURL().toString();
    services.communityAddress = SupportLinks::communityURL().toString();
    services.openBrowserExtensionPage = &BrowserExtensionPages::openBrowserExtensionPage;
    // The extension pages' Safari alerts.
    BrowserExtensionPages::setAlertPresenter([messageBoxes](BrowserExtensionPages::AlertStyle,
                                                            const QString& message,
                                                            const QString& informative) {
        // The alert's message becomes the title of the box and the informative text its body; the
        // alert style makes no difference here.
        if (messageBoxes) {
            messageBoxes->showMessage(message, informative, QStringLiteral("OK"));
        }
    });
    services.hideMainWindow = &hideMainWindow;
    // Null when there is no host window, so callers have to allow for that.
    services.mainWindow = []() -> QWidget* {
        auto window = ItemsHostWindow::shared();
        return window ? window->mainWindow() : nullptr;
    };
    services.removeAllItems = [] { QBItemsManager::sharedItemsManager()->removeAllItems(); };
    // Moved into a const object, so entries can't be changed through the shared table; `services`
    // is spent after this line.
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>(std::move(services)));
}

}  // namespace quenbrook
