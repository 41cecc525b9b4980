#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quenbrook {

// The file operations of the store preparation whose order matters for crash safety, behind one
// replaceable object: tests record the sync and rename order, make single steps fail, and stop a
// second process at a named stage to kill it there.
class StoreFileSystem {
  public:
    virtual ~StoreFileSystem() = default;

    // fsync of a file's data and metadata; false with errno set on failure.
    virtual bool syncFile(const QString& path);
    // fsync of a folder, so that entries created or renamed in it survive a power loss.
    virtual bool syncDirectory(const QString& path);
    // rename(2); replaces `to` atomically.
    virtual bool rename(const QString& from, const QString& to);
    // Removes a folder with its content; a symbolic link or file there is unlinked, never followed.
    virtual bool removeTree(const QString& path);
    // mkdir(2) with the mode, without intermediate folders.
    virtual bool makeDirectory(const QString& path, unsigned mode);
    // The birth time of the file when the file system records one.
    virtual std::optional<QDateTime> creationDate(const QString& path);
    // Called as preparation passes each named stage; does nothing here.
    virtual void checkpoint(const char* stage);

    // The instance in use: the real file system unless a test installed another.
    static StoreFileSystem& shared();
    // Installs a replacement (not owned); nullptr restores the real file system.
    static void setOverride(StoreFileSystem* fileSystem);
};

}  // namespace quenbrook
