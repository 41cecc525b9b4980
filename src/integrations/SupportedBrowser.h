#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenbrook {

// The browsers that have a page-saving extension. The raw value ("Safari", "Chrome", "Firefox") is the
// browser's name wherever it is stored, sent or shown; the order of `allCases` decides every tie.
class SupportedBrowser {
  public:
    enum class Browser { safari, chrome, firefox };

    SupportedBrowser() = delete;

    static const QList<Browser>& allCases();
    static QString rawValue(Browser browser);
    // Exact, case-sensitive.
    static std::optional<Browser> fromRawValue(const QString& raw);
    // The lower-case browser names that stand for the browser (the Chromium family for Chrome).
    static const QStringList& aliases(Browser browser);

    // A browser or API client's name, lower-cased and trimmed, matched exactly against the aliases.
    static std::optional<Browser> fromName(const QString& name);
    // An application identifier that begins with one of the identifiers of the browser's aliases
    // (every candidate desktop ID counts, so beta builds and Chromium do too).
    static std::optional<Browser> fromBundleIdentifier(const QString& identifier);
    // The first alias's browser icon that exists.
    static QIcon appIcon(Browser browser);
};

}  // namespace quenbrook
