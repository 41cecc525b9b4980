/*
 * Brings the user to the page or settings where a browser's extension is turned on. For Chrome and
 * Firefox it builds a store address from build settings and hands it to a page opener; for Safari
 * it runs a chain of find, launch and show settings, in which an error at any step ends in fail().
 * The Safari services, the alert presenter and the page opener sit in replaceable slots shared by
 * the whole program. The slots have no lock, so they are to be set and read on the main thread.
 */
#include "integrations/BrowserExtensionPages.h"

#include "QuenbrookVersion.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/BrowserSupport.h"
#include "integrations/IntegrationsAnalytics.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringTable.h"

namespace quenbrook {

namespace {

// Starts with the unavailable services and is never set to null, so callers use it without a
// check.
std::shared_ptr<SafariServices>& safariSlot() {
    static std::shared_ptr<SafariServices> services = std::make_shared<UnavailableSafariServices>();
    return services;
}

BrowserExtensionPages::AlertPresenter& alertSlot() {
    static BrowserExtensionPages::AlertPresenter presenter;
    return presenter;
}

QString category() {
    return QString::fromLatin1(BrowserExtensionPages::kLogCategory);
}

BrowserExtensionPages::PageOpener& pageOpenerSlot() {
    static BrowserExtensionPages::PageOpener opener;
    return opener;
}

// The page in the named browser, without blocking; the desktop's default browser when that one is not
// given or does not start.
void openPageInBrowser(const QUrl& page, const QString& identifier, std::function<void(bool)> done) {
    // Holds copies of the page and the callback, because it may run from the completion below
    // after this function has returned.
    const auto byDefault = [page, done] { platform::Workspace::openURLAsync(page, done); };
    if (identifier.isEmpty()) {
        byDefault();
        return;
    }
    platform::AppRegistry::openURIsAsync(
        {QString::fromUtf8(page.toEncoded())}, identifier,
        [identifier, byDefault](bool opened, const QString& problem) {
            if (opened) {
                return;
            }
            // The named browser did not start: the reason goes to the log and the default browser
            // gets the same page.
            QBDiagnosticLog::info(
                category(),
                QStringLiteral("extensionPageBrowserFailed id=%1 error=%2").arg(identifier, problem));
            byDefault();
        });
}

// With no presenter bound, the text goes to the log as a warning, so the message is not lost; the
// style is dropped there.
void showAlert(BrowserExtensionPages::AlertStyle style, const QString& message, const QString& informative) {
    if (const auto& presenter = alertSlot()) {
        presenter(style, message, informative);
        return;
    }
    QBDiagnosticLog::warning(category(),
                             QStringLiteral("alert message=\"%1\" text=\"%2\"").arg(message, informative));
}

// Hops a completion that may arrive on any thread back to the main thread.
SafariServices::Completion onMain(std::function<void(std::optional<platform::Error>)> next) {
    // The error is copied into the queued block, since the caller's value is gone by the time the
    // main queue runs it. Even a completion called on the main thread is queued, so `next` runs
    // after the current work.
    return [next = std::move(next)](std::optional<platform::Error> error) {
        platform::DispatchQueue::main().async([next, error] { next(error); });
    };
}

}  // namespace

std::optional<platform::Error> UnavailableSafariServices::findSafari() {
    platform::Error error(QString(kCocoaErrorDomain), kFileNoSuchFileError, QString(kNotFoundDescription));
    return error;
}

void UnavailableSafariServices::launchSafari(Completion completion) {
    // Completes at once on the calling thread, before this function returns.
    completion(findSafari());
}

void UnavailableSafariServices::showSettingsForExtension(const QString&, Completion completion) {
    completion(findSafari());
}

std::optional<QUrl> BrowserExtensionPages::storePageURL(SupportedBrowser::Browser browser) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    switch (browser) {
        case SupportedBrowser::Browser::chrome: {
            // Takes the first identifier of a comma-separated list: ",abc, def" gives "abc",
            // because empty parts are skipped. An empty list makes value(0) an empty string, which
            // ends below in no page. The path for "abc" is then "/detail/save-to-quenbrook/abc".
            const QString identifier = QStringLiteral(QUENBROOK_CHROME_EXTENSION_IDS)
                                           .split(QLatin1Char(','), Qt::SkipEmptyParts)
                                           .value(0)
                                           .trimmed();
            if (identifier.isEmpty()) {
                return std::nullopt;
            }
            url.setHost(QStringLiteral(QUENBROOK_CHROME_STORE_HOST));
            url.setPath(kChromePathPrefix + identifier);
            break;
        }
        case SupportedBrowser::Browser::firefox:
            url.setHost(QStringLiteral(QUENBROOK_FIREFOX_ADDONS_HOST));
            url.setPath(QString(kFirefoxPath));
            break;
        case SupportedBrowser::Browser::safari:
            return std::nullopt;
    }
    // A build that leaves the store's host empty would otherwise give an address with only a
    // scheme and a path.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void BrowserExtensionPages::openBrowserExtensionPage(const QString& path, SupportedBrowser::Browser browser) {
    openBrowserExtensionPageIn(path, browser, QString());
}

