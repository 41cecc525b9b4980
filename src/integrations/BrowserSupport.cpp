/*
 * Maps browser names to application identifiers, lists the installed browsers and opens pages in a
 * chosen one. A name is normalised, looked up in a fixed table and, if it has no row there,
 * searched among the installed handlers of http. The open functions check the address at once and
 * hand the rest to openAsync, which resolves and starts the browser on a global queue and falls
 * back to the default handler on the main queue. The table and the icon cache are the only state
 * kept between calls.
 */
#include "integrations/BrowserSupport.h"

#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quenbrook {

using platform::AppRegistry;
using platform::DispatchQueue;

namespace {

QHash<QString, QIcon>& iconCache() {
    static QHash<QString, QIcon> cache;  // main thread only
    return cache;
}

QString titleCased(const QString& key) {
    return key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1);
}

// Composed form and whole code points, so an accented letter sorts alike however it was typed, and
// characters outside the basic plane are not compared by their surrogate halves.
QList<uint> scalars(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

bool isValidURLText(const QString& text, QUrl* url) {
    *url = QUrl(text, QUrl::StrictMode);
    // The scheme test is needed because a relative address such as "page.html" is a valid QUrl.
    // The output is written even when the result is false.
    return url->isValid() && !url->scheme().isEmpty();
}

}  // namespace

// An empty list still makes the name known: the lookup then ends without an identifier and does
// not go on to the installed applications.
const QMap<QString, QStringList>& BrowserSupport::knownBrowsers() {
    static const QMap<QString, QStringList> table = {
        {"safari", {}},
        {"chrome", {"google-chrome", "chromium", "com.google.Chrome"}},
        {"firefox", {"firefox", "firefox-esr", "org.mozilla.firefox"}},
        {"edge", {"microsoft-edge"}},
        {"opera", {"opera"}},
        {"brave", {"brave-browser"}},
        {"arc", {}},
        {"vivaldi", {"vivaldi-stable"}},
        {"atlas", {}},
    };
    return table;
}

// Turns " Chrome Browser " into "chrome". Trimming comes first because the pattern is anchored at
// the end; a plain "browser" stays, as the pattern wants white space before it.
QString BrowserSupport::normalizedName(const QString& name) {
    static const QRegularExpression trailingBrowser(QStringLiteral("\\s+browser$"));
    QString normalized = name.toLower().trimmed();
    normalized.replace(trailingBrowser, QString());
    return normalized;
}

