#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook::platform {

// Who a file is, independent of its name: the volume, the inode number, the birth time and the
// file system's handle for it. ext4 hands a freed inode number out again at once, and a folder
// recreated within the same clock tick even gets the same birth time; the handle carries the
// inode's generation, which tells them apart. Where the file system reports no birth time there is
// no identity; where it gives no handle, inode and birth time have to do.
struct FileIdentity {
    QString volume;  // the file system's id from statfs, as text
    quint64 inode = 0;
    qint64 birthSeconds = 0;
    quint32 birthNanoseconds = 0;
    QByteArray handle;  // handle type (4 bytes, little-endian) and handle bytes; empty when unsupported

    bool operator==(const FileIdentity&) const = default;

    QDateTime birthDate() const;

    // The identity of what is at `path` (symbolic links followed), or none when it does not exist or
    // its file system has no birth times.
    static std::optional<FileIdentity> ofPath(const QString& path);
    // The same, only for a directory: any other kind of file has none.
    static std::optional<FileIdentity> ofFolder(const QString& path);

    // The stored dictionary form: "fileNumber", "creationDate", "volumeUUID", plus what a date value
    // cannot hold and without which a recreated folder would look like the old one: the nanoseconds
    // of the birth time under "creationNanoseconds" and the handle under "fileHandle".
    static constexpr QLatin1StringView kFileNumberKey{"fileNumber"};
    static constexpr QLatin1StringView kCreationDateKey{"creationDate"};
    static constexpr QLatin1StringView kVolumeKey{"volumeUUID"};
    static constexpr QLatin1StringView kNanosecondsKey{"creationNanoseconds"};
    static constexpr QLatin1StringView kHandleKey{"fileHandle"};
    static constexpr int kMaxHandleSize = 4 + 128;
    QVariantMap toVariantMap() const;
    // Strict: every key present with a value of the right kind, else none.
    static std::optional<FileIdentity> fromVariantMap(const QVariantMap& map);

    // The id statfs reports for the file system holding `path` ("%08x-%08x"); when it reports none,
    // the device numbers. Empty when `path` cannot be reached.
    static QString volumeOf(const QString& path);
    // The file system's handle for what is at `path`, or empty.
    static QByteArray handleOf(const QString& path);
};

}  // namespace quenbrook::platform
