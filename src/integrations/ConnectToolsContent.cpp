/*
 * Builds the rows that offer to connect installed browsers and applications, each with icon,
 * texts, connection state and an action to run on a click. The row lists are made anew on each
 * call from what is installed at that moment, while the connection states come from the model and
 * the extension manager. refresh brings those two up to date, so it should run before the rows are
 * built if they are to show the current state. The actions capture copies and therefore do not
 * depend on the object that built them.
 */
#include "integrations/ConnectToolsContent.h"

#include "integrations/AppInstallationChecker.h"
#include "integrations/BrowserExtensionPages.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/BrowserSupport.h"
#include "integrations/ConnectToolsModel.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/ManualLinks.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/StringTable.h"

namespace quenbrook {

namespace {

using Browser = SupportedBrowser::Browser;

// Gives an empty icon when there is no identifier or the application is not installed.
QIcon applicationIcon(const std::optional<QString>& identifier) {
    if (!identifier || !platform::AppRegistry::isInstalled(*identifier)) {
        return {};
    }
    return platform::AppRegistry::iconForApplication(*identifier);
}

// The installed application standing for a browser's short name: the first of its candidates found.
std::optional<QString> installedIdentifier(const QString& alias) {
    // The candidates may include applications that are not installed, so each is tested; a name
    // without candidates ends in nullopt.
    for (const QString& candidate : BrowserSupport::candidateIdentifiersFor(alias)) {
        if (!candidate.isEmpty() && AppInstallationChecker::isAppInstalledWithBundleIdentifier(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

// The model and the extension manager may be null: each use below tests them, and the rows then
// show the unconnected state.
ConnectToolsContent::ConnectToolsContent(QString analyticsContext, ConnectToolsModel* model,
                                         BrowserExtensionSuggestionManager* extensions,
                                         ZMDataModel* dataModel)
    : analyticsContext_(std::move(analyticsContext)),
      model_(model),
      extensions_(extensions),
      dataModel_(dataModel) {}

QList<ConnectToolsContent::BrowserEntry> ConnectToolsContent::browserEntries() {
    QList<BrowserEntry> entries;
    for (const Browser browser : SupportedBrowser::allCases()) {
        for (const QString& alias : SupportedBrowser::aliases(browser)) {
            if (installedIdentifier(alias)) {
                entries.append(BrowserEntry{browser, alias});
                // One entry per browser at most: the first installed alias in the order of aliases
                // stands for it, and its name later picks the title and the icon.
                break;
            }
        }
    }
    return entries;
}

// The order of the tests is the order of the rows.
QList<ConnectToolsContent::IntegratedApp> ConnectToolsContent::integratedApps() {
    QList<IntegratedApp> apps;
    if (AppInstallationChecker::isDEVONthinkInstalled()) {
        apps.append(IntegratedApp::devonthink);
    }
    if (AppInstallationChecker::isHookmarkInstalled()) {
        apps.append(IntegratedApp::hookmark);
    }
    if (AppInstallationChecker::isAlfredInstalled()) {
        apps.append(IntegratedApp::alfred);
    }
    if (AppInstallationChecker::isLaunchBarInstalled()) {
        apps.append(IntegratedApp::launchbar);
    }
    return apps;
}

QString ConnectToolsContent::browserMemberTitle(const QString& memberName) {
    static const QHash<QString, QString> titles{
        {QStringLiteral("safari"), QStringLiteral("Safari")},
        {QStringLiteral("chrome"), QStringLiteral("Chrome")},
        {QStringLiteral("brave"), QStringLiteral("Brave")},
        {QStringLiteral("edge"), QStringLiteral("Microsoft Edge")},
        {QStringLiteral("arc"), QStringLiteral("Arc")},
        {QStringLiteral("firefox"), QStringLiteral("Firefox")},
    };
    // A name without an entry is shown as it is: "edge" becomes "Microsoft Edge", while "vivaldi"
    // would stay "vivaldi".
    return titles.value(memberName, memberName);
}

IntegrationRow ConnectToolsContent::browserRow(const BrowserEntry& entry) const {
    IntegrationRow row;
    row.icon = BrowserSupport::browserIconFor(entry.memberName);
    row.title = browserMemberTitle(entry.memberName);
    // State and analytics use the browser's own value, not the alias, because the extension
    // manager stores its connected names in that form.
    const QString raw = SupportedBrowser::rawValue(entry.browser);
    switch (entry.browser) {
        case Browser::safari:
            row.subtitle = QStringLiteral("The extension is built in");
            row.actionTitle = QStringLiteral("Turn On");
            break;
        case Browser::chrome:
            row.subtitle = QStringLiteral("From the Chrome Web Store");
            row.actionTitle = QStringLiteral("Get Extension");
            break;
        case Browser::firefox:
            row.subtitle = QStringLiteral("From Firefox Add-ons");
            row.actionTitle = QStringLiteral("Get Extension");
            break;
    }
    row.isConnected = extensions_ && extensions_->connectedBrowsers().contains(raw);
    const QString path = analyticsContext_ + QStringLiteral("/Connect/") + raw;
    const Browser browser = entry.browser;
    // Looked up again because the entry keeps only the alias; empty if the application has
    // vanished since the list was made.
    const QString identifier = installedIdentifier(entry.memberName).value_or(QString());
    // Chromium stands in the Chrome row's place when it is the one installed: named as it is.
    if (identifier.startsWith(QLatin1String("chromium"))) {
        // The table lists google-chrome before chromium, so for the "chrome" alias this is reached
        // only when Google Chrome itself is not found.
        row.title = QStringLiteral("Chromium");
    }
    // The identifier is fixed when the row is built, so the click goes to the application the row
    // was made for.
    row.action = [path, browser, identifier] {
        BrowserExtensionPages::openBrowserExtensionPageIn(path, browser, identifier);
    };
    return row;
}

IntegrationRow ConnectToolsContent::appRow(IntegratedApp app) const {
    IntegrationRow row;
    // The actions may run after this object is gone, so they hold a copy; openIntegrationManual
    // needs nothing from it but the analytics context.
    const ConnectToolsContent self = *this;
    switch (app) {
        case IntegratedApp::devonthink: {
            // Having items from DEVONthink is what counts as connected here; without a model the
            // row shows the set-up hint.
            const bool hasItems = model_ && model_->hasDEVONthinkItems();
            row.icon = applicationIcon(AppInstallationChecker::installedDEVONthinkBundleIdentifier());
            row.title = QStringLiteral("DEVONthink");
            row.subtitle = hasItems ? QStringLiteral("Opened documents appear in Quenbrook")
                                    : QStringLiteral("Add a Smart Rule to send opened documents");
            row.isConnected = hasItems;
            row.actionTitle = QStringLiteral("Set Up");
            row.action = [self] {
                self.openIntegrationManual(ManualLinks::devonthinkManualURL(), QStringLiteral("DEVONthink"));
            };
            break;
        }
        case IntegratedApp::hookmark: {
            // Without a model the access is unknown, which leads to the plain "Set Up" row below.
            const ConnectToolsModel::HookmarkAccess access =
                model_ ? model_->hookmarkAccess() : ConnectToolsModel::HookmarkAccess::unknown;
            row.icon = applicationIcon(AppInstallationChecker::installedHookmarkBundleIdentifier());
            row.title = QStringLiteral("Hookmark");
            row.subtitle = QStringLiteral("See which items have hooks");
            row.isConnected = access == ConnectToolsModel::HookmarkAccess::granted;
            const QString context = analyticsContext_;
            // The model can be destroyed before the click; the QPointer then turns null and only
            // the event is sent.
            QPointer<ConnectToolsModel> model = model_;
            // The access state picks the button: undecided asks for access, denied leads to the
            // settings, and the other two open the manual.
            switch (access) {
                case ConnectToolsModel::HookmarkAccess::notDetermined:
                    row.actionTitle = QStringLiteral("Allow Access");
                    row.action = [context, model] {
                        IntegrationsAnalytics::trackEvent(
                            std::nullopt, context + QStringLiteral("/Connect/Hookmark/Allow"));
                        if (model) {
                            // True is passed only here, in answer to a click; refresh passes
                            // false.
                            model->checkHookmarkAccess(true);
                        }
                    };
                    break;
                case ConnectToolsModel::HookmarkAccess::denied:
                    row.actionTitle = QStringLiteral("Open Settings");
                    row.action = [context] {
                        IntegrationsAnalytics::trackEvent(
                            std::nullopt, context + QStringLiteral("/Connect/Hookmark/Settings"));
                        // This address exists only on the system it was made for; a failed open is not
                        // reported.
                        platform::Workspace::openURL(QUrl(QString(kAutomationSettingsAddress)));
                    };
                    break;
                // Both states get the same button; they differ in isConnected, which was set above
                // for granted alone.
                case ConnectToolsModel::HookmarkAccess::unknown:
                case ConnectToolsModel::HookmarkAccess::granted:
                    row.actionTitle = QStringLiteral("Set Up");
                    row.action = [self] {
                        self.openIntegrationManual(ManualLinks::hookmarkManualURL(),
                                                   QStringLiteral("Hookmark"));
                    };
                    break;
            }
            break;
        }
        // Alfred and LaunchBar report no state, so isConnected keeps the row's default and the
        // button stays the same.
        case IntegratedApp::alfred:
            row.icon = applicationIcon(QString(AppInstallationChecker::kAlfred));
            row.title = QStringLiteral("Alfred");
            row.subtitle = QStringLiteral("Browse recent items from Alfred");
            row.actionTitle = QStringLiteral("Get Workflow");
            row.action = [self] {
                self.openIntegrationManual(ManualLinks::alfredManualURL(), QStringLiteral("Alfred"));
            };
            break;
        case IntegratedApp::launchbar:
            row.icon = applicationIcon(QString(AppInstallationChecker::kLaunchBar));
            row.title = QStringLiteral("LaunchBar");
            row.subtitle = QStringLiteral("Open recent items from LaunchBar");
            row.actionTitle = QStringLiteral("Set Up");
            row.action = [self] {
                self.openIntegrationManual(ManualLinks::launchBarManualURL(), QStringLiteral("LaunchBar"));
            };
            break;
    }
    return row;
}

QList<IntegrationRow> ConnectToolsContent::browserRows() const {
    QList<IntegrationRow> rows;
    for (const BrowserEntry& entry : browserEntries()) {
        rows.append(browserRow(entry));
    }
    return rows;
}

QList<IntegrationRow> ConnectToolsContent::appRows() const {
    QList<IntegrationRow> rows;
    for (const IntegratedApp app : integratedApps()) {
        rows.append(appRow(app));
    }
    return rows;
}

bool ConnectToolsContent::showsFooter() const {
    // Looks up the installed programs again rather than using rows already built; the applications
    // are checked only if no browser was found.
    return browserEntries().isEmpty() && integratedApps().isEmpty();
}

// The row builders only read the stored states, so rows made before this call may show old ones.
// The Safari answer can arrive later still; listeners then learn of it from the extension
// manager's signals.
void ConnectToolsContent::refresh() {
    if (model_) {
        // Stores only whether there are items: a count of 0 clears the connected mark, and 1 or
        // more sets it.
        model_->setHasDEVONthinkItems(ConnectToolsModel::countDEVONthinkItems(dataModel_) > 0);
        model_->checkHookmarkAccess(false);
    }
    if (extensions_) {
        extensions_->checkSafariExtensionState();
    }
}

void ConnectToolsContent::openIntegrationManual(const QUrl& url, const QString& name) const {
    // The event path joins context and name: a context of "Settings" and the name "Alfred" give
    // "Settings/Connect/Alfred". It is sent before the manual opens, so it records the click and
    // not the outcome.
    IntegrationsAnalytics::trackEvent(std::nullopt, analyticsContext_ + QStringLiteral("/Connect/") + name);
    platform::Workspace::openURL(url);
}

}  // namespace quenbrook
