#include "integrations/BrowserSupport.h"

#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/Workspace.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quenbrook {

using platform::AppRegistry;

namespace {

QHash<QString, QIcon>& iconCache() {
    static QHash<QString, QIcon> cache;  // main thread only
    return cache;
}

QString titleCased(const QString& key) {
    return key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1);
}

QList<uint> scalars(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

bool isValidURLText(const QString& text, QUrl* url) {
    *url = QUrl(text, QUrl::StrictMode);
    return url->isValid() && !url->scheme().isEmpty();
}

}  // namespace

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
        if (auto installed = firstInstalledCandidate(*row)) {
            return installed;
        }
        // A table browser keeps its identifier even when it is not installed.
        return row->isEmpty() ? std::nullopt : std::optional<QString>(row->first());
    }
    for (const InstalledBrowser& browser : installedBrowsers()) {
        if (normalizedName(browser.displayName) == key) {
            return browser.bundleIdentifier;
        }
    }
    return std::nullopt;
}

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
    return identifier && AppRegistry::isInstalled(*identifier);
}

QIcon BrowserSupport::browserIconFor(const QString& name) {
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
    if (!icon.isNull()) {
        iconCache().insert(key, icon);
    }
    return icon;
}

bool BrowserSupport::openWithApplication(const QUrl& url, const QString& identifier,
                                         const char* failureCode) {
    QString problem;
    if (!AppRegistry::openURIs({QString::fromUtf8(url.toEncoded())}, identifier, &problem)) {
        logError(QString::fromLatin1(kLogCategory), QString::fromLatin1(failureCode),
                 platform::Error(QStringLiteral("AppRegistry"), 1, problem));
        platform::Workspace::openURL(url);
    }
    // The request was handed over; a failure above is logged and falls back to the default handler.
    return true;
}

bool BrowserSupport::openURL(const QUrl& url, const QString& browser) {
    const auto identifier = bundleIdentifierFor(browser);
    if (identifier && AppRegistry::isInstalled(*identifier)) {
        return openWithApplication(url, *identifier, kOpenURLFailed);
    }
    return platform::Workspace::openURL(url);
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
    if (AppRegistry::isInstalled(bundleIdentifier)) {
        return openWithApplication(url, bundleIdentifier, kOpenWithBrowserFailed);
    }
    return platform::Workspace::openURL(url);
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
        list.append(QVariantMap{{QString::fromLatin1(kDisplayNameKey), browser.displayName},
                                {QString::fromLatin1(kBundleIdentifierKey), browser.bundleIdentifier}});
    }
    return list;
}

}  // namespace quenbrook
