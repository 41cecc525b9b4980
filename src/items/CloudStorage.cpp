/*
 * Recognises cloud folders by markers in the path text and turns such paths into short display
 * forms. cloudStorageKind() picks the provider, and a caller hands that kind to
 * shortenedDisplayPath(), which searches the path again with its own markers. Both match against
 * the tilde-expanded path, but a path that cannot be shortened comes back as it was given.
 */
#include "items/CloudStorage.h"

#include "kit/StringUtils.h"

namespace quenbrook {

namespace {

// What follows the first occurrence of `marker`, or none when the marker is missing.
std::optional<QString> restAfter(const QString& path, QLatin1StringView marker) {
    const qsizetype at = path.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    // A marker at the very end gives an empty string, which is a match and not the same as none.
    return path.mid(at + marker.size());
}

// `name` followed by the rest from its first slash, when the marker is there and the rest has a slash.
std::optional<QString> belowProviderFolder(const QString& expanded, QLatin1StringView marker,
                                           QLatin1StringView name) {
    const std::optional<QString> rest = restAfter(expanded, marker);
    if (!rest) {
        return std::nullopt;
    }
    // Skips what follows the marker in the folder's own name, such as an account:
    // "/CloudStorage/Dropbox-Work/Team" leaves "-Work/Team", which becomes "Dropbox/Team".
    const qsizetype slash = rest->indexOf(QLatin1Char('/'));
    if (slash < 0) {
        return std::nullopt;
    }
    return QString(name) + rest->mid(slash);
}

// The modern provider folder first ("~/Library/CloudStorage/Dropbox-Account/..."), then the classic one.
QString shortenedWithFallback(const QString& original, const QString& expanded, QLatin1StringView modern,
                              QLatin1StringView classic, QLatin1StringView name) {
    if (std::optional<QString> shortened = belowProviderFolder(expanded, modern, name)) {
        return *shortened;
    }
    // The classic marker has no closing slash, so the rest brings its own:
    // "/Users/me/Dropbox/Team" gives "Dropbox/Team". A modern Dropbox root without a slash after
    // it also lands here, and "/CloudStorage/Dropbox-Work" gives "Dropbox-Work".
    if (std::optional<QString> rest = restAfter(expanded, classic)) {
        return QString(name) + *rest;
    }
    return original;
}

}  // namespace

std::optional<CloudStorageKind> cloudStorageKind(const QString& path) {
    const QString expanded = stringByExpandingTildeInPathWithRealHome(path);
    struct Rule {
        QLatin1StringView marker;
        CloudStorageKind kind;
    };
    // The first match wins, so a "Dropbox" folder inside "Mobile Documents" counts as iCloud.
    // Markers with a closing slash need the exact folder name and something after it; those
    // without one also accept an account suffix.
    static constexpr Rule kRules[] = {
        {QLatin1StringView("/Library/Mobile Documents/"), CloudStorageKind::iCloud},
        {QLatin1StringView("/Dropbox/"), CloudStorageKind::dropbox},
        {QLatin1StringView("/CloudStorage/Dropbox"), CloudStorageKind::dropbox},
        {QLatin1StringView("/CloudStorage/GoogleDrive"), CloudStorageKind::googleDrive},
        {QLatin1StringView("/Google Drive/"), CloudStorageKind::googleDrive},
        {QLatin1StringView("/CloudStorage/OneDrive"), CloudStorageKind::oneDrive},
    };
    for (const Rule& rule : kRules) {
        if (expanded.contains(rule.marker)) {
            return rule.kind;
        }
    }
    return std::nullopt;
}

QString shortenedDisplayPath(const QString& path, std::optional<CloudStorageKind> kind) {
    if (!kind) {
        return path;
    }
    const QString expanded = stringByExpandingTildeInPathWithRealHome(path);
    switch (*kind) {
        case CloudStorageKind::devonthink:
            return path;
        case CloudStorageKind::iCloud: {
            const std::optional<QString> rest =
                restAfter(expanded, QLatin1StringView("/Library/Mobile Documents/"));
            if (!rest) {
                return path;
            }
            // "Mobile Documents/Box/Notes" becomes "iCloud/Notes". The container by itself has no
            // slash after it and keeps its name, as "iCloud/Box".
            const qsizetype slash = rest->indexOf(QLatin1Char('/'));
            // The first folder below "Mobile Documents" is the container: it is dropped.
            return slash >= 0 ? QStringLiteral("iCloud") + rest->mid(slash)
                              : QStringLiteral("iCloud/") + *rest;
        }
        case CloudStorageKind::dropbox:
            return shortenedWithFallback(path, expanded, QLatin1StringView("/CloudStorage/Dropbox"),
                                         QLatin1StringView("/Dropbox"), QLatin1StringView("Dropbox"));
        case CloudStorageKind::googleDrive:
            return shortenedWithFallback(path, expanded, QLatin1StringView("/CloudStorage/GoogleDrive"),
                                         QLatin1StringView("/Google Drive"),
                                         QLatin1StringView("Google Drive"));
        case CloudStorageKind::oneDrive:
            // There is no classic folder to fall back on, so a OneDrive root with nothing below it
            // stays as given.
            return belowProviderFolder(expanded, QLatin1StringView("/CloudStorage/OneDrive"),
                                       QLatin1StringView("OneDrive"))
                .value_or(path);
    }
    return path;
}

}  // namespace quenbrook
