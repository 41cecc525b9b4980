/*
 * Counts how often the user switches to a supported browser, keeps the counts in the user defaults
 * and derives from them one browser whose extension to suggest. Application switches come in
 * through recordActivation, connections through start, noteExtensionUsed or the Safari query, and
 * updateSuggestion then recomputes the choice from the counts and the connected and dismissed
 * sets. Both sets are loaded on first access and written back when a name is added, while the
 * counts are read afresh each time. The shared manager's environment has to be bound before start,
 * which subscribes to activations only once.
 */
#include "integrations/BrowserExtensionSuggestionManager.h"

#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VariantKinds.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace quenbrook {

namespace {

// A QSet has no defined order; sorting makes equal sets produce the same stored list.
QStringList sortedNames(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

BrowserExtensionSuggestionManager::BrowserExtensionSuggestionManager(Environment environment,
                                                                     platform::UserDefaults* defaults)
    : defaults_(defaults) {
    setEnvironment(std::move(environment));
}

BrowserExtensionSuggestionManager::~BrowserExtensionSuggestionManager() = default;

void BrowserExtensionSuggestionManager::setEnvironment(Environment environment) {
    environment_ = std::move(environment);
    // The methods below call trackEvent without testing it, so it must hold a callable from here
    // on.
    if (!environment_.trackEvent) {
        // Unbound (a run without analytics): the events go nowhere.
        environment_.trackEvent = [](const std::optional<QString>&, const QString&,
                                     const std::optional<QVariantMap>&) {};
    }
    if (environment_.ownIdentifier.isEmpty()) {
        environment_.ownIdentifier = kMainDesktopId;
    }
    // Normalised in the same way as the identifiers in recordActivation, which compares the two
    // for equality. It runs after the default is filled in, so that one is normalised as well.
    environment_.ownIdentifier = platform::AppRegistry::normalizedIdentifier(environment_.ownIdentifier);
}

BrowserExtensionSuggestionManager& BrowserExtensionSuggestionManager::shared() {
    // Allocated once and not deleted, so no destructor runs for it while other statics are being
    // torn down at exit.
    static BrowserExtensionSuggestionManager* manager =
        new BrowserExtensionSuggestionManager();  // until exit
    return *manager;
}

void BrowserExtensionSuggestionManager::setSharedEnvironment(Environment environment) {
    shared().setEnvironment(std::move(environment));
}

platform::UserDefaults& BrowserExtensionSuggestionManager::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

QString BrowserExtensionSuggestionManager::safariExtensionBundleIdentifier() {
    // There is no embedded Safari extension bundle here; the identifier follows the program's own.
    return kBundleIdentifier + QStringLiteral(".safari-extension");
}

// Loads the stored names on first use; from then on the copy in memory counts, and a later outside
// change to the key goes unnoticed. The call also fills the optional, which markConnected relies
// on when it dereferences it.
const QSet<QString>& BrowserExtensionSuggestionManager::connectedBrowsers() {
    if (!connectedBrowsers_) {
        const QStringList names = defaults().get(kConnectedBrowsersKey);
        connectedBrowsers_ = QSet<QString>(names.begin(), names.end());
    }
    return *connectedBrowsers_;
}

const QSet<QString>& BrowserExtensionSuggestionManager::dismissedBrowsers() {
    if (!dismissedBrowsers_) {
        const QStringList names = defaults().get(kDismissedBrowsersKey);
        dismissedBrowsers_ = QSet<QString>(names.begin(), names.end());
    }
    return *dismissedBrowsers_;
}

// A second call returns at once, because activationObserver_ is set at the end of the first even
// when nothing can be observed.
void BrowserExtensionSuggestionManager::start() {
    if (activationObserver_) {
        return;
    }
    if (environment_.pairedExtensionClientNames) {
        for (const QString& name : environment_.pairedExtensionClientNames()) {
            const auto browser = SupportedBrowser::fromName(name);
            // Tested here because markConnected does not tell whether the name was new; without
            // the test each start would send the event again. A name that occurs twice in the list
            // is skipped the second time.
            if (!browser || connectedBrowsers().contains(SupportedBrowser::rawValue(*browser))) {
                continue;
            }
            markConnected(*browser);
            sendConnectedEvent(*browser);
            updateSuggestion();
        }
    }
    checkSafariExtensionState();
    updateSuggestion();
    // The handler may outlive the manager; the QPointer turns null on destruction and the
    // activation is then ignored.
    QPointer<BrowserExtensionSuggestionManager> self(this);
    auto handler = [self](const QString& identifier) {
        if (self && !identifier.isEmpty()) {
            self->recordActivation(identifier);
        }
    };
    if (environment_.observeActivations) {
        activationObserver_ = environment_.observeActivations(handler);
    }
    if (!activationObserver_) {
        activationObserver_ = std::make_shared<int>(0);  // marks the start as done
    }
}

// Gives an entry for each supported browser, with false for those not connected, so a missing key
// does not have to be read as "no".
QVariantMap BrowserExtensionSuggestionManager::extensionAnalyticsProperties() {
    QVariantMap properties;
    for (Browser browser : SupportedBrowser::allCases()) {
        const QString name = SupportedBrowser::rawValue(browser);
        properties.insert(name + QStringLiteral(" Extension"), connectedBrowsers().contains(name));
    }
    return properties;
}

void BrowserExtensionSuggestionManager::noteExtensionUsed(Browser browser) {
    // shared() is called inside the block, so a manager created by this call is created on the
    // main queue.
    platform::DispatchQueue::main().async([browser] { shared().registerConnection(browser); });
}

void BrowserExtensionSuggestionManager::sendConnectedEvent(Browser browser) {
    environment_.trackEvent(QString(kConnectedEvent), QString(),
                            QVariantMap{{QString(kBrowserProperty), SupportedBrowser::rawValue(browser)}});
}

void BrowserExtensionSuggestionManager::registerConnection(Browser browser) {
    if (connectedBrowsers().contains(SupportedBrowser::rawValue(browser))) {
        return;
    }
    // The browser has to be in the connected set before updateSuggestion reads it; otherwise a
    // suggestion for this same browser would stay up.
    markConnected(browser);
    sendConnectedEvent(browser);
    updateSuggestion();
}

// Changes and stores the set only; the event and the new suggestion are left to the caller, as in
// registerConnection and start.
void BrowserExtensionSuggestionManager::markConnected(Browser browser) {
    const QString name = SupportedBrowser::rawValue(browser);
    if (connectedBrowsers().contains(name)) {
        return;
    }
    Q_EMIT connectedBrowsersWillChange();
    connectedBrowsers_->insert(name);
    defaults().set(kConnectedBrowsersKey, sortedNames(*connectedBrowsers_));
}

void BrowserExtensionSuggestionManager::dismiss(Browser browser) {
    environment_.trackEvent(std::nullopt,
                            QStringLiteral("ExtensionSuggestion/") + SupportedBrowser::rawValue(browser) +
                                QStringLiteral("/Dismiss"),
                            std::nullopt);
    // Marked before the update, so the suggestion moves on to the next browser that qualifies, or
    // to none.
    markDismissed(browser);
    updateSuggestion();
}

// Nothing in this class takes a name out again, so a dismissal lasts across runs through the
// stored list.
void BrowserExtensionSuggestionManager::markDismissed(Browser browser) {
    const QString name = SupportedBrowser::rawValue(browser);
    if (dismissedBrowsers().contains(name)) {
        return;
    }
    dismissedBrowsers_->insert(name);
    defaults().set(kDismissedBrowsersKey, sortedNames(*dismissedBrowsers_));
}

// Gives an empty result when the key is missing or holds something other than a map, so counting
// then starts again from zero.
QHash<QString, qint64> BrowserExtensionSuggestionManager::readCounts() const {
    QHash<QString, qint64> counts;
    const QVariant stored = defaults().get(kBrowserSwitchCountsKey);
    if (stored.typeId() != QMetaType::QVariantMap) {
        return counts;
    }
    const QVariantMap map = stored.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!platform::isIntegerVariant(it.value())) {
            // Returning the partly filled counts would make the result depend on key order. The
            // next counted switch then stores a map with just that browser at 1.
            return {};  // one bad value discards the whole dictionary
        }
        counts.insert(it.key(), it.value().toLongLong());
    }
    return counts;
}