std::optional<QString> BrowserSupport::firstInstalledCandidate(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        if (AppRegistry::isInstalled(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> BrowserSupport::bundleIdentifierFor(const QString& name) {
    const QString key = normalizedName(name);
    const auto row = knownBrowsers().constFind(key);
    if (row != knownBrowsers().constEnd()) {
        // With only Chromium installed "chrome" gives "chromium"; with none of the three it gives
        // "google-chrome". A result is therefore no proof that the browser is installed.
        if (auto installed = firstInstalledCandidate(*row)) {
            return installed;
        }
        // A table browser keeps its identifier even when it is not installed.
        return row->isEmpty() ? std::nullopt : std::optional<QString>(row->first());
    }
    for (const InstalledBrowser& browser : installedBrowsers()) {
        // Both sides are normalised, so an application that calls itself "Some Browser" is found
        // as "some". With equal names the first in sorted order wins.
        if (normalizedName(browser.displayName) == key) {
            return browser.bundleIdentifier;
        }
    }
    return std::nullopt;
}

// The candidates of a table row are returned unchecked, so callers have to test which of them is
// installed.
QStringList BrowserSupport::candidateIdentifiersFor(const QString& name) {
    const auto row = knownBrowsers().constFind(normalizedName(name));
    if (row != knownBrowsers().constEnd()) {
        return *row;
    }
    if (auto identifier = bundleIdentifierFor(name)) {
        return {*identifier};
    }
    return {};
}

bool BrowserSupport::browserExists(const QString& name) {
    const auto identifier = bundleIdentifierFor(name);
    // Needed because bundleIdentifierFor also names table browsers that are absent.
    return identifier && AppRegistry::isInstalled(*identifier);
}

QIcon BrowserSupport::browserIconFor(const QString& name) {
    // Keyed by the normalised name, so "Chrome" and "chrome browser" share one icon. A cached icon
    // is returned without asking again whether the browser is still installed.
    const QString key = normalizedName(name);
    const auto cached = iconCache().constFind(key);
    if (cached != iconCache().constEnd()) {
        return *cached;
    }
    const auto identifier = bundleIdentifierFor(name);
    if (!identifier || !AppRegistry::isInstalled(*identifier)) {
        return {};
    }
    const QIcon icon = AppRegistry::iconForApplication(*identifier);
    // An empty icon is not cached, so a later call tries again.
    if (!icon.isNull()) {
        iconCache().insert(key, icon);
    }
    return icon;
}

// failureCode is kept as a bare pointer through two queued blocks and so must point to text that
// lives as long as the program, as the class constants do. resolve runs on the global queue and
// should own what it captures.
void BrowserSupport::openAsync(const QUrl& url, std::function<std::optional<QString>()> resolve,
                               const char* failureCode) {
    // Resolving the browser and starting it both read desktop entries: a global queue does that;
    // the outcome is logged, and the default handler tried, on the main queue.
    DispatchQueue::global().async([url, resolve = std::move(resolve), failureCode] {
        const std::optional<QString> identifier = resolve();
        const bool installed = identifier && AppRegistry::isInstalled(*identifier);
        bool started = false;
        QString problem;
        if (installed) {
            started = AppRegistry::openURIs({QString::fromUtf8(url.toEncoded())}, *identifier, &problem);
        }
        DispatchQueue::main().async([url, installed, started, problem, failureCode] {
            if (started) {
                return;
            }
            // Only a browser that was found but failed to start is logged; one that is not
            // installed goes to the default handler without a message.
            if (installed) {
                logError(QString(kLogCategory), QString::fromLatin1(failureCode),
                         platform::Error(QStringLiteral("AppRegistry"), 1, problem));
            }
            platform::Workspace::openURLAsync(url);
        });
    });
}

// True means only that the address was accepted; whether a browser started is known later and is
// not reported to the caller.
bool BrowserSupport::openURL(const QUrl& url, const QString& browser) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    openAsync(
        url, [browser] { return bundleIdentifierFor(browser); }, kOpenURLFailed);
    return true;
}

bool BrowserSupport::openURLString(const QString& urlString, const QString& browser) {
    QUrl url;
    if (!isValidURLText(urlString, &url)) {
        return false;
    }
    return openURL(url, browser);
}

bool BrowserSupport::openURLStringWithBundleIdentifier(const QString& urlString,
                                                       const QString& bundleIdentifier) {
    QUrl url;
    if (!isValidURLText(urlString, &url)) {
        return false;
    }
    openAsync(
        url, [bundleIdentifier] { return std::optional<QString>(bundleIdentifier); }, kOpenWithBrowserFailed);
    return true;
}

std::optional<QString> BrowserSupport::defaultBrowserBundleIdentifier() {
    const QString identifier = AppRegistry::defaultHandlerForURIScheme(QStringLiteral("https"));
    return identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier);
}

QList<BrowserSupport::InstalledBrowser> BrowserSupport::installedBrowsers() {
    QList<InstalledBrowser> entries;
    QSet<QString> listedByRow;
    for (auto row = knownBrowsers().constBegin(); row != knownBrowsers().constEnd(); ++row) {
        if (auto identifier = firstInstalledCandidate(row.value())) {
            entries.append({titleCased(row.key()), *identifier});
            // Remembered so that the loop over the http handlers does not list the same
            // application a second time.
            listedByRow.insert(*identifier);
        }
    }
    // Other handlers of http, including further candidates of a row (Chromium beside Chrome), under
    // their own names; copies are not merged.
    for (const AppRegistry::Application& app : AppRegistry::handlersForURIScheme(QStringLiteral("http"))) {
        if (app.identifier.isEmpty() || listedByRow.contains(app.identifier) || app.name.isEmpty()) {
            continue;
        }
        entries.append({app.name, app.identifier});
    }
    // Compares by code point, so capitals come before small letters: "Zeta" precedes "alpha".
    // Being stable, the sort keeps a table entry ahead of a handler with the same name.
    std::stable_sort(
        entries.begin(), entries.end(), [](const InstalledBrowser& a, const InstalledBrowser& b) {
            const auto left = scalars(a.displayName);
            const auto right = scalars(b.displayName);
            return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
        });
    return entries;
}

QVariantList BrowserSupport::getInstalledBrowserDictionaries() {
    QVariantList list;
    for (const InstalledBrowser& browser : installedBrowsers()) {
        list.append(QVariantMap{{QString(kDisplayNameKey), browser.displayName},
                                {QString(kBundleIdentifierKey), browser.bundleIdentifier}});
    }
    return list;
}

}  // namespace quenbrook