// Goes through the aliases in order and each alias's candidates in order, so the first installed
// match wins and the order of those lists is the preference.
QString BrowserExtensionPages::installedBrowserFor(SupportedBrowser::Browser browser) {
    for (const QString& alias : SupportedBrowser::aliases(browser)) {
        for (const QString& candidate : BrowserSupport::candidateIdentifiersFor(alias)) {
            if (!candidate.isEmpty() && platform::AppRegistry::isInstalled(candidate)) {
                return candidate;
            }
        }
    }
    return {};
}

void BrowserExtensionPages::openBrowserExtensionPageIn(const QString& path, SupportedBrowser::Browser browser,
                                                       const QString& browserIdentifier) {
    // The page view is recorded before anything can fail, so it counts even when no page opens.
    IntegrationsAnalytics::trackEvent(std::nullopt, path);
    if (browser == SupportedBrowser::Browser::safari) {
        // Queued rather than called, so the caller returns before any Safari step or alert starts.
        platform::DispatchQueue::main().async([] { showSafariExtensionSettings(); });
        return;
    }
    const auto url = storePageURL(browser);
    if (!url) {
        QBDiagnosticLog::info(
            category(),
            QStringLiteral("extensionPageUnavailable browser=%1").arg(SupportedBrowser::rawValue(browser)));
        showAlert(AlertStyle::warning, platform::StringTable::text("The extension page is not available"),
                  platform::StringTable::text("This build of Quenbrook names no store page for "
                                              "the extension."));
        return;
    }
    // The page of an extension is for its own browser: the row's, else an installed one of the kind;
    // only then the desktop's default.
    const QUrl page = *url;
    // A browser given by the caller is taken as it is, without asking whether it is installed; the
    // search runs only when none is given.
    const QString identifier = browserIdentifier.isEmpty() ? installedBrowserFor(browser) : browserIdentifier;
    const PageOpener opener = pageOpenerSlot() ? pageOpenerSlot() : PageOpener(openPageInBrowser);
    // The page is captured by value because the answer may come after this function has returned.
    // On failure the alert shows the address, so the user can open it by hand.
    opener(page, identifier, [page](bool opened) {
        if (opened) {
            return;
        }
        QBDiagnosticLog::info(category(),
                              QStringLiteral("extensionPageNotOpened url=%1").arg(page.toString()));
        showAlert(AlertStyle::warning,
                  platform::StringTable::text("No browser could open the extension page"),
                  platform::StringTable::text("Install a browser, or open this address in one:") +
                      QStringLiteral("\n\n") + page.toString());
    });
}

void BrowserExtensionPages::setPageOpenerForTesting(PageOpener opener) {
    pageOpenerSlot() = std::move(opener);
}

// Each step starts only when the one before it reported no error. Both completions come back
// through onMain, so the alerts and the next call run on the main thread.
void BrowserExtensionPages::showSafariExtensionSettings() {
    const QString identifier = BrowserExtensionSuggestionManager::safariExtensionBundleIdentifier();
    std::shared_ptr<SafariServices> safari = safariSlot();
    if (auto error = safari->findSafari()) {
        fail(identifier, *error);
        return;
    }
    // The captured pointer keeps these services alive until the launch is answered, even if
    // setSafariServices puts others in the slot meanwhile.
    safari->launchSafari(onMain([safari, identifier](std::optional<platform::Error> launchError) {
        if (launchError) {
            fail(identifier, *launchError);
            return;
        }
        QBDiagnosticLog::info(category(), kShowPreferencesCode + identifier);
        safari->showSettingsForExtension(identifier,
                                         onMain([identifier](std::optional<platform::Error> error) {
                                             if (error) {
                                                 fail(identifier, *error);
                                             }
                                         }));
    }));
}

void BrowserExtensionPages::fail(const QString& identifier, const platform::Error& error) {
    logError(category(), kShowPreferencesCode + identifier, error);
    // Domain and code are compared together, as code 1 means a missing extension only in Safari's
    // own domain. The unavailable services report the Cocoa domain with code 4, so they pass this
    // test by and get the critical alert, with "Safari could not be found on this computer." as
    // its last paragraph.
    if (error.domain == SafariServices::kSafariErrorDomain &&
        error.code == SafariServices::kNoExtensionFound) {
        showAlert(AlertStyle::warning, kNotSeenMessage.toString(), kNotSeenInformative.toString());
        return;
    }
    showAlert(AlertStyle::critical, kCouldNotOpenMessage.toString(),
              kCouldNotOpenInformative + QStringLiteral("\n\n") + error.message);
}

void BrowserExtensionPages::setSafariServices(std::shared_ptr<SafariServices> services) {
    // Null puts the unavailable services back, which keeps the slot filled for
    // showSafariExtensionSettings.
    safariSlot() = services ? std::move(services) : std::make_shared<UnavailableSafariServices>();
}

void BrowserExtensionPages::setAlertPresenter(AlertPresenter presenter) {
    // An empty presenter sends later alerts to the log again.
    alertSlot() = std::move(presenter);
}

}  // namespace quenbrook
