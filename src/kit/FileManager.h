#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// The file operations the data model, the item tracking and the items table need. Tests install a
// replacement with setMockManager to simulate missing, unreadable or immovable files.
class FileManager {
  public:
    virtual ~FileManager() = default;

    // Whether something exists at the path (symbolic links are followed); `isDirectory` tells whether
    // it is a folder.
    virtual bool fileExistsAtPath(const QString& path, bool* isDirectory = nullptr) const;
    virtual bool isReadableFileAtPath(const QString& path) const;
    // Moves or renames; fails rather than replace an existing destination.
    virtual bool moveItem(const QString& from, const QString& to, platform::Error* error = nullptr);

    // Whether anything, a dangling link included, is at the path (links are not followed).
    virtual bool itemExistsAtPath(const QString& path) const;
    // Which file system object is at the path itself (links not followed); none when it cannot be read.
    struct ResourceIdentifier {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const ResourceIdentifier&) const = default;
    };
    virtual std::optional<ResourceIdentifier> fileResourceIdentifier(const QString& path) const;
    // Copies without following links and without replacing: `to` must not exist. What a failed
    // copy made at `to` is removed again. `progress` hears the bytes written as they go and stops the
    // copy (ECANCELED) by answering false.
    virtual bool copyItem(const QString& from, const QString& to, platform::Error* error = nullptr,
                          const std::function<bool(qint64)>& progress = {});
    // Copies a plain file so that nothing stands under `to` until the whole copy does, never replacing
    // what is there; a failed or stopped copy leaves nothing. `notPossible` (nothing made, no error)
    // when `from` is no plain file or the file system cannot: then copy it to a hidden name with
    // copyItem and move that into place.
    enum class PlacedCopy { copied, failed, notPossible };
    virtual PlacedCopy copyFileIntoPlace(const QString& from, const QString& to,
                                         platform::Error* error = nullptr,
                                         const std::function<bool(qint64)>& progress = {});
    // Removes the item (a folder with its contents), never following a link.
    virtual bool removeItem(const QString& path, platform::Error* error = nullptr);
    // Removes an item this program made (a half-made copy), read-only folders inside it included.
    virtual bool removeTemporaryItem(const QString& path, platform::Error* error = nullptr);
    // Moves the item (a link itself) to the Trash; `trashedPath` receives where it went.
    virtual bool trashItem(const QString& path, QString* trashedPath, platform::Error* error = nullptr);
    // Puts a trashed item back at `originalPath` without replacing anything there.
    virtual bool restoreItemFromTrash(const QString& trashedPath, const QString& originalPath,
                                      platform::Error* error = nullptr);

    // The replacement when one is installed, else the shared manager.
    static std::shared_ptr<FileManager> qb_defaultManager();
    // The replacement when one is installed, else a new manager for work off the main thread.
    static std::shared_ptr<FileManager> qb_newManager();
    // Installs a replacement for both accessors; null removes it.
    static void setMockManager(std::shared_ptr<FileManager> manager);

    static constexpr const char* kErrorDomain = "FileManager";
};

}  // namespace quenbrook
