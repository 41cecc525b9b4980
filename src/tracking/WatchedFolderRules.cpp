#include "tracking/WatchedFolderRules.h"

#include "kit/ZMStringUtils.h"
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
    if (folder == QLatin1String("/")) {
        return Rejection{QString::fromLatin1(kReasonRoot), QString::fromLatin1(kMessageRoot)};
    }
    if (home.isEmpty() || folder.isEmpty()) {
        return std::nullopt;
    }
    if (folder == home) {
        return Rejection{QString::fromLatin1(kReasonHome), QString::fromLatin1(kMessageHome)};
    }
    if (folder == home + QLatin1String("/Library")) {
        return Rejection{QString::fromLatin1(kReasonLibrary), QString::fromLatin1(kMessageLibrary)};
    }
    // A folder above the home folder, compared by whole components ("/home/an" is no parent of
    // "/home/ann").
    if (platform::PathMatching::folderContains(folder, home)) {
        return Rejection{QString::fromLatin1(kReasonContainsHome),
                         QString::fromLatin1(kMessageContainsHomePrefix) + QLatin1Char('"') + folder +
                             QLatin1Char('"') + QString::fromLatin1(kMessageContainsHomeSuffix)};
    }
    return std::nullopt;
}

}  // namespace quenbrook
