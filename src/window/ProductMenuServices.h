#pragma once

#include "integrations/SupportedBrowser.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace quenbrook {

namespace platform {
class UserDefaults;
}

// What the product menu and the controls bar call outside themselves. The program binds these at
// start-up (src/shell). Empty members do nothing. Main thread only.
struct ProductMenuServices {
    // The two tracking-settings windows (each hides the main window).
    std::function<void()> showFileTrackingSettings;
    std::function<void()> showURLTrackingSettings;
    // The Add URL window (hides the main window).
    std::function<void()> showURLInput;
    // Shows the About window; records its own page view and hides the main window.
    std::function<void()> displayAbout;
    std::function<void()> showSettings;
    // Shows the folder of the data files in the file manager.
    std::function<void()> revealDatabaseFolder;
    // The check-for-updates action: on this system it tells where updates come from.
    std::function<void()> checkForUpdates;
    // Flushes the log and shows its folder.
    std::function<void()> revealDebugLog;
    std::function<void()> terminate;
    // Records an analytics page view (no event name, no properties).
    std::function<void(const QString& path)> trackPageView;
    // Opens a web page with the desktop's default handler.
    std::function<void(const QUrl& url)> openURL;
    // The user manual's page for a sub-path (the root for an empty one).
    std::function<QUrl(const QString& subPath)> manualURL;
    // The newsletter sign-up page for a campaign.
    std::function<QUrl(const QString& campaign)> newsletterURL;
    // Records the page view, then opens the browser's extension page (or says why it cannot).
    std::function<void(const QString& path, SupportedBrowser::Browser browser)> openBrowserExtensionPage;
    // Hides the main window, with the fade when `animated`.
    std::function<void(bool animated)> hideMainWindow;
    // The window the clear-list question is attached to; none runs it application-modal.
    std::function<QWidget*()> mainWindow;
    // Deletes every item that is neither a favorite nor flagged.
    std::function<void()> removeAllItems;
    // The maker's support and community pages.
    QString supportAddress;
    QString communityAddress;
    // The settings the menu reads and writes; the standard ones when null.
    platform::UserDefaults* defaults = nullptr;

    // What the program registered at start-up; empty services until then.
    static std::shared_ptr<const ProductMenuServices> shared();
    static void setShared(std::shared_ptr<const ProductMenuServices> services);
};

}  // namespace quenbrook
