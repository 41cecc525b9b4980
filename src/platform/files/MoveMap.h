#pragma once

#include <QString>

#include <optional>

namespace quenbrook::platform {

// Where things went that the running event stream saw being moved. Bookmark resolution asks it for
// a file that is no longer at its recorded path.
// In the program: RecordedMoveMap (platform/files/RecordedMoveMap.h).
class MoveMap {
  public:
    virtual ~MoveMap() = default;

    // The present path of what was at `oldPath`: a move of the path itself or of a folder above it,
    // followed through later moves. None when no recorded move covers it.
    virtual std::optional<QString> currentPath(const QString& oldPath) const = 0;
};

// Receives the old and new path of every rename the running stream saw as one pair (both ends inside
// the watched trees). A moved directory is recorded once; its descendants move with it. Called on the
// stream's reader thread, so implementations must be thread-safe.
// In the program: RecordedMoveMap (platform/files/RecordedMoveMap.h).
class MoveMapSink {
  public:
    virtual ~MoveMapSink() = default;
    virtual void recordMove(const QString& oldPath, const QString& newPath, bool isDirectory) = 0;
};

}  // namespace quenbrook::platform
