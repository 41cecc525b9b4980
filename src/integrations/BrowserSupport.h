#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

namespace quenbrook {

// What the program knows about web browsers: nine by short name, the installed ones (the handlers of
// http), names to application identifiers (desktop-entry IDs without ".desktop"), icons, and opening a
// page in a chosen browser. Class operations only; main thread, except the table and the name lookups, which
// are safe anywhere.
class BrowserSupport {
  public:
    BrowserSupport() = delete;

    struct InstalledBrowser {
        QString displayName;
        QString bundleIdentifier;
        bool operator==(const InstalledBrowser&) const = default;
    };

    static constexpr QLatin1StringView kDisplayNameKey{"displayName"};
    static constexpr QLatin1StringView kBundleIdentifierKey{"bundleIdentifier"};
    static constexpr const char* kLogCategory = "FileAction";
    static constexpr const char* kOpenURLFailed = "openURLFailed";
    static constexpr const char* kOpenWithBrowserFailed = "openWithBrowserFailed";

    // Short name -> the desktop-entry IDs that may stand for that browser, best first. Browsers without
    // a Linux build have none.
    static const QMap<QString, QStringList>& knownBrowsers();

    static QString normalizedName(const QString& name);
    static std::optional<QString> bundleIdentifierFor(const QString& name);
    // Every ID the name may stand for: a table row's candidates, else the installed browser's ID.
    static QStringList candidateIdentifiersFor(const QString& name);
    static bool browserExists(const QString& name);
    static QIcon browserIconFor(const QString& name);

    // Opens the page in the browser without blocking: the browser is looked up and started on a global
    // queue; when it is not installed or does not start (logged), the default handler of the scheme
    // opens the page. False only for an address that cannot be opened at all.
    static bool openURL(const QUrl& url, const QString& browser);
    static bool openURLString(const QString& urlString, const QString& browser);
    static bool openURLStringWithBundleIdentifier(const QString& urlString, const QString& bundleIdentifier);

    static std::optional<QString> defaultBrowserBundleIdentifier();
    static QList<InstalledBrowser> installedBrowsers();
    // The installed list as dictionaries with "displayName" and "bundleIdentifier"; never nothing.
    static QVariantList getInstalledBrowserDictionaries();

  private:
    static std::optional<QString> firstInstalledCandidate(const QStringList& candidates);
    static void openAsync(const QUrl& url, std::function<std::optional<QString>()> resolve,
                          const char* failureCode);
};

}  // namespace quenbrook
