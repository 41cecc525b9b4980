#pragma once

#include "integrations/SupportedBrowser.h"
#include "platform/foundation/Error.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

namespace platform {
class UserDefaults;
}

// Notices the browsers the user keeps switching to and, after five switches to a browser whose
// extension is neither connected nor dismissed, names it as the suggestion. Main thread only.
class BrowserExtensionSuggestionManager : public QObject {
    Q_OBJECT

  public:
    static constexpr QLatin1StringView kConnectedEvent{"Extension Connected"};
    static constexpr QLatin1StringView kBrowserProperty{"Browser"};
    static constexpr const char* kLogCategory = "ExtensionSuggestion";
    static constexpr const char* kSafariExtensionBundleName = "QuenbrookSafariExtension.appex";
    static constexpr int kSwitchesBeforeSuggestion = 5;

    using Browser = SupportedBrowser::Browser;

    // What the manager needs from other parts of the program, bound at start-up; tests pass fakes.
    struct Environment {
        // The source-application names of the local API's live browser-extension tokens.
        std::function<QStringList()> pairedExtensionClientNames;
        // Calls the handler with the application identifier of each application the user switches
        // to, on the main thread; the result keeps the observation alive.
        std::function<std::shared_ptr<void>(std::function<void(const QString&)>)> observeActivations;
        // Asks whether the Safari extension is enabled; Linux has no such source, so it stays unbound.
        std::function<void(const QString& extensionIdentifier,
                           std::function<void(std::optional<bool> enabled, std::optional<platform::Error>)>)>
            querySafariExtensionState;
        // Analytics; the start-up binding hands in the program's analytics, unbound it records nothing.
        std::function<void(const std::optional<QString>&, const QString&, const std::optional<QVariantMap>&)>
            trackEvent;
        // This program's own application identifier; the main desktop ID unless replaced.
        QString ownIdentifier;
    };

    // The standard user defaults unless `defaults` is given.
    explicit BrowserExtensionSuggestionManager(Environment environment = {},
                                               platform::UserDefaults* defaults = nullptr);
    ~BrowserExtensionSuggestionManager() override;

    static BrowserExtensionSuggestionManager& shared();
    // Binds the environment of the shared manager (before `start`).
    static void setSharedEnvironment(Environment environment);

    void start();
    QVariantMap extensionAnalyticsProperties();
    // Hops to the main thread, then registers the connection on the shared manager.
    static void noteExtensionUsed(Browser browser);

    void registerConnection(Browser browser);
    void markConnected(Browser browser);
    void dismiss(Browser browser);
    void markDismissed(Browser browser);
    void recordActivation(const QString& bundleIdentifier);
    void updateSuggestion();
    void checkSafariExtensionState();

    std::optional<Browser> suggestedBrowser() const { return suggestedBrowser_; }
    const QSet<QString>& connectedBrowsers();
    const QSet<QString>& dismissedBrowsers();

    static QString safariExtensionBundleIdentifier();

  Q_SIGNALS:
    void suggestedBrowserChanged();
    // Sent before a browser is added to the connected set.
    void connectedBrowsersWillChange();

  private:
    platform::UserDefaults& defaults() const;
    QHash<QString, qint64> readCounts() const;
    void sendConnectedEvent(Browser browser);
    void setEnvironment(Environment environment);

    Environment environment_;
    platform::UserDefaults* defaults_ = nullptr;
    std::optional<Browser> suggestedBrowser_;
    std::optional<QSet<QString>> connectedBrowsers_;
    std::optional<QSet<QString>> dismissedBrowsers_;
    std::shared_ptr<void> activationObserver_;
};

}  // namespace quenbrook
