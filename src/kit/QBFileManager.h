#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <memory>

namespace quenbrook {

// The file operations the data model, the item tracking and the items table need. Tests install a
// replacement with setMockManager to simulate missing, unreadable or immovable files.
class QBFileManager {
  public:
    virtual ~QBFileManager() = default;

    // Whether something exists at the path (symbolic links are followed); `isDirectory` tells whether
    // it is a folder.
    virtual bool fileExistsAtPath(const QString& path, bool* isDirectory = nullptr) const;
    virtual bool isReadableFileAtPath(const QString& path) const;
    // Moves or renames; fails rather than replace an existing destination.
    virtual bool moveItem(const QString& from, const QString& to, platform::Error* error = nullptr);

    // The replacement when one is installed, else the shared manager.
    static std::shared_ptr<QBFileManager> qb_defaultManager();
    // The replacement when one is installed, else a new manager for work off the main thread.
    static std::shared_ptr<QBFileManager> qb_newManager();
    // Installs a replacement for both accessors; null removes it.
    static void setMockManager(std::shared_ptr<QBFileManager> manager);

    static constexpr const char* kErrorDomain = "QBFileManager";
};

}  // namespace quenbrook
