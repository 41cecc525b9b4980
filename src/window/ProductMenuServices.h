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
// start-up (src/shell); until the settings window, the About window, the onboarding links, the
// browser-extension pages and the filter sidebar exist, stand-ins take their places and say so in the
// log. Empty members do nothing. Main thread only.
struct ProductMenuServices {
    // The two tracking-settings windows (each hides the main window).
    std::function<void()> showFileTrackingSettings;
    std::function<void()> showURLTrackingSettings;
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

    // The addresses of the maker's pages, settings of this build.
    static constexpr QLatin1StringView kSupportAddress{"https://zellmoor.com/quenbrook/support"};
    static constexpr QLatin1StringView kCommunityAddress{"https://zellmoor.com/quenbrook/community"};
    static constexpr QLatin1StringView kManualRootAddress{"https://zellmoor.com/quenbrook/manual/"};
    static constexpr QLatin1StringView kNewsletterAddress{"https://zellmoor.com/quenbrook/newsletter"};

    // The manual page: the root followed by the sub-path.
    static QUrl standInManualURL(const QString& subPath);
    // The sign-up page with utm_source, utm_medium "app" and utm_campaign.
    static QUrl standInNewsletterURL(const QString& campaign);

    // What the program registered at start-up; stand-ins that log until then.
    static std::shared_ptr<const ProductMenuServices> shared();
    static void setShared(std::shared_ptr<const ProductMenuServices> services);
    // The stand-ins alone: each service that has no owner yet logs that it is not available.
    static ProductMenuServices standIns();
};

}  // namespace quenbrook
