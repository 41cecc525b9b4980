#pragma once

#include "tracking/BookmarkResolver.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook {

// Keeps track of which watched folders can be reached. Without a sandbox a missing bookmark is no
// failure: a folder fails when it cannot be read. A folder that is unreadable for a while (a drive
// unplugged, a folder being replaced) keeps its rule; it is reported, never removed. Main thread.
// In the program: DataModelFolderSource (shell/TrackingBindings.cpp) and FileSystemAccess
// (tracking/QBURLBookmarks.cpp).
class QBURLBookmarks {
  public:
    // What the sync needs of the data model.
    class DataSource {
      public:
        virtual ~DataSource() = default;
        // Watched folders in rule order: the rule value ("~" form) and its bookmark data, if any.
        virtual std::vector<std::pair<QString, std::optional<QByteArray>>>
        allWatchedFoldersWithBooksmarks() = 0;
        // Stores a fresh bookmark for the folder.
        virtual void refreshBookmarkForURL(const QString& path) = 0;
        // Deletes the watched-folder rows with these values and saves; true when saved.
        virtual bool removeWatchedFolders(const QStringList& paths) = 0;
    };

    // Reading a folder and "holding access" to it; the real one asks the file system.
    class FolderAccess {
      public:
        virtual ~FolderAccess() = default;
        virtual bool canRead(const QString& path) = 0;
        virtual bool startAccessing(const QString& path) { return canRead(path); }
        virtual void stopAccessing(const QString&) {}
    };

    explicit QBURLBookmarks(std::shared_ptr<DataSource> dataSource, BookmarkResolver resolver = {},
                            std::shared_ptr<FolderAccess> access = {});  // null: the real file system

    // Re-reads the watched folders and replaces the access held. False only when there are no
    // watched folders.
    bool syncAccessWithDatabase();
    // False when setup is required (no folders); unreadable folders are reported but kept.
    bool ensureAllEntriesHaveBookmarks(
        const std::vector<std::pair<QString, std::optional<QByteArray>>>& folders);
    void processWatchedPathsThatShouldBeRefreshed(const QStringList& paths);
    bool canAccessPath(const QString& path);
    void startAccessForURLs(const QSet<QString>& urls);
    void endAccessForURLs(const QSet<QString>& urls);
    void endAccessForAllURLs();

    bool hasFailedURLs() const { return !pathsThatFail_.isEmpty(); }
    bool failedForPath(const QString& path) const { return pathsThatFail_.contains(path); }
    QSet<QString> pathsThatFail() const { return pathsThatFail_; }
    QSet<QString> bookmarks() const { return bookmarks_; }

    // The folders reachable without anything the user granted, in the rules' stored form: the
    // desktop entries' folders and the Pictures and Videos folders.
    static QStringList foldersThatNeverFail();

  private:
    std::shared_ptr<DataSource> dataSource_;
    BookmarkResolver resolver_;
    std::shared_ptr<FolderAccess> access_;
    QSet<QString> bookmarks_;
    QSet<QString> pathsThatFail_;
};

}  // namespace quenbrook
