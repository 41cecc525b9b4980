/*
 * Keeps access to the watched folders in step with the stored rules. syncAccessWithDatabase does
 * the main work: it reads the folders from the data source, checks that they can be read, resolves
 * their bookmarks and swaps the held access for the new set. Two forms of path are in use:
 * bookmarks_ holds full paths for the access layer, while pathsThatFail_ holds the stored form
 * with a tilde. Folders that cannot be read are announced by a notification, and their rules stay.
 */
#include "tracking/QBURLBookmarks.h"

#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "model/TrackingConstants.h"
#include "platform/desktop/UserDirectories.h"
#include "platform/files/Bookmark.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFileInfo>

namespace quenbrook {

namespace {

// The real file system: a watched folder counts when it is a folder we can read, and only a started
// folder is stopped again, so the bookmark layer's access counts stay paired.
class FileSystemAccess : public QBURLBookmarks::FolderAccess {
  public:
    // QFileInfo follows symbolic links, so a link to a readable folder counts as one.
    bool canRead(const QString& path) override {
        const QFileInfo info(path);
        return info.isDir() && info.isReadable();
    }
    bool startAccessing(const QString& path) override {
        // The check comes first, so an unreadable folder never reaches the bookmark layer.
        return canRead(path) && platform::Bookmark::startAccessing(path);
    }
    void stopAccessing(const QString& path) override { platform::Bookmark::stopAccessing(path); }
};

void postSetupRequired(const QStringList& paths) {
    QVariantMap info;
    // Without paths the key is left out altogether, so a receiver can tell "no folders at all"
    // from "these folders fail".
    if (!paths.isEmpty()) {
        info.insert(QString(kPathsUserInfoKey), paths);
    }
    platform::NotificationCenter::defaultCenter().post(QString(kSetupTrackerSettingsNotification), nullptr,
                                                       info);
}

}  // namespace

// A null `access` means the real file system. The resolver may be empty, in which case stored
// paths are used as they are, but the data source is called without a check and must be set.
QBURLBookmarks::QBURLBookmarks(std::shared_ptr<DataSource> dataSource, BookmarkResolver resolver,
                               std::shared_ptr<FolderAccess> access)
    : dataSource_(std::move(dataSource)),
      resolver_(std::move(resolver)),
      access_(access ? std::move(access) : std::make_shared<FileSystemAccess>()) {}

// Folders whose lack of access is not reported to the user. They are returned in the stored,
// abbreviated form, because callers compare them with rule paths as plain strings.
QStringList QBURLBookmarks::foldersThatNeverFail() {
    using platform::UserDirectories;
    QStringList folders{QString(UserDirectories::kApplicationsFolder),
                        QString(UserDirectories::kSystemApplicationsFolder)};
    // The same folders the default rules name: only those the file manager reports.
    for (const UserDirectories::Kind kind :
         {UserDirectories::Kind::Pictures, UserDirectories::Kind::Videos}) {
        if (const std::optional<QString> path = UserDirectories::reportedPath(kind)) {
            folders.append(stringByAbbreviatingWithTildeInPathWithRealHome(*path));
        }
    }
    return folders;
}

bool QBURLBookmarks::canAccessPath(const QString& path) {
    // The file system does not know the tilde, so a stored path has to be expanded before it is
    // checked.
    return access_->canRead(stringByExpandingTildeInPathWithRealHome(path));
}

// False only when there are no folders at all. Unreadable folders are recorded and announced but
// still give true, so the sync goes on for the others; a missing bookmark is merely logged.
bool QBURLBookmarks::ensureAllEntriesHaveBookmarks(
    const std::vector<std::pair<QString, std::optional<QByteArray>>>& folders) {
    if (folders.empty()) {
        QB_LOG_INFO(QStringLiteral("[Permissions] setup-required reason=no-folders"));
        postSetupRequired({});
        return false;
    }
    const QStringList neverFail = foldersThatNeverFail();
    QStringList unreadable;
    for (const auto& [path, bookmark] : folders) {
        if (!bookmark) {
            QB_LOG_DEBUG(QStringLiteral("Path %1 is without bookmark").arg(path));
        }
        if (!neverFail.contains(path) && !canAccessPath(path)) {
            unreadable << path;
        }
    }
    if (!unreadable.isEmpty()) {
        // Kept, not deleted: an unplugged drive or a folder being replaced comes back, and its rule
        // with it. The user sees them marked as failing meanwhile.
        QB_LOG_INFO(
            QStringLiteral("[Permissions] setup-required inaccessibleFolders=%1").arg(unreadable.size()));
        for (const QString& p : unreadable) {
            pathsThatFail_.insert(p);
        }
        postSetupRequired(unreadable);
    }
    return true;
}

bool QBURLBookmarks::syncAccessWithDatabase() {
    QB_LOG_DEBUG(QStringLiteral("Syncing bookmarks with database"));
    // Cleared before the check below, which already adds the folders it finds unreadable; clearing
    // later would lose them.
    pathsThatFail_.clear();
    const auto folders = dataSource_->allWatchedFoldersWithBooksmarks();
    if (!ensureAllEntriesHaveBookmarks(folders)) {
        return false;
    }
    const QStringList neverFail = foldersThatNeverFail();
    // A set, so two rules that lead to the same folder, such as ~/Docs and /home/ann/Docs, start
    // access once.
    QSet<QString> resolved;
    int stale = 0;
    int resolutionFailures = 0;
    for (const auto& [path, bookmark] : folders) {
        if (!bookmark || !resolver_) {
            if (!bookmark) {
                QB_LOG_DEBUG(QStringLiteral("No bookmark data for path %1").arg(path));
            }
            resolved.insert(stringByExpandingTildeInPathWithRealHome(path));
            continue;
        }
        bool isStale = false;
        QString error;
        const QString url = resolver_(*bookmark, isStale, error);
        // The folder gets no access in this round and shows up only in the log and its failure
        // count; the loop goes on with the rest.
        if (url.isEmpty()) {
            ++resolutionFailures;
            QB_LOG_WARN(QStringLiteral("Couldn't resolve URL from bookmark data for path %1").arg(path));
            continue;
        }
        if (isStale) {
            ++stale;
            QB_LOG_WARN(QStringLiteral("Bookmark data for url %1 is stale").arg(url));
            // The resolved path is still good for this round; the data source is asked to renew
            // the bookmark for later ones.
            dataSource_->refreshBookmarkForURL(url);
        }
        resolved.insert(url);
    }
    // Has to come before bookmarks_ is overwritten below, as it names the folders of the previous
    // sync. A folder in both sets is released and started again, so its count does not grow with
    // each sync.
    endAccessForURLs(bookmarks_);
    for (const QString& url : resolved) {
        const bool ok = access_->startAccessing(url);
        QB_LOG_DEBUG(QStringLiteral("%1 starting secure access for %2")
                         .arg(ok ? QStringLiteral("Success") : QStringLiteral("Failure"), url));
        // Back to the stored form, /home/ann/Docs to ~/Docs, so that it matches the exempt list
        // and the entries the earlier check made. A folder failing both times is then held once.
        const QString stored = stringByAbbreviatingWithTildeInPathWithRealHome(url);
        if (!ok && !neverFail.contains(stored)) {
            pathsThatFail_.insert(stored);
        }
    }
    bookmarks_ = resolved;
    QB_LOG_INFO(
        QStringLiteral("[Permissions] sync-complete watched=%1 resolved=%2 stale=%3 resolutionFailures=%4 "
                       "accessFailures=%5")
            .arg(folders.size())
            .arg(resolved.size())
            .arg(stale)
            .arg(resolutionFailures)
            .arg(pathsThatFail_.size()));
    // True means the sync ran to its end, not that every folder could be opened; pathsThatFail_
    // tells which could not.
    return true;
}

// Unlike the check during a sync, this deletes the rules. The notification follows only when the
// data source reports the removal as done, so the user is not asked about rules that are still
// there.
void QBURLBookmarks::processWatchedPathsThatShouldBeRefreshed(const QStringList& paths) {
    for (const QString& p : paths) {
        QB_LOG_DEBUG(
            QStringLiteral("Deleting watched folder path from settings, should be refreshed: %1").arg(p));
    }
    if (dataSource_->removeWatchedFolders(paths)) {
        postSetupRequired(paths);
    }
}

// Does not add to bookmarks_, so endAccessForAllURLs will not cover these folders; the caller ends
// them with endAccessForURLs and the same set.
void QBURLBookmarks::startAccessForURLs(const QSet<QString>& urls) {
    for (const QString& url : urls) {
        access_->startAccessing(url);
    }
}

void QBURLBookmarks::endAccessForURLs(const QSet<QString>& urls) {
    for (const QString& url : urls) {
        QB_LOG_DEBUG(QStringLiteral("Stopping secure access for %1").arg(url));
        access_->stopAccessing(url);
    }
}

void QBURLBookmarks::endAccessForAllURLs() {
    // Covers the folders of the last sync that ran to its end.
    endAccessForURLs(bookmarks_);
}

}  // namespace quenbrook
