#pragma once

#include "integrations/IntegrationRow.h"
#include "integrations/SupportedBrowser.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace quenbrook {

class BrowserExtensionSuggestionManager;
class ConnectToolsModel;
class ZMDataModel;

// The rows of the connect-tools view: the installed browsers that have an extension and the
// installed outside applications, each connected or offering its set-up action. Computed afresh at
// every call. Main thread only.
class ConnectToolsContent {
  public:
    struct BrowserEntry {
        SupportedBrowser::Browser browser;
        QString memberName;  // the installed alias standing for the browser
        bool operator==(const BrowserEntry&) const = default;
    };
    enum class IntegratedApp { devonthink, hookmark, alfred, launchbar };

    static constexpr QLatin1StringView kBrowsersHeader{"Browsers"};
    static constexpr QLatin1StringView kAppsHeader{"Apps on this Mac"};
    static constexpr QLatin1StringView kFooter{
        "You can set up browser extensions and app integrations any time from the Integrations menu."};
    // In place of the rows when nothing is installed: what the rows would offer, and what to install.
    static constexpr QLatin1StringView kNothingInstalled{
        "No browser with a Quenbrook extension is installed. Firefox, Chrome, Chromium, Brave and "
        "Microsoft Edge each have one: install one of them to save the pages you visit."};
    static constexpr QLatin1StringView kConnected{"Connected"};
    static constexpr QLatin1StringView kAutomationSettingsAddress{
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"};

    ConnectToolsContent(QString analyticsContext, ConnectToolsModel* model,
                        BrowserExtensionSuggestionManager* extensions, ZMDataModel* dataModel = nullptr);

    const QString& analyticsContext() const { return analyticsContext_; }

    static QList<BrowserEntry> browserEntries();
    static QList<IntegratedApp> integratedApps();
    static QString browserMemberTitle(const QString& memberName);

    QList<IntegrationRow> browserRows() const;
    QList<IntegrationRow> appRows() const;
    // Only when there is neither a browser nor an application row; it then says what to install
    // (kNothingInstalled), as the page around the view already says where to find this later.
    bool showsFooter() const;

    // Counts DEVONthink items, re-asks the Hookmark permission without prompting and asks for the
    // Safari extension's state.
    void refresh();
    // Records the page view and opens the page.
    void openIntegrationManual(const QUrl& url, const QString& name) const;

  private:
    IntegrationRow browserRow(const BrowserEntry& entry) const;
    IntegrationRow appRow(IntegratedApp app) const;

    QString analyticsContext_;
    QPointer<ConnectToolsModel> model_;
    QPointer<BrowserExtensionSuggestionManager> extensions_;
    ZMDataModel* dataModel_;
};

}  // namespace quenbrook
