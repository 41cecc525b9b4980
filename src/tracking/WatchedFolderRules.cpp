/*
 * Compares a standardised folder path with the root and the home folder and returns the first
 * refusal that fits. The message-only entry point supplies the real home folder and drops the
 * reason word, so both entry points decide alike.
 */
#include "tracking/WatchedFolderRules.h"

#include "kit/StringUtils.h"
#include "platform/files/PathMatching.h"

#include <QDir>

namespace quenbrook {

namespace {

// "." and ".." resolved, doubled and trailing slashes removed.
QString standardized(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

}  // namespace

std::optional<QString> WatchedFolderRules::rejectionMessageForPath(const QString& path) {
    if (const auto rejection = rejectionForPath(path, realHomeDirectory())) {
        return rejection->message;
    }
    return std::nullopt;
}

std::optional<WatchedFolderRules::Rejection> WatchedFolderRules::rejectionForPath(
    const QString& path, const QString& homeDirectory) {
    const QString folder = standardized(path);
    const QString home = standardized(homeDirectory);
    // The root is tested before the check for an empty home, so it is refused even when no home
    // folder is known.
    if (folder == QLatin1String("/")) {
        return Rejection{QString(kReasonRoot), QString(kMessageRoot)};
    }
    if (home.isEmpty() || folder.isEmpty()) {
        return std::nullopt;
    }
    if (folder == home) {
        return Rejection{QString(kReasonHome), QString(kMessageHome)};
    }
    // The match is exact: with home "/home/ann", "/home/ann/Library" is refused, while
    // "/home/ann/Library/Notes" passes, being neither the home folder nor above it.
    if (folder == home + QLatin1String("/Library")) {
        return Rejection{QString(kReasonLibrary), QString(kMessageLibrary)};
    }
    // A folder above the home folder, compared by whole components ("/home/an" is no parent of
    // "/home/ann").
    if (platform::PathMatching::folderContains(folder, home)) {
        return Rejection{QString(kReasonContainsHome), QString(kMessageContainsHomePrefix) +
                                                           QLatin1Char('"') + folder + QLatin1Char('"') +
                                                           QString(kMessageContainsHomeSuffix)};
    }
    return std::nullopt;
}

}  // namespace quenbrook
