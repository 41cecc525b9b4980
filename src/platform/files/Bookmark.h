#pragma once

#include "platform/files/FileIdentity.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenbrook::platform {

class MoveMap;

// A lasting reference to a file or folder: its path and its identity (volume, inode, birth time),
// kept as bytes in the store. Resolving finds the file again after a rename in its folder or a move
// the event stream saw.
class Bookmark {
  public:
    static constexpr const char* kErrorDomain = "Bookmark";
    enum ErrorCode { NotAbsolute = 1, Malformed = 2 };

    // A bookmark of what is at `path` now (an absolute path that exists). It carries an identity
    // only where the file system reports birth times.
    static std::optional<Bookmark> create(const QString& path, Error* error = nullptr);

    // The bookmark stored as `data`. The bytes come from the store, so anything but a well-formed
    // record of a known version is refused.
    static std::optional<Bookmark> fromData(const QByteArray& data, Error* error = nullptr);
    QByteArray data() const;

    const QString& path() const { return path_; }
    const std::optional<FileIdentity>& identity() const { return identity_; }
    quint32 deviceMajor() const { return deviceMajor_; }
    quint32 deviceMinor() const { return deviceMinor_; }

    struct Resolution {
        bool reachable = false;
        QString path;
        // The bookmark no longer describes what it resolved to (moved, renamed or replaced): make a
        // new one.
        bool stale = false;
    };

    // Finds the bookmarked file:
    // 1. the same identity at the recorded path: that path;
    // 2. a recorded move (when `moves` is given) leading to the same identity: the new path, stale;
    // 3. an entry of the recorded path's folder with the same identity (a rename): that entry, stale;
    // 4. something else at the recorded path: that path, stale;
    // 5. otherwise unreachable.
    // Without an identity only the path counts (and the moves, to a path that exists).
    Resolution resolve(const MoveMap* moves = nullptr) const;

    // Access to a bookmarked location needs no grant here; starting and stopping are kept paired so
    // callers can check their bookkeeping. Start always succeeds; an unpaired stop changes nothing.
    static bool startAccessing(const QString& path);
    static void stopAccessing(const QString& path);
    static int accessCount(const QString& path);

  private:
    QString path_;
    quint32 deviceMajor_ = 0;
    quint32 deviceMinor_ = 0;
    std::optional<FileIdentity> identity_;
};

}  // namespace quenbrook::platform
