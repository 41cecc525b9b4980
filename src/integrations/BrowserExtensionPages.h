#pragma once

#include "integrations/SupportedBrowser.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// Safari's part in turning on the Safari extension: find it, launch it, show its extension settings.
// Safari does not exist on this system; the Linux form fails to find it, and tests pass fakes.
// In the program: UnavailableSafariServices (integrations/BrowserExtensionPages.h).
class SafariServices {
  public:
    using Completion = std::function<void(std::optional<platform::Error>)>;

    static constexpr QLatin1StringView kBundleIdentifier{"com.apple.Safari"};
    static constexpr QLatin1StringView kCocoaErrorDomain{"NSCocoaErrorDomain"};
    static constexpr long kFileNoSuchFileError = 4;
    static constexpr QLatin1StringView kSafariErrorDomain{"SFErrorDomain"};
    // Safari has no extension with the identifier.
    static constexpr long kNoExtensionFound = 1;
    static constexpr QLatin1StringView kNotFoundDescription{"Safari could not be found on this computer."};

    virtual ~SafariServices() = default;
    // The error when Safari is not there.
    virtual std::optional<platform::Error> findSafari() = 0;
    // Launches or activates Safari (never a second instance); the completion may come on any thread.
    virtual void launchSafari(Completion completion) = 0;
    virtual void showSettingsForExtension(const QString& identifier, Completion completion) = 0;
};

// The Linux answer: Safari is never found.
class UnavailableSafariServices : public SafariServices {
  public:
    std::optional<platform::Error> findSafari() override;
    void launchSafari(Completion completion) override;
    void showSettingsForExtension(const QString& identifier, Completion completion) override;
};

// Takes the user to a browser's page-saving extension: the store page of the Chrome or Firefox
// extension in the default browser, or Safari's extension settings. Main thread only.
class BrowserExtensionPages {
  public:
    enum class AlertStyle { warning, critical };
    // A modal alert: style, message, informative text. Unbound, the alert is only logged.
    using AlertPresenter =
        std::function<void(AlertStyle, const QString& message, const QString& informative)>;

    static constexpr QLatin1StringView kChromePathPrefix{"/detail/save-to-quenbrook/"};
    static constexpr QLatin1StringView kFirefoxPath{"/en-US/firefox/addon/save-to-quenbrook/"};
    static constexpr const char* kLogCategory = "ExtensionSuggestion";
    static constexpr QLatin1StringView kShowPreferencesCode{"showSafariPreferences id="};
    static constexpr QStringView kNotSeenMessage{u"Safari doesn\u2019t see the Save to Quenbrook extension"};
    static constexpr QStringView kNotSeenInformative{
        u"Open Safari > Settings > Extensions and check that Save to Quenbrook is listed, then turn it on. "
        u"If it isn\u2019t listed, quit and reopen Quenbrook, then try again."};
    static constexpr QStringView kCouldNotOpenMessage{u"Couldn\u2019t open Safari extension settings"};
    static constexpr QLatin1StringView kCouldNotOpenInformative{
        "Open Safari > Settings > Extensions to enable Save to Quenbrook."};

    BrowserExtensionPages() = delete;

    // The store page of the browser's extension; none for Safari or when the build gives no address.
    static std::optional<QUrl> storePageURL(SupportedBrowser::Browser browser);

    // Records the page view `path`, then opens the page (Chrome, Firefox) or starts the Safari steps.
    static void openBrowserExtensionPage(const QString& path, SupportedBrowser::Browser browser);
    // The same, in the browser with that application ID (a row's own browser); empty: the first
    // installed browser the extension is made for. When that browser does not start, the desktop's
    // default browser opens the page; when none can, or the build names no page, the user is told.
    static void openBrowserExtensionPageIn(const QString& path, SupportedBrowser::Browser browser,
                                           const QString& browserIdentifier);
    // The installed browser a page for `browser`'s extension opens in; empty when none is installed.
    static QString installedBrowserFor(SupportedBrowser::Browser browser);
    // Opens a page in the browser with that application ID (empty: the desktop's default browser),
    // falling back to the default when that browser does not start; `done` hears on the main thread
    // whether any browser took it. Tests replace it; an empty function restores the desktop's.
    using PageOpener = std::function<void(const QUrl& page, const QString& browserIdentifier,
                                          std::function<void(bool opened)> done)>;
    static void setPageOpenerForTesting(PageOpener opener);
    static void showSafariExtensionSettings();

    // Start-up binds these; the Linux Safari services and a logging alert otherwise.
    static void setSafariServices(std::shared_ptr<SafariServices> services);
    static void setAlertPresenter(AlertPresenter presenter);

  private:
    static void fail(const QString& identifier, const platform::Error& error);
};

}  // namespace quenbrook