void BrowserExtensionSuggestionManager::recordActivation(const QString& bundleIdentifier) {
    const QString identifier = platform::AppRegistry::normalizedIdentifier(bundleIdentifier);
    if (!environment_.ownIdentifier.isEmpty() && identifier == environment_.ownIdentifier) {
        // Back in this program: the user may have just turned the Safari extension on.
        if (suggestedBrowser_ == Browser::safari) {
            checkSafariExtensionState();
            return;
        }
    }
    const auto browser = SupportedBrowser::fromBundleIdentifier(identifier);
    if (!browser) {
        return;
    }
    const QString name = SupportedBrowser::rawValue(*browser);
    if (connectedBrowsers().contains(name) || dismissedBrowsers().contains(name)) {
        return;
    }
    QHash<QString, qint64> counts = readCounts();
    const qint64 old = counts.value(name, 0);
    // The count stops at the threshold: the fifth switch turns 4 into 5 and is stored, a sixth
    // reads 5 and returns without writing.
    if (old >= kSwitchesBeforeSuggestion) {
        return;
    }
    counts.insert(name, old + 1);
    QVariantMap stored;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        stored.insert(it.key(), it.value());
    }
    defaults().set(kBrowserSwitchCountsKey, stored);
    QBDiagnosticLog::info(QString(kLogCategory), QStringLiteral("switch to %1 counted: %2 of %3")
                                                     .arg(name)
                                                     .arg(old + 1)
                                                     .arg(kSwitchesBeforeSuggestion));
    // The extension may already be on without the manager knowing. If the answer comes only after
    // the update below, the suggestion shows briefly and registerConnection then withdraws it.
    if (*browser == Browser::safari && old + 1 == kSwitchesBeforeSuggestion) {
        checkSafariExtensionState();
    }
    updateSuggestion();
}

// The first browser in allCases order that qualifies wins, not the one with the most switches:
// with two at 5, the earlier is named until it is connected or dismissed.
void BrowserExtensionSuggestionManager::updateSuggestion() {
    const QHash<QString, qint64> counts = readCounts();
    std::optional<Browser> candidate;
    for (Browser browser : SupportedBrowser::allCases()) {
        const QString name = SupportedBrowser::rawValue(browser);
        if (counts.value(name, 0) >= kSwitchesBeforeSuggestion && !connectedBrowsers().contains(name) &&
            !dismissedBrowsers().contains(name)) {
            candidate = browser;
            break;
        }
    }
    // The signal goes out only on a real change, so calling this repeatedly is harmless to
    // listeners; two empty values compare equal.
    if (candidate != suggestedBrowser_) {
        suggestedBrowser_ = candidate;
        Q_EMIT suggestedBrowserChanged();
    }
}

// Can only add a connection: once Safari counts as connected no query is made, and an answer of
// "off" changes nothing.
void BrowserExtensionSuggestionManager::checkSafariExtensionState() {
    if (connectedBrowsers().contains(SupportedBrowser::rawValue(Browser::safari))) {
        return;
    }
    if (!environment_.querySafariExtensionState) {
        return;  // no source for the Safari extension's state on this system
    }
    QPointer<BrowserExtensionSuggestionManager> self(this);
    environment_.querySafariExtensionState(
        safariExtensionBundleIdentifier(),
        [self](std::optional<bool> enabled, std::optional<platform::Error> error) {
            // May run on any thread: only log here, and touch the state on the main thread.
            const QString id = safariExtensionBundleIdentifier();
            if (error) {
                logError(QString(kLogCategory), QStringLiteral("safariState id=") + id, *error);
            } else {
                QBDiagnosticLog::debug(
                    QString(kLogCategory),
                    QStringLiteral("safariState id=%1 enabled=%2")
                        .arg(id, enabled.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
            }
            // An error or an absent value counts as not enabled.
            if (!error && enabled.value_or(false)) {
                platform::DispatchQueue::main().async([self] {
                    // Tested on the main queue, where the manager is used, and not in the
                    // callback, since it could be destroyed between the two.
                    if (self) {
                        self->registerConnection(Browser::safari);
                    }
                });
            }
        });
}

}  // namespace quenbrook
